// The report writer: turns one submission run into a set of static HTML pages
// (a main page, a log page and one page per transfer to each site) that the
// user opens later in a web browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "reports/RequestRecord.h"

namespace kx {

// Text made safe to place in HTML content or a double-quoted attribute.
std::string HtmlEscape(std::string_view text);

// A file:// URL of a path: the absolute path with every byte other than
// A-Z a-z 0-9 - . _ ~ and "/" written as %XX.
std::string FileUrl(const std::string& path);

class TReportsFrm {
public:
    // Both directories may end with "/" or not.
    TReportsFrm(std::string reportsDir, std::string imagesDir);

    // Opens a report set for one run of the application: stamps the start,
    // makes the application and run directories and clears the page list.
    // Error "Unable to write to <run directory>" when a directory cannot be
    // made; the set is still opened, so every later save fails too.
    Status BeginReport(const std::string& appName);
    // Starts a site page for a transfer type ("FTP", "HTTP" or "EMAIL").
    void BeginSitePage(const std::string& type);
    // Adds one line, stamped with the current time, to the open site page.
    void AddReportLine(const std::string& text);
    // Adds the requests of the open site page's step, each with its status
    // and how its reply begins.
    void AddRequests(const std::vector<HttpRequestRecord>& requests);
    // Finishes and saves the open site page; the server's reply lines go
    // in for HTTP only. A page that cannot be saved is left out of the list.
    Status EndSitePage(const std::string& type, const std::string& site,
                       const std::vector<std::string>& httpResponse = {});
    // The same page finished but held in memory, to be saved by
    // SaveFinishedPages: a run records a site's outcome before it writes
    // the site's pages, so a crash while they are written never loses it.
    void FinishSitePage(const std::string& type, const std::string& site,
                        const std::vector<std::string>& httpResponse = {});
    // A page that could not be saved: its path and why.
    struct PageFailure {
        std::string type, site, path;
        Status status;
    };
    // Saves the pages held by FinishSitePage, in the order they were
    // finished; each saved page joins the list. `saved` gets the paths of
    // the pages saved; the result lists those that could not be.
    std::vector<PageFailure> SaveFinishedPages(std::vector<std::string>* saved = nullptr);
    // Writes the main page and an empty log page as they stand at the start
    // of a run, its completion time kNotCompleted, so a run killed or crashed
    // part-way still leaves a set with a main page. WriteMainReport
    // rewrites both at the end.
    Status WriteStartReport();
    // Stamps the end of the run, writes the log page and the main page, and
    // syncs every page of the run (SyncPages). Error: the first page that
    // could not be written or synced. With `summary`, what it returns (given
    // the outcome of saving those two pages) goes beside the main page as
    // kSummaryName and is synced with the pages.
    Status WriteMainReport(const std::vector<std::string>& runLog,
                           const std::function<std::string(const Status& pages)>& summary = {});
    // Where EndSitePage saves a site's page of a transfer type.
    std::string SitePagePath(const std::string& type, const std::string& site) const;
    // Puts the site pages saved since BeginReport on disk, with the run
    // directory. Site pages are saved without waiting for the disk, so a
    // run does not stall on each; they are the run's account, and the run's
    // outcomes are kept elsewhere, so one sync at the end is enough.
    [[nodiscard]] Status SyncPages();
    // For a run that posts several sites at once: a writer of one site's
    // pages in the same set (directories, texts, times), holding no pages
    // and no counts of its own yet.
    TReportsFrm ForkForSite() const;
    // Lists the pages a fork saved after those listed already, and takes
    // them into the end-of-run sync, with the pages it holds unsaved; the
    // fork is left empty.
    void AdoptPages(TReportsFrm& fork);
    // Writes the log page from the run log as it stands.
    Status WriteLogReport(const std::vector<std::string>& runLog);

    const std::string& ReportsDir() const { return reportsDir_; }
    const std::string& ImagesDir() const { return imagesDir_; }
    const std::string& AppName() const { return appName_; }

    std::string CurrentSite;                  // set by the run before a site's first transfer
    std::vector<std::string> XferMemo;        // the site page being built
    std::vector<std::string> FinalSubsList;   // label + "±" + page URL, one per saved page
    std::string BannerRef;                    // "\"" + FileUrl(banner) + "\""
    std::string BackgroundRef;                // "\"" + FileUrl(background) + "\""
    std::string AppReportDir;                 // no trailing "/"
    std::string RunReportDir;                 // no trailing "/"
    std::string MainReportUrl;
    std::string MainReportPath;
    std::string LogReportUrl;
    std::string LogReportPath;
    std::string FooterText;
    std::string RunDate;
    std::string TimeStarted;
    std::string TimeCompleted;
    int32_t SuccessCount = 0;
    int32_t FailCount = 0;

    // The completion time of a main page written at the start of a run.
    static constexpr const char* kNotCompleted = "Not completed (the run was still going or was stopped)";

    // The run's summary in the set's directory (no page: the listing of
    // report sets passes it over).
    static constexpr const char* kSummaryName = "summary.json";

    // Separates the label from the URL in a FinalSubsList entry.
    static constexpr const char* kEntrySeparator = "\xC2\xB1";  // "±"

private:
    // Writes the main page with the given completion time.
    Status SaveMainPage(const std::string& completed, SaveSync sync = SaveSync::Now);
    Status SaveLogPage(const std::vector<std::string>& runLog, SaveSync sync);
    // The head of a site or log page up to the back link (lines shared by both).
    void AppendPageHeader(std::vector<std::string>& lines, const std::string& title,
                          const std::string& heading) const;

    std::string reportsDir_;
    std::string imagesDir_;
    std::string appName_;
    // Pages saved with SaveSync::Later and not synced yet.
    std::vector<std::string> unsynced_;
    // Pages finished and not saved yet (FinishSitePage).
    struct HeldPage {
        std::string type, site, path;
        std::vector<std::string> lines;
    };
    std::vector<HeldPage> held_;
};

}  // namespace kx
