// What a run would send, site by site, without sending anything or writing
// any file.
#include "platform/SshHostKeys.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "run/FormWithFiles.h"
#include "run/ReplyCheck.h"
#include "run/RunSummary.h"
#include "run/FormPage.h"
#include "run/SubmissionRun.h"

namespace kx {

namespace {

// Sets quoted text apart from the plan's own lines, one bar per line.
void AddText(std::vector<std::string>& out, const std::string& text) {
    for (const auto& line : SplitLines(text)) out.push_back("    | " + line);
}

std::string Join(const std::vector<std::string>& items) {
    std::string s;
    // The separator depends on what is already in the string: "a" and "b" give "a, b", and an
    // empty list gives "(none)".
    for (const auto& i : items) s += (s.empty() ? "" : ", ") + i;
    return s.empty() ? "(none)" : s;
}

}  // namespace

std::vector<std::string> TSubmissionRun::DryRun() {
    std::vector<std::string> out;
    auto& app = gw_.Profiles().app;
    // Expansion sees the descriptions wrapped, as in a run.
    const WrappedDescriptions wrapped(app);

    auto& rows = sites_.Rows();
    dryRunSites_.clear();
    started_ = TheClock().Now();
    FindTwins();
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const SiteRow& row = rows[p];
        if (!Posts(p)) continue;
        if (twinOf_[p] >= 0) {
            out.push_back("Site: " + row.site + ": listed twice: posted once, as above");
            continue;
        }
        BeginOutcome(p);
        // The same checks as a run, so a site a run would fail shows here.
        if (Status st = LoadSiteForRun(row.site); !st) {
            out.push_back("Site: " + row.site + ": cannot be loaded: " + st.message);
            siteOutcome_.error = "Unable to load " + row.site + ": " + st.message;
            dryRunSites_.push_back(std::move(siteOutcome_));
            continue;
        }
        const SiteSettings& s = Site().settings;
        if (!sites_.IsSiteCompatible(s)) continue;
        currentSiteIndex_ = static_cast<int>(p);
        const bool isNew = row.submit == "New";
        out.push_back("Site: " + row.site + (isNew ? " (new)" : " (update)"));
        const SitePlan plan = PlanSite(p);
        if (!plan.Any()) {
            out.push_back("  " + NothingToPostReason(plan));
            siteOutcome_.error = NothingToPostError(plan);
            dryRunSites_.push_back(std::move(siteOutcome_));
            continue;
        }
        for (const auto& name : plan.Taken()) siteOutcome_.steps.push_back({name, StepOutcome::NotRun, "dry run"});
        dryRunSites_.push_back(std::move(siteOutcome_));

        if (plan.ftp) {
            const FtpPlan& f = *plan.ftp;
            // An sftp:// server takes the same files over SSH, encrypted
            // always: its check is the host key, not a TLS choice.
            const bool sftp = IsSftpServer(f.host);
            const std::string tag = sftp ? "  SFTP: " : "  FTP: ";
            out.push_back(tag + "log on to " + f.host + " as " + f.user +
                          (sftp ? " (its host key checked against " + gw_.ProgramDir + kKnownHostsFile + ")"
                                : " (encryption: " + FtpEncryptionText(f.host, f.tls) + ")"));
            if (f.direct) {
                out.push_back(tag + "send " + f.localFile + " as " + f.remoteName + " (binary)");
            } else {
                const std::string archive = filesDir_ + f.archiveName;
                if (Status st = CheckUploadArchive(f, app.localPath); !st)
                    out.push_back(tag + st.message + ": the step fails");
                out.push_back(tag + (f.zipFromArchive ? "zip " : "copy ") +
                              app.localPath + " into " + archive);
                if (f.addedTextInZip)
                    out.push_back(tag + "add the added text file " + f.addedTextFileName + " to the zip");
                out.push_back(tag + "send " + archive + " as " + f.remoteName + " (binary)");
            }
            if (!f.addedTextLeftOut.empty()) {
                out.push_back(tag + "the added text file is left out: " + f.addedTextLeftOut);
            } else if (f.addedTextSeparate) {
                out.push_back(tag + "send the added text file as " + f.remotePath +
                              f.addedTextFileName + (sftp ? " (its CR LF line ends as written)" : " (ASCII)"));
            }
            if (f.HasAddedText()) {
                out.push_back(tag + "added text file " + f.addedTextFileName + ":");
                AddText(out, f.addedTextContent);
            }
        }

        if (plan.http) {
            const HttpPlan& h = *plan.http;
            if (h.noScript)
                out.push_back("  HTTP: no script: the step fails");
            else if (h.scriptError)
                out.push_back("  HTTP: its HTTP script cannot be expanded: " + ScriptErrorWords(h.scriptErrorText) +
                              ": the step fails");
            else if (h.multipart) {
                if (!h.formPage.empty()) out.push_back(FormPageDryRunLine(h));
                out.push_back("  HTTP: POST " + h.url + " (multipart/form-data)");
                for (const auto& line : FormPartLines(h)) out.push_back("  HTTP: " + line);
                if (const std::string why = FormFilesProblem(h); !why.empty())
                    out.push_back("  HTTP: " + why + ": the step fails");
            } else if (h.post) {
                if (!h.formPage.empty()) out.push_back(FormPageDryRunLine(h));
                out.push_back("  HTTP: POST " + h.url);
                out.push_back("  HTTP: body: " + h.data);
            } else {
                if (!h.formPage.empty()) out.push_back(FormPageDryRunLine(h));
                out.push_back("  HTTP: GET " + h.url);
            }
            if (!h.noScript && !h.scriptError && !ReplyChecksText(h).empty())
                out.push_back("  HTTP: " + ReplyChecksText(h));
        }

        if (plan.mail) {
            for (const MailPlan* m : {&*plan.mail, plan.mailCopy ? &*plan.mailCopy : nullptr}) {
                if (!m) break;
                const std::string tag = m == &*plan.mail ? "  EMAIL: " : "  EMAIL copy: ";
                if (m->noScript) {
                    out.push_back(tag + "no script: the step fails");
                    break;
                }
                if (m->scriptError) {
                    out.push_back(tag + "its e-mail script cannot be expanded: " +
                                  ScriptErrorWords(m->scriptErrorText) + ": the step fails");
                    break;
                }
                out.push_back(tag + "to " + m->message.to);
                out.push_back(tag + "subject " + m->message.subject);
                out.push_back(tag + "attachments " + Join(m->message.attachments));
                out.push_back(tag + "body:");
                AddText(out, m->message.body);
            }
        }
    }
    currentSiteIndex_ = -1;
    return out;
}

// Packs what the last DryRun call left in the members into a result; it plans nothing itself.
RunResult TSubmissionRun::DryRunResult() const {
    RunResult r;
    r.dryRun = true;
    r.application = gw_.Profiles().app.name;
    r.version = gw_.Profiles().app.version;
    r.started = started_;
    // Nothing was carried out, so the end is the same moment as the start.
    r.ended = started_;
    r.planned = sitesPlanned_;
    r.sites = dryRunSites_;
    // Must stay last, since the summary is made from the fields filled in above.
    r.summaryJson = RunSummaryJson(r);
    return r;
}

}  // namespace kx
