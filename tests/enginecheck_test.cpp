// Checking all scripts, the mass change, the variable list and the default
// scripts that ship with the program.
#include <gtest/gtest.h>

#include <set>

#include "support/TestSupport.h"
#include "expansion/EngineCheck.h"
#include "platform/TextFiles.h"

using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// The order of the members matters: dir is built first because eb takes its paths from it, and
// company, app and site stand before the expander that is given them. Destruction runs backwards,
// so the folder goes last.
struct Sites {
    TempDir dir;
    kx::TEngBuild eb{dir / "sites/", dir / "cat/"};
    kx::CompanyProfile company;
    kx::ApplicationProfile app;
    kx::SiteDefinition site;
    kx::ScriptExpander expander{{company, app, site}};

    // The suffix brings its own leading blank: "Alpha" and " FTP_NEW" become "sites/Alpha
    // FTP_NEW.scp".
    void Script(const std::string& name, const char* suffix, const std::string& text) {
        WriteBytes(dir / ("sites/" + name + suffix + ".scp"), text);
    }
};

}  // namespace

TEST(EngineCheck, ListsEveryFailingScriptInSiteAndFileOrder) {
    Sites s;
    s.Script("Alpha", " HTTP_NEW", "name=%APPNAME%");
    s.Script("Alpha", " EMAIL_UPDATE", "Dear %BOGUS%,");
    s.Script("Alpha", " FTP_NEW", "Total: %APPNAME");  // never closed
    // Variable names are matched with their case, so the lower-case spelling counts as unknown
    // although APPNAME exists.
    s.Script("Bravo", " HTTP_UPDATE", "%appname%");
    std::vector<kx::ScriptFailure> failures;
    ASSERT_TRUE(kx::CheckAllScripts(s.eb, {"Alpha", "Bravo", "No Files"}, s.expander, failures));
    // Within a site the order follows the kind of script, not the alphabet or the order of
    // writing: FTP_NEW comes before EMAIL_UPDATE. An open "%" yields no variable name, hence the
    // empty second field. The site without files adds nothing and is no error.
    const std::vector<kx::ScriptFailure> expected = {
        {"Alpha", "", s.dir / "sites/Alpha FTP_NEW.scp"},
        {"Alpha", "BOGUS", s.dir / "sites/Alpha EMAIL_UPDATE.scp"},
        {"Bravo", "appname", s.dir / "sites/Bravo HTTP_UPDATE.scp"},
    };
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(failures[0].Error(), "Error! -> []");
    EXPECT_EQ(failures[1].Error(), "Error! -> [BOGUS]");

    // The vector still holds the three failures from above, so this also shows that a check
    // empties it first.
    ASSERT_TRUE(kx::CheckAllScripts(s.eb, {"No Files"}, s.expander, failures));
    EXPECT_TRUE(failures.empty());
}

TEST(EngineCheck, FirstFailingLineNamesTheLineWhereExpansionStops) {
    Sites s;
    struct Case {
        std::vector<std::string> lines;
        int expected;
    };
    const Case cases[] = {
        {{}, -1},
        {{"name=%APPNAME%", "version=%APPVERSION%"}, -1},
        {{"%BOGUS%"}, 0},
        {{"a", "b", "c=%BOGUS%", "d=%APPNAME%"}, 2},
        {{"a", "b", "c", "d", "e=%ALSOBOGUS%"}, 4},
        // A "%" left open fails from its line on.
        {{"a", "total: %APPNAME", "b", "c"}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::FirstFailingLine(s.expander, c.lines), c.expected) << c.lines.size();
}

TEST(EngineCheck, ReplaceNeverRescansWhatItInserted) {
    struct Case {
        const char *text, *find, *replace, *expected;
    };
    // The search goes on behind the inserted text. In "aaa" each "a" becomes "aa", which gives six
    // letters; searching the inserted text again would find a new "a" each time and not end.
    const Case cases[] = {
        {"%COMPNAME% and %COMPNAME%", "%COMPNAME%", "%CONTNAME%", "%CONTNAME% and %CONTNAME%"},
        {"COMP x COMP", "COMP", "%COMPNAME%", "%COMPNAME% x %COMPNAME%"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"none here", "%X%", "%Y%", "none here"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ReplaceAll(c.text, c.find, c.replace), c.expected) << c.text;
    // An empty search text and a replacement equal to the search text are both turned down. A
    // difference in case alone is a real change, as the third line shows.
    EXPECT_FALSE(kx::MassChangeConfirmed("", "%X%"));
    EXPECT_FALSE(kx::MassChangeConfirmed("%X%", "%X%"));
    EXPECT_TRUE(kx::MassChangeConfirmed("%X%", "%x%"));
}

TEST(EngineCheck, MassChangeRewritesOnlyFilesThatHoldTheText) {
    Sites s;
    s.Script("Alpha", " HTTP_NEW", "a=%COMPNAME%\r\nb=%COMPNAME%");
    s.Script("Alpha", " EMAIL_NEW", "Dear %CONTNAME%\n");
    s.Script("Bravo", " FTP_NEW", "By %COMPNAME%\r\n");
    const std::string untouched = ReadBytes(s.dir / "sites/Alpha EMAIL_NEW.scp");
    int changed = 0;
    ASSERT_TRUE(kx::MassChange(s.eb, {"Alpha", "Bravo"}, "%COMPNAME%", "%CONTNAME%", changed));
    EXPECT_EQ(changed, 2);
    // The script was written without a final line end and gets one when it is rewritten.
    EXPECT_EQ(ReadBytes(s.dir / "sites/Alpha HTTP_NEW.scp"), "a=%CONTNAME%\r\nb=%CONTNAME%\r\n");
    EXPECT_EQ(ReadBytes(s.dir / "sites/Bravo FTP_NEW.scp"), "By %CONTNAME%\r\n");
    // This file ends in a bare LF, so even a rewrite with the same text could show as a changed
    // byte.
    EXPECT_EQ(ReadBytes(s.dir / "sites/Alpha EMAIL_NEW.scp"), untouched);

    // changed still holds 2 from the first call and must be set anew, not added to.
    ASSERT_TRUE(kx::MassChange(s.eb, {"Alpha"}, "%CONTNAME%", "%CONTNAME%", changed));
    EXPECT_EQ(changed, 0);
}

TEST(EngineCheck, VariableListHoldsEveryVariableOnce) {
    std::set<std::string> listed;
    for (const auto& e : kx::kVariableList) {
        const std::string v = e.variable;
        // Stops the test before the substr below: with fewer than two characters, size() - 2 would
        // wrap round to a huge length.
        ASSERT_GE(v.size(), 3u);
        EXPECT_EQ(v.front(), '%');
        EXPECT_EQ(v.back(), '%');
        listed.insert(v.substr(1, v.size() - 2));
        EXPECT_STRNE(e.description, "");
    }
    std::set<std::string> known;
    for (const auto& v : kx::kVariables) known.insert(v.name);
    // Both sets hold bare names, "%COMPNAME%" having become "COMPNAME". Equality works both ways:
    // a known variable left out of the list fails, and so does a listed one that is not known.
    EXPECT_EQ(listed, known);
    EXPECT_STREQ(kx::kVariableList.front().variable, "%COMPNAME%");
    EXPECT_STREQ(kx::kVariableList.back().variable, "%FBBSDESC%");
}

// The shipped scripts are loaded into sites of every kind: each must pass the
// engine check, and read without a placeholder on a run, whether or not the
// site keeps category lists.
TEST(EngineCheck, ShippedDefaultScriptsPassTheCheckOnAnySite) {
    struct Case {
        const char* label;
        std::vector<std::string> categories1, categories2;
    };
    const Case cases[] = {
        {"no category lists", {}, {}},
        {"both category lists", {"12\">Utilities"}, {"7\">Windows"}},
    };
    const std::pair<const char*, const char*> shipped[] = {
        {"FTP_DEF_SCRIPT.SCP", " FTP_NEW"},
        {"EMAIL_DEF_SCRIPT_NEW.SCP", " EMAIL_NEW"},
        {"EMAIL_DEF_SCRIPT_UPDATE.SCP", " EMAIL_UPDATE"},
    };
    for (const auto& c : cases) {
        Sites s;
        s.site.name = "Alpha";
        // The switches follow from the lists, so a case cannot claim categories it does not have.
        s.site.settings.useCat1 = !c.categories1.empty();
        s.site.settings.useCat2 = !c.categories2.empty();
        s.site.categories1 = c.categories1;
        s.site.categories2 = c.categories2;
        for (const auto& [file, suffix] : shipped) {
            const std::string text = ReadBytes(std::string(KX_RESOURCE_DATA) + file);
            // An empty text holds no "%" and would pass the search below without proving anything.
            ASSERT_FALSE(text.empty()) << file;
            s.Script("Alpha", suffix, text);
            const std::string sent = s.expander.ExpandScript(kx::NormalizeLineBreaks(text), true);
            EXPECT_FALSE(s.expander.ScriptError) << c.label << ", " << file << ": " << s.expander.ScriptErrorText;
            EXPECT_EQ(sent.find('%'), std::string::npos) << c.label << ", " << file << ":\n" << sent;
        }
        std::vector<kx::ScriptFailure> failures;
        // Runs after the loop, when all three scripts lie in the site's folder, and reads them
        // from disk instead of using the text expanded above.
        ASSERT_TRUE(kx::CheckAllScripts(s.eb, {"Alpha"}, s.expander, failures));
        EXPECT_EQ(failures.size(), 0u) << c.label << ": " << (failures.empty() ? "" : failures[0].path + " " + failures[0].Error());
    }
}
