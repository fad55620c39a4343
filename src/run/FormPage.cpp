#include "run/FormPage.h"

#include "platform/ReplyText.h"
#include "platform/TextCodec.h"
#include "platform/TextHelpers.h"
#include "run/SubmissionRun.h"

#include <algorithm>
#include <set>

namespace kx {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

std::string PercentEncode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The names a form body sends, decoded; a script's line breaks and blanks
// around a name do not count.
std::set<std::string> FieldNames(std::string_view fields) {
    std::set<std::string> names;
    std::size_t at = 0;
    while (at <= fields.size()) {
        std::size_t end = fields.find('&', at);
        if (end == std::string_view::npos) end = fields.size();
        std::string_view pair = fields.substr(at, end - at);
        pair = pair.substr(0, pair.find('='));
        std::string name = TrimBlanks(PercentDecode(pair));
        while (!name.empty() && static_cast<unsigned char>(name.front()) <= 32) name.erase(0, 1);
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.pop_back();
        if (!name.empty()) names.insert(std::move(name));
        at = end + 1;
    }
    return names;
}

std::string HiddenPairs(const std::set<std::string>& taken, const std::vector<HtmlFormField>& hidden) {
    std::string out;
    std::set<std::string> sent = taken;
    for (const HtmlFormField& f : hidden) {
        if (!sent.insert(f.name).second) continue;  // the script's, or the page's own twice
        if (!out.empty()) out += '&';
        out += PercentEncode(f.name) + "=" + PercentEncode(f.value);
    }
    return out;
}

}  // namespace

FormPageReply FetchFormPage(const std::string& pageUrl, const std::string& postUrl, HttpOptions options) {
    FormPageReply r;
    options.maxBodyBytes = kMaxHtmlFormPageBytes;
    options.onSending = nullptr;
    r.reply = HttpGet(pageUrl, options);
    const HttpResult& page = r.reply;
    r.status = page.status;
    const std::string which = "The form page " + pageUrl;
    if (!page.completed) {
        r.error = which + " cannot be fetched: " + (page.error.empty() ? "no reply" : page.error);
        return r;
    }
    if (page.status >= 400) {
        r.error = which + " cannot be fetched: HTTP status " + std::to_string(page.status);
        if (!page.reason.empty()) r.error += " " + page.reason;
        return r;
    }
    // A page in another character set reads as Windows-1252, as replies do.
    const bool utf8 = IsWellFormedUtf8(page.body);
    const std::string html = utf8 ? page.body : DecodeText(page.body);
    const std::optional<HtmlForm> form = PickForm(ParseHtmlForms(html), pageUrl, postUrl);
    if (!form) {
        r.error = which + " holds no form (HTTP status " + std::to_string(page.status) + ")";
        return r;
    }
    r.ok = true;
    r.hidden = form->hidden;
    // A field goes back in the bytes the page gave it.
    if (!utf8)
        for (HtmlFormField& f : r.hidden) {
            f.name = ToWindows1252Bytes(f.name);
            f.value = ToWindows1252Bytes(f.value);
        }
    return r;
}

std::string WithHiddenFields(const std::string& fields, const std::vector<HtmlFormField>& hidden) {
    const std::string extra = HiddenPairs(FieldNames(fields), hidden);
    // The page's fields go first: the script's own text, line breaks and
    // all, stays as it always went.
    if (extra.empty()) return fields;
    if (fields.empty()) return extra;
    return extra + "&" + fields;
}

std::vector<FormPart> WithHiddenParts(const std::vector<FormPart>& parts, const std::vector<HtmlFormField>& hidden) {
    std::vector<FormPart> out;
    for (const HtmlFormField& f : hidden) {
        const bool sent = std::any_of(parts.begin(), parts.end(), [&](const FormPart& p) { return p.name == f.name; });
        const bool twice = std::any_of(out.begin(), out.end(), [&](const FormPart& p) { return p.name == f.name; });
        if (!sent && !twice) out.push_back(FormPart{f.name, f.value, {}, {}, {}});
    }
    out.insert(out.end(), parts.begin(), parts.end());
    return out;
}

std::string UrlWithHiddenFields(const std::string& url, const std::vector<HtmlFormField>& hidden) {
    const std::size_t q = url.find('?');
    const std::string query = q == std::string::npos ? "" : url.substr(q + 1);
    const std::string extra = HiddenPairs(FieldNames(query), hidden);
    if (extra.empty()) return url;
    if (q == std::string::npos) return url + "?" + extra;
    if (url.back() == '?' || url.back() == '&') return url + extra;
    return url + "&" + extra;
}

std::string FormPageDryRunLine(const HttpPlan& plan) {
    return "  HTTP: form page " + plan.formPage +
           ": fetched first; its form's hidden fields and cookies go with the post";
}

std::string CheckFormPage(const HttpPlan& plan, const HttpOptions& options) {
    if (plan.formPage.empty()) return {};
    HttpCookieStore cookies;
    if (!cookies.Ready()) return "No cookie store could be made for the form page " + plan.formPage;
    HttpOptions o = options;
    o.cookies = &cookies;
    const FormPageReply page = FetchFormPage(plan.formPage, TrimBlanks(plan.address), o);
    return page.ok ? std::string() : page.error;
}

// The form page of a site, fetched before its post: the hidden fields join
// what is sent, the page's cookies stay in `cookies` for the post, and the
// page goes as the post's Referer. False when the step fails (said).
bool TSubmissionRun::UseFormPage(const HttpPlan& plan, HttpOptions& options, HttpCookieStore& cookies,
                                 std::string& url, std::string& data, std::vector<FormPart>& parts) {
    auto fail = [this](const std::string& why) { return FailHttpPost(why); };
    if (!cookies.Ready()) return fail("No cookie store could be made for the form page " + plan.formPage);
    options.cookies = &cookies;
    const FormPageReply page = FetchFormPage(plan.formPage, TrimBlanks(plan.address), options);
    reports_.AddReportLine("Form page: " + plan.formPage + " -> " +
                           (page.status ? std::to_string(page.status) : std::string("no reply")));
    httpRequests_.push_back(RecordRequest(
        "GET", plan.formPage, page.reply,
        page.reply.completed ? SplitLines(DecodeReply(page.reply.body, page.reply.contentType))
                             : std::vector<std::string>{}));
    if (!page.ok) return fail(page.error);
    options.referer = plan.formPage;
    if (plan.multipart)
        parts = WithHiddenParts(parts, page.hidden);
    else if (plan.post)
        data = WithHiddenFields(data, page.hidden);
    else
        url = UrlWithHiddenFields(url, page.hidden);
    return true;
}

}  // namespace kx
