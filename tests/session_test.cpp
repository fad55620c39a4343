// The main window's rules that need no window.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "session/MainWindowRules.h"
#include "workspace/SimtelPassword.h"

using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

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
    auto& p = w.gw->Profiles();
    p.app.name = "Editor";
    EXPECT_TRUE(kx::CloseQuestions(p, *w.sites, true).empty());
    p.companySaved = false;
    p.appSaved = false;
    w.sites->SiteListChanged = true;
    EXPECT_EQ(Whats(kx::CloseQuestions(p, *w.sites, false)),
              (std::vector<std::string>{"Changed Company Info", "Editor", "Site Engine Info",
                                        "Added/Changed Engine Info"}));
    EXPECT_EQ(Whats(kx::RunSaveQuestions(p, false)),
              (std::vector<std::string>{"Editor", "Changed Company Info", "Added/Changed Engine Info"}));
    EXPECT_EQ(kx::SaveQuestion("Editor"), "Would you like to save Editor?");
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
    EXPECT_EQ(kx::EnterPage(P::AppInfo, p, false, false).action, A::NeedCompany);
    EXPECT_EQ(kx::EnterPage(P::Sites, p, false, false).message, kx::kNoCompanyYet);
    EXPECT_EQ(kx::EnterPage(P::Submit, p, false, false).action, A::CountSites);
    p.company.name = "Acme";
    EXPECT_EQ(kx::EnterPage(P::AppInfo, p, false, false).action, A::None);
    EXPECT_EQ(kx::EnterPage(P::Sites, p, false, false).action, A::NeedApplication);
    p.app.name = "Editor";
    EXPECT_EQ(kx::EnterPage(P::Sites, p, false, false).action, A::CountSites);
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
    EXPECT_NE(ReadBytes(w.root + "sites/Simtel 16bit.ini").find("FTP_SERVER=x"), std::string::npos);
    EXPECT_EQ(kx::ReadSimtelPassword(*w.gw), "s3cret");

    ASSERT_TRUE(kx::WriteSimtelPassword(*w.gw, ""));
    EXPECT_NE(ReadBytes(w.root + "sites/Simtel.ini").find("LOGIN_PASSWORD=\r\n"), std::string::npos);
    EXPECT_EQ(kx::ReadSimtelPassword(*w.gw), "");
}
