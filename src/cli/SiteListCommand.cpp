// sitelist: an application's site list as the Sites page builds it.
#include <iostream>

#include "cli/Command.h"

namespace kxcli {

namespace {

int SiteList(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    if (o.args.size() != 2) return Usage("sitelist needs an application");
    if (int rc = LoadApplicationNamed(gw, o.args[1])) return rc;
    for (const auto& r : list.Rows())
        std::cout << r.site << '\t' << r.type << '\t' << r.submit << '\t' << r.category1 << '\t'
                  << r.category2 << '\t' << r.h << '\t' << r.f << '\t' << r.z << '\t' << r.e
                  << '\t' << r.lastPost << '\t' << r.p << '\n';
    return 0;
}

}  // namespace

Command SiteListCommand() {
    Command c;
    c.name = "sitelist";
    c.arguments = "APP";
    c.summary = "APP's site list, one row per line";
    c.description =
        "Loads APP, builds its site list (and writes its data/APP_SITES.dat) and prints one row per "
        "line, the columns separated by TAB:\n"
        "Site Type Submit Category1 Category2 H F Z E LastPost P";
    c.access = [](const Options&) { return Access::ShowsSiteList; };
    c.run = [](Invocation& in) { return SiteList(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
