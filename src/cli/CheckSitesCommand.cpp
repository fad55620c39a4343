// check-sites: the preflight of every site a run would post to.
#include <iostream>

#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "run/Preflight.h"

namespace kxcli {

namespace {

int CheckSites(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    if (o.args.size() != 2) return Usage("check-sites needs an application");
    // A check changes no file, the site list file included.
    list.WritesFile = false;
    if (int rc = LoadApplicationNamed(gw, o.args[1])) return rc;
    kx::Settings settings;
    if (int rc = LoadRunSettings(gw, settings)) return rc;
    const std::string simtel = ReadSimtelPasswordNoted(gw);

    kx::Preflight preflight(gw, list, settings, simtel);
    // Ctrl-C or SIGTERM drops the connections in progress and checks no
    // further site; the lines so far and the summary are still printed.
    InterruptGuard interrupt([&preflight] { preflight.Cancel(); });
    if (preflight.RowsToCheck().empty()) {
        std::cerr << kx::kNoSitesToPost << "\n";
        return kExitUnknown;
    }
    const kx::PreflightResult result =
        preflight.CheckAll(static_cast<int>(o.jobs), [](const kx::PreflightLine& line) {
            std::cout << Printable(kx::PreflightLineText(line)) << std::endl;
        });
    std::cout << kx::PreflightSummaryLine(result) << std::endl;
    return interrupt.ExitCode(result.AllPassed() ? 0 : 1);
}

}  // namespace

Command CheckSitesCommand() {
    Command c;
    c.name = "check-sites";
    c.arguments = "APP";
    c.summary = "tests the sites a run of APP would post to";
    c.description =
        "Tests every site a run of APP would post to without sending anything: the scripts, the local "
        "files, and the FTP, SMTP and HTTP connections; one line per site and step, then a summary. "
        "Exit status 0 only when all pass.";
    c.options = {JobsOption("checks N sites (1 to 32) at the same time (default 8)")};
    c.access = [](const Options&) { return Access::Unlocked; };
    c.run = [](Invocation& in) { return CheckSites(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
