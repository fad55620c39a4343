// The e-mail step: the site's e-mail script, expanded, mailed to the site's
// submission address with the attachments the site asks for, and on request
// a copy to the company contact.
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "run/Retries.h"
#include "run/SubmissionRun.h"
#include "workspace/Product.h"

namespace kx {

namespace {

// Name of the script attachment inside the files directory. PlanMail lists the path and
// SendSiteMail writes the file; Preflight.cpp holds the same name in a constant of its own, and
// the two must stay equal or its check reports the file as missing.
constexpr const char* kScriptFile = "kxmailscript.tmp";
// Upper limit handed to Utf8Left for the subject, sender address and sender name.
constexpr std::size_t kMaxHeaderChars = 255;

const char* const kFooter[] = {
    "This shareware submission was auto-submitted by Kestrix, a Talvoro product.",
    "For information about Kestrix software and the free Kestrix Dockmaster",
};

}  // namespace

MailPlan TSubmissionRun::PlanMail(bool isNew, int rowIndex, bool toCompanyContact) {
    MailPlan plan;
    const SiteDefinition& site = Site();
    const SiteSettings& s = site.settings;
    const ApplicationProfile& app = gw_.Profiles().app;
    const std::string& contact = gw_.Profiles().company.email;
    const auto& rows = sites_.Rows();
    // The copy's subject names the site as its row spells it.
    const std::string& rowSite = rowIndex >= 0 && rowIndex < static_cast<int>(rows.size())
                                     ? rows[static_cast<std::size_t>(rowIndex)].site
                                     : site.name;
    MailMessage& m = plan.message;

    if (toCompanyContact)
        m.to = contact;
    else
        m.to = isNew || s.emailToNameUpdate.empty() ? s.emailToName : s.emailToNameUpdate;

    const std::string& source =
        isNew || s.emailSubjectUpdate.empty() ? s.emailSubject : s.emailSubjectUpdate;
    std::string subject;
    if (TrimLeadingBlanks(source).empty()) {
        subject = "Submission";
    } else {
        ScriptExpander e = Expander();
        subject = e.ExpandScript(source, true);
        if (e.ScriptError) subject = s.emailSubject;
    }
    if (toCompanyContact) subject += " (" + rowSite + ")";
    m.subject = Utf8Left(subject, kMaxHeaderChars);
    m.fromAddress = Utf8Left(setup_.userAddress, kMaxHeaderChars);
    m.fromName = Utf8Left(setup_.userName, kMaxHeaderChars);
    m.charset = setup_.charSet == 1 ? "ISO-8859-1" : "US-ASCII";
    // A header name holds no blank, so the caption goes into the value.
    m.extraHeaders.push_back(std::string("X-") + kProductName + ": " + kMainCaption +
                             " - auto-submitted listing, a " + kMakerName + " product");

    std::string script = site.Script(isNew ? ScriptKind::EmailNew : ScriptKind::EmailUpdate);
    if (!script.empty()) script = TrimLeadingBlanks(script);
    if (script.empty()) {
        plan.noScript = true;
        return plan;
    }
    ScriptExpander e = Expander();
    const std::string expanded = e.ExpandScript(script, true);
    if (e.ScriptError) {
        plan.scriptError = true;
        plan.scriptErrorText = e.ScriptErrorText;
        return plan;
    }
    std::vector<std::string> lines = SplitLines(expanded);
    if (!toCompanyContact) {
        lines.insert(lines.end(), 4, "");
        lines.insert(lines.end(), std::begin(kFooter), std::end(kFooter));
        lines.push_back(std::string("for shareware sites, please visit ") + kProductWebPage);
    }
    m.body = JoinLinesCrLf(lines);

    // A script holding "º" goes as an attachment, the body then stays empty.
    if (s.emailAttachScript && expanded.find("\xC2\xBA") != std::string::npos) {
        plan.scriptAttachment = expanded;
        m.attachments.push_back(filesDir_ + kScriptFile);
        m.body.clear();
    }
    if (s.emailAttachApplication && !toCompanyContact) m.attachments.push_back(app.localPath);
    const std::pair<bool, const std::string*> files[] = {
        {s.emailAttachGif, &app.gifPath},
        {s.emailAttachIco, &app.icoPath},
        {s.emailAttachScreen, &app.screenPath},
        {s.emailAttachOther, &app.otherPath},
    };
    for (const auto& [wanted, path] : files)
        if (wanted && !path->empty()) m.attachments.push_back(*path);
    return plan;
}

bool TSubmissionRun::SendSiteMail(const MailPlan& plan, bool toCompanyContact) {
    const std::string site = Site().name;
    const std::string contact = gw_.Profiles().company.email;
    observer_->OnStatus(Transport::Mail, "Preparing Email");
    observer_->OnStatus(Transport::Mail, "Preparing to mail to: " + site);
    observer_->OnStatus(Transport::Mail,
                        toCompanyContact ? "Preparing Mail Copy To: " + contact : "Preparing Mail");
    // What failed: the site's mail fails the site and says so once; the
    // copy to the company contact is named by its address.
    const auto failed = [&](const std::string& why) {
        if (toCompanyContact) AddLog(contact + " -> E-mail error: " + why);
        else SayFailure("E-mail", why);
    };
    if (plan.noScript) {
        const std::string line = "No Engine Script For EMAIL Post For: " + site;
        AddLog(line);
        if (!toCompanyContact) NoteFailure(line);
        AddLog("Unable to post EMAIL to: " + site);
        AddLog(site + " EMail ERROR!!!");
        return false;
    }
    if (plan.scriptError) {
        const std::string why = "its e-mail script cannot be expanded: " + ScriptErrorWords(plan.scriptErrorText);
        failed(why);
        AddLog("Unable to post Email to: " + site);
        reports_.AddReportLine("SCRIPT ERROR FOR " + site + ": " + why);
        return false;
    }
    // A file that cannot be read is said as that, before the server is
    // bothered; what became unreadable since still fails in the send.
    for (const auto& path : plan.message.attachments) {
        if (!plan.scriptAttachment.empty() && path == filesDir_ + kScriptFile) continue;
        if (Status st = CheckReadableFile(path); !st) {
            const std::string why = "the attachment " + path + " cannot be read: " + st.message;
            reports_.AddReportLine("ERROR -> " + why);
            failed(why);
            return false;
        }
    }
    if (Site().settings.emailAttachScript) {
        const std::string path = filesDir_ + kScriptFile;
        // Attached only when written anew below, so a leftover never goes out.
        (void)RemoveFile(path);
        if (!plan.scriptAttachment.empty()) {
            if (Status st = WriteTextFile(path, plan.scriptAttachment); !st) {
                reports_.AddReportLine("ERROR -> " + st.message);
                failed(st.message);
                return false;
            }
        }
    }
    observer_->OnStatus(Transport::Mail, toCompanyContact ? "Sending Mail Copy..." : "Sending Mail...");
    if (skipRequested_) return false;
    // A logon whose stored password this computer cannot read is not tried
    // without it.
    if (SmtpLogonUnreadable(settings_)) {
        reports_.AddReportLine(std::string("ERROR -> ") + UnreadableSmtpPassword());
        failed(UnreadableSmtpPassword());
        return false;
    }

    bool mailFailed = false;
    SmtpEvents ev;
    ev.onOpen = [this] { reports_.AddReportLine("Opening SMTP Connection"); };
    ev.onPrepare = [this] { reports_.AddReportLine("Preparing Message"); };
    ev.onSending = [this] { reports_.AddReportLine("Sending Message"); };
    ev.onMailSent = [this] {
        reports_.AddReportLine("Mail Sent");
        observer_->OnMailProgress(0, true);
    };
    ev.onClosing = [this] { reports_.AddReportLine("Closing Connection"); };
    ev.onClosed = [this] {
        reports_.AddReportLine("Connection Closed");
        observer_->OnMailProgress(0, true);
    };
    ev.onCancel = [this] { reports_.AddReportLine("MailSend Operation Canceled!"); };
    // The reason itself, not only that there was one: a certificate or a
    // missing encryption is the user's to act on. Said once the attempts
    // are over, as a retry may still get through.
    std::string mailError;
    ev.onError = [this, &mailFailed, &mailError](const std::string& message) {
        reports_.AddReportLine("ERROR -> " + message);
        if (!mailFailed) mailError = message;
        mailFailed = true;
    };
    ev.onAddressRejected = [this, &mailFailed, &mailError](const std::string& address) {
        reports_.AddReportLine("ERROR -> Address Rejected By Server");
        if (!mailFailed) mailError = "the mail server refused the address " + address;
        mailFailed = true;
    };
    ev.onProgress = [this](int percent) { observer_->OnMailProgress(percent, true); };

    SmtpOptions options;
    options.server = setup_.server;
    options.userName = settings_.smtpUserName;
    options.password = settings_.smtpPassword;
    options.timeoutSeconds = settings_.httpTimeOut;
    // Cancel lets a mail in progress finish; Skip stops it.
    options.abort = [this] { return skipRequested_.load(); };

    SmtpFailure how;
    options.failure = &how;
    Status sent = Status::Ok();
    for (int n = 1;; ++n) {
        mailFailed = false;
        mailError.clear();
        how = SmtpFailure{};
        observer_->OnMailProgress(0, true);
        sent = SmtpSend(plan.message, options, ev);
        observer_->OnMailProgress(0, false);
        if (sent || !how.transient || n > RetriesAllowed()) break;
        if (!WaitToRetry("E-mail", n, 0, sent.message)) break;
    }
    // A refusal for now names the server's words: it is not the address
    // that is wrong.
    if (!sent && how.transient && mailFailed && mailError != sent.message) mailError += " (" + sent.message + ")";
    if (!sent && how.messageSent) {
        mailError += std::string(mailError.empty() ? "" : "; ") + kMailMayHaveTaken;
        sent = Status::Error(sent.message + "; " + kMailMayHaveTaken);
    }

    if (mailFailed) {
        failed(mailError);
        observer_->OnStatus(Transport::Mail, "Mail Send Error");
        AddLog((toCompanyContact ? contact : site) + " EMail ERROR!!!");
        return false;
    }
    if (!sent) {
        failed(sent.message);
        return false;
    }
    if (toCompanyContact) {
        observer_->OnStatus(Transport::Mail, "Mail Copy Sent");
        AddLog(contact + " E-Mailed Copy.");
    } else {
        observer_->OnStatus(Transport::Mail, "Mail Sent");
        AddLog(site + " E-Mailed Information.");
    }
    return true;
}

}  // namespace kx
