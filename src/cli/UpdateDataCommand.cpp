// update-data: the site data archive downloaded (or taken from a file) and
// installed.
#include <atomic>
#include <iostream>

#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "services/DataUpdate.h"

namespace kxcli {

namespace {

// The site data update, its status lines printed as they come.
int UpdateData(kx::TGWide& gw, const Options& o) {
    if (o.args.size() > 2) return Usage("too many arguments");
    kx::Settings settings;
    if (kx::Status st = gw.SettingsStore().LoadSettings(settings); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    if (o.args.size() == 2) settings.updateUrl = o.args[1];
    std::string proxy;
    if (kx::Status st = kx::UpdateProxy(settings, proxy); !st)
        std::cerr << "kestrix-cli: " << st.message << "\n";
    // The new Simtel definitions get the password the old ones hold, as the
    // window's do.
    kx::UpdateKeep keep;
    if (kx::Status st = kx::KeepForUpdate(gw, ReadSimtelPasswordNoted(gw), keep); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    kx::UpdateProgress progress;
    progress.onStatus = [](const std::string& line) { std::cout << line << std::endl; };
    // Ctrl-C or SIGTERM stops the update where it can still keep the old data.
    std::atomic<bool> interrupted{false};
    progress.abort = [&interrupted] { return interrupted.load(); };
    InterruptGuard interrupt([&interrupted] { interrupted = true; });
    const kx::UpdateResult result = kx::RunDataUpdate(gw, settings, progress, keep);
    for (const auto& entry : result.passedOver)
        std::cerr << "kestrix-cli: passed over the archive entry \"" << Printable(entry)
                  << "\": it names no file inside the update directory\n";
    if (!result.ok) {
        std::cerr << "kestrix-cli: " << result.message << "\n";
        return interrupt.ExitCode(1);
    }
    std::cout << result.message << std::endl;
    return interrupt.ExitCode(0);
}

}  // namespace

Command UpdateDataCommand() {
    Command c;
    c.name = "update-data";
    c.arguments = "[URL|FILE]";
    c.summary = "downloads and installs the site data archive";
    c.description =
        "Downloads the site data archive from URL (default: the UpdateURL setting of settings.dat) and "
        "installs its files into the site and category directories, printing each step. A FILE (a path, "
        "or a file:///path URL) installs an archive from this computer instead, with the same checks. "
        "Exit status 0 "
        "only when the new site data was installed and its work files removed.";
    c.access = [](const Options&) { return Access::Writes; };
    c.run = [](Invocation& in) { return UpdateData(*in.workspace, in.options); };
    return c;
}

}  // namespace kxcli
