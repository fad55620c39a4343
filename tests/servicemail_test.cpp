// The two mail services against a real SMTP server on 127.0.0.1: the Simtel
// upload request and the site contribution. What arrives is read back with
// Python's email package (tests/servers/mail_dump.py and a reader of raw
// headers and attachment bytes), so the mails are checked as a mail reader
// sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/LocalServer.h"
#include "support/NetEnvironment.h"
#include "support/RunWorkspace.h"
#include "support/ServerLog.h"
#include "support/TestSupport.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "services/Contribution.h"
#include "services/SimtelRequest.h"
#include "workspace/Product.h"

namespace fs = std::filesystem;
using kxtest::LocalServer;
using kxtest::Lines;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// The server is started with this address in its reject list, so a mail to it fails at the
// recipient step, while the connection itself works.
constexpr const char* kRefused = "refused@simtel.example";

// Prints, one per line: "raw <name-hex> <value-hex>" for every header as
// it stands in the file (folding undone, nothing decoded) and "decoded
// <name-hex> <value-hex>" with its encoded words decoded, then
// "attachment <name-hex> <bytes-hex>" for every attachment in order.
constexpr const char* kReader = R"PY(
import sys, email, email.header, email.policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.compat32)
for k, v in m.raw_items():
    v = v.replace('\r\n', '').replace('\n', '')
    raw = v.encode('utf-8', 'surrogateescape')
    sys.stdout.write('raw %s %s\n' % (k.encode().hex(), raw.hex()))
    text = ''
    for chunk, cs in email.header.decode_header(v):
        if isinstance(chunk, str):
            chunk = chunk.encode('utf-8', 'surrogateescape')
        text += chunk.decode(cs or 'utf-8', 'surrogateescape')
    sys.stdout.write('decoded %s %s\n' % (k.encode().hex(), text.encode('utf-8', 'surrogateescape').hex()))
for part in m.walk():
    if part.is_multipart() or not part.get_filename():
        continue
    sys.stdout.write('attachment %s %s\n' % (part.get_filename().encode().hex(),
                                             (part.get_payload(decode=True) or b'').hex()))
)PY";

// Runs a shell command and returns what it prints on standard output. The exit status is not
// looked at: a command that cannot start or fails gives short or empty text, which the tests then
// meet as missing headers or body lines.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    // The byte count goes into append, so zero bytes in the output are kept and the buffer needs
    // no terminator.
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Turns pairs of hex digits into bytes: "416e" gives "An". Names and values travel as hex so that
// blanks and line breaks in them cannot split a reader line. Empty input gives an empty string,
// and a single digit left over at the end is dropped.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// One spooled mail as the readers see it.
struct Mail {
    std::string envelope;                       // the .json beside it
    std::map<std::string, std::string> dump;    // mail_dump.py's "Key: value" lines
    std::vector<std::string> attachmentLines;   // mail_dump.py's "Attachment:" lines
    std::vector<std::string> body;              // the text part's lines
    std::multimap<std::string, std::string> raw;  // headers as they stand
    std::map<std::string, std::string> decoded;  // headers as a reader shows them
    // Kept in mail order, and with names that may repeat, since both the order and the bytes are
    // compared.
    std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes

    // A missing header gives a marker text instead of an exception, so a failed comparison prints
    // which header was absent. It does not show whether a header occurs twice; that takes
    // raw.count().
    std::string Raw(const std::string& name) const {
        auto it = raw.find(name);
        return it == raw.end() ? "<missing " + name + ">" : it->second;
    }
    std::vector<std::string> AttachmentNames() const {
        std::vector<std::string> names;
        for (const auto& a : attachments) names.push_back(a.first);
        return names;
    }
    // Gives the bytes of the first attachment with this name. The marker text for a missing one
    // cannot be mistaken for an attachment that is present but empty.
    std::string Attachment(const std::string& name) const {
        for (const auto& a : attachments)
            if (a.first == name) return a.second;
        return "<no attachment " + name + ">";
    }
};

Mail ReadMail(const fs::path& eml) {
    Mail m;
    m.envelope = ReadBytes(fs::path(eml).replace_extension(".json"));
    bool inBody = false;
    for (const auto& line :
         Lines(Capture("/usr/bin/python3 " KX_SERVERS_DIR "/mail_dump.py '" + eml.string() + "'"))) {
        if (inBody) {
            m.body.push_back(line);
        } else if (line == "Body:") {
            inBody = true;
        } else if (line.rfind("Attachment: ", 0) == 0) {
            m.attachmentLines.push_back(line);
        } else if (auto colon = line.find(": "); colon != std::string::npos) {
            m.dump[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    for (const auto& line : Lines(Capture("/usr/bin/python3 -c \"$KX_READER\" '" + eml.string() + "'"))) {
        std::istringstream in(line);
        std::string kind, a, b;
        in >> kind >> a >> b;
        if (kind == "raw") m.raw.emplace(Unhex(a), Unhex(b));
        if (kind == "decoded") m.decoded[Unhex(a)] = Unhex(b);
        if (kind == "attachment") m.attachments.emplace_back(Unhex(a), Unhex(b));
    }
    return m;
}

class ServiceMailTest : public ::testing::Test, protected kxtest::RunWorkspace {
protected:
    // Static because the suite functions create and delete them; they are valid from
    // SetUpTestSuite to TearDownTestSuite.
    static inline TempDir* serverDir = nullptr;
    static inline LocalServer* smtp = nullptr;

    static std::string Spool() { return serverDir->Path() + "spool/"; }

    static void SetUpTestSuite() {
        // The script goes through the environment because it holds quotes of both kinds, which
        // would be hard to write inside a command line. setenv makes its own copy of the text.
        setenv("KX_READER", kReader, 1);
        serverDir = new TempDir;
        // The spool has to exist before the server is started with its path.
        fs::create_directories(Spool());
        smtp = new LocalServer("smtp_server.py", {"--spool", Spool(), "--reject", kRefused});
    }
    static void TearDownTestSuite() {
        // The server goes first, since its spool lies in the directory that is removed next.
        delete smtp;
        delete serverDir;
    }

    // A workspace with the company Acme.
    void SetUp() override {
        // A fatal check: `gw`, used from the next line on, depends on the workspace having been
        // opened.
        ASSERT_EQ(OpenWorkspace(), "");
        auto& p = gw->Profiles();
        ASSERT_TRUE(p.NewCompany("Acme").Done());
        // The contact and address are what ContributionRefusal looks at; without them the
        // contribution tests would be refused before any mail is built.
        p.company.contact = "Ann Smith";
        p.company.email = "ann@acme.example";
        ASSERT_TRUE(p.SaveCompany());
        // Both the user's server and the one for submissions are the local one, so neither kind of
        // mail leaves this computer.
        settings.smtp = smtp->HostPort();
        settings.httpTimeOut = 20;
        settings.simtelMailbox = "uploads-" + tag + "@simtel.example";
        settings.makerSmtp = smtp->HostPort();
        settings.submissionsMailbox = "submissions-" + tag + "@kestrix.example";
    }

    // The mails whose envelope names this recipient, oldest first.
    std::vector<Mail> MailsTo(const std::string& to) {
        std::vector<Mail> mails;
        for (const auto& eml : kxtest::SpooledMailsTo(Spool(), to)) mails.push_back(ReadMail(eml));
        return mails;
    }

    // A complete request that passes the checks as it stands. Tests change single fields of it, so
    // a refusal can be put down to that change.
    kx::SimtelRequestInput Request() const {
        kx::SimtelRequestInput in;
        in.fullName = "Ann Smith";
        in.replyTo = "ann@acme.example";
        in.smtpServer = smtp->HostPort();
        in.appName = "Editor";
        in.description = "A small editor.";
        in.author = true;
        return in;
    }

    // A site with a settings file holding `password` as it stands in the
    // file, and only an HTTP new script.
    std::string NewSite(const std::string& name, const std::string& storedPassword) {
        auto& eb = gw->Engines();
        EXPECT_TRUE(eb.AddSite(name).Done());
        eb.ClearSite();
        eb.Current().settings.useHttpPost = true;
        eb.Current().settings.httpNewScriptUrl = "http://127.0.0.1/submit";
        eb.Current().Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%&mail=%CONTEMAIL%";
        EXPECT_TRUE(eb.SaveSite());
        // The line as the file has it, byte for byte: a writer would quote
        // a value between quotation marks once more.
        const std::string path = eb.SettingsPath(name);
        std::string bytes = ReadBytes(path);
        const std::string empty = "LOGIN_PASSWORD=\r\n";
        const std::size_t at = bytes.find(empty);
        EXPECT_NE(at, std::string::npos) << bytes;
        if (at != std::string::npos) bytes.replace(at, empty.size(), "LOGIN_PASSWORD=" + storedPassword + "\r\n");
        WriteBytes(path, bytes);
        return path;
    }

    std::vector<std::string> FilesDirEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(gw->FilesDir)) names.push_back(e.path().filename());
        // A directory is iterated in no fixed order; sorting makes two listings comparable with
        // ==. Just names are compared, so changed contents need a check of their own.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---------------------------------------------------------------------------
// Simtel upload request

TEST_F(ServiceMailTest, SimtelRequestArrivesAsSimtelExpectsIt) {
    kx::SimtelRequestInput in = Request();
    // Three lines with three kinds of line end: three body lines.
    in.description = "Edits text files.\r\nFast & small\nNo install needed";
    ASSERT_TRUE(kx::SendSimtelRequest(in, settings));

    const auto mails = MailsTo(settings.simtelMailbox);
    // Fatal, because mails[0] is read next. It also shows that one call sends one mail and not
    // two.
    ASSERT_EQ(mails.size(), 1u);
    const Mail& m = mails[0];
    // The address directly followed by the name, no space between.
    EXPECT_EQ(m.Raw("From"), "ann@acme.example(Ann Smith)");
    EXPECT_EQ(m.Raw("Reply-To"), "ann@acme.example");
    EXPECT_EQ(m.Raw("To"), settings.simtelMailbox);
    EXPECT_EQ(m.Raw("X-Mailer"), kx::kMainCaption);
    EXPECT_EQ(m.dump.at("Subject"), "Simtel Upload Request - Editor");
    // Raw() would hide a second X-Mailer, so the count is checked apart from the value.
    EXPECT_EQ(m.raw.count("X-Mailer"), 1u);
    // The server reads the sender's address out of it all the same.
    EXPECT_NE(m.envelope.find("\"mail_from\": \"ann@acme.example\", \"rcpt_tos\": [\"" +
                              settings.simtelMailbox + "\"]"),
              std::string::npos)
        << m.envelope;
    // The description's lines stand between two empty lines, and the author statement is followed
    // by two more before the "==" line. The comparison is exact, so a lost or added empty line
    // fails too.
    const std::vector<std::string> body = {
        "Application Name: Editor",
        "",
        "Edits text files.",
        "Fast & small",
        "No install needed",
        "",
        "Request for upload instructions by:",
        "Ann Smith",
        "ann@acme.example",
        "",
        "This Kestrix user has indicated that he/she is",
        "the author or the author's authorized agent.",
        "",
        "",
        "==",
        "Request processed through Kestrix",
    };
    EXPECT_EQ(m.body, body);
    EXPECT_TRUE(m.attachments.empty());
}

namespace {

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

TEST_F(ServiceMailTest, SimtelRequestEncodesANonAsciiNameInItsFromHeader) {
    kx::SimtelRequestInput in = Request();
    in.fullName = "J\xC3\xBCrgen M\xC3\xBCller";
    ASSERT_TRUE(kx::SendSimtelRequest(in, settings));

    const auto mails = MailsTo(settings.simtelMailbox);
    ASSERT_EQ(mails.size(), 1u);
    const Mail& m = mails[0];
    // Still the address directly followed by the name, which a reader
    // decodes; no raw 8-bit byte in the header.
    const std::string from = m.Raw("From");
    EXPECT_TRUE(IsAscii(from)) << from;
    EXPECT_EQ(from.rfind("ann@acme.example(=?", 0), 0u) << from;
    EXPECT_EQ(m.decoded.at("From"), "ann@acme.example(J\xC3\xBCrgen M\xC3\xBCller)");
    EXPECT_NE(m.envelope.find("\"mail_from\": \"ann@acme.example\""), std::string::npos) << m.envelope;
    ASSERT_GE(m.body.size(), 6u);
    EXPECT_EQ(m.body[4], "Request for upload instructions by:");
    EXPECT_EQ(m.body[5], in.fullName);
}

TEST_F(ServiceMailTest, SimtelRequestThatCannotGoFails) {
    struct Case {
        const char* what;
        std::function<void(kx::SimtelRequestInput&, kx::Settings&)> change;
        std::string message;  // empty: the server's refusal
    };
    const Case cases[] = {
        {"refused recipient", [](auto&, auto& s) { s.simtelMailbox = kRefused; }, ""},
        {"no name", [](auto& in, auto&) { in.fullName = ""; }, kx::kSimtelFieldsMissing},
        {"no author", [](auto& in, auto&) { in.author = false; }, kx::kSimtelNotAuthor},
        {"mail password this computer cannot read",
         [](auto& in, auto& s) {
             s.smtp = in.smtpServer;
             s.smtpUserName = "ann";
             s.smtpPasswordUnreadable = "ENC1:c3RvcmVkIGVsc2V3aGVyZQ==";
         },
         kx::UnreadableSmtpPassword()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kx::SimtelRequestInput in = Request();
        kx::Settings s = settings;
        c.change(in, s);
        const kx::Status st = kx::SendSimtelRequest(in, s);
        EXPECT_FALSE(st.ok);
        if (c.message.empty()) {
            EXPECT_NE(st.message.find("550"), std::string::npos) << st.message;
        } else {
            EXPECT_EQ(st.message, c.message);
        }
    }
    EXPECT_TRUE(MailsTo(kRefused).empty());
    EXPECT_TRUE(MailsTo(settings.simtelMailbox).empty());
}

// Checks the rules directly, with no server or workspace, and so without the fixture.
TEST(SimtelRules, RefusalsInTheOrderTheFieldsAreChecked) {
    using In = kx::SimtelRequestInput;
    // The values are given by position, so they depend on the order in which SimtelRequestInput
    // declares its fields.
    auto full = [] { return In{"Ann Smith", "ann@acme.example", "mail.acme.example", "Editor", "Small.", true}; };
    struct Case {
        const char* what;
        std::function<void(In&)> change;
        // Empty means that the request may go.
        std::optional<std::string> refusal;
    };
    const std::string missing = kx::kSimtelFieldsMissing, notAuthor = kx::kSimtelNotAuthor;
    const Case cases[] = {
        {"complete", [](In&) {}, std::nullopt},
        {"name", [](In& i) { i.fullName = ""; }, missing},
        {"reply-to", [](In& i) { i.replyTo = ""; }, missing},
        {"server", [](In& i) { i.smtpServer = ""; }, missing},
        {"description of blanks and line breaks", [](In& i) { i.description = "  \r\n "; }, missing},
        {"application", [](In& i) { i.appName = ""; }, missing},
        // An empty field is reported before the author box.
        {"application and author", [](In& i) { i.appName = ""; i.author = false; }, missing},
        {"author", [](In& i) { i.author = false; }, notAuthor},
    };
    for (const auto& c : cases) {
        In in = full();
        c.change(in);
        EXPECT_EQ(kx::SimtelRequestRefusal(in), c.refusal) << c.what;
    }
    // An opening bracket warns but a closing one does not, so the rule is about these two
    // characters and not about punctuation in general.
    for (char32_t typed : {U'.', U'('}) EXPECT_TRUE(kx::SimtelNameWarns(typed)) << static_cast<char>(typed);
    for (char32_t typed : {U'a', U')', U' ', U'-', U','})
        EXPECT_FALSE(kx::SimtelNameWarns(typed)) << static_cast<char>(typed);
}

TEST_F(ServiceMailTest, UnmarkingTakesOnlyTheMarkedSimtelRowsOut) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> rows;  // site, P before
        std::vector<std::string> after;                         // P after
        bool changed;
    };
    // The first two lists mix Simtel rows with others, in differing order and with one row already
    // at N. The last two must leave the flag alone: one has near misses in name, the other has the
    // right names but nothing left to unmark.
    const Case cases[] = {
        {{{"Simtel", "Y"}, {"Simtel 16bit", "Y"}, {"Other", "Y"}}, {"N", "N", "Y"}, true},
        {{{"Alpha", "Y"}, {"Simtel 16bit", "Y"}, {"Simtel", "N"}}, {"Y", "N", "N"}, true},
        // Only the exact names count.
        {{{"simtel", "Y"}, {"Simtel 32bit", "Y"}, {"Simtel ", "Y"}, {"SIMTEL 16BIT", "Y"}},
         {"Y", "Y", "Y", "Y"}, false},
        {{{"Simtel", "N"}, {"Simtel 16bit", "N"}}, {"N", "N"}, false},
    };
    for (const auto& c : cases) {
        kx::TAppSiteList sites(*gw);
        for (const auto& [site, p] : c.rows) {
            kx::SiteRow row;
            row.site = site;
            row.p = p;
            sites.Rows().push_back(row);
        }
        kx::UnmarkSimtelRows(sites);
        std::vector<std::string> after;
        for (const auto& row : sites.Rows()) after.push_back(row.p);
        EXPECT_EQ(after, c.after) << c.rows.front().first;
        // The flag tells whether a row really went from Y to N. Finding a Simtel row that already
        // stands at N must not set it.
        EXPECT_EQ(sites.SiteListChanged, c.changed) << c.rows.front().first;
    }
}

TEST_F(ServiceMailTest, AcceptedPasswordGoesProtectedIntoBothSimtelFiles) {
    const std::string simtel = gw->Engines().SettingsPath("Simtel");
    const std::string simtel16 = gw->Engines().SettingsPath("Simtel 16bit");
    // One file exists with a comment and other keys, the other does not exist, so the same call is
    // tested both for changing a file and for creating one.
    WriteBytes(simtel, "; kept\r\n[SETTINGS]\r\nFTP_SERVER=ftp.simtel.example\r\nLOGIN_NAME=anonymous\r\n");
    ASSERT_FALSE(kxtest::Exists(simtel16));
    kx::SiteRow row;
    row.site = "Simtel";
    row.p = "Y";
    list->Rows().push_back(row);

    // Receives the accepted password in plain form for use in the running program, while the files
    // get the protected form.
    std::string held;
    ASSERT_TRUE(kx::AcceptSimtelPassword(*gw, *list, held, "up-load"));
    EXPECT_EQ(held, "up-load");
    for (const auto& path : {simtel, simtel16}) {
        SCOPED_TRACE(path);
        const std::string text = ReadBytes(path);
        // Searches the whole file and not just the one key, so a plain copy under some other key
        // or in a comment would be found as well.
        EXPECT_EQ(text.find("up-load"), std::string::npos) << text;
        kx::IniFile ini(path);
        ASSERT_TRUE(ini.Load());
        const std::string stored = ini.ReadString("SETTINGS", "LOGIN_PASSWORD", "");
        EXPECT_TRUE(kx::SecretBox::IsProtected(stored)) << stored;
        std::string plain;
        // Revealing it again proves that the stored value is the password typed and not merely
        // something in the protected format.
        ASSERT_TRUE(gw->Secrets().Reveal(stored, plain));
        EXPECT_EQ(plain, "up-load");
    }
    const std::string text = ReadBytes(simtel);
    for (const char* kept : {"; kept\r\n", "FTP_SERVER=ftp.simtel.example\r\n", "LOGIN_NAME=anonymous\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // A password accepted keeps the row in the run.
    EXPECT_EQ(list->Rows()[0].p, "Y");
    EXPECT_FALSE(list->SiteListChanged);

    // An empty field: nothing stored, the row leaves the run.
    const std::string before = ReadBytes(simtel);
    // An empty field is a valid answer and not an error: the call succeeds, and the password held
    // from before stays as it was.
    ASSERT_TRUE(kx::AcceptSimtelPassword(*gw, *list, held, ""));
    EXPECT_EQ(held, "up-load");
    EXPECT_EQ(ReadBytes(simtel), before);
    EXPECT_EQ(list->Rows()[0].p, "N");
    EXPECT_TRUE(list->SiteListChanged);
}

TEST_F(ServiceMailTest, RequestSentStoresTheMailSettingsAsTheSettingsDialogDoes) {
    kx::Settings held = settings;
    // These two values have nothing to do with the request. They are set to recognisable values so
    // that the check below can tell whether they were stored along with it.
    held.proxy = "proxy.acme.example";
    held.ftpRetries = 7;
    kx::SimtelRequestInput in = Request();
    in.smtpServer = "mail.acme.example";
    in.replyTo = "ann.smith@acme.example";
    in.fullName = "Ann B. Smith";
    ASSERT_TRUE(kx::StoreSimtelMailSettings(gw->SettingsStore(), held, in));
    EXPECT_EQ(held.smtp, "mail.acme.example");
    EXPECT_EQ(held.email, "ann.smith@acme.example");
    EXPECT_EQ(held.name, "Ann B. Smith");

    // A fresh record loaded from the store, so the checks below see what was written and not what
    // `held` has in memory.
    kx::Settings stored;
    ASSERT_TRUE(gw->SettingsStore().LoadSettings(stored));
    EXPECT_EQ(stored.smtp, "mail.acme.example");
    EXPECT_EQ(stored.email, "ann.smith@acme.example");
    EXPECT_EQ(stored.name, "Ann B. Smith");
    // The dialog's other keys are stored from the held record too.
    EXPECT_EQ(stored.proxy, "proxy.acme.example");
    EXPECT_EQ(stored.ftpRetries, 7);
}

// ---------------------------------------------------------------------------
// Site contribution

TEST_F(ServiceMailTest, ContributionArrivesWithTheSiteFilesInOrder) {
    // A password that is wholly a variable is kept in the mailed copy. That is why the attached
    // settings file can be compared with the original byte for byte further down.
    const std::string settingsPath = NewSite("Widget Hub", "%CONTEMAIL%");
    const std::string scriptPath = gw->Engines().ScriptPath("Widget Hub", kx::ScriptKind::HttpNew);
    // Taken after the site is made and before sending, so that a temporary copy left behind would
    // show as an extra name.
    const auto filesBefore = FilesDirEntries();
    const std::string settingsBefore = ReadBytes(settingsPath);

    // No category files and only the HTTP new script: two attachments.
    EXPECT_EQ(kx::ContributionFiles(gw->Engines(), "Widget Hub"),
              (std::vector<std::string>{settingsPath, scriptPath}));
    ASSERT_TRUE(kx::SendContribution(*gw, gw->Profiles().company, "Widget Hub", settings));

    const auto mails = MailsTo(settings.submissionsMailbox);
    ASSERT_EQ(mails.size(), 1u);
    const Mail& m = mails[0];
    EXPECT_EQ(m.dump.at("To"), "Kestrix Engine Submissions <" + settings.submissionsMailbox + ">");
    EXPECT_EQ(m.dump.at("From"), "Ann Smith <ann@acme.example>");
    EXPECT_EQ(m.dump.at("Subject"), "New Site Submission for: Widget Hub");
    EXPECT_NE(m.envelope.find("\"mail_from\": \"ann@acme.example\""), std::string::npos) << m.envelope;
    EXPECT_EQ(m.body, (std::vector<std::string>{"New Site Submission for: Widget Hub"}));
    EXPECT_EQ(m.AttachmentNames(), (std::vector<std::string>{"Widget Hub.ini", "Widget Hub HTTP_NEW.scp"}));
    EXPECT_EQ(m.attachmentLines.size(), 2u);
    // The attachment bears the site's own file name, although what is mailed is a prepared copy.
    EXPECT_EQ(m.Attachment("Widget Hub.ini"), settingsBefore);
    EXPECT_EQ(m.Attachment("Widget Hub HTTP_NEW.scp"), ReadBytes(scriptPath));
    // The copy is gone, and the site's files are as they were.
    EXPECT_EQ(FilesDirEntries(), filesBefore);
    EXPECT_EQ(ReadBytes(settingsPath), settingsBefore);
}

TEST_F(ServiceMailTest, ContributionEncodesNonAsciiNamesInItsHeaders) {
    gw->Profiles().company.contact = "J\xC3\xBCrgen M\xC3\xBCller";
    const std::string site = "Caf\xC3\xA9 Hub";
    NewSite(site, "");
    ASSERT_TRUE(kx::SendContribution(*gw, gw->Profiles().company, site, settings));

    const auto mails = MailsTo(settings.submissionsMailbox);
    ASSERT_EQ(mails.size(), 1u);
    const Mail& m = mails[0];
    for (const char* header : {"From", "Subject"}) EXPECT_TRUE(IsAscii(m.Raw(header))) << m.Raw(header);
    EXPECT_EQ(m.dump.at("From"), "J\xC3\xBCrgen M\xC3\xBCller <ann@acme.example>");
    EXPECT_EQ(m.dump.at("Subject"), "New Site Submission for: " + site);
    EXPECT_EQ(m.AttachmentNames(), (std::vector<std::string>{site + ".ini", site + " HTTP_NEW.scp"}));
}

TEST_F(ServiceMailTest, EverySiteFileIsAttachedInItsPlace) {
    auto& eb = gw->Engines();
    const std::string site = "Full Site";
    ASSERT_TRUE(eb.AddSite(site).Done());
    eb.ClearSite();
    ASSERT_TRUE(eb.SaveSite());
    // Every file, each with its own text, written the other way round.
    const std::vector<std::string> inOrder = {
        eb.SettingsPath(site),
        eb.CategoryPath(site, 1),
        eb.CategoryPath(site, 2),
        eb.ScriptPath(site, kx::ScriptKind::HttpNew),
        eb.ScriptPath(site, kx::ScriptKind::HttpUpdate),
        eb.ScriptPath(site, kx::ScriptKind::FtpNew),
        eb.ScriptPath(site, kx::ScriptKind::EmailNew),
        eb.ScriptPath(site, kx::ScriptKind::EmailUpdate),
    };
    // Writing in reverse keeps a list ordered by file time or creation from matching by chance.
    // Each text names its own file, so swapped contents are noticed, and none has a password line,
    // so the settings file is mailed unchanged.
    for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it)
        WriteBytes(*it, "[SETTINGS]\r\nfile=" + fs::path(*it).filename().string() + "\r\n");
    EXPECT_EQ(kx::ContributionFiles(eb, site), inOrder);

    ASSERT_TRUE(kx::SendContribution(*gw, gw->Profiles().company, site, settings));
    const auto mails = MailsTo(settings.submissionsMailbox);
    ASSERT_EQ(mails.size(), 1u);
    std::vector<std::string> names;
    for (const auto& path : inOrder) names.push_back(fs::path(path).filename());
    EXPECT_EQ(mails[0].AttachmentNames(), names);
    for (const auto& path : inOrder)
        EXPECT_EQ(mails[0].Attachment(fs::path(path).filename()), ReadBytes(path)) << path;

    // Files that are missing are left out; the rest keep their order.
    for (std::size_t i : {1u, 4u, 7u}) ASSERT_TRUE(kx::RemoveFile(inOrder[i]));
    EXPECT_EQ(kx::ContributionFiles(eb, site),
              (std::vector<std::string>{inOrder[0], inOrder[2], inOrder[3], inOrder[5], inOrder[6]}));
}

TEST_F(ServiceMailTest, MailedSettingsFileCarriesNoLoginPassword) {
    std::string protectedPassword;
    ASSERT_TRUE(gw->Secrets().Protect("s3cret", protectedPassword));
    struct Case {
        std::string stored;  // LOGIN_PASSWORD as the file has it
        std::string mailed;  // as the mailed copy has it
    };
    const Case cases[] = {
        {protectedPassword, ""},
        {"s3cret", ""},
        {"%CONTEMAIL%", "%CONTEMAIL%"},
        {"\"%CONTEMAIL%\"", "\"%CONTEMAIL%\""},
        {"'%CONTEMAIL%'", "'%CONTEMAIL%'"},  // single quotes read as double ones do
        {"%CONT%EMAIL%", ""},
        {"pre%CONTEMAIL%", ""},
        {"", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string site = "Site " + std::to_string(++n);
        const std::string path = NewSite(site, c.stored);
        const std::string before = ReadBytes(path);
        const std::string storedLine = "LOGIN_PASSWORD=" + c.stored + "\r\n";
        ASSERT_NE(before.find(storedLine), std::string::npos) << before;
        kx::Settings s = settings;
        s.submissionsMailbox = "submissions-" + std::to_string(n) + "-" + tag + "@kestrix.example";
        ASSERT_TRUE(kx::SendContribution(*gw, gw->Profiles().company, site, s));

        const auto mails = MailsTo(s.submissionsMailbox);
        ASSERT_EQ(mails.size(), 1u);
        // Every other byte as on disk.
        std::string expected = before;
        expected.replace(expected.find(storedLine), storedLine.size(), "LOGIN_PASSWORD=" + c.mailed + "\r\n");
        EXPECT_EQ(mails[0].Attachment(site + ".ini"), expected);
        EXPECT_EQ(ReadBytes(path), before);
    }
}

TEST_F(ServiceMailTest, SettingsCopyEmptiesEveryPasswordLine) {
    // A key in any case and spacing, in any section, and a file without a
    // final line end.
    const std::string original =
        "\xEF\xBB\xBFLOGIN_PASSWORD=bom-secret\r\n[SETTINGS]\r\n  login_password = \"spaced\"\r\n"
        "LOGIN_NAME=ann\n[OTHER]\rLOGIN_PASSWORD\t=\t%VAR%\r\nLOGIN_PASSWORD=last";
    // The blank after "=" goes together with the quoted value, while the indent and the blank
    // before "=" stay. %VAR% is kept with its tabs: any single variable counts, not just
    // %CONTEMAIL%.
    const std::string expected =
        "\xEF\xBB\xBFLOGIN_PASSWORD=\r\n[SETTINGS]\r\n  login_password =\r\n"
        "LOGIN_NAME=ann\n[OTHER]\rLOGIN_PASSWORD\t=\t%VAR%\r\nLOGIN_PASSWORD=";
    WriteBytes(dir / "in.ini", original);
    ASSERT_TRUE(kx::PrepareSettingsCopy(dir / "in.ini", dir / "out.ini"));
    EXPECT_EQ(ReadBytes(dir / "out.ini"), expected);
    EXPECT_EQ(ReadBytes(dir / "in.ini"), original);
    // When the source cannot be read the call fails and leaves no output file, not even an empty
    // one that might be attached.
    EXPECT_FALSE(kx::PrepareSettingsCopy(dir / "missing.ini", dir / "out2.ini").ok);
    EXPECT_FALSE(kxtest::Exists(dir / "out2.ini"));
}

TEST_F(ServiceMailTest, ContributionThatCannotGoSendsNothing) {
    // The site has a plain password, so a mail sent with the original file would give it away;
    // this makes the case without a place for the copy matter.
    const std::string path = NewSite("Widget Hub", "s3cret");
    const std::string before = ReadBytes(path);
    const auto filesBefore = FilesDirEntries();
    const std::string missing = kx::kContributionNoContact;
    struct Case {
        const char* what;
        std::function<void(kx::TGWide&, kx::CompanyProfile&, kx::Settings&)> change;
        std::string message;  // empty: any failure
    };
    const Case cases[] = {
        {"no contact name", [](auto&, auto& c, auto&) { c.contact = ""; }, missing},
        {"address without @", [](auto&, auto& c, auto&) { c.email = "ann.acme.example"; }, missing},
        {"refused mailbox", [](auto&, auto&, auto& s) { s.submissionsMailbox = kRefused; }, ""},
        // Without a place for the copy the original never goes instead.
        {"no place for the copy", [this](auto& g, auto&, auto&) { g.FilesDir = dir / "missing/"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kx::CompanyProfile company = gw->Profiles().company;
        kx::Settings s = settings;
        // One case points FilesDir to a directory that does not exist. The old value is put back
        // right after the call, because FilesDirEntries and the next case read it.
        const std::string filesDir = gw->FilesDir;
        c.change(*gw, company, s);
        const kx::Status st = kx::SendContribution(*gw, company, "Widget Hub", s);
        gw->FilesDir = filesDir;
        EXPECT_FALSE(st.ok);
        if (!c.message.empty()) {
            EXPECT_EQ(st.message, c.message);
        }
        EXPECT_EQ(ReadBytes(path), before);
        // Holds for the refused mailbox too, where sending gets as far as the server: the prepared
        // copy must be removed after a failure as well.
        EXPECT_EQ(FilesDirEntries(), filesBefore);
    }
    // The refused mailbox has its own lookup because that case replaces the normal address; the
    // other three would have mailed to the normal one.
    EXPECT_TRUE(MailsTo(settings.submissionsMailbox).empty());
    EXPECT_TRUE(MailsTo(kRefused).empty());
}

TEST(ContributionRules, ContactInfoDecides) {
    struct Case {
        std::string contact, email;
        bool refused;
    };
    // The address check asks for no more than an "@" somewhere, so "@" alone passes, and a contact
    // of one letter is enough.
    const Case cases[] = {
        {"Ann Smith", "ann@acme.example", false},
        {"", "ann@acme.example", true},
        {"Ann Smith", "ann.acme.example", true},
        {"Ann Smith", "", true},
        {"", "", true},
        {"A", "@", false},
    };
    for (const auto& c : cases) {
        kx::CompanyProfile company;
        company.contact = c.contact;
        company.email = c.email;
        const auto refusal = kx::ContributionRefusal(company);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.contact << " / " << c.email;
        if (refusal) {
            // The text is written out here, not taken from kContributionNoContact, so that a
            // change to the wording itself is noticed.
            EXPECT_EQ(*refusal, "You do not have your company contact info filled in. Please do so now!");
        }
    }
}

TEST(ContributionRules, HeadersAreCutTo255Characters) {
    kx::CompanyProfile company;
    company.contact = std::string(300, 'n');
    // 250 letters and the 13 characters of "@acme.example" make 263, so the cut falls inside the
    // domain and leaves "@acme" at the end.
    company.email = std::string(250, 'a') + "@acme.example";
    // Each "é" is one character of two bytes.
    std::string longSite(220, 's');
    // The name now has 220 + 40 = 260 characters in 300 bytes, so counting bytes and counting
    // characters give different cuts.
    for (int i = 0; i < 40; ++i) longSite += "\xC3\xA9";
    kx::Settings settings;
    const kx::MailMessage m = kx::BuildContribution(company, longSite, {"/a", "/b"}, settings);
    // The prefix takes 25 characters and the "s" letters 220, which leaves room for 10 of the "é".
    // That is 255 characters but 265 bytes; a cut by bytes would keep just five of them.
    EXPECT_EQ(kx::Utf8Length(m.subject), 255u);
    EXPECT_EQ(m.subject, kx::Utf8Left("New Site Submission for: " + longSite, 255));
    EXPECT_EQ(m.fromName, std::string(255, 'n'));
    EXPECT_EQ(m.fromAddress, company.email.substr(0, 255));
    // The body keeps the whole name.
    EXPECT_EQ(m.body, "New Site Submission for: " + longSite + "\r\n");
    EXPECT_EQ(m.to, settings.submissionsMailbox);
    EXPECT_EQ(m.toName, "Kestrix Engine Submissions");
    // The paths are passed on in the order given; their order in the mail is decided by the
    // caller.
    EXPECT_EQ(m.attachments, (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace
