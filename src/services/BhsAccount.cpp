#include "services/BhsAccount.h"

#include <optional>
#include <utility>

#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "platform/WebAddress.h"
#include "run/SubmissionRun.h"
#include "workspace/Product.h"

namespace kx {

namespace {

constexpr std::string_view kOptionStart = "<option value=";
constexpr std::string_view kZeroValue = "value=\"0\"";
constexpr std::string_view kQuotedValue = "value=\"";

std::string BhsPage(const Settings& s, const char* path) {
    std::string base = TrimBlanks(s.bhsServer);
    if (base.find("://") == std::string::npos) base = "http://" + base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

// The text after the double quote at `quote` up to the next one; a value
// cut off at the line's end is taken as far as it goes.
std::string QuotedFrom(std::string_view line, std::size_t quote) {
    // npos has to be caught here: npos + 1 wraps to 0, and the search would then start at the
    // beginning of the line.
    if (quote == std::string_view::npos) return {};
    const std::size_t close = line.find('"', quote + 1);
    // In `<option value="123">` the quotes are at 14 and 18, so 18 - 14 - 1 = 3 characters are
    // taken from 15.
    return std::string(line.substr(quote + 1, close == std::string_view::npos ? std::string_view::npos
                                                                             : close - quote - 1));
}


}  // namespace

std::string BhsNameMismatchQuestion() {
    return std::string("The name you selected does not exactly match the name in your ") + kProductName +
           " company field. Do you still want to use the selected BHS company for the ID?";
}

std::string BhsListProgress(std::uint64_t bytes) { return std::to_string(bytes) + " bytes received"; }

std::string BhsNewAccountProgress(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

std::string BhsListUrl(const Settings& s) { return BhsPage(s, "/additem1.asp"); }

std::string BhsNewAccountUrl(const Settings& s) { return BhsPage(s, "/additem2.asp"); }

HttpOptions BhsListOptions(const Settings& s) {
    HttpOptions o = ConfigureHttpClient(s);
    o.timeoutSeconds = kBhsListTimeoutSeconds;
    o.maxBodyBytes = kBhsReplyMaxBytes;
    return o;
}

HttpOptions BhsNewAccountOptions(const Settings& s) {
    HttpOptions o = ConfigureHttpClient(s);
    o.timeoutSeconds = kBhsNewAccountTimeoutSeconds;
    o.maxBodyBytes = kBhsReplyMaxBytes;
    return o;
}

bool BhsReplyOk(const HttpResult& reply) { return reply.completed && reply.status < 400; }

std::string BhsFailureReason(const HttpResult& reply) {
    if (!reply.completed) return reply.error;
    std::string why = "The server answered HTTP status " + std::to_string(reply.status);
    if (!reply.reason.empty()) why += " " + reply.reason;
    return why;
}

std::string BhsReplyText(std::string_view body) {
    // The UTF-8 test comes first because its strict byte patterns rarely occur by chance in
    // accented Windows-1252 text.
    return IsWellFormedUtf8(body) ? std::string(body) : DecodeText(body);
}

std::string AccountEntryText(const BhsAccount& account) {
    return account.name + kBhsColumnSeparator + account.id;
}

std::vector<BhsAccount> ParseAccountList(std::string_view reply) {
    std::vector<BhsAccount> accounts;
    for (const std::string& line : SplitLines(reply)) {
        // Indented lines are not options BHS means to offer, and the "0"
        // option is the list's "pick one" entry.
        if (line.compare(0, kOptionStart.size(), kOptionStart) != 0) continue;
        // The closing quote is part of the pattern, so an ID such as "01" is not dropped along
        // with the "0" entry.
        if (line.find(kZeroValue) != std::string::npos) continue;
        BhsAccount a;
        a.id = QuotedFrom(line, line.find('"'));
        const std::size_t gt = line.find('>');
        if (gt != std::string::npos) a.name = line.substr(gt + 1);
        accounts.push_back(std::move(a));
    }
    return accounts;
}

std::string ParseNewAccountId(std::string_view reply) {
    for (const std::string& line : SplitLines(reply)) {
        // `at` is where the 7-character pattern starts, so adding 7 - 1 lands on its quote, which
        // is where QuotedFrom has to start. The first match ends the search, even if its value is
        // empty.
        const std::size_t at = line.find(kQuotedValue);
        if (at != std::string::npos) return QuotedFrom(line, at + kQuotedValue.size() - 1);
    }
    return {};
}

bool NameMatchesCompany(std::string_view listed, std::string_view company) {
    return EqualsNoCase(listed, company);
}

BhsRequest RequestFromCompany(const CompanyProfile& c) {
    BhsRequest r;
    r.name = c.name;
    r.address1 = c.address;
    r.city = c.city;
    r.stateCountry = c.state + "/" + c.country;
    r.zip = c.zip;
    r.phone = c.phone;
    r.email = c.companyEmail;
    r.webSite = c.homePage;
    return r;
}

std::optional<std::string> MissingFieldMessage(const BhsRequest& r) {
    // Address 2, the FTP site and the web site are left out because ApplyEmptyReplacements fills
    // them in. Only emptiness counts: a field holding one blank passes.
    for (const std::string* field : {&r.name, &r.address1, &r.city, &r.stateCountry, &r.zip, &r.phone, &r.email})
        if (field->empty()) return std::string(kBhsMissingFields);
    return std::nullopt;
}

void ApplyEmptyReplacements(BhsRequest& r) {
    // BHS refuses a form with empty fields, so these three get stand-ins.
    if (r.address2.empty()) r.address2 = " ";
    if (r.ftpSite.empty()) r.ftpSite = "none";
    if (r.webSite.empty()) r.webSite = "none";
}

std::string BuildRequestBody(const BhsRequest& r) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"name", &r.name},       {"Address1", &r.address1}, {"Address2", &r.address2},
        {"City", &r.city},       {"State", &r.stateCountry}, {"Zipcode", &r.zip},
        {"phone", &r.phone},     {"email", &r.email},       {"FTPSite", &r.ftpSite},
        {"WebSite", &r.webSite},
    };
    std::string body;
    for (const auto& [key, value] : fields) body += std::string(key) + "=" + FormEncodeText(*value) + "&";
    // The form's submit button, which the server's page expects as well.
    return body + "add=" + FormEncodeText(" Submit");
}

namespace {
// A placeholder server is not even looked up: such a name never resolves.
std::optional<HttpResult> PlaceholderServer(const Settings& s) {
    if (!IsPlaceholderAddress(TrimBlanks(s.bhsServer))) return std::nullopt;
    HttpResult r;
    r.error = "The BHS server address " + TrimBlanks(s.bhsServer) +
              " is a placeholder that leads nowhere: enter the BHS server under File, Settings, Services.";
    return r;
}
}  // namespace

HttpResult FetchAccountList(const Settings& s, const HttpOptions& options) {
    if (auto refused = PlaceholderServer(s)) return *refused;
    return HttpGet(BhsListUrl(s), options);
}

HttpResult RequestNewAccount(const Settings& s, const BhsRequest& request, const HttpOptions& options) {
    if (auto refused = PlaceholderServer(s)) return *refused;
    return HttpPost(BhsNewAccountUrl(s), BuildRequestBody(request), options);
}

void SetBhsId(ProfileEditor& profiles, const std::string& id) {
    profiles.company.bhsId = id;
    profiles.companySaved = false;
}

}  // namespace kx
