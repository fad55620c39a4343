// The application site list: building the rows, merging the stored choices,
// compatibility and the count before a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "sitelist/AppSiteList.h"

using kxtest::Exists;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// Describes one installed site as the fixture writes it to the site's ini file. The defaults, 2
// and 3, come out as "All 16-32", which suits the fixture's Windows 95 shareware application, so a
// spec with only a name gives a new row marked "Y".
struct SiteSpec {
    std::string name;
    // 1 gives a "Free" site; 2 gives an "All" site, and so does an unknown value such as 7.
    int type = 2;    // SITE_TYPE
    // 1 reads as 32, 2 as 16, and 3 or an unknown value such as 9 as 16-32.
    int system = 3;  // SITE_SYSTEM
    // A category flag that is set starts the column at "NOT SET!", one that is not set gives
    // "N/A". The other four become plain Y or N columns.
    bool cat1 = false, cat2 = false, http = false, ftp = false, zip = false, email = false;
};

// A prepared workspace with one application, "Editor", of the given
// platform and status.
struct Fixture {
    // The order of the members matters: root is built from dir, and on destruction list goes
    // before gw, which it was constructed with.
    TempDir dir;
    std::string root = dir / "ws/";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::TAppSiteList> list;

    // Writes the whole workspace to disk first and only then opens it, so InitWorkspace and the
    // later loads find their files. An empty makerList stands for the names of the given sites, in
    // the given order.
    explicit Fixture(const std::vector<SiteSpec>& sites, const std::string& makerList = "",
                     const std::string& userList = "") {
        EXPECT_TRUE(kx::CreateDir(root)) << root;  // a constructor cannot ASSERT
        std::string names;
        for (const auto& s : sites) {
            names += s.name + "\r\n";
            WriteBytes(root + "sites/" + s.name + ".ini",
                       "[SETTINGS]\r\nSITE_TYPE=" + std::to_string(s.type) +
                           "\r\nSITE_SYSTEM=" + std::to_string(s.system) +
                           "\r\nUSE_CAT1=" + (s.cat1 ? "1" : "0") + "\r\nUSE_CAT2=" +
                           (s.cat2 ? "1" : "0") + "\r\nUSE_HTTP_POST=" + (s.http ? "1" : "0") +
                           "\r\nUSE_FTP_UPLOAD=" + (s.ftp ? "1" : "0") + "\r\nUSE_ZIP_FILE=" +
                           (s.zip ? "1" : "0") + "\r\nUSE_EMAIL=" + (s.email ? "1" : "0") + "\r\n");
        }
        // A list passed by the caller can name a site that has no ini file, which the names
        // gathered from the specs cannot do.
        WriteBytes(root + "sites/Sites.dat", makerList.empty() ? names : makerList);
        WriteBytes(root + "sites/User_Sites.dat", userList);
        WriteBytes(root + "data/Applications.dat", "Editor\r\n");
        // This platform and status decide the marks the tests expect: a "Free" site refuses
        // shareware and a "16" site refuses Windows 95, so both kinds end up with "N".
        WriteBytes(root + "data/Editor.dat",
                   "[APPINFO]\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n");
        gw = std::make_unique<kx::TGWide>(root, dir / "user.ini");
        EXPECT_TRUE(gw->InitWorkspace()) << gw->InitError;
        list = std::make_unique<kx::TAppSiteList>(*gw);
    }
    std::string FilePath() const { return root + "data/Editor_SITES.dat"; }
    // Selecting the application is what builds the list; the tests do not call the build directly.
    // Editor is index 0 because it is the only name in Applications.dat.
    kx::Status Load() { return gw->Profiles().SelectApplicationIndex(0); }
    // Hands out the live rows, so a test can edit them or put its own in place without a load.
    std::vector<kx::SiteRow>& Rows() { return list->Rows(); }
};

// Builds an expected row in column order. Only site, submit, both categories, last and p are also
// stored in the list file; the type and the four Y or N columns come from the site's settings.
kx::SiteRow Row(std::string site, std::string type, std::string submit, std::string c1,
                std::string c2, std::string h, std::string f, std::string z, std::string e,
                std::string last, std::string p) {
    return {site, type, submit, c1, c2, h, f, z, e, last, p};
}

}  // namespace

TEST(AppSiteList, WithoutInstalledSitesThereIsNoRowAndTheFileStays) {
    Fixture fx({});
    // Old is not installed. With at least one installed site its line would be dropped on load, as
    // "Gone Site" is below; with none at all the stored choices must survive.
    WriteBytes(fx.FilePath(), "Old\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n");
    ASSERT_TRUE(fx.Load());
    EXPECT_TRUE(fx.Rows().empty());
    EXPECT_EQ(ReadBytes(fx.FilePath()), "Old\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n");
    auto r = fx.list->CountSitesToPost(true);
    EXPECT_EQ(r.outcome, kx::CountResult::Outcome::NoSites);
    EXPECT_EQ(r.message, "You do not have any sites set to post!");
}

TEST(AppSiteList, RowsAreBuiltFromTheSiteSettingsAndWrittenAtOnce) {
    SiteSpec alpha{"Alpha", 1, 1, true, false, true, true, true, false};
    SiteSpec beta{"beta", 2, 2, false, true, false, false, false, true};
    SiteSpec both{"Both", 7, 9};
    // NoSettings is listed but has no ini file, so it gets no row and no line in the file.
    Fixture fx({alpha, beta, both}, "Alpha\r\nbeta\r\nBoth\r\nNoSettings\r\n");
    ASSERT_TRUE(fx.Load());
    const std::vector<kx::SiteRow> expected = {
        // Free 32 and All 16 do not take a Windows 95 shareware application.
        Row("Alpha", "Free 32", "New", "NOT SET!", "N/A", "Y", "Y", "Y", "N", "Unknown", "N"),
        Row("beta", "All 16", "New", "N/A", "NOT SET!", "N", "N", "N", "Y", "Unknown", "N"),
        Row("Both", "All 16-32", "New", "N/A", "N/A", "N", "N", "N", "N", "Unknown", "Y"),
    };
    EXPECT_EQ(fx.Rows(), expected);
    // Six fields to a line, separated by the byte B1 and ended by CR LF. The type and the upload
    // columns are left out because each load takes them from the ini files again.
    EXPECT_EQ(ReadBytes(fx.FilePath()),
              "Alpha\xB1New\xB1NOT SET!\xB1N/A\xB1Unknown\xB1N\r\n"
              "beta\xB1New\xB1N/A\xB1NOT SET!\xB1Unknown\xB1N\r\n"
              "Both\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n");
    // The load has already written the new rows, so nothing is left to save.
    EXPECT_FALSE(fx.list->SiteListChanged);
}

TEST(AppSiteList, StoredChoicesAreMerged) {
    SiteSpec cat1{"Games Site", 2, 3, true, false};
    SiteSpec nowCat2{"Grown", 2, 3, true, true};  // took up a second list since
    SiteSpec damaged{"Short", 2, 3, true, false};
    // A free only site against a shareware application: the stored "Y" must turn into "N", while
    // its "Update", category and date are kept.
    SiteSpec free{"Free Only", 1, 3, true, false};
    Fixture fx({cat1, nowCat2, damaged, free});
    // The literals are split after \xB1 where a digit follows. A hex escape takes in every hex
    // digit after it, so "\xB112" would be read as one oversized character.
    WriteBytes(fx.FilePath(),
               "Games Site\xB1Update\xB1Games\xB1N/A\xB1" "12/01/98\xB1Y\r\n"
               "Grown\xB1Update\xB1Tools\xB1N/A\xB1" "1/2/03\xB1Y\r\n"
               "Short\xB1Update\xB1Misc\r\n"
               "Free Only\xB1Update\xB1Games\xB1N/A\xB1" "12/01/98\xB1Y\r\n"
               "Gone Site\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n");
    ASSERT_TRUE(fx.Load());
    // The rows stand in name order, not in the order of the site list or the stored file, so Free
    // Only moves from last to first. Short has no stored second category, yet shows "N/A" because
    // the site does not use one.
    const std::vector<kx::SiteRow> expected = {
        Row("Free Only", "Free 16-32", "Update", "Games", "N/A", "N", "N", "N", "N", "12/01/98", "N"),
        Row("Games Site", "All 16-32", "Update", "Games", "N/A", "N", "N", "N", "N", "12/01/98", "Y"),
        // A stored "N/A" never hides a category that still has to be chosen.
        Row("Grown", "All 16-32", "Update", "Tools", "NOT SET!", "N", "N", "N", "N", "1/2/03", "Y"),
        // Missing fields read empty; a post mark that is neither Y nor N is N.
        Row("Short", "All 16-32", "Update", "Misc", "N/A", "N", "N", "N", "N", "", "N"),
    };
    EXPECT_EQ(fx.Rows(), expected);
    // Rows are made only for installed sites, so the line of a site that is gone disappears when
    // the file is written.
    EXPECT_EQ(ReadBytes(fx.FilePath()).find("Gone Site"), std::string::npos);
}

TEST(AppSiteList, ASiteInBothListsHasTwoRowsSetByOneLine) {
    // The same name stands in the maker's list and in the user's list, and each entry makes a row
    // of its own.
    Fixture fx({{"Twin"}}, "Twin\r\n", "Twin\r\n");
    WriteBytes(fx.FilePath(), "Twin\xB1Update\xB1N/A\xB1N/A\xB1" "3/4/05\xB1N\r\n");
    ASSERT_TRUE(fx.Load());
    ASSERT_EQ(fx.Rows().size(), 2u);
    EXPECT_EQ(fx.Rows()[0], fx.Rows()[1]);
    EXPECT_EQ(fx.Rows()[0].lastPost, "3/4/05");
    // Twin suits the application, so this "N" can only come from the stored line. A row the line
    // had not reached would show "Y" and "Unknown".
    EXPECT_EQ(fx.Rows()[0].p, "N");
}

TEST(AppSiteList, RowsFollowNameOrderWithCaseDecidingTies) {
    Fixture fx({{"beta"}, {"Alpha"}, {"alpha"}, {"_under"}, {"10 Downloads"}});
    ASSERT_TRUE(fx.Load());
    std::vector<std::string> names;
    for (const auto& r : fx.Rows()) names.push_back(r.site);
    // Letters compare as lower case, which puts "_" before them; in plain byte order "Alpha" would
    // come before "_under". Names that differ only in case put the lower case one first, so
    // "alpha" precedes "Alpha".
    EXPECT_EQ(names, (std::vector<std::string>{"10 Downloads", "_under", "alpha", "Alpha", "beta"}));
}

TEST(AppSiteList, Compatibility) {
    struct Case {
        const char* type;
        const char* platform;
        const char* status;
        bool compatible;
    };
    // Both halves of the type must accept the application, as "Free 16" with Windows 95 freeware
    // shows. An empty platform passes for 32 but not for 16, and an empty status does not pass as
    // free. "16-32" accepts any platform tried here.
    const Case cases[] = {
        {"All 16", "Windows 95", "Shareware", false},
        {"All 16", "Windows 3.1", "Shareware", true},
        {"All 16", "", "Shareware", false},
        {"All 32", "Windows 3.1", "Shareware", false},
        {"All 32", "Windows NT", "Shareware", true},
        {"All 32", "", "Shareware", true},
        {"All 16-32", "", "", true},
        {"All 16-32", "Windows 3.1", "Beta", true},
        {"Free 16-32", "Windows 95", "Shareware", false},
        {"Free 16-32", "Windows 95", "", false},
        {"Free 16-32", "Windows 95", "Freeware", true},
        {"Free 16-32", "Windows 95", "Public Domain", true},
        {"Free 16", "Windows 95", "Freeware", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::IsCompatible(c.type, c.platform, c.status), c.compatible)
            << c.type << " / " << c.platform << " / " << c.status;
}

TEST(AppSiteList, RowAndSiteDefinitionGiveTheSameAnswer) {
    Fixture fx({});
    // A reference to the live application: the assignments in the loop are what both overloads of
    // IsSiteCompatible then judge against.
    auto& app = fx.gw->Profiles().app;
    for (const char* platform : {"Windows 3.1", "Windows 95", "", "Linux"})
        for (const char* status : {"Freeware", "Shareware", "Public Domain", ""})
            for (int type : {0, 1, 2})
                for (int system : {1, 2, 3, 9}) {
                    app.platform = platform;
                    app.status = status;
                    kx::SiteSettings s;
                    // Types 0 and 2 fall together here, as do systems 3 and 9 below, the same way
                    // the settings file treats unknown values.
                    s.siteType = type == 1 ? kx::SiteType::FreewareOnly : kx::SiteType::FreewareAndShareware;
                    s.siteSystem = system == 1   ? kx::SiteSystem::Only32Bit
                                   : system == 2 ? kx::SiteSystem::Only16Bit
                                                 : kx::SiteSystem::Both;
                    kx::SiteRow row;
                    // The row overload has only this text to go by, so the text must carry both
                    // the type and the system. The test shows that the two answers agree; which
                    // answer is right is checked in the Compatibility test.
                    row.type = kx::SiteTypeText(s);
                    EXPECT_EQ(fx.list->IsSiteCompatible(s), fx.list->IsSiteCompatible(row))
                        << platform << status << type << system;
                }
}

TEST(AppSiteList, CountsBeforeARun) {
    Fixture fx({});
    auto& rows = fx.Rows();
    // The rows are set by hand, without a load. "All 16" is refused and "All 32" accepted both for
    // Windows 95 and for an empty platform.
    rows = {
        Row("A", "All 16-32", "New", "N/A", "N/A", "Y", "Y", "Y", "N", "Unknown", "Y"),
        Row("B", "All 16-32", "Update", "N/A", "N/A", "N", "N", "N", "Y", "Unknown", "Y"),
        Row("C", "All 16-32", "New", "N/A", "N/A", "Y", "N", "Y", "N", "Unknown", "N"),
        Row("D", "All 16", "New", "N/A", "N/A", "Y", "Y", "N", "Y", "Unknown", "Y"),  // incompatible
        Row("E", "All 32", "", "N/A", "N/A", "N", "N", "Y", "N", "Unknown", "Y"),  // empty Submit
    };
    auto r = fx.list->CountSitesToPost(true);
    EXPECT_TRUE(r.Proceed());
    // A, B and E count, which gives the total of 3; C is out for its mark and D for its type.
    // Among the three, two use a zip file (A and E), and New, Update, HTTP, FTP and email occur
    // once each. E's empty Submit adds to the total but to neither New nor Update.
    EXPECT_EQ(r.counts, (kx::PostCounts{3, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(fx.list->postCounts, r.counts);

    for (auto& row : rows) row.p = "N";
    // With false, nothing to post is no obstacle: the call proceeds with all counts at zero. With
    // true, the same rows give NoSites.
    r = fx.list->CountSitesToPost(false);
    EXPECT_TRUE(r.Proceed());
    EXPECT_EQ(r.counts, kx::PostCounts{});
    r = fx.list->CountSitesToPost(true);
    EXPECT_EQ(r.outcome, kx::CountResult::Outcome::NoSites);
    EXPECT_EQ(r.row, 0);
}

TEST(AppSiteList, VerificationStopsAtAMissingCategory) {
    Fixture fx({});
    fx.Rows() = {
        Row("A", "All 16-32", "New", "Games", "N/A", "N", "N", "N", "Y", "Unknown", "Y"),
        Row("B", "All 16-32", "New", "NOT SET!", "N/A", "N", "N", "N", "Y", "Unknown", "N"),
        Row("C", "All 16-32", "New", "Tools", "NOT SET!", "N", "N", "N", "Y", "Unknown", "Y"),
    };
    auto r = fx.list->CountSitesToPost(true);
    EXPECT_EQ(r.outcome, kx::CountResult::Outcome::CategoryNotSet);
    // Rows are numbered from 0, so this is C. B also lacks a category but is not marked to post,
    // so the check passes over it.
    EXPECT_EQ(r.row, 2);
    EXPECT_EQ(r.message,
              "You have a site set to post against that needs a category set. Please set before posting!");
    // Without verification a missing category is only counted.
    EXPECT_TRUE(fx.list->CountSitesToPost(false).Proceed());
    // A and C: the row with the missing category is included.
    EXPECT_EQ(fx.list->postCounts.total, 2);
}

TEST(AppSiteList, ProfilesBuildTheListWhenAnApplicationIsCreatedOrLoaded) {
    Fixture fx({{"Alpha"}});
    auto& p = fx.gw->Profiles();
    ASSERT_TRUE(p.NewApplication("Viewer").Done());
    // The grid had no rows yet, so the new application gets its list built.
    EXPECT_TRUE(Exists(fx.root + "data/Viewer_SITES.dat"));
    // Editing through the reference does not touch SiteListChanged, so the test sets the flag
    // itself to see the save clear it.
    fx.Rows()[0].submit = "Update";
    fx.list->SiteListChanged = true;
    ASSERT_TRUE(fx.list->SaveAppSiteList("Viewer"));
    EXPECT_FALSE(fx.list->SiteListChanged);
    ASSERT_TRUE(fx.Load());  // Editor
    // Editor has no stored list yet, so its row starts at "New"; the choice made for Viewer must
    // not carry over.
    EXPECT_EQ(fx.Rows()[0].submit, "New");
    ASSERT_TRUE(p.SelectApplicationIndex(1));  // Viewer again
    EXPECT_EQ(fx.Rows()[0].submit, "Update");
}

TEST(AppSiteList, UnwritableFileIsReported) {
    Fixture fx({{"Alpha"}});
    ASSERT_TRUE(fx.Load());
    // With the folder gone the save has nowhere to put its file. Taking away write permission
    // instead would not stop a test that runs as root.
    std::filesystem::remove_all(fx.root + "data");
    auto st = fx.list->SaveAppSiteList("Editor");
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.message, "Unable to write to " + fx.FilePath());
}

namespace {

// The inode of a file: an atomic save puts a new one in place, so an equal
// inode means the file was not written again.
ino_t Inode(const std::string& path) {
    struct stat st{};
    // A function that returns a value cannot use ASSERT. If stat fails, the test is marked as
    // failed and the zeroed structure gives inode 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

}  // namespace

TEST(AppSiteList, LoadWritesTheFileOnlyWhenTheBuildChangedIt) {
    // Alpha carries choices that differ from the defaults and Bravo is exactly what a fresh build
    // gives. That way every case that starts with a file ends at these same bytes.
    const std::string whole =
        "Alpha\xB1Update\xB1N/A\xB1N/A\xB1" "1/2/03\xB1N\r\n"
        "Bravo\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n";
    struct Case {
        const char* name;
        std::string before;  // empty: no file
        // Whether the load is expected to put a new file in place.
        bool written;
    };
    // The comparison is with the bytes on disk, not only with the choices. The mark "?" is read as
    // "N" and lone line feeds are read as line ends, but both files differ from what a save would
    // produce, so they are written again.
    const Case cases[] = {
        {"unchanged", whole, false},
        {"no file yet", "", true},
        {"a new site", "Alpha\xB1Update\xB1N/A\xB1N/A\xB1" "1/2/03\xB1N\r\n", true},
        {"a gone site", whole + "Gone\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n", true},
        {"a damaged mark", "Alpha\xB1Update\xB1N/A\xB1N/A\xB1" "1/2/03\xB1?\r\n"
                           "Bravo\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n", true},
        {"lone line ends", "Alpha\xB1Update\xB1N/A\xB1N/A\xB1" "1/2/03\xB1N\n"
                           "Bravo\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\n", true},
    };
    for (const auto& c : cases) {
        Fixture fx({{"Alpha"}, {"Bravo"}});
        if (!c.before.empty()) WriteBytes(fx.FilePath(), c.before);
        const ino_t before = c.before.empty() ? 0 : Inode(fx.FilePath());
        // Set beforehand so that the check at the end proves the load clears the flag even when it
        // writes nothing.
        fx.list->SiteListChanged = true;
        ASSERT_TRUE(fx.Load()) << c.name;
        const std::string fresh = "Alpha\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n"
                                  "Bravo\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n";
        EXPECT_EQ(ReadBytes(fx.FilePath()), c.before.empty() ? fresh : whole) << c.name;
        // Without an earlier file there is no inode to compare; the fresh content checked above
        // already shows that the file was written.
        if (!c.before.empty()) {
            EXPECT_EQ(Inode(fx.FilePath()) != before, c.written) << c.name;
        }
        EXPECT_FALSE(fx.list->SiteListChanged) << c.name;
    }

}

TEST(AppSiteList, AJournalLeftByARunIsReplayedOnceAtLoad) {
    // Charlie is free only: the journal cannot mark it to post.
    Fixture fx({{"Alpha"}, {"Bravo"}, {"Charlie", 1}, {"Delta"}});
    WriteBytes(fx.FilePath(),
               "Alpha\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n"
               "Bravo\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n"
               "Charlie\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1N\r\n"
               "Delta\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n");
    const std::string journal = fx.list->JournalPath("Editor");
    EXPECT_EQ(journal, fx.root + "data/Editor_SITES.journal");
    const std::string lines =
        "Alpha\tUpdate\t10/04/2024\tN\n"
        "Gone\tUpdate\t10/04/2024\tN\n"           // no such site: passed over
        "Bravo\tUpdate\t09/04/2024\tY\n"
        "Charlie\tUpdate\t10/04/2024\tY\n"
        "Bravo\tUpdate\t10/04/2024\tY\n"          // a later line wins
        "Delta\tUpdate\t09/04/2024\t?\n"          // a damaged mark is "N"
        "Delta\tUpdate\t10/04";                   // cut short by the crash
    const std::string want =
        "Alpha\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1N\r\n"
        "Bravo\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1Y\r\n"
        "Charlie\xB1Update\xB1N/A\xB1N/A\xB1" "10/04/2024\xB1N\r\n"
        "Delta\xB1Update\xB1N/A\xB1N/A\xB1" "09/04/2024\xB1N\r\n";
    WriteBytes(journal, lines);
    ASSERT_TRUE(fx.Load());
    EXPECT_EQ(ReadBytes(fx.FilePath()), want);
    EXPECT_FALSE(Exists(journal));

    // Killed after the list was written but before the journal went: the
    // same lines again change nothing, and no later load rewrites the file.
    WriteBytes(journal, lines);
    ASSERT_TRUE(fx.Load());
    EXPECT_EQ(ReadBytes(fx.FilePath()), want);
    EXPECT_FALSE(Exists(journal));
    const ino_t inode = Inode(fx.FilePath());
    ASSERT_TRUE(fx.Load());
    EXPECT_EQ(Inode(fx.FilePath()), inode);

    // A dry run's list applies the journal in memory and leaves both files.
    WriteBytes(journal, "Delta\tUpdate\t11/04/2024\tN\n");
    fx.list->WritesFile = false;
    ASSERT_TRUE(fx.Load());
    EXPECT_EQ(fx.Rows()[3].lastPost, "11/04/2024");
    EXPECT_EQ(ReadBytes(fx.FilePath()), want);
    EXPECT_TRUE(Exists(journal));
}

TEST(AppSiteList, AJournalThatCannotBeReadIsKeptAndReported) {
    const std::string list = "Alpha\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string message;  // after the journal's path
    };
    const Case cases[] = {
        {"damaged line", [](const std::string& j) { WriteBytes(j, "Alpha\tUpdate\t1/2/03\tN\nAlpha Update\n"); },
         " is damaged at line 2; it is kept."},
        {"empty site", [](const std::string& j) { WriteBytes(j, "\tUpdate\t1/2/03\tN\n"); },
         " is damaged at line 1; it is kept."},
        // Values the list file could not hold as they are.
        {"a line break in a value", [](const std::string& j) { WriteBytes(j, "Alpha\tUp\rdate\t1/2/03\tN\n"); },
         " is damaged at line 1; it is kept."},
        {"the separator in a value", [](const std::string& j) { WriteBytes(j, "Alpha\tUp\xC2\xB1" "date\t1/2/03\tN\n"); },
         " is damaged at line 1; it is kept."},
        {"not UTF-8", [](const std::string& j) { WriteBytes(j, "Alpha\tUpdate\t1/2/03\tN\nAlpha\tUp\xB1\t1/2/03\tN\n"); },
         " is damaged at line 2; it is kept."},
        {"a directory", [](const std::string& j) { std::filesystem::create_directories(j + "/x"); },
         " cannot be read; it is kept (Unable to read "},
    };
    for (const auto& c : cases) {
        Fixture fx({{"Alpha"}});
        WriteBytes(fx.FilePath(), list);
        const std::string journal = fx.list->JournalPath("Editor");
        c.make(journal);
        const kx::Status st = fx.Load();
        EXPECT_FALSE(st) << c.name;
        EXPECT_EQ(st.message.rfind("The run journal " + journal + c.message, 0), 0u)
            << c.name << ": " << st.message;
        EXPECT_TRUE(std::filesystem::exists(journal)) << c.name;
        EXPECT_EQ(ReadBytes(fx.FilePath()), list) << c.name;
    }
}

// The refusal names the sites whose outcomes are at stake, read past the
// damaged line, and how to go on.
TEST(AppSiteList, ADamagedJournalNamesItsSitesAndTheWayOn) {
    struct Case {
        const char* journal;
        std::string tail;  // after "is damaged at line "
    };
    const Case cases[] = {
        {"Alpha\tUpdate\t1/2/03\tN\nAlpha Update\nBravo\tNew\t1/2/03\tY\nAlpha\tUpdate\t1/3/03\tN\n",
         "2; it is kept. It records the outcomes of an interrupted run for Alpha, Bravo. To go on, mend or delete "
         "line 2 in a text editor, or move the file away; moving it away loses those outcomes (the sites keep "
         "their state from before that run, and may be posted again)."},
        {"\tUpdate\t1/2/03\tN\n", "1; it is kept. Its readable lines record no site's outcome. To go on, mend or "
                                    "delete line 1 in a text editor, or move the file away."},
    };
    for (const auto& c : cases) {
        Fixture fx({{"Alpha"}, {"Bravo"}});
        ASSERT_TRUE(fx.Load());
        const std::string journal = fx.list->JournalPath("Editor");
        WriteBytes(journal, c.journal);
        const kx::Status st = fx.Load();
        EXPECT_FALSE(st);
        EXPECT_EQ(st.message, "The run journal " + journal + " is damaged at line " + c.tail);
    }
    // A long run is summed up, not listed whole.
    Fixture fx({{"Alpha"}});
    ASSERT_TRUE(fx.Load());
    std::string many = "x\nalso damaged\n";
    for (int i = 1; i <= 12; ++i) many += "S" + std::to_string(i) + "\tUpdate\t1/2/03\tN\n";
    WriteBytes(fx.list->JournalPath("Editor"), many);
    const kx::Status st = fx.Load();
    EXPECT_NE(st.message.find(" for S1, S2, S3, S4, S5, S6, S7, S8, S9, S10 and 2 more. To go on, mend or "
                              "delete line 1 and the damaged line after it in a text editor"),
              std::string::npos)
        << st.message;
}

TEST(AppSiteList, OutcomesAreJournaledAndFoldedIntoTheList) {
    Fixture fx({{"Alpha"}, {"Bravo"}});
    ASSERT_TRUE(fx.Load());
    const std::string journal = fx.list->JournalPath("Editor");
    const std::string before = ReadBytes(fx.FilePath());
    // Stands for a row as a run leaves it: submitted as an update, dated, and no longer marked to
    // post.
    fx.Rows()[1] = Row("Bravo", "All 16-32", "Update", "N/A", "N/A", "N", "N", "N", "N", "5/6/07", "N");
    ASSERT_TRUE(fx.list->JournalOutcome("Editor", fx.Rows()[1]));
    EXPECT_EQ(ReadBytes(journal), "Bravo\tUpdate\t5/6/07\tN\n");
    EXPECT_EQ(ReadBytes(fx.FilePath()), before);  // the list itself waits for the fold

    // A value that would break the line is refused, and nothing is written.
    kx::SiteRow odd = fx.Rows()[0];
    // The tab is the journal's separator, so this date would turn four fields into five and make
    // the whole journal unreadable at the next load.
    odd.lastPost = "5\t6";
    EXPECT_EQ(fx.list->JournalOutcome("Editor", odd).message, "Unable to write to " + journal);
    EXPECT_EQ(ReadBytes(journal), "Bravo\tUpdate\t5/6/07\tN\n");

    // Folding does what a load does with a leftover journal: it puts the outcomes into the list
    // file and then removes the journal. Alpha has no line in the journal and keeps its stored
    // values.
    ASSERT_TRUE(fx.list->FoldJournal("Editor"));
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(ReadBytes(fx.FilePath()),
              "Alpha\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n"
              "Bravo\xB1Update\xB1N/A\xB1N/A\xB1" "5/6/07\xB1N\r\n");

    // A list that cannot be written keeps the journal for the next load.
    ASSERT_TRUE(fx.list->JournalOutcome("Editor", fx.Rows()[1]));
    // A directory with an entry in it takes the place of the list file, so a save cannot replace
    // it, whatever rights the test runs with.
    std::filesystem::remove(fx.FilePath());
    std::filesystem::create_directories(fx.FilePath() + "/x");
    EXPECT_EQ(fx.list->FoldJournal("Editor").message, "Unable to write to " + fx.FilePath());
    // The journal is now the only place on disk that holds the outcome, so it may be removed only
    // after the list has been written.
    EXPECT_TRUE(Exists(journal));

    // A dry run's list journals nothing.
    fx.list->WritesFile = false;
    // The journal kept by the failed fold is cleared away first, so a file found at the end could
    // only come from the call below. That call still reports success, which lets a dry run go on
    // like a real one.
    std::filesystem::remove(journal);
    ASSERT_TRUE(fx.list->JournalOutcome("Editor", fx.Rows()[1]));
    EXPECT_FALSE(Exists(journal));
}

// Alpha is the maker's site; ALPHA was the user's own, deleted since, and its
// line is still in the file and in the journal of a run that did not end.
TEST(AppSiteList, ALineOfExactlyARowsNameWinsOverOneOnlyAlike) {
    const std::string own = "Alpha\xB1Update\xB1Games\xB1N/A\xB1" "1/2/03\xB1N\r\n";
    const std::string alike = "ALPHA\xB1New\xB1Tools\xB1N/A\xB1Unknown\xB1Y\r\n";
    struct Case {
        const char* name;
        std::vector<SiteSpec> sites;
        std::string file, journal;
        // Per row in row order: submit, category 1, last post, post mark.
        std::vector<std::array<std::string, 4>> rows;
    };
    const std::vector<SiteSpec> alpha = {{"Alpha", 2, 3, true}};
    const std::array<std::string, 4> kept = {"Update", "Games", "1/2/03", "N"};
    const Case cases[] = {
        {"own line first", alpha, own + alike, "", {kept}},
        {"own line last", alpha, alike + own, "", {kept}},
        // A copy from Windows stored the name in another case: still its own.
        {"only a line alike", alpha, alike, "", {{"New", "Tools", "Unknown", "Y"}}},
        // "alpha" has a line of its own, so it is no line for "Alpha".
        {"a line of another row alike", {{"Alpha", 2, 3, true}, {"alpha", 2, 3, true}},
         "alpha\xB1Update\xB1Misc\xB1N/A\xB1" "5/6/07\xB1N\r\n",
         "",
         {{"Update", "Misc", "5/6/07", "N"}, {"New", "NOT SET!", "Unknown", "Y"}}},
        {"journal: own line first", alpha, own,
         "Alpha\tUpdate\t9/9/09\tN\nALPHA\tNew\tUnknown\tY\n", {{"Update", "Games", "9/9/09", "N"}}},
        {"journal: own line last", alpha, own,
         "ALPHA\tNew\tUnknown\tY\nAlpha\tUpdate\t9/9/09\tN\n", {{"Update", "Games", "9/9/09", "N"}}},
        // The file's own line is newer than nothing the journal says of ALPHA.
        {"journal: only a line alike", alpha, own, "ALPHA\tNew\tUnknown\tY\n", {kept}},
        {"journal alike, file alike", alpha, alike, "ALPHA\tUpdate\t9/9/09\tN\n",
         {{"Update", "Tools", "9/9/09", "N"}}},
    };
    for (const auto& c : cases) {
        Fixture fx(c.sites);
        WriteBytes(fx.FilePath(), c.file);
        if (!c.journal.empty()) WriteBytes(fx.list->JournalPath("Editor"), c.journal);
        ASSERT_TRUE(fx.Load()) << c.name;
        ASSERT_EQ(fx.Rows().size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const kx::SiteRow& r = fx.Rows()[i];
            EXPECT_EQ((std::array<std::string, 4>{r.submit, r.category1, r.lastPost, r.p}), c.rows[i])
                << c.name << ", row " << r.site;
        }
    }
}

TEST(AppSiteList, RowsAndTheFileFollowTheOrderOfTheLocale) {
    const std::vector<std::string> listed = {"Zulu", "\xC3\x89" "clair", "Apple", "\xC3\xA9" "clair",
                                             "Eclair", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lublin"};  // Łódź
    std::vector<SiteSpec> sites;
    std::string makerList = "\xEF\xBB\xBF";  // UTF-8: Łódź is not Windows-1252
    for (const auto& name : listed) {
        sites.push_back({name});
        makerList += name + "\r\n";
    }
    Fixture fx(sites, makerList);
    ASSERT_TRUE(fx.Load());
    std::vector<std::string> names;
    for (const auto& r : fx.Rows()) names.push_back(r.site);
    const std::vector<std::string> order = {"Apple", "Eclair", "\xC3\xA9" "clair", "\xC3\x89" "clair",
                                            "\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lublin", "Zulu"};
    EXPECT_EQ(names, order);
    std::vector<std::string> lines;
    ASSERT_TRUE(kx::ReadListFile(fx.FilePath(), lines));
    ASSERT_EQ(lines.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, lines[i].find("\xC2\xB1")), order[i]);
}

// A name never holds the separator, but a category's display text may.
TEST(AppSiteList, ACategoryHoldingTheSeparatorStaysItsRows) {
    struct Case {
        const char* name;
        SiteSpec site;
        std::string line;
        std::string category1, category2, lastPost;
        bool notice;
    };
    const Case cases[] = {
        {"first category", {"Alpha", 2, 3, true, false},
         "Alpha\xB1Update\xB1Games \xB1 Puzzles\xB1N/A\xB1" "1/2/03\xB1Y\r\n", "Games \xC2\xB1 Puzzles", "N/A", "1/2/03",
         false},
        {"second category", {"Alpha", 2, 3, true, true},
         "Alpha\xB1Update\xB1NOT SET!\xB1\xB1" "5\xB1" "1/2/03\xB1Y\r\n", "NOT SET!", "\xC2\xB1" "5", "1/2/03", false},
        // Both chosen, one holding the separator: no telling which; the row
        // asks for both again, and the user is told.
        {"both categories", {"Alpha", 2, 3, true, true},
         "Alpha\xB1Update\xB1Games\xB1" "A\xB1" "B\xB1" "1/2/03\xB1Y\r\n", "NOT SET!", "NOT SET!", "1/2/03", true},
        // The line of an older site named "Alpha±Beta" is not Alpha's own.
        {"an older name", {"Alpha", 2, 3, true, false},
         "Alpha\xB1Update\xB1Games\xB1N/A\xB1" "1/2/03\xB1Y\r\n"
         "Alpha\xB1" "Beta\xB1New\xB1Tools\xB1N/A\xB1Unknown\xB1N\r\n",
         "Games", "N/A", "1/2/03", false},
    };
    for (const auto& c : cases) {
        Fixture fx({c.site});
        WriteBytes(fx.FilePath(), c.line);
        ASSERT_TRUE(fx.Load()) << c.name;
        ASSERT_EQ(fx.Rows().size(), 1u);
        const kx::SiteRow& r = fx.Rows()[0];
        EXPECT_EQ(r.submit, "Update") << c.name;
        EXPECT_EQ(r.category1, c.category1) << c.name;
        EXPECT_EQ(r.category2, c.category2) << c.name;
        EXPECT_EQ(r.lastPost, c.lastPost) << c.name;
        EXPECT_EQ(r.p, "Y") << c.name;
        const std::vector<std::string> notices = fx.list->TakeNotices();
        ASSERT_EQ(notices.size(), c.notice ? 1u : 0u) << c.name;
        if (c.notice) {
            EXPECT_NE(notices[0].find("Alpha"), std::string::npos) << notices[0];
        }
        // What is written reads back the same.
        const kx::SiteRow before = r;
        ASSERT_TRUE(fx.Load()) << c.name;
        EXPECT_EQ(fx.Rows()[0], before) << c.name;
        EXPECT_TRUE(fx.list->TakeNotices().empty()) << c.name;
    }
}
