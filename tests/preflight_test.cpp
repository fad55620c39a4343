// The check of every site before a run, against real FTP, HTTP and SMTP
// servers on 127.0.0.1: the reason each failing step gives, the lines in
// list order however many sites are checked at once, and that nothing is
// sent and no file of the workspace changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/RunWorkspace.h"
#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "platform/ZipArchive.h"
#include "run/Preflight.h"
#include "workspace/SimtelPassword.h"

namespace fs = std::filesystem;
using kxtest::Lines;
using kxtest::ReadBytes;
using kxtest::Sha256;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// A socket on 127.0.0.1 that takes connections (the system accepts them
// into its backlog) and never says a word.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on: a connection is refused.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Every file and directory under `root` with the hash of its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? "dir" : Sha256(ReadBytes(e.path().string()));
    }
    return out;
}

constexpr const char* kSmtpUser = "mailer";
constexpr const char* kSmtpPassword = "mail-secret";

}  // namespace

class PreflightTest : public ::testing::Test, protected kxtest::RunWorkspace {
protected:
    static inline kxtest::RunServers* servers = nullptr;

    static std::string FtpLog() { return servers->Path() + "ftp-commands.log"; }
    static std::string SmtpLog() { return servers->Path() + "smtp-commands.log"; }

    static void SetUpTestSuite() {
        servers = new kxtest::RunServers([](const std::string& dir) {
            return kxtest::RunServers::Extra{
                {"--log", dir + "ftp-commands.log"},
                {"--log", dir + "refused-commands.log"},
                {"--log", dir + "smtp-commands.log", "--user", std::string(kSmtpUser) + ":" + kSmtpPassword}};
        });
    }
    static void TearDownTestSuite() { delete servers; }

    void SetUp() override {
        ASSERT_EQ(OpenWorkspace(), "");
        ASSERT_EQ(kxtest::AddAcmeEditor(
                      *gw, archivePath, "MZ-editor",
                      [](kx::CompanyProfile& c) { c.email = "ann@acme.example"; },
                      [&](kx::ApplicationProfile& a) {
                          a.shortDesc = "Small";
                          WriteBytes(dir / "src/icon.gif", "GIF89a-icon");
                          a.gifPath = dir / "src/icon.gif";
                      }),
                  "");
        settings = kxtest::RunSettings(servers->smtp->HostPort());
        settings.smtpUserName = kSmtpUser;
        settings.smtpPassword = kSmtpPassword;
        fs::create_directories(servers->FtpRoot() + tag);
    }

    std::string Url(const std::string& path) const {
        return "http://" + servers->http->HostPort() + "/" + tag + path;
    }
    void HttpSite(kx::SiteDefinition& site, const std::string& url, const std::string& script = "a=1") {
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = url;
        site.Script(kx::ScriptKind::HttpNew) = script;
    }
    void MailSite(kx::SiteDefinition& site) {
        site.settings.useEmail = true;
        site.settings.emailToName = "submit-" + tag + "@site.example";
        site.settings.emailSubject = "New: %APPNAME%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
    }
    // Rebuilds the rows from the saved sites, every one marked to post.
    void Reload() {
        ASSERT_NO_FATAL_FAILURE(RunWorkspace::Reload());
        for (auto& row : list->Rows()) row.p = "Y";
    }

    std::vector<kx::PreflightLine> Check(int jobs, kx::PreflightResult* result = nullptr,
                                         const std::string& simtel = "") {
        kx::Preflight preflight(*gw, *list, settings, simtel);
        std::vector<kx::PreflightLine> lines;
        const kx::PreflightResult r =
            preflight.CheckAll(jobs, [&](const kx::PreflightLine& line) { lines.push_back(line); });
        if (result) *result = r;
        return lines;
    }
    std::vector<std::string> Texts(const std::vector<kx::PreflightLine>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(kx::PreflightLineText(l));
        return out;
    }
    // The messages the mail server has taken (auth.log beside them is not one).
    static int Mails() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(servers->Spool())) n += e.path().extension() == ".eml";
        return n;
    }
    // The logged HTTP requests of this test: "METHOD path".
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (const auto& line : Lines(ReadBytes(servers->HttpLog()))) {
            if (!Contains(line, "/" + tag + "/")) continue;
            const auto m = line.find("\"method\": \"") + 11;
            const auto p = line.find("\"path\": \"") + 9;
            out.push_back(line.substr(m, line.find('"', m) - m) + " " + line.substr(p, line.find('"', p) - p));
        }
        return out;
    }
};

// Each kind of failure gives its reason in plain words, on the line of its
// site and step, and the sites that pass say OK.
TEST_F(PreflightTest, EachStepSaysOkOrWhyNot) {
    SilentListener silent;
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    struct Case {
        std::string site;
        std::function<void(kx::SiteDefinition&)> make;
        std::string step;
        std::string result;  // "OK", or what the reason starts with
    };
    const std::vector<Case> cases = {
        {"A ftp ok", [&](auto& s) { kxtest::FtpSettings(s.settings, servers->ftp->HostPort(), tag); }, "FTP", "OK"},
        {"B ftp refused logon", [&](auto& s) { kxtest::FtpSettings(s.settings, servers->ftpRefusing->HostPort(), tag); },
         "FTP", "refused logon (530"},
        {"C ftp no directory", [&](auto& s) { kxtest::FtpSettings(s.settings, servers->ftp->HostPort(), tag + "/missing"); },
         "FTP", "no such directory (550"},
        {"D ftp refused connection", [&](auto& s) { kxtest::FtpSettings(s.settings, closed, tag); }, "FTP",
         "connection refused"},
        {"E ftp silent server",
         [&](auto& s) { kxtest::FtpSettings(s.settings, "127.0.0.1:" + std::to_string(silent.Port()), tag); }, "FTP",
         "time-out"},
        {"F http ok", [&](auto& s) { HttpSite(s, Url("/form?x=%APPNAME%")); }, "HTTP", "OK"},
        {"G http 404", [&](auto& s) { HttpSite(s, Url("/status/404")); }, "HTTP", "HTTP status 404"},
        {"H http 403", [&](auto& s) { HttpSite(s, Url("/status/403")); }, "HTTP", "HTTP status 403"},
        {"I http no HEAD", [&](auto& s) { HttpSite(s, Url("/nohead")); }, "HTTP", "OK"},
        {"J http refused connection", [&](auto& s) { HttpSite(s, "http://" + closed + "/form"); }, "HTTP",
         "connection refused"},
        {"K http silent server",
         [&](auto& s) { HttpSite(s, "http://127.0.0.1:" + std::to_string(silent.Port()) + "/form"); },
         "HTTP", "time-out"},
        {"L http script error", [&](auto& s) { HttpSite(s, Url("/form"), "a=%NOSUCHVAR%"); }, "HTTP",
         "Script Error! -> [NOSUCHVAR]"},
        {"L2 http lone percent", [&](auto& s) { HttpSite(s, Url("/form"), "a=50% off"); }, "HTTP",
         "Script Error! -> a \"%\" starts no variable"},
        {"M mail ok", [&](auto& s) { MailSite(s); }, "EMAIL", "OK"},
        {"N mail script error",
         [&](auto& s) {
             MailSite(s);
             s.Script(kx::ScriptKind::EmailNew) = "%NOSUCHVAR%";
         },
         "EMAIL", "Script Error! -> [NOSUCHVAR]"},
        {"O mail missing attachment",
         [&](auto& s) {
             MailSite(s);
             s.settings.emailAttachScreen = true;
         },
         "EMAIL", "missing local file " + dir / "src/screen.png"},
        {"P nothing set up", [](auto&) {}, "Site", "nothing to post"},
    };
    for (const auto& c : cases) {
        c.make(NewSite(c.site));
        SaveSite();
    }
    auto& app = gw->Profiles().app;
    app.screenPath = dir / "src/screen.png";  // never written
    ASSERT_TRUE(gw->Profiles().SaveApplication());
    settings.httpTimeOut = 1;
    Reload();

    kx::PreflightResult result;
    const auto lines = Check(8, &result);
    ASSERT_EQ(lines.size(), cases.size()) << ::testing::PrintToString(Texts(lines));
    int failing = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.site);
        EXPECT_EQ(lines[i].site, c.site);
        EXPECT_EQ(lines[i].step, c.step);
        if (c.result == "OK") {
            EXPECT_TRUE(lines[i].ok);
            EXPECT_EQ(lines[i].result, "OK");
        } else {
            ++failing;
            EXPECT_FALSE(lines[i].ok);
            EXPECT_EQ(lines[i].result.substr(0, c.result.size()), c.result) << lines[i].result;
        }
    }
    EXPECT_EQ(result.sites, static_cast<int>(cases.size()));
    EXPECT_EQ(result.sitesFailed, failing);
    EXPECT_FALSE(result.AllPassed());
    EXPECT_EQ(kx::PreflightSummaryLine(result),
              std::to_string(cases.size()) + " sites checked: 4 passed, " + std::to_string(failing) +
                  " failed.");

    // The site that refuses HEAD was asked again with a GET; the others
    // with a HEAD alone, and no form went anywhere.
    const auto requests = Requests();
    const std::vector<std::string> expected = {
        "HEAD /" + tag + "/form?x=Editor", "HEAD /" + tag + "/status/404",
        "HEAD /" + tag + "/status/403",    "HEAD /" + tag + "/nohead",
        "GET /" + tag + "/nohead",
    };
    std::vector<std::string> sorted = requests;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);
}

// The lines come in the site list's order whether one site or eight are
// checked at a time, and say the same.
TEST_F(PreflightTest, LinesKeepListOrderAtAnyNumberOfJobs) {
    for (int i = 0; i < 12; ++i) {
        auto& site = NewSite("Site " + std::string(1, static_cast<char>('A' + i)));
        if (i % 3 == 0) kxtest::FtpSettings(site.settings, servers->ftp->HostPort(), i % 2 ? tag : tag + "/none");
        if (i % 3 != 2) HttpSite(site, Url(i % 4 ? "/form" : "/status/500"));
        if (i % 3 == 2) MailSite(site);
        SaveSite();
    }
    Reload();
    const auto one = Texts(Check(1));
    const auto eight = Texts(Check(8));
    EXPECT_EQ(one, eight);
    std::vector<std::string> sites;
    for (const auto& line : eight) sites.push_back(line.substr(0, line.find(" - ")));
    EXPECT_TRUE(std::is_sorted(sites.begin(), sites.end())) << ::testing::PrintToString(eight);
    EXPECT_EQ(one.size(), 16u);  // four sites with two steps
}

// A logon set and a server that offers no STARTTLS: the check fails as the
// run would, before the password goes anywhere.
TEST_F(PreflightTest, MailLogonWithoutTlsIsRefusedWithTheReason) {
    MailSite(NewSite("Mail Site"));
    SaveSite();
    Reload();
    // The local server, named so that it does not count as this machine.
    const std::string port = servers->smtp->HostPort().substr(servers->smtp->HostPort().rfind(':'));
    settings.smtp = "[::ffff:127.0.0.1]" + port;
    const auto lines = Check(8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].ok);
    EXPECT_EQ(lines[0].result,
              "The mail server [::ffff:127.0.0.1] does not offer an encrypted connection (STARTTLS); "
              "Kestrix will not send your password in clear.");
    // With a wrong password on this machine the logon itself is refused.
    settings.smtp = servers->smtp->HostPort();
    settings.smtpPassword = "wrong";
    const auto refused = Check(8);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].result.substr(0, 13), "refused logon") << refused[0].result;
}

// A site whose local file is gone fails its FTP line; the connection is not
// even opened.
TEST_F(PreflightTest, MissingArchiveFailsTheFtpStep) {
    kxtest::FtpSettings(NewSite("Ftp Site").settings, servers->ftp->HostPort(), tag);
    SaveSite();
    Reload();
    fs::remove(archivePath);
    const auto before = ReadBytes(FtpLog()).size();
    const auto lines = Check(8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].result, "missing local file " + archivePath);
    EXPECT_EQ(ReadBytes(FtpLog()).size(), before);
}

// A check of sites of every kind leaves the workspace byte for byte as it
// was and sends nothing: the FTP server saw a logon and a CWD but no STOR
// or MKD, the HTTP server no POST, the mail server no MAIL FROM or DATA.
TEST_F(PreflightTest, ChangesNoFileAndSendsNothing) {
    {
        auto& site = NewSite("Ftp Zip");
        kxtest::FtpSettings(site.settings, servers->ftp->HostPort(), tag);
        site.settings.useZipFile = true;
        site.settings.addedTextMode = kx::AddedTextMode::IncludeInZip;
        site.settings.ftpFileName = "%8PLUS3%.txt";
        site.Script(kx::ScriptKind::FtpNew) = "Program: %APPNAME%\r\n";
        SaveSite();
    }
    {
        auto& site = NewSite("Ftp Direct");
        kxtest::FtpSettings(site.settings, servers->ftp->HostPort(), tag);
        site.settings.ftpFileName = "%8PLUS3%.txt";
        site.Script(kx::ScriptKind::FtpNew) = "Program: %APPNAME%\r\n";
        SaveSite();
    }
    HttpSite(NewSite("Http Post"), Url("/post"), "name=%APPNAME%");
    SaveSite();
    {
        auto& site = NewSite("Http Get");
        HttpSite(site, Url("/get?"), "name=%APPNAME%");
        site.settings.httpPostType = kx::HttpPostType::Get;
        SaveSite();
    }
    {
        auto& site = NewSite("Mail All");
        MailSite(site);
        site.settings.emailSendCopy = true;
        site.settings.emailAttachApplication = true;
        site.settings.emailAttachGif = true;
        site.settings.emailAttachScript = true;
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME% \xC2\xBA\r\n";
        SaveSite();
    }
    Reload();
    // The list as it stands on disk, so that a write would show.
    list->WritesFile = true;
    ASSERT_TRUE(list->SaveAppSiteList("Editor"));
    list->WritesFile = false;

    const auto before = Snapshot(root);
    const auto ftpLogBefore = ReadBytes(FtpLog()).size();
    const auto smtpLogBefore = ReadBytes(SmtpLog()).size();
    const auto spooled = Mails();

    kx::PreflightResult result;
    const auto lines = Check(8, &result);
    EXPECT_TRUE(result.AllPassed()) << ::testing::PrintToString(Texts(lines));
    EXPECT_EQ(lines.size(), 5u);

    EXPECT_EQ(Snapshot(root), before);
    EXPECT_TRUE(fs::is_empty(servers->FtpRoot() + tag));

    const auto ftpCommands = Lines(ReadBytes(FtpLog()).substr(ftpLogBefore));
    std::vector<std::string> verbs;
    for (const auto& c : ftpCommands) verbs.push_back(c.substr(0, c.find(' ')));
    for (const char* banned : {"STOR", "STOU", "APPE", "MKD", "DELE", "RNFR", "LIST", "RETR"})
        EXPECT_EQ(std::count(verbs.begin(), verbs.end(), banned), 0) << banned;
    EXPECT_EQ(std::count(ftpCommands.begin(), ftpCommands.end(), "CWD " + tag), 2);
    EXPECT_EQ(std::count(verbs.begin(), verbs.end(), "QUIT"), 2);

    auto requests = Requests();
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"HEAD /" + tag + "/get?", "HEAD /" + tag + "/post"}))
        << "a HEAD of the address alone";

    // One session for the mail server: greeting, EHLO, AUTH, QUIT.
    const auto smtpCommands = Lines(ReadBytes(SmtpLog()).substr(smtpLogBefore));
    EXPECT_EQ(smtpCommands, (std::vector<std::string>{"-- connected", "EHLO", "AUTH", "QUIT"}));
    EXPECT_EQ(Mails(), spooled);
}

// Without a Simtel password a run leaves the Simtel sites out, and so does
// the check; with one, the site is checked with it.
TEST_F(PreflightTest, SimtelSitesAsTheRunTakesThem) {
    auto& site = NewSite(kx::kSimtelSite);
    kxtest::FtpSettings(site.settings, servers->ftp->HostPort(), tag);
    site.settings.loginPassword = "not-this-one";
    SaveSite();
    HttpSite(NewSite("Other"), Url("/form"));
    SaveSite();
    Reload();
    kx::PreflightResult result;
    auto lines = Check(8, &result);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].site, "Other");
    lines = Check(8, &result, "secret");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(kx::PreflightLineText(lines[1]), std::string(kx::kSimtelSite) + " - FTP: OK");
}

// The form's address is asked through the proxy of the settings, as the
// post would go: here the proxy answers for a site that is not there.
TEST_F(PreflightTest, HttpGoesThroughTheProxyOfTheSettings) {
    const std::string site = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/" + tag + "/form";
    HttpSite(NewSite("Behind Proxy"), site);
    SaveSite();
    Reload();
    settings.proxy = "127.0.0.1";
    settings.port = std::to_string(servers->http->Port());
    const auto lines = Check(8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].result, "OK");
    EXPECT_EQ(Requests(), std::vector<std::string>{"HEAD " + site});
}

// A cancel before the check leaves every site unchecked and says so.
TEST_F(PreflightTest, CancelStopsBeforeTheNextSite) {
    HttpSite(NewSite("Http"), Url("/form"));
    SaveSite();
    Reload();
    kx::Preflight preflight(*gw, *list, settings, "");
    preflight.Cancel();
    int lines = 0;
    const kx::PreflightResult r = preflight.CheckAll(8, [&](const kx::PreflightLine&) { ++lines; });
    EXPECT_EQ(lines, 0);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.AllPassed());
    EXPECT_TRUE(Requests().empty());
}

// The check, the dry run and the run itself say the same of every site:
// which steps it takes in their order, and why a site comes to none.
TEST_F(PreflightTest, CheckDryRunAndRunTakeTheSameSteps) {
    struct Case {
        std::string site;
        std::function<void(kx::SiteDefinition&)> make;
        std::string says;  // the steps taken, or "none: " and why
    };
    const auto ftp = [&](kx::SiteDefinition& s) { kxtest::FtpSettings(s.settings, servers->ftp->HostPort(), tag); };
    const std::vector<Case> cases = {
        {"A ftp", ftp, "ftp"},
        {"B http", [&](auto& s) { HttpSite(s, Url("/form")); }, "http"},
        {"C mail", [&](auto& s) { MailSite(s); }, "email"},
        {"D all three",
         [&](auto& s) {
             ftp(s);
             HttpSite(s, Url("/form"));
             MailSite(s);
         },
         "ftp,http,email"},
        {"E http without its address",
         [&](auto& s) {
             HttpSite(s, "  ");
             MailSite(s);
         },
         "email"},
        {"F mail without a recipient",
         [&](auto& s) {
             ftp(s);
             MailSite(s);
             s.settings.emailToName = "";
         },
         "ftp"},
        {"G nothing set up", [](auto&) {}, "none: nothing to post"},
        {"H gone", [&](auto& s) { HttpSite(s, Url("/form")); }, "none: cannot be loaded"},
    };
    for (const auto& c : cases) {
        c.make(NewSite(c.site));
        SaveSite();
    }
    Reload();
    ASSERT_TRUE(kx::RemoveFile(gw->Engines().SettingsPath("H gone")));

    // What a run's (or a dry run's) outcome of a site says.
    const auto saysOfOutcome = [](const kx::SiteOutcome& o) -> std::string {
        if (o.error.rfind("Nothing to post to ", 0) == 0) return "none: nothing to post";
        if (o.error.rfind("Unable to load ", 0) == 0) return "none: cannot be loaded";
        if (!o.error.empty()) return "none: " + o.error;
        std::string s;
        for (const auto& step : o.steps) s += (s.empty() ? "" : ",") + step.step;
        return s;
    };
    const auto outcomes = [&](const kx::RunResult& r) {
        std::map<std::string, std::string> out;
        for (const auto& o : r.sites) out[o.site] = saysOfOutcome(o);
        return out;
    };

    std::map<std::string, std::string> checked;
    for (const auto& line : Check(1)) {
        std::string& says = checked[line.site];
        if (line.step == "Site") {
            says = line.result.rfind("nothing to post", 0) == 0   ? "none: nothing to post"
                   : line.result.rfind("cannot be loaded", 0) == 0 ? "none: cannot be loaded"
                                                                   : "none: " + line.result;
            continue;
        }
        const std::string step = line.step == "EMAIL" ? "email" : line.step == "FTP" ? "ftp" : "http";
        says += (says.empty() ? "" : ",") + step;
    }

    kx::RunObserver quiet;
    std::map<std::string, std::string> dry, posted;
    {
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        ASSERT_TRUE(run.Verify().Proceed());
        (void)run.DryRun();
        dry = outcomes(run.DryRunResult());
    }
    {
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        ASSERT_TRUE(run.Verify().Proceed());
        const kx::RunResult result = run.Post();
        posted = outcomes(result);
        // A site it took every step of went out.
        EXPECT_EQ(result.succeeded, 6) << ::testing::PrintToString(result.problems);
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(checked[c.site], c.says);
        EXPECT_EQ(dry[c.site], c.says);
        EXPECT_EQ(posted[c.site], c.says);
    }
}

// A step a site leaves out says why: not set up, or set up without what it
// needs for this kind of listing.
TEST_F(PreflightTest, APlanSaysWhyAStepIsLeftOut) {
    struct Case {
        std::string site;
        std::function<void(kx::SiteDefinition&)> make;
        std::vector<std::string> leftOut;  // ftp, http, email: "" where taken
    };
    const std::vector<Case> cases = {
        {"A nothing", [](auto&) {}, {"no FTP upload is set up", "no HTTP post is set up", "no e-mail is set up"}},
        {"B http without its address",
         [&](auto& s) {
             HttpSite(s, "");
             MailSite(s);
         },
         {"no FTP upload is set up", "no script address for new listings", ""}},
        {"C mail without a recipient",
         [&](auto& s) {
             kxtest::FtpSettings(s.settings, servers->ftp->HostPort(), tag);
             MailSite(s);
             s.settings.emailToName = " ";
         },
         {"", "no HTTP post is set up", "no e-mail address for new listings"}},
    };
    for (const auto& c : cases) {
        c.make(NewSite(c.site));
        SaveSite();
    }
    Reload();
    kx::RunObserver quiet;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.site);
        ASSERT_EQ(list->Rows()[i].site, c.site);
        ASSERT_TRUE(gw->Engines().LoadSite(c.site));
        const kx::SitePlan plan = run.PlanSite(i);
        ASSERT_EQ(plan.steps.size(), 3u);
        const char* names[] = {"ftp", "http", "email"};
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(plan.steps[k].step, names[k]);
            EXPECT_EQ(plan.steps[k].taken, c.leftOut[k].empty()) << names[k];
            EXPECT_EQ(plan.steps[k].leftOut, c.leftOut[k]) << names[k];
        }
        EXPECT_EQ(plan.Any(), c.leftOut[0].empty() || c.leftOut[1].empty() || c.leftOut[2].empty());
    }
}

// A form handler that takes nothing but its POST answers HEAD and GET with
// 405 or 501: it is there, and the run posts to it. A site that sends by
// GET would be refused the same way, so its check fails.
TEST_F(PreflightTest, AFormThatTakesOnlyPostsIsReachable) {
    struct Case {
        std::string site;
        std::string path;
        bool get;
        bool ok;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"A post only 405", "/postonly", false, true, "OK (takes POST only)"},
        {"B post only 501", "/postonly/501", false, true, "OK (takes POST only)"},
        {"C sent by GET", "/postonly?", true, false, "HTTP status 405 Method Not Allowed"},
    };
    for (const auto& c : cases) {
        auto& site = NewSite(c.site);
        HttpSite(site, Url(c.path), "name=%APPNAME%");
        if (c.get) site.settings.httpPostType = kx::HttpPostType::Get;
        SaveSite();
    }
    Reload();
    kx::PreflightResult result;
    const auto lines = Check(8, &result);
    ASSERT_EQ(lines.size(), cases.size()) << ::testing::PrintToString(Texts(lines));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].site);
        EXPECT_EQ(lines[i].ok, cases[i].ok);
        EXPECT_EQ(lines[i].result, cases[i].result);
    }
    EXPECT_EQ(result.sitesFailed, 1);
    // Each was asked with a HEAD and then a GET of the address alone.
    auto requests = Requests();
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{
                            "GET /" + tag + "/postonly", "GET /" + tag + "/postonly/501",
                            "GET /" + tag + "/postonly?", "HEAD /" + tag + "/postonly",
                            "HEAD /" + tag + "/postonly/501", "HEAD /" + tag + "/postonly?",
                        }));

    // The run agrees: both POST sites go out, the GET site is refused.
    kx::RunObserver quiet;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
    ASSERT_TRUE(run.Verify().Proceed());
    const kx::RunResult posted = run.Post();
    EXPECT_EQ(posted.succeeded, 2);
    EXPECT_EQ(posted.failed, 1);
    const auto after = Requests();
    EXPECT_EQ(std::count(after.begin(), after.end(), "POST /" + tag + "/postonly"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "POST /" + tag + "/postonly/501"), 1);
}

// What makes the run refuse a site fails its check too: a category list
// the site uses still "NOT SET!" (the run will not start), and an archive
// that goes up as it is but is no valid zip (its FTP step fails before
// anything is sent).
TEST_F(PreflightTest, FailsWhatTheRunRefuses) {
    {
        auto& site = NewSite("Needs Category");
        HttpSite(site, Url("/form"));
        site.settings.useCat1 = true;
        SaveSite();
    }
    Reload();
    ASSERT_EQ(list->Rows()[0].category1, kx::kCategoryNotSet);
    auto lines = Check(8);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(Texts(lines));
    EXPECT_EQ(lines[0].step, "Site");
    EXPECT_FALSE(lines[0].ok);
    EXPECT_EQ(lines[0].result.rfind("a category is NOT SET!", 0), 0u) << lines[0].result;
    EXPECT_TRUE(lines[1].ok) << "the steps are still checked";
    {
        kx::RunObserver quiet;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        EXPECT_EQ(run.Verify().outcome, kx::CountResult::Outcome::CategoryNotSet);
    }
    list->Rows()[0].category1 = "Utilities";
    lines = Check(8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ok) << lines[0].result;

    // An application whose file is a zip already: it goes up as it is.
    const std::string zip = dir / "src/editor.zip";
    auto& app = gw->Profiles().app;
    app.localPath = zip;
    ASSERT_TRUE(gw->Profiles().SaveApplication());
    kxtest::FtpSettings(NewSite("Ftp Site").settings, servers->ftp->HostPort(), tag);
    SaveSite();
    Reload();
    const int ftpRow = list->FindRow("Ftp Site");
    ASSERT_GE(ftpRow, 0);
    list->Rows()[static_cast<std::size_t>(list->FindRow("Needs Category"))].p = "N";
    for (const std::string& junk : {std::string("MZ-not-a-zip"), std::string()}) {
        SCOPED_TRACE(junk.empty() ? "empty" : junk);
        WriteBytes(zip, junk);
        lines = Check(8);
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(Texts(lines));
        EXPECT_FALSE(lines[0].ok);
        const std::string refusal = "The archive " + zip + " is not a valid zip archive: ";
        EXPECT_EQ(lines[0].result.rfind(refusal, 0), 0u) << lines[0].result;

        // The dry run says so, and the run's FTP step refuses it with the
        // same words and sends nothing.
        kx::RunObserver quiet;
        {
            kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
            kx::TSubmissionRun dry(*gw, *list, reports, settings, quiet);
            ASSERT_TRUE(dry.Verify().Proceed());
            const auto said = dry.DryRun();
            EXPECT_EQ(std::count(said.begin(), said.end(), "  FTP: " + lines[0].result + ": the step fails"), 1)
                << ::testing::PrintToString(said);
        }
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        ASSERT_TRUE(run.Verify().Proceed());
        const auto ftpLogBefore = ReadBytes(FtpLog()).size();
        const kx::RunResult posted = run.Post();
        EXPECT_EQ(posted.failed, 1);
        const auto& log = run.RunLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const std::string& l) { return l == "Ftp Site -> FTP error: " + lines[0].result; }))
            << ::testing::PrintToString(log);
        EXPECT_FALSE(Contains(ReadBytes(FtpLog()).substr(ftpLogBefore), "STOR"));
        list->Rows()[static_cast<std::size_t>(ftpRow)].p = "Y";
    }
    ASSERT_TRUE(kx::ZipCreate(zip, {archivePath}));
    lines = Check(8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ok) << lines[0].result;
}

// A site with a form page: the check fetches the page and wants its form,
// posting nothing; the dry run says the page will be fetched and fetches
// nothing.
TEST_F(PreflightTest, AFormPageIsFetchedAndMustHoldAForm) {
    struct Case {
        std::string site;
        std::string formPage;
        bool ok;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"A token form", "/tokenform", true, "OK (refuses requests without its form's token)"},
        {"B no form", "/noform", false, "The form page " + Url("/noform") + " holds no form (HTTP status 200)"},
        {"C gone", "/status/404", false,
         "The form page " + Url("/status/404") + " cannot be fetched: HTTP status 404 Not Found"},
    };
    for (const auto& c : cases) {
        auto& site = NewSite(c.site);
        HttpSite(site, Url("/tokenpost"), "title=%APPNAME%");
        site.settings.httpFormPageUrl = Url(c.formPage);
        SaveSite();
    }
    Reload();

    kx::RunObserver quiet;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun dry(*gw, *list, reports, settings, quiet);
    const std::string said = kx::JoinLinesCrLf(dry.DryRun());
    EXPECT_TRUE(Contains(said, "  HTTP: form page " + Url("/tokenform") + ": fetched first")) << said;
    EXPECT_TRUE(Requests().empty());

    kx::PreflightResult result;
    const auto lines = Check(1, &result);
    ASSERT_EQ(lines.size(), cases.size()) << ::testing::PrintToString(Texts(lines));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].site);
        EXPECT_EQ(lines[i].ok, cases[i].ok);
        EXPECT_EQ(lines[i].result, cases[i].result);
    }
    EXPECT_EQ(result.sitesFailed, 2);
    const auto requests = Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /" + tag + "/tokenform"), 1);
    for (const auto& r : requests) EXPECT_NE(r.rfind("POST ", 0), 0u) << r;
}
