// reports: the main page of every report set.
#include <iostream>

#include "cli/Command.h"
#include "platform/FileCase.h"
#include "platform/Names.h"
#include "platform/TextFiles.h"
#include "reports/ReportSets.h"

namespace kxcli {

namespace {

int Reports(kx::TGWide& gw, const Options& o) {
    if (o.args.size() > 2) return Usage("too many arguments");
    const std::string app = o.args.size() == 2 ? o.args[1] : "";
    if (!app.empty() && kx::IndexOfExact(gw.Profiles().Applications(), app) < 0 &&
        !kx::DirectoryExists(kx::ResolveCase(gw.ReportsDir, app))) {
        std::cerr << "kestrix-cli: unknown application \"" << Printable(app) << "\"\n";
        return kExitUnknown;
    }
    const kx::ReportSets sets(gw.ReportsDir);
    // Pages a killed run left half saved; the sets' own pages stay.
    if (kx::Status st = sets.RemoveStaleTempPages(app); !st)
        std::cerr << "kestrix-cli: " << st.message << "\n";
    PrintLines(sets.MainPages(app));
    return 0;
}

}  // namespace

Command ReportsCommand() {
    Command c;
    c.name = "reports";
    c.arguments = "[APP]";
    c.summary = "the main page of every report set (of APP)";
    c.description =
        "Prints the main page of every report set (of APP), oldest first, one per line; first removes "
        "the temporary pages a killed run left in them.";
    c.access = [](const Options&) { return Access::Unlocked; };
    c.run = [](Invocation& in) { return Reports(*in.workspace, in.options); };
    return c;
}

}  // namespace kxcli
