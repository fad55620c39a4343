// The check of every site a run would post to, before the run: each step's
// scripts expanded, its local files there, and its connection opened and
// closed again without sending the submission (FTP: logon and the remote
// directory; SMTP: the greeting, STARTTLS and logon; HTTP: a HEAD of the
// form's address). Nothing is posted and no file is written.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "run/SubmissionRun.h"

namespace kx {

// One line of the check: one step of one site, or the site itself when it
// comes to no step (it cannot be loaded, or has nothing set up).
struct PreflightLine {
    std::size_t row = 0;  // its row in the site list
    std::string site;
    std::string step;     // "FTP", "HTTP", "EMAIL", or "Site"
    bool ok = false;
    std::string result;   // "OK", or the reason in plain words
};

struct [[nodiscard]] PreflightResult {
    int sites = 0;        // sites checked
    int sitesFailed = 0;  // with at least one failing line
    int linesFailed = 0;
    bool cancelled = false;  // sites were left unchecked
    bool AllPassed() const { return !cancelled && sitesFailed == 0; }
};

// "N sites checked: M passed, K failed." (and ", cancelled" when it was).
std::string PreflightSummaryLine(const PreflightResult& result);
// "site - STEP: result", as the command line prints a line.
std::string PreflightLineText(const PreflightLine& line);

// A check sends nothing and each site is another server: eight at a time
// unless asked for other, up to as many as a run may post at once.
inline constexpr int kDefaultPreflightJobs = 8, kMaxPreflightJobs = 32;

class Preflight {
public:
    // `simtelPassword`: the Simtel upload password as the run would take it
    // (empty: the Simtel sites are left out, as a run leaves them). The
    // site list is read, never changed on disk.
    Preflight(TGWide& gw, TAppSiteList& sites, Settings settings, std::string simtelPassword);
    ~Preflight();
    Preflight(const Preflight&) = delete;
    Preflight& operator=(const Preflight&) = delete;

    // The rows a run would post to, in list order.
    std::vector<std::size_t> RowsToCheck() const;

    // Checks every row of RowsToCheck, `jobs` sites at a time (1..32; 0 or
    // less: 8). `onLine` is called on the calling thread for each line, in
    // list order, as soon as the lines before it are out.
    // `onSiteDone` is called on the calling thread too, for each site as
    // soon as it is checked, in the order the sites finish: its lines (none
    // for a site the run would not post after all), how many sites are
    // done and of how many.
    using LineCallback = std::function<void(const PreflightLine&)>;
    using SiteCallback = std::function<void(const std::vector<PreflightLine>& lines, int done, int total)>;
    PreflightResult CheckAll(int jobs, const LineCallback& onLine, const SiteCallback& onSiteDone = {});

    // Before CheckAll: each line of an FTP server's conversation, with the
    // site it is for (the password masked). Called from the checking
    // threads, one line at a time.
    using TraceCallback = std::function<void(const std::string& site, const std::string& line)>;
    void SetTrace(TraceCallback onTrace) { onTrace_ = std::move(onTrace); }

    // From any thread: no further site is begun and connections in
    // progress are dropped.
    void Cancel();

private:
    struct Worker;
    // The lines of one site, checked with `run`'s own site definition.
    std::vector<PreflightLine> CheckSite(TSubmissionRun& run, std::size_t row);
    // Each step of a site's plan, tried.
    PreflightLine CheckFtp(TSubmissionRun& run, std::size_t row, const FtpPlan& plan);
    PreflightLine CheckHttp(std::size_t row, const HttpPlan& plan);
    PreflightLine CheckMail(TSubmissionRun& run, std::size_t row, const MailPlan& plan);
    // The mail server is the same for every site: it is checked once.
    Status MailServer();
    bool Stopped() const { return cancelled_.load(); }

    TGWide& gw_;
    TAppSiteList& sites_;
    Settings settings_;
    std::string simtelPassword_;
    TReportsFrm reports_;   // never written: the runs need one
    RunObserver quiet_;
    TSubmissionRun run_;    // the parent of each worker's run
    std::atomic<bool> cancelled_{false};
    TraceCallback onTrace_;
    std::mutex traceMutex_;
    std::mutex mailMutex_;
    std::optional<Status> mailServer_;
};

}  // namespace kx
