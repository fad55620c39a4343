#include "run/SubmissionRun.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/FileCase.h"
#include "platform/SshHostKeys.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "reports/ReportSets.h"
#include "run/RunSummary.h"
#include "workspace/SimtelPassword.h"

namespace kx {

std::optional<std::string> CheckApplicationProfile(const ApplicationProfile& app,
                                                   const CompanyProfile& company) {
    if (app.name.empty()) return "You have not selected an app to submit.";
    if (company.name.empty()) return "You have not selected a company name for the app to submit.";
    if (app.char8Name.empty()) return "The 8 Character Filename for this app is blank.";
    if (app.platform.empty()) return "You have not selected the platform for this application";
    if (app.distStatus.empty()) return "You have not selected the distribution for this application";
    if (app.status.empty()) return "You have not selected the status for this application";
    if (!FileExists(app.localPath))
        return "You have selected an invalid local path for this application's file.";
    struct Optional {
        const std::string& path;
        const char* message;
    };
    const Optional files[] = {
        {app.icoPath, "You have selected an invalid path for the Ico file."},
        {app.gifPath, "You have selected an invalid path for the Gif file."},
        {app.screenPath, "You have selected an invalid path for the Screen Shot file."},
        {app.otherPath, "You have selected an invalid path for the \"Other\" file."},
    };
    for (const auto& f : files)
        if (!f.path.empty() && !FileExists(f.path)) return f.message;
    return std::nullopt;
}

TSubmissionRun::TSubmissionRun(TGWide& gw, TAppSiteList& sites, TReportsFrm& reports,
                               Settings settings, RunObserver& observer)
    : gw_(gw),
      sites_(sites),
      engines_(gw.Engines()),
      reports_(reports),
      settings_(std::move(settings)),
      observer_(&observer),
      filesDir_(gw.FilesDir) {
    setup_.server = settings_.smtp;
    setup_.userAddress = settings_.email;
    setup_.userName = settings_.name;
    ReadProgramIni();
}

// The mail options kept in the program's own ini file, section "Setup".
void TSubmissionRun::ReadProgramIni() {
    IniFile ini(ResolveCase(gw_.ProgramDir, "kestrix.ini"));
    if (!ini.Load()) return;
    setup_.charSet = static_cast<int>(ini.ReadInteger("Setup", "CharSet", 0));
    setup_.encoding = static_cast<int>(ini.ReadInteger("Setup", "Encoding", 0));
}

// ---------------------------------------------------------------------------
// Before the run

Status TSubmissionRun::WriteSimtelPassword(const std::string& password) {
    return kx::WriteSimtelPassword(gw_, password);
}

namespace {
bool IsSimtel(const SiteRow& row) { return row.site == kSimtelSite || row.site == kSimtel16Site; }
}  // namespace

bool TSubmissionRun::NeedsSimtelRequest(const std::string& password) const {
    if (!password.empty()) return false;
    const auto& rows = sites_.Rows();
    for (std::size_t p = 0; p < rows.size(); ++p)
        if (IsSimtel(rows[p]) && (limited_ ? Posts(p) : rows[p].p == "Y")) return true;
    return false;
}

void TSubmissionRun::UnmarkSimtelRows() {
    // A limited run leaves the marks alone: the Simtel sites leave the limit.
    if (limited_) {
        std::erase_if(only_, [](const std::string& s) { return s == kSimtelSite || s == kSimtel16Site; });
        return;
    }
    for (auto& row : sites_.Rows())
        if (IsSimtel(row) && row.p == "Y") {
            row.p = "N";
            sites_.SiteListChanged = true;
        }
}

Status TSubmissionRun::LimitTo(std::vector<std::string> sites) {
    const std::string& app = gw_.Profiles().app.name;
    std::vector<std::string> found;
    for (const auto& name : sites) {
        const int row = sites_.FindRow(name);
        if (row < 0) return Status::Error("\"" + name + "\" is not a site of the site list of " + app + ".");
        const SiteRow& r = sites_.Rows()[static_cast<std::size_t>(row)];
        // Named, it would be passed over without a word.
        if (!sites_.IsSiteCompatible(r))
            return Status::Error("\"" + name + "\" does not take " + app +
                                 " (its platform or status): it cannot be posted.");
        // The row found is the one posted: a name in other letter case must
        // not pass here and then match nothing.
        found.push_back(r.site);
    }
    limited_ = !found.empty();
    only_ = std::move(found);
    return Status::Ok();
}

void TSubmissionRun::UseSettings(Settings settings) {
    settings_ = std::move(settings);
    setup_.server = settings_.smtp;
    setup_.userAddress = settings_.email;
    setup_.userName = settings_.name;
    ReadProgramIni();
}

bool TSubmissionRun::Posts(std::size_t p) const {
    const SiteRow& row = sites_.Rows()[p];
    if (!limited_) return row.p != "N";
    return std::find(only_.begin(), only_.end(), row.site) != only_.end();
}

bool TSubmissionRun::MailSettingsMissing(const Settings& s) {
    return s.smtp.empty() || s.email.empty() || s.name.empty();
}

std::optional<std::string> TSubmissionRun::CheckProfile() const {
    return CheckApplicationProfile(gw_.Profiles().app, gw_.Profiles().company);
}

CountResult TSubmissionRun::Verify() {
    // The list counts its marked rows: a limited run's rows are marked for
    // the count alone and their marks put back at once.
    std::vector<std::string> marks;
    if (limited_) {
        auto& rows = sites_.Rows();
        for (std::size_t p = 0; p < rows.size(); ++p) {
            marks.push_back(rows[p].p);
            rows[p].p = Posts(p) ? "Y" : "N";
        }
    }
    CountResult r = sites_.CountSitesToPost(true);
    if (limited_)
        for (std::size_t p = 0; p < marks.size(); ++p) sites_.Rows()[p].p = marks[p];
    if (r.Proceed()) {
        sitesToPost_ = r.counts.total;
        sitesPlanned_ = r.counts.total;
        twinsTaken_ = false;
        observer_->OnCounters(sitesToPost_, 0);
        observer_->OnProgress(0, sitesToPost_);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Display

void TSubmissionRun::AddLog(const std::string& line) {
    runLog_.push_back(line);
    observer_->OnLog(line);
}

void TSubmissionRun::AddFtpLog(const std::string& line) {
    ftpTrace_.push_back(line);
    observer_->OnFtpTrace(line);
}

void TSubmissionRun::ResetDisplays() {
    for (Transport t : {Transport::Http, Transport::Ftp, Transport::Mail}) {
        observer_->OnStatus(t, "Idle");
        observer_->OnIndicator(t, false, false);
    }
}

// One step's indicator lit and blinking; the other two stop blinking.
void TSubmissionRun::Indicators(Transport lit) {
    for (Transport t : {Transport::Http, Transport::Ftp, Transport::Mail})
        if (t != lit) observer_->OnIndicator(t, false, false);
    observer_->OnIndicator(lit, true, true);
}

void TSubmissionRun::EnterPostingState() { observer_->OnPostingState(true); }

void TSubmissionRun::LeavePostingState() {
    observer_->OnPostingState(false);
    observer_->OnCounters(0, 0);
    observer_->OnProgress(0, sitesToPost_);
}

// ---------------------------------------------------------------------------
// Expansion against the row being posted

ScriptExpander TSubmissionRun::Expander(bool formValues) const {
    const auto& rows = sites_.Rows();
    const SiteRow* row =
        currentSiteIndex_ >= 0 && currentSiteIndex_ < static_cast<int>(rows.size())
            ? &rows[currentSiteIndex_]
            : nullptr;
    ScriptExpander e({gw_.Profiles().company, gw_.Profiles().app, Site(), row});
    if (formValues) e.Encoding = ScriptExpander::ValueEncoding::FormField;
    return e;
}

std::string TSubmissionRun::ExpandOr(const std::string& text, bool formValues) const {
    ScriptExpander e = Expander(formValues);
    std::string out = e.ExpandScript(text, true);
    return e.ScriptError ? text : out;
}

// ---------------------------------------------------------------------------
// The run

Status TSubmissionRun::CountRow(bool ok, std::size_t p) {
    CountOutcome(ok);
    // A failed site leaves its row as it was: nothing to record.
    return ok ? RecordPosted(p) : Status::Ok();
}

void TSubmissionRun::CountOutcome(bool ok) { ++(ok ? reports_.SuccessCount : reports_.FailCount); }

Status TSubmissionRun::RecordPosted(std::size_t p) {
    auto& rows = sites_.Rows();
    SiteRow& row = rows[p];
    row.submit = "Update";
    row.lastPost = TheClock().FormatShortDate(TheClock().Now());
    if (settings_.resetToNoPost && !limited_) row.p = "N";
    // The journal's line names the site, and sets every row of it.
    for (std::size_t q = 0; q < twinOf_.size() && q < rows.size(); ++q)
        if (twinOf_[q] == static_cast<long>(p)) {
            rows[q].submit = row.submit;
            rows[q].lastPost = row.lastPost;
            rows[q].p = row.p;
        }
    sites_.SiteListChanged = true;
    // One synced append per site instead of rewriting the whole list: an
    // outcome not on disk would be posted again next time.
    return sites_.JournalOutcome(gw_.Profiles().app.name, row);
}

RunResult TSubmissionRun::EndOnStoreFailure(RunResult result, const Status& st) {
    result.store = st;
    AddLog(StoreFailed(st));
    return EndCancelledRun(result);
}

bool TSubmissionRun::RunFtpStep(const std::string& site, const FtpPlan& plan) {
    Indicators(Transport::Ftp);
    reports_.BeginSitePage("FTP");
    ftpTrace_.clear();
    observer_->OnFtpTraceCleared();
    bool ok = false;
    long attempts = 0;
    lastFtpError_.clear();
    if (!plan.addedTextLeftOut.empty()) AddFtpLog("The added text file is left out: " + plan.addedTextLeftOut);
    // A stored password this computer cannot read is not tried as an empty one.
    const bool unreadable = !Site().settings.loginPasswordUnreadable.empty();
    if (unreadable) {
        lastFtpError_ = UnreadableLoginPasswordNotice(site);
        AddFtpLog("[" + lastFtpError_ + "]");
    }
    while (!unreadable && !skipRequested_ && !cancelRequested_) {
        FtpClient ftp;
        ftp.SetPassive(settings_.ftpPassiveMode);
        ftp.SetTimeout(settings_.httpTimeOut);
        ftp.SetKnownHosts(gw_.ProgramDir + kKnownHostsFile);
        ftp.SetAbortCheck([this] { return skipRequested_ || cancelRequested_; });
        if (UploadToSite(ftp, plan)) {
            ok = true;
            break;
        }
        if (ftpLocalFailure_ || ++attempts > settings_.ftpRetries) break;
    }
    // Said once, after the last attempt: each attempt's own words are in
    // the trace.
    if (!ok)
        SayFailure("FTP", lastFtpError_.empty() && cancelRequested_ ? "the run was cancelled" : lastFtpError_);
    for (const auto& line : ftpTrace_) reports_.AddReportLine(line);
    EndSitePage("FTP", site);
    return ok;
}

Status TSubmissionRun::LoadSiteForRun(const std::string& site) {
    auto& engines = engines_;
    std::unique_lock<std::mutex> oneAtATime;
    if (parent_) oneAtATime = std::unique_lock(parent_->loadMutex_);
    if (Status st = engines.LoadSite(site); !st) return st;
    // A missing settings file loads as a blank site, which would send
    // nothing and still count as posted.
    const std::string path = engines.SettingsPath(site);
    if (!FileExists(path)) return Status::Error(UnableToRead(path));
    return Status::Ok();
}

SitePlan TSubmissionRun::PlanSite(std::size_t p) {
    const SiteRow& row = sites_.Rows()[p];
    const SiteSettings& s = Site().settings;
    // The scripts expand against this row.
    currentSiteIndex_ = static_cast<int>(p);
    SitePlan plan;
    plan.row = p;
    plan.site = row.site;
    plan.isNew = row.submit == "New";
    const char* kind = plan.isNew ? "new listings" : "updates";
    const std::string& url = plan.isNew ? s.httpNewScriptUrl : s.httpUpdateScriptUrl;
    const std::string& to = plan.isNew ? s.emailToName : s.emailToNameUpdate;
    const auto step = [&](const char* name, bool setUp, bool ready, const std::string& missing,
                          const char* notSetUp) {
        PlannedStep st{name, setUp && ready, setUp, {}};
        if (!setUp) st.leftOut = notSetUp;
        else if (!ready) st.leftOut = missing + " for " + kind;
        plan.steps.push_back(std::move(st));
        return plan.steps.back().taken;
    };
    if (step("ftp", s.useFtpUpload, true, {}, "no FTP upload is set up")) plan.ftp = PlanFtp();
    if (step("http", s.useHttpPost, !TrimLeadingBlanks(url).empty(), "no script address",
             "no HTTP post is set up"))
        plan.http = PlanHttp(plan.isNew);
    if (step("email", s.useEmail, !TrimLeadingBlanks(to).empty(), "no e-mail address",
             "no e-mail is set up")) {
        const int rowIndex = static_cast<int>(p);
        plan.mail = PlanMail(plan.isNew, rowIndex, false);
        if (s.emailSendCopy) plan.mailCopy = PlanMail(plan.isNew, rowIndex, true);
    }
    return plan;
}

std::string WrapDescription(const std::string& text) { return WrapText(text, 72); }

WrappedDescriptions::WrappedDescriptions(ApplicationProfile& app)
    : app_(app), longDesc_(app.longDesc), notes_(app.notes) {
    app_.longDesc = WrapDescription(longDesc_);
    app_.notes = WrapDescription(notes_);
}

WrappedDescriptions::~WrappedDescriptions() {
    app_.longDesc = std::move(longDesc_);
    app_.notes = std::move(notes_);
}

Status TSubmissionRun::ScriptAsSent(int p, ScriptKind kind, std::string& out) {
    out.clear();
    const std::string& site = Site().name;
    const bool rowOk = p >= 0 && p < static_cast<int>(sites_.Rows().size());
    // The scripts expand against the row, as PlanSite has them; no site is
    // current once the text is out.
    struct CurrentRow {
        int& index;
        CurrentRow(int& i, int row) : index(i) { index = row; }
        ~CurrentRow() { index = -1; }
    } current(currentSiteIndex_, rowOk ? p : -1);
    const WrappedDescriptions wrapped(gw_.Profiles().app);
    const auto scriptError = [](const std::string& name) {
        return Status::Error("Script Error! -> [" + name + "]");
    };
    switch (kind) {
    case ScriptKind::HttpNew:
    case ScriptKind::HttpUpdate: {
        const HttpPlan plan = PlanHttp(kind == ScriptKind::HttpNew);
        if (plan.noScript) return Status::Error("No Engine Script For HTTP Post For: " + site);
        if (plan.scriptError) return scriptError(plan.scriptErrorText);
        out = plan.post ? plan.data : plan.url;
        return Status::Ok();
    }
    case ScriptKind::EmailNew:
    case ScriptKind::EmailUpdate: {
        const MailPlan plan = PlanMail(kind == ScriptKind::EmailNew, currentSiteIndex_, false);
        if (plan.noScript) return Status::Error("No Engine Script For EMAIL Post For: " + site);
        if (plan.scriptError) return scriptError(plan.scriptErrorText);
        out = plan.message.body.empty() ? plan.scriptAttachment : plan.message.body;
        return Status::Ok();
    }
    case ScriptKind::FtpNew: {
        const FtpPlan plan = PlanFtp();
        if (plan.addedTextScriptError) return scriptError(plan.addedTextErrorText);
        out = plan.addedTextContent;
        return Status::Ok();
    }
    }
    return Status::Error("No such script");
}

namespace {

// What the steps a site switches on lack, "; " between them; "" when it
// switches on none.
std::string MissingAddresses(const SitePlan& plan) {
    std::string missing;
    for (const auto& st : plan.steps)
        if (st.setUp && !st.taken) missing += (missing.empty() ? "" : "; ") + st.leftOut;
    return missing;
}

}  // namespace

std::string NothingToPostError(const SitePlan& plan) {
    const std::string missing = MissingAddresses(plan);
    if (missing.empty())
        return "Nothing to post to " + plan.site + ": it has no FTP upload, HTTP post or e-mail set up.";
    return "Nothing to post to " + plan.site + ": " + missing + ".";
}

std::string NothingToPostReason(const SitePlan& plan) {
    const std::string missing = MissingAddresses(plan);
    return missing.empty() ? std::string(kNothingToPost) : "nothing to post: " + missing;
}

void TSubmissionRun::EndSitePage(const std::string& type, const std::string& site,
                                 const std::vector<std::string>& httpResponse) {
    // The HTTP step's requests go on its page and into its outcome, which
    // SetStep made before the page ends.
    if (type == "HTTP") {
        reports_.AddRequests(httpRequests_);
        for (auto& step : siteOutcome_.steps)
            if (step.step == "http") step.requests = httpRequests_;
    }
    // Saved once the site's outcome is recorded (SaveSitePages).
    reports_.FinishSitePage(type, site, httpResponse);
}

void TSubmissionRun::SaveSitePages(TReportsFrm& pages, SiteOutcome& outcome) {
    std::vector<std::string> saved;
    for (const auto& failed : pages.SaveFinishedPages(&saved)) {
        AddLog("The " + failed.type + " report page of " + failed.site +
               " cannot be written: " + failed.status.message);
        if (pageFailure_) pageFailure_ = failed.status;
    }
    outcome.reportPages.insert(outcome.reportPages.end(), saved.begin(), saved.end());
}

void TSubmissionRun::FindTwins() {
    const auto& rows = sites_.Rows();
    twinOf_.assign(rows.size(), -1);
    std::unordered_map<std::string, long> first;
    int counted = 0;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (!Posts(p)) continue;
        const auto [at, isFirst] = first.emplace(rows[p].site, static_cast<long>(p));
        if (isFirst) continue;
        twinOf_[p] = at->second;
        // Verify counted the row; the run counts the site once.
        if ((limited_ || rows[p].p == "Y") && sites_.IsSiteCompatible(rows[p])) ++counted;
    }
    // Once per count of Verify, however often the run looks for them.
    if (counted == 0 || sitesPlanned_ == 0 || twinsTaken_) return;
    twinsTaken_ = true;
    sitesPlanned_ = std::max(0, sitesPlanned_ - counted);
    sitesToPost_ = std::max(0, sitesToPost_ - counted);
    observer_->OnCounters(sitesToPost_, sitesProcessed_);
    observer_->OnProgress(sitesProcessed_, sitesProcessed_ + sitesToPost_);
}

void TSubmissionRun::SayListedTwice(std::size_t p) {
    AddLog(sites_.Rows()[p].site + " is listed twice: it is posted once, and both of its rows keep the outcome.");
}

Status TSubmissionRun::ReserveOutcomes() {
    std::vector<std::string> names;
    const auto& rows = sites_.Rows();
    for (std::size_t p = 0; p < rows.size(); ++p)
        if (Posts(p) && (p >= twinOf_.size() || twinOf_[p] < 0)) names.push_back(rows[p].site);
    return sites_.ReserveJournal(gw_.Profiles().app.name, names);
}

const char* StepOutcomeText(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Done: return "done";
        case StepOutcome::Failed: return "failed";
        case StepOutcome::NotRun: break;
    }
    return "not run";
}

void TSubmissionRun::BeginOutcome(std::size_t p) {
    const SiteRow& row = sites_.Rows()[p];
    siteOutcome_ = SiteOutcome{};
    siteOutcome_.site = row.site;
    siteOutcome_.submitType = row.submit == "New" ? "New" : "Update";
}

void TSubmissionRun::KeepOutcome(std::size_t p, bool posted) {
    siteOutcome_.posted = posted;
    outcomes_.emplace_back(p, std::move(siteOutcome_));
    siteOutcome_ = SiteOutcome{};
}

std::string TSubmissionRun::StepReason(std::size_t logMark, const std::string& otherwise) const {
    std::string reason;
    const std::string* last = nullptr;
    // A retried step says the same line once per attempt: once is enough.
    for (std::size_t i = logMark; i < runLog_.size(); ++i) {
        if (last && *last == runLog_[i]) continue;
        last = &runLog_[i];
        reason += (reason.empty() ? "" : "; ") + runLog_[i];
    }
    if (reason.empty()) reason = otherwise;
    return reason.empty() ? "the step failed without a message" : reason;
}

void TSubmissionRun::SayFailure(const std::string& step, const std::string& reason) {
    if (!siteOutcome_.failure.empty() || skipRequested_) return;
    const std::string line = Site().name + " -> " + step + " error: " +
                             (reason.empty() ? "the step failed without a message" : reason);
    AddLog(line);
    siteOutcome_.failure = line;
}

void TSubmissionRun::NoteFailure(const std::string& line) {
    if (siteOutcome_.failure.empty() && !skipRequested_) siteOutcome_.failure = line;
}

void TSubmissionRun::SetStep(const char* step, StepOutcome outcome, std::string reason) {
    for (auto& s : siteOutcome_.steps)
        if (s.step == step) {
            s.outcome = outcome;
            s.reason = std::move(reason);
        }
}

void TSubmissionRun::SiteDone() {
    ++sitesProcessed_;
    --sitesToPost_;
    observer_->OnCounters(sitesToPost_, sitesProcessed_);
    observer_->OnProgress(sitesProcessed_, sitesProcessed_ + sitesToPost_);
}

// A marked site the run could not even begin to post: failed, row unchanged.
void TSubmissionRun::FailSite() {
    ++reports_.FailCount;
    SiteDone();
}

std::string RunSummaryLine(const RunResult& result) {
    return "Done: " + std::to_string(result.succeeded) + " posted, " + std::to_string(result.failed) +
           " failed, " + std::to_string(result.skipped) + " skipped.";
}

std::string TSubmissionRun::StoreFailed(const Status& st) {
    return "The site list could not be stored (" + st.message + "); the run ends here.";
}

RunResult TSubmissionRun::Post() {
    // Skip and Cancel are not cleared here: a Cancel given once the run was
    // set up, before this started, stops it before the first site.
    runLog_.clear();
    ftpTrace_.clear();
    observer_->OnFtpTraceCleared();

    auto& profiles = gw_.Profiles();
    const std::string appName = profiles.app.name;
    EnterPostingState();
    problems_.clear();
    const auto problem = [this](const std::string& line) {
        AddLog(line);
        problems_.push_back(line);
    };
    // Pages a run killed while it saved them left behind.
    if (Status st = ReportSets(reports_.ReportsDir()).RemoveStaleTempPages(appName); !st)
        problem(st.message);
    // The run goes on without its report set: the site list still keeps
    // every outcome, and the end of the run says the report is missing.
    if (Status st = reports_.BeginReport(appName); !st)
        AddLog("The report cannot be written: " + st.message);
    // The set gets its main page now, so a run killed part-way leaves one.
    // Its final pages may still be written at the end, so the run goes on.
    else if (Status page = reports_.WriteStartReport(); !page)
        problem("The report's main page cannot be written: " + page.message);
    // The descriptions go out wrapped; the editor keeps the wrapped text.
    profiles.app.longDesc = WrapDescription(profiles.app.longDesc);
    profiles.app.notes = WrapDescription(profiles.app.notes);

    sitesProcessed_ = 0;
    sitesFinished_ = 0;
    archivesZipped_ = 0;
    started_ = TheClock().Now();
    outcomes_.clear();
    pageFailure_ = Status::Ok();
    FindTwins();
    const long slots = std::clamp(settings_.sitesAtOnce, kMinSitesAtOnce, kMaxSitesAtOnce);
    if (slots > 1) return PostSeveralAtOnce(RunResult{}, static_cast<int>(slots));
    return PostOneAtATime(RunResult{});
}

TSubmissionRun::SiteStart TSubmissionRun::StartSite(std::size_t p) {
    const SiteRow& row = sites_.Rows()[p];
    if (!Posts(p)) return SiteStart::NotPosted;
    BeginOutcome(p);
    // A site that cannot be loaded is not posted and its row stays.
    if (Status loaded = LoadSiteForRun(row.site); !loaded) {
        siteOutcome_.error = "Unable to load " + row.site + ": " + loaded.message;
        siteOutcome_.failure = siteOutcome_.error;
        AddLog(siteOutcome_.error);
        return SiteStart::LoadFailed;
    }
    return sites_.IsSiteCompatible(Site().settings) ? SiteStart::Ready : SiteStart::NotPosted;
}

TSubmissionRun::SitePosting TSubmissionRun::PostSite(std::size_t p) {
    const SiteRow& row = sites_.Rows()[p];
    const std::string site = row.site;
    reports_.CurrentSite = site;
    observer_->OnCurrentSite(site);
    const SitePlan plan = PlanSite(p);
    SitePosting out;
    if (!plan.Any()) {
        siteOutcome_.error = NothingToPostError(plan);
        siteOutcome_.failure = siteOutcome_.error;
        AddLog(siteOutcome_.error);
        out.nothing = true;
        return out;
    }
    for (const auto& name : plan.Taken()) siteOutcome_.steps.push_back({name, StepOutcome::NotRun, {}});
    // The steps that never ran say why.
    const auto notRun = [this](const char* why) {
        for (auto& step : siteOutcome_.steps)
            if (step.outcome == StepOutcome::NotRun && step.reason.empty()) step.reason = why;
    };
    constexpr const char* kSkipped = "skipped";
    bool rowOk = true;
    // A step that a skip kept from running leaves the site unposted.
    bool skippedStep = false;
    // A Cancel between steps leaves the site unposted unless every step it
    // has was done: a site with a step never sent is not counted as posted,
    // nor marked so (it is posted again next time).
    bool ftpDone = !plan.ftp, httpDone = !plan.http;
    // A site not posted that no step has said why yet: said here, so every
    // site the run fails has its line.
    const auto sayUnposted = [&](const std::string& why) {
        if (out.ok || !siteOutcome_.failure.empty()) return;
        if (skipRequested_ || skippedStep) {
            siteOutcome_.failure = "SKIPPED -> " + site;
            return;
        }
        siteOutcome_.failure = site + " -> not posted: " + why;
        AddLog(siteOutcome_.failure);
    };
    const auto cut = [&] {
        out.ok = rowOk && !skippedStep && ftpDone && httpDone && !plan.mail;
        out.cut = true;
        notRun("the run was cancelled");
        sayUnposted("the run was cancelled before all of its steps went out");
        return out;
    };

    // A dropped added text file leaves the upload as it is, but the user
    // must hear of it.
    if (plan.ftp && !plan.ftp->addedTextLeftOut.empty())
        AddLog(site + ": the added text file is left out: " + plan.ftp->addedTextLeftOut);
    if (plan.ftp) {
        const std::size_t mark = runLog_.size();
        if (skipRequested_) {
            skippedStep = true;
            SetStep("ftp", StepOutcome::NotRun, kSkipped);
        } else if (!RunFtpStep(site, *plan.ftp)) {
            rowOk = false;
            SetStep("ftp", StepOutcome::Failed, StepReason(mark, lastFtpError_));
        } else {
            ftpDone = true;
            SetStep("ftp", StepOutcome::Done);
        }
    }
    if (cancelRequested_) return cut();

    if (plan.http && rowOk) {
        if (skipRequested_) {
            skippedStep = true;
            SetStep("http", StepOutcome::NotRun, kSkipped);
        } else {
            const std::size_t mark = runLog_.size();
            Indicators(Transport::Http);
            reports_.BeginSitePage("HTTP");
            if (!PostHttp(*plan.http)) {
                rowOk = false;
                SetStep("http", StepOutcome::Failed, StepReason(mark, {}));
            } else {
                httpDone = true;
                SetStep("http", StepOutcome::Done);
            }
            EndSitePage("HTTP", site, xfer_);
        }
    }
    if (cancelRequested_) return cut();

    if (plan.mail && rowOk) {
        if (skipRequested_) {
            skippedStep = true;
            SetStep("email", StepOutcome::NotRun, kSkipped);
        } else {
            const std::size_t mark = runLog_.size();
            reports_.BeginSitePage("EMAIL");
            Indicators(Transport::Mail);
            if (!SendSiteMail(*plan.mail, false)) {
                rowOk = false;
                SetStep("email", StepOutcome::Failed, StepReason(mark, {}));
            } else {
                SetStep("email", StepOutcome::Done);
                if (plan.mailCopy)
                    // The copy is the author's own record: its failure is in
                    // the Run log and does not fail the site.
                    (void)SendSiteMail(*plan.mailCopy, true);
            }
            EndSitePage("EMAIL", site);
        }
    }
    notRun("an earlier step failed");
    out.ok = rowOk && !skippedStep;
    sayUnposted("a step failed without a message");
    return out;
}

RunResult TSubmissionRun::PostOneAtATime(RunResult result) {
    const std::string appName = gw_.Profiles().app.name;
    bool listStored = false;
    auto& rows = sites_.Rows();
    std::size_t p = 0;
    for (; p < rows.size() && !cancelRequested_; ++p) {
        currentSiteIndex_ = static_cast<int>(p);
        ResetDisplays();
        const std::string site = rows[p].site;
        if (twinOf_[p] >= 0) {
            SayListedTwice(p);
            continue;
        }
        const auto began = std::chrono::steady_clock::now();
        const auto secondsSince = [&began] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        };
        const SiteStart start = StartSite(p);
        if (start == SiteStart::LoadFailed) {
            KeepOutcome(p, false);
            FailSite();
            SayFinished(outcomes_.back().second, false, false, secondsSince());
            continue;
        }
        if (start == SiteStart::Ready) {
            skipRequested_ = false;
            // The list is written once before the first site: the user's
            // edits are kept, and a list that cannot be stored stops the run
            // before anything is posted. Outcomes go to the journal.
            if (!listStored) {
                if (Status st = sites_.SaveAppSiteList(appName); !st)
                    return EndOnStoreFailure(result, st);
                if (Status st = ReserveOutcomes(); !st) return EndOnStoreFailure(result, st);
                listStored = true;
            }
            const SitePosting posted = PostSite(p);
            if (posted.nothing) {
                KeepOutcome(p, false);
                FailSite();
                SayFinished(outcomes_.back().second, false, false, secondsSince());
                continue;
            }
            // The outcome is on disk before the pages: a crash while they
            // are written never has the site posted again.
            const Status stored = CountRow(posted.ok, p);
            SaveSitePages(reports_, siteOutcome_);
            KeepOutcome(p, posted.ok);
            SayFinished(outcomes_.back().second, skipRequested_.load(), posted.cut, secondsSince());
            if (posted.cut) {
                if (!stored) return EndOnStoreFailure(result, stored);
                return EndCancelledRun(result);
            }
            SiteDone();
            if (!stored) return EndOnStoreFailure(result, stored);
            if (cancelRequested_) return EndCancelledRun(result);
        }
        if (skipRequested_) {
            AddLog("SKIPPED -> " + site);
            skipRequested_ = false;
        }
    }
    // Cancelled before the first site, or between sites that had no step,
    // with sites left over.
    if (p < rows.size()) return EndCancelledRun(result);
    return Finish(result);
}

RunResult TSubmissionRun::Finish(RunResult result) {
    const std::string appName = gw_.Profiles().app.name;
    observer_->OnCurrentSite("");
    ResetDisplays();
    // The list is written whole once and the run's journal dropped; if the
    // list cannot be written the journal stays, and the next load applies it.
    if (Status st = sites_.FoldJournal(appName); !st) {
        // Said once: a store that failed during the run ended it already.
        if (result.store || st.message != result.store.message) AddLog(StoreFailed(st));
        // The failure that ended the run is the one to report.
        if (result.store) result.store = st;
    }
    RemoveSharedZip();
    result.pages = pageFailure_;
    result.problems = std::move(problems_);
    problems_.clear();
    result.succeeded = reports_.SuccessCount;
    result.failed = reports_.FailCount;
    result.planned = sitesPlanned_;
    result.skipped = std::max(0, sitesPlanned_ - result.succeeded - result.failed);
    sitesPlanned_ = 0;
    // The sites in the list's order, whatever order several at once did them in.
    std::stable_sort(outcomes_.begin(), outcomes_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    result.sites.clear();
    for (auto& [row, outcome] : outcomes_) result.sites.push_back(std::move(outcome));
    outcomes_.clear();
    result.application = appName;
    result.version = gw_.Profiles().app.version;
    result.started = started_;
    result.ended = TheClock().Now();
    // The summary goes into the report set with its pages, naming those saved.
    result.report = reports_.WriteMainReport(runLog_, [&](const Status& pages) {
        if (pages) {
            result.mainReportPath = reports_.MainReportPath;
            result.logReportPath = reports_.LogReportPath;
        }
        result.summaryJson = RunSummaryJson(result);
        return result.summaryJson;
    });
    LeavePostingState();
    // No path to a page that is not there.
    if (!result.report) {
        result.mainReportPath.clear();
        result.logReportPath.clear();
    }
    currentSiteIndex_ = -1;
    // This run's Skip and Cancel are spent; a later Post starts afresh.
    skipRequested_ = false;
    cancelRequested_ = false;
    return result;
}

RunResult TSubmissionRun::EndCancelledRun(RunResult result) {
    result.cancelled = true;
    return Finish(result);
}

}  // namespace kx
