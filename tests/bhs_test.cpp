// Tests of the BHS account service: reading the BHS server's pages, the new
// account form, and both requests against a stand-in BHS server on 127.0.0.1
// (tests/servers/bhs_server.py), which logs every request it gets.
#include "support/LocalServer.h"
#include "support/NetEnvironment.h"
#include "support/ServerLog.h"
#include "support/TestSupport.h"
#include "services/BhsAccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using kx::BhsAccount;
using kx::BhsRequest;
using kxtest::TempDir;

namespace {

// ---------------------------------------------------------------------------
// The server's log: one flat JSON object of strings per request. The body's
// bytes were written as characters below 256, so each comes back as one byte.

using Logged = std::map<std::string, std::string>;

// Drops what else a log entry holds and keeps its string map, in the order ReadServerLog gives the
// entries. Tests look fields up with at(), which throws when the server did not log that field, so
// a missing field fails the test instead of reading as an empty string.
std::vector<Logged> ReadLog(const std::string& path) {
    std::vector<Logged> out;
    for (auto& entry : kxtest::ReadServerLog(path)) out.push_back(std::move(entry.values));
    return out;
}

// A stand-in BHS server with its log, and the settings that point at it.
struct Bhs {
    // WithLog runs while the server member is being initialised and already uses dir. That works
    // only because dir is declared before server. The server's address is known once it has been
    // constructed, so the setting is filled in the body.
    explicit Bhs(std::vector<std::string> args = {}) : server("bhs_server.py", WithLog(args)) {
        settings.bhsServer = "http://" + server.HostPort();
    }
    // Works on its own copy of the arguments and puts the log option in front of those the test
    // passed. It must not touch server or settings, which do not exist yet when the constructor
    // calls it.
    std::vector<std::string> WithLog(std::vector<std::string> args) {
        args.insert(args.begin(), {"--log", dir / "requests.log"});
        return args;
    }
    // Reads the file anew on each call, so a test can poll it while a request is still open.
    std::vector<Logged> Log() const { return ReadLog(dir / "requests.log"); }

    // Keep this order: members are built top to bottom and destroyed bottom to top, so the
    // directory exists before the server is given its log path and is removed only after the
    // server object is gone.
    TempDir dir;
    kxtest::LocalServer server;
    kx::Settings settings;
};

// Writes the accounts the server is to list, one "ID<TAB>NAME" line each.
std::string AccountsFile(const TempDir& dir, const std::vector<BhsAccount>& accounts) {
    // Nothing is escaped, so an ID or name with a tab or a line break would spoil the list. The
    // names are written as the UTF-8 bytes the test holds; the charset of the reply is chosen by a
    // separate server argument.
    std::string text;
    for (const auto& a : accounts) text += a.id + "\t" + a.name + "\n";
    kxtest::WriteBytes(dir / "accounts.txt", text);
    return dir / "accounts.txt";
}

// Used in failure messages. The brackets and the bar make an empty ID or a trailing blank visible:
// an account with no ID and the name Bare Zero prints as [|Bare Zero].
std::string Describe(const std::vector<BhsAccount>& accounts) {
    std::ostringstream out;
    for (const auto& a : accounts) out << "[" << a.id << "|" << a.name << "] ";
    return out.str();
}

// A company whose every field is filled, with the characters that would
// break an unencoded form in its name.
kx::CompanyProfile FullCompany() {
    kx::CompanyProfile c;
    c.name = "Smith & Sons = Co";
    c.address = "12 Elm Street";
    c.city = "Springfield";
    c.state = "OR";
    c.country = "USA";
    c.zip = "97477";
    // A raw plus sign in a form body is decoded as a blank, so this number shows whether the
    // encoder writes %2B.
    c.phone = "+1 541 555 0100";
    c.companyEmail = "sales@smith.example";
    c.homePage = "http://www.smith.example/";
    c.email = "ann@smith.example";  // the contact's own address, not sent
    c.contact = "Ann Smith";
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pages and the client settings

TEST(BhsPages, UrlsAreThePagesOnTheServerSetting) {
    const struct {
        std::string server, list, newAccount;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/additem1.asp", "http://127.0.0.1:8080/additem2.asp"},
        {"http://www.bhs.example/", "http://www.bhs.example/additem1.asp", "http://www.bhs.example/additem2.asp"},
        {"www.bhs.example", "http://www.bhs.example/additem1.asp", "http://www.bhs.example/additem2.asp"},
        {" https://bhs.example// ", "https://bhs.example/additem1.asp", "https://bhs.example/additem2.asp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        kx::Settings s;
        s.bhsServer = c.server;
        EXPECT_EQ(kx::BhsListUrl(s), c.list);
        EXPECT_EQ(kx::BhsNewAccountUrl(s), c.newAccount);
    }
}

TEST(BhsPages, OptionsKeepTheProxyAndTakeEachPagesTimeOut) {
    kx::Settings s;
    // Chosen to differ from both expected limits: an options function that passed the general
    // time-out through would give 30 instead of 120 or 60.
    s.httpTimeOut = 30;
    s.proxy = "proxy.example";
    s.port = "3128";
    s.proxyUserName = "pat";
    s.proxyPassword = "secret";
    const struct {
        const char* what;
        kx::HttpOptions options;
        long timeout;
    } cases[] = {
        {"account list", kx::BhsListOptions(s), 120},
        {"new account", kx::BhsNewAccountOptions(s), 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.options.timeoutSeconds, c.timeout);
        EXPECT_EQ(c.options.proxy, "proxy.example:3128");
        EXPECT_EQ(c.options.proxyUserName, "pat");
        EXPECT_EQ(c.options.proxyPassword, "secret");
    }
    // The port is still 3128 here. With no proxy host the result must be empty, not ":3128", which
    // would read as a proxy without a name.
    s.proxy.clear();
    EXPECT_EQ(kx::BhsListOptions(s).proxy, "");
}

// ---------------------------------------------------------------------------
// Reading the replies

TEST(BhsReplies, AccountListTakesTheOptionLinesAtTheirFirstCharacter) {
    // The parser works line by line on exact text, not as an HTML reader. A line counts only if
    // the option tag is its very first text, in lower case and with one blank. It is dropped if
    // value="0" occurs anywhere in it, closing quote included, so "01" and "10" stay. The ID and
    // the name are found independently: in value=17>Epsilon "X" Ltd the first two quotes surround
    // X, which becomes the ID, while the name is all that follows the first ">". Without a second
    // quote the ID runs to the line's end; without a ">" the name is empty.
    const struct {
        const char* what;
        std::string reply;
        std::vector<BhsAccount> expected;
    } cases[] = {
        {"a list page",
         "<html>\r\n<select name=\"account\">\r\n<option value=\"0\">-- Select Your Company --\r\n"
         "<option value=\"1234\">Alpha Soft\r\n<option value=\"2071\">Smith & Sons Software\r\n"
         "</select>\r\n</html>\r\n",
         {{"1234", "Alpha Soft"}, {"2071", "Smith & Sons Software"}}},
        {"lone LF and lone CR line ends",
         "<option value=\"1\">One\n<option value=\"2\">Two\r<option value=\"3\">Three",
         {{"1", "One"}, {"2", "Two"}, {"3", "Three"}}},
        {"the \"0\" value anywhere in the line",
         "<option value=\"77\">Zero Inc value=\"0\"\r\n<option value=\"0\">Pick one\r\n"
         "<option value=\"01\">Leading Zero\r\n<option value=\"10\">Ten\r\n<option value=0>Bare Zero\r\n",
         {{"01", "Leading Zero"}, {"10", "Ten"}, {"", "Bare Zero"}}},
        {"indented, upper-case or mid-line options",
         "  <option value=\"5\">Indented\r\n\t<option value=\"6\">Tabbed\r\n<OPTION VALUE=\"7\">Shouting\r\n"
         "<select><option value=\"8\">Inline\r\n<option  value=\"9\">Two Blanks\r\n",
         {}},
        {"everything after the first \">\" is the name",
         "<option value=\"12\">Alpha</option>\r\n<option value=\"13\">A > B\r\n"
         "<option value=\"14\" selected>Beta\r\n<option value=\"15\">Gamma \"Pro\"\r\n",
         {{"12", "Alpha</option>"}, {"13", "A > B"}, {"14", "Beta"}, {"15", "Gamma \"Pro\""}}},
        {"the ID is between the line's first two quotes",
         "<option value=\"16>Delta\r\n<option value=17>Epsilon \"X\" Ltd\r\n<option value=\"18\"\r\n",
         {{"16>Delta", "Delta"}, {"X", "Epsilon \"X\" Ltd"}, {"18", ""}}},
        {"names in other scripts",
         "<option value=\"2215\">Caf\xC3\xA9 Logiciel\r\n<option value=\"3302\">S\xC3\xB8ren Datateknik ApS\r\n",
         {{"2215", "Caf\xC3\xA9 Logiciel"}, {"3302", "S\xC3\xB8ren Datateknik ApS"}}},
        {"no option lines", "<html>\r\n<p>Database busy, try later.</p>\r\n</html>\r\n", {}},
        {"an empty reply", "", {}},
    };
    for (const auto& c : cases) {
        // The comparison covers order as well as content: accounts must come out in the order of
        // their lines on the page.
        const auto got = kx::ParseAccountList(c.reply);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << Describe(got);
    }
}

TEST(BhsReplies, EntryTextIsNameSignId) {
    // The literal is split before 2071 because a hex escape takes in every hex digit that follows;
    // written in one piece, the digits would become part of the \xB1 escape. C2 B1 is the
    // plus-minus sign in UTF-8.
    EXPECT_EQ(kx::AccountEntryText({"2071", "Smith & Sons Software"}), "Smith & Sons Software\xC2\xB1" "2071");
    EXPECT_EQ(kx::AccountEntryText({"", ""}), "\xC2\xB1");
}

TEST(BhsReplies, NewAccountIdComesFromTheFirstLineWithAQuotedValue) {
    // The search is for value=" in exactly this spelling, and the ID ends at the next quote or at
    // the line's end, whichever comes first. The first hit decides, even when it is empty or
    // belongs to a button, so the thank-you page works because its account field stands before the
    // submit button. An empty result can mean either no such value or an empty one; the caller
    // cannot tell them apart.
    const struct {
        const char* what;
        std::string reply;
        std::string expected;
    } cases[] = {
        {"a thank-you page",
         "<html>\r\n<h2>Thank you!</h2>\r\n<form method=\"post\" action=\"additem3.asp\">\r\n"
         "<input type=\"hidden\" name=\"account\" value=\"5731\">\r\n"
         "<input type=\"submit\" value=\"Add Your Software\">\r\n</html>\r\n",
         "5731"},
        {"a later value is not looked at",
         "<input type=\"submit\" value=\"Continue\">\n<input name=\"account\" value=\"5731\">\n", "Continue"},
        {"an empty first value is the answer", "<input value=\"\">\r\n<input value=\"5731\">\r\n", ""},
        {"other spellings are passed over",
         "<input value='1'>\r\n<input VALUE=\"2\">\r\n<input value= \"3\">\r\n<input value=\"4\">\r\n", "4"},
        {"a value cut off at the line's end", "<input value=\"5731\r\n\">\r\n", "5731"},
        {"the same line, two values", "<input value=\"88\" alt=\"x\" value=\"99\">", "88"},
        {"a refusal page", "<html>\r\n<h2>Sorry, no account today.</h2>\r\n</html>\r\n", ""},
        {"an empty reply", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ParseNewAccountId(c.reply), c.expected) << c.what;
}

TEST(BhsReplies, BodyTextIsUtf8OrWindows1252) {
    // The choice is made for the body as a whole. In the first case E9 followed by a blank is not
    // valid UTF-8, so the bytes are read as Windows-1252, where E9 is é and 80 is the euro sign.
    // In the second, C3 A9 is valid UTF-8 and must stay as it is; converting it again would give
    // two wrong characters.
    const struct {
        std::string body, text;
    } cases[] = {
        {"Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::BhsReplyText(c.body), c.text) << c.body;
}

TEST(BhsReplies, ListedNameMatchesTheCompanyIgnoringTheCaseOfAToZOnly) {
    // Bytes outside A to Z must be equal: É is C3 89 and é is C3 A9, so these two names differ
    // although only their case does. Neither side is trimmed or stripped of markup, so a name that
    // ParseAccountList returned with a closing tag still attached does not match.
    const struct {
        const char* listed;
        const char* company;
        bool match;
    } cases[] = {
        {"Alpha Soft", "Alpha Soft", true},
        {"ALPHA soft", "alpha SOFT", true},
        {"Caf\xC3\xA9 Logiciel", "caf\xC3\xA9 logiciel", true},
        {"CAF\xC3\x89 LOGICIEL", "caf\xC3\xA9 logiciel", false},
        {"Alpha Soft</option>", "Alpha Soft", false},
        {"Alpha Soft ", "Alpha Soft", false},
        {"", "Alpha Soft", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::NameMatchesCompany(c.listed, c.company), c.match) << c.listed << " / " << c.company;
}

// ---------------------------------------------------------------------------
// The new account form

TEST(BhsRequestForm, StartsFromTheCompanysPublicDetails) {
    // The second address line and the FTP site are left unset on purpose. As the whole structs are
    // compared, the test also fails if the company's data ends up in one of them.
    BhsRequest expected;
    expected.name = "Smith & Sons = Co";
    expected.address1 = "12 Elm Street";
    expected.city = "Springfield";
    expected.stateCountry = "OR/USA";
    expected.zip = "97477";
    expected.phone = "+1 541 555 0100";
    expected.email = "sales@smith.example";
    expected.webSite = "http://www.smith.example/";
    EXPECT_EQ(kx::RequestFromCompany(FullCompany()), expected);

    // State and country are joined even when one of them is missing.
    kx::CompanyProfile bare;
    bare.country = "Norway";
    EXPECT_EQ(kx::RequestFromCompany(bare).stateCountry, "/Norway");
    EXPECT_EQ(kx::RequestFromCompany(kx::CompanyProfile{}).stateCountry, "/");
}

TEST(BhsRequestForm, EveryAddressFieldButAddress2AndTheSitesIsRequired) {
    // The member pointers let one loop blank any field by name. A field added to the form needs a
    // row here, or its being required or optional goes untested.
    const struct {
        const char* field;
        std::string BhsRequest::*member;
        bool required;
    } cases[] = {
        {"name", &BhsRequest::name, true},          {"address 1", &BhsRequest::address1, true},
        {"address 2", &BhsRequest::address2, false}, {"city", &BhsRequest::city, true},
        {"state/country", &BhsRequest::stateCountry, true}, {"zip", &BhsRequest::zip, true},
        {"phone", &BhsRequest::phone, true},        {"email", &BhsRequest::email, true},
        {"FTP site", &BhsRequest::ftpSite, false},  {"web site", &BhsRequest::webSite, false},
    };
    // The company has no source for these two fields, so they are filled by hand. Every later pass
    // then has exactly one empty field, and the message can only come from that one.
    BhsRequest full = kx::RequestFromCompany(FullCompany());
    full.address2 = "Suite 5";
    full.ftpSite = "ftp.smith.example";
    EXPECT_EQ(kx::MissingFieldMessage(full), std::nullopt);
    for (const auto& c : cases) {
        BhsRequest r = full;
        r.*c.member = "";
        const auto message = kx::MissingFieldMessage(r);
        if (c.required) {
            // The same text is expected whichever field is empty; it does not say which one is
            // missing.
            EXPECT_EQ(message, std::optional<std::string>("You must fill in all fields!")) << c.field;
        } else {
            EXPECT_EQ(message, std::nullopt) << c.field;
        }
    }
}

TEST(BhsRequestForm, BodyIsFormEncodedInFieldOrderWithStandInsForEmptyFields) {
    BhsRequest filled = kx::RequestFromCompany(FullCompany());
    filled.address2 = "Suite 5";
    filled.ftpSite = "ftp://ftp.smith.example/pub";
    BhsRequest sparse = kx::RequestFromCompany(FullCompany());
    sparse.name = "Caf\xC3\xA9 Logiciel";
    sparse.webSite.clear();
    BhsRequest blank = sparse;
    blank.address2 = " ";  // typed: a blank is a value, not an empty field
    // "ł" and "ź" have no Windows-1252 byte: they keep their UTF-8 bytes.
    BhsRequest polish = filled;
    polish.city = "\xC5\x81\xC3\xB3" "d\xC5\xBA";
    polish.stateCountry = "\xC5\x81\xC3\xB3" "dzkie/Polska";
    const struct {
        const char* what;
        BhsRequest request;
        std::string body;
    } cases[] = {
        {"every field filled", filled,
         "name=Smith%20%26%20Sons%20%3D%20Co&Address1=12%20Elm%20Street&Address2=Suite%205&City=Springfield&"
         "State=OR%2FUSA&Zipcode=97477&phone=%2B1%20541%20555%200100&email=sales%40smith.example&"
         "FTPSite=ftp%3A%2F%2Fftp.smith.example%2Fpub&WebSite=http%3A%2F%2Fwww.smith.example%2F&add=%20Submit"},
        {"address 2, FTP and web site empty", sparse,
         "name=Caf%E9%20Logiciel&Address1=12%20Elm%20Street&Address2=%20&City=Springfield&State=OR%2FUSA&"
         "Zipcode=97477&phone=%2B1%20541%20555%200100&email=sales%40smith.example&FTPSite=none&WebSite=none&"
         "add=%20Submit"},
        {"a blank address 2 as typed", blank,
         "name=Caf%E9%20Logiciel&Address1=12%20Elm%20Street&Address2=%20&City=Springfield&State=OR%2FUSA&"
         "Zipcode=97477&phone=%2B1%20541%20555%200100&email=sales%40smith.example&FTPSite=none&WebSite=none&"
         "add=%20Submit"},
        {"characters outside Windows-1252", polish,
         "name=Smith%20%26%20Sons%20%3D%20Co&Address1=12%20Elm%20Street&Address2=Suite%205&City=%C5%81%F3d%C5%BA&"
         "State=%C5%81%F3dzkie%2FPolska&Zipcode=97477&phone=%2B1%20541%20555%200100&email=sales%40smith.example&"
         "FTPSite=ftp%3A%2F%2Fftp.smith.example%2Fpub&WebSite=http%3A%2F%2Fwww.smith.example%2F&add=%20Submit"},
    };
    for (const auto& c : cases) {
        BhsRequest r = c.request;
        kx::ApplyEmptyReplacements(r);
        EXPECT_EQ(kx::BuildRequestBody(r), c.body) << c.what;
    }

    // The stand-ins go into the request itself, so the form can show them;
    // filled fields keep their values.
    BhsRequest r = sparse;
    kx::ApplyEmptyReplacements(r);
    EXPECT_EQ(r.address2, " ");
    EXPECT_EQ(r.ftpSite, "none");
    EXPECT_EQ(r.webSite, "none");
    r = filled;
    kx::ApplyEmptyReplacements(r);
    EXPECT_EQ(r, filled);
}

TEST(BhsRequestForm, TheIdGoesIntoTheCompanyInTheEditorOnly) {
    TempDir dir;
    kx::ProfileEditor editor(dir.Path(), dir.Path());
    editor.company = FullCompany();
    kx::SetBhsId(editor, "5731");
    EXPECT_EQ(editor.company.bhsId, "5731");
    // Together with the missing file below, this shows that the new ID is held in memory only and
    // the company does not count as saved.
    EXPECT_FALSE(editor.companySaved);
    // The company file is written when the user saves the company.
    EXPECT_FALSE(kxtest::Exists(editor.CompanyPath(editor.company.name)));
    EXPECT_EQ(editor.company.name, FullCompany().name);
}

// ---------------------------------------------------------------------------
// Against the stand-in server

TEST(BhsServer, AccountListArrivesAndReadsInEitherEncoding) {
    // The accented letters exist in Windows-1252 as well as in UTF-8, so the same list can be
    // served in both charsets and must read back identically.
    const std::vector<BhsAccount> accounts = {
        {"1234", "Alpha Soft"},
        {"2071", "Smith & Sons Software"},
        {"2215", "Caf\xC3\xA9 Logiciel"},
        {"3302", "S\xC3\xB8ren Datateknik ApS"},
    };
    for (const char* charset : {"windows-1252", "utf-8"}) {
        SCOPED_TRACE(charset);
        // Declared before the server, so the accounts file is still there for as long as the
        // server runs.
        TempDir data;
        Bhs bhs({"--accounts", AccountsFile(data, accounts), "--charset", charset});
        const kx::HttpResult reply = kx::FetchAccountList(bhs.settings, kx::BhsListOptions(bhs.settings));
        ASSERT_TRUE(kx::BhsReplyOk(reply)) << reply.error << " " << reply.status;
        // Decoding has to come before parsing: the parser keeps the bytes it finds, so a name from
        // the Windows-1252 reply would otherwise not equal its UTF-8 form in the list above.
        const auto got = kx::ParseAccountList(kx::BhsReplyText(reply.body));
        EXPECT_EQ(got, accounts) << Describe(got);

        const auto log = bhs.Log();
        // One entry means the page was fetched once, without a repeat. The assertion also guards
        // the access to log[0] below.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].at("method"), "GET");
        EXPECT_EQ(log[0].at("path"), "/additem1.asp");
    }
}

TEST(BhsServer, NewAccountRequestPostsTheEncodedFormAndGetsTheId) {
    Bhs bhs({"--new-id", "8842"});
    BhsRequest r = kx::RequestFromCompany(FullCompany());
    r.name = "M\xC3\xBCller & Sons = Co";
    kx::ApplyEmptyReplacements(r);
    const kx::HttpResult reply = kx::RequestNewAccount(bhs.settings, r, kx::BhsNewAccountOptions(bhs.settings));
    ASSERT_TRUE(kx::BhsReplyOk(reply)) << reply.error << " " << reply.status;
    const std::string page = kx::BhsReplyText(reply.body);
    EXPECT_EQ(kx::ParseNewAccountId(page), "8842");
    // The server, which reads forms in Windows-1252, read the whole name
    // back out of the form.
    EXPECT_NE(page.find("Thank you, M\xC3\xBCller &amp; Sons = Co!"), std::string::npos) << page;

    const auto log = bhs.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("method"), "POST");
    EXPECT_EQ(log[0].at("path"), "/additem2.asp");
    EXPECT_EQ(log[0].at("content_type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(log[0].at("body"),
              "name=M%FCller%20%26%20Sons%20%3D%20Co&Address1=12%20Elm%20Street&Address2=%20&City=Springfield&"
              "State=OR%2FUSA&Zipcode=97477&phone=%2B1%20541%20555%200100&email=sales%40smith.example&"
              "FTPSite=none&WebSite=http%3A%2F%2Fwww.smith.example%2F&add=%20Submit");
}

TEST(BhsServer, FailedRequestsAreNotTakenForReplies) {
    // With "500" the exchange completes and carries a status; with "drop" it never completes and
    // the status stays 0. BhsReplyOk has to refuse both, so checking only that a reply arrived
    // would not be enough.
    const struct {
        const char* mode;
        bool completed;
        long status;
    } cases[] = {
        // The error page starts like a list page: only the status tells.
        {"500", true, 500},
        {"drop", false, 0},
    };
    BhsRequest r = kx::RequestFromCompany(FullCompany());
    kx::ApplyEmptyReplacements(r);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Bhs bhs({"--fail", c.mode});
        // The elements of a braced list are evaluated in order, so the list is fetched first and
        // the account requested second, both from the same server, before either result is
        // checked.
        const kx::HttpResult replies[] = {
            kx::FetchAccountList(bhs.settings, kx::BhsListOptions(bhs.settings)),
            kx::RequestNewAccount(bhs.settings, r, kx::BhsNewAccountOptions(bhs.settings)),
        };
        for (const auto& reply : replies) {
            EXPECT_EQ(reply.completed, c.completed);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_FALSE(kx::BhsReplyOk(reply));
            EXPECT_FALSE(kx::BhsFailureReason(reply).empty());
            if (c.completed) {
                EXPECT_NE(kx::BhsFailureReason(reply).find("500"), std::string::npos);
            }
        }
        // Both requests reach the log even when the server drops the connection, so a count of two
        // also shows that a failed request is not sent again.
        EXPECT_EQ(bhs.Log().size(), 2u);
    }
}

// The placeholder server of a new workspace is never asked (it cannot be
// reached): the reason says where to set the real one.
TEST(BhsServer, APlaceholderServerIsNotAskedAndTheReasonSaysWhereToSetIt) {
    kx::Settings settings;
    ASSERT_NE(settings.bhsServer.find(".example"), std::string::npos);
    BhsRequest r = kx::RequestFromCompany(FullCompany());
    kx::ApplyEmptyReplacements(r);
    const kx::HttpResult replies[] = {
        kx::FetchAccountList(settings, kx::BhsListOptions(settings)),
        kx::RequestNewAccount(settings, r, kx::BhsNewAccountOptions(settings)),
    };
    for (const auto& reply : replies) {
        EXPECT_FALSE(reply.completed);
        EXPECT_FALSE(kx::BhsReplyOk(reply));
        const std::string why = kx::BhsFailureReason(reply);
        EXPECT_NE(why.find(settings.bhsServer + " is a placeholder"), std::string::npos) << why;
        EXPECT_NE(why.find("File, Settings, Services"), std::string::npos) << why;
    }
}

TEST(BhsServer, ARefusedRequestGivesNoId) {
    // An empty ID makes the server answer with its refusal page. That is a normal, successful
    // reply, so BhsReplyOk accepts it and only the empty result of ParseNewAccountId tells the
    // caller that no account was made.
    Bhs bhs({"--new-id", ""});
    BhsRequest r = kx::RequestFromCompany(FullCompany());
    kx::ApplyEmptyReplacements(r);
    const kx::HttpResult reply = kx::RequestNewAccount(bhs.settings, r, kx::BhsNewAccountOptions(bhs.settings));
    ASSERT_TRUE(kx::BhsReplyOk(reply)) << reply.error;
    EXPECT_NE(reply.body.find("Sorry"), std::string::npos);
    EXPECT_EQ(kx::ParseNewAccountId(kx::BhsReplyText(reply.body)), "");
}

TEST(BhsServer, TheAbortCheckStopsARequestTheServerHoldsOpen) {
    Bhs bhs({"--fail", "hang"});
    // The list's limit of 120 seconds still applies, so a request that ignored the abort check
    // would keep the test waiting for a long time.
    kx::HttpOptions options = kx::BhsListOptions(bhs.settings);
    bool sent = false;
    options.onSending = [&] { sent = true; };
    // Gives up once the request is on its way; the server never answers.
    options.abort = [&] { return sent && !bhs.Log().empty(); };
    const kx::HttpResult reply = kx::FetchAccountList(bhs.settings, options);
    // This flag is what sets a request given up by the caller apart from one that timed out or was
    // dropped.
    EXPECT_TRUE(reply.aborted);
    EXPECT_FALSE(kx::BhsReplyOk(reply));
}

// A reply that never ends is read only up to the cap, both pages, and the
// reason names the cap.
TEST(BhsServer, AReplyPastTheCapIsStoppedNotHeldWhole) {
    Bhs bhs({"--fail", "endless"});
    BhsRequest r = kx::RequestFromCompany(FullCompany());
    kx::ApplyEmptyReplacements(r);
    std::uint64_t most = 0;
    const auto watched = [&most](kx::HttpOptions o) {
        o.onProgress = [&most](std::uint64_t n) { most = std::max(most, n); };
        return o;
    };
    const kx::HttpResult replies[] = {
        kx::FetchAccountList(bhs.settings, watched(kx::BhsListOptions(bhs.settings))),
        kx::RequestNewAccount(bhs.settings, r, watched(kx::BhsNewAccountOptions(bhs.settings))),
    };
    for (const auto& reply : replies) {
        EXPECT_TRUE(reply.tooLarge);
        EXPECT_FALSE(kx::BhsReplyOk(reply));
        EXPECT_TRUE(reply.body.empty());
        EXPECT_NE(kx::BhsFailureReason(reply).find(std::to_string(kx::kBhsReplyMaxBytes)), std::string::npos)
            << kx::BhsFailureReason(reply);
    }
    // Stopped within a buffer or two of the cap.
    EXPECT_GT(most, kx::kBhsReplyMaxBytes);
    EXPECT_LT(most, kx::kBhsReplyMaxBytes + (1u << 20));
}
