// A workspace copied from Windows: its file and directory names differ in
// letter case from the names the program builds. It must read, run and save
// exactly as the same workspace with matching names does, and saving must
// change its files in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "support/LocalServer.h"
#include "support/TestSupport.h"
#include "platform/FileCase.h"
#include "reports/ReportWriter.h"
#include "run/SubmissionRun.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Workspace.h"

namespace fs = std::filesystem;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// One workspace file: its name as the program builds it, as the Windows copy
// spells it, and its bytes (CR LF, Windows-1252).
struct File {
    std::string built, copied, bytes;
};

// The application's file, one for the whole test program, so both copies
// name the same.
const std::string& Archive() {
    static TempDir dir;
    static const std::string path = [] {
        WriteBytes(dir / "a4.zip", "PK\x03\x04 an archive");
        return dir / "a4.zip";
    }();
    return path;
}

const std::vector<File>& Files() {
    static const std::vector<File> files = {
        {"companies/companies.dat", "Companies/Companies.DAT", "Caf\xE9 Tools\r\n"},
        {"companies/Caf\xC3\xA9 Tools.dat", "Companies/CAF\xC3\x89 TOOLS.DAT",
         "[COMPANY]\r\nCONAME=Caf\xE9 Tools\r\nCONTACT=Jos\xE9 M\xFCller\r\n"},
        {"data/Applications.dat", "Data/applications.dat", "a4\r\n"},
        {"data/Caf\xC3\xA9 Tools Apps.dat", "Data/caf\xC3\xA9 tools APPS.dat", "Old Tool\r\n"},
        {"data/a4.dat", "Data/A4.dat",
         "[COMPANY]\r\nCONAME=Caf\xE9 Tools\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\n"
         "STATUS=Shareware\r\n8CHAR=a4\r\nDSTATUS=Author\r\nPATH=" + Archive() + "\r\n"},
        {"data/a4.lds", "Data/A4.LDS", "Prints on A4 \xB1 1 mm.\r\n\xA9 2026\r\n"},
        {"data/a4.nts", "Data/a4.NTS", "Notes f\xFCr den Pr\xFC" "fer\r\n"},
        {"data/a4_SITES.dat", "Data/A4_sites.dat",
         "acme files\xB1Update\xB1Games\xB1N/A\xB1" "01/02/2026\xB1Y\r\n"
         "BETA SITE\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1N\r\n"},
        {"data/a4_SITES.journal", "Data/A4_Sites.Journal", "Beta Site\tUpdate\t03/04/2026\tY\n"},
        {"settings.dat", "Settings.DAT",
         "[SETTINGS]\r\nSMTP=127.0.0.1:9\r\nEMAIL=me@cafe.example\r\nNAME=Jos\xE9\r\n"},
        {"sites/Sites.dat", "SITES/SITES.DAT", "Acme Files\r\n"},
        {"sites/User_Sites.dat", "SITES/user_sites.dat", "Beta Site\r\n"},
        {"sites/Acme Files.ini", "SITES/ACME FILES.INI",
         "[SETTINGS]\r\nUSE_CAT1=1\r\nUSE_HTTP_POST=1\r\n"
         "HTTP_UPDATE_SCRIPT_URL=http://127.0.0.1:9/update?v=%APPVERSION%\r\n"},
        {"sites/Acme Files HTTP_UPDATE.scp", "SITES/acme files http_update.SCP",
         "name=%APPNAME%&cat=%SITECAT1%&who=%CONTNAME%\r\n"},
        {"cat/Acme Files Cat1.cat", "Cat/acme files Cat1.cat", "12\">Utilities\r\n13\">Games\r\n"},
        {"sites/Beta Site.ini", "SITES/beta site.INI", "[SETTINGS]\r\nUSE_EMAIL=1\r\nEMAIL_TONAME_UPDATE=b@beta.example\r\nEMAIL_SUBJECT_UPDATE=%APPNAME% %APPVERSION%\r\n"},
        {"sites/Beta Site EMAIL_UPDATE.scp", "SITES/Beta Site Email_Update.scp",
         "Dear reviewer,\r\n%APPNAME% %APPVERSION% by %CONTNAME%\r\n"},
        {"images/kxsr.jpg", "IMAGES/KXSR.JPG", "jpeg"},
    };
    return files;
}

// The relative paths of every file under `root`, with their bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            tree[fs::relative(e.path(), root).string()] = ReadBytes(e.path().string());
    return tree;
}

struct Copy {
    TempDir dir;
    std::string root = dir / "ws/";
    std::string store = dir / "user/Kestrix.ini";
    std::vector<std::string> notices;

    // `port`: where the sites' addresses point (9, the discard port, when
    // nothing is to be sent).
    explicit Copy(bool windows, int port = 9) {
        for (const File& f : Files()) {
            std::string bytes = f.bytes;
            const std::string address = "127.0.0.1:" + std::to_string(port) + "/";
            for (std::size_t at = 0; (at = bytes.find("127.0.0.1:9/", at)) != std::string::npos;
                 at += address.size())
                bytes.replace(at, 12, address);
            WriteBytes(root + (windows ? f.copied : f.built), bytes);
        }
        WriteBytes(root + (windows ? "Data/Convert210.flag" : "data/Convert210.flag"), "");
    }
    // The old per-company list is merged only once per workspace: this one
    // has not been merged yet.
    void Unmerged() const { fs::remove_all(root + "Data/Convert210.flag"), fs::remove_all(root + "data/Convert210.flag"); }
};

// What the program sees in a workspace: the lists, both profiles, every file
// of a site, the site list and a dry run. The workspace's own path shows as
// "<ws>/", letter case and all, so both copies can be compared.
std::string Observe(const Copy& c) {
    kx::SetFileCaseNoticeSink([](const std::string&) {});
    auto gw = std::make_unique<kx::TGWide>(c.root, c.store);
    std::string seen;
    auto add = [&](const std::string& what, const std::string& value) { seen += what + "=" + value + "\n"; };
    if (!gw->InitWorkspace()) return "init failed: " + gw->InitError;
    kx::TAppSiteList list(*gw);
    list.WritesFile = false;
    auto& p = gw->Profiles();
    for (const auto& n : p.Companies()) add("company", n);
    for (const auto& n : p.Applications()) add("app", n);
    for (const auto& n : gw->Engines().AllSites()) add("site", n);
    EXPECT_TRUE(p.SelectApplicationIndex(0));
    add("app.version", p.app.version);
    add("app.longDesc", p.app.longDesc);
    add("app.notes", p.app.notes);
    add("company.name", p.company.name);
    add("company.contact", p.company.contact);
    for (const auto& r : list.Rows())
        add("row", r.site + "|" + r.type + "|" + r.submit + "|" + r.category1 + "|" + r.category2 +
                       "|" + r.lastPost + "|" + r.p);
    for (const auto& name : gw->Engines().AllSites()) {
        EXPECT_TRUE(gw->Engines().LoadSite(name)) << name;
        const auto& s = gw->Engines().Current();
        add(name + ".http", s.settings.useHttpPost ? "Y" : "N");
        add(name + ".email", s.settings.useEmail ? "Y" : "N");
        for (const auto& cat : s.categories1) add(name + ".cat1", cat);
        for (std::size_t k = 0; k < kx::kScriptKindCount; ++k)
            add(name + ".script" + std::to_string(k), s.Script(static_cast<kx::ScriptKind>(k)));
    }
    kx::Settings settings;
    EXPECT_TRUE(gw->SettingsStore().LoadSettings(settings));
    add("settings.smtp", settings.smtp);
    struct Quiet : kx::RunObserver {} observer;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, list, reports, settings, observer);
    add("profile check", run.CheckProfile().value_or("passed"));
    const kx::CountResult counted = run.Verify();
    add("count", std::to_string(counted.counts.total) + " " + counted.message);
    for (const auto& line : run.DryRun()) add("dry run", line);
    // Paths name the workspace itself: its root, and the directories as the copy spells them.
    for (auto [from, to] : {std::pair{c.root, std::string("<ws>/")}}) {
        for (std::size_t at; (at = seen.find(from)) != std::string::npos;) seen.replace(at, from.size(), to);
    }
    kx::SetFileCaseNoticeSink(nullptr);
    return seen;
}

// The saves of the editors: company, application (with its descriptions),
// site (settings, categories, scripts), the site list, the settings file,
// and a site added to the lists.
void SaveChanges(const Copy& c) {
    kx::SetFileCaseNoticeSink([](const std::string&) {});
    auto gw = std::make_unique<kx::TGWide>(c.root, c.store);
    ASSERT_TRUE(gw->InitWorkspace()) << gw->InitError;
    kx::TAppSiteList list(*gw);
    auto& p = gw->Profiles();
    ASSERT_TRUE(p.SelectApplicationIndex(0));
    p.company.contact = "Ana \xC3\x81lvarez";
    p.app.version = "2.2";
    p.app.longDesc += "Now with A3.\r\n";
    p.app.notes = "Nothing to add.\r\n";
    ASSERT_TRUE(p.SaveAppBtnClick());
    ASSERT_TRUE(p.SaveCompany());
    ASSERT_FALSE(list.Rows().empty());
    list.Rows()[0].p = "N";
    ASSERT_TRUE(list.SaveAppSiteList(p.app.name));
    auto& engines = gw->Engines();
    ASSERT_TRUE(engines.LoadSite("Acme Files"));
    engines.Current().categories1.push_back("14\">Office");
    engines.Current().Script(kx::ScriptKind::HttpUpdate) += "&more=1\r\n";
    engines.Current().settings.useEmail = true;
    ASSERT_TRUE(engines.SaveSite());
    ASSERT_TRUE(gw->SettingsStore().SaveSettings("a4"));
    ASSERT_TRUE(engines.AddSite("Delta").Done());
    ASSERT_TRUE(engines.SaveSite());
    kx::SetFileCaseNoticeSink(nullptr);
}

}  // namespace

TEST(WindowsCopy, ReadsAndRunsAsTheWorkspaceWithMatchingNames) {
    Copy matching(false), windows(true);
    const std::string expected = Observe(matching);
    // Nothing read is nothing seen: the fixture must show every kind of file.
    for (const char* part : {"company.contact=Jos\xC3\xA9 M\xC3\xBCller", "app.version=2.1",
                             "app.notes=Notes f", "row=Acme Files|All 16-32|Update|Games|N/A|01/02/2026|Y",
                             "row=Beta Site|All 16-32|Update|N/A|N/A|03/04/2026|Y",
                             "Acme Files.cat1=13\">Games", "settings.smtp=127.0.0.1:9", "count=2 ", "profile check=passed",
                             "dry run=  HTTP: body: name=a4&cat=13&who=Jos%E9%20M%FCller",
                             "dry run=  EMAIL: "})
        EXPECT_NE(expected.find(part), std::string::npos) << part << "\n" << expected;
    EXPECT_EQ(Observe(windows), expected);
}

TEST(WindowsCopy, TheOldPerCompanyListIsMergedFromTheCopy) {
    Copy matching(false), windows(true);
    matching.Unmerged();
    windows.Unmerged();
    const std::string expected = Observe(matching);
    EXPECT_NE(expected.find("app=Old Tool"), std::string::npos) << expected;
    EXPECT_EQ(Observe(windows), expected);
    EXPECT_FALSE(kxtest::Exists(windows.root + "Data/caf\xC3\xA9 tools APPS.dat"));
}

TEST(WindowsCopy, SavesChangeTheFilesThatAreThere) {
    Copy matching(false), windows(true);
    const auto before = Tree(windows.root);
    SaveChanges(matching);
    SaveChanges(windows);
    const auto after = Tree(windows.root), reference = Tree(matching.root);

    // Every file the copy had is still there under its own name, with the
    // bytes the matching workspace's file of that name now holds; the run
    // journal is folded into the site list and goes in both.
    std::set<std::string> gone;
    for (const auto& [name, bytes] : before) {
        const auto it = std::find_if(Files().begin(), Files().end(),
                                     [&](const File& f) { return f.copied == name; });
        const std::string built = it == Files().end() ? "data/Convert210.flag" : it->built;
        if (!reference.count(built)) {
            gone.insert(name);
            EXPECT_FALSE(after.count(name)) << name;
            continue;
        }
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after.at(name), reference.at(built)) << name;
    }
    EXPECT_EQ(gone, (std::set<std::string>{"Data/A4_Sites.Journal"}));
    // No twin appeared; the only new files are those of the new site (it
    // starts from the site shown before), under the names the program
    // builds, in the copy's directories.
    std::set<std::string> added;
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) added.insert(name);
    EXPECT_EQ(added, (std::set<std::string>{"SITES/Delta.ini", "Cat/Delta Cat1.cat",
                                            "SITES/Delta HTTP_UPDATE.scp"}));
    EXPECT_EQ(after.size(), reference.size());
    for (const char* dir : {"data", "sites", "cat", "companies", "images"})
        EXPECT_FALSE(fs::exists(windows.root + dir)) << "a second " << dir << " directory";
    // Read again, both say the same.
    EXPECT_EQ(Observe(windows), Observe(matching));
}

TEST(WindowsCopy, ARealRunPostsAndStoresAsTheWorkspaceWithMatchingNames) {
    TempDir logs;
    kxtest::LocalServer http("http_server.py", {"--log", logs / "http.log"});
    std::vector<std::string> stored, banners;
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows copy" : "matching names");
        Copy c(windows, http.Port());
        kx::SetFileCaseNoticeSink([](const std::string&) {});
        auto gw = std::make_unique<kx::TGWide>(c.root, c.store);
        ASSERT_TRUE(gw->InitWorkspace()) << gw->InitError;
        kx::TAppSiteList list(*gw);
        ASSERT_TRUE(gw->Profiles().SelectApplicationIndex(0));
        kx::Settings settings;
        ASSERT_TRUE(gw->SettingsStore().LoadSettings(settings));
        struct Quiet : kx::RunObserver {} observer;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, list, reports, settings, observer);
        ASSERT_TRUE(run.LimitTo({"Acme Files"}));  // the HTTP site; no mail server runs
        ASSERT_TRUE(run.Verify().Proceed());
        const kx::RunResult result = run.Post();
        kx::SetFileCaseNoticeSink(nullptr);
        EXPECT_EQ(result.failed, 0);
        EXPECT_TRUE(result.store) << result.store.message;
        stored.push_back(ReadBytes(c.root + (windows ? "Data/A4_sites.dat" : "data/a4_SITES.dat")));
        const std::string page = ReadBytes(result.mainReportPath);
        banners.push_back(page.find(windows ? "/IMAGES/KXSR.JPG" : "/images/kxsr.jpg") != std::string::npos
                              ? "banner found"
                              : page);
        if (windows) {
            EXPECT_FALSE(fs::exists(c.root + "data")) << "a second data directory";
        }
    }
    // The same request arrived twice, and both lists hold the same outcome.
    const auto requests = kxtest::Lines(ReadBytes(logs / "http.log"));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_NE(requests[0].find("name=a4&cat=13&who=Jos"), std::string::npos) << requests[0];
    EXPECT_EQ(stored[0], stored[1]);
    EXPECT_NE(stored[0].find("Acme Files\xB1Update\xB1"), std::string::npos) << stored[0];
    EXPECT_EQ(banners, (std::vector<std::string>{"banner found", "banner found"}));
}
