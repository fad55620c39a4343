// check-sites: the preflight of every site a run would post to.
#include <iostream>

#include "cli/CliCommon.h"

namespace kxcli {

int CheckSites(kx::TGWide&, kx::TAppSiteList&, const Options&) {
    std::cerr << "kestrix-cli: check-sites is not available yet\n";
    return 1;
}

}  // namespace kxcli
