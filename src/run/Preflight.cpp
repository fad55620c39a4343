#include "run/Preflight.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/Names.h"
#include "platform/SshHostKeys.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "run/FormWithFiles.h"
#include "run/FormPage.h"
#include "run/ReplyCheck.h"
#include "workspace/SimtelPassword.h"

namespace kx {

namespace {

constexpr const char* kOk = "OK";

// A form that answers is OK; the checks its reply will meet are said
// beside it, as the check posts nothing to try them on.
std::string ChecksNote(const HttpPlan& plan) {
    const std::string checks = ReplyChecksText(plan);
    return checks.empty() ? checks : " (" + checks + ")";
}
constexpr const char* kMailScriptFile = "kxmailscript.tmp";

// A script that does not expand: the variable it names, or in words what is
// wrong where it names none (a lone "%").
std::string ScriptErrorLine(const std::string& errorText) {
    if (errorText.empty()) return "Script Error! -> " + ScriptErrorWords(errorText);
    return "Script Error! -> [" + errorText + "]";
}

// Why a local file the run would send cannot go, or empty.
std::string LocalFileProblem(const std::string& path) {
    if (path.empty()) return "no local file is set";
    if (!FileExists(path)) return "missing local file " + path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read local file " + path;
    return {};
}

bool IsSimtelSite(const std::string& site) { return site == kSimtelSite || site == kSimtel16Site; }

}  // namespace

// For 5 sites of which 2 failed this gives "5 sites checked: 3 passed, 2 failed." Sites are
// counted here, not lines, so a site with two bad steps is one failure.
std::string PreflightSummaryLine(const PreflightResult& r) {
    std::string line = std::to_string(r.sites) + (r.sites == 1 ? " site" : " sites") + " checked: " +
                       std::to_string(r.sites - r.sitesFailed) + " passed, " +
                       std::to_string(r.sitesFailed) + " failed";
    return line + (r.cancelled ? "; cancelled before the end." : ".");
}

std::string PreflightLineText(const PreflightLine& line) {
    return line.site + " - " + line.step + ": " + line.result;
}

// A worker's own site definition and run, as each slot of a run that posts
// several sites at once has; the report pages are never written.
struct Preflight::Worker {
    explicit Worker(Preflight& p)
        : engines(p.gw_.Engines().SitesDir(), p.gw_.Engines().CategoriesDir(), &p.gw_.Secrets()),
          reports("", ""),
          run(p.run_, engines, reports, p.quiet_, p.gw_.FilesDir) {}

    // Declared ahead of run, whose constructor is given both, so that they are built before it and
    // destroyed after it.
    TEngBuild engines;
    TReportsFrm reports;
    TSubmissionRun run;
};

Preflight::Preflight(TGWide& gw, TAppSiteList& sites, Settings settings, std::string simtelPassword)
    : gw_(gw),
      sites_(sites),
      settings_(std::move(settings)),
      simtelPassword_(std::move(simtelPassword)),
      reports_("", ""),
      run_(gw, sites, reports_, settings_, quiet_) {}

Preflight::~Preflight() = default;

void Preflight::Cancel() { cancelled_ = true; }

std::vector<std::size_t> Preflight::RowsToCheck() const {
    // The rows a run counts before it starts; without a Simtel password the
    // run leaves the Simtel sites out, and so does the check.
    std::vector<std::size_t> rows;
    const auto& all = sites_.Rows();
    for (std::size_t p = 0; p < all.size(); ++p) {
        const SiteRow& r = all[p];
        if (r.p != "Y" || !sites_.IsSiteCompatible(r)) continue;
        if (simtelPassword_.empty() && IsSimtelSite(r.site)) continue;
        // A site listed twice is posted once, and checked once (the rows
        // are sorted, so its rows stand together).
        if (!rows.empty() && all[rows.back()].site == r.site) continue;
        rows.push_back(p);
    }
    return rows;
}

std::vector<PreflightLine> Preflight::CheckSite(TSubmissionRun& run, std::size_t row) {
    const SiteRow& r = sites_.Rows()[row];
    run.currentSiteIndex_ = static_cast<int>(row);
    std::vector<PreflightLine> lines;
    auto siteLine = [&](bool ok, std::string result) {
        lines.push_back({row, r.site, "Site", ok, std::move(result)});
        return lines;
    };
    // The run refuses to start while such a row is marked; its steps are
    // still checked, so one check shows all that needs mending.
    if (CategoryNotSet(r))
        siteLine(false, std::string("a category is ") + kCategoryNotSet +
                            " (choose it on the Sites page; a run refuses to start until it is set)");
    if (Status loaded = run.LoadSiteForRun(r.site); !loaded)
        return siteLine(false, "cannot be loaded: " + loaded.message);
    SiteSettings& s = run.engines_.Current().settings;
    // A run writes the Simtel password into these sites before it starts.
    if (IsSimtelSite(r.site) && !simtelPassword_.empty()) {
        s.loginPassword = simtelPassword_;
        s.loginPasswordUnreadable.clear();
    }
    // A site the run finds incompatible once loaded is not posted.
    if (!sites_.IsSiteCompatible(s)) return lines;
    const SitePlan plan = run.PlanSite(row);
    if (!plan.Any())
        return siteLine(false, NothingToPostReason(plan));
    if (plan.ftp) lines.push_back(CheckFtp(run, row, *plan.ftp));
    if (plan.http) lines.push_back(CheckHttp(row, *plan.http));
    if (plan.mail) lines.push_back(CheckMail(run, row, *plan.mail));
    return lines;
}

PreflightLine Preflight::CheckFtp(TSubmissionRun& run, std::size_t row, const FtpPlan& plan) {
    const SiteDefinition& site = run.Site();
    PreflightLine line{row, sites_.Rows()[row].site, "FTP", false, {}};
    auto fail = [&](std::string reason) {
        line.result = std::move(reason);
        return line;
    };
    if (!site.settings.loginPasswordUnreadable.empty())
        return fail(UnreadableLoginPasswordNotice(line.site));
    if (!plan.addedTextOk) {
        if (plan.addedTextScriptError) return fail(ScriptErrorLine(plan.addedTextErrorText));
        return fail("The added text file's name \"" + plan.addedTextFileName +
                    "\" cannot be a file name.");
    }
    const std::string& source = plan.direct ? plan.localFile : gw_.Profiles().app.localPath;
    if (std::string problem = LocalFileProblem(source); !problem.empty()) return fail(problem);
    if (!plan.direct && !IsUsableName(plan.archiveName))
        return fail("The archive name \"" + plan.archiveName + "\" cannot be a file name.");
    if (Status st = CheckUploadArchive(plan, source); !st) return fail(st.message);
    if (Stopped()) return fail("cancelled");

    // The directory the upload goes into: the remote name up to its last slash.
    const auto slash = plan.remoteName.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : plan.remoteName.substr(0, slash + 1);
    FtpClient ftp;
    ftp.SetPassive(settings_.ftpPassiveMode);
    ftp.SetTimeout(settings_.httpTimeOut);
    ftp.SetKnownHosts(gw_.ProgramDir + kKnownHostsFile);
    ftp.SetAbortCheck([this] { return Stopped(); });
    ftp.SetTls(plan.tls);
    if (onTrace_) {
        FtpClient::Events events;
        events.onTrace = [this, &line](FtpClient::Direction d, const std::string& text) {
            static constexpr const char* kPrefix[] = {"CLIENT: ", "SERVER: ", "INFO: "};
            std::lock_guard lock(traceMutex_);
            onTrace_(line.site, kPrefix[static_cast<int>(d)] + text);
        };
        ftp.SetEvents(std::move(events));
    }
    if (Status st = ftp.CheckPath(plan.host, plan.user, plan.password, dir); !st) return fail(st.message);
    line.ok = true;
    line.result = kOk;
    return line;
}

PreflightLine Preflight::CheckHttp(std::size_t row, const HttpPlan& plan) {
    PreflightLine line{row, sites_.Rows()[row].site, "HTTP", false, {}};
    auto fail = [&](std::string reason) {
        line.result = std::move(reason);
        return line;
    };
    if (plan.noScript) return fail("No Engine Script For HTTP Post For: " + line.site);
    if (plan.scriptError) return fail(ScriptErrorLine(plan.scriptErrorText));
    if (const std::string why = plan.multipart ? FormFilesProblem(plan) : ""; !why.empty()) return fail(why);
    HttpOptions options = ConfigureHttpClient(settings_);
    if (!options.proxy.empty() && !settings_.proxyPasswordUnreadable.empty())
        return fail(UnreadableProxyPassword());
    if (Stopped()) return fail("cancelled");
    options.abort = [this] { return Stopped(); };
    // The form's address alone: a GET's data would be the submission itself.
    const std::string address = TrimBlanks(plan.address);
    if (std::string why = CheckFormPage(plan, options); !why.empty()) return fail(why);
    const HttpResult reply = HttpProbe(address, options);
    if (!reply.completed) return fail(reply.error);
    // The probe asks with a GET only after a HEAD was refused, so a 405 or
    // 501 here is a form that answers, taking nothing but its POST; a site
    // that sends by GET would meet the same refusal.
    if (plan.post && (reply.status == 405 || reply.status == 501)) {
        line.ok = true;
        line.result = std::string(kOk) + " (takes POST only)" + ChecksNote(plan);
        return line;
    }
    // A form guarded by its page's token turns away a request without it.
    if (!plan.formPage.empty() && reply.status == 403) {
        line.ok = true;
        line.result = std::string(kOk) + " (refuses requests without its form's token)";
        return line;
    }
    if (reply.status >= 400) {
        std::string status = "HTTP status " + std::to_string(reply.status);
        if (!reply.reason.empty()) status += " " + reply.reason;
        return fail(status);
    }
    line.ok = true;
    line.result = std::string(kOk) + ChecksNote(plan);
    return line;
}

PreflightLine Preflight::CheckMail(TSubmissionRun& run, std::size_t row, const MailPlan& plan) {
    PreflightLine line{row, sites_.Rows()[row].site, "EMAIL", false, {}};
    auto fail = [&](std::string reason) {
        line.result = std::move(reason);
        return line;
    };
    if (TSubmissionRun::MailSettingsMissing(settings_))
        return fail("the mail settings SMTP, EMAIL and NAME must all be set");
    if (plan.noScript) return fail("No Engine Script For EMAIL Post For: " + line.site);
    if (plan.scriptError) return fail(ScriptErrorLine(plan.scriptErrorText));
    // The script's own attachment is written by the run as it sends.
    const std::string scriptFile = run.filesDir_ + kMailScriptFile;
    for (const auto& path : plan.message.attachments) {
        if (path == scriptFile) continue;
        if (std::string problem = LocalFileProblem(path); !problem.empty()) return fail(problem);
    }
    if (SmtpLogonUnreadable(settings_)) return fail(UnreadableSmtpPassword());
    if (Status st = MailServer(); !st) return fail(st.message);
    line.ok = true;
    line.result = kOk;
    return line;
}

// One answer, good or bad, serves the sites alike, as they share the same server settings. The
// mutex stays locked during the session, which makes the other workers wait for the result. A stop
// before the check returns an error without storing it.
Status Preflight::MailServer() {
    // The others wait for the one check rather than each opening a session.
    std::lock_guard lock(mailMutex_);
    if (!mailServer_) {
        if (Stopped()) return Status::Error("cancelled");
        SmtpOptions options;
        options.server = settings_.smtp;
        options.userName = settings_.smtpUserName;
        options.password = settings_.smtpPassword;
        options.timeoutSeconds = settings_.httpTimeOut;
        options.abort = [this] { return Stopped(); };
        mailServer_ = SmtpCheckServer(options);
    }
    return *mailServer_;
}

PreflightResult Preflight::CheckAll(int jobs, const LineCallback& onLine, const SiteCallback& onSiteDone) {
    PreflightResult result;
    const std::vector<std::size_t> rows = RowsToCheck();
    if (rows.empty()) return result;
    const int slots = std::min<int>(jobs <= 0 ? kDefaultPreflightJobs : std::min(jobs, kMaxPreflightJobs),
                                    static_cast<int>(rows.size()));

    // Scripts see the descriptions wrapped, as in a run.
    auto& app = gw_.Profiles().app;
    const WrappedDescriptions wrapped(app);

    std::mutex m;
    std::condition_variable ready;
    std::vector<std::optional<std::vector<PreflightLine>>> done(rows.size());
    std::deque<std::size_t> finished;  // in the order the sites finish
    std::size_t next = 0;
    int running = slots;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int k = 0; k < slots; ++k) workers.push_back(std::make_unique<Worker>(*this));
    std::vector<std::thread> threads;
    for (auto& w : workers) {
        threads.emplace_back([&, worker = w.get()] {
            for (;;) {
                std::size_t i = 0;
                {
                    std::lock_guard lock(m);
                    if (next >= rows.size() || Stopped()) break;
                    i = next++;
                }
                std::vector<PreflightLine> lines = CheckSite(worker->run, rows[i]);
                std::lock_guard lock(m);
                done[i] = std::move(lines);
                finished.push_back(i);
                ready.notify_one();
            }
            std::lock_guard lock(m);
            --running;
            ready.notify_one();
        });
    }

    // Each site is told as it finishes; its lines go out in list order,
    // once those before it are out.
    std::size_t emitted = 0;
    int told = 0;
    const int total = static_cast<int>(rows.size());
    for (bool over = false; !over;) {
        std::vector<std::vector<PreflightLine>> justDone, inOrder;
        {
            std::unique_lock lock(m);
            ready.wait(lock, [&] {
                return !finished.empty() || emitted >= rows.size() || done[emitted].has_value() || running == 0;
            });
            for (; !finished.empty(); finished.pop_front())
                if (onSiteDone) justDone.push_back(*done[finished.front()]);
            for (; emitted < rows.size() && done[emitted]; ++emitted) inOrder.push_back(std::move(*done[emitted]));
            // Past a cancel the sites never begun leave a gap that ends it.
            over = emitted >= rows.size() || running == 0;
        }
        for (const auto& lines : justDone) onSiteDone(lines, ++told, total);
        for (const auto& lines : inOrder) {
            if (lines.empty()) continue;  // not posted after all
            ++result.sites;
            bool failed = false;
            for (const auto& line : lines) {
                if (!line.ok) {
                    failed = true;
                    ++result.linesFailed;
                }
                if (onLine) onLine(line);
            }
            if (failed) ++result.sitesFailed;
        }
    }
    for (auto& t : threads) t.join();
    result.cancelled = emitted < rows.size() || Stopped();
    return result;
}

}  // namespace kx
