// The BHS account service: finds the account ID that the BHS download site
// gives a software company, by picking the company from the account list the
// BHS web server publishes or by requesting a new account, and puts it into
// the company profile. The requests block; a window runs them on a thread of
// its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpClient.h"
#include "workspace/Profiles.h"
#include "workspace/Settings.h"

namespace kx {

// What the user reads.
inline constexpr const char* kBhsNoCompanyName = "You first need to define a company name!";
inline constexpr const char* kBhsYourId = "Your BHS ID# is: ";
inline constexpr const char* kBhsConnectedQuestion = "Are you currently connected to the Internet?";
inline constexpr const char* kBhsCouldNotConnect = "Could not connect to BHS!";
inline constexpr const char* kBhsCouldNotAssign = "Could not assign BHS account at this time!";
inline constexpr const char* kBhsMissingFields = "You must fill in all fields!";
inline constexpr const char* kBhsIdIs = "Id = ";
// The question when the chosen account's name is not the company's.
std::string BhsNameMismatchQuestion();

// The status line, from the events of a request.
inline constexpr const char* kBhsConnecting = "(Connecting to BHS Server)";
inline constexpr const char* kBhsParsing = "(Parsing Data From BHS)";
inline constexpr const char* kBhsSendingQuery = "Sending Query";               // account list
inline constexpr const char* kBhsSendingData = "(Sending Data To BHS Server)";  // new account
inline constexpr const char* kBhsConnectionError = "(Connection Error)";
std::string BhsListProgress(std::uint64_t bytes);        // "n bytes received"
std::string BhsNewAccountProgress(std::uint64_t bytes);  // "n bytes"

// How long each page may stay silent before the request fails.
inline constexpr long kBhsListTimeoutSeconds = 120;
inline constexpr long kBhsNewAccountTimeoutSeconds = 60;
// The most of a reply either page may send: the account list of every
// company BHS knows is well under a megabyte.
inline constexpr std::uint64_t kBhsReplyMaxBytes = std::uint64_t{4} << 20;

// The two pages on the host of the setting BHSServer ("http://" is assumed
// when it names no scheme).
std::string BhsListUrl(const Settings& s);        // GET: the account list
std::string BhsNewAccountUrl(const Settings& s);  // POST: a new account

// The client settings of the two requests: the proxy of the settings, the
// page's own time-out, replies up to kBhsReplyMaxBytes.
HttpOptions BhsListOptions(const Settings& s);
HttpOptions BhsNewAccountOptions(const Settings& s);

// A request that got no whole reply, or an error status, has failed.
bool BhsReplyOk(const HttpResult& reply);
// Why a failed request failed, for the second line of the error box.
std::string BhsFailureReason(const HttpResult& reply);
// A reply body as text: UTF-8 when it is valid UTF-8, else Windows-1252.
std::string BhsReplyText(std::string_view body);

// ---------------------------------------------------------------------------
// The account list

struct BhsAccount {
    std::string id;
    std::string name;  // as BHS lists it

    bool operator==(const BhsAccount&) const = default;
};

// The list entry's column separator, "±".
inline constexpr const char* kBhsColumnSeparator = "\xC2\xB1";
// An entry as the list shows it: name, "±", ID.
std::string AccountEntryText(const BhsAccount& account);

// Every line that starts with `<option value=` and holds no `value="0"`
// gives an account: the ID between the line's first two double quotes, the
// name everything after its first ">". A missing closing quote takes the ID
// to the line's end; a line without ">" has an empty name.
std::vector<BhsAccount> ParseAccountList(std::string_view reply);

// The ID of a new account: in the first line holding `value="`, the text
// from that quote to the next one (or the line's end). Empty when no line
// holds it.
std::string ParseNewAccountId(std::string_view reply);

// Whether a listed name is the company's, ignoring the case of A to Z only.
bool NameMatchesCompany(std::string_view listed, std::string_view company);

// ---------------------------------------------------------------------------
// The new account request

struct BhsRequest {
    std::string name, address1, address2, city, stateCountry, zip, phone, email, ftpSite, webSite;

    bool operator==(const BhsRequest&) const = default;
};

// The form's fields from the company: state and country joined by "/", the
// public mail address and web page; address 2 and the FTP site empty.
BhsRequest RequestFromCompany(const CompanyProfile& c);
// kBhsMissingFields when name, address 1, city, state/country, zip code,
// phone or e-mail is empty.
std::optional<std::string> MissingFieldMessage(const BhsRequest& r);
// An empty address 2 becomes " ", an empty FTP or web site "none".
void ApplyEmptyReplacements(BhsRequest& r);
// The form body in the server's field order, every value form-encoded from
// its Windows-1252 bytes, as every other form the program sends.
std::string BuildRequestBody(const BhsRequest& r);

// ---------------------------------------------------------------------------

// The requests themselves; they block until done.
HttpResult FetchAccountList(const Settings& s, const HttpOptions& options);
HttpResult RequestNewAccount(const Settings& s, const BhsRequest& request, const HttpOptions& options);

// Puts the ID into the company in the editor and marks the company changed;
// the file is written when the user saves the company.
void SetBhsId(ProfileEditor& profiles, const std::string& id);

}  // namespace kx
