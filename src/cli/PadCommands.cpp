// import-pad and export-pad.
#include <iostream>

#include "cli/CliCommon.h"

namespace kxcli {

int ImportPad(kx::TGWide&, kx::TAppSiteList&, const Options&) {
    std::cerr << "kestrix-cli: import-pad is not available yet\n";
    return 1;
}

int ExportPad(kx::TGWide&, kx::TAppSiteList&, const Options&) {
    std::cerr << "kestrix-cli: export-pad is not available yet\n";
    return 1;
}

}  // namespace kxcli
