// Sites that post a form with files: the script read as fields, the
// application's files streamed to a real upload server on 127.0.0.1 and
// compared byte for byte, and what the dry run and the check say first.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/LocalServer.h"
#include "support/RunWorkspace.h"
#include "support/TestSupport.h"
#include "engines/SiteDefinition.h"
#include "platform/HttpClient.h"
#include "platform/IniFile.h"
#include "run/FormWithFiles.h"
#include "run/Preflight.h"
#include "run/SubmissionRun.h"

namespace fs = std::filesystem;
using kxtest::ReadBytes;
using kxtest::WriteBytes;

namespace {

// An empty needle is found in every text, so callers have to pass something.
bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& needle) {
    for (const auto& l : lines)
        if (Contains(l, needle)) return true;
    return false;
}

// Bytes of every value in no order a transfer could keep by accident.
std::string BinaryBytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 gen(seed);
    std::string b(size, '\0');
    for (auto& c : b) c = static_cast<char>(gen() & 0xFF);
    return b;
}

}  // namespace

// CR, LF and "&" each end a field, and blank pieces are dropped: "a=1\r\n&b=2\r\n&\r\n\r\n" leaves
// just a and b. The first "=" parts name from value, so x=a=b gives x the value a=b; a piece
// without one is a name with an empty value. A "+" becomes a space.
TEST(FormFields, AScriptSplitsIntoFieldsAtLineBreaksAndAmpersands) {
    struct Case {
        const char* script;
        // A list of pairs and not a map, as the order of the fields and a repeated name matter in
        // a form.
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1\r\nb=2\nc=3\rd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        // A plain post's script written over several lines with its "&"s.
        {"a=1\r\n&b=2\r\n&\r\n\r\n", {{"a", "1"}, {"b", "2"}}},
        {"flag&x=a=b", {{"flag", ""}, {"x", "a=b"}}},
        {"title=Small+Editor", {{"title", "Small Editor"}}},
        {"  \r\n=empty name", {{"", "empty name"}}},
        {"file=@%APPLOCALPATH%", {{"file", "@%APPLOCALPATH%"}}},
    };
    for (const auto& c : cases) {
        const auto fields = kx::SplitFormFields(c.script);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& f : fields) got.emplace_back(f.name, f.value);
        EXPECT_EQ(got, c.fields) << c.script;
    }
}

// Only the last extension of the file name counts, in either case: pack.tar.gz is gzip. A dot in a
// folder name, a trailing dot or no dot at all leaves the general type.
TEST(FormFields, AFileGoesWithTheContentTypeOfItsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/x/editor.ZIP", "application/zip"},   {"shot.png", "image/png"},
        {"/a/icon.gif", "image/gif"},           {"setup.exe", "application/x-msdownload"},
        {"pack.tar.gz", "application/gzip"},    {"README", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"}, {"odd.", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(kx::ContentTypeForFile(name), type) << name;
}

TEST(FormFields, TheSiteKeyIsWrittenOnlyWhenSet) {
    for (const bool on : {false, true}) {
        kx::IniFile ini;
        // The key is present in both rounds. With the setting off, the write therefore has to
        // remove the line, not merely leave it unwritten.
        ini.LoadText("[SETTINGS]\r\nHTTP_MULTIPART=1\r\n");
        EXPECT_TRUE(kx::ReadSiteSettings(ini, nullptr).httpMultipart);
        kx::SiteSettings s;
        s.httpMultipart = on;
        ASSERT_TRUE(kx::WriteSiteSettings(ini, s, nullptr));
        EXPECT_EQ(Contains(ini.Text(), "HTTP_MULTIPART"), on) << ini.Text();
        EXPECT_EQ(kx::ReadSiteSettings(ini, nullptr).httpMultipart, on);
    }
    // A site file without the key reads as off, and reading and writing it back must not add the
    // key.
    kx::IniFile old;
    old.LoadText("[SETTINGS]\r\nUSE_HTTP_POST=1\r\n");
    EXPECT_FALSE(kx::ReadSiteSettings(old, nullptr).httpMultipart);
    ASSERT_TRUE(kx::WriteSiteSettings(old, kx::ReadSiteSettings(old, nullptr), nullptr));
    EXPECT_FALSE(Contains(old.Text(), "HTTP_MULTIPART"));
}

// Runs sites that post forms against one upload server shared by the suite. The server leaves each
// form in a folder named after the tag and a number, and logs each request; Forms() and Requests()
// read these back for the current test. The usual order is AddSite, Reload, then Run or a dry run.
class FormWithFilesTest : public ::testing::Test, protected kxtest::RunWorkspace {
protected:
    static inline kxtest::TempDir* store = nullptr;
    static inline kxtest::LocalServer* uploads = nullptr;

    static void SetUpTestSuite() {
        // The folder has to exist before the server is started with its path.
        store = new kxtest::TempDir;
        uploads = new kxtest::LocalServer("upload_server.py", {"--dir", store->Path()});
    }
    static void TearDownTestSuite() {
        // The server goes first, since it writes into the folder that is deleted next.
        delete uploads;
        delete store;
    }

    // 3 << 20 is 3145728 bytes, the size that the report page and the dry run are expected to
    // name.
    std::string archive = BinaryBytes(3u << 20, 29);
    std::string shotPath = dir / "src/shot.png";
    std::string gifPath = dir / "src/icon.gif";

    void SetUp() override {
        kxtest::FixClock();
        ASSERT_EQ(OpenWorkspace(), "");
        ASSERT_EQ(kxtest::AddAcmeEditor(*gw, archivePath, archive, nullptr,
                                        [&](kx::ApplicationProfile& a) {
                                            // The "&", "=" and "%" would be changed by
                                            // percent-encoding or would split the field if the
                                            // text were put in before the script is split. The é
                                            // shows which character set is sent.
                                            a.shortDesc = "Small & fast = 100% café";
                                            a.appUrl = "http://acme.example/editor";
                                            WriteBytes(shotPath, BinaryBytes(70000, 7));
                                            // The length 11 is needed because of the zero byte: 6
                                            // characters of GIF89a, 3 binary bytes, CR and LF.
                                            // Without it the string would end after GIF89a.
                                            WriteBytes(gifPath, std::string("GIF89a\x00\x01\xff\r\n", 11));
                                            a.screenPath = shotPath;
                                            a.gifPath = gifPath;
                                        }),
                  "");
        settings = kxtest::RunSettings("127.0.0.1:1");
    }
    void TearDown() override { kxtest::ResetClock(); }

    // The tag in the path is what tells this test's requests from others on the shared server.
    std::string Url() const { return "http://" + uploads->HostPort() + "/" + tag + "/upload"; }
    void AddSite(const std::string& name, const std::string& script, const std::string& path = "") {
        auto& site = NewSite(name);
        site.settings.useHttpPost = true;
        // Set beside useHttpPost, not in place of it: the site is still an HTTP post, only its
        // body is built as multipart.
        site.settings.httpMultipart = true;
        site.settings.httpNewScriptUrl = Url() + path;
        site.Script(kx::ScriptKind::HttpNew) = script;
        // This stores the site only; the tests call Reload() before they run it.
        SaveSite();
    }
    // The forms the server took for this test, in order of arrival.
    std::vector<std::string> Forms() const {
        std::vector<std::string> out;
        // Counts up from 1 and stops at the first folder without a form.json, so it relies on the
        // server numbering the forms without gaps.
        for (int n = 1;; ++n) {
            const std::string folder = store->Path() + tag + "-" + std::to_string(n) + "/";
            if (!fs::exists(folder + "form.json")) return out;
            out.push_back(folder);
        }
    }
    // The requests of this test the server saw, a line each.
    std::string Requests() const {
        // Lists requests even when no form was stored from them, so an empty result is stronger
        // proof than an empty Forms() that nothing was sent.
        std::string out;
        std::istringstream in(ReadBytes(store->Path() + "requests.log"));
        for (std::string line; std::getline(in, line);)
            if (Contains(line, "/" + tag + "/")) out += line + "\n";
        return out;
    }
    kx::RunResult Run(std::vector<std::string>& log) {
        struct Log : kx::RunObserver {
            std::vector<std::string>* lines;
            void OnLog(const std::string& line) override { lines->push_back(line); }
        } observer;
        // Set before the run is built, as OnLog writes through this pointer without a check.
        observer.lines = &log;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, observer);
        auto verified = run.Verify();
        EXPECT_TRUE(verified.Proceed()) << verified.message;
        kx::RunResult r = run.Post();
        // Read after Post and copied, because reports ends with this function.
        runDir = reports.RunReportDir;
        return r;
    }
    std::string runDir;  // the last Run's report set
};

TEST_F(FormWithFilesTest, TheFilesArriveByteForByteBesideTheTextFields) {
    // Nine fields on eight lines, as desc and version share one. The server numbers the parts from
    // 0 in this order, and the two tables below refer to those numbers: archive, shot and icon are
    // 3 to 5.
    AddSite("Uploads",
            "name=%APPNAME%\r\n"
            "desc=%APPSHORTDESC%&version=%APPVERSION%\r\n"
            "archive=@%APPLOCALPATH%\r\n"
            "shot=@%APPSCREEN%\r\n"
            "icon=@%APPICONGIF%\r\n"
            "secret=@/etc/passwd\r\n"
            "home=@%APPURL%\r\n"
            "title=Small+Editor\r\n");
    Reload();
    std::vector<std::string> log;
    const kx::RunResult r = Run(log);
    EXPECT_EQ(r.succeeded, 1);
    EXPECT_EQ(r.failed, 0);
    const auto forms = Forms();
    // Has to stop here on failure, since forms[0] is read next.
    ASSERT_EQ(forms.size(), 1u);
    const auto form = nlohmann::json::parse(ReadBytes(forms[0] + "form.json"));
    EXPECT_TRUE(Contains(form["content_type"].get<std::string>(), "multipart/form-data"));
    const auto& parts = form["parts"];
    ASSERT_EQ(parts.size(), 9u) << form.dump();

    struct Text {
        std::size_t index;
        const char* name;
        std::string text;  // as the server decodes the bytes (latin-1)
    };
    const Text texts[] = {
        {0, "name", "Editor"},
        // No percent-encoding, "&" and "=" of a value kept, é as one byte.
        {1, "desc", "Small & fast = 100% caf\xC3\xA9"},
        {2, "version", gw->Profiles().app.version},
        // Not an application file variable: sent as text, the file unread.
        {6, "secret", "@/etc/passwd"},
        {7, "home", "@http://acme.example/editor"},
        {8, "title", "Small Editor"},
    };
    for (const auto& t : texts) {
        const auto& p = parts[t.index];
        EXPECT_EQ(p["name"], t.name);
        // A part without a file name is plain text to the server. For secret and home this shows
        // that a leading "@" alone does not make a file.
        EXPECT_FALSE(p.contains("filename")) << t.name;
        // The fallback text makes a missing key a readable mismatch instead of an exception.
        EXPECT_EQ(p.value("text", std::string("<none>")), t.text) << t.name;
    }
    struct File {
        std::size_t index;
        const char* name;
        const char* fileName;
        const char* type;
        std::string bytes;
    };
    const File files[] = {
        {3, "archive", "editor.exe", "application/x-msdownload", archive},
        {4, "shot", "shot.png", "image/png", ReadBytes(shotPath)},
        {5, "icon", "icon.gif", "image/gif", ReadBytes(gifPath)},
    };
    for (const auto& f : files) {
        const auto& p = parts[f.index];
        EXPECT_EQ(p["name"], f.name);
        EXPECT_EQ(p.value("filename", std::string("<none>")), f.fileName);
        EXPECT_EQ(p.value("content_type", std::string("<none>")), f.type);
        // The server keeps the raw bytes of a file part beside form.json, under the number of the
        // part.
        const std::string got = ReadBytes(forms[0] + "part-" + std::to_string(f.index) + ".bin");
        EXPECT_EQ(got.size(), f.bytes.size()) << f.name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data;
        // the size check before it gives the first hint.
        EXPECT_TRUE(got == f.bytes) << f.name << " differs";
    }
    EXPECT_TRUE(AnyContains(log, "Completed HTTP Post to: Uploads"));
    // The site's page says what went, a field a line.
    const std::string page = ReadBytes(runDir + "/Uploads _HTTP.htm");
    EXPECT_TRUE(Contains(page, "Post Data: field name=Editor")) << page;
    EXPECT_TRUE(Contains(page, "Post Data: file archive=" + archivePath + " (3145728 bytes, application/x-msdownload)"))
        << page;
    EXPECT_TRUE(Contains(page, "Post Data: field secret=@/etc/passwd")) << page;
}

// Takes three reasons why a file cannot go, a missing path, a folder and an unset path, and wants
// the same words from the dry run, the check and the real run. Each script has the text field a=1
// ahead of the file, so a step that sent what it could before failing would be seen at the server.
TEST_F(FormWithFilesTest, AFileThatCannotGoFailsTheStepBeforeAnythingIsSent) {
    const std::string missing = dir / "src/gone.zip";
    struct Case {
        const char* site;
        const char* script;
        std::function<void(kx::ApplicationProfile&)> app;
        std::string named;  // what the Run log, the dry run and the check say
    };
    const Case cases[] = {
        {"Missing", "a=1\r\nfile=@%APPLOCALPATH%", [&](auto& a) { a.localPath = missing; },
         "Unable to read " + missing},
        {"Folder", "a=1\r\nshot=@%APPSCREEN%", [&](auto& a) { a.screenPath = dir / "src"; },
         "Unable to read " + (dir / "src") + ": it is a folder"},
        {"Unset", "a=1\r\nicon=@%APPICONICO%", [](auto& a) { a.icoPath.clear(); },
         "sends the application's ICO icon file (%APPICONICO%), but the application names none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        // Each site posts to a path of its own, so the dry run's line can be matched to the site.
        AddSite(c.site, c.script, std::string("/") + c.site);
        // The editor's profile, as the run sees it; the next Reload() reads
        // the stored one again.
        Reload();
        // Has to follow Reload(), which would put the stored profile back over this change.
        c.app(gw->Profiles().app);
        // Only this site is marked.
        for (auto& row : list->Rows()) row.p = row.site == c.site ? "Y" : "N";

        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::RunObserver quiet;
        {
            kx::TSubmissionRun dry(*gw, *list, reports, settings, quiet);
            const auto lines = dry.DryRun();
            EXPECT_TRUE(AnyContains(lines, "HTTP: POST " + Url() + "/" + c.site + " (multipart/form-data)"));
            EXPECT_TRUE(AnyContains(lines, "HTTP: field a=1"));
            EXPECT_TRUE(AnyContains(lines, c.named)) << testing::PrintToString(lines);
            EXPECT_TRUE(AnyContains(lines, ": the step fails"));
        }
        {
            kx::Preflight check(*gw, *list, settings, "");
            std::vector<kx::PreflightLine> lines;
            const kx::PreflightResult r = check.CheckAll(1, [&](const kx::PreflightLine& l) { lines.push_back(l); });
            EXPECT_FALSE(r.AllPassed());
            // A single line also shows that the sites of the earlier rounds, now marked N, were
            // left out.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].step, "HTTP");
            EXPECT_FALSE(lines[0].ok);
            EXPECT_TRUE(Contains(lines[0].result, c.named)) << lines[0].result;
        }
        std::vector<std::string> log;
        const kx::RunResult r = Run(log);
        EXPECT_EQ(r.failed, 1);
        EXPECT_TRUE(AnyContains(log, c.site + std::string(" -> HTTP error: ")));
        EXPECT_TRUE(AnyContains(log, c.named)) << testing::PrintToString(log);
    }
    // Not one of the three reached the server, not even its text field.
    EXPECT_TRUE(Forms().empty());
    EXPECT_EQ(Requests(), "");
}

// When all files can be read, the dry run shows the parts with path, size and type, and the check
// passes. Both have to open or measure the files without contacting the site.
TEST_F(FormWithFilesTest, TheDryRunAndTheCheckListEveryPartAndSendNothing) {
    AddSite("Listed", "name=%APPNAME%\r\narchive=@%APPLOCALPATH%\r\nicon=@%APPICONGIF%\r\n");
    Reload();
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::RunObserver quiet;
    kx::TSubmissionRun dry(*gw, *list, reports, settings, quiet);
    const auto lines = dry.DryRun();
    const std::vector<std::string> expected = {
        "  HTTP: POST " + Url() + " (multipart/form-data)",
        "  HTTP: field name=Editor",
        "  HTTP: file archive=" + archivePath + " (3145728 bytes, application/x-msdownload)",
        "  HTTP: file icon=" + gifPath + " (11 bytes, image/gif)",
    };
    // Looks for whole lines, indent included, but not for their order.
    for (const auto& e : expected)
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), e) != lines.end()) << e << "\n"
                                                                               << testing::PrintToString(lines);
    EXPECT_FALSE(AnyContains(lines, "the step fails"));

    kx::Preflight check(*gw, *list, settings, "");
    std::vector<kx::PreflightLine> checked;
    const kx::PreflightResult r = check.CheckAll(1, [&](const kx::PreflightLine& l) { checked.push_back(l); });
    EXPECT_TRUE(r.AllPassed());
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].result, "OK");
    EXPECT_TRUE(Forms().empty());
}

// A file the user may not read is named and nothing is sent. As root every
// file can be read: the post is tried as nobody.
TEST_F(FormWithFilesTest, AFileThatMayNotBeReadIsNamedAndNothingIsSent) {
    const std::string locked = dir / "locked/editor.zip";
    WriteBytes(locked, archive);
    // Mode 0 takes the read right from the owner too, so the test also works without root, where
    // the child keeps its user.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // The folders are opened to everyone, so that the user nobody can reach the file and the
    // refusal comes from the file itself.
    for (const std::string& path : {dir.Path(), dir / "locked"}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
    // Carries the error text from the child; the result flags come back as its exit status.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // Changing the user cannot be undone, so it is done in a child. The child leaves by _exit on
    // every path: returning would run the rest of the tests twice and delete the temporary folders
    // the parent still uses.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        // The order matters: groups and group id go before the user id, because after setuid the
        // process no longer has the right to change them. Without root the first test is false and
        // nothing is changed.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        std::vector<kx::FormPart> parts(2);
        parts[0].name = "a";
        parts[0].value = "1";
        parts[1].name = "file";
        parts[1].filePath = locked;
        kx::HttpOptions options;
        // A limit in case the post does go out, so that the parent does not wait for long.
        options.timeoutSeconds = 10;
        const kx::HttpResult r = kx::HttpPostForm(Url(), parts, options);
        if (::write(out[1], r.error.data(), r.error.size()) < 0) ::_exit(3);
        ::_exit(r.fileFailed && !r.completed ? 0 : 1);
    }
    ::close(out[1]);
    std::string message;
    char buf[512];
    // Ends when read returns 0, which needs every write end closed; that is why the parent closed
    // its own first. Reading comes before waitpid so that the child cannot block on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 0 means the file was reported as failed and the request as not completed; 1 means other
    // flags, 2 that the user could not be changed, 3 that the message could not be written.
    EXPECT_EQ(WEXITSTATUS(status), 0) << message;
    EXPECT_EQ(message, "Unable to read " + locked + ": Permission denied");
    EXPECT_EQ(Requests(), "");
}
