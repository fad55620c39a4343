// check-engines: every script of every site expanded as the script check
// does, for one application.
#include <iostream>

#include "cli/Command.h"
#include "expansion/EngineCheck.h"
#include "expansion/ScriptExpansion.h"
#include "session/MainWindowRules.h"

namespace kxcli {

namespace {

// The application named, or the one the program showed last.
int LoadApplicationOrLast(kx::TGWide& gw, const Options& o) {
    if (o.args.size() > 2) return Usage("too many arguments");
    if (o.args.size() == 2) return LoadApplicationNamed(gw, o.args[1]);
    kx::Settings settings;
    // Without the settings the first application stands in for the last one.
    if (kx::Status st = gw.SettingsStore().LoadSettings(settings); !st)
        std::cerr << "kestrix-cli: " << st.message << "\n";
    const int index = kx::StartApplicationIndex(gw.Profiles().Applications(), settings.lastAppLoaded);
    if (index < 0) return 0;  // no application: the profile fields stay empty
    return LoadApplicationNamed(gw, gw.Profiles().Applications()[index]);
}

int CheckEngines(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    // Checking changes no file, the site list file included.
    list.WritesFile = false;
    if (int rc = LoadApplicationOrLast(gw, o)) return rc;
    auto& engines = gw.Engines();
    kx::ScriptExpander expander({gw.Profiles().company, gw.Profiles().app, engines.Current()});
    int failed = 0;
    for (const auto& site : engines.AllSites()) {
        // Each site's scripts are checked against that site's own settings
        // and first category lines.
        if (kx::Status st = engines.LoadSite(site); !st) {
            std::cerr << "kestrix-cli: " << st.message << "\n";
            return 1;
        }
        std::vector<kx::ScriptFailure> failures;
        if (kx::Status st = kx::CheckAllScripts(engines, {site}, expander, failures); !st) {
            std::cerr << "kestrix-cli: " << st.message << "\n";
            return 1;
        }
        for (const auto& f : failures) {
            std::cout << f.site << '\t' << f.Error() << '\t' << f.path << '\n';
            ++failed;
        }
    }
    if (failed == 0) std::cout << "No Errors found! :)\n";
    return failed == 0 ? 0 : 1;
}

}  // namespace

Command CheckEnginesCommand() {
    Command c;
    c.name = "check-engines";
    c.arguments = "[APP]";
    c.summary = "checks every script of every site";
    c.description =
        "Expands every script of every site as the script check does, for APP (default: the "
        "application shown last); prints SITE, \"Error! -> [NAME]\" and the script's path (TAB "
        "separated) per failing script, or \"No Errors found! :)\". Exit status 0 when none failed.";
    c.access = [](const Options&) { return Access::Unlocked; };
    c.run = [](Invocation& in) { return CheckEngines(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
