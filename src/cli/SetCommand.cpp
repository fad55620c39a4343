// set: changes fields of an application profile from a release script.
#include <iostream>

#include "cli/CliCommon.h"

namespace kxcli {

int SetFields(kx::TGWide&, kx::TAppSiteList&, const Options&) {
    std::cerr << "kestrix-cli: set is not available yet\n";
    return 1;
}

}  // namespace kxcli
