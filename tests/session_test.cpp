// The main window's rules that need no window.
#include <gtest/gtest.h>

#include <optional>

#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "reports/ReportWriter.h"
#include "run/RunObserver.h"
#include "session/MainWindowRules.h"
#include "session/RunGate.h"
#include "support/RunWorkspace.h"
#include "workspace/SimtelPassword.h"

using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// Runs the close and save questions, the page entry rules and the Simtel password storage against
// a real workspace in a temporary directory. Workspace creates the root, initialises a TGWide on
// it and then builds the site list from that. The members are destroyed in reverse, so the site
// list goes before the TGWide and the directory goes last. Tests set profile fields or site files
// directly, call one rule and compare what it returns or leaves on disk.
struct Workspace {
    TempDir dir;
    std::string root = dir / "ws/";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::TAppSiteList> sites;
    Workspace() {
        EXPECT_TRUE(kx::CreateDir(root)) << root;  // a constructor cannot ASSERT
        gw = std::make_unique<kx::TGWide>(root, dir / "user.ini");
        EXPECT_TRUE(gw->InitWorkspace());
        sites = std::make_unique<kx::TAppSiteList>(*gw);
    }
};

std::vector<std::string> Whats(const std::vector<kx::UnsavedItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.what);
    return out;
}

}  // namespace

TEST(Session, SaveQuestionsInTheirOrder) {
    Workspace w;
    // A reference, so the edits below reach the profiles that the rules are given.
    auto& p = w.gw->Profiles();
    p.app.name = "Editor";
    EXPECT_TRUE(kx::CloseQuestions(p, *w.sites, true).empty());
    p.companySaved = false;
    p.appSaved = false;
    w.sites->SiteListChanged = true;
    EXPECT_EQ(Whats(kx::CloseQuestions(p, *w.sites, false)),
              (std::vector<std::string>{"Changed Company Info", "Editor", "Site Engine Info",
                                        "Added/Changed Engine Info"}));
    // The same state gives another order here: the application comes before the company. No site
    // list is passed, so "Site Engine Info" cannot appear.
    EXPECT_EQ(Whats(kx::RunSaveQuestions(p, false)),
              (std::vector<std::string>{"Editor", "Changed Company Info", "Added/Changed Engine Info"}));
    EXPECT_EQ(kx::SaveQuestion("Editor"), "Would you like to save Editor?");
}

// Each way of leaving asks about exactly the edits it would drop, in the
// close's order, and nothing when those edits are stored.
TEST(Session, LeavingAsksAboutWhatItWouldDrop) {
    Workspace w;
    auto& p = w.gw->Profiles();
    p.app.name = "Editor";
    using L = kx::Leaving;
    for (L leaving : {L::Application, L::Company, L::NewApplication, L::Site, L::Program})
        EXPECT_TRUE(kx::LeaveQuestions(leaving, p, *w.sites, true).empty()) << static_cast<int>(leaving);
    p.companySaved = false;
    p.appSaved = false;
    w.sites->SiteListChanged = true;
    using V = std::vector<std::string>;
    const struct {
        L leaving;
        V asked;
    } cases[] = {
        {L::Application, {"Changed Company Info", "Editor", "Site Engine Info"}},
        {L::Company, {"Changed Company Info"}},
        {L::NewApplication, {"Editor"}},
        {L::Site, {"Added/Changed Engine Info"}},
        {L::Program,
         {"Changed Company Info", "Editor", "Site Engine Info", "Added/Changed Engine Info"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Whats(kx::LeaveQuestions(c.leaving, p, *w.sites, false)), c.asked)
            << static_cast<int>(c.leaving);
    // Only the site builder's edit open: choosing an application asks nothing.
    p.companySaved = true;
    p.appSaved = true;
    w.sites->SiteListChanged = false;
    EXPECT_TRUE(kx::LeaveQuestions(L::Application, p, *w.sites, false).empty());
}

// A close during a run asks to cancel it first and never asks to save
// until the run has ended; after a data update it asks nothing.
TEST(Session, CloseRequestDuringARun) {
    using S = kx::CloseStep;
    const struct {
        bool restart, posting, closeAfterRun;
        S step;
    } cases[] = {
        {false, false, false, S::AskSaveEdits},
        {false, true, false, S::AskCancelRun},
        {false, true, true, S::AwaitRunEnd},
        // The run ended: the close that waited for it asks as usual.
        {false, false, true, S::AskSaveEdits},
        {true, false, false, S::Close},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::CloseRequest(c.restart, c.posting, c.closeAfterRun), c.step)
            << c.restart << c.posting << c.closeAfterRun;
}

TEST(Session, StartApplication) {
    const std::vector<std::string> apps = {"Editor", "myapp", "Viewer", "MyApp", "\xC3\x89" "diteur"};  // Éditeur
    struct Case {
        const char* last;
        int index;
    };
    const Case cases[] = {{"MYAPP", 3}, {"myapp", 1}, {"MyApp", 3}, {"viewer", 2},
                          {"\xC3\xA9" "DITEUR", 4}, {"Editeur", 0}, {"Gone", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(kx::StartApplicationIndex(apps, c.last), c.index) << c.last;
    EXPECT_EQ(kx::StartApplicationIndex({}, "Editor"), -1);
}

TEST(Session, PageEntryRules) {
    Workspace w;
    auto& p = w.gw->Profiles();
    using A = kx::PageEntry::Action;
    using P = kx::MainPage;
    // No company or application is named yet. The company is asked for first, while Submit counts
    // the sites even now.
    EXPECT_EQ(kx::EnterPage(P::AppInfo, p, false, false).action, A::NeedCompany);
    EXPECT_EQ(kx::EnterPage(P::Sites, p, false, false).message, kx::kNoCompanyYet);
    EXPECT_EQ(kx::EnterPage(P::Submit, p, false, false).action, A::CountSites);
    p.company.name = "Acme";
    EXPECT_EQ(kx::EnterPage(P::AppInfo, p, false, false).action, A::None);
    EXPECT_EQ(kx::EnterPage(P::Sites, p, false, false).action, A::NeedApplication);
    p.app.name = "Editor";
    EXPECT_EQ(kx::EnterPage(P::Sites, p, false, false).action, A::CountSites);
    // The first site is selected for false and true as the last two arguments; the two other pairs
    // tried below leave the page alone.
    EXPECT_EQ(kx::EnterPage(P::SiteBuilder, p, false, true).action, A::SelectFirstSite);
    EXPECT_EQ(kx::EnterPage(P::SiteBuilder, p, true, true).action, A::None);
    EXPECT_EQ(kx::EnterPage(P::SiteBuilder, p, false, false).action, A::None);
}

TEST(Session, SimtelPasswordIsKeptProtectedInBothSiteFiles) {
    Workspace w;
    EXPECT_EQ(kx::ReadSimtelPassword(*w.gw), "");
    // Only the 16-bit site has one: it is taken.
    WriteBytes(w.root + "sites/Simtel 16bit.ini", "[SETTINGS]\r\nLOGIN_PASSWORD=old-plain\r\nFTP_SERVER=x\r\n");
    EXPECT_EQ(kx::ReadSimtelPassword(*w.gw), "old-plain");

    ASSERT_TRUE(kx::WriteSimtelPassword(*w.gw, "s3cret"));
    for (const char* f : {"sites/Simtel.ini", "sites/Simtel 16bit.ini"}) {
        const std::string text = ReadBytes(w.root + f);
        EXPECT_NE(text.find("LOGIN_PASSWORD=ENC1:"), std::string::npos) << f;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << f;
    }
    // Storing the password must leave the other keys of a site file in place.
    EXPECT_NE(ReadBytes(w.root + "sites/Simtel 16bit.ini").find("FTP_SERVER=x"), std::string::npos);
    EXPECT_EQ(kx::ReadSimtelPassword(*w.gw), "s3cret");

    ASSERT_TRUE(kx::WriteSimtelPassword(*w.gw, ""));
    // The line end is part of the search, so this matches only a key with nothing after the equals
    // sign. An empty password is stored bare, without the ENC1: form.
    EXPECT_NE(ReadBytes(w.root + "sites/Simtel.ini").find("LOGIN_PASSWORD=\r\n"), std::string::npos);
    EXPECT_EQ(kx::ReadSimtelPassword(*w.gw), "");
}

// ---------------------------------------------------------------- the way into a run

namespace {

// Answers the questions before a run as a script says, and keeps what was
// asked and said, in order.
class ScriptedRunPrompter : public kx::RunPrompter {
public:
    std::vector<std::string> said;
    kx::Settings entered;       // what EnterMailSettings stores
    bool storeSettings = false;
    Answer saveAnswer = Answer::No;
    bool confirm = true;
    std::optional<kx::RunRefusal> refusal;

    std::string SimtelPassword() override { return ""; }
    void SimtelPasswordNotWritten(const std::string& m) override { said.push_back("not written: " + m); }
    bool RequestSimtelPassword() override { return false; }
    void SimtelSitesLeftOut(const std::string& t) override { said.push_back(t); }
    void LoginPasswordUnreadable(const std::string& n) override { said.push_back(n); }
    bool EnterMailSettings(kx::Settings& s) override {
        said.push_back("mail settings");
        if (storeSettings) s = entered;
        return storeSettings;
    }
    Answer AskToSave(const std::string& q) override {
        said.push_back(q);
        return saveAnswer;
    }
    bool SaveSiteBuilder() override { return true; }
    void SaveFailed(const std::string& m) override { said.push_back("save failed: " + m); }
    bool ConfirmRun(const kx::PostCounts& c) override {
        said.push_back("confirm " + std::to_string(c.total));
        return confirm;
    }
    void Refused(const kx::RunRefusal& r) override { refusal = r; }
};

class RunGate : public ::testing::Test, protected kxtest::RunWorkspace {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenWorkspace(), "");
        ASSERT_EQ(kxtest::AddAcmeEditor(*gw, archivePath, "MZ", nullptr, nullptr), "");
        for (const char* name : {"Alpha", "Bravo"}) {
            auto& site = NewSite(name);
            site.settings.useHttpPost = true;
            site.settings.httpNewScriptUrl = "http://127.0.0.1:9/";
            site.Script(kx::ScriptKind::HttpNew) = "a=1";
            SaveSite();
        }
        Reload();
        settings = kxtest::RunSettings("127.0.0.1:9");
    }
    // PrepareRun over a fresh run; the run's settings after it.
    bool Prepare(ScriptedRunPrompter& prompter, const kx::RunGateOptions& options, kx::Settings* runSettings = nullptr) {
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::RunObserver quiet;
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        const bool ready = kx::PrepareRun(run, *gw, *list, settings, options, prompter);
        if (runSettings) *runSettings = run.RunSettings();
        return ready;
    }
};

}  // namespace

// Mail settings entered before the run are the ones the run sends with.
TEST_F(RunGate, MailSettingsEnteredAreTheRunsSettings) {
    settings.smtp.clear();
    ScriptedRunPrompter prompter;
    prompter.entered = kxtest::RunSettings("127.0.0.1:2525");
    prompter.storeSettings = true;
    kx::Settings used;
    ASSERT_TRUE(Prepare(prompter, {}, &used));
    EXPECT_EQ(used.smtp, "127.0.0.1:2525");
    EXPECT_EQ(prompter.said, (std::vector<std::string>{"mail settings", "confirm 2"}));

    // Not stored: no run, and nothing asked after it.
    settings.smtp.clear();
    ScriptedRunPrompter refusing;
    EXPECT_FALSE(Prepare(refusing, {}));
    ASSERT_TRUE(refusing.refusal);
    EXPECT_EQ(refusing.refusal->reason, kx::RunRefusal::Reason::MailSettings);
    EXPECT_EQ(refusing.said, (std::vector<std::string>{"mail settings"}));
}

// Named sites are found in any letter case and the run posts those rows.
TEST_F(RunGate, OnlyTakesTheRowsItFound) {
    struct Case {
        std::vector<std::string> only;
        int total;
    } cases[] = {
        {{"alpha"}, 1},
        {{"BRAVO", "Alpha"}, 2},
        {{"Bravo"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.only.front());
        ScriptedRunPrompter prompter;
        kx::RunGateOptions options;
        options.only = c.only;
        ASSERT_TRUE(Prepare(prompter, options));
        EXPECT_EQ(prompter.said.back(), "confirm " + std::to_string(c.total));
    }
    ScriptedRunPrompter prompter;
    kx::RunGateOptions options;
    options.only = {"Alpha", "Nowhere"};
    EXPECT_FALSE(Prepare(prompter, options));
    ASSERT_TRUE(prompter.refusal);
    EXPECT_EQ(prompter.refusal->reason, kx::RunRefusal::Reason::NotInList);
    EXPECT_NE(prompter.refusal->message.find("\"Nowhere\""), std::string::npos) << prompter.refusal->message;
    EXPECT_TRUE(prompter.said.empty());
}

// Unsaved edits are offered before the count; Cancel ends it there.
TEST_F(RunGate, UnsavedEditsAreOfferedBeforeTheCount) {
    gw->Profiles().appSaved = false;
    ScriptedRunPrompter prompter;
    prompter.saveAnswer = kx::RunPrompter::Answer::Cancel;
    EXPECT_FALSE(Prepare(prompter, {}));
    ASSERT_TRUE(prompter.refusal);
    EXPECT_EQ(prompter.refusal->reason, kx::RunRefusal::Reason::NotSaved);
    EXPECT_EQ(prompter.said, (std::vector<std::string>{"Would you like to save Editor?"}));

    ScriptedRunPrompter declining;
    EXPECT_TRUE(Prepare(declining, {}));
    EXPECT_EQ(declining.said, (std::vector<std::string>{"Would you like to save Editor?", "confirm 2"}));
}
