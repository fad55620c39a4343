// Whole submission runs against real FTP, HTTP and SMTP servers on
// 127.0.0.1: what arrives, what the report and the site list say, and how
// failures, Skip and Cancel leave the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/LocalServer.h"
#include "support/NetEnvironment.h"
#include "support/RunWorkspace.h"
#include "support/ServerLog.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/WorkspaceLock.h"
#include "platform/ZipArchive.h"
#include "run/Preflight.h"
#include "run/Retries.h"
#include "run/SubmissionRun.h"
#include "session/MainWindowRules.h"
#include "workspace/SimtelPassword.h"

namespace fs = std::filesystem;
using kxtest::Exists;
using kxtest::LocalServer;
using kxtest::ReadBytes;
using kxtest::Sha256;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// Runs a shell command and returns what it writes to standard output. A pipe that cannot be opened
// gives an empty string, and the command's exit status is not passed on, so a failing command
// shows up in a test only as text that is missing from the result.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose() also waits for the command to end, so no child process is left behind for the tests
    // that fork and wait on their own.
    pclose(p);
    return out;
}

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Counts lines that equal `line` as a whole; a longer line that merely contains it does not count.
// Comparing the result with 1 therefore checks two things at once: the line was written, and it
// was not written twice.
int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// An archive with every byte value, so binary transfers show any mangling.
std::string ArchiveBytes() {
    // The result is 40 * 256 + 4 = 10244 bytes long. The four bytes at the end mix a CR LF pair, a
    // lone LF and a lone CR, the sequences a transfer in text mode would rewrite.
    std::string b;
    for (int r = 0; r < 40; ++r)
        for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    b += "\r\n\n\r";
    return b;
}

class Recorder : public kx::RunObserver {
public:
    std::vector<std::string> log;
    std::function<void(Recorder&)> onHttpBytes, onFtpStatus, onFtpTransferEnd;
    std::function<void(const std::string&)> onCurrentSite, onFtpLine;
    std::function<void(Recorder&, const std::string&)> onLog;
    kx::TSubmissionRun* run = nullptr;
    bool posting = false;
    std::vector<bool> postingStates;
    std::vector<kx::SiteProgress> finished;  // in the order told

    void OnSiteDone(const kx::SiteProgress& p) override { finished.push_back(p); }
    // What was told of `site`; a site told twice or never fails the test.
    kx::SiteProgress Finished(const std::string& site) const {
        kx::SiteProgress found;
        int times = 0;
        for (const auto& p : finished)
            if (p.site == site) {
                found = p;
                ++times;
            }
        EXPECT_EQ(times, 1) << site;
        return found;
    }
    // The places told, in the order told: 1, 2, ... when each site is told once.
    std::vector<int> Places() const {
        std::vector<int> places;
        for (const auto& p : finished) places.push_back(p.place);
        return places;
    }

    void OnLog(const std::string& line) override {
        log.push_back(line);
        if (onLog) onLog(*this, line);
    }
    void OnCurrentSite(const std::string& site) override {
        if (onCurrentSite) onCurrentSite(site);
    }
    void OnPostingState(bool p) override {
        posting = p;
        postingStates.push_back(p);
    }
    void OnFtpTrace(const std::string& line) override {
        if (onFtpLine) onFtpLine(line);
        if (line == "TRANSFER END." && onFtpTransferEnd) onFtpTransferEnd(*this);
    }
    void OnHttpBytes(std::uint64_t bytes) override {
        if (bytes > 0 && onHttpBytes) onHttpBytes(*this);
    }
    void OnStatus(kx::Transport t, const std::string& text) override {
        if (t == kx::Transport::Ftp && text.rfind("Bytes Transfered: ", 0) == 0 && onFtpStatus)
            onFtpStatus(*this);
    }
};

}  // namespace

class RunTest : public ::testing::Test, protected kxtest::RunWorkspace {
protected:
    // Owned by the suite: created in SetUpTestSuite() and deleted in TearDownTestSuite(). They are
    // static because every test gets a fixture object of its own.
    static inline kxtest::RunServers* servers = nullptr;
    static inline LocalServer* ftpSlow = nullptr;

    static std::string SlowRoot() { return servers->Path() + "slowftp/"; }

    static void SetUpTestSuite() {
        // Extra command line arguments come in three lists, of which only the last is filled. It
        // makes one recipient address a refused one, which RefusedRecipientFailsTheSite mails to.
        servers = new kxtest::RunServers([](const std::string&) {
            return kxtest::RunServers::Extra{{}, {}, {"--reject", "nobody@refused.example"}};
        });
        // SlowRoot() reads `servers`, so this has to follow the line that creates them, and the
        // directory has to be there before a server is given it as its root.
        fs::create_directories(SlowRoot());
        ftpSlow = new LocalServer("ftp_server.py", {"--root", SlowRoot(), "--slow"});
    }
    static void TearDownTestSuite() {
        // Taken down in the reverse order of creation, since the slow server's root lies below the
        // path that belongs to `servers`.
        delete ftpSlow;
        delete servers;
    }

    // A workspace with the company Acme and the application Editor.
    void SetUp() override {
        // The tests compare posting dates with the literal 10/04/2024, so the clock has to stand
        // still before anything in the workspace is opened or posted. TearDown() undoes it.
        kxtest::FixClock();
        // Both helpers return an error text, with an empty one for success. A fatal failure in
        // SetUp() keeps the test body from running on a half-built workspace.
        ASSERT_EQ(OpenWorkspace(), "");
        ASSERT_EQ(kxtest::AddAcmeEditor(
                      *gw, archivePath, ArchiveBytes(),
                      [&](kx::CompanyProfile& c) {
                          // The contact name turns up in the mail's From header and wherever a
                          // script uses %CONTNAME%. The address below it carries the tag, so that
                          // the copy sent to the author can be told from the copies of other
                          // tests.
                          c.contact = "Ann Smith";
                          c.email = "ann-" + tag + "@acme.example";
                      },
                      [&](kx::ApplicationProfile& a) {
                          // Space, &, = and % all have a meaning in a form body. Encoded, the text
                          // has to read Small%20%26%20fast%20%3D%20100%25%20free, so a value that
                          // is passed on raw would be noticed.
                          a.shortDesc = "Small & fast = 100% free";
                          a.longDesc = "An editor.";
                          // Eleven bytes, the size that the mail test expects for the attachment.
                          // The file is written before its path goes into the profile, because a
                          // profile that names a missing Gif file is refused by the checks before
                          // a run.
                          WriteBytes(dir / "src/icon.gif", "GIF89a-icon");
                          a.gifPath = dir / "src/icon.gif";
                      }),
                  "");
        settings = kxtest::RunSettings(servers->smtp->HostPort());
        // Three retries mean up to four attempts in all, the number that the test with the refused
        // logon counts on its report page.
        settings.ftpRetries = 3;
        // The remote directory has to exist on the server before an upload goes there. Having one
        // even for tests without FTP lets them check that it stayed empty.
        fs::create_directories(servers->FtpRoot() + tag);
        fs::create_directories(SlowRoot() + tag);
    }
    void TearDown() override { kxtest::ResetClock(); }

    // An HTTP post of `script` to `url` as a new listing.
    static void NewHttpSiteSettings(kx::SiteDefinition& site, const std::string& url,
                                    const std::string& script = "a=1") {
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = url;
        site.Script(kx::ScriptKind::HttpNew) = script;
    }
    // A new site that posts `script` to this test's `path` on the HTTP server.
    kx::SiteDefinition& NewHttpSite(const std::string& name, const std::string& path,
                                    const std::string& script = "a=1") {
        auto& site = NewSite(name);
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url(path);
        site.Script(kx::ScriptKind::HttpNew) = script;
        return site;
    }
    void FtpSettings(kx::SiteSettings& s, const LocalServer& server) {
        kxtest::FtpSettings(s, server.HostPort(), tag);
    }
    std::string Url(const std::string& path) const { return "http://" + servers->http->HostPort() + "/" + tag + path; }

    struct Outcome {
        kx::RunResult result;
        std::vector<std::string> log;
        std::vector<std::string> reportFiles;  // names in the run directory
        std::string runDir;
        int archivesZipped = 0;
    };
    Outcome Run(Recorder& rec) {
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, rec);
        rec.run = &run;
        auto verified = run.Verify();
        EXPECT_TRUE(verified.Proceed()) << verified.message;
        Outcome o;
        o.result = run.Post();
        o.archivesZipped = run.ArchivesZipped();
        o.log = rec.log;
        o.runDir = reports.RunReportDir;
        for (const auto& e : fs::directory_iterator(o.runDir)) o.reportFiles.push_back(e.path().filename());
        std::sort(o.reportFiles.begin(), o.reportFiles.end());
        return o;
    }
    Outcome Run() {
        Recorder rec;
        return Run(rec);
    }

    // The spooled mails to one recipient, dumped.
    std::vector<std::string> MailsTo(const std::string& to) {
        std::vector<std::string> dumps;
        // Each spooled file goes through a script that turns it into plain text with headers,
        // attachments and body, which the tests then search. The single quotes keep the path one
        // word for the shell.
        for (const auto& p : kxtest::SpooledMailsTo(servers->Spool(), to))
            dumps.push_back(Capture("/usr/bin/python3 " KX_SERVERS_DIR "/mail_dump.py '" + p + "'"));
        return dumps;
    }
    // The logged HTTP requests whose path holds this test's tag.
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        // The log is read from its beginning on every call, so requests of an earlier run in the
        // same test are still included. Tests that post twice remember how many there were and
        // look only past that number.
        std::istringstream in(ReadBytes(servers->HttpLog()));
        for (std::string line; std::getline(in, line);)
            if (Contains(line, "/" + tag + "/")) out.push_back(line);
        return out;
    }
    // Returns a copy, so a row taken before a run can be compared with the row after it. An
    // unknown site marks the test as failed and gives an empty row, which avoids indexing the rows
    // with -1.
    kx::SiteRow Row(const std::string& site) {
        int i = list->FindRow(site);
        EXPECT_GE(i, 0) << site;
        return i >= 0 ? list->Rows()[i] : kx::SiteRow{};
    }
};

// One site for each kind of step, all in a single run. The names begin with A to D because the
// list is sorted by name, and the order of requests, log lines and report pages below depends on
// that.
TEST_F(RunTest, EveryStepDeliversWhatTheSiteAsksFor) {
    {
        auto& s = NewSite("Alpha FTP").settings;
        FtpSettings(s, *servers->ftp);
        // Two settings, two names: the archive is sent as editor.exe, and %8PLUS3% in the text
        // file's name becomes "editor", which gives editor.txt.
        s.use8x3FileName = true;
        s.ftpFileName = "%8PLUS3%.txt";
        // `s` refers to the settings alone, so the script is set through Current(), the site that
        // NewSite() has just opened.
        gw->Engines().Current().Script(kx::ScriptKind::FtpNew) = "Program: %APPNAME% %APPVERSION%\r\nBy: %COMPNAME%\r\n";
        SaveSite();
    }
    {
        auto& site = NewSite("Bravo HTTP");
        site.settings.useHttpPost = true;
        // The URL has a placeholder too: the server has to see app=Editor, not the text %APPNAME%.
        site.settings.httpNewScriptUrl = Url("/submit?app=%APPNAME%");
        site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%&desc=%APPSHORTDESC%&ver=%APPVERSION%";
        SaveSite();
    }
    {
        auto& site = NewSite("Charlie Mail");
        auto& s = site.settings;
        s.useEmail = true;
        s.emailToName = "submit-" + tag + "@charlie.example";
        s.emailSubject = "New: %APPNAME% %APPVERSION%";
        s.emailSendCopy = true;
        s.emailAttachGif = true;
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\nContact: %CONTNAME%\r\n";
        SaveSite();
    }
    {
        auto& site = NewSite("Delta GET");
        site.settings.useHttpPost = true;
        site.settings.httpPostType = kx::HttpPostType::Get;
        // For a GET the script's text is put straight after this URL, so the question mark has to
        // be part of it.
        site.settings.httpNewScriptUrl = Url("/get?");
        // The space and the line break both become %20. Together with the line break at the end of
        // the script file the query is a=Editor%20x%20b=2%20, while the = signs of the script stay
        // as they are.
        site.Script(kx::ScriptKind::HttpNew) = "a=%APPNAME% x\r\nb=2";
        SaveSite();
    }
    // The rows have to be built again after the last SaveSite(), otherwise the list would not hold
    // the new sites.
    Reload();
    ASSERT_EQ(list->Rows().size(), 4u);

    Outcome o = Run();
    EXPECT_FALSE(o.result.cancelled);
    EXPECT_EQ(o.result.succeeded, 4);
    EXPECT_EQ(o.result.failed, 0);

    // FTP: the archive byte for byte under its 8+3 name, the added text file
    // in ASCII with CR LF line ends.
    EXPECT_EQ(ReadBytes(servers->FtpRoot() + tag + "/editor.exe"), ArchiveBytes());
    EXPECT_EQ(ReadBytes(servers->FtpRoot() + tag + "/editor.txt"), "Program: Editor 2.1\r\nBy: Acme\r\n");

    // HTTP: values form-encoded, the script's own text as written.
    auto requests = Requests();
    // Two requests from four sites: only the POST and the GET site use HTTP. They come in row
    // order, so index 0 is Bravo and index 1 is Delta.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(Contains(requests[0], "\"method\": \"POST\"")) << requests[0];
    EXPECT_TRUE(Contains(requests[0], "/" + tag + "/submit?app=Editor\"")) << requests[0];
    // The log is JSON, so the quotes belong to the text searched for, and the body's closing line
    // break appears as the four characters \r\n instead of two control bytes. Only %APPSHORTDESC%
    // needed encoding; the & and = between the fields are the script's own.
    EXPECT_TRUE(Contains(requests[0],
                         "\"body\": \"name=Editor&desc=Small%20%26%20fast%20%3D%20100%25%20free&ver=2.1\\r\\n\""))
        << requests[0];
    EXPECT_TRUE(Contains(requests[0], "application/x-www-form-urlencoded")) << requests[0];
    EXPECT_TRUE(Contains(requests[1], "\"method\": \"GET\"")) << requests[1];
    // The script file ends with a line break, which a GET sends as %20.
    EXPECT_TRUE(Contains(requests[1], "\"/" + tag + "/get?a=Editor%20x%20b=2%20\"")) << requests[1];

    // Mail to the site with the footer and the icon; the copy without footer.
    auto mails = MailsTo("submit-" + tag + "@charlie.example");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(Contains(mails[0], "Subject: New: Editor 2.1\n")) << mails[0];
    // The name is the profile's contact, but the address is not the profile's: SetUp() gave that
    // one the test's tag, and it is where the copy goes.
    EXPECT_TRUE(Contains(mails[0], "From: Ann Smith <author@acme.example>\n")) << mails[0];
    EXPECT_TRUE(Contains(mails[0], "Attachment: icon.gif 11 " + Sha256("GIF89a-icon"))) << mails[0];
    EXPECT_TRUE(Contains(mails[0],
                         "Body:\nName: Editor\nContact: Ann Smith\n\n\n\n\n"
                         "This shareware submission was auto-submitted by Kestrix, a Talvoro product.\n"))
        << mails[0];
    auto copies = MailsTo("ann-" + tag + "@acme.example");
    ASSERT_EQ(copies.size(), 1u);
    // The copy's subject has the site's name added in parentheses, which is the only difference
    // expected between the two subjects.
    EXPECT_TRUE(Contains(copies[0], "Subject: New: Editor 2.1 (Charlie Mail)\n")) << copies[0];
    EXPECT_TRUE(Contains(copies[0], "Body:\nName: Editor\nContact: Ann Smith\n")) << copies[0];
    EXPECT_FALSE(Contains(copies[0], "auto-submitted")) << copies[0];

    // The Run log names every step, in row order.
    const std::vector<std::string> expectedLog = {
        "Uploaded " + tag + "/editor.exe to Alpha FTP",
        "Uploaded editor.txt to Alpha FTP",
        "Completed HTTP Post to: Bravo HTTP",
        "Charlie Mail E-Mailed Information.",
        "ann-" + tag + "@acme.example E-Mailed Copy.",
        "Completed HTTP Post to: Delta GET",
    };
    // Comparing the whole list also rules out extra lines and a different order, which looking for
    // single lines would not.
    EXPECT_EQ(o.log, expectedLog);

    // Every row is now an update posted today and unmarked.
    for (const auto& r : list->Rows()) {
        EXPECT_EQ(r.submit, "Update") << r.site;
        EXPECT_EQ(r.lastPost, "10/04/2024") << r.site;
        EXPECT_EQ(r.p, "N") << r.site;
    }
    // \xB1 separates the fields: site, submit state, two unused here, date of the last post, mark.
    // The literal is split before 10/04/2024 because a hex escape takes in every hex digit that
    // follows, and \xB110 would be read as one number too large for a char.
    EXPECT_TRUE(Contains(ReadBytes(root + "data/Editor_SITES.dat"), "Alpha FTP\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1N"));

    // The report set: a page per transfer and the run's summary; the FTP
    // page shows the protocol without the password.
    const std::vector<std::string> pages = {"Alpha FTP _FTP.htm", "Bravo HTTP _HTTP.htm",
                                            "Charlie Mail _EMAIL.htm", "Delta GET _HTTP.htm",
                                            "LogReport.htm", "MainReport.htm", "summary.json"};
    // The order is by byte value, so summary.json with its small letter comes last.
    EXPECT_EQ(o.reportFiles, pages);
    const std::string ftpPage = ReadBytes(o.runDir + "/Alpha FTP _FTP.htm");
    EXPECT_TRUE(Contains(ftpPage, "CLIENT: PASS ****"));
    EXPECT_FALSE(Contains(ftpPage, "secret"));
    // Commands, replies and the run's own transfer lines; none of the
    // transfer library's chatter.
    EXPECT_TRUE(Contains(ftpPage, "SERVER: 230"));
    EXPECT_TRUE(Contains(ftpPage, "TRANSFER BEGIN."));
    for (const char* chatter : {"INFO: ", "Trying ", "Connected to ", "0x", "inet_ntop"})
        EXPECT_FALSE(Contains(ftpPage, chatter)) << chatter;
    EXPECT_TRUE(Contains(ReadBytes(o.runDir + "/Bravo HTTP _HTTP.htm"), "Thanks for your submission"));
    // The stored FTP password is not readable in the site file.
    EXPECT_FALSE(Contains(ReadBytes(root + "sites/Alpha FTP.ini"), "secret"));
}

// Two sites that differ in the text mode and in their remote directory, since both send an archive
// called editor.zip. They are created as Include, Both but posted as Both, Include, so the second
// archive is the one that would show anything left from the first.
TEST_F(RunTest, ZipModesBuildAFreshArchiveForEverySite) {
    for (auto [name, mode] : {std::pair{"Include", kx::AddedTextMode::IncludeInZip},
                              std::pair{"Both", kx::AddedTextMode::Both}}) {
        auto& site = NewSite(std::string("Zip ") + name);
        auto& s = site.settings;
        FtpSettings(s, *servers->ftp);
        s.remotePath = "\\" + tag + "/" + name + "/";
        fs::create_directories(servers->FtpRoot() + tag + "/" + name);
        s.useZipFile = true;
        s.use8x3FileName = true;
        s.addedTextMode = mode;
        // Each site names its text file differently. If Both.txt were left over from the earlier
        // site, it would appear as a third entry in Include's archive.
        s.ftpFileName = std::string(name) + ".txt";
        site.Script(kx::ScriptKind::FtpNew) = "For %SITENAME%";
        SaveSite();
    }
    Reload();
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 2);

    // "Both" goes first: its zip holds the archive only, the text goes apart.
    std::vector<std::string> names;
    ASSERT_TRUE(kx::ZipList(servers->FtpRoot() + tag + "/Both/editor.zip", names));
    EXPECT_EQ(names, (std::vector<std::string>{"editor.exe"}));
    // The script was set without a line break at its end, and the file that arrives has one.
    EXPECT_EQ(ReadBytes(servers->FtpRoot() + tag + "/Both/Both.txt"), "For Zip Both\r\n");
    // "Include" zips the text in and sends nothing apart; nothing of the
    // earlier site's archive travels along.
    names.clear();
    ASSERT_TRUE(kx::ZipList(servers->FtpRoot() + tag + "/Include/editor.zip", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Include.txt", "editor.exe"}));
    std::string bytes;
    // Reading the entry back shows that the archive's content, with every byte value in it,
    // survived both the packing and the transfer.
    ASSERT_TRUE(kx::ZipRead(servers->FtpRoot() + tag + "/Include/editor.zip", "editor.exe", bytes));
    EXPECT_EQ(bytes, ArchiveBytes());
    EXPECT_FALSE(Exists(servers->FtpRoot() + tag + "/Include/Include.txt"));
}

TEST_F(RunTest, AddedTextThatCannotGoIntoTheZipFailsTheUpload) {
    auto& site = NewSite("Zip Text");
    FtpSettings(site.settings, *servers->ftp);
    site.settings.useZipFile = true;
    site.settings.addedTextMode = kx::AddedTextMode::IncludeInZip;
    site.settings.ftpFileName = "readme.txt";
    site.Script(kx::ScriptKind::FtpNew) = "For %SITENAME%";
    SaveSite();
    Reload();
    // A copy taken before the run. A site that fails has to keep its row unchanged, which the
    // comparison at the end checks field by field.
    const kx::SiteRow before = Row("Zip Text");
    // The text file turns unreadable just before it is zipped.
    const std::string added = gw->FilesDir + "readme.txt";
    Recorder rec;
    rec.onFtpLine = [&added](const std::string& line) {
        // The run sends this trace line before it reads the file, so the hook acts in exactly that
        // gap. Any other line leaves the file alone.
        if (line != "Adding To Zip File: " + added) return;
        // A directory with something in it takes the file's place. Unlike a change of permissions,
        // that makes reading fail for every user, root included.
        fs::remove(added);
        fs::create_directories(added + "/x");
    };
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.failed, 1);
    // Named once: a failure on this computer is not tried again.
    EXPECT_EQ(Count(o.log, "Zip Text -> FTP error: " + kx::UnableToRead(added)), 1);
    EXPECT_FALSE(Exists(servers->FtpRoot() + tag + "/editor.zip"));
    EXPECT_EQ(Row("Zip Text"), before);
}

// An added text file the site asks for but that cannot be made is left
// out, the archive still goes, and the run says why: in the Run log, on the
// FTP page and, before anything is sent, in the dry run, always in words.
TEST_F(RunTest, ADroppedAddedTextFileIsSaidWithItsReason) {
    struct Case {
        std::string site;
        std::string script, fileName;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"Text Script", "For %NOSUCHVAR%", "readme.txt",
         "its FTP script cannot be expanded: unknown variable %NOSUCHVAR%"},
        {"Text Outside", "For %SITENAME%", "../readme.txt",
         "its file name \"../readme.txt\" cannot be a file name in the files folder"},
        {"Text Percent", "For %SITENAME%", "read%me.txt",
         "its file name \"read%me.txt\" cannot be expanded: a \"%\" starts no variable (an empty name, or no "
         "closing \"%\")"},
        {"Text Unnamed", "For %SITENAME%", "", "the site gives it no file name"},
    };
    for (const auto& c : cases) {
        auto& site = NewSite(c.site);
        FtpSettings(site.settings, *servers->ftp);
        site.settings.ftpFileName = c.fileName;
        site.Script(kx::ScriptKind::FtpNew) = c.script;
        SaveSite();
    }
    Reload();
    std::vector<std::string> dry;
    {
        Recorder quiet;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        ASSERT_TRUE(run.Verify().Proceed());
        dry = run.DryRun();
    }
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, static_cast<int>(cases.size())) << ::testing::PrintToString(o.log);
    EXPECT_EQ(ReadBytes(servers->FtpRoot() + tag + "/editor.exe"), ArchiveBytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(Count(o.log, c.site + ": the added text file is left out: " + c.reason), 1)
            << ::testing::PrintToString(o.log);
        std::string page = ReadBytes(o.runDir + "/" + c.site + " _FTP.htm");
        for (std::size_t at; (at = page.find("&quot;")) != std::string::npos;) page.replace(at, 6, "\"");
        EXPECT_TRUE(Contains(page, "The added text file is left out: " + c.reason)) << page;
    }
    for (const auto& c : cases)
        EXPECT_EQ(Count(dry, "  FTP: the added text file is left out: " + c.reason), 1)
            << c.site << "\n" << ::testing::PrintToString(dry);
    for (const auto& line : dry) {
        EXPECT_FALSE(Contains(line, "Script Error")) << line;
        EXPECT_FALSE(Contains(line, "[]")) << line;
    }
    // Nothing of a dropped file reached the server, nor went outside the files folder.
    EXPECT_FALSE(Exists(servers->FtpRoot() + tag + "/readme.txt"));
    EXPECT_FALSE(Exists(gw->FilesDir + "../readme.txt"));
}

TEST_F(RunTest, RefusedLogonIsRetriedThenTheSiteFailsAndTheRunGoesOn) {
    {
        auto& site = NewSite("Alpha Refuses");
        FtpSettings(site.settings, *servers->ftpRefusing);
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/never");
        site.Script(kx::ScriptKind::HttpNew) = "x=1";
        SaveSite();
    }
    {
        auto& site = NewSite("Bravo Fine");
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/fine");
        site.Script(kx::ScriptKind::HttpNew) = "y=2";
        SaveSite();
    }
    Reload();
    const kx::SiteRow before = Row("Alpha Refuses");
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 1);
    EXPECT_EQ(o.result.failed, 1);
    const std::string page = ReadBytes(o.runDir + "/Alpha Refuses _FTP.htm");
    int attempts = 0;
    for (std::size_t at = page.find("[Unable To Connect.]"); at != std::string::npos;
         at = page.find("[Unable To Connect.]", at + 1))
        ++attempts;
    EXPECT_EQ(attempts, 4);  // three retries
    EXPECT_FALSE(Contains(page, "secret"));
    // A refused logon is no failed upload, though the logon went with it.
    EXPECT_FALSE(Contains(page, "ERROR SENDING FILE"));
    // Said once for the site, not once per attempt.
    EXPECT_EQ(Count(o.log, "Alpha Refuses -> FTP error: 530 Authentication failed."), 1)
        << ::testing::PrintToString(o.log);
    // The later steps of the failed site never ran; its row is as it was.
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0], "/fine"));
    EXPECT_EQ(Row("Alpha Refuses"), before);
    EXPECT_EQ(Row("Bravo Fine").p, "N");
}

// Each site that fails says so in one Run log line that names it and the
// reason, whatever the step and whatever went wrong; the summary keeps that
// line, and the FTP page of a logon that never went through says nothing
// was sent.
TEST_F(RunTest, EveryFailedSiteGetsOneLineWithItsReason) {
    const std::string closed = "127.0.0.1:" + std::to_string(kxtest::ClosedLoopbackPort());
    // Needs no network: the .invalid domain never resolves.
    const std::string nowhere = "nonexistent.invalid";
    const std::string gif = dir / "src/icon.gif";
    struct Case {
        std::string site;
        std::function<void(kx::SiteDefinition&)> make;
        bool update;         // the row is posted as an update
        std::string line;    // what the site's line starts with
    };
    const std::vector<Case> cases = {
        {"Ftp Refused", [&](auto& d) { FtpSettings(d.settings, *servers->ftpRefusing); }, false,
         "Ftp Refused -> FTP error: 530 Authentication failed."},
        {"Ftp Closed", [&](auto& d) { kxtest::FtpSettings(d.settings, closed, tag); }, false,
         "Ftp Closed -> FTP error: connection refused"},
        {"Ftp Nowhere", [&](auto& d) { kxtest::FtpSettings(d.settings, nowhere, tag); }, false,
         "Ftp Nowhere -> FTP error: host name could not be resolved"},
        {"Http Closed", [&](auto& d) { NewHttpSiteSettings(d, "http://" + closed + "/form"); }, false,
         "Http Closed -> HTTP error: connection refused"},
        {"Http Nowhere", [&](auto& d) { NewHttpSiteSettings(d, "http://" + nowhere + "/form"); }, false,
         "Http Nowhere -> HTTP error: host name could not be resolved"},
        {"Http Script", [&](auto& d) { NewHttpSiteSettings(d, Url("/never"), "a=%NOSUCHVAR%"); }, false,
         "Http Script -> HTTP error: its HTTP script cannot be expanded: unknown variable %NOSUCHVAR%"},
        {"Mail Script",
         [&](auto& d) {
             d.settings.useEmail = true;
             d.settings.emailToName = "script-" + tag + "@sites.example";
             d.Script(kx::ScriptKind::EmailNew) = "All 50% off";
         },
         false,
         "Mail Script -> E-mail error: its e-mail script cannot be expanded: a \"%\" starts no variable (an "
         "empty name, or no closing \"%\")"},
        {"Mail Attachment",
         [&](auto& d) {
             d.settings.useEmail = true;
             d.settings.emailToName = "attach-" + tag + "@sites.example";
             d.settings.emailAttachGif = true;
             d.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%";
         },
         false, "Mail Attachment -> E-mail error: the attachment " + gif + " cannot be read: No such file or directory"},
        {"Mail Update",
         [&](auto& d) {
             d.settings.useEmail = true;
             d.settings.emailToName = "new-only-" + tag + "@sites.example";
             d.Script(kx::ScriptKind::EmailUpdate) = "Name: %APPNAME%";
         },
         true, "Nothing to post to Mail Update: no e-mail address for updates."},
        {"Http Update", [&](auto& d) { NewHttpSiteSettings(d, Url("/never")); }, true,
         "Nothing to post to Http Update: no script address for updates."},
    };
    for (const auto& c : cases) {
        c.make(NewSite(c.site));
        SaveSite();
    }
    Reload();
    for (const auto& c : cases)
        if (c.update) list->Rows()[static_cast<std::size_t>(list->FindRow(c.site))].submit = "Update";
    // The attachment is gone by the time the run comes to it.
    fs::remove(gif);
    {
        // The dry run says the same in words, before anything is sent.
        Recorder quiet;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        ASSERT_TRUE(run.Verify().Proceed());
        const std::vector<std::string> dry = run.DryRun();
        const std::string all = ::testing::PrintToString(dry);
        for (const std::string& line :
             {std::string("  HTTP: its HTTP script cannot be expanded: unknown variable %NOSUCHVAR%: the step fails"),
              std::string("  EMAIL: its e-mail script cannot be expanded: a \"%\" starts no variable (an empty "
                          "name, or no closing \"%\"): the step fails"),
              std::string("  nothing to post: no e-mail address for updates"),
              std::string("  nothing to post: no script address for updates")})
            EXPECT_EQ(Count(dry, line), 1) << line << "\n" << all;
        for (const auto& line : dry) EXPECT_FALSE(Contains(line, "Script Error") || Contains(line, "[]")) << line;
    }

    // One site at a time, and several at once: each slot says its own.
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        settings.sitesAtOnce = jobs;
        Outcome o = Run();
        EXPECT_EQ(o.result.succeeded, 0);
        EXPECT_EQ(o.result.failed, static_cast<int>(cases.size()));
        ASSERT_EQ(o.result.sites.size(), cases.size());
        const auto json = nlohmann::json::parse(o.result.summaryJson);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.site);
            // The summary keeps the list's order.
            const int i = list->FindRow(c.site);
            ASSERT_GE(i, 0);
            ASSERT_EQ(o.result.sites[static_cast<std::size_t>(i)].site, c.site);
            // The lines that name the site with a reason: one, and the one expected.
            std::vector<std::string> said;
            for (const auto& line : o.log)
                if (line.rfind(c.site + " -> ", 0) == 0 || Contains(line, " " + c.site + ":")) said.push_back(line);
            ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(o.log);
            EXPECT_EQ(said[0].rfind(c.line, 0), 0u) << said[0];
            EXPECT_EQ(o.result.sites[i].failure, said[0]);
            EXPECT_EQ(json["sites"][i]["failure"], said[0]);
        }
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(MailsTo("attach-" + tag + "@sites.example").empty());
        EXPECT_TRUE(MailsTo("script-" + tag + "@sites.example").empty());
        // The log page of the report holds the same lines.
        const std::string logPage = ReadBytes(o.runDir + "/LogReport.htm");
        EXPECT_TRUE(Contains(logPage, "] - Ftp Refused -&gt; FTP error: 530 Authentication failed.<") ||
                    Contains(logPage, "] - Ftp Refused -> FTP error: 530 Authentication failed.<"))
            << logPage;

        // Nothing went to a server that refused the logon or was never reached,
        // and its page says no more than that; a reply's code shows once.
        for (const char* site : {"Ftp Refused", "Ftp Closed", "Ftp Nowhere"}) {
            SCOPED_TRACE(site);
            const std::string page = ReadBytes(o.runDir + "/" + site + " _FTP.htm");
            EXPECT_TRUE(Contains(page, "[Unable To Connect.]")) << page;
            EXPECT_FALSE(Contains(page, "Sending File")) << page;
            EXPECT_FALSE(Contains(page, "ERROR SENDING FILE")) << page;
        }
        const std::string refused = ReadBytes(o.runDir + "/Ftp Refused _FTP.htm");
        EXPECT_TRUE(Contains(refused, "ERR Event: 530 Authentication failed.")) << refused;
        EXPECT_FALSE(Contains(refused, "530530")) << refused;
    }
}

// One site's FTP step logs on with its first upload: one control
// connection, one USER and PASS, no round of its own before the files go.
TEST_F(RunTest, FtpStepLogsOnOnceOverOneConnection) {
    // A text file goes along with the archive, so the step has two uploads. With only one, a
    // second logon made for the second file could not be noticed.
    auto& site = NewSite("Alpha FTP");
    FtpSettings(site.settings, *servers->ftp);
    site.settings.ftpFileName = "readme.txt";
    site.Script(kx::ScriptKind::FtpNew) = "For %SITENAME%";
    SaveSite();
    Reload();
    const std::string log = servers->Path() + "ftp-commands.log";
    // All tests add to the same command log. Its length before the run marks where this run's
    // commands begin, and only the text after that point is looked at.
    const std::size_t before = ReadBytes(log).size();
    Recorder rec;
    std::vector<std::string> trace;
    rec.onFtpLine = [&trace](const std::string& line) { trace.push_back(line); };
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.succeeded, 1);
    EXPECT_EQ(ReadBytes(servers->FtpRoot() + tag + "/readme.txt"), "For Alpha FTP\r\n");

    std::vector<std::string> sent;
    std::istringstream in(ReadBytes(log).substr(before));
    for (std::string line; std::getline(in, line);) sent.push_back(line);
    // The whole conversation as text, added to each message below, so that a wrong count can be
    // understood without running the test again.
    const std::string all = ::testing::PrintToString(sent);
    EXPECT_EQ(Count(sent, "-- connected"), 1) << all;
    EXPECT_EQ(Count(sent, "USER kx"), 1) << all;
    EXPECT_EQ(Count(sent, "PASS ****"), 1) << all;
    // A change to the root directory would be a sign of an extra round of commands, apart from
    // those that the two uploads need.
    EXPECT_EQ(Count(sent, "CWD /"), 0) << all;
    EXPECT_EQ(Count(sent, "STOR editor.exe"), 1) << all;
    EXPECT_EQ(Count(sent, "STOR readme.txt"), 1) << all;

    // The trace still shows the login, the files and the transfers.
    const std::string shown = ::testing::PrintToString(trace);
    for (const std::string& line : std::vector<std::string>{"CLIENT: USER kx", "CLIENT: PASS ****",
                                    "Sending File -> " + tag + "/editor.exe",
                                    "Sending File -> " + tag + "/readme.txt"})
        EXPECT_EQ(Count(trace, line), 1) << line << "\n" << shown;
    EXPECT_EQ(Count(trace, "TRANSFER BEGIN."), 2) << shown;
    EXPECT_EQ(Count(trace, "TRANSFER END."), 2) << shown;
    // Only the reply code is compared, because the words after 230 are the server's own.
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(),
                            [](const std::string& l) { return l.rfind("SERVER: 230", 0) == 0; }))
        << shown;
    EXPECT_EQ(Count(trace, "[Unable To Connect.]"), 0) << shown;
}

TEST_F(RunTest, HttpFailuresFailTheSiteAndKeepTheReply) {
    struct Case {
        const char* site;
        const char* path;
        const char* logLine;  // what the Run log names
    };
    const Case cases[] = {
        {"Error Status", "/status/500", "Error Status -> HTTP error: The server answered HTTP status 500"},
        {"Dropped", "/drop", "Dropped -> HTTP error: "},
        {"Too Slow", "/slow/30", "Too Slow -> HTTP error: "},
    };
    settings.httpTimeOut = 1;
    for (const auto& c : cases) {
        auto& site = NewSite(c.site);
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url(c.path);
        site.settings.useEmail = true;
        site.settings.emailToName = "never-" + tag + "@x.example";
        site.Script(kx::ScriptKind::HttpNew) = "a=1";
        site.Script(kx::ScriptKind::EmailNew) = "body";
        SaveSite();
    }
    Reload();
    const auto before = list->Rows();
    Outcome o = Run();
    EXPECT_EQ(o.result.failed, 3);
    EXPECT_EQ(o.result.succeeded, 0);
    for (const auto& c : cases) {
        bool named = false;
        for (const auto& l : o.log) named = named || l.rfind(c.logLine, 0) == 0;
        EXPECT_TRUE(named) << c.site;
        EXPECT_EQ(Count(o.log, std::string("Posting Error - (") + c.site + ")"), 1) << c.site;
    }
    EXPECT_EQ(list->Rows(), before);
    EXPECT_TRUE(MailsTo("never-" + tag + "@x.example").empty());
    EXPECT_TRUE(Contains(ReadBytes(o.runDir + "/Error Status _HTTP.htm"), "Status 500"));
}

TEST_F(RunTest, RefusedRecipientFailsTheSite) {
    auto& site = NewSite("Refusing Mail");
    site.settings.useEmail = true;
    site.settings.emailToName = "nobody@refused.example";
    site.Script(kx::ScriptKind::EmailNew) = "Hello";
    SaveSite();
    Reload();
    Outcome o = Run();
    EXPECT_EQ(o.result.failed, 1);
    EXPECT_EQ(Count(o.log, "Refusing Mail -> E-mail error: the mail server refused the address nobody@refused.example"),
              1)
        << ::testing::PrintToString(o.log);
    EXPECT_EQ(Count(o.log, "Refusing Mail EMail ERROR!!!"), 1);
    EXPECT_EQ(Row("Refusing Mail").submit, "New");
}

TEST_F(RunTest, SkipStopsTheTransferAndTheRunGoesOn) {
    {
        auto& site = NewSite("Alpha Dripping");
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/drip/300");
        site.settings.useEmail = true;
        site.settings.emailToName = "after-skip-" + tag + "@x.example";
        site.Script(kx::ScriptKind::HttpNew) = "a=1";
        site.Script(kx::ScriptKind::EmailNew) = "body";
        SaveSite();
    }
    {
        auto& site = NewSite("Bravo After");
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/after");
        site.Script(kx::ScriptKind::HttpNew) = "b=1";
        SaveSite();
    }
    Reload();
    Recorder rec;
    bool skipped = false;
    rec.onHttpBytes = [&skipped](Recorder& r) {
        if (!skipped) r.run->Skip();
        skipped = true;
    };
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.failed, 1);
    EXPECT_EQ(o.result.succeeded, 1);
    EXPECT_EQ(Count(o.log, "SKIPPED -> Alpha Dripping"), 1);
    // The skip is the site's one line: the aborted transfer adds no other.
    EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(),
                            [](const std::string& l) { return l.rfind("Alpha Dripping -> ", 0) == 0; }),
              0)
        << ::testing::PrintToString(o.log);
    ASSERT_EQ(o.result.sites.size(), 2u);
    EXPECT_EQ(o.result.sites[0].failure, "SKIPPED -> Alpha Dripping");
    EXPECT_EQ(o.result.sites[1].failure, "");
    // The transfer a Skip aborted is told as skipped, not as a failure.
    EXPECT_EQ(rec.Finished("Alpha Dripping").result, kx::SiteProgress::Result::Skipped);
    EXPECT_EQ(rec.Finished("Bravo After").result, kx::SiteProgress::Result::Posted);
    EXPECT_EQ(rec.Places(), (std::vector<int>{1, 2}));
    EXPECT_EQ(rec.finished.back().total, 2);
    EXPECT_EQ(Count(o.log, "Completed HTTP Post to: Bravo After"), 1);
    EXPECT_TRUE(MailsTo("after-skip-" + tag + "@x.example").empty());
    EXPECT_EQ(Row("Alpha Dripping").submit, "New");
}

TEST_F(RunTest, ASiteWhoseLaterStepsWereSkippedIsNotMarkedPosted) {
    auto& site = NewSite("Half Done");
    FtpSettings(site.settings, *servers->ftp);
    site.settings.useHttpPost = true;
    site.settings.httpNewScriptUrl = Url("/never");
    site.Script(kx::ScriptKind::HttpNew) = "a=1";
    SaveSite();
    Reload();
    const kx::SiteRow before = Row("Half Done");
    Recorder rec;
    // The end of the upload is the moment between the two steps: FTP is done and the post has not
    // begun.
    rec.onFtpTransferEnd = [](Recorder& r) { r.run->Skip(); };
    Outcome o = Run(rec);
    EXPECT_TRUE(Exists(servers->FtpRoot() + tag + "/editor.exe"));  // the upload went through
    EXPECT_TRUE(Requests().empty());                      // the post never started
    EXPECT_EQ(o.result.failed, 1);
    // The site counts as failed and is logged as skipped although one step went through. Its row
    // stays marked, so a later run takes it up again.
    EXPECT_EQ(Count(o.log, "SKIPPED -> Half Done"), 1);
    EXPECT_EQ(Row("Half Done"), before);
}

// A Cancel between two steps of a site (FTP and HTTP, HTTP and e-mail): the
// first went out, the second never did, so the site is not posted and its
// row stays as it was; a site whose every step went out before the Cancel
// is posted.
TEST_F(RunTest, ACancelBetweenStepsLeavesTheSiteUnposted) {
    FtpSettings(NewHttpSite("Alpha Both", "/never").settings, *servers->ftp);
    SaveSite();
    {
        auto& site = NewSite("Bravo Upload");
        FtpSettings(site.settings, *servers->ftp);
        site.settings.remotePath = "\\" + tag + "/bravo/";
        fs::create_directories(servers->FtpRoot() + tag + "/bravo");
        SaveSite();
    }
    const std::string charlieTo = "charlie-" + tag + "@sites.example";
    {
        auto& site = NewHttpSite("Charlie Post Mail", "/charlie");
        site.settings.useEmail = true;
        site.settings.emailToName = charlieTo;
        site.settings.emailSubject = "New: %APPNAME%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
        SaveSite();
    }
    Reload();
    // A turn posts what the turn before left marked: a posted row is marked
    // no more.
    struct Case {
        const char* site;
        int succeeded, failed;
    };
    const Case cases[] = {
        {"Alpha Both", 0, 1},
        {"Bravo Upload", 2, 0},  // its one step was done: posted, though cancelled
        {"Charlie Post Mail", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        Reload();
        const kx::SiteRow before = Row(c.site);
        std::string current;
        Recorder rec;
        rec.onCurrentSite = [&current](const std::string& site) { current = site; };
        // The Cancel comes as the site's first step ends.
        rec.onFtpTransferEnd = [&current, &c](Recorder& r) {
            if (current == c.site) r.run->Cancel();
        };
        rec.onLog = [&c](Recorder& r, const std::string& line) {
            if (line == std::string("Completed HTTP Post to: ") + c.site) r.run->Cancel();
        };
        Outcome o = Run(rec);
        EXPECT_TRUE(o.result.cancelled);
        EXPECT_EQ(o.result.succeeded, c.succeeded);
        EXPECT_EQ(o.result.failed, c.failed);
        if (c.failed > 0) EXPECT_EQ(Row(c.site), before);
        else EXPECT_EQ(Row(c.site).submit, "Update");
        // A site the Cancel left unposted says so, once.
        const auto it = std::find_if(o.result.sites.begin(), o.result.sites.end(),
                                     [&c](const kx::SiteOutcome& s) { return s.site == c.site; });
        ASSERT_NE(it, o.result.sites.end());
        if (c.failed > 0) {
            EXPECT_EQ(it->failure, std::string(c.site) + " -> not posted: the run was cancelled before all of its "
                                                         "steps went out");
            EXPECT_EQ(Count(o.log, it->failure), 1) << ::testing::PrintToString(o.log);
        } else {
            EXPECT_EQ(it->failure, "");
        }
    }
    // What went out before each Cancel, and what never did.
    EXPECT_TRUE(Exists(servers->FtpRoot() + tag + "/editor.exe"));
    const auto requests = Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [this](const std::string& r) { return Contains(r, "/" + tag + "/charlie"); }),
              1);
    EXPECT_TRUE(MailsTo(charlieTo).empty());
}

TEST_F(RunTest, CancelInTheMiddleOfAnUploadEndsTheRunAndWritesTheReport) {
    // Replaces the small archive from SetUp() with one of 3145728 bytes. Sent to the slow server,
    // it is still on its way when the first status line with a byte count arrives.
    WriteBytes(archivePath, std::string(3 * 1024 * 1024, 'x'));
    {
        auto& site = NewSite("Alpha Slow");
        FtpSettings(site.settings, *ftpSlow);
        SaveSite();
    }
    {
        auto& site = NewSite("Bravo Later");
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/later");
        site.Script(kx::ScriptKind::HttpNew) = "b=1";
        SaveSite();
    }
    Reload();
    const kx::SiteRow later = Row("Bravo Later");
    Recorder rec;
    // May fire more than once before the upload stops, so this also relies on Cancel() being
    // callable repeatedly.
    rec.onFtpStatus = [](Recorder& r) { r.run->Cancel(); };
    Outcome o = Run(rec);
    EXPECT_TRUE(o.result.cancelled);
    EXPECT_EQ(o.result.failed, 1);
    EXPECT_EQ(o.result.succeeded, 0);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Row("Bravo Later"), later);
    // A cancelled run still writes its main page, the log page and the page of the upload that was
    // broken off.
    EXPECT_TRUE(Exists(o.result.mainReportPath));
    EXPECT_TRUE(Exists(o.runDir + "/LogReport.htm"));
    EXPECT_TRUE(Exists(o.runDir + "/Alpha Slow _FTP.htm"));
    EXPECT_EQ(rec.postingStates, (std::vector<bool>{true, false}));
}

// The desktop program starts Post() on a worker; a Cancel given before the
// worker gets there must still hold.
TEST_F(RunTest, CancelBeforePostStartsPostsNothing) {
    {
        auto& site = NewSite("Alpha FTP");
        FtpSettings(site.settings, *servers->ftp);
        SaveSite();
    }
    {
        auto& site = NewSite("Bravo HTTP");
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/never");
        site.Script(kx::ScriptKind::HttpNew) = "b=1";
        SaveSite();
    }
    {
        auto& site = NewSite("Charlie Mail");
        site.settings.useEmail = true;
        site.settings.emailToName = "submit-" + tag + "@charlie.example";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
        SaveSite();
    }
    Reload();
    const auto before = list->Rows();
    Recorder rec;
    // Built by hand because RunTest::Run() goes from Verify() to Post() directly, and the Cancel
    // has to fall between the two.
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, rec);
    ASSERT_TRUE(run.Verify().Proceed());
    run.Cancel();
    const kx::RunResult result = run.Post();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.succeeded, 0);
    // Cancelled, yet nothing failed: no site was begun, so none is counted either way.
    EXPECT_EQ(result.failed, 0);
    // SetUp() created this directory, so it exists and being empty means that no upload took
    // place. On a missing path the call would throw.
    EXPECT_TRUE(fs::is_empty(servers->FtpRoot() + tag));
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(MailsTo("submit-" + tag + "@charlie.example").empty());
    EXPECT_EQ(list->Rows(), before);
    EXPECT_TRUE(Exists(result.mainReportPath));
    EXPECT_EQ(rec.postingStates, (std::vector<bool>{true, false}));
}

TEST_F(RunTest, ASiteThatCannotBeLoadedOrHasNoStepFailsAndKeepsItsRow) {
    struct Case {
        const char* site;
        std::function<void(const std::string& settingsFile)> spoil;  // after the rows are built
        const char* logLine;  // the Run log's reason, "%s" for the settings file
    };
    const Case cases[] = {
        {"Alpha Gone", [](const std::string& f) { fs::remove(f); }, "Unable to load Alpha Gone: Unable to read %s"},
        {"Bravo Dir", [](const std::string& f) { fs::remove(f); fs::create_directories(f + "/x"); },
         "Unable to load Bravo Dir: Unable to read %s"},
        {"Charlie Idle", [](const std::string&) {},
         "Nothing to post to Charlie Idle: no script address for new listings."},
    };
    for (const auto& c : cases) {
        auto& site = NewSite(c.site);
        if (std::string(c.site) != "Charlie Idle") {
            site.settings.useHttpPost = true;
            site.settings.httpNewScriptUrl = Url("/never");
            site.Script(kx::ScriptKind::HttpNew) = "a=1";
        } else {
            site.settings.useHttpPost = true;  // no URL: nothing to post to
        }
        SaveSite();
    }
    {
        auto& site = NewSite("Delta Fine");
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/fine");
        site.Script(kx::ScriptKind::HttpNew) = "d=1";
        SaveSite();
    }
    Reload();
    const auto before = list->Rows();
    for (const auto& c : cases) c.spoil(gw->Engines().SettingsPath(c.site));

    Recorder rec;
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.failed, 3);
    EXPECT_EQ(o.result.succeeded, 1);
    for (const auto& c : cases) {
        std::string line = c.logLine;
        if (auto at = line.find("%s"); at != std::string::npos)
            line.replace(at, 2, gw->Engines().SettingsPath(c.site));
        EXPECT_EQ(Count(o.log, line), 1) << line;
        // A site that never came to a step is told as failed, with the reason.
        const kx::SiteProgress told = rec.Finished(c.site);
        EXPECT_EQ(told.result, kx::SiteProgress::Result::Failed) << c.site;
        EXPECT_EQ(told.reason, line);
        EXPECT_EQ(Row(c.site), before[list->FindRow(c.site)]) << c.site;
    }
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0], "/fine"));
    EXPECT_EQ(Row("Delta Fine").submit, "Update");
    // What the list file holds for the failed sites is what it held before.
    const std::string file = ReadBytes(root + "data/Editor_SITES.dat");
    EXPECT_TRUE(Contains(file, "Alpha Gone\xB1New\xB1")) << file;
    EXPECT_TRUE(Contains(file, "Charlie Idle\xB1New\xB1")) << file;
}

TEST_F(RunTest, ASiteListThatCannotBeStoredEndsTheRun) {
    for (const char* name : {"Alpha", "Bravo"}) {
        auto& site = NewSite(name);
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url(std::string("/") + name);
        site.Script(kx::ScriptKind::HttpNew) = "a=1";
        SaveSite();
    }
    Reload();
    // Once Alpha is under way its outcome can no longer be stored: a
    // directory takes the place of the run's journal, which stops even root.
    const std::string file = list->JournalPath("Editor");
    Recorder rec;
    rec.onCurrentSite = [&file](const std::string& site) {
        if (site != "Alpha") return;
        fs::remove(file);
        fs::create_directories(file + "/x");
    };
    Outcome o = Run(rec);
    EXPECT_TRUE(o.result.cancelled);
    EXPECT_FALSE(o.result.store.ok);
    EXPECT_EQ(o.result.store.message, kx::UnableToWrite(file));
    EXPECT_EQ(o.result.succeeded, 1);
    // Bravo is not posted: its outcome could not have been kept.
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0], "/Alpha"));
    const std::string line =
        "The site list could not be stored (" + kx::UnableToWrite(file) + "); the run ends here.";
    EXPECT_EQ(Count(o.log, line), 1);
    EXPECT_TRUE(Contains(ReadBytes(o.runDir + "/LogReport.htm"), kx::HtmlEscape(line)));
    // The end of the run still writes the list whole, Alpha's outcome in it.
    EXPECT_TRUE(Contains(ReadBytes(root + "data/Editor_SITES.dat"), "Alpha\xB1Update\xB1"));
}

TEST_F(RunTest, EachOutcomeIsJournaledAndTheListWrittenWholeOnlyAtTheEnds) {
    const char* sites[][2] = {{"Alpha", "/a"}, {"Bravo", "/status/500"}, {"Charlie", "/c"}, {"Delta", "/d"}};
    for (const auto& [name, path] : sites) {
        auto& site = NewSite(name);
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url(path);
        site.Script(kx::ScriptKind::HttpNew) = "a=1";
        SaveSite();
    }
    Reload();
    settings.resetToNoPost = true;
    const std::string file = root + "data/Editor_SITES.dat";
    const std::string journal = list->JournalPath("Editor");
    // What stood on disk as each site began.
    struct Seen {
        std::string site, journal;
        ino_t listInode = 0;
    };
    std::vector<Seen> seen;
    Recorder rec;
    rec.onCurrentSite = [&](const std::string& site) {
        if (site.empty()) return;
        struct stat st{};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        seen.push_back({site, Exists(journal) ? ReadBytes(journal) : "(none)", st.st_ino});
    };
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.succeeded, 3);
    EXPECT_EQ(o.result.failed, 1);
    ASSERT_EQ(seen.size(), 4u);
    // A failed site adds no line: its row is unchanged.
    const std::string alpha = "Alpha\tUpdate\t10/04/2024\tN\n";
    const std::string charlie = "Charlie\tUpdate\t10/04/2024\tN\n";
    // Reserved, and empty, before the first site is sent.
    EXPECT_EQ(seen[0].journal, "");
    EXPECT_EQ(seen[1].journal, alpha);
    EXPECT_EQ(seen[2].journal, alpha);
    EXPECT_EQ(seen[3].journal, alpha + charlie);
    // Written once before the first site, not again before each.
    for (const auto& s : seen) EXPECT_EQ(s.listInode, seen[0].listInode) << s.site;
    // The end folds the journal into the list.
    EXPECT_FALSE(Exists(journal));
    const std::string stored = ReadBytes(file);
    EXPECT_TRUE(Contains(stored, "Alpha\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1N\r\n")) << stored;
    EXPECT_TRUE(Contains(stored, "Bravo\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n")) << stored;
    EXPECT_TRUE(Contains(stored, "Delta\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1N\r\n")) << stored;
}

TEST_F(RunTest, ChecksBeforeTheRun) {
    Recorder rec;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, rec);
    // No value means that nothing is wrong. This first check shows that the profile from SetUp()
    // is complete, so each message below comes from the one change made for it.
    EXPECT_EQ(run.CheckProfile(), std::nullopt);

    // A reference into the workspace that the run works on, so a change made here is what the next
    // CheckProfile() reads.
    auto& app = gw->Profiles().app;
    struct Case {
        std::function<void(kx::ApplicationProfile&)> change;
        const char* message;
    };
    const Case cases[] = {
        {[](auto& a) { a.char8Name.clear(); }, "The 8 Character Filename for this app is blank."},
        {[](auto& a) { a.platform.clear(); }, "You have not selected the platform for this application"},
        {[](auto& a) { a.distStatus.clear(); }, "You have not selected the distribution for this application"},
        {[](auto& a) { a.status.clear(); }, "You have not selected the status for this application"},
        {[](auto& a) { a.localPath += ".gone"; }, "You have selected an invalid local path for this application's file."},
        {[](auto& a) { a.icoPath = "/no/such.ico"; }, "You have selected an invalid path for the Ico file."},
        {[](auto& a) { a.gifPath = "/no/such.gif"; }, "You have selected an invalid path for the Gif file."},
        {[](auto& a) { a.screenPath = "/no/such.png"; }, "You have selected an invalid path for the Screen Shot file."},
        {[](auto& a) { a.otherPath = "/no/such"; }, "You have selected an invalid path for the \"Other\" file."},
    };
    for (const auto& c : cases) {
        // Each case spoils one field and is then undone, so the defects do not pile up and the
        // order of the cases does not matter.
        const kx::ApplicationProfile saved = app;
        c.change(app);
        EXPECT_EQ(run.CheckProfile(), std::optional<std::string>(c.message));
        app = saved;
    }
    // Not restored, because no check of the profile follows.
    gw->Profiles().company.name.clear();
    EXPECT_EQ(run.CheckProfile(),
              std::optional<std::string>("You have not selected a company name for the app to submit."));

    kx::Settings s = settings;
    // The settings are a parameter and no run is needed. Blanking the name alone is enough to make
    // them incomplete.
    EXPECT_FALSE(kx::TSubmissionRun::MailSettingsMissing(s));
    s.name.clear();
    EXPECT_TRUE(kx::TSubmissionRun::MailSettingsMissing(s));
}

TEST_F(RunTest, SimtelPasswordAndRows) {
    for (const char* name : {"Simtel", "Simtel 16bit", "Other"}) {
        NewSite(name);
        SaveSite();
    }
    Reload();
    Recorder rec;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, rec);
    // The password has to be asked for only if none is held and a Simtel row is still marked. The
    // calls here and below change one of these two conditions at a time.
    EXPECT_TRUE(run.NeedsSimtelRequest(""));
    EXPECT_FALSE(run.NeedsSimtelRequest("pw"));
    // Takes the mark off both Simtel rows and leaves the others alone. With no Simtel row left to
    // post, an empty password is no longer a reason to ask.
    run.UnmarkSimtelRows();
    EXPECT_EQ(Row("Simtel").p, "N");
    EXPECT_EQ(Row("Simtel 16bit").p, "N");
    EXPECT_EQ(Row("Other").p, "Y");
    EXPECT_FALSE(run.NeedsSimtelRequest(""));

    // One call writes the password to both site files, in the encrypted form that begins with
    // ENC1: and not as plain text.
    ASSERT_TRUE(run.WriteSimtelPassword("upload-pw"));
    for (const char* file : {"Simtel.ini", "Simtel 16bit.ini"}) {
        const std::string text = ReadBytes(root + "sites/" + file);
        EXPECT_TRUE(Contains(text, "LOGIN_PASSWORD=ENC1:")) << file;
        EXPECT_FALSE(Contains(text, "upload-pw")) << file;
    }
    // Loading a site decrypts the password again, which shows that the stored form can be read
    // back and is not merely unreadable.
    ASSERT_TRUE(gw->Engines().LoadSite("Simtel 16bit"));
    EXPECT_EQ(gw->Engines().Current().settings.loginPassword, "upload-pw");
}

// Two processes must never run on one workspace: each would post every site.
// The line a front end prints per finished site: tenths of a second,
// rounded with the carry into the seconds, never a locale's comma.
TEST(SiteProgressLineTest, PlaceResultAndTime) {
    using R = kx::SiteProgress::Result;
    struct Case {
        R result;
        double seconds;
        const char* reason;
        const char* line;
    };
    const Case cases[] = {
        {R::Posted, 0.44, "", "[3/12] Big Site: posted in 0.4 s"},
        {R::Posted, 59.96, "", "[3/12] Big Site: posted in 60.0 s"},
        {R::Posted, 0.0, "", "[3/12] Big Site: posted in 0.0 s"},
        {R::Failed, 1.25, "Posting Error - (Big Site)", "[3/12] Big Site: failed in 1.3 s: Posting Error - (Big Site)"},
        {R::Failed, 2, "", "[3/12] Big Site: failed in 2.0 s: the site was not posted"},
        {R::Skipped, 0.3, "", "[3/12] Big Site: skipped after 0.3 s"},
        {R::Cancelled, 125.04, "", "[3/12] Big Site: cancelled after 125.0 s"},
    };
    for (const auto& c : cases) {
        kx::SiteProgress p;
        p.site = "Big Site";
        p.place = 3;
        p.total = 12;
        p.result = c.result;
        p.seconds = c.seconds;
        p.reason = c.reason;
        EXPECT_EQ(kx::SiteProgressLine(p), c.line);
    }
}

// Two processes must never run on one workspace: each would post every site.
TEST(WorkspaceLockTest, ASecondWriterIsRefusedAndTheHolderNamed) {
    TempDir dir;
    // The workspace path without its closing slash, as the message spells it. The child below also
    // uses this form and still meets the same lock.
    const std::string ws = dir.Path().substr(0, dir.Path().size() - 1);
    const std::string inUse = "The workspace " + ws + " is in use by another Kestrix (process " +
                              std::to_string(getpid()) + ").";
    kx::WorkspaceLock first;
    ASSERT_TRUE(first.Acquire(dir.Path()));
    EXPECT_TRUE(first.Held());

    // Another open of the lock file is refused, even in the same process.
    kx::WorkspaceLock second;
    // A refusal sets Busy() and leaves Held() false, so a caller can tell a workspace that is in
    // use from one that was locked for itself.
    kx::Status st = second.Acquire(dir.Path());
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.message, inUse);
    EXPECT_TRUE(second.Busy());
    EXPECT_FALSE(second.Held());

    // Another process is refused and names this one.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child needs only the writing end. It sends the refusal text through the pipe,
        // because an EXPECT that fails in the child would not be counted by the parent.
        close(out[0]);
        kx::WorkspaceLock lock;
        const kx::Status refused = lock.Acquire(ws);
        const ssize_t n = write(out[1], refused.message.data(), refused.message.size());
        // _exit() ends the child at once, without running destructors for its copies of the
        // parent's objects or going on with the test program. Status 0 means refused, busy and
        // message written.
        _exit(!refused.ok && lock.Busy() && n >= 0 ? 0 : 1);
    }
    // Needed before the loop below: as long as this process holds a writing end open, read() would
    // not report the end of the data and the test would hang.
    close(out[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(said, inUse);

    // The object that was refused before can try again, and succeeds once the holder has let go.
    first.Release();
    EXPECT_TRUE(second.Acquire(dir.Path()));
}

TEST(WorkspaceLockTest, TheLockEndsWithTheProcessThatHeldIt) {
    TempDir dir;
    int ready[2];
    // The pipe replaces a delay: the parent waits for one byte, which the child sends only after
    // its attempt to take the lock.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        kx::WorkspaceLock lock;
        const char c = lock.Acquire(dir.Path()).ok ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        // pause() returns after a signal has been handled, hence the loop.
        for (;;) pause();  // held until killed, never released by hand
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');

    kx::WorkspaceLock lock;
    kx::Status st = lock.Acquire(dir.Path());
    EXPECT_FALSE(st.ok);
    // Holder() gives the other process as a number, the same one that the message spells out.
    EXPECT_EQ(lock.Holder(), child);
    EXPECT_TRUE(Contains(st.message, "(process " + std::to_string(child) + ").")) << st.message;

    // SIGKILL cannot be caught, so neither Release() nor a destructor runs in the child. What
    // frees the lock is the end of the process.
    kill(child, SIGKILL);
    int status = 0;
    // Only when waitpid() has returned is the child certain to be gone; trying the lock right
    // after kill() could still find it held.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(lock.Acquire(dir.Path()));
    // The new holder's number replaces the child's completely, with nothing of the old text left
    // behind it.
    EXPECT_EQ(kxtest::ReadBytes(dir / kx::kWorkspaceLockFile), std::to_string(getpid()) + "\n");
}

// ---------------------------------------------------------------------------
// Stored passwords that this computer cannot read (the per-user store was
// reset, or the workspace came from another account): never sent or written
// back empty, and the step that needs one fails saying which.

TEST_F(RunTest, UnreadableFtpPasswordFailsItsStepAndStaysStored) {
    FtpSettings(NewSite("Alpha FTP").settings, *servers->ftp);
    SaveSite();
    Reload();
    const std::string ini = root + "sites/Alpha FTP.ini";
    const std::string before = ReadBytes(ini);
    // Makes sure there is a stored password to lose; without one the rest of the test would prove
    // nothing.
    ASSERT_TRUE(Contains(before, "LOGIN_PASSWORD=ENC1:"));
    // Removing the per-user file leaves the ENC1: text in the site file with nothing to decrypt
    // it.
    fs::remove(dir / "user.ini");

    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 0);
    EXPECT_EQ(o.result.failed, 1);
    const std::string line = "Alpha FTP -> FTP error: " + kx::UnreadableLoginPasswordNotice("Alpha FTP");
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), line), 1) << ::testing::PrintToString(o.log);
    EXPECT_FALSE(Exists(servers->FtpRoot() + tag + "/editor.exe"));
    // Byte for byte the same file: the run did not write the site back with the empty password it
    // had loaded, so the stored one can be read again if the per-user file returns.
    EXPECT_EQ(ReadBytes(ini), before);
}

TEST_F(RunTest, UnreadableMailAndProxyPasswordsFailTheirSteps) {
    {
        auto& site = NewSite("Bravo HTTP");
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url("/submit");
        site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%";
        SaveSite();
    }
    {
        auto& site = NewSite("Charlie Mail");
        site.settings.useEmail = true;
        site.settings.emailToName = "submit-" + tag + "@charlie.example";
        site.settings.emailSubject = "New: %APPNAME%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
        SaveSite();
    }
    Reload();
    kx::Settings stored = settings;
    stored.smtpUserName = "kx";
    stored.smtpPassword = "m4il";
    const auto colon = servers->http->HostPort().rfind(':');
    stored.proxy = servers->http->HostPort().substr(0, colon);
    stored.port = servers->http->HostPort().substr(colon + 1);
    stored.proxyUserName = "px";
    stored.proxyPassword = "pr0xy";
    ASSERT_TRUE(gw->SettingsStore().SaveDialogSettings(stored));
    ASSERT_TRUE(gw->SettingsStore().SaveSmtpLogon(stored));
    fs::remove(dir / "user.ini");
    ASSERT_TRUE(gw->SettingsStore().LoadSettings(settings));
    ASSERT_EQ(settings.smtpPassword, "");
    ASSERT_EQ(settings.proxyPassword, "");

    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 0);
    EXPECT_EQ(o.result.failed, 2);
    const std::string mail = std::string("Charlie Mail -> E-mail error: ") + kx::UnreadableSmtpPassword();
    const std::string proxy = std::string("Bravo HTTP -> HTTP error: ") + kx::UnreadableProxyPassword();
    for (const auto& line : {mail, proxy})
        EXPECT_EQ(std::count(o.log.begin(), o.log.end(), line), 1) << line << "\n"
                                                                 << ::testing::PrintToString(o.log);
    EXPECT_TRUE(MailsTo("submit-" + tag + "@charlie.example").empty());
    EXPECT_TRUE(Requests().empty());
}

// Every run starts by writing the held Simtel password into both Simtel
// sites, even a run refused later for missing mail settings.
TEST_F(RunTest, UnreadableSimtelPasswordIsNotWrittenBackEmpty) {
    for (const char* name : {"Simtel", "Simtel 16bit"}) {
        NewSite(name);
        SaveSite();
    }
    Reload();
    ASSERT_TRUE(kx::WriteSimtelPassword(*gw, "upload-pw"));
    const std::vector<std::string> files = {root + "sites/Simtel.ini", root + "sites/Simtel 16bit.ini"};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(ReadBytes(f));
    fs::remove(dir / "user.ini");

    std::string notice;
    EXPECT_EQ(kx::ReadSimtelPassword(*gw, &notice), "");
    EXPECT_EQ(notice, kx::UnreadableSimtelPassword());
    Recorder rec;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, rec);
    ASSERT_TRUE(run.WriteSimtelPassword(""));
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadBytes(files[i]), before[i]) << files[i];

    // A password typed anew replaces it.
    ASSERT_TRUE(run.WriteSimtelPassword("new-pw"));
    EXPECT_EQ(kx::ReadSimtelPassword(*gw, &notice), "new-pw");
    EXPECT_EQ(notice, "");
}

// Every run writes the password first: one the files hold already, sealed
// with the key in use, leaves them (and so the site folder) as they are.
TEST_F(RunTest, TheSameSimtelPasswordIsNotWrittenAgain) {
    for (const char* name : {"Simtel", "Simtel 16bit"}) {
        NewSite(name);
        SaveSite();
    }
    Reload();
    ASSERT_TRUE(kx::WriteSimtelPassword(*gw, "upload-pw"));
    const std::string simtel = root + "sites/Simtel.ini", simtel16 = root + "sites/Simtel 16bit.ini";
    struct stat before{}, after{};
    ASSERT_EQ(::stat(simtel.c_str(), &before), 0);
    const std::string bytes = ReadBytes(simtel);

    ASSERT_TRUE(kx::WriteSimtelPassword(*gw, "upload-pw"));
    ASSERT_EQ(::stat(simtel.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // a save would have put a new file in its place
    EXPECT_EQ(ReadBytes(simtel), bytes);

    // Readable by others: written again, for its owner alone.
    ASSERT_EQ(::chmod(simtel16.c_str(), 0644), 0);
    ASSERT_TRUE(kx::WriteSimtelPassword(*gw, "upload-pw"));
    ASSERT_EQ(::stat(simtel16.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // Another password is written.
    ASSERT_TRUE(kx::WriteSimtelPassword(*gw, "other-pw"));
    ASSERT_EQ(::stat(simtel.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(kx::ReadSimtelPassword(*gw), "other-pw");
}

// ---------------------------------------------------------------------------
// Six sites take the archive zipped, three at a time: the application's
// file is compressed once for all of them, and each still receives what it
// asked for (the file alone, or with its own text inside or beside it).
TEST_F(RunTest, TheArchiveIsZippedOnceForEverySiteOfARun) {
    using Mode = kx::AddedTextMode;
    struct Case {
        const char* name;
        bool text;  // the site adds a text file of its own
        Mode mode;
        bool shortName;
    };
    const Case cases[] = {
        {"Plain One", false, Mode::IncludeInZip, true}, {"Plain Two", false, Mode::IncludeInZip, false},
        {"Text In", true, Mode::IncludeInZip, true},    {"Text In Long", true, Mode::IncludeInZip, false},
        {"Text Apart", true, Mode::AddToUpload, true},  {"Text Both", true, Mode::Both, true},
    };
    for (const Case& c : cases) {
        auto& site = NewSite(c.name);
        auto& s = site.settings;
        FtpSettings(s, *servers->ftp);
        s.remotePath = "\\" + tag + "/" + c.name + "/";
        fs::create_directories(servers->FtpRoot() + tag + "/" + c.name);
        s.useZipFile = true;
        s.use8x3FileName = c.shortName;
        s.addedTextMode = c.mode;
        s.ftpFileName = "%SITENAME%.txt";
        if (c.text) site.Script(kx::ScriptKind::FtpNew) = "For %SITENAME%";
        SaveSite();
    }
    Reload();
    settings.sitesAtOnce = 3;
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 6);
    EXPECT_EQ(o.archivesZipped, 1);

    // The archive as zipping the file alone makes it.
    const std::string alone = dir / "alone.zip";
    ASSERT_TRUE(kx::ZipCreate(alone, {archivePath}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = servers->FtpRoot() + tag + "/" + c.name + "/";
        // Both ways of naming it give editor.zip for editor.exe.
        const std::string zip = got + "editor.zip";
        std::vector<std::string> names;
        ASSERT_TRUE(kx::ZipList(zip, names));
        std::sort(names.begin(), names.end());
        const std::string text = std::string(c.name) + ".txt";
        const bool inside = c.text && c.mode == Mode::IncludeInZip;
        const std::vector<std::string> expected =
            inside ? std::vector<std::string>{text, "editor.exe"} : std::vector<std::string>{"editor.exe"};
        EXPECT_EQ(names, expected);
        std::string bytes;
        ASSERT_TRUE(kx::ZipRead(zip, "editor.exe", bytes));
        EXPECT_EQ(bytes, ArchiveBytes());
        if (inside) {
            ASSERT_TRUE(kx::ZipRead(zip, text, bytes));
            EXPECT_EQ(bytes, "For " + std::string(c.name) + "\r\n");
        } else {
            // Byte for byte what zipping the file for this site alone sent.
            EXPECT_EQ(ReadBytes(zip), ReadBytes(alone));
        }
        const bool beside = c.text && c.mode != Mode::IncludeInZip;
        EXPECT_EQ(Exists(got + text), beside);
        if (beside) {
            EXPECT_EQ(ReadBytes(got + text), "For " + std::string(c.name) + "\r\n");
        }
    }
    // The shared archive goes with the run, as the slots' folders do.
    for (const auto& e : fs::directory_iterator(gw->FilesDir))
        EXPECT_FALSE(e.is_directory()) << e.path();
}

// A file that changes during a run goes out as it is when each site is
// posted: zipped again, once, for the sites after the change.
TEST_F(RunTest, AnArchiveChangedDuringTheRunIsZippedAgain) {
    for (const char* name : {"First", "Second", "Third"}) {
        auto& s = NewSite(name).settings;
        FtpSettings(s, *servers->ftp);
        s.remotePath = "\\" + tag + "/" + name + "/";
        fs::create_directories(servers->FtpRoot() + tag + "/" + name);
        s.useZipFile = true;
        s.use8x3FileName = true;
        SaveSite();
    }
    Reload();
    const std::string changed = ArchiveBytes() + "version 2";
    Recorder rec;
    bool rewritten = false;
    rec.onFtpTransferEnd = [&](Recorder&) {
        if (rewritten) return;
        rewritten = true;
        WriteBytes(archivePath, changed);
    };
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.succeeded, 3);
    EXPECT_EQ(o.archivesZipped, 2);
    for (auto [name, expected] : {std::pair{"First", ArchiveBytes()}, std::pair{"Second", changed},
                                  std::pair{"Third", changed}}) {
        std::string bytes;
        ASSERT_TRUE(kx::ZipRead(servers->FtpRoot() + tag + "/" + name + "/editor.zip", "editor.exe", bytes))
            << name;
        EXPECT_EQ(bytes, expected) << name;
    }
}

// Several sites at once

namespace {

// The bytes of every file under `root` by relative path; a zip is listed by
// its entries, since an archive made again differs in its time stamps only.
std::map<std::string, std::string> FilesUnder(const std::string& root) {
    // The map is ordered by path, so two of them can be compared directly whatever order the
    // directory was walked in.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.path().extension() == ".zip") {
            std::vector<std::string> names;
            EXPECT_TRUE(kx::ZipList(e.path().string(), names)) << rel;
            std::sort(names.begin(), names.end());
            std::string listing;
            for (const auto& n : names) {
                std::string bytes;
                EXPECT_TRUE(kx::ZipRead(e.path().string(), n, bytes)) << rel << " " << n;
                // An archive becomes one line such as editor.exe=HASH;notes.txt=HASH; with its
                // names sorted, so neither time stamps nor the order of entries count, while a
                // changed byte in any entry does.
                listing += n + "=" + Sha256(bytes) + ";";
            }
            files[rel] = listing;
        } else {
            files[rel] = Sha256(ReadBytes(e.path().string()));
        }
    }
    return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so `to` may contain `from` without being
    // replaced again. `from` must not be empty, since an empty text is found at every position and
    // the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "EPRT |1|127.0.0.1|PORT|" and "passive mode (|||PORT|)" without the port,
// which is whatever was free.
std::string WithoutPorts(std::string text) {
    for (const std::string mark : {"EPRT |1|127.0.0.1|", "passive mode (|||"}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            std::size_t end = at + mark.size();
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            text.replace(at + mark.size(), end - at - mark.size(), "PORT");
        }
    }
    return text;
}

}  // namespace

// The same workspace posted one site at a time and four at a time: the same
// outcomes, the same site list file, the same report pages (the sites in
// the list's order), the same Run log lines and the same uploads, posts and
// mails at the servers, order aside.
TEST_F(RunTest, FourSitesAtOnceDoWhatOneAtATimeDoes) {
    // Three sites share this recipient. The subject and body name the site, so the mails can still
    // be told apart.
    const std::string mailTo = "four-" + tag + "@sites.example";
    const auto mailSite = [&](kx::SiteDefinition& site, const std::string& to) {
        site.settings.useEmail = true;
        site.settings.emailToName = to;
        site.settings.emailSubject = "New: %APPNAME% for %SITENAME%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\nSite: %SITENAME%\r\n";
    };
    const std::string form = "app=%APPNAME%&site=%SITENAME%";
    for (const char* name : {"Zip In", "Zip Apart"}) {
        auto& site = NewSite(name);
        auto& s = site.settings;
        FtpSettings(s, *servers->ftp);
        // Both sites send an archive called editor.zip, so each needs its own remote directory or
        // one upload would replace the other.
        s.remotePath = "\\" + tag + "/" + name + "/";
        s.useZipFile = true;
        s.use8x3FileName = true;
        s.addedTextMode = std::string(name) == "Zip In" ? kx::AddedTextMode::IncludeInZip
                                                        : kx::AddedTextMode::AddToUpload;
        s.ftpFileName = "%SITENAME%.txt";
        site.Script(kx::ScriptKind::FtpNew) = "For %SITENAME%\r\n";
        SaveSite();
    }
    {
        auto& site = NewHttpSite("All Three", "/all", form);
        FtpSettings(site.settings, *servers->ftp);
        site.settings.remotePath = "\\" + tag + "/All Three/";
        mailSite(site, mailTo);
        site.settings.emailSendCopy = true;
        site.settings.emailAttachGif = true;
        SaveSite();
    }
    // FTP is refused, so the HTTP step that follows it may not run with either number of slots.
    FtpSettings(NewHttpSite("Refuses", "/never", form).settings, *servers->ftpRefusing);
    SaveSite();
    mailSite(NewHttpSite("Status 500", "/status/500", form), "never-" + tag + "@sites.example");
    SaveSite();
    NewSite("Nothing Set");
    SaveSite();
    NewHttpSite("Not Marked", "/unmarked", form);
    SaveSite();
    for (const char* name : {"Post One", "Post Two", "Post Three"}) {
        // name + 5 moves the pointer past "Post ", so the paths are /post/One, /post/Two and
        // /post/Three.
        NewHttpSite(name, std::string("/post/") + (name + 5), form);
        SaveSite();
    }
    for (const char* name : {"Mail One", "Mail Two"}) {
        auto& site = NewSite(name);
        mailSite(site, mailTo);
        SaveSite();
    }
    Reload();
    // The mark is taken away and the list saved, so the change is part of the copy made below and
    // both runs leave this site out.
    list->Rows()[static_cast<std::size_t>(list->FindRow("Not Marked"))].p = "N";
    ASSERT_TRUE(list->SaveAppSiteList("Editor"));
    settings.ftpRetries = 1;
    for (const auto& d : {"Zip In", "Zip Apart", "All Three"}) fs::create_directories(servers->FtpRoot() + tag + "/" + d);
    // Taken after the last change to the workspace. Both runs start from this state, and a
    // difference between them can then come only from the number of slots.
    const std::string before = dir / "before/";
    fs::copy(root, before, fs::copy_options::recursive);

    // Everything one run left behind, in a form that can be compared. What depends on which site
    // finishes first is sorted; the site list and the pages are not, since their order has to be
    // the same.
    struct Seen {
        kx::RunResult result;
        std::vector<std::string> log;      // sorted
        std::string siteList;
        std::map<std::string, std::string> pages;  // name: text, paths made alike
        std::map<std::string, std::string> uploads;
        std::vector<std::string> requests;  // sorted
        std::vector<std::string> mails;     // sorted
        std::vector<std::string> inFlight;  // what Current Site showed
    };
    // The server's request log is not emptied between the two runs, so this remembers where the
    // second one begins.
    std::size_t requestsSeen = 0;
    // Does one run with the given number of sites at a time, collects what it left, then puts the
    // workspace and the servers back for the next. The collecting has to be finished first, as the
    // second half deletes those files.
    const auto post = [&](long atOnce) {
        Seen seen;
        settings.sitesAtOnce = atOnce;
        Recorder rec;
        rec.onCurrentSite = [&seen](const std::string& s) { seen.inFlight.push_back(s); };
        Outcome o = Run(rec);
        seen.result = o.result;
        seen.log = o.log;
        std::sort(seen.log.begin(), seen.log.end());
        seen.siteList = ReadBytes(gw->Profiles().AppSiteListPath("Editor"));
        // The journal has to be folded into the list by the end of the run, whichever number of
        // slots was used.
        EXPECT_FALSE(Exists(gw->Profiles().AppSiteJournalPath("Editor")));
        for (const auto& name : o.reportFiles) {
            // Each slot has a folder of its own for the archive it sends,
            // and each data connection gets whatever port is free.
            std::string text = Replace(ReadBytes(o.runDir + "/" + name), root, "WS/");
            // Paths also occur as file URLs, where the plain replacement may not match, so that
            // form is replaced as well.
            text = Replace(text, kx::FileUrl(root), "WS/");
            for (const char* slot : {"files/slot1/", "files/slot2/", "files/slot3/", "files/slot4/"})
                text = Replace(text, slot, "files/");
            text = WithoutPorts(text);
            if (name == "LogReport.htm") {
                // Its lines come in the order the sites finished.
                std::vector<std::string> lines = kx::SplitLines(text);
                std::sort(lines.begin(), lines.end());
                text.clear();
                for (const auto& l : lines) text += l + "\n";
            }
            seen.pages[name] = text;
        }
        seen.uploads = FilesUnder(servers->FtpRoot() + tag);
        std::vector<std::string> requests = Requests();
        seen.requests.assign(requests.begin() + static_cast<long>(requestsSeen), requests.end());
        requestsSeen = requests.size();
        std::sort(seen.requests.begin(), seen.requests.end());
        for (const auto& to : {mailTo, "ann-" + tag + "@acme.example"})
            for (const auto& m : MailsTo(to)) seen.mails.push_back(m);
        std::sort(seen.mails.begin(), seen.mails.end());
        // The next run starts from the same workspace and empty servers.
        for (const auto& to : {mailTo, "ann-" + tag + "@acme.example"})
            for (const auto& m : kxtest::SpooledMailsTo(servers->Spool(), to)) {
                fs::remove(m);
                // Each spooled mail has a .json file of the same name beside it, which goes with
                // it.
                fs::remove(fs::path(m).replace_extension(".json"));
            }
        for (const auto& e : fs::recursive_directory_iterator(servers->FtpRoot() + tag))
            if (e.is_regular_file()) fs::remove(e.path());
        // The list was built on *gw and has to go before it. Both are closed before the directory
        // below them is replaced.
        list.reset();
        gw.reset();
        fs::remove_all(root);
        fs::copy(before, root, fs::copy_options::recursive);
        // The same user.ini as before, so the passwords stored in the copied site files can still
        // be read.
        gw = std::make_unique<kx::TGWide>(root, dir / "user.ini");
        EXPECT_TRUE(gw->InitWorkspace()) << gw->InitError;
        list = std::make_unique<kx::TAppSiteList>(*gw);
        Reload();
        return seen;
    };
    const Seen one = post(1);
    const Seen four = post(4);

    EXPECT_EQ(one.result.succeeded, 8);  // the zips, All Three, three posts, two mails
    EXPECT_EQ(one.result.failed, 3);     // Refuses, Status 500, Nothing Set
    EXPECT_EQ(four.result.succeeded, one.result.succeeded);
    EXPECT_EQ(four.result.failed, one.result.failed);
    // Not Marked is left out of both totals above: 8 and 3 make eleven, while the list has twelve
    // sites.
    EXPECT_EQ(four.result.skipped, one.result.skipped);
    EXPECT_FALSE(four.result.cancelled);
    EXPECT_TRUE(four.result.store);
    EXPECT_TRUE(four.result.report);
    EXPECT_EQ(four.log, one.log);
    EXPECT_EQ(four.siteList, one.siteList);
    EXPECT_EQ(four.pages, one.pages);
    EXPECT_EQ(four.uploads, one.uploads);
    EXPECT_EQ(four.uploads.size(), 4u);  // two zips, one text apart, All Three's archive
    EXPECT_EQ(four.requests, one.requests);
    // All Three, Status 500 and the three posts. Refuses stopped at its upload, and Not Marked was
    // not taken up.
    EXPECT_EQ(four.requests.size(), 5u);
    EXPECT_EQ(four.mails, one.mails);
    EXPECT_EQ(four.mails.size(), 4u);  // All Three, its copy, Mail One, Mail Two
    // One at a time shows one site; four at a time showed several at once,
    // in the list's order.
    EXPECT_TRUE(std::none_of(one.inFlight.begin(), one.inFlight.end(),
                             [](const std::string& s) { return Contains(s, ", "); }));
    // The text with the comma after it means that at least one more site was named behind All
    // Three.
    EXPECT_TRUE(std::any_of(four.inFlight.begin(), four.inFlight.end(),
                            [](const std::string& s) { return Contains(s, "All Three, "); }));
    // The last notice is an empty one, so the display does not keep showing a site after the run.
    EXPECT_EQ(four.inFlight.back(), "");
    // Nothing of the slots' own folders is left.
    for (const auto& e : fs::directory_iterator(gw->FilesDir))
        EXPECT_FALSE(e.is_directory()) << e.path();
}

// Skip skips every site in flight; the run goes on with the next ones.
// Cancel stops every site in flight and posts no further one.
TEST_F(RunTest, SkipAndCancelReachEverySiteInFlight) {
    for (const char* name : {"Drip One", "Drip Two", "Drip Three"}) {
        NewHttpSite(name, "/drip/300");
        SaveSite();
    }
    NewHttpSite("Later", "/later", "b=1");
    SaveSite();
    Reload();
    settings.sitesAtOnce = 3;
    const std::string allThree = "Drip One, Drip Three, Drip Two";  // the list is sorted
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Skip");
        Reload();
        const auto rowsBefore = list->Rows();
        const std::size_t requestsBefore = Requests().size();
        Recorder rec;
        std::atomic<bool> allInFlight{false}, done{false};
        rec.onCurrentSite = [&](const std::string& s) {
            if (s == allThree) allInFlight = true;
        };
        rec.onHttpBytes = [&](Recorder& r) {
            // The display names a site before its request goes out: wait
            // until the server has all three, so every one is in flight.
            if (!allInFlight || Requests().size() < requestsBefore + 3 || done.exchange(true)) return;
            if (cancel) r.run->Cancel();
            else r.run->Skip();
        };
        Outcome o = Run(rec);
        ASSERT_TRUE(done);
        EXPECT_EQ(o.result.cancelled, cancel);
        EXPECT_EQ(o.result.failed, 3);
        EXPECT_EQ(o.result.succeeded, cancel ? 0 : 1);
        for (const char* name : {"Drip One", "Drip Two", "Drip Three"}) {
            EXPECT_EQ(Count(o.log, std::string("SKIPPED -> ") + name), cancel ? 0 : 1) << name;
            EXPECT_EQ(Row(name), rowsBefore[static_cast<std::size_t>(list->FindRow(name))]);
            EXPECT_TRUE(Exists(o.runDir + "/" + name + " _HTTP.htm")) << name;
        }
        const std::vector<std::string> requests = Requests();
        const bool laterPosted = std::any_of(requests.begin() + static_cast<long>(requestsBefore),
                                             requests.end(),
                                             [](const std::string& r) { return Contains(r, "/later"); });
        EXPECT_EQ(laterPosted, !cancel);
        EXPECT_EQ(Row("Later").submit, cancel ? "New" : "Update");
        // Each site in flight is told once, as what cut it short; the places
        // count the sites in the order they finished.
        for (const char* name : {"Drip One", "Drip Two", "Drip Three"})
            EXPECT_EQ(rec.Finished(name).result,
                      cancel ? kx::SiteProgress::Result::Cancelled : kx::SiteProgress::Result::Skipped)
                << name;
        EXPECT_EQ(rec.Places(), cancel ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{1, 2, 3, 4}));
        if (!cancel) {
            EXPECT_EQ(rec.Finished("Later").result, kx::SiteProgress::Result::Posted);
        }
        for (const auto& p : rec.finished) EXPECT_EQ(p.total, 4) << p.site;
        EXPECT_TRUE(Exists(o.result.mainReportPath));
        EXPECT_EQ(rec.postingStates, (std::vector<bool>{true, false}));
    }
}

// An outcome that cannot be stored ends a run of several at once as it ends
// one at a time: no site is taken up after it, and the failure is said
// once. The sites in flight are not cut off, since their servers are
// receiving them already: they finish, and the list written whole at the
// end keeps their outcomes.
TEST_F(RunTest, AStoreFailureLetsTheSitesInFlightFinish) {
    const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"};
    for (const char* name : names) {
        const std::string n = name;
        // Alpha ends while Bravo is still being sent.
        NewHttpSite(name, n == "Alpha" ? "/drip/2" : n == "Bravo" ? "/drip/10" : "/" + n);
        SaveSite();
    }
    Reload();
    settings.sitesAtOnce = 2;
    const std::string file = list->JournalPath("Editor");
    Recorder rec;
    std::atomic<bool> blocked{false};
    rec.onCurrentSite = [&](const std::string& sites) {
        if (sites != "Alpha, Bravo" || blocked.exchange(true)) return;
        fs::remove(file);
        fs::create_directories(file + "/x");
    };
    Outcome o = Run(rec);
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(o.result.cancelled);
    EXPECT_FALSE(o.result.store.ok);
    EXPECT_EQ(o.result.store.message, kx::UnableToWrite(file));
    const std::string line =
        "The site list could not be stored (" + kx::UnableToWrite(file) + "); the run ends here.";
    EXPECT_EQ(Count(o.log, line), 1);
    // Bravo was in flight: it is posted, not cut off and counted failed.
    EXPECT_EQ(Count(o.log, "Completed HTTP Post to: Bravo"), 1) << ::testing::PrintToString(o.log);
    EXPECT_EQ(o.result.failed, 0);
    EXPECT_LT(Requests().size(), std::size(names));
    // Every site that took its post has it in the list written at the end.
    const std::string stored = ReadBytes(root + "data/Editor_SITES.dat");
    int posted = 0;
    for (const char* name : names)
        if (Count(o.log, std::string("Completed HTTP Post to: ") + name) == 1) {
            ++posted;
            EXPECT_TRUE(Contains(stored, std::string(name) + "\xB1Update\xB1")) << name;
        }
    EXPECT_GE(posted, 2);
    EXPECT_EQ(posted, o.result.succeeded) << ::testing::PrintToString(o.log);
}

// Several at once, a site's post is on disk by the time its slot lets it go
// and takes up the next site: a kill then can double only the sites still
// in flight, never ones the server had long since, waiting on slower ones.
TEST_F(RunTest, ASlotJournalsItsPostBeforeTakingTheNextSite) {
    const std::vector<std::string> names = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    for (const auto& name : names) {
        // Alpha stays in flight while the others come and go.
        NewHttpSite(name, name == "Alpha" ? "/drip/10" : "/" + name);
        SaveSite();
    }
    Reload();
    settings.sitesAtOnce = 3;
    const std::string journal = list->JournalPath("Editor");
    Recorder rec;
    std::set<std::string> inFlight, left, unjournalled;
    rec.onCurrentSite = [&](const std::string& text) {
        std::set<std::string> now;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(", ", at), text.size());
            now.insert(text.substr(at, end - at));
            at = end + 2;
        }
        const std::string lines = "\n" + ReadBytes(journal);
        for (const auto& site : inFlight)
            if (!now.contains(site)) {
                left.insert(site);
                if (!Contains(lines, "\n" + site + "\tUpdate\t")) unjournalled.insert(site);
            }
        inFlight = std::move(now);
    };
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.succeeded, static_cast<int>(names.size())) << ::testing::PrintToString(o.log);
    EXPECT_EQ(left, std::set<std::string>(names.begin(), names.end()));
    EXPECT_TRUE(unjournalled.empty()) << ::testing::PrintToString(unjournalled);
}

// The journal's room is taken before anything is sent: a journal that
// cannot be made ends the run before its first site, one at a time or
// several at once, and the list stays as it was.
TEST_F(RunTest, AJournalThatCannotBeReservedSendsNothing) {
    for (const char* name : {"Alpha", "Bravo"}) {
        NewHttpSite(name, std::string("/") + name);
        SaveSite();
    }
    for (const long atOnce : {1L, 3L}) {
        SCOPED_TRACE(atOnce);
        Reload();
        const std::string before = ReadBytes(root + "data/Editor_SITES.dat");
        const std::string file = list->JournalPath("Editor");
        fs::create_directories(file + "/x");
        settings.sitesAtOnce = atOnce;
        const std::size_t requestsBefore = Requests().size();
        Outcome o = Run();
        EXPECT_TRUE(o.result.cancelled);
        EXPECT_EQ(o.result.store.message, kx::UnableToWrite(file));
        EXPECT_EQ(o.result.succeeded + o.result.failed, 0);
        EXPECT_EQ(Requests().size(), requestsBefore);
        EXPECT_EQ(Count(o.log, "The site list could not be stored (" + kx::UnableToWrite(file) +
                                   "); the run ends here."),
                  1);
        fs::remove_all(file);
        EXPECT_EQ(ReadBytes(root + "data/Editor_SITES.dat"), before);
    }
}

// A site named in both site lists has two rows; a run posts it once, says
// so, and both rows take the outcome, in memory, in the file and after the
// next load. The same one at a time and several at once.
TEST_F(RunTest, ASiteListedTwiceIsPostedOnce) {
    for (const char* name : {"Alpha", "Bravo"}) {
        NewHttpSite(name, std::string("/") + name);
        SaveSite();
    }
    WriteBytes(gw->SitesDir + "Sites.dat", "Alpha\r\n");
    settings.resetToNoPost = true;
    const std::string twice = "Alpha is listed twice: it is posted once, and both of its rows keep the outcome.";
    for (const long atOnce : {1L, 3L}) {
        SCOPED_TRACE(atOnce);
        WriteBytes(root + "data/Editor_SITES.dat", "");
        Reload();
        ASSERT_EQ(list->Rows().size(), 3u);
        ASSERT_EQ(list->Rows()[1].site, "Alpha");
        settings.sitesAtOnce = atOnce;
        const std::size_t requestsBefore = Requests().size();
        Outcome o = Run();
        const std::vector<std::string> all = Requests();
        const std::vector<std::string> requests(all.begin() + static_cast<long>(requestsBefore), all.end());
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const std::string& r) { return Contains(r, "/Alpha"); }),
                  1);
        EXPECT_EQ(requests.size(), 2u);
        EXPECT_EQ(Count(o.log, twice), 1);
        EXPECT_EQ(o.result.succeeded, 2);
        EXPECT_EQ(o.result.failed + o.result.skipped, 0);
        EXPECT_EQ(o.result.planned, 2);
        ASSERT_EQ(o.result.sites.size(), 2u);
        EXPECT_EQ(Count(o.reportFiles, "Alpha _HTTP.htm"), 1);
        EXPECT_EQ(Count(o.reportFiles, "Bravo _HTTP.htm"), 1);
        for (const std::size_t r : {0u, 1u}) {
            EXPECT_EQ(list->Rows()[r].submit, "Update") << r;
            EXPECT_EQ(list->Rows()[r].lastPost, "10/04/2024") << r;
            EXPECT_EQ(list->Rows()[r].p, "N") << r;
        }
        const std::string line = "Alpha\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1N\r\n";
        EXPECT_EQ(ReadBytes(root + "data/Editor_SITES.dat"), line + line +
                  "Bravo\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1N\r\n");
    }
}

// A run killed while it saved a page leaves the page's temporary file in
// its set: the application's next run removes it, and leaves alone those of
// a process still running and the pages themselves.
TEST_F(RunTest, TemporaryPagesOfAKilledRunGoAtTheNextRun) {
    NewHttpSite("Alpha", "/alpha");
    SaveSite();
    Reload();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string killedSet = gw->ReportsDir + "Editor/2024-10-03-09-00-00-00/";
    const std::string dead = killedSet + ".Alpha _HTTP.htm.kxtmp-" + std::to_string(child) + "-Ab12Cd";
    const std::string live = killedSet + ".MainReport.htm.kxtmp-" + std::to_string(::getpid()) + "-Ab12Cd";
    WriteBytes(dead, "<html>half");
    WriteBytes(live, "<html>being written");
    WriteBytes(killedSet + "MainReport.htm", "<html>start");
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 1);
    EXPECT_FALSE(Exists(dead));
    EXPECT_TRUE(Exists(live));
    EXPECT_TRUE(Exists(killedSet + "MainReport.htm"));
}

// A site page that cannot be saved is said and named in the result; the
// site's outcome is kept all the same, and the rest of the set is written.
TEST_F(RunTest, ASitePageThatCannotBeWrittenIsSaid) {
    NewHttpSite("Alpha", "/alpha");
    SaveSite();
    Reload();
    Recorder rec;
    std::string page;
    rec.onCurrentSite = [&](const std::string& site) {
        if (site != "Alpha") return;
        // The run's own directory, the only one under the application's.
        for (const auto& e : fs::directory_iterator(gw->ReportsDir + "Editor"))
            page = e.path().string() + "/Alpha _HTTP.htm";
        fs::create_directories(page + "/x");
    };
    Outcome o = Run(rec);
    ASSERT_FALSE(page.empty());
    EXPECT_FALSE(o.result.pages.ok);
    EXPECT_EQ(o.result.pages.message, kx::UnableToWrite(page));
    EXPECT_EQ(Count(o.log, "The HTTP report page of Alpha cannot be written: " + kx::UnableToWrite(page)), 1);
    EXPECT_TRUE(o.result.report) << o.result.report.message;
    EXPECT_EQ(o.result.succeeded, 1);
    EXPECT_EQ(Row("Alpha").submit, "Update");
    ASSERT_EQ(o.result.sites.size(), 1u);
    EXPECT_TRUE(o.result.sites[0].reportPages.empty());
    EXPECT_FALSE(Contains(ReadBytes(o.result.mainReportPath), "Alpha HTTP"));
}

// The encryption of each transfer, as the sites set it, and the reason of
// every encryption failure in the FTP page, the Run log and the summary.
TEST_F(RunTest, EncryptionFailuresSayWhyEverywhere) {
    TempDir tls;
    kxtest::MakeTestCertificate(tls / "trusted.pem", "IP:127.0.0.1,DNS:localhost");
    kxtest::MakeTestCertificate(tls / "untrusted.pem", "IP:127.0.0.1,DNS:localhost");
    fs::create_directories(tls / ("good/" + tag));
    fs::create_directories(tls / ("bad/" + tag));
    LocalServer good("ftp_server.py", {"--root", tls / "good", "--log", tls / "good.log", "--tls-cert",
                                       tls / "trusted.pem"});
    LocalServer bad("ftp_server.py", {"--root", tls / "bad", "--log", tls / "bad.log", "--tls-cert",
                                      tls / "untrusted.pem"});
    LocalServer mail("smtp_server.py", {"--spool", tls / "spool", "--tls-cert", tls / "untrusted.pem"});
    kxtest::TrustOnly trust(tls / "trusted.pem");

    const struct {
        const char* name;
        std::string server;
        kx::FtpTls mode;
    } ftpSites[] = {
        {"Alpha TLS", good.HostPort(), kx::FtpTls::WhenOffered},
        {"Bravo Untrusted", bad.HostPort(), kx::FtpTls::WhenOffered},
        {"Charlie Required", servers->ftp->HostPort(), kx::FtpTls::Required},
        {"Delta Never", servers->ftp->HostPort(), kx::FtpTls::Never},
    };
    for (const auto& f : ftpSites) {
        auto& site = NewSite(f.name);
        kxtest::FtpSettings(site.settings, f.server, tag);
        site.settings.ftpTls = f.mode;
        SaveSite();
    }
    {
        auto& site = NewSite("Echo Mail");
        site.settings.useEmail = true;
        site.settings.emailToName = "echo-" + tag + "@sites.example";
        site.Script(kx::ScriptKind::EmailNew) = "Hello";
        SaveSite();
    }
    Reload();
    settings.smtp = mail.HostPort();

    const std::string untrusted =
        "The certificate of the FTP server 127.0.0.1 cannot be trusted: self-signed certificate";
    const std::string noneOffered =
        "The FTP server 127.0.0.1 does not offer an encrypted connection (AUTH TLS), and encryption is "
        "required: the login was not sent";
    const std::string mailUntrusted =
        "The certificate of the mail server 127.0.0.1 cannot be trusted: self-signed certificate";

    {
        // What the dry run and the site check say, before anything is sent.
        Recorder rec;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, rec);
        ASSERT_TRUE(run.Verify().Proceed());
        const std::vector<std::string> lines = run.DryRun();
        for (const auto& f : ftpSites)
            EXPECT_EQ(Count(lines, "  FTP: log on to " + f.server + " as kx (encryption: " +
                                       kx::FtpTlsText(f.mode) + ")"),
                      1)
                << f.name << "\n" << ::testing::PrintToString(lines);

        kx::Preflight preflight(*gw, *list, settings, "");
        std::map<std::string, std::string> checked;
        (void)preflight.CheckAll(1, [&](const kx::PreflightLine& l) { checked[l.site] = l.result; });
        const std::map<std::string, std::string> expected = {
            {"Alpha TLS", "OK"},         {"Bravo Untrusted", untrusted}, {"Charlie Required", noneOffered},
            {"Delta Never", "OK"},       {"Echo Mail", mailUntrusted},
        };
        EXPECT_EQ(checked, expected);
    }
    const int badLogons = Count(kxtest::Lines(ReadBytes(tls / "bad.log")), "AUTH TLS");

    Recorder rec;
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.succeeded, 2) << ::testing::PrintToString(o.log) << ReadBytes(o.runDir + "/Alpha TLS _FTP.htm");
    EXPECT_EQ(o.result.failed, 3);
    EXPECT_TRUE(ReadBytes(tls / ("good/" + tag + "/editor.exe")) == ArchiveBytes());
    EXPECT_TRUE(ReadBytes(servers->FtpRoot() + tag + "/editor.exe") == ArchiveBytes());

    // The reasons in the Run log, each once: a certificate is not tried again.
    for (const std::string& line : {"Bravo Untrusted -> FTP error: " + untrusted,
                                    "Charlie Required -> FTP error: " + noneOffered,
                                    "Echo Mail -> E-mail error: " + mailUntrusted})
        EXPECT_EQ(Count(o.log, line), 1) << line << "\n" << ::testing::PrintToString(o.log);
    EXPECT_EQ(Count(kxtest::Lines(ReadBytes(tls / "bad.log")), "AUTH TLS"), badLogons + 1);
    EXPECT_EQ(Count(o.log, "SMTP Error"), 0) << "a failure without its reason";
    for (const std::string& reason : {untrusted, noneOffered, mailUntrusted})
        EXPECT_TRUE(Contains(o.result.summaryJson, reason)) << reason << "\n" << o.result.summaryJson;
    EXPECT_TRUE(Contains(ReadBytes(o.runDir + "/summary.json"), untrusted));

    // The FTP pages: the logon encrypted or, where the site says never, a
    // password in clear that the trace owns up to.
    const std::string clearLine = "[The password went to the server in clear: ";
    const std::string alpha = ReadBytes(o.runDir + "/Alpha TLS _FTP.htm");
    EXPECT_TRUE(Contains(alpha, "CLIENT: AUTH TLS"));
    EXPECT_TRUE(Contains(alpha, "CLIENT: PROT P"));
    EXPECT_FALSE(Contains(alpha, clearLine));
    EXPECT_TRUE(Contains(ReadBytes(tls / "good.log"), "[TLS] PASS ****"));
    const std::string delta = ReadBytes(o.runDir + "/Delta Never _FTP.htm");
    EXPECT_TRUE(Contains(delta, clearLine + "encryption is set to &quot;never&quot;.]") ||
                Contains(delta, clearLine + "encryption is set to \"never\".]"))
        << delta;
    EXPECT_FALSE(Contains(delta, "AUTH"));
    const std::string bravo = ReadBytes(o.runDir + "/Bravo Untrusted _FTP.htm");
    EXPECT_TRUE(Contains(bravo, "ERROR: " + untrusted)) << bravo;
    EXPECT_FALSE(Contains(bravo, "CLIENT: USER"));
}

// Sites whose form wants its own page first: the token of the page's form
// and the session cookie it set go with the post, each site keeps its own
// cookies, and a page that gives no form fails the step with the reason.
TEST_F(RunTest, AFormPageGivesItsTokenAndCookieToThePostOfItsSiteOnly) {
    struct Case {
        const char* site;
        const char* formPage;  // under this test's path, ?s=<site> added
        const char* script;
        const char* failure;   // the start of the Run log's reason, or "" when posted
    };
    const Case cases[] = {
        {"Token A", "/tokenform", "title=%APPNAME%", ""},
        {"Token B", "/tokenform", "title=%APPNAME%", ""},
        // The script's own field wins over the page's, and the server
        // refuses the token it did not give.
        {"Forged", "/tokenform", "csrf_token=forged&title=x", "Forged -> HTTP error: The server answered HTTP status 403"},
        {"No Form", "/noform", "title=x", "No Form -> HTTP error: The form page http://"},
        {"Gone", "/status/404", "title=x", "Gone -> HTTP error: The form page http://"},
    };
    for (const auto& c : cases) {
        const std::string query = std::string("?s=") + c.site[0] + c.site[1];
        auto& site = NewHttpSite(c.site, "/tokenpost" + query, c.script);
        site.settings.httpFormPageUrl = Url(c.formPage + query);
        SaveSite();
    }
    Reload();
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 2);
    EXPECT_EQ(o.result.failed, 3);
    auto lineOf = [&](const std::string& start) {
        for (const auto& l : o.log)
            if (l.rfind(start, 0) == 0) return l;
        return std::string();
    };
    for (const auto& c : cases) {
        if (*c.failure == '\0')
            EXPECT_EQ(Count(o.log, std::string("Completed HTTP Post to: ") + c.site), 1) << c.site;
        else
            EXPECT_NE(lineOf(c.failure), "") << c.site;
    }
    EXPECT_TRUE(Contains(lineOf("No Form -> "), "holds no form"));
    EXPECT_TRUE(Contains(lineOf("Gone -> "), "cannot be fetched: HTTP status 404"));

    // What each site sent, by the ?s= of its requests.
    std::map<std::string, std::vector<kxtest::LogEntry>> sent;
    for (const auto& line : Requests()) {
        kxtest::LogEntry e = kxtest::ParseLogEntry(line);
        const std::string path = e.Value("path");
        sent[path.substr(path.find("?s=") + 3)].push_back(e);
    }
    auto header = [](const kxtest::LogEntry& e, const std::string& name) {
        const auto h = e.objects.find("headers");
        if (h == e.objects.end()) return std::string();
        for (const auto& [k, v] : h->second)
            if (kx::AsciiLower(k) == kx::AsciiLower(name)) return v;
        return std::string();
    };
    std::set<std::string> sessions;
    for (const char* who : {"To", "Fo"}) {
        // "To" is both token sites: each fetched its page with no cookie and
        // posted with the cookie its own page set.
        const auto& requests = sent[who];
        ASSERT_EQ(requests.size(), std::string(who) == "To" ? 4u : 2u) << who;
        for (std::size_t i = 0; i < requests.size(); i += 2) {
            const auto& page = requests[i];
            const auto& post = requests[i + 1];
            EXPECT_EQ(page.Value("method"), "GET");
            EXPECT_EQ(header(page, "Cookie"), "") << "a cookie crossed to another site";
            EXPECT_EQ(post.Value("method"), "POST");
            const std::string cookie = header(post, "Cookie");
            EXPECT_EQ(cookie.rfind("sid=", 0), 0u) << cookie;
            sessions.insert(cookie);
            EXPECT_TRUE(Contains(header(post, "Referer"), "/tokenform?s=")) << header(post, "Referer");
            const std::string body = post.Value("body");
            EXPECT_TRUE(Contains(body, "step=2%26final")) << body;
            EXPECT_FALSE(Contains(body, "scope=")) << "the search form's field was sent: " << body;
            std::size_t tokens = 0;
            for (auto at = body.find("csrf_token="); at != std::string::npos; at = body.find("csrf_token=", at + 1))
                ++tokens;
            EXPECT_EQ(tokens, 1u) << body;
            if (std::string(who) == "Fo")
                EXPECT_TRUE(Contains(body, "csrf_token=forged")) << body;
            else
                EXPECT_TRUE(body.rfind("csrf_token=", 0) == 0 && Contains(body, "&title=Editor")) << body;
        }
    }
    EXPECT_EQ(sessions.size(), 3u);
}

// A form with files that wants its page first: the page's hidden fields go
// as text parts ahead of the script's, with the page's cookie.
TEST_F(RunTest, AFormWithFilesTakesItsPagesTokenToo) {
    auto& site = NewHttpSite("Token Files", "/tokenpost", "title=%APPNAME%");
    site.settings.httpMultipart = true;
    site.settings.httpFormPageUrl = Url("/tokenform");
    SaveSite();
    Reload();
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 1) << ::testing::PrintToString(o.log);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    const kxtest::LogEntry post = kxtest::ParseLogEntry(requests[1]);
    EXPECT_EQ(post.Value("method"), "POST");
    const std::string body = post.Value("body");
    EXPECT_TRUE(Contains(body, "name=\"csrf_token\"")) << body;
    EXPECT_TRUE(Contains(body, "name=\"title\"")) << body;
    EXPECT_LT(body.find("name=\"csrf_token\""), body.find("name=\"title\"")) << body;
    // Both requests of the step are on record: the form page, then the post.
    const auto json = nlohmann::json::parse(o.result.summaryJson);
    const auto& records = json["sites"][0]["steps"]["http"]["requests"];
    ASSERT_EQ(records.size(), 2u) << records.dump();
    EXPECT_EQ(records[0]["method"], "GET");
    EXPECT_EQ(records[0]["url"], Url("/tokenform"));
    EXPECT_EQ(records[0]["status"], 200);
    EXPECT_EQ(records[1]["method"], "POST");
    EXPECT_EQ(records[1]["url"], Url("/tokenpost"));
    EXPECT_EQ(records[1]["status"], 200);
}

// A form page in Windows-1252 gets its hidden field back in the bytes it
// gave, not re-encoded.
TEST_F(RunTest, AFormPagesFieldGoesBackInItsOwnBytes) {
    auto& site = NewHttpSite("Latin", "/latinpost", "a=1");
    site.settings.httpFormPageUrl = Url("/latinform");
    SaveSite();
    Reload();
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 1);
    std::string body;
    for (const auto& line : Requests()) {
        const kxtest::LogEntry e = kxtest::ParseLogEntry(line);
        if (e.Value("method") == "POST") body = e.Value("body");
    }
    EXPECT_EQ(body, "city=Z%FCrich&a=1\r\n");  // the script as saved, its line end too
    EXPECT_TRUE(Contains(ReadBytes(o.runDir + "/Latin _HTTP.htm"), "Form page: " + Url("/latinform") + " -&gt; 200"))
        << ReadBytes(o.runDir + "/Latin _HTTP.htm");
}

// A form that answers 200 with an error page has not taken the listing: a
// site that names what its replies hold fails on that, with the line that
// says so, in the Run log, its page and the summary; a site that names
// nothing is posted as it always was.
TEST_F(RunTest, RepliesAreCheckedForTheTextsTheSiteNames) {
    const std::string errorPage = "/reply/none/Error%3A%20the%20version%20field%20is%20required";
    const std::string thanks = "/reply/none/Thank%20you%2C%20your%20listing%20is%20queued";
    // The page comes in Windows-1252 ("\xC9" for É) and says so.
    const std::string latin = "/reply/windows-1252/%C3%89CHEC%20de%20l%27envoi";
    struct Case {
        const char* site;
        std::string path;
        const char* success;
        const char* failure;
        std::string reason;  // "": posted
    };
    const Case cases[] = {
        {"Alpha Refused", errorPage, "", "error:", "<p>Error: the version field is required</p>"},
        {"Bravo Unconfirmed", errorPage, "Thank you", "", "no confirmation in the reply"},
        {"Charlie Confirmed", thanks, "THANK YOU", "error:", ""},
        {"Delta Unchecked", errorPage, "", "", ""},
        {"Echo Latin", latin, "", "\xC3\xA9" "chec", "<p>\xC3\x89" "CHEC de l'envoi</p>"},
        {"Foxtrot Blanks", errorPage, "  ", " ", ""},
    };
    for (const auto& c : cases) {
        auto& site = NewHttpSite(c.site, c.path);
        site.settings.httpSuccessText = c.success;
        site.settings.httpFailureText = c.failure;
        SaveSite();
    }
    Reload();

    {
        Recorder rec;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, rec);
        ASSERT_TRUE(run.Verify().Proceed());
        const std::vector<std::string> dry = run.DryRun();
        const std::string all = ::testing::PrintToString(dry);
        EXPECT_EQ(Count(dry, "  HTTP: reply must contain \"THANK YOU\", must not contain \"error:\""), 1) << all;
        EXPECT_EQ(Count(dry, "  HTTP: reply must not contain \"error:\""), 1) << all;
        EXPECT_EQ(Count(dry, "  HTTP: reply must contain \"Thank you\""), 1) << all;
        // Delta and Foxtrot have none.
        EXPECT_EQ(std::count_if(dry.begin(), dry.end(), [](const std::string& l) { return Contains(l, "reply must"); }),
                  4)
            << all;

        kx::Preflight preflight(*gw, *list, settings, "");
        std::map<std::string, std::string> checked;
        (void)preflight.CheckAll(1, [&](const kx::PreflightLine& l) { checked[l.site] = l.result; });
        EXPECT_EQ(checked["Charlie Confirmed"], "OK (reply must contain \"THANK YOU\", must not contain \"error:\")");
        EXPECT_EQ(checked["Delta Unchecked"], "OK");
        EXPECT_EQ(checked["Foxtrot Blanks"], "OK");
    }
    const std::size_t posted = Requests().size();

    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 3) << ::testing::PrintToString(o.log);
    EXPECT_EQ(o.result.failed, 3);
    // Each site posted once (the check before sent nothing).
    EXPECT_EQ(Requests().size(), posted + std::size(cases));
    const auto json = nlohmann::json::parse(o.result.summaryJson);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        const int i = list->FindRow(c.site);
        ASSERT_GE(i, 0);
        const auto& js = json["sites"][static_cast<std::size_t>(i)];
        ASSERT_EQ(js["site"], c.site);
        const auto& http = js["steps"]["http"];
        // Pages are stored as every workspace file is (Windows-1252 where it fits).
        std::string page = kx::DecodeText(ReadBytes(o.runDir + "/" + c.site + " _HTTP.htm"));
        std::erase(page, '\r');
        // Every request with its status and how its reply begins.
        ASSERT_EQ(http["requests"].size(), 1u) << http.dump();
        const auto& request = http["requests"][0];
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["url"], Url(c.path));
        EXPECT_EQ(request["status"], 200);
        EXPECT_EQ(request["reply_start"][0], "<html><head><title>Submission</title></head>");
        EXPECT_TRUE(Contains(page, "POST " + kx::HtmlEscape(Url(c.path)) + " - 200 OK")) << page;
        EXPECT_TRUE(Contains(page, "<pre class=\"reply-start\">\n&lt;html&gt;&lt;head&gt;&lt;title&gt;Submission"))
            << page;
        if (c.reason.empty()) {
            EXPECT_EQ(js["result"], "posted");
            EXPECT_EQ(http["outcome"], "done");
            EXPECT_EQ(Count(o.log, std::string("Completed HTTP Post to: ") + c.site), 1);
            continue;
        }
        const std::string line = std::string(c.site) + " -> HTTP error: " + c.reason;
        EXPECT_EQ(Count(o.log, line), 1) << ::testing::PrintToString(o.log);
        EXPECT_EQ(js["result"], "failed");
        EXPECT_EQ(http["outcome"], "failed");
        EXPECT_TRUE(Contains(http["reason"].get<std::string>(), c.reason)) << http.dump();
        EXPECT_TRUE(Contains(page, "ERROR:  [" + kx::HtmlEscape(c.reason) + "]")) << page;
        EXPECT_EQ(Count(o.log, std::string("Completed HTTP Post to: ") + c.site), 0);
    }
}

// Posting several sites at once, each slot checks its own site's reply and
// keeps its own requests.
TEST_F(RunTest, RepliesAreCheckedWhenSitesGoAtOnce) {
    const std::string refused = "/reply/none/Error%3A%20the%20version%20field%20is%20required";
    const std::string thanks = "/reply/none/Thank%20you";
    NewHttpSite("Alpha Refused", refused).settings.httpFailureText = "ERROR:";
    SaveSite();
    NewHttpSite("Bravo Thanked", thanks).settings.httpSuccessText = "thank you";
    SaveSite();
    Reload();
    settings.sitesAtOnce = 2;
    Outcome o = Run();
    EXPECT_EQ(o.result.succeeded, 1);
    EXPECT_EQ(o.result.failed, 1);
    EXPECT_EQ(Count(o.log, "Alpha Refused -> HTTP error: <p>Error: the version field is required</p>"), 1)
        << ::testing::PrintToString(o.log);
    const auto json = nlohmann::json::parse(o.result.summaryJson);
    ASSERT_EQ(json["sites"].size(), 2u);
    for (const auto& site : json["sites"]) {
        const auto& requests = site["steps"]["http"]["requests"];
        ASSERT_EQ(requests.size(), 1u) << site.dump();
        EXPECT_EQ(requests[0]["url"], Url(site["site"] == "Alpha Refused" ? refused : thanks));
        EXPECT_EQ(requests[0]["status"], 200);
    }
}

// An HTTP post or a mail that never reached the site, or that the site asked
// to send later, is tried again as often as the setting Retries allows, each
// retry said in the Run log; a post the site may have taken is never sent
// twice.
// Run once with no retries and once with two (four sites at once, each
// waiting in its own slot).
class RetryTest : public RunTest, public ::testing::WithParamInterface<long> {};

TEST_P(RetryTest, StepsTheSiteNeverTookAreTriedAgain) {
    TempDir tls;
    kxtest::MakeTestCertificate(tls / "web.pem", "IP:127.0.0.1,DNS:localhost");
    kxtest::TrustOnly trust(tls / "web.pem");
    const std::string busyMail = "busy-" + tag + "@sites.example";
    const std::string lostMail = "lost-" + tag + "@sites.example";
    struct Pass {
        long retries;
        long atOnce;
    };
    for (const Pass pass : {Pass{GetParam(), GetParam() == 0 ? 1 : 4}}) {
        const std::string round = "/r" + std::to_string(pass.retries);
        // Each pass has servers of its own that have not been busy yet.
        LocalServer resetting("http_server.py", {"--log", tls / ("reset" + round.substr(1) + ".log"),
                                                 "--tls-cert", tls / "web.pem", "--reset-first", "1"});
        LocalServer mail("smtp_server.py", {"--spool", tls / ("spool" + round.substr(1)), "--busy-once", busyMail,
                                            "--drop-after-data", lostMail});
        // A site of each pass has a name of its own.
        const std::string n = " " + std::to_string(pass.retries);
        const struct {
            std::string site;
            std::string url;
            std::string retryLine;  // what its one retry line starts with; "" for none
        } httpSites[] = {
            {"Too Many" + n, Url("/busy/429/3" + round),
             "Too Many" + n + ": HTTP retry 1 of 2 in 3 s: the server answered HTTP status 429 Too Many Requests"},
            // A Retry-After past the cap is waited for up to the cap.
            {"Unavailable" + n, Url("/busy/503/600" + round),
             "Unavailable" + n + ": HTTP retry 1 of 2 in 60 s: the server answered HTTP status 503 Service Unavailable"},
            {"Reset" + n, "https://" + resetting.HostPort() + "/" + tag + round + "/form",
             "Reset" + n + ": HTTP retry 1 of 2 in "},
        };
        for (const auto& h : httpSites) {
            NewHttpSiteSettings(NewSite(h.site), h.url);
            SaveSite();
        }
        NewHttpSiteSettings(NewSite("Taken" + n), Url("/drop" + round));
        SaveSite();
        {
            auto& site = NewSite("Busy Mail" + n);
            site.settings.useEmail = true;
            site.settings.emailToName = busyMail;
            site.Script(kx::ScriptKind::EmailNew) = "Hello";
            SaveSite();
        }
        {
            auto& site = NewSite("Lost Mail" + n);
            site.settings.useEmail = true;
            site.settings.emailToName = lostMail;
            site.Script(kx::ScriptKind::EmailNew) = "Hello";
            SaveSite();
        }
        Reload();
        settings.retries = pass.retries;
        settings.sitesAtOnce = pass.atOnce;
        settings.smtp = mail.HostPort();
        Outcome o = Run();
        const std::string shown = ::testing::PrintToString(o.log);
        const auto retryLines = [&](const std::string& site) {
            std::vector<std::string> out;
            for (const auto& line : o.log)
                if (line.rfind(site + ": ", 0) == 0 && Contains(line, " retry ")) out.push_back(line);
            return out;
        };
        const auto outcome = [&](const std::string& site) {
            const int i = list->FindRow(site);
            EXPECT_GE(i, 0) << site;
            return i >= 0 ? o.result.sites[static_cast<std::size_t>(i)] : kx::SiteOutcome{};
        };

        for (const auto& h : httpSites) {
            SCOPED_TRACE(h.site);
            const std::vector<std::string> retries = retryLines(h.site);
            if (pass.retries == 0) {
                EXPECT_TRUE(retries.empty()) << shown;
                EXPECT_FALSE(outcome(h.site).posted);
            } else {
                ASSERT_EQ(retries.size(), 1u) << shown;
                EXPECT_EQ(retries[0].rfind(h.retryLine, 0), 0u) << retries[0];
                EXPECT_TRUE(outcome(h.site).posted) << outcome(h.site).failure;
            }
        }
        // The reset came before the handshake: the one request the server
        // read is the retry's.
        EXPECT_EQ(kxtest::ReadServerLog(tls / ("reset" + round.substr(1) + ".log")).size(),
                  pass.retries == 0 ? 0u : 1u);

        // The post went out and no reply came: sent once, never again.
        EXPECT_TRUE(retryLines("Taken" + n).empty()) << shown;
        EXPECT_FALSE(outcome("Taken" + n).posted);
        EXPECT_TRUE(Contains(outcome("Taken" + n).failure, kx::kHttpMayHaveTaken)) << outcome("Taken" + n).failure;
        int taken = 0;
        for (const auto& line : Requests()) taken += Contains(line, "/drop" + round) ? 1 : 0;
        EXPECT_EQ(taken, 1);

        // 451 to the recipient: the mail goes on the second attempt, once.
        const std::vector<std::string> mailRetries = retryLines("Busy Mail" + n);
        const auto spooled = kxtest::SpooledMailsTo(tls / ("spool" + round.substr(1)), busyMail);
        if (pass.retries == 0) {
            EXPECT_TRUE(mailRetries.empty()) << shown;
            EXPECT_FALSE(outcome("Busy Mail" + n).posted);
            EXPECT_TRUE(Contains(outcome("Busy Mail" + n).failure, "(451 4.3.0 Try again later)")) << outcome("Busy Mail" + n).failure;
            EXPECT_TRUE(spooled.empty());
        } else {
            ASSERT_EQ(mailRetries.size(), 1u) << shown;
            EXPECT_EQ(mailRetries[0].rfind("Busy Mail" + n + ": E-mail retry 1 of 2 in ", 0), 0u) << mailRetries[0];
            EXPECT_TRUE(outcome("Busy Mail" + n).posted) << outcome("Busy Mail" + n).failure;
            EXPECT_EQ(spooled.size(), 1u);
        }

        // The message went and the line closed before the server answered:
        // it may have been taken, so it is not sent again.
        EXPECT_TRUE(retryLines("Lost Mail" + n).empty()) << shown;
        EXPECT_FALSE(outcome("Lost Mail" + n).posted);
        EXPECT_TRUE(Contains(outcome("Lost Mail" + n).failure, kx::kMailMayHaveTaken))
            << outcome("Lost Mail" + n).failure;
        EXPECT_EQ(kxtest::SpooledMailsTo(tls / ("spool" + round.substr(1)), lostMail).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Retries, RetryTest, ::testing::Values(0L, 2L));

// The wait before a retry ends at a Skip: it holds nothing up.
TEST_F(RunTest, SkipEndsTheWaitBeforeARetry) {
    NewHttpSiteSettings(NewSite("Busy"), Url("/busy/503/1"));
    SaveSite();
    Reload();
    const std::string before = Row("Busy").submit;
    // A wait of hours, were it not cut short.
    settings.retryUnitMilliseconds = 10'000'000;
    Recorder rec;
    rec.onLog = [](Recorder& r, const std::string& line) {
        if (line.rfind("Busy: HTTP retry 1 of 2", 0) == 0) r.run->Skip();
    };
    Outcome o = Run(rec);
    EXPECT_EQ(o.result.failed, 1);
    EXPECT_EQ(o.result.succeeded, 0);
    EXPECT_EQ(Row("Busy").submit, before);
    // The request that the retry would have sent never went.
    EXPECT_EQ(Requests().size(), 1u);
}

// The waits double from 1 s with at most a quarter more; a server's
// Retry-After counts when it asks for longer, up to the cap.
TEST(RetryDelay, BacksOffAndHonoursRetryAfterUpToTheCap) {
    const struct {
        int retry;
        long retryAfter;
        double random01;
        double want;
    } cases[] = {
        {1, 0, 0.0, 1.0}, {1, 0, 1.0, 1.25}, {2, 0, 0.5, 2.25}, {3, 0, 0.0, 4.0},    {5, 0, 1.0, 20.0},
        {1, 3, 0.0, 3.0}, {3, 2, 0.0, 4.0},  {1, 600, 0.0, 60.0}, {1, -5, 0.0, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(kx::RetryDelaySeconds(c.retry, c.retryAfter, c.random01), c.want)
            << c.retry << " " << c.retryAfter << " " << c.random01;
}
