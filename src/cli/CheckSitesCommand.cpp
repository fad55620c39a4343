// check-sites: the preflight of every site a run would post to.
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "run/Preflight.h"

namespace kxcli {

namespace {

// "Site: OK", or the site with each failing step and why.
std::string SiteVerdict(const std::vector<kx::PreflightLine>& lines) {
    std::string failures;
    for (const auto& line : lines)
        if (!line.ok) failures += (failures.empty() ? "" : "; ") + line.step + ": " + line.result;
    return lines.front().site + ": " + (failures.empty() ? "OK" : failures);
}

// Each site as it finishes, for a person at a terminal: the result lines
// wait for the sites before theirs, so one slow early site would hold back
// everything. When standard output is the same terminal the line is
// rewritten in place, since the result lines that follow say it all again.
class TerminalProgress {
public:
    TerminalProgress() : shown_(::isatty(STDERR_FILENO) == 1), inPlace_(shown_ && ::isatty(STDOUT_FILENO) == 1) {}
    ~TerminalProgress() { Clear(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void SiteDone(const std::vector<kx::PreflightLine>& lines, int done, int total) {
        if (!shown_ || lines.empty()) return;
        const std::string text =
            "[" + std::to_string(done) + "/" + std::to_string(total) + "] " + Printable(SiteVerdict(lines));
        std::lock_guard lock(m_);
        if (inPlace_) {
            std::cerr << "\r\033[K" << text << std::flush;
            pending_ = true;
        } else {
            std::cerr << text << std::endl;
        }
    }
    // A line of its own on `out`, from any thread, the line in place
    // cleared first.
    void Print(std::ostream& out, const std::string& line) {
        std::lock_guard lock(m_);
        ClearLocked();
        out << line << std::endl;
    }
    void Clear() {
        std::lock_guard lock(m_);
        ClearLocked();
    }

private:
    void ClearLocked() {
        if (!pending_) return;
        std::cerr << "\r\033[K" << std::flush;
        pending_ = false;
    }

    std::mutex m_;
    bool shown_;
    bool inPlace_;
    bool pending_ = false;
};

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
    // The server's side of each FTP check, on stderr: standard output stays
    // the lines a script reads.
    TerminalProgress progress;
    if (o.verbose)
        preflight.SetTrace([&progress](const std::string& site, const std::string& line) {
            progress.Print(std::cerr, Printable(site + " - FTP: " + line));
        });
    const kx::PreflightResult result = preflight.CheckAll(
        static_cast<int>(o.jobs),
        [&](const kx::PreflightLine& line) {
            if (!o.quiet || !line.ok) progress.Print(std::cout, Printable(kx::PreflightLineText(line)));
        },
        [&](const std::vector<kx::PreflightLine>& lines, int done, int total) {
            if (!o.quiet) progress.SiteDone(lines, done, total);
        });
    progress.Clear();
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
        "files, and the FTP, SMTP and HTTP connections; one line per site and step, in the site list's "
        "order, then a summary. When stderr is a terminal, each site is shown there as soon as it is "
        "checked (\"[3/40] Site: OK\"). Exit status 0 only when all pass.";
    c.options = {JobsOption("checks N sites (1 to 32) at the same time (default 8)")};
    for (auto& spec : LoudnessOptions("also prints each FTP server's conversation on stderr"))
        c.options.push_back(std::move(spec));
    c.access = [](const Options&) { return Access::Unlocked; };
    c.run = [](Invocation& in) { return CheckSites(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
