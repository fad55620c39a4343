// update-data: the site data archive downloaded (or taken from a file) and
// installed.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "services/DataUpdate.h"

namespace kxcli {

namespace {

// 1234567 as "1,234,567".
std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// What update-data prints as it goes: each step; --verbose also every
// "Received" count and each file as it is put in place, --quiet none.
class UpdatePrinter {
public:
    explicit UpdatePrinter(const Options& o)
        : quiet_(o.quiet), verbose_(o.verbose), terminal_(::isatty(STDOUT_FILENO) == 1) {}

    void Status(const std::string& line) {
        if (quiet_) return;
        if (receiving_ && !verbose_) {
            // Only the last count of a download is worth a line; a terminal
            // shows each in place of the one before.
            received_ = line;
            receiving_ = false;
            if (terminal_) std::cout << "\r\033[K" << line << std::flush;
            return;
        }
        Flush();
        std::cout << line << std::endl;
    }
    // The next status is the count of bytes received.
    void Receiving() { receiving_ = true; }
    void File(const std::string& line) {
        if (verbose_) Status(line);
    }
    // The count of a download still held back.
    void Flush() {
        if (received_.empty()) return;
        if (terminal_) std::cout << std::endl;  // the count stands there already
        else std::cout << received_ << std::endl;
        received_.clear();
    }
    // How many files went into place, unless each was said.
    void Installed(const std::vector<std::string>& copied) {
        Flush();
        if (quiet_ || verbose_ || copied.empty()) return;
        // The site list is placed first and named again in its group.
        const std::size_t files = std::set<std::string>(copied.begin(), copied.end()).size();
        std::cout << "Installed " << Grouped(files) << (files == 1 ? " file" : " files")
                  << " into the site and category folders." << std::endl;
    }

private:
    bool quiet_;
    bool verbose_;
    bool terminal_;
    bool receiving_ = false;
    std::string received_;
};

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
    UpdatePrinter printer(o);
    kx::UpdateProgress progress;
    progress.onStatus = [&printer](const std::string& line) { printer.Status(line); };
    progress.onReceived = [&printer](std::uint64_t, std::int64_t) { printer.Receiving(); };
    progress.onFileStatus = [&printer](const std::string& line) { printer.File(line); };
    // Ctrl-C or SIGTERM stops the update where it can still keep the old data.
    std::atomic<bool> interrupted{false};
    progress.abort = [&interrupted] { return interrupted.load(); };
    InterruptGuard interrupt([&interrupted] { interrupted = true; });
    const kx::UpdateResult result = kx::RunDataUpdate(gw, settings, progress, keep);
    printer.Installed(result.copied);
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
        "installs its files into the site and category directories, printing each step and how many "
        "files it installed. A FILE (a path, or a file:///path URL) installs an archive from this "
        "computer instead, with the same checks. Exit status 0 only when the new site data was "
        "installed and its work files removed.";
    for (auto& spec : LoudnessOptions("also prints each count of bytes received and each file as it is installed"))
        c.options.push_back(std::move(spec));
    c.access = [](const Options&) { return Access::Writes; };
    c.run = [](Invocation& in) { return UpdateData(*in.workspace, in.options); };
    return c;
}

}  // namespace kxcli
