// Listing and deleting report sets.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "reports/ReportSets.h"

using kxtest::Exists;
using kxtest::TempDir;
using kxtest::WriteBytes;

TEST(ReportSets, ListsApplicationsAndRunsAndDeletes) {
    TempDir d;
    const std::string reports = d / "reports/";
    WriteBytes(reports + "Editor/2026-01-02-10-00-00-07/MainReport.htm", "main");
    WriteBytes(reports + "Editor/2026-01-02-10-00-00-07/LogReport.htm", "log");
    WriteBytes(reports + "Editor/2026-01-01-09-00-00-450/MainReport.htm", "main");
    WriteBytes(reports + "Editor/stray.txt", "x");
    WriteBytes(reports + "Viewer/2026-02-01-00-00-00-00/Alpha _FTP.htm", "no main page");
    WriteBytes(reports + "Viewer/2026-02-01-00-00-00-00/sub/keep.htm", "nested");
    std::filesystem::create_directories(reports + "Empty");
    kx::ReportSets sets(reports);

    EXPECT_EQ(sets.Applications(), (std::vector<std::string>{"Editor", "Empty", "Viewer"}));
    EXPECT_EQ(sets.Runs("Editor"),
              (std::vector<std::string>{"2026-01-01-09-00-00-450", "2026-01-02-10-00-00-07"}));
    EXPECT_TRUE(sets.Runs("Empty").empty());
    EXPECT_TRUE(sets.Runs("../x").empty());
    EXPECT_EQ(sets.MainPages("Editor"),
              (std::vector<std::string>{reports + "Editor/2026-01-01-09-00-00-450/MainReport.htm",
                                        reports + "Editor/2026-01-02-10-00-00-07/MainReport.htm"}));
    EXPECT_EQ(sets.MainPages().size(), 3u);  // a run without its main page is still listed

    EXPECT_TRUE(sets.DeleteRun("Editor", "2026-01-02-10-00-00-07"));
    EXPECT_FALSE(Exists(reports + "Editor/2026-01-02-10-00-00-07"));
    // A run directory that holds a directory is emptied of files but stays.
    EXPECT_FALSE(sets.DeleteRun("Viewer", "2026-02-01-00-00-00-00"));
    EXPECT_FALSE(Exists(reports + "Viewer/2026-02-01-00-00-00-00/Alpha _FTP.htm"));
    EXPECT_TRUE(Exists(reports + "Viewer/2026-02-01-00-00-00-00/sub/keep.htm"));

    // The application directory goes with its runs unless a stray file stays.
    EXPECT_FALSE(sets.DeleteApplication("Editor"));
    EXPECT_TRUE(sets.Runs("Editor").empty());
    EXPECT_TRUE(sets.DeleteApplication("Empty"));
    EXPECT_EQ(sets.Applications(), (std::vector<std::string>{"Editor", "Viewer"}));
}

// A run killed or crashed part-way leaves a set without its main page: it is
// marked incomplete and names the page to open in its place.
TEST(ReportSets, ASetWithoutItsMainPageIsIncompleteAndNamesAPageToOpen) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool incomplete;
        std::string page;  // below the run directory; empty: none
    };
    const Case cases[] = {
        {"main page", {"MainReport.htm", "LogReport.htm", "Alpha _FTP.htm"}, false, "MainReport.htm"},
        {"site pages, first by name", {"LogReport.htm", "Bravo _HTTP.htm", "Alpha _FTP.htm"}, true,
         "Alpha _FTP.htm"},
        {"only the log page", {"LogReport.htm", "notes.txt"}, true, "LogReport.htm"},
        {"no page at all", {"notes.txt"}, true, ""},
        {"empty directory", {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const std::string reports = d / "reports/";
        std::filesystem::create_directories(reports + "Editor/run 1");
        for (const auto& f : c.files) WriteBytes(reports + "Editor/run 1/" + f, "x");
        // A directory named like a page is no page.
        std::filesystem::create_directories(reports + "Editor/run 1/A.htm");
        const kx::ReportSets sets(reports);
        const kx::RunSet set = sets.Run("Editor", "run 1");
        EXPECT_EQ(set.name, "run 1");
        EXPECT_EQ(set.incomplete, c.incomplete);
        EXPECT_EQ(set.page, c.page.empty() ? std::string() : reports + "Editor/run 1/" + c.page);
        const std::vector<kx::RunSet> listed = sets.RunSets("Editor");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].incomplete, c.incomplete);
        EXPECT_EQ(listed[0].page, set.page);
    }
}
