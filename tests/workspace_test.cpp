// The workspace preparation and the company and application profiles.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "support/TestSupport.h"
#include "platform/FileTransaction.h"
#include "platform/TextFiles.h"
#include "workspace/ProfileFields.h"
#include "workspace/Workspace.h"

namespace fs = std::filesystem;
using kxtest::Exists;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// A workspace in a scratch directory with its own per-user store.
struct Workspace {
    // Members are initialised in declaration order, so the scratch directory has to stand first:
    // `store`, `root` and `made` are all built from it.
    TempDir dir;
    std::string store = dir / "user/Kestrix.ini";
    // The closing slash belongs to the value, because `Path`, `Write` and `Read` join a relative
    // name to it by plain concatenation.
    std::string root = dir / "ws/";
    bool made = kx::CreateDir(root);

    // Acts as one start of the program. A test may call it again on the same `Workspace` to play a
    // restart over the files left by the start before, so anything the start is meant to find must
    // be written first. A failed start is recorded by EXPECT and the object is still returned.
    std::unique_ptr<kx::TGWide> Start() {
        EXPECT_TRUE(made) << root;
        auto gw = std::make_unique<kx::TGWide>(root, store);
        EXPECT_TRUE(gw->InitWorkspace()) << gw->InitError;
        return gw;
    }
    std::string Path(const std::string& rel) const { return root + rel; }
    void Write(const std::string& rel, const std::string& bytes) const { WriteBytes(root + rel, bytes); }
    std::string Read(const std::string& rel) const { return ReadBytes(root + rel); }
};

}  // namespace

// Starts on an empty root, so whatever exists afterwards was made by `InitWorkspace` itself.
TEST(Workspace, FirstStartCreatesDirectoriesAndSetsConversionFlag) {
    Workspace w;
    auto gw = w.Start();
    for (const char* d : {"data", "companies", "cat", "sites", "sites/updates", "files", "reports",
                          "images"})
        EXPECT_TRUE(kx::DirectoryExists(w.Path(d))) << d;
    EXPECT_EQ(gw->SitesDir, w.Path("sites/"));
    EXPECT_EQ(gw->UpdatesDir, w.Path("sites/updates/"));
    EXPECT_TRUE(gw->Profiles().Companies().empty());
    EXPECT_TRUE(gw->Profiles().Applications().empty());
    EXPECT_TRUE(gw->Engines().AllSites().empty());
    // The conversion mark is set in the user's own settings store even when there was nothing to
    // convert.
    EXPECT_EQ(kx::UserSettingsStore(w.store).ReadString("Convert210"), "1");
    // With no old lists to merge, the start must not leave an empty application list behind.
    EXPECT_FALSE(Exists(w.Path("data/Applications.dat")));
}

// A directory below a plain file cannot be made by any user, root included, so this failure does
// not depend on permissions. The start must still succeed, with the data directory absent and a
// note naming it.
TEST(Workspace, DirectoriesThatCannotBeCreatedDoNotStopStartUp) {
    Workspace w;
    WriteBytes(w.dir / "plainfile", "x");
    kx::TGWide gw(w.dir / "plainfile/ws", w.store);
    EXPECT_TRUE(gw.InitWorkspace()) << gw.InitError;
    EXPECT_TRUE(gw.InitOk);
    EXPECT_FALSE(kx::DirectoryExists(gw.DataDir));
    // Noted, not silent.
    ASSERT_FALSE(gw.Notes.empty());
    EXPECT_NE(gw.Notes.front().find(gw.DataDir), std::string::npos) << gw.Notes.front();
}

TEST(Workspace, CompanyListIsSortedAndFirstCompanyLoaded) {
    Workspace w;
    // The file lists beta before Alpha, so the expected order can only come from sorting at load.
    // The index 0 checked below is therefore a position in the sorted list, not in the file.
    w.Write("companies/companies.dat", "beta\r\nAlpha\r\n");
    // Only Alpha gets a profile file. Its contact and BHSID show that the first sorted company was
    // really loaded, not merely marked as selected.
    w.Write("companies/Alpha.dat", "[COMPANY]\r\nCONAME=Alpha\r\nCONTACT=Ann Smith\r\nBHSID=42\r\n");
    auto gw = w.Start();
    auto& p = gw->Profiles();
    EXPECT_EQ(p.Companies(), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(p.CompanyIndex(), 0);
    EXPECT_EQ(p.company.name, "Alpha");
    EXPECT_EQ(p.company.contact, "Ann Smith");
    EXPECT_EQ(p.company.bhsId, "42");
}

TEST(Workspace, OldPerCompanyApplicationListsAreMergedOnce) {
    Workspace w;
    w.Write("companies/companies.dat", "Alpha\r\nbeta\r\n");
    // The string is split after the hex escape because such an escape takes in every hex digit
    // that follows, and the c of "clair" is one. The byte is Windows-1252; the loaded list holds
    // the same letter as the two UTF-8 bytes C3 89.
    w.Write("data/Alpha Apps.dat", "Editor\r\nViewer\r\n\xC9" "clair\r\n");
    // The merge compares without regard to ASCII letter case only: éclair
    // is another name than Éclair here.
    w.Write("data/beta Apps.dat", "viewer\n\xE9" "clair\nTool");
    {
        // The merged order is the first company's lines, then those of the second that are new.
        // "viewer" is dropped because "Viewer" is already there, while "Tool" is taken although
        // its file uses bare line feeds and has no line end after the last name.
        auto gw = w.Start();
        EXPECT_EQ(gw->Profiles().Applications(),
                  (std::vector<std::string>{"Editor", "Viewer", "\xC3\x89" "clair", "\xC3\xA9" "clair", "Tool"}));
        EXPECT_EQ(gw->Profiles().app.name, "Editor");
    }
    // The merged list is written with CR LF and in Windows-1252 again, whatever line ends the old
    // lists had.
    EXPECT_EQ(w.Read("data/Applications.dat"), "Editor\r\nViewer\r\n\xC9" "clair\r\n\xE9" "clair\r\nTool\r\n");
    EXPECT_FALSE(Exists(w.Path("data/Alpha Apps.dat")));
    EXPECT_FALSE(Exists(w.Path("data/beta Apps.dat")));

    // The flag is set: a per-company list that turns up later stays put.
    w.Write("data/Alpha Apps.dat", "Other\r\n");
    // The second start still shows five names: "Other" was not merged and its file was not
    // deleted.
    auto gw = w.Start();
    EXPECT_EQ(gw->Profiles().Applications().size(), 5u);
    EXPECT_TRUE(Exists(w.Path("data/Alpha Apps.dat")));
}

TEST(Workspace, EveryWorkspaceOfOneUserMergesItsOwnOldApplicationLists) {
    Workspace newer, older;
    // `root` stays separate, so the two starts share only the user's settings. It must be assigned
    // before `older.Start()`, which hands the store to the program.
    older.store = newer.store;  // one user, two workspaces
    newer.Start();
    // Makes sure the shared store already says "converted". Without this the test would pass even
    // if that mark alone decided whether to merge.
    ASSERT_EQ(kx::UserSettingsStore(newer.store).ReadString("Convert210"), "1");

    older.Write("companies/companies.dat", "Alpha\r\n");
    older.Write("data/Alpha Apps.dat", "Editor\r\nViewer\r\n");
    // The merge must happen here in spite of the shared mark, which means the decision has to
    // depend on the workspace. A user opening an older workspace second would otherwise not see
    // its applications.
    auto gw = older.Start();
    EXPECT_EQ(gw->Profiles().Applications(), (std::vector<std::string>{"Editor", "Viewer"}));
    EXPECT_EQ(older.Read("data/Applications.dat"), "Editor\r\nViewer\r\n");
    EXPECT_FALSE(Exists(older.Path("data/Alpha Apps.dat")));
}

TEST(Workspace, MergingAgainAddsNothingTwiceAndLosesNothing) {
    Workspace w;
    w.Write("companies/companies.dat", "Alpha\r\nbeta\r\n");
    // The list the user has now, an unusable line included.
    w.Write("data/Applications.dat", "Tool\r\n../odd\r\nbeta Apps\r\n");
    // "tool" differs from the listed "Tool" only in letter case, so it must not be added. "Editor"
    // is the one new name.
    const std::string oldList = "Editor\r\ntool\r\n";
    w.Write("data/Alpha Apps.dat", oldList);
    // The profile of the application "beta Apps", not a list.
    const std::string profile = "[COMPANY]\r\nCONAME=beta\r\n[APPINFO]\r\nNAME=beta Apps\r\n";
    // The file name is ambiguous: it is what the old list of company "beta" would be called, and
    // also the profile of the listed application "beta Apps". The listing decides, so the file
    // must be neither merged nor deleted.
    w.Write("data/beta Apps.dat", profile);
    // Existing lines keep their order, the unusable one included, and the merge appends at the
    // end.
    const std::string merged = "Tool\r\n../odd\r\nbeta Apps\r\nEditor\r\n";
    {
        // The loaded list has three names where the file has four lines, since "../odd" is passed
        // over in memory only.
        auto gw = w.Start();
        EXPECT_EQ(gw->Profiles().Applications(),
                  (std::vector<std::string>{"Tool", "beta Apps", "Editor"}));
    }
    EXPECT_EQ(w.Read("data/Applications.dat"), merged);
    EXPECT_EQ(w.Read("data/beta Apps.dat"), profile);
    EXPECT_FALSE(Exists(w.Path("data/Alpha Apps.dat")));

    // As after a crash before the old list was deleted and the merge marked.
    std::filesystem::remove(w.Path("data/Convert210.flag"));
    w.Write("data/Alpha Apps.dat", oldList);
    w.Start();
    EXPECT_EQ(w.Read("data/Applications.dat"), merged);
    EXPECT_EQ(w.Read("data/beta Apps.dat"), profile);
    EXPECT_FALSE(Exists(w.Path("data/Alpha Apps.dat")));
}

TEST(Workspace, NamesThatCannotBeFileNamesArePassedOverInLists) {
    Workspace w;
    // Three of these four lines are unusable: one leaves the directory, one is a lone dot and one
    // holds a control character. The string is split after the escape so that B is not read as
    // another hex digit.
    w.Write("data/Applications.dat", "../evil\r\nGood\r\n.\r\nA\x01" "B\r\n");
    w.Write("companies/companies.dat", "x/y\r\nAcme\r\n");
    auto gw = w.Start();
    EXPECT_EQ(gw->Profiles().Applications(), (std::vector<std::string>{"Good"}));
    EXPECT_EQ(gw->Profiles().Companies(), (std::vector<std::string>{"Acme"}));
    // Three names from the application list and one from the company list, gathered in one place
    // for both lists.
    EXPECT_EQ(gw->Profiles().PassedOverNames().size(), 4u);
}

// Dropping a line from memory must not drop it from the file at the next save. Each case makes one
// ordinary change to a different list and compares the whole file.
TEST(Workspace, ListFilesKeepTheLinesTheyPassOver) {
    struct Case {
        const char* file;
        const char* before;
        std::function<bool(kx::TGWide&)> change;  // an ordinary change that saves the list
        const char* after;
    };
    const Case cases[] = {
        {"companies/companies.dat", "Beta\r\n../odd\r\nAcme\r\n",
         [](kx::TGWide& gw) { return gw.Profiles().NewCompany("Carl").Done(); },
         "Acme\r\n../odd\r\nBeta\r\nCarl\r\n"},
        {"data/Applications.dat", "Editor\r\n../odd\r\nViewer\r\nsub/dir\r\n",
         [](kx::TGWide& gw) { return gw.Profiles().NewApplication("Tool").Done(); },
         "Editor\r\n../odd\r\nViewer\r\nsub/dir\r\nTool\r\n"},
        {"sites/Sites.dat", "Beta\r\n../odd\r\nAcme\r\n",
         [](kx::TGWide& gw) {
             // `DeleteSite` works on the loaded site, so the load has to come first.
             auto& eb = gw.Engines();
             return eb.LoadSite("Beta").ok && eb.DeleteSite().ok;
         },
         "Acme\r\n../odd\r\n"},
        {"sites/User_Sites.dat", "Mine\r\nTab\there\r\n",
         [](kx::TGWide& gw) { return gw.Engines().AddSite("Another").Done(); },
         "Another\r\nTab\there\r\nMine\r\n"},
    };
    // Every case gets its own workspace, so one list's change cannot affect the next case.
    for (const auto& c : cases) {
        Workspace w;
        w.Write(c.file, c.before);
        auto gw = w.Start();
        ASSERT_TRUE(c.change(*gw)) << c.file;
        EXPECT_EQ(w.Read(c.file), c.after) << c.file;
    }
}

// Whether a name is refused depends on its kind, because each kind has its own directory and file
// endings. A name is refused where its profile would take the path of a list file.
TEST(Names, NamesOfTheProgramsOwnFilesAreRefused) {
    using K = kx::NameKind;
    struct Case {
        const char* name;
        K kind;
        bool refused;
    };
    // A company is stored in companies/, where companies.dat lives. An application is stored in
    // data/, beside Applications.dat and the site lists named after each application with _SITES
    // added. Hence "companies" is free for an application, "Applications" is free for a company,
    // and "Widget_SITES2" is free because the reserved ending must be at the end. Letter case is
    // ignored in these tests.
    const Case cases[] = {
        {"companies", K::Company, true},
        {"COMPANIES", K::Company, true},
        {"companies2", K::Company, false},
        {"Applications", K::Company, false},  // another directory
        {"Applications", K::Application, true},
        {"applications", K::Application, true},
        {"companies", K::Application, false},
        {"Widget_SITES", K::Application, true},
        {"widget_sites", K::Application, true},
        {"_SITES", K::Application, true},
        {"Widget_SITES", K::Company, false},
        {"Widget_SITES2", K::Application, false},
        {"Widget SITES", K::Application, false},
        {"Sites", K::Site, false},  // site files are ".ini" and ".scp"
        {"User_Sites", K::Site, false},
        {"companies", K::Site, false},
        {"../up", K::Site, true},
        {"../up", K::Company, true},
        {"a/b", K::Application, true},
        // "±" separates the columns of the site list and report list files.
        {"Plus\xC2\xB1Minus", K::Site, true},
        {"\xC2\xB1" "5 Tools", K::Company, true},
        {"Ruler \xC2\xB1", K::Application, true},
        {"Plus-Minus", K::Site, false},
        {"\xC3\x89" "ditions Soleil", K::Company, false},  // Éditions
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", K::Application, false},  // Łódź
    };
    for (const auto& c : cases) {
        auto problem = kx::NameProblem(c.name, c.kind);
        EXPECT_EQ(problem.has_value(), c.refused) << c.name << " kind " << static_cast<int>(c.kind);
        // A refusal has to quote the name as given, so that a user with a long list can tell which
        // one is meant.
        if (problem) {
            EXPECT_NE(problem->find(c.name), std::string::npos) << *problem;
        }
    }
}

// Two rules are tested together: reserved names already in a list are passed over when it loads,
// and new ones are refused before anything is written. The list files and the existing profile
// must come out unchanged.
TEST(Profiles, NamesOfTheProgramsOwnFilesCannotBeCreatedAndArePassedOver) {
    Workspace w;
    const std::string companies = "Acme\r\nCOMPANIES\r\n";
    const std::string apps = "Widget_SITES\r\nEditor\r\napplications\r\n";
    w.Write("companies/companies.dat", companies);
    w.Write("data/Applications.dat", apps);
    const std::string profile = "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nNAME=Widget_SITES\r\n";
    // A real profile sits under a reserved name. Application "Widget" would write its site list to
    // this very path, which is why "Widget" is refused below in any letter case, although the name
    // itself is ordinary.
    w.Write("data/Widget_SITES.dat", profile);
    auto gw = w.Start();
    auto& p = gw->Profiles();
    EXPECT_EQ(p.Companies(), (std::vector<std::string>{"Acme"}));
    EXPECT_EQ(p.Applications(), (std::vector<std::string>{"Editor"}));

    struct Case {
        bool company;
        const char* name;
    };
    const Case refused[] = {
        {true, "companies"}, {true, "Companies"}, {false, "Applications"}, {false, "Tool_Sites"},
        {false, "Widget"},  // its site list is the listed Widget_SITES's profile
        {false, "WIDGET"},
    };
    for (const auto& c : refused) {
        auto r = c.company ? p.NewCompany(c.name) : p.NewApplication(c.name);
        EXPECT_EQ(r.outcome, kx::NameOutcome::Invalid) << c.name;
        EXPECT_EQ(r.title, kx::kInvalidNameTitle) << c.name;
        EXPECT_NE(r.text.find(c.name), std::string::npos) << r.text;
    }
    // Compared after all the refusals: neither the lists in memory nor the bytes on disk may have
    // moved.
    EXPECT_EQ(p.Companies(), (std::vector<std::string>{"Acme"}));
    EXPECT_EQ(p.Applications(), (std::vector<std::string>{"Editor"}));
    EXPECT_EQ(w.Read("companies/companies.dat"), companies);
    EXPECT_EQ(w.Read("data/Applications.dat"), apps);
    EXPECT_EQ(w.Read("data/Widget_SITES.dat"), profile);
    // Where file names are case-sensitive, "Companies" would make a second file beside
    // companies.dat instead of overwriting it, so its absence is checked separately.
    EXPECT_FALSE(Exists(w.Path("companies/Companies.dat")));
    EXPECT_FALSE(Exists(w.Path("data/Tool_Sites.dat")));
}

TEST(Profiles, NewCompanyStoresNameAndEmptyFields) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    auto r = p.NewCompany("  Acme");  // stored without its leading blanks
    ASSERT_TRUE(r.Done()) << r.text;
    // Creating a company already stores it, so the new profile counts as saved without a call to
    // `SaveCompany`.
    EXPECT_TRUE(p.companySaved);
    EXPECT_EQ(p.company.name, "Acme");
    EXPECT_EQ(w.Read("companies/companies.dat"), "Acme\r\n");
    // Every key is written even when its value is empty, in a fixed order. The comparison is byte
    // for byte, so adding or moving a key means changing this text.
    EXPECT_EQ(w.Read("companies/Acme.dat"),
              "[COMPANY]\r\nCONAME=Acme\r\nBHSID=\r\nCONTACT=\r\nCTITLE=\r\nCEMAIL=\r\nCPHONE=\r\n"
              "CFAX=\r\nCADDR=\r\nCCITY=\r\nCSTATE=\r\nCZIP=\r\nCCOUNTRY=\r\nCURL=\r\nCCMAIL=\r\n");
}

TEST(Profiles, NewNameRules) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    // These two names are the starting state for the table below; each serves as a duplicate in
    // one list and a new name in the other.
    ASSERT_TRUE(p.NewCompany("Acme").Done());
    ASSERT_TRUE(p.NewApplication("Editor").Done());

    struct Case {
        const char* typed;
        kx::NameOutcome company;
        kx::NameOutcome application;
    };
    using O = kx::NameOutcome;
    // The rows depend on their order, since a name accepted in one row stays in its list. "Acme"
    // becomes an application in the third row, which makes " Acme" a duplicate application in the
    // fourth. "Editor" becomes a company in the fifth, which makes "  Editor" a duplicate company
    // in the sixth.
    const Case cases[] = {
        {"", O::Empty, O::Empty},
        {"   ", O::Empty, O::Empty},
        {"Acme", O::Duplicate, O::Done},
        {" Acme", O::Duplicate, O::Duplicate},  // trimmed before the duplicate test
        {"Editor", O::Done, O::Duplicate},
        {"  Editor", O::Duplicate, O::Duplicate},
        {"../up", O::Invalid, O::Invalid},
        {"..", O::Invalid, O::Invalid},
        {"tab\there", O::Invalid, O::Invalid},
        {"acme", O::Done, O::Done},  // letter case counts
    };
    for (const auto& c : cases) {
        // Snapshots are taken for every row because the lists grow as names are accepted. After a
        // refusal the list must equal the one just before it.
        auto before = p.Companies();
        auto rc = p.NewCompany(c.typed);
        EXPECT_EQ(rc.outcome, c.company) << "company '" << c.typed << "'";
        if (!rc.Done()) {
            EXPECT_EQ(p.Companies(), before) << c.typed;
        }
        auto apps = p.Applications();
        auto ra = p.NewApplication(c.typed);
        EXPECT_EQ(ra.outcome, c.application) << "application '" << c.typed << "'";
        if (!ra.Done()) {
            EXPECT_EQ(p.Applications(), apps) << c.typed;
        }
    }
    auto dup = p.NewCompany("Acme");
    EXPECT_EQ(dup.title, "COMPANY NAME DUPLICATE");
    EXPECT_EQ(dup.text, "The company name you entered is already on the list!");
    dup = p.NewApplication("Editor");
    EXPECT_EQ(dup.title, "APP NAME DUPLICATE");
    EXPECT_EQ(dup.text, "The App name you entered is already on the list!");
    // The path that "../up" would reach from either directory, one level above it.
    EXPECT_FALSE(Exists(w.Path("up.dat")));
    // Where ".." would be stored if it were taken as a plain name: two dots followed by ".dat".
    EXPECT_FALSE(Exists(w.Path("companies/...dat")));
}

TEST(Profiles, SelectCompanyIgnoresCaseAndTakesTheFirst) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    // Two companies that differ only in letter case are allowed and have separate files, so this
    // test needs a case-sensitive file system.
    ASSERT_TRUE(p.NewCompany("acme").Done());
    p.company.contact = "lower";
    ASSERT_TRUE(p.SaveCompany());
    ASSERT_TRUE(p.NewCompany("Acme").Done());
    p.company.contact = "upper";
    ASSERT_TRUE(p.SaveCompany());
    // Sorting ignores letter case and leaves equal names in the order they were added. By byte
    // value "Acme" would come first, and the lookup below would then find the other contact.
    ASSERT_EQ(p.Companies(), (std::vector<std::string>{"acme", "Acme"}));

    ASSERT_TRUE(p.SelectCompany("ACME"));
    EXPECT_EQ(p.CompanyIndex(), 0);
    EXPECT_EQ(p.company.contact, "lower");

    // An unknown name is not an error. The call succeeds, but the selection is cleared and the
    // fields are emptied, so no earlier company's data stays on show.
    ASSERT_TRUE(p.SelectCompany("Nobody"));
    EXPECT_EQ(p.CompanyIndex(), -1);
    EXPECT_EQ(p.company.name, "");
    EXPECT_EQ(p.company.contact, "");
}

// The company an application names is found whatever the letter case of
// the name's letters, accented ones included; a company of exactly that
// name comes before one only alike.
TEST(Profiles, AnApplicationFindsItsCompanyWithoutRegardToCase) {
    struct Case {
        const char* coname;  // as the application's file holds it, Windows-1252
        const char* company;
        const char* contact;
    };
    const Case cases[] = {
        {"\xE9" "ditions soleil", "\xC3\x89" "ditions Soleil", "Soleil"},
        {"\xC9" "DITIONS SOLEIL", "\xC3\x89" "ditions Soleil", "Soleil"},
        {"acme", "acme", "lower"},
        {"Acme", "Acme", "upper"},
        {"ACME", "acme", "lower"},  // none exact: the first alike
    };
    for (const auto& c : cases) {
        Workspace w;
        // The list holds the accented name in Windows-1252, while the profile's file name below is
        // spelled in UTF-8. The program has to convert between the two to find the file.
        w.Write("companies/companies.dat", "\xC9" "ditions Soleil\r\nacme\r\nAcme\r\n");
        w.Write("companies/\xC3\x89" "ditions Soleil.dat", "[COMPANY]\r\nCONAME=\xC9" "ditions Soleil\r\nCONTACT=Soleil\r\n");
        w.Write("companies/acme.dat", "[COMPANY]\r\nCONAME=acme\r\nCONTACT=lower\r\n");
        w.Write("companies/Acme.dat", "[COMPANY]\r\nCONAME=Acme\r\nCONTACT=upper\r\n");
        w.Write("data/Applications.dat", "Tool\r\n");
        // The application's file holds no NAME key; the name comes from the list, and only CONAME
        // varies between the cases.
        w.Write("data/Tool.dat", std::string("[COMPANY]\r\nCONAME=") + c.coname + "\r\n[APPINFO]\r\n");
        auto gw = w.Start();
        auto& p = gw->Profiles();
        // Selecting the application is what looks up its company. "Acme" must give the contact
        // "upper" although "acme" stands before it in the list, while "ACME" matches neither
        // exactly and falls to the first.
        ASSERT_TRUE(p.SelectApplicationIndex(0)) << c.coname;
        EXPECT_EQ(p.company.name, c.company) << c.coname;
        EXPECT_EQ(p.company.contact, c.contact) << c.coname;
    }
}

TEST(Profiles, NewApplicationTakesCompanyAndSelectorsOfThePreviousOne) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    ASSERT_TRUE(p.NewCompany("Acme").Done());
    ASSERT_TRUE(p.NewApplication("First").Done());
    // These values are set in memory and not saved, so what "Second" inherits comes from the
    // fields on show, not from the file of "First".
    p.app.platform = "Windows NT";
    p.app.status = "Freeware";
    p.app.installer = "No Install Feature";
    p.app.distStatus = "Dealer";
    // The version, long description and special requirements are not selectors. They are filled in
    // so that the checks below can show they are not carried over.
    p.app.version = "1.0";
    p.app.longDesc = "long";
    p.app.specReq = "A mouse";

    int loads = 0;
    // The hooks are installed after "First" was created, so the counter sees only the load made
    // for "Second".
    p.SetSiteListHooks({[&] { ++loads; return kx::Status::Ok(); }, [] { return false; }});
    auto r = p.NewApplication("Second");
    ASSERT_TRUE(r.Done()) << r.text;
    EXPECT_EQ(loads, 1);  // the empty site list is built for it
    EXPECT_EQ(p.currentAppName, "Second");
    EXPECT_EQ(p.app.version, "");
    EXPECT_EQ(p.app.specReq, "");
    EXPECT_EQ(w.Read("data/Applications.dat"), "First\r\nSecond\r\n");
    // The four inherited selectors appear in the file at once, next to empty values for everything
    // typed by hand. A blank line separates the two sections in a newly made file.
    EXPECT_EQ(w.Read("data/Second.dat"),
              "[COMPANY]\r\nCONAME=Acme\r\n\r\n[APPINFO]\r\nFILENAME=\r\nNAME=Second\r\n8CHAR=\r\n"
              "VERSION=\r\nDAY=\r\nMONTH=\r\nYEAR=\r\nPLATFORM=Windows NT\r\nDSTATUS=Dealer\r\n"
              "SIZE32=\r\nINSTSIZE32=\r\nSIZE16=\r\nINSTSIZE16=\r\nPRICE=\r\nSTATUS=Freeware\r\n"
              "EVAL=\r\nXDATE=\r\nXDAYS=\r\ninstaller=No Install Feature\r\nAPPURL=\r\n"
              "DL1_32=\r\nDL2_32=\r\nDL3_32=\r\nDL4_32=\r\nDL1_16=\r\nDL2_16=\r\nDL3_16=\r\n"
              "DL4_16=\r\nSHOT=\r\nGIF=\r\nICO=\r\nPATH=\r\nICOPATH=\r\nGIFPATH=\r\n"
              "SCREENPATH=\r\nOTHERPATH=\r\nSHORTDESC=\r\nSPECREQ=\r\n");
    EXPECT_TRUE(Exists(w.Path("data/Second.lds")));
    EXPECT_EQ(w.Read("data/Second.nts"), "");
}

TEST(Profiles, ApplicationRoundTripKeepsEveryFieldAndCharacter) {
    Workspace w;
    kx::ApplicationProfile saved;
    {
        auto gw = w.Start();
        auto& p = gw->Profiles();
        ASSERT_TRUE(p.NewCompany("Acme").Done());
        ASSERT_TRUE(p.NewApplication("Editor").Done());
        // Gives each field a value made of its key and a running number, so two fields swapped on
        // save or load would show up. NAME is left out because the profile's files are named after
        // it. Walking the key table means a newly added key is covered without a change here.
        int i = 0;
        for (const auto& k : kx::kApplicationKeys)
            if (&k.field(p.app) != &p.app.name) k.field(p.app) = std::string(k.key) + "-" + std::to_string(i++);
        // Both signs exist in Windows-1252. The Japanese characters in the short description do
        // not, yet they must come back unchanged as well.
        p.app.price = "9.95 ± €";
        p.app.shortDesc = "Edits 日本 text";
        // Already ends in a line break and has a blank line in the middle, so it must come back
        // exactly as it is. The note below lacks its last line break and gains one when stored.
        p.app.longDesc = "Line one\r\n\r\nLine three\r\n";
        p.app.notes = "Note";
        ASSERT_TRUE(p.SaveApplication());
        EXPECT_TRUE(p.appSaved);
        saved = p.app;
    }
    auto gw = w.Start();
    auto& p = gw->Profiles();
    ASSERT_EQ(p.app.name, "Editor");
    saved.notes += "\r\n";  // stored as lines
    // Compares the whole profile at once, so a field lost on the way fails here even without a
    // check of its own.
    EXPECT_EQ(p.app, saved);
    EXPECT_EQ(p.company.name, "Acme");
}

// The special requirements belong to their application: loaded and saved
// with it, and never shown for (or expanded into the runs of) another.
TEST(Profiles, SpecialRequirementsAreStoredWithTheirApplication) {
    Workspace w;
    w.Write("data/Applications.dat", "Old\r\nMouse\r\nBlank\r\n");
    // A profile without the key shows "None", while a profile whose key is present but empty shows
    // an empty text. The two must stay apart, since only the first means the question was never
    // answered. The lower-case key in the next file must also be found.
    w.Write("data/Old.dat", "[COMPANY]\r\nCONAME=\r\n[APPINFO]\r\nVERSION=1\r\n");  // before the key
    w.Write("data/Mouse.dat", "[APPINFO]\r\nspecreq=A mouse\r\n");
    w.Write("data/Blank.dat", "[APPINFO]\r\nSPECREQ=\r\n");
    {
        auto gw = w.Start();
        auto& p = gw->Profiles();
        // The order of visits matters: "Old" is shown again straight after "Mouse", so a
        // requirement left over from the application before would appear here instead of "None".
        const struct {
            int index;
            const char* shown;
        } loads[] = {{0, "None"}, {1, "A mouse"}, {0, "None"}, {2, ""}, {1, "A mouse"}};
        for (const auto& l : loads) {
            ASSERT_TRUE(p.SelectApplicationIndex(l.index));
            EXPECT_EQ(p.app.specReq, l.shown) << p.app.name;
        }
        ASSERT_TRUE(p.SelectApplicationIndex(0));
        p.app.specReq = "VGA, 8 MB";
        ASSERT_TRUE(p.SaveApplication());
        // Saving into an existing file keeps the lines it has where they are and appends the
        // missing keys in table order. That is why VERSION comes before FILENAME here, unlike in a
        // newly created file.
        EXPECT_EQ(w.Read("data/Old.dat"),
                  "[COMPANY]\r\nCONAME=\r\n[APPINFO]\r\nVERSION=1\r\nFILENAME=\r\nNAME=Old\r\n8CHAR=\r\n"
                  "DAY=\r\nMONTH=\r\nYEAR=\r\nPLATFORM=\r\nDSTATUS=\r\nSIZE32=\r\nINSTSIZE32=\r\n"
                  "SIZE16=\r\nINSTSIZE16=\r\nPRICE=\r\nSTATUS=\r\nEVAL=\r\nXDATE=\r\nXDAYS=\r\n"
                  "installer=\r\nAPPURL=\r\nDL1_32=\r\nDL2_32=\r\nDL3_32=\r\nDL4_32=\r\nDL1_16=\r\n"
                  "DL2_16=\r\nDL3_16=\r\nDL4_16=\r\nSHOT=\r\nGIF=\r\nICO=\r\nPATH=\r\nICOPATH=\r\n"
                  "GIFPATH=\r\nSCREENPATH=\r\nOTHERPATH=\r\nSHORTDESC=\r\nSPECREQ=VGA, 8 MB\r\n");
        // The other application must still show its own empty value after the save.
        ASSERT_TRUE(p.SelectApplicationIndex(2));
        EXPECT_EQ(p.app.specReq, "");
    }
    auto gw = w.Start();
    auto& p = gw->Profiles();
    ASSERT_TRUE(p.SelectApplicationIndex(0));
    EXPECT_EQ(p.app.specReq, "VGA, 8 MB");

    // A change from outside the window takes the field's rules and is
    // stored by its key alone.
    std::vector<std::string> changed, keys;
    // The key is matched in any letter case and reported in the table's spelling. `keys` collects
    // that spelling for `SaveApplicationKeys`, which accepts no other.
    ASSERT_TRUE(kx::ApplyApplicationChanges(p, {{"specreq", "Sound card"}}, changed, &keys));
    EXPECT_EQ(changed, std::vector<std::string>{"SPECREQ: \"VGA, 8 MB\" -> \"Sound card\""});
    // Applying a change alters only the fields in memory. The profile counts as unsaved until the
    // keys are stored by the next call.
    EXPECT_FALSE(p.appSaved);
    ASSERT_TRUE(p.SaveApplicationKeys(keys));
    EXPECT_NE(w.Read("data/Old.dat").find("\r\nSPECREQ=Sound card\r\n"), std::string::npos);
    // A line break would split the value over two lines of the profile file, and 1024 characters
    // is one more than a value may have.
    EXPECT_FALSE(kx::ApplyApplicationChanges(p, {{"SPECREQ", "two\nlines"}}, changed));
    EXPECT_FALSE(kx::ApplyApplicationChanges(p, {{"SPECREQ", std::string(1024, 'r')}}, changed));
}

TEST(Profiles, ApplicationOfAnUnknownCompanyLeavesNoCompanySelected) {
    Workspace w;
    w.Write("companies/companies.dat", "Acme\r\n");
    w.Write("data/Applications.dat", "Tool\r\n");
    w.Write("data/Tool.dat", "[COMPANY]\r\nCONAME=Gone Inc\r\n[APPINFO]\r\nVERSION=2\r\n");
    auto gw = w.Start();
    auto& p = gw->Profiles();
    EXPECT_EQ(p.app.version, "2");
    EXPECT_EQ(p.CompanyIndex(), -1);
    // Every company field is empty, not just the name, so no details of another company can be
    // sent with this application.
    EXPECT_EQ(p.company, kx::CompanyProfile{});
    // The save succeeds without a company. The unknown name is then replaced by an empty CONAME in
    // the application's file.
    ASSERT_TRUE(p.SaveAppBtnClick());
    EXPECT_NE(w.Read("data/Tool.dat").find("CONAME=\r\n"), std::string::npos);
    // With no company selected, the save must not write a profile for the empty name.
    EXPECT_FALSE(Exists(w.Path("companies/.dat")));
}

TEST(Profiles, DeletingTheLastApplicationKeepsItsProfileFiles) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    ASSERT_TRUE(p.NewApplication("Editor").Done());
    p.app.version = "3.1";
    p.app.longDesc = "desc";
    ASSERT_TRUE(p.SaveApplication());
    // Written by hand in place of a real list; only the file's presence or absence matters in this
    // test.
    w.Write("data/Editor_SITES.dat", "row");
    // A run that did not end left its journal: it goes with the list.
    w.Write("data/Editor_SITES.journal", "Alpha\tUpdate\t01/02/2026\tY\n");

    // Removes the list entry, the site list and its journal, but leaves the profile and its
    // descriptions on disk. The fields in memory are emptied and no application is selected.
    ASSERT_TRUE(p.DeleteApplication());
    EXPECT_EQ(w.Read("data/Applications.dat"), "");
    EXPECT_FALSE(Exists(w.Path("data/Editor_SITES.dat")));
    EXPECT_FALSE(Exists(w.Path("data/Editor_SITES.journal")));
    EXPECT_TRUE(Exists(w.Path("data/Editor.dat")));
    EXPECT_TRUE(Exists(w.Path("data/Editor.lds")));
    EXPECT_EQ(p.app.version, "");
    EXPECT_EQ(p.ApplicationIndex(), -1);

    // The next start shows no application; the same name later starts empty.
    auto again = w.Start();
    EXPECT_TRUE(again->Profiles().Applications().empty());
    // The kept files must not come back to life: creating the same name again overwrites the old
    // version and description with empty values.
    ASSERT_TRUE(again->Profiles().NewApplication("Editor").Done());
    EXPECT_NE(w.Read("data/Editor.dat").find("VERSION=\r\n"), std::string::npos);
    EXPECT_EQ(w.Read("data/Editor.lds"), "");
}

TEST(Profiles, DeleteCompanySelectsTheFirstRemainingAndKeepsTheFile) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    // Created first so that it already has a stored contact. After "Alpha" is deleted, that
    // contact shows that the remaining company was read from its file.
    ASSERT_TRUE(p.NewCompany("Beta").Done());
    p.company.contact = "Bea";
    ASSERT_TRUE(p.SaveCompany());
    ASSERT_TRUE(p.NewCompany("Alpha").Done());
    ASSERT_EQ(p.company.name, "Alpha");

    // Deletes whichever company is selected, here "Alpha", since creating a company selects it.
    ASSERT_TRUE(p.DeleteCompany());
    EXPECT_EQ(p.Companies(), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(p.company.name, "Beta");
    EXPECT_EQ(p.company.contact, "Bea");
    EXPECT_EQ(w.Read("companies/companies.dat"), "Beta\r\n");
    EXPECT_TRUE(Exists(w.Path("companies/Alpha.dat")));
}

TEST(Profiles, UnwritableProfileGivesTheFileInTheMessage) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    ASSERT_TRUE(p.NewCompany("Acme").Done());
    // Removing the directory makes the write fail even for root, whom permission bits would not
    // stop. The list is the first file the new application needs, so it is the one the message
    // names.
    std::filesystem::remove_all(w.Path("data"));
    auto r = p.NewApplication("Editor");
    EXPECT_EQ(r.outcome, kx::NameOutcome::Failed);
    EXPECT_EQ(r.text, "Unable to write to " + w.Path("data/Applications.dat"));
}

TEST(Profiles, DescriptionThatCannotBeReadIsNotOverwritten) {
    Workspace w;
    w.Write("data/Applications.dat", "Editor\r\n");
    w.Write("data/Editor.dat", "[APPINFO]\r\nNAME=Editor\r\n");
    w.Write("data/Editor.lds", "Long\r\n");
    // Reading a process's memory from address 0 fails, even for root.
    const std::string notes = w.Path("data/Editor.nts");
    // The link makes the notes file exist but fail on reading, which is a different state from a
    // missing file.
    std::filesystem::create_symlink("/proc/self/mem", notes);
    auto gw = w.Start();
    auto& p = gw->Profiles();
    ASSERT_EQ(p.app.name, "Editor");
    EXPECT_EQ(p.app.longDesc, "Long\r\n");
    // An unreadable note is shown as empty. Saving that emptiness would destroy the real note, so
    // the program has to remember that the read failed.
    EXPECT_EQ(p.app.notes, "");

    p.app.longDesc = "Changed";
    // The save reports failure for the notes, yet the long description, which was read without
    // trouble, is still stored. A failed result therefore does not mean that nothing was written.
    kx::Status st = p.SaveApplication();
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find(notes), std::string::npos) << st.message;
    EXPECT_TRUE(std::filesystem::is_symlink(notes));
    EXPECT_EQ(w.Read("data/Editor.lds"), "Changed\r\n");
}

TEST(Profiles, LongReleaseDate) {
    struct Case {
        const char *day, *month, *year, *expected;
    };
    // Each part is judged by itself and left out if unusable. A two-digit year gets its century,
    // 99 becoming 1999 and 00 becoming 2000, while a single digit is put after "20", so 5 gives
    // "205". Month 13 and a three-digit year are dropped, the latter leaving "1-". The day is not
    // checked against the month, so 31 September passes.
    const Case cases[] = {
        {"05", "1", "99", "05-Jan-1999"}, {"05", "1", "00", "05-Jan-2000"},
        {"", "12", "1", "Dec-201"},       {"", "13", "5", "205"},
        {"", "", "", ""},                 {"31", "09", "80", "31-Sep-1980"},
        {"", "x", "y", ""},               {"1", "", "123", "1-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::LongReleaseDate(c.day, c.month, c.year), c.expected)
            << c.day << "/" << c.month << "/" << c.year;
}

TEST(Profiles, EightCharacterName) {
    struct Case {
        const char* typed;
        bool ok;
        const char* value;
    };
    // Accepted names come back in lower case. A refused name gives an empty value, so a caller
    // must look at `ok` before using it.
    const Case cases[] = {
        {"my app", false, ""}, {"MyApp", true, "myapp"}, {"my_app", true, "my_app"},
        {"a.b", false, ""},    {"a/b", false, ""},       {"f(x)", false, ""},
    };
    for (const auto& c : cases) {
        auto r = kx::CheckChar8Name(c.typed);
        EXPECT_EQ(r.ok, c.ok) << c.typed;
        EXPECT_EQ(r.value, c.value) << c.typed;
    }
}

TEST(ProfileFields, ValuesAreTakenAsTheEditorTakesThem) {
    struct Case {
        const char* key;
        std::string value;
        bool taken;
    };
    // 92 bytes in all: a limit counted in bytes would refuse it, one counted in characters just
    // lets it through.
    std::string accented46;  // 46 characters of two bytes each
    for (int i = 0; i < 46; ++i) accented46 += "\xC3\xA9";
    const Case cases[] = {
        {"PRICE", "19.95", true},          {"PRICE", "$19.95", false},
        {"DAY", "05", true},               {"DAY", "5x", false},
        {"DAY", "123", false},             {"SIZE32", "1048576", true},
        {"SIZE32", "1 048 576", false},    {"FILENAME", "app21.zip", true},
        {"FILENAME", "a-name-far-too-long.zip", false},
        {"8CHAR", "app21", true},          {"8CHAR", "app 21", false},
        {"STATUS", "Freeware", true},      {"STATUS", "Free", false},
        {"installer", "No Install Feature", true},
        {"APPURL", "https://acme.example/app", true},
        {"APPURL", "https://acme.example/my app", false},
        {"VERSION", "2.1\nbeta", false},
        // Characters, not bytes: 46 letters with accents fit the short description.
        {"SHORTDESC", accented46, true},
        {"SHORTDESC", std::string(47, 'e'), false},
    };
    for (const Case& c : cases) {
        // The rule must exist before it is dereferenced. An empty reason from `RefusedBecause`
        // means the value is taken.
        const kx::FieldRule* rule = kx::ApplicationFieldRule(c.key);
        ASSERT_NE(rule, nullptr) << c.key;
        EXPECT_EQ(kx::RefusedBecause(*rule, c.value).empty(), c.taken) << c.key << "=" << c.value;
    }
    // The name is not an editable field, because the list and the profile's file names depend on
    // it, so it has no rule.
    EXPECT_EQ(kx::ApplicationFieldRule("NAME"), nullptr);
    EXPECT_NE(kx::CompanyFieldRule("CURL"), nullptr);

    bool cut = false;
    const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9";
    // The cut falls between characters: a limit of 2 keeps four bytes of the six and never half a
    // letter.
    EXPECT_EQ(kx::CutToField({"X", kx::KeyFilter::None, 2}, accented, &cut), "\xC3\xA9\xC3\xA9");
    EXPECT_TRUE(cut);
    // The flag still holds true from the call above, so this also shows that the function clears
    // it when nothing is cut.
    EXPECT_EQ(kx::CutToField({"X", kx::KeyFilter::None, 3}, accented, &cut), accented);
    EXPECT_FALSE(cut);
}

TEST(ProfileFields, ChangesAreCheckedAllBeforeAnyIsMade) {
    Workspace w;
    auto gw = w.Start();
    auto& p = gw->Profiles();
    ASSERT_TRUE(p.NewCompany("Acme").Done());
    ASSERT_TRUE(p.NewApplication("Tool").Done());
    p.app.version = "1.0";
    p.app.price = "10";

    std::vector<std::string> changed;
    // The second change is refused: the first is not made either.
    kx::Status st = kx::ApplyApplicationChanges(p, {{"version", "2.0"}, {"DAY", "1x"}}, changed);
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("DAY takes digits only"), std::string::npos) << st.message;
    EXPECT_EQ(p.app.version, "1.0");
    EXPECT_TRUE(changed.empty());
    for (const char* refused : {"NAME", "NOSUCHKEY"})
        EXPECT_FALSE(kx::ApplyApplicationChanges(p, {{refused, "x"}}, changed)) << refused;

    // The changes are listed in the order given, not in table order, with old and new values.
    // PRICE is given its present value of 10 and so does not appear in the list.
    ASSERT_TRUE(kx::ApplyApplicationChanges(
        p, {{"version", "2.0"}, {"PRICE", "10"}, {"8char", "Tool20"}, {"DAY", "05"},
            {"MONTH", "01"}, {"YEAR", "99"}},
        changed));
    EXPECT_EQ(p.app.version, "2.0");
    EXPECT_EQ(p.app.char8Name, "tool20");  // as the field takes it on leaving
    // The long date is worked out again from the three changed parts: 05, 01 and 99 give
    // 05-Jan-1999.
    EXPECT_EQ(p.longDate, "05-Jan-1999");
    EXPECT_FALSE(p.appSaved);
    // An unchanged value is not listed.
    EXPECT_EQ(changed, (std::vector<std::string>{
                           "VERSION: \"1.0\" -> \"2.0\"", "8CHAR: \"\" -> \"tool20\"",
                           "DAY: \"\" -> \"05\"", "MONTH: \"\" -> \"01\"", "YEAR: \"\" -> \"99\""}));
}

// What a change stores, a later load gives back; a value the profile file
// would give back otherwise (cut, trimmed, unquoted) is refused.
TEST(ProfileFields, ChangedValuesReadBackAsGiven) {
    struct Case {
        std::string value;
        bool taken;
    };
    // The limit is 1023 characters: 1022 letters and one accented letter make 1024 bytes and still
    // fit. Quotes inside a value survive reading, but a pair around the whole of it would be taken
    // off, and blanks or tabs at either end would be trimmed, so those values are refused.
    const Case cases[] = {
        {std::string(1023, 'v'), true},
        {std::string(1022, 'v') + "\xC3\xA9", true},  // characters, not bytes
        {"a \"b\" c", true},
        {std::string(1024, 'v'), false},
        {" 2.0", false},
        {"2.0\t", false},
        {"\"2.0\"", false},
    };
    for (const Case& c : cases) {
        Workspace w;
        auto gw = w.Start();
        auto& p = gw->Profiles();
        ASSERT_TRUE(p.NewApplication("Tool").Done());
        std::vector<std::string> changed, keys;
        const kx::Status st = kx::ApplyApplicationChanges(p, {{"VERSION", c.value}}, changed, &keys);
        ASSERT_EQ(st.ok, c.taken) << c.value.substr(0, 20) << ": " << st.message;
        if (!c.taken) {
            // A refused change must leave nothing to save, or the caller would go on to write keys
            // that were never changed.
            EXPECT_TRUE(keys.empty());
            continue;
        }
        ASSERT_EQ(keys, std::vector<std::string>{"VERSION"});
        ASSERT_TRUE(p.SaveApplicationKeys(keys));
        // A second program object reads the file afresh, so the value compared below comes from
        // disk and not from the fields still held by `gw`.
        auto again = w.Start();
        ASSERT_TRUE(again->Profiles().LoadApplication("Tool"));
        EXPECT_EQ(again->Profiles().app.version, c.value);
    }

    // NAME is the selector's and not a field: saving it by key is refused.
    Workspace w;
    auto gw = w.Start();
    ASSERT_TRUE(gw->Profiles().NewApplication("Tool").Done());
    const std::string before = w.Read("data/Tool.dat");
    // "version" is refused here although `ApplyApplicationChanges` takes it: saving by key needs
    // the table's exact spelling. The file must stay untouched in all three cases.
    for (const char* key : {"NAME", "version", "NOSUCHKEY"})
        EXPECT_FALSE(gw->Profiles().SaveApplicationKeys({key})) << key;
    EXPECT_EQ(w.Read("data/Tool.dat"), before);
}

TEST(ProfileFields, ReleaseDatesAndArchives) {
    // A `tm` counts years from 1900 and months from 0, so this is 5 December 2026 and "today" has
    // to give "05 12 26".
    std::tm today{};
    today.tm_year = 2026 - 1900;
    today.tm_mon = 11;
    today.tm_mday = 5;
    struct Case {
        const char* text;
        const char* dayMonthYear;  // nullptr: refused
    };
    // Only the word "today" and the form of four, two and two digits are taken, and the day must
    // exist in its month. 2000 was a leap year and 1900 was not, so 29 February passes in the one
    // and is refused in the other. The year is stored with its last two digits.
    const Case cases[] = {
        {"today", "05 12 26"},     {"2024-02-29", "29 02 24"}, {"2000-02-29", "29 02 00"},
        {"2023-02-29", nullptr},   {"1900-02-29", nullptr},    {"2026-13-01", nullptr},
        {"2026-04-31", nullptr},   {"2026-4-1", nullptr},      {"26-12-05", nullptr},
        {"yesterday", nullptr},    {"2026-12-0x", nullptr},
        // The right shape around what is not a number: no throw, no year -26.
        {"----------", nullptr},   {"-026-01-05", nullptr},    {"2026-+1-05", nullptr},
        {"2026-01- 5", nullptr},   {"", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<kx::FieldChange> changes;
        kx::Status st = kx::ReleaseDateChanges(c.text, today, changes);
        if (!c.dayMonthYear) {
            EXPECT_FALSE(st) << c.text;
            EXPECT_TRUE(changes.empty()) << c.text;
            continue;
        }
        ASSERT_TRUE(st) << c.text << ": " << st.message;
        // The three changes come in a fixed order of day, month and year, which the comparison
        // below relies on.
        ASSERT_EQ(changes.size(), 3u);
        EXPECT_EQ(changes[0].value + " " + changes[1].value + " " + changes[2].value,
                  c.dayMonthYear);
    }

    TempDir dir;
    WriteBytes(dir / "tool.zip", std::string(1234, 'z'));
    std::vector<kx::FieldChange> changes;
    // One archive fills three fields, in this order: the bare file name, the full path and the
    // size in bytes.
    ASSERT_TRUE(kx::ArchiveChanges(dir / "tool.zip", changes));
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].value, "tool.zip");
    EXPECT_EQ(changes[1].value, dir / "tool.zip");
    EXPECT_EQ(changes[2].value, "1234");
    // Cleared so that the last check can show that neither failing call left a change behind.
    changes.clear();
    EXPECT_FALSE(kx::ArchiveChanges(dir / "missing.zip", changes));
    EXPECT_FALSE(kx::ArchiveChanges(dir.Path(), changes));  // a directory
    EXPECT_TRUE(changes.empty());
}

TEST(Workspace, WhereTheWorkspaceLives) {
    TempDir d;
    const char* saved = std::getenv("KESTRIX_WORKSPACE");
    // The value is copied because the pointer from `getenv` may no longer be valid once the
    // variable is set again.
    std::string keep = saved ? saved : "";
    // The variable wins over the program's own directory. The folder need not exist, and the
    // result gets a closing slash.
    setenv("KESTRIX_WORKSPACE", (d / "chosen").c_str(), 1);
    EXPECT_EQ(kx::ResolveProgramDir(d.Path()), d / "chosen/");
    // A relative name is taken from the current folder and made absolute.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(d.Path());
    // The path is also tidied: "chosen/.." cancels out although no folder "chosen" exists.
    setenv("KESTRIX_WORKSPACE", "chosen/../picked", 1);
    EXPECT_EQ(kx::ResolveProgramDir(d.Path()), d / "picked/");
    std::filesystem::current_path(cwd);
    unsetenv("KESTRIX_WORKSPACE");
    // Without the variable, a program directory that can serve as the workspace is used itself.
    EXPECT_EQ(kx::ResolveProgramDir(d.Path()), d.Path());
    setenv("XDG_DATA_HOME", (d / "xdg").c_str(), 1);
    // A program directory that does not exist cannot serve, so the choice falls to the user's data
    // directory.
    EXPECT_EQ(kx::ResolveProgramDir(d / "no/such/dir/"), d / "xdg/kestrix/");
    unsetenv("XDG_DATA_HOME");
    if (saved) setenv("KESTRIX_WORKSPACE", keep.c_str(), 1);
}

// With HOME unset the default workspace is in the home the password database
// names, never in a shared folder another user could fill first.
TEST(Workspace, WithoutHomeTheWorkspaceIsInThePasswordDatabasesHome) {
    TempDir d;
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    // Returns the value together with whether the variable was set at all, since a variable set to
    // an empty text differs from an unset one.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return std::pair<std::string, bool>(v ? v : "", v != nullptr);
    };
    // All three are saved before any is removed, as each of them would otherwise decide the result
    // below.
    const auto ws = keep("KESTRIX_WORKSPACE"), home = keep("HOME"), xdg = keep("XDG_DATA_HOME");
    unsetenv("KESTRIX_WORKSPACE");
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(kx::ResolveProgramDir(d / "no/such/dir/"), std::string(pw->pw_dir) + "/.local/share/kestrix/");
    // Only variables that were set are put back; the others are already unset at this point.
    for (const auto& [name, value] : {std::pair{"KESTRIX_WORKSPACE", ws}, {"HOME", home}, {"XDG_DATA_HOME", xdg}})
        if (value.second) setenv(name, value.first.c_str(), 1);
}

// A workspace folder of another user's is refused, also through a link; a
// missing one or one's own is used.
TEST(Workspace, AnotherUsersWorkspaceFolderIsRefused) {
    TempDir d;
    fs::create_directories(d / "mine");
    fs::create_directories(d / "theirs");
    fs::create_directory_symlink(d / "theirs", d / "link");
    const passwd* nobody = ::getpwnam("nobody");
    // Only root may give a folder to another user. Without root, or without a "nobody" account,
    // the part about foreign folders cannot be set up.
    const bool canChown = ::geteuid() == 0 && nobody;
    if (canChown) {
        ASSERT_EQ(::chown((d / "theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    EXPECT_TRUE(kx::CheckWorkspaceOwner(d / "missing/"));
    EXPECT_TRUE(kx::CheckWorkspaceOwner(d / "mine/"));
    // Placed after the checks any user can make, so those still count when the rest is skipped.
    if (!canChown) GTEST_SKIP() << "needs root to hand a folder to another user";
    for (const std::string name : {"theirs", "link"}) {
        // The path is passed with a closing slash but named in the message without it. For the
        // link, the message gives the link's own path, the one the user chose, and not the folder
        // behind it.
        const kx::Status st = kx::CheckWorkspaceOwner(d / name + "/");
        EXPECT_FALSE(st) << name;
        EXPECT_NE(st.message.find("The workspace folder " + d / name + " belongs to nobody"), std::string::npos)
            << st.message;
    }
}

// An installed copy (share/kestrix beside its bin directory) never makes its
// own directory the workspace, even where it could write there (run as root,
// a prefix of the user's own); a copy unpacked on its own still does.
TEST(Workspace, InstalledCopyKeepsItsWorkspaceOutOfItsBinDirectory) {
    TempDir d;
    // This file creates the share/kestrix directory that marks the prefix as an installation. Its
    // content plays no part here.
    WriteBytes(d / "prefix/share/kestrix/workspace/data/FTP_DEF_SCRIPT.SCP", "script");
    WriteBytes(d / "prefix/bin/kestrix-cli", "program");
    WriteBytes(d / "portable/kestrix-cli", "program");
    WriteBytes(d / "share-only/bin/kestrix-cli", "program");
    WriteBytes(d / "share-only/share/other/file", "not ours");  // share/ without kestrix/

    const char* saved = std::getenv("KESTRIX_WORKSPACE");
    const std::string keep = saved ? saved : "";
    unsetenv("KESTRIX_WORKSPACE");
    setenv("XDG_DATA_HOME", (d / "xdg").c_str(), 1);
    struct Case {
        std::string exeDir, workspace;
    };
    // The first two rows differ only in the closing slash and must be recognised as the same
    // installed copy. The last has a share directory beside bin but no kestrix in it, so it counts
    // as a copy unpacked on its own.
    const Case cases[] = {
        {d / "prefix/bin/", d / "xdg/kestrix/"},
        {d / "prefix/bin", d / "xdg/kestrix/"},
        {d / "portable/", d / "portable/"},
        {d / "share-only/bin/", d / "share-only/bin/"},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ResolveProgramDir(c.exeDir), c.workspace) << c.exeDir;
    unsetenv("XDG_DATA_HOME");
    if (saved) setenv("KESTRIX_WORKSPACE", keep.c_str(), 1);
}

// The installed files (default scripts, images, the help page) come from
// beside the program: an installed copy's <prefix>/share/kestrix, the source
// tree for a program inside the build tree; never from the workspace.
TEST(Workspace, InstalledFilesComeFromBesideTheProgram) {
    TempDir d;
    fs::create_directories(d / "prefix/share/kestrix/workspace/help");
    fs::create_directories(d / "prefix/bin");
    struct Case {
        std::string exeDir, resources;
    };
    // The first two rows again check both spellings of the directory. The third uses the real
    // build and source directories, passed in by the build as macros, so it holds only for a
    // program located inside the build tree.
    const Case cases[] = {
        {d / "prefix/bin/", d / "prefix/share/kestrix/workspace/"},
        {d / "prefix/bin", d / "prefix/share/kestrix/workspace/"},
        {std::string(KX_BUILD_DIR) + "/src/app/", std::string(KX_SOURCE_DIR) + "/resources/workspace/"},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ResourceDirFor(c.exeDir), c.resources) << c.exeDir;
}

// The default workspace's parents ($XDG_DATA_HOME, ~/.local/share) may not
// exist yet on a fresh account: the first use makes them.
TEST(Workspace, FirstUseMakesTheWorkspacesParents) {
    TempDir d;
    // Several levels are missing here, so creating just the last directory would not be enough.
    const std::string ws = d / "home/.local/share/kestrix/";
    ASSERT_TRUE(kx::SeedInstalledFiles(ws));
    EXPECT_TRUE(Exists(ws + "data/FTP_DEF_SCRIPT.SCP"));
}

TEST(Workspace, SeedingCopiesOnlyWhatIsMissing) {
    TempDir d;
    WriteBytes(d / "res/images/back.jpg", "image");
    WriteBytes(d / "res/sites/Sites.dat", "Maker\r\n");
    WriteBytes(d / "ws/sites/Sites.dat", "Mine\r\n");
    // The first argument is the workspace and the second the source. The image is missing and gets
    // copied with its directory, while the user's own site list stays as it is.
    ASSERT_TRUE(kx::SeedWorkspace(d / "ws/", d / "res/"));
    EXPECT_EQ(ReadBytes(d / "ws/images/back.jpg"), "image");
    EXPECT_EQ(ReadBytes(d / "ws/sites/Sites.dat"), "Mine\r\n");
}

TEST(Profiles, KeyFilters) {
    using F = kx::KeyFilter;
    struct Case {
        F filter;
        char32_t key;
        bool accept, beep;
    };
    // The digits filter is the only one here that beeps on a refusal; the others swallow the key
    // silently. Backspace must pass the digits filter, or a typed digit could not be taken back.
    const Case cases[] = {
        {F::Digits, U'7', true, false},  {F::Digits, kx::kBackspace, true, false},
        {F::Digits, U'a', false, true},  {F::Digits, U'$', false, true},
        {F::NoDollar, U'$', false, false}, {F::NoDollar, U'9', true, false},
        {F::NoBlank, U' ', false, false}, {F::NoBlank, U'x', true, false},
        {F::NoChars, U'a', false, false}, {F::None, U'$', true, false},
    };
    for (const auto& c : cases) {
        auto d = kx::FilterKey(c.filter, c.key);
        EXPECT_EQ(d.accept, c.accept) << static_cast<int>(c.filter) << " " << static_cast<unsigned>(c.key);
        EXPECT_EQ(d.beep, c.beep) << static_cast<int>(c.filter) << " " << static_cast<unsigned>(c.key);
    }
}

// A save of several profile files killed at each of its stages: the next
// start finds the old files or the new ones, never some of each, says when
// it finished a save, and leaves no folder or temporary file of it.
TEST(Workspace, ASaveOfSeveralProfilesKilledPartWayIsFinishedOrUndoneAtTheNextStart) {
    // `Staged` stops before the commit, so the old files must win. `Committed` stops after it with
    // no file moved yet, and the last two stop during or after the moves. From the commit on, the
    // new files must win.
    enum class Stop { Staged, Committed, HalfMoved, Moved };
    const struct {
        Stop stop;
        bool isNew;
        bool finishedNote;
    } cases[] = {
        {Stop::Staged, false, false},
        {Stop::Committed, true, true},
        {Stop::HalfMoved, true, true},
        {Stop::Moved, true, true},
    };
    const std::string oldAcme = "[COMPANY]\r\nCONAME=Acme\r\nCONTACT=Ann\r\n";
    const std::string newAcme = "[COMPANY]\r\nCONAME=Acme\r\nCONTACT=Grace\r\n";
    const std::string oldTool = "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=1.0\r\n";
    const std::string newTool = "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=2.0\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stop));
        // A fresh workspace for each stop. The start that follows makes its directories, and its
        // object is discarded at once, so no program holds the files while they are replaced by
        // hand.
        Workspace w;
        (void)w.Start();
        w.Write("companies/companies.dat", "Acme\r\n");
        w.Write("companies/Acme.dat", oldAcme);
        w.Write("data/Applications.dat", "Tool\r\n");
        w.Write("data/Tool.dat", oldTool);

        // The save runs in a child process because SIGKILL leaves no chance to clean up, just as
        // in a real crash. The child must never return into the test framework or run destructors,
        // which would delete the scratch directory the parent still needs, so each of its ways out
        // is `_exit` or the signal.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The steps of a save of two files, up to the stop.
            std::vector<std::pair<std::string, std::string>> temps;
            // Both new files are written completely to temporary files beside their targets before
            // anything is committed. From the same directory a file can be moved into place
            // without copying it.
            for (const auto& [target, bytes] : {std::pair{w.Path("companies/Acme.dat"), newAcme},
                                                std::pair{w.Path("data/Tool.dat"), newTool}}) {
                std::string temp;
                const int fd = kx::CreateTempBeside(target, temp);
                if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
                    !kx::FinishTempFile(fd, temp, target))
                    ::_exit(2);
                temps.emplace_back(temp, target);
            }
            // `mkdtemp` replaces the six X's in the string itself, so `stage` holds the real
            // directory name afterwards. The journal goes inside it, where the next start looks
            // for it by the prefix.
            std::string stage = w.Path("data/") + kx::kProfileSaveStagePrefix + "XXXXXX";
            if (!::mkdtemp(stage.data())) ::_exit(2);
            kx::FileTransaction moves(w.root, stage + "/" + kx::kProfileSaveJournalName);
            for (std::size_t i = 0; i < temps.size(); ++i)
                moves.Add(temps[i].first, temps[i].second, stage + "/" + std::to_string(i));
            // Without the commit the child only leaves temporary files and a stage directory,
            // which the next start has to discard.
            if (c.stop != Stop::Staged) {
                if (!moves.Commit()) ::_exit(2);
                // The step number at which the callback of `Apply` kills the child: 1 for
                // `HalfMoved` and 2 for `Moved`. `Committed` gets 0 and dies before `Apply` is
                // called at all.
                const auto stopAt = c.stop == Stop::HalfMoved ? 1u : c.stop == Stop::Moved ? 2u : 0u;
                if (stopAt == 0) ::raise(SIGKILL);
                if (!moves.Apply([&](std::size_t i) {
                        if (i == stopAt) ::raise(SIGKILL);
                    }))
                    ::_exit(2);
            }
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit code 2 means that preparing the save failed. Insisting on SIGKILL keeps such a
        // failure from passing as the undone save of the first case.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // This start does the recovery, and it must do so before loading the profiles: the contact
        // checked below has to match the recovered file.
        auto gw = w.Start();
        // Both files are checked against the same flag, so one new file beside one old file fails
        // in every case.
        EXPECT_EQ(w.Read("companies/Acme.dat"), c.isNew ? newAcme : oldAcme);
        EXPECT_EQ(w.Read("data/Tool.dat"), c.isNew ? newTool : oldTool);
        EXPECT_EQ(gw->Profiles().company.contact, c.isNew ? "Grace" : "Ann");
        const bool noted = std::any_of(gw->Notes.begin(), gw->Notes.end(), [](const std::string& n) {
            return n.find("An interrupted save of profiles was finished") != std::string::npos;
        });
        // The note is expected even when all files had been moved, because the save had not been
        // cleared away yet. An undone save gives no such note.
        EXPECT_EQ(noted, c.finishedNote);
        // The temporary files and the stage directory have names starting with a dot, so any such
        // name left in either directory is a remainder of the save. The iterator itself leaves out
        // the entries "." and "..".
        for (const char* dir : {"data", "companies"})
            for (const auto& entry : std::filesystem::directory_iterator(w.Path(dir)))
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}
