// submit: a run of an application to the sites of its site list, or a dry
// run that prints what each would be sent.
#include <algorithm>
#include <iostream>

#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "cli/RunPrompts.h"
#include "platform/TextFiles.h"
#include "reports/ReportWriter.h"
#include "run/SubmissionRun.h"
#include "session/RunGate.h"
#include "workspace/SimtelPassword.h"

namespace kxcli {

namespace {

// Prints the run as it goes: every Run log line, and a line with its place
// and time as each site finishes; --quiet only the sites that were not
// posted, --verbose the FTP trace besides.
class PrintingObserver : public kx::RunObserver {
public:
    PrintingObserver(std::ostream& out, const Options& o) : out_(out), quiet_(o.quiet), verbose_(o.verbose) {}
    void OnLog(const std::string& line) override {
        if (!quiet_) out_ << line << std::endl;
    }
    void OnFtpTrace(const std::string& line) override {
        if (verbose_) out_ << Printable(line) << std::endl;
    }
    void OnSiteDone(const kx::SiteProgress& p) override {
        if (!quiet_ || p.result != kx::SiteProgress::Result::Posted)
            out_ << Printable(kx::SiteProgressLine(p)) << std::endl;
    }

private:
    std::ostream& out_;
    bool quiet_;
    bool verbose_;
};

// Writes the run's JSON summary to --json FILE ("-": standard output); 0, or
// 1 with a message.
int WriteJsonSummary(const std::string& path, const std::string& json) {
    if (path == "-") {
        std::cout << json << std::flush;
        return std::cout ? 0 : 1;
    }
    if (kx::Status st = kx::SaveFileAtomic(path, json); !st) {
        std::cerr << "kestrix-cli: the JSON summary could not be written: " << st.message << "\n";
        return 1;
    }
    return 0;
}

int Submit(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    if (o.args.size() != 2) return Usage("submit needs an application");
    // A dry run leaves every file as it was, the site list file included; so
    // does a run whose --only names are not checked yet.
    list.WritesFile = !o.dryRun && o.only.empty();
    if (int rc = LoadApplicationNamed(gw, o.args[1])) return rc;
    // Stored passwords this computer cannot read are named before anything
    // else; the steps that need them fail with the same words.
    kx::Settings settings;
    if (int rc = LoadRunSettings(gw, settings)) return rc;
    if (o.jobs > 0) settings.sitesAtOnce = o.jobs;
    if (o.retries >= 0) settings.retries = o.retries;
    // With --json - standard output holds the JSON alone; what a run prints
    // besides goes to stderr.
    std::ostream& out = o.json == "-" ? std::cerr : std::cout;
    PrintingObserver observer(out, o);
    kx::TReportsFrm reports(gw.ReportsDir, gw.ImagesDir);
    kx::TSubmissionRun run(gw, list, reports, settings, observer);
    // Ctrl-C or SIGTERM from here on is the Cancel button: a run already
    // going ends in order, one not begun yet ends before its first site.
    InterruptGuard interrupt([&run] { run.Cancel(); });
    kx::RunGateOptions gate;
    gate.only = o.only;
    gate.writeSimtelPassword = !o.dryRun;
    CliRunPrompter prompter(gw, out, o.quiet);
    if (!kx::PrepareRun(run, gw, list, settings, gate, prompter)) return kExitUnknown;
    list.WritesFile = !o.dryRun;
    if (o.dryRun) {
        for (const auto& line : run.DryRun()) out << line << "\n";
        return interrupt.ExitCode(o.json.empty() ? 0 : WriteJsonSummary(o.json, run.DryRunResult().summaryJson));
    }
    kx::RunResult result = run.Post();
    out << kx::RunSummaryLine(result) << "\n";
    // The sites not posted, each with the Run log's line that says why, so
    // the end of a long run needs no scrolling back.
    bool failedHeading = false;
    for (const auto& site : result.sites) {
        if (site.posted) continue;
        if (!failedHeading) out << "Failed sites:\n";
        failedHeading = true;
        out << "  " << Printable(site.failure.empty() ? site.site + ": not posted" : site.failure) << "\n";
    }
    // The run went on with the Simtel definitions as they were, but does not
    // pass for done.
    int rc = result.failed == 0 && !prompter.SimtelNotWritten() ? 0 : 1;
    for (const auto& problem : result.problems) {
        std::cerr << "kestrix-cli: " << problem << "\n";
        rc = 1;
    }
    // After the run: its outcomes are kept whatever becomes of the summary.
    if (!o.json.empty() && WriteJsonSummary(o.json, result.summaryJson) != 0) rc = 1;
    if (!result.store) {
        std::cerr << "kestrix-cli: the site list could not be stored: " << result.store.message
                  << "\n";
        rc = 1;
    }
    if (!result.pages) {
        std::cerr << "kestrix-cli: a site's report page could not be written: " << result.pages.message
                  << "\n";
        rc = 1;
    }
    if (!result.report) {
        std::cerr << "kestrix-cli: the report could not be written: " << result.report.message
                  << "\n";
        return interrupt.ExitCode(1);
    }
    if (!o.quiet) out << result.mainReportPath << std::endl;
    return interrupt.ExitCode(rc);
}

}  // namespace

Command SubmitCommand() {
    Command c;
    c.name = "submit";
    c.arguments = "APP";
    c.summary = "submits APP to the sites its site list marks";
    c.description =
        "Submits APP to every site its site list marks to post (FTP upload, HTTP post, e-mail, in this "
        "order per site), with the settings of settings.dat and no questions; prints the counts, every "
        "Run log line as it happens, a line for each site as it finishes (\"[3/40] Site: posted in 0.4 "
        "s\", its place in the order the sites finish), the Done line and the path of the report's main "
        "page.";
    c.options = {
        Flag("--dry-run", &Options::dryRun,
             "sends nothing and changes no file: prints what each site would be sent"),
        JobsOption("posts N sites (1 to 32) at the same time (default: the setting SitesAtOnce, else 1)"),
        Value("--json", "FILE", &Options::json, "also writes a summary of the run as JSON to FILE (-: standard output, the rest to stderr)"),
        {"--retries", "N",
         "tries an HTTP post or a mail that never reached the site (or that the site asked to send later) "
         "again up to N times (0 to 5; default: the setting Retries, else 2)",
         false,
         [](Options& o, const std::string& n) {
             if (n.size() != 1 || n[0] < '0' + kx::kMinRetries || n[0] > '0' + kx::kMaxRetries)
                 return "--retries needs a number from 0 to 5, not \"" + n + "\"";
             o.retries = n[0] - '0';
             return std::string();
         }},
        Repeated("--only", "SITE", &Options::only,
                 "posts only the named site of the list, marked or not; the stored marks stay as they are"),
    };
    for (auto& spec : LoudnessOptions("also prints the FTP trace (the commands and the server's replies)"))
        c.options.push_back(std::move(spec));
    c.access = [](const Options& o) { return o.dryRun ? Access::Unlocked : Access::Writes; };
    c.run = [](Invocation& in) { return Submit(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
