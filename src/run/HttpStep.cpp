// The HTTP step: the site's HTTP script sent as a form POST, or appended to
// the URL of a GET, and the reply kept for the report.
#include "platform/ReplyText.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "run/FormWithFiles.h"
#include "run/ReplyCheck.h"
#include "run/SubmissionRun.h"

namespace kx {

namespace {

// Removes every leading and trailing character of code 32 or below.
std::string TrimControls(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

}  // namespace

// The proxy, credentials and time-out of the settings; a PROXY of fewer than
// four characters means a direct connection.
HttpOptions ConfigureHttpClient(const Settings& s) {
    HttpOptions o;
    o.timeoutSeconds = s.httpTimeOut;
    if (s.proxy.size() >= 4) {
        o.proxy = s.proxy + ":" + s.port;
        o.proxyUserName = s.proxyUserName;
        o.proxyPassword = s.proxyPassword;
    }
    return o;
}

HttpPlan TSubmissionRun::PlanHttp(bool isNew) {
    HttpPlan plan;
    const SiteDefinition& site = Site();
    plan.post = site.settings.httpPostType != HttpPostType::Get;
    plan.successText = site.settings.httpSuccessText;
    plan.failureText = site.settings.httpFailureText;
    // An URL that does not expand is sent as written.
    const std::string url =
        ExpandOr(isNew ? site.settings.httpNewScriptUrl : site.settings.httpUpdateScriptUrl, true);
    plan.address = url;
    plan.formPage = TrimBlanks(ExpandOr(site.settings.httpFormPageUrl, true));
    std::string script = site.Script(isNew ? ScriptKind::HttpNew : ScriptKind::HttpUpdate);
    if (!script.empty()) script = TrimLeadingBlanks(script);
    if (script.empty()) {
        plan.noScript = true;
        plan.url = url;
        return plan;
    }
    if (plan.post && site.settings.httpMultipart) {
        plan.url = url;
        PlanFormWithFiles(plan, script);
        return plan;
    }
    ScriptExpander e = Expander(true);
    std::string expanded = e.ExpandScript(script, true);
    if (e.ScriptError) {
        plan.scriptError = true;
        plan.scriptErrorText = e.ScriptErrorText;
        plan.url = url;
        return plan;
    }
    plan.data = SpacesToPercent20(expanded);
    plan.url = plan.post ? url : TrimControls(LineBreaksToPercent20(url + plan.data));
    return plan;
}

bool TSubmissionRun::FailHttpPost(const std::string& why) {
    if (!why.empty()) reports_.AddReportLine("ERROR:  [" + why + "]");
    SayFailure("HTTP", why);
    const std::string line = "Posting Error - (" + Site().name + ")";
    AddLog(line);
    reports_.AddReportLine(line);
    return false;
}

bool TSubmissionRun::PostHttp(const HttpPlan& plan) {
    const std::string site = Site().name;
    xfer_.clear();
    httpRequests_.clear();
    observer_->OnStatus(Transport::Http, "Preparing to Post to " + site);
    if (plan.noScript) {
        const std::string line = "No Engine Script For HTTP Post For: " + site;
        AddLog(line);
        NoteFailure(line);
        reports_.AddReportLine(line);
        AddLog("Unable to post HTTP to: " + site);
        return false;
    }
    if (plan.scriptError) {
        const std::string why = "its HTTP script cannot be expanded: " + ScriptErrorWords(plan.scriptErrorText);
        reports_.AddReportLine("SCRIPT ERROR FOR " + site + ": " + why);
        SayFailure("HTTP", why);
        AddLog("Unable to post HTTP to: " + site);
        return false;
    }
    // A file of the form that cannot go stops the step before anything is sent.
    if (const std::string why = plan.multipart ? FormFilesProblem(plan) : ""; !why.empty()) {
        reports_.AddReportLine("ERROR:  [" + why + "]");
        SayFailure("HTTP", why);
        AddLog("Unable to post HTTP to: " + site);
        return false;
    }

    observer_->OnStatus(Transport::Http, "HTTP Posting: " + site);
    HttpOptions options = ConfigureHttpClient(settings_);
    // A proxy logon whose stored password this computer cannot read is not
    // tried without it.
    if (!options.proxy.empty() && !settings_.proxyPasswordUnreadable.empty()) {
        reports_.AddReportLine(std::string("ERROR:  [") + UnreadableProxyPassword() + "]");
        SayFailure("HTTP", UnreadableProxyPassword());
        AddLog("Posting Error - (" + site + ")");
        return false;
    }
    options.abort = [this] { return skipRequested_ || cancelRequested_; };
    options.onSending = [this] { reports_.AddReportLine("[Starting Transfer]"); };
    options.onProgress = [this](std::uint64_t bytes) { observer_->OnHttpBytes(bytes); };
    std::string url = plan.url, data = plan.data;
    std::vector<FormPart> parts = plan.parts;
    HttpCookieStore cookies;  // this site's, for this run only
    if (!plan.formPage.empty() && !UseFormPage(plan, options, cookies, url, data, parts)) return false;
    for (const auto& line : plan.multipart ? FormPartLines(parts) : std::vector<std::string>{data})
        reports_.AddReportLine("Post Data: " + line);
    const HttpResult reply = SendHttpRequest([&] {
        return plan.multipart ? HttpPostForm(url, parts, options)
               : plan.post    ? HttpPost(url, data, options)
                              : HttpGet(url, options);
    });

    auto fail = [this](const std::string& error) { return FailHttpPost(error); };
    if (reply.completed) xfer_ = SplitLines(DecodeReply(reply.body, reply.contentType));
    httpRequests_.push_back(RecordRequest(plan.post ? "POST" : "GET", url, reply, xfer_));
    if (!reply.completed) return fail(reply.error);

    reports_.AddReportLine("[End Transfer]");
    // A site that answers with an error status has not taken the post.
    if (reply.status >= 400) {
        std::string status = "HTTP status " + std::to_string(reply.status);
        if (!reply.reason.empty()) status += " " + reply.reason;
        return fail("The server answered " + status);
    }
    if (std::string refused = ReplyRefusal(plan, xfer_); !refused.empty()) return fail(refused);
    reports_.AddReportLine("Completed HTTP Post to: " + site);
    observer_->OnStatus(Transport::Http, "Posted on " + site);
    AddLog("Completed HTTP Post to: " + site);
    for (Transport t : {Transport::Http, Transport::Ftp, Transport::Mail}) observer_->OnStatus(t, "Idle");
    return true;
}

}  // namespace kx
