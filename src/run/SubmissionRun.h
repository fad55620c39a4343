// The submission run: sends the current application to every site its site
// list marks to post, by FTP upload, HTTP post and e-mail in this order, and
// records the outcome in the site list and a report set.
//
// The run is synchronous. A desktop window runs Post() on a worker thread and
// calls Skip() and Cancel() from its own; both are atomic flags that also
// stop a transfer in progress.
//
// With the setting "Sites at once" above 1 the run posts that many sites at
// the same time, each on a thread of its own and each still doing its steps
// in order. What the user reads stays in order: a site's Run log lines come
// as one block when it finishes, and the report lists the sites in the site
// list's order.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "expansion/ScriptExpansion.h"
#include "platform/Clock.h"
#include "platform/FtpClient.h"
#include "platform/HttpClient.h"
#include "platform/SmtpClient.h"
#include "platform/TextFiles.h"
#include "platform/Status.h"
#include "reports/ReportWriter.h"
#include "reports/RequestRecord.h"
#include "run/RunObserver.h"
#include "run/SitePlan.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kx {

// The mail setup of a run: the server, sender and the message options.
struct MailSetup {
    std::string server;       // ServerEdit
    std::string userAddress;  // UserAddressEdit
    std::string userName;     // UserNameEdit
    std::string logFileName;  // LogFileNameEdit
    int charSet = 0;          // 0 "US-ASCII", 1 "ISO-8859-1"
    int encoding = 0;         // 0 MIME, 1 UUCode (sent as MIME: uuencoding is long obsolete)
};

// What one step of a site came to in a run.
enum class StepOutcome { NotRun, Done, Failed };
// "not run", "done", "failed".
const char* StepOutcomeText(StepOutcome outcome);

struct StepResult {
    std::string step;  // "ftp", "http" or "email"
    StepOutcome outcome = StepOutcome::NotRun;
    // Failed: what the Run log said of the step. Not run: why it was not.
    std::string reason;
    // HTTP: each request the step sent, in order.
    std::vector<HttpRequestRecord> requests = {};
    bool operator==(const StepResult&) const = default;
};

// One site a run came to. Its steps are those the site has set up, in the
// order they go (FTP, HTTP, e-mail); a step it does not have is left out.
struct SiteOutcome {
    std::string site;
    std::string submitType;  // "New" or "Update": how the run posted it
    bool posted = false;     // counted posted; else counted failed
    // A site that came to no step: why (it could not be loaded, or has
    // nothing set up).
    std::string error;
    std::vector<StepResult> steps;
    std::vector<std::string> reportPages;  // the site's pages in the report set
    // Not posted: the one Run log line that names the site and says why
    // ("Alpha -> FTP error: 530 Login incorrect.", "SKIPPED -> Alpha", ...).
    std::string failure;
    bool operator==(const SiteOutcome&) const = default;
};

struct [[nodiscard]] RunResult {
    int succeeded = 0;
    int failed = 0;   // a site a Skip cut short counts here, its row unchanged
    // Sites counted to post (Verify) that the run never came to: a Cancel
    // ended it first.
    int skipped = 0;
    bool cancelled = false;
    std::string mainReportPath;
    Status report;  // writing the report set
    // The first site page that could not be written (each is said in the
    // Run log); the report set is there without it.
    Status pages;
    Status store;   // storing the site list; a failure ended the run
    // What else failed while the run went on without it (the report's first
    // pages, its work folders), each as said in the Run log.
    std::vector<std::string> problems;

    // What the run's summary tells (RunSummaryJson).
    std::string application;
    std::string version;
    Clock::TimePoint started{};
    Clock::TimePoint ended{};
    bool dryRun = false;
    int planned = 0;  // the sites Verify counted to post
    // Every site the run came to, in the site list's order.
    std::vector<SiteOutcome> sites;
    std::string logReportPath;  // empty when the page is not there
    // The summary as JSON, as written into the report set (summary.json).
    std::string summaryJson;
};

// The line that sums up a finished run, shown after it in the Run log:
// "Done: N posted, M failed, K skipped."
std::string RunSummaryLine(const RunResult& result);

// The application's descriptions wrapped as a run sends them, while this
// lives; the editor's text comes back after (a dry run, the check, expand).
class WrappedDescriptions {
public:
    explicit WrappedDescriptions(ApplicationProfile& app);
    ~WrappedDescriptions();
    WrappedDescriptions(const WrappedDescriptions&) = delete;
    WrappedDescriptions& operator=(const WrappedDescriptions&) = delete;

private:
    ApplicationProfile& app_;
    std::string longDesc_, notes_;
};
// The descriptions as a run sends them: wrapped to 72 characters.
std::string WrapDescription(const std::string& text);

// Whether the upload archive of an FTP plan can go as the run would send
// it: an archive that is already a zip is sent as it is, so it must be one
// a site can unpack. `source` is the application's file.
[[nodiscard]] Status CheckUploadArchive(const FtpPlan& plan, const std::string& source);

// The HTTP client settings of a run: time-out and proxy.
HttpOptions ConfigureHttpClient(const Settings& s);

// The check of the application before a run; the first failing message.
std::optional<std::string> CheckApplicationProfile(const ApplicationProfile& app,
                                                   const CompanyProfile& company);

class TSubmissionRun {
public:
    TSubmissionRun(TGWide& gw, TAppSiteList& sites, TReportsFrm& reports, Settings settings,
                   RunObserver& observer);

    // --- before the run, in this order (the front end asks the questions)
    // Writes the Simtel password into both Simtel site settings files.
    Status WriteSimtelPassword(const std::string& password);
    // The Simtel request is needed: no password and a Simtel row marked.
    bool NeedsSimtelRequest(const std::string& password) const;
    // Every row of a Simtel site marked "Y" becomes "N".
    void UnmarkSimtelRows();
    // SMTP, EMAIL or NAME is empty.
    static bool MailSettingsMissing(const Settings& s);
    // The first failing check of the application profile.
    std::optional<std::string> CheckProfile() const;
    // Limits the run to the rows of the named sites, marked or not; a name
    // finds its row as FindRow does, in any letter case. The
    // stored marks stay as they are, also where the setting "reset to no
    // post" would clear a posted row's. Error naming the first name that is
    // no row of the list, or a row the application may not go to (the run
    // is then left as it was); an empty list lifts the limit.
    [[nodiscard]] Status LimitTo(std::vector<std::string> sites);
    // CountSitesToPost(true), of the rows this run posts: the caller confirms
    // a Proceed with the user.
    CountResult Verify();
    // Whether this run posts row `p`: its mark, or the rows of LimitTo.
    bool Posts(std::size_t p) const;
    // The settings as the user completed them after the run was set up; the
    // run is then as if made with them.
    void UseSettings(Settings settings);

    // --- the run itself: the report set, every row, the site list stored.
    RunResult Post();
    // Describes what Post() would send, site by site, sending nothing and
    // changing no file.
    std::vector<std::string> DryRun();
    // The summary of the last DryRun(): the sites it would post, every step
    // "not run", dryRun set, no report.
    RunResult DryRunResult() const;

    // --- from any thread once the run is set up, before or while Post()
    // runs; a Cancel before Post() stops the run before the first site.
    // Skip skips every site in flight; Cancel stops them all.
    void Skip();
    void Cancel();

    const Settings& RunSettings() const { return settings_; }
    MailSetup& Setup() { return setup_; }
    const std::vector<std::string>& RunLog() const { return runLog_; }
    const std::vector<std::string>& FtpTrace() const { return ftpTrace_; }
    // How often the last Post() compressed the application's file for the
    // sites that send it zipped: once, however many sites (again only when
    // the file changed during the run).
    int ArchivesZipped() const { return archivesZipped_; }

    // --- the steps, each for the site in the current site definition
    // The plan of row `p`, whose site is the current one: which steps it
    // takes (an HTTP post needs its script address, an e-mail its
    // recipient), what each sends, and why a step is left out.
    SitePlan PlanSite(std::size_t p);
    bool PostHttp(const HttpPlan& plan);
    // A request of the HTTP step failed: said on the page and in the Run
    // log; always false.
    bool FailHttpPost(const std::string& why);
    // Before the post of a site with a form page: fetches it and puts its
    // hidden fields into `url`, `data` or, for a form with files, `parts`;
    // false when the step fails.
    [[nodiscard]] bool UseFormPage(const HttpPlan& plan, HttpOptions& options, HttpCookieStore& cookies,
                                   std::string& url, std::string& data, std::vector<FormPart>& parts);
    bool UploadToSite(FtpClient& ftp, const FtpPlan& plan);
    bool SendSiteMail(const MailPlan& plan, bool toCompanyContact);

    // What a run sends for script `kind` of the current site, whose row is
    // `p` (-1: it has none): an HTTP post's encoded body or a GET's whole
    // URL, an e-mail's body with its footer (or the script, where it goes
    // as the attachment instead), the FTP added text file; the descriptions
    // wrapped as a run wraps them. Built by the steps' own plans. Error: why
    // a run would send none ("Script Error! -> [NAME]", no script).
    [[nodiscard]] Status ScriptAsSent(int p, ScriptKind kind, std::string& out);

    FtpPlan PlanFtp();
    HttpPlan PlanHttp(bool isNew);
    // The fields of `script` (trimmed, not expanded) as a form with files.
    void PlanFormWithFiles(HttpPlan& plan, const std::string& script);
    MailPlan PlanMail(bool isNew, int rowIndex, bool toCompanyContact);

    void AddLog(const std::string& line);
    void AddFtpLog(const std::string& line);

private:
    // The check of every site before a run plans each step as a run does.
    friend class Preflight;
    // One site poster of a run that posts several sites at once.
    struct Slot;
    struct SlotDone;
    struct SlotQueue;
    class SharedDisplay;
    // A run's helper: posts sites for `parent` with its own site definition,
    // report pages, display and files directory.
    TSubmissionRun(TSubmissionRun& parent, TEngBuild& engines, TReportsFrm& reports,
                   RunObserver& observer, std::string filesDir);

    ScriptExpander Expander(bool formValues = false) const;
    std::string ExpandOr(const std::string& text, bool formValues = false) const;
    const SiteDefinition& Site() const { return engines_.Current(); }
    void ReadProgramIni();
    void ResetDisplays();
    void Indicators(Transport lit);
    void EnterPostingState();
    void LeavePostingState();
    // Makes a marked site current for posting; its settings file must be there.
    Status LoadSiteForRun(const std::string& site);
    // Whether row `p` is posted: not marked (or not for this application),
    // its site could not be loaded (said in the Run log), or ready with its
    // site definition loaded.
    // A row whose site an earlier row of the same name posts in this run is
    // listed twice: it is not posted again and takes that row's outcome.
    enum class SiteStart { NotPosted, LoadFailed, Ready, ListedTwice };
    SiteStart StartSite(std::size_t p);
    // Finds the rows listed twice (twinOf_), and counts each site once.
    void FindTwins();
    void SayListedTwice(std::size_t p);
    // The journal's room for every site this run may post, reserved before
    // the first is sent.
    [[nodiscard]] Status ReserveOutcomes();
    // Saves a site's finished report pages once its outcome is recorded,
    // each saved one named in `outcome`; a page that cannot be saved is
    // said in the Run log.
    void SaveSitePages(TReportsFrm& pages, SiteOutcome& outcome);
    // The outcome of row `p`'s site as it starts, and kept once it is done.
    void BeginOutcome(std::size_t p);
    void KeepOutcome(std::size_t p, bool posted);
    // A failed step's reason: the Run log lines it added since `logMark`.
    std::string StepReason(std::size_t logMark, const std::string& otherwise) const;
    // The failed site's one Run log line: the site, the step ("FTP",
    // "HTTP", "E-mail") and why. Only the first failure of a site is said
    // (a retry or a second error event of the same step adds to its page
    // only), and none of a skipped site, whose "SKIPPED" line says it.
    void SayFailure(const std::string& step, const std::string& reason);
    // The same for a line the step has said already.
    void NoteFailure(const std::string& line);
    // Sets a step's outcome in the site's outcome.
    void SetStep(const char* step, StepOutcome outcome, std::string reason = {});
    // What posting a ready site came to.
    struct SitePosting {
        bool nothing = false;  // no step set up: failed, row unchanged
        bool ok = false;       // every step done and none skipped
        bool cut = false;      // a Cancel came between its steps
    };
    SitePosting PostSite(std::size_t p);
    RunResult PostOneAtATime(RunResult result);
    RunResult PostSeveralAtOnce(RunResult result, int slots);
    void RunSlot(Slot& slot, SlotQueue& queue);
    Status PrepareAddedTextFile(const FtpPlan& plan);
    // The application's file zipped, made by the first site of the run that
    // needs it and kept for the others (the run's own, in a helper too).
    [[nodiscard]] Status SharedZip(const std::string& source, std::string& zipped);
    // Removes the shared archive's folder at the end of a run; a folder
    // that stays is one of the run's problems.
    void RemoveSharedZip();
    bool FailFtpLocally(FtpClient& ftp, const std::string& reason);
    // Sends one file, its "Sending File ->" line in the trace once the
    // server took the login (a refused logon sent nothing).
    bool UploadCurrentFile(FtpClient& ftp, const std::string& local, const std::string& remote,
                           bool binary);
    bool SendCurrentFile(FtpClient& ftp, const std::string& local, const std::string& remote,
                         bool binary);
    void SayUpload(FtpClient& ftp, const std::string& remote);
    void FlushUpload();
    bool SendAddedText(FtpClient& ftp, const FtpPlan& plan);
    bool RunFtpStep(const std::string& site, const FtpPlan& plan);
    // Counts the site's outcome; a success is recorded (RecordPosted).
    [[nodiscard]] Status CountRow(bool ok, std::size_t p);
    // A success changes row `p` (and the rows listed twice with it) and is
    // journaled at once (the error: it could not be, and the run must begin
    // no further site). Posting several at once, each slot records its own
    // sites, one slot at a time (recordMutex_).
    [[nodiscard]] Status RecordPosted(std::size_t p);
    void CountOutcome(bool ok);
    // Ends the run after an outcome could not be stored.
    RunResult EndOnStoreFailure(RunResult result, const Status& st);
    void EndSitePage(const std::string& type, const std::string& site,
                     const std::vector<std::string>& httpResponse = {});
    void SiteDone();
    void FailSite();
    // Tells the observer of a site the run is done with (OnSiteDone):
    // `skipped` by the user's Skip, `cut` short by a Cancel.
    void SayFinished(const SiteOutcome& outcome, bool skipped, bool cut, double seconds);
    static std::string StoreFailed(const Status& st);
    RunResult EndCancelledRun(RunResult result);
    RunResult Finish(RunResult result);
    // Retries of the HTTP and e-mail steps (Retries.cpp): the setting in
    // its range; the Run log line of retry `n` and the wait before it
    // (false: Skip or Cancel ended it); the HTTP request, tried again while
    // that is safe.
    long RetriesAllowed() const;
    bool WaitToRetry(const std::string& step, int n, long retryAfterSeconds, const std::string& reason);
    HttpResult SendHttpRequest(const std::function<HttpResult()>& send);

    TGWide& gw_;
    TAppSiteList& sites_;
    TEngBuild& engines_;
    TReportsFrm& reports_;
    Settings settings_;
    RunObserver* observer_;
    MailSetup setup_;
    std::string filesDir_;  // where the archive and the temporary files go
    TSubmissionRun* parent_ = nullptr;  // set in a helper of a run

    // The helpers of a run that posts several sites at once, for Skip and Cancel.
    std::mutex slotsMutex_;
    std::vector<TSubmissionRun*> slotRuns_;
    // Site definitions are read one at a time (the password key is shared).
    std::mutex loadMutex_;
    // The site list's rows of posted sites and the journal, for the slots.
    std::mutex recordMutex_;
    // The run's shared archive (SharedZip): its path once made.
    std::mutex sharedZipMutex_;
    std::string sharedZip_;
    std::string sharedZipSource_;  // the file it holds, as it was then
    std::optional<FileStamp> sharedZipSourceStamp_;
    bool sharedZipDirUsed_ = false;   // to be removed at the end
    bool sharedZipDirReady_ = false;  // made afresh in this run
    int archivesZipped_ = 0;

    // LimitTo: the sites (as their rows spell them) this run posts whatever
    // their marks.
    bool limited_ = false;
    std::vector<std::string> only_;
    // The site being posted, and the outcomes of the sites done by row.
    SiteOutcome siteOutcome_;
    std::vector<std::pair<std::size_t, SiteOutcome>> outcomes_;
    Clock::TimePoint started_{};
    std::vector<SiteOutcome> dryRunSites_;

    std::atomic<bool> skipRequested_{false};
    std::atomic<bool> cancelRequested_{false};
    int currentSiteIndex_ = -1;
    int sitesProcessed_ = 0;
    int sitesToPost_ = 0;
    int sitesPlanned_ = 0;  // counted by Verify
    int sitesFinished_ = 0;  // told to the observer so far in this run
    // For each row, the earlier row of the same site that this run posts
    // instead, or -1.
    std::vector<long> twinOf_;
    bool twinsTaken_ = false;  // the counts of Verify count each site once
    Status pageFailure_;
    std::vector<std::string> problems_;  // for RunResult::problems
    std::vector<std::string> runLog_;
    std::vector<std::string> ftpTrace_;
    std::vector<std::string> xfer_;
    bool ftpFailed_ = false;
    // Not worth another attempt: a failure on this computer, or of the
    // encryption (an untrusted certificate fails every attempt alike).
    bool ftpLocalFailure_ = false;
    std::string lastFtpError_;
    std::string pendingSend_;  // the "Sending File ->" line, until the login is through
    // The requests of the current HTTP step, for its page and its outcome.
    std::vector<HttpRequestRecord> httpRequests_;
};

}  // namespace kx
