// The site builder's rules without a window: what each click runs, which
// controls each check box enables, how the Added Text File choice follows
// the zip requirement, the Simtel password, the script editors' line ends
// and the script check's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "engines/SiteBuilderRules.h"
#include "expansion/ScriptCheck.h"
#include "run/SubmissionRun.h"
#include "workspace/SimtelPassword.h"

using kx::AddedTextMode;
using kx::ClickRule;
using kx::ScriptKind;
using kx::SiteSettings;

namespace {

// Checks the site builder's decisions as plain functions, mostly through tables of input and
// expected result. The tests of click rules and enable groups also walk kClickRules and
// kEnableGroups themselves, so an entry added there is covered too, provided SetGroup knows the
// setting of a new group box. The zip test for loaded sites goes through a real settings file, and
// the script check through a real ScriptExpander. The tests share no state; the helpers here only
// name modes in failure texts, collect controls and set check boxes.
const char* ModeName(AddedTextMode m) {
    switch (m) {
        case AddedTextMode::None:
            return "None";
        case AddedTextMode::AddToUpload:
            return "AddToUpload";
        case AddedTextMode::IncludeInZip:
            return "IncludeInZip";
        case AddedTextMode::Both:
            return "Both";
    }
    // Reached when the value is none of the four enumerators; the switch has no default.
    return "?";
}

// Keeps duplicates on purpose, because the test below finds a control listed in two groups by
// comparing this list's size with that of a set.
std::vector<std::string_view> AllGroupControls() {
    std::vector<std::string_view> out;
    for (const auto& g : kx::kEnableGroups)
        out.insert(out.end(), g.controls.begin(), g.controls.end());
    return out;
}

// The setting behind each group's check box.
void SetGroup(SiteSettings& s, std::string_view box, bool on) {
    // Names are compared exactly. A box without a branch here fails the test through ADD_FAILURE,
    // so a new group cannot pass with its setting left untouched.
    if (box == "EB_UseCatagory1")
        s.useCat1 = on;
    else if (box == "EB_UseCatagory2")
        s.useCat2 = on;
    else if (box == "EB_UseHTTPPostChk")
        s.useHttpPost = on;
    else if (box == "EB_UseFTPUploadChk")
        s.useFtpUpload = on;
    else if (box == "EB_UseEmail")
        s.useEmail = on;
    else
        ADD_FAILURE() << "no setting for " << box;
}

}  // namespace

TEST(ClickRules, EachClickRunsItsRule) {
    const struct {
        const char* control;
        // An empty optional means that a click on the control runs no rule.
        std::optional<ClickRule> rule;
    } cases[] = {
        {"EB_UseFTPUploadChk", ClickRule::EnableRules},
        {"EB_AttachScript", ClickRule::EnableRules},  // no group, still re-applies them
        {"EB_TypeShareRadio", ClickRule::ChangeMark},
        {"EB_PostType_POST", ClickRule::ChangeMark},
        {"EB_AddFileToUploadChk", ClickRule::ChangeMark},
        {"EB_Use8x3FileName", ClickRule::ChangeMark},
        {"EB_MBytesRadio", ClickRule::ChangeMark},
        {"EB_IncludeInZipChk", ClickRule::ZipChoice},
        {"EB_AddedTextBoth", ClickRule::ZipChoice},
        {"EB_PostType_GET", ClickRule::ZipChoice},
        {"EB_UseZipFileChk", ClickRule::ZipRequirement},
        // Not a click control, and names heed letter case.
        {"EB_SiteNameCombo", std::nullopt},
        {"eb_usezipfilechk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::RuleOfClick(c.control), c.rule) << c.control;
}

TEST(ClickRules, OneEntryPerControlAndEveryGroupBoxReappliesTheGroups) {
    std::set<std::string_view> seen;
    // insert reports false in second when the name is already in the set, which shows a control
    // listed twice.
    for (const auto& e : kx::kClickRules) EXPECT_TRUE(seen.insert(e.control).second) << e.control;
    for (const auto& g : kx::kEnableGroups)
        EXPECT_EQ(kx::RuleOfClick(g.checkBox), ClickRule::EnableRules) << g.checkBox;
}

TEST(EnableGroups, EachControlFollowsOnlyItsOwnBox) {
    const auto controls = AllGroupControls();
    const std::set<std::string_view> unique(controls.begin(), controls.end());
    // The set drops repeated names, so the sizes agree only if no control is listed twice.
    EXPECT_EQ(unique.size(), controls.size()) << "a control in two groups";
    for (const auto& g : kx::kEnableGroups)
        EXPECT_EQ(unique.count(g.checkBox), 0u) << g.checkBox << " would disable a group box";

    for (const auto& on : kx::kEnableGroups) {
        // Begins with a fresh record and clears all the boxes first, because the defaults of
        // SiteSettings need not be off. Then exactly one is on.
        SiteSettings s;
        for (const auto& g : kx::kEnableGroups) SetGroup(s, g.checkBox, false);
        SetGroup(s, on.checkBox, true);
        // Confirms that SetGroup changed the setting that GroupChecked reads; otherwise the loop
        // below would test the wrong state.
        EXPECT_TRUE(kx::GroupChecked(s, on.checkBox));
        // Goes through the controls of all the groups, not just the checked one, so it also
        // catches a control that follows a foreign box.
        for (const auto& g : kx::kEnableGroups)
            for (std::string_view control : g.controls)
                EXPECT_EQ(kx::ControlEnabled(s, control), g.checkBox == on.checkBox)
                    << control << " with only " << on.checkBox << " checked";
    }
}

// Test Script and Default Script work on a script the box has switched off:
// they go off with it.
TEST(EnableGroups, TheMailScriptButtonsFollowUseEmail) {
    for (const char* button : {"EB_EMailNew_ScriptCheck", "EB_EMailUpdate_ScriptCheck",
                               "Eb_MailNewScriptDefaultBtn", "Eb_MailUpdateScriptDefaultBtn"}) {
        for (bool on : {false, true}) {
            SiteSettings s;
            s.useEmail = on;
            s.useHttpPost = s.useFtpUpload = s.useCat1 = s.useCat2 = !on;
            EXPECT_EQ(kx::ControlEnabled(s, button), on) << button << (on ? " with" : " without") << " e-mail";
        }
    }
}

TEST(EnableGroups, TheTlsChoiceIsOffForAnSftpServer) {
    const struct {
        const char* server;
        bool enabled;
    } cases[] = {{"", true}, {"ftp.example.test", true}, {"ftp://ftp.example.test", true},
                 {"ftps://ftp.example.test", true}, {"sftp://files.example.test", false},
                 {"  SFTP://files.example.test:2222", false}};
    for (const auto& c : cases) {
        SiteSettings s;
        s.useFtpUpload = true;
        s.ftpServer = c.server;
        EXPECT_EQ(kx::ControlEnabled(s, "EB_FtpTlsCombo"), c.enabled) << c.server;
        // The rest of the FTP page is the same for either.
        EXPECT_TRUE(kx::ControlEnabled(s, "EB_LoginPasswordEdit")) << c.server;
    }
}

TEST(EnableGroups, ControlsOutsideTheGroupsStayEnabled) {
    SiteSettings s;
    // With all the boxes off, anything tied to a group would be disabled. The list below includes
    // two group boxes, which must stay enabled so that a group can be switched on again.
    for (const auto& g : kx::kEnableGroups) SetGroup(s, g.checkBox, false);
    for (const char* control : {"EB_HTTP_NewScriptURLEdit", "EB_HTTP_UpdateScriptURLEdit",
                                "EB_PostType_POST", "EB_PostType_GET", "EB_MatchUpFields",
                                "EB_SitesWebUrlEdit", "EB_UseCatagory1", "EB_UseEmail"})
        EXPECT_TRUE(kx::ControlEnabled(s, control)) << control;
}

TEST(ZipRules, WithoutTheZipRequirementTheTextFileTravelsBesideTheUpload) {
    // Without the zip requirement all four modes end as AddToUpload. With it the modes listed stay
    // as they are, None included.
    const struct {
        AddedTextMode mode;
        bool zip;
        AddedTextMode after;
    } cases[] = {
        {AddedTextMode::IncludeInZip, false, AddedTextMode::AddToUpload},
        {AddedTextMode::Both, false, AddedTextMode::AddToUpload},
        {AddedTextMode::None, false, AddedTextMode::AddToUpload},  // "Get" on a site without a mode
        {AddedTextMode::AddToUpload, false, AddedTextMode::AddToUpload},
        {AddedTextMode::IncludeInZip, true, AddedTextMode::IncludeInZip},
        {AddedTextMode::Both, true, AddedTextMode::Both},
        {AddedTextMode::None, true, AddedTextMode::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::ModeAfterZipRule(c.mode, c.zip), c.after)
            << ModeName(c.mode) << (c.zip ? " zipped" : " not zipped");
}

TEST(ZipRules, ALoadedSiteShowsTheModeItCanRunWith) {
    // A file may hold a choice that needs the zip while USE_ZIP_FILE is 0. The site then shows
    // AddToUpload, as in the first two cases.
    const struct {
        const char* keys;
        AddedTextMode shown;
    } cases[] = {
        {"USE_ZIP_FILE=0\r\nADD_FILE_TO_ZIP=0\r\nINCLUDE_IN_ZIP=1\r\n", AddedTextMode::AddToUpload},
        {"USE_ZIP_FILE=0\r\nADDED_TEXT_BOTH=1\r\n", AddedTextMode::AddToUpload},
        {"USE_ZIP_FILE=1\r\nINCLUDE_IN_ZIP=1\r\n", AddedTextMode::IncludeInZip},
        {"USE_ZIP_FILE=1\r\nADDED_TEXT_BOTH=1\r\n", AddedTextMode::Both},
        // No mode in the file stays no mode: the rule acts on a choice only.
        {"USE_ZIP_FILE=0\r\nADD_FILE_TO_ZIP=0\r\n", AddedTextMode::None},
    };
    kxtest::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir / "site.ini";
        kxtest::WriteBytes(path, std::string("[SETTINGS]\r\n") + c.keys);
        // Built anew for each case, after site.ini has been written again, so no key of an earlier
        // case is left in memory.
        kx::IniFile ini(path);
        ASSERT_TRUE(ini.Load());
        // Differs from ModeAfterZipRule in one point: there None without a zip becomes
        // AddToUpload, here it stays None.
        EXPECT_EQ(kx::ModeShownForLoadedSite(kx::ReadSiteSettings(ini, nullptr)), c.shown)
            << c.keys;
    }
}

TEST(SimtelPassword, OnlyTheSimtelSitesMoveTheHeldPassword) {
    // The array and the single constants must name the same sites in this order. string_view makes
    // the comparison one of text, not of addresses.
    EXPECT_EQ(kx::kSimtelSiteNames[0], std::string_view(kx::kSimtelSite));
    EXPECT_EQ(kx::kSimtelSiteNames[1], std::string_view(kx::kSimtel16Site));
    // The name must match exactly: other letter case, another suffix or a trailing space makes it
    // a different site.
    const struct {
        const char* site;
        bool follows;
    } cases[] = {
        {kx::kSimtelSite, true},
        {kx::kSimtel16Site, true},
        {"simtel", false},
        {"Simtel 32bit", false},
        {"Simtel ", false},
        {"Other", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::IsSimtelSite(c.site), c.follows) << c.site;
        // For a Simtel site the typed text becomes the held password. For other sites the held one
        // comes back unchanged, so their passwords cannot overwrite it.
        EXPECT_EQ(kx::HeldSimtelPassword(c.site, "typed", "held"), c.follows ? "typed" : "held")
            << c.site;
    }
    // An emptied field empties the held password as well.
    EXPECT_EQ(kx::HeldSimtelPassword(kx::kSimtelSite, "", "held"), "");
}

TEST(ScriptEditors, OnlyHttpScriptsDropEnter) {
    const struct {
        ScriptKind kind;
        bool drops;
    } cases[] = {
        {ScriptKind::HttpNew, true},      {ScriptKind::HttpUpdate, true},
        {ScriptKind::FtpNew, false},      {ScriptKind::EmailNew, false},
        {ScriptKind::EmailUpdate, false},
    };
    // The kind is cast to int because a scoped enumeration cannot be written to the failure text
    // directly.
    for (const auto& c : cases) EXPECT_EQ(kx::ScriptDropsEnter(c.kind), c.drops) << int(c.kind);
}

TEST(ScriptEditors, TheRecordKeepsCrLfAndTheEditorShowsLines) {
    // Each row is read in both directions. The record has one more line end than the editor shows,
    // except that empty text stays empty and does not become a lone CR LF.
    const struct {
        const char* editor;
        const char* record;
    } cases[] = {
        {"", ""},
        {"one", "one\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"x=1&y=2", "x=1&y=2\r\n"},
        // A closing "%" is a literal at the end of the text only: the
        // record must end as the file does, or Test Script passes what
        // every run refuses.
        {"x=50%", "x=50%\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::ScriptFromEditorText(c.editor), c.record) << c.editor;
        EXPECT_EQ(kx::EditorTextOfScript(c.record), c.editor) << c.record;
    }
    // A file's script ends with a line end the editor does not show; lone
    // CR and LF in pasted text become CR LF.
    EXPECT_EQ(kx::EditorTextOfScript("a\r\nb\r\n"), "a\nb");
    // The lone CR and the lone LF each become CR LF, and a closing one is added after "c".
    EXPECT_EQ(kx::ScriptFromEditorText("a\rb\nc"), "a\r\nb\r\nc\r\n");
    // Text that already ends in a line end gets no second one. These inputs are checked in one
    // direction, since "a\r\n" would show as "a" again.
    EXPECT_EQ(kx::ScriptFromEditorText("a\n"), "a\r\n");
}

TEST(ScriptEditors, CategoriesAreOneEntryPerLine) {
    // Empty text means no category at all, not one empty category. Unlike scripts, the lines carry
    // no closing line end in either direction.
    const struct {
        const char* editor;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"12\">Utilities", {"12\">Utilities"}},
        {"12\">Utilities\nGames", {"12\">Utilities", "Games"}},
        {"a\n\nb", {"a", "", "b"}},  // an empty line is an empty category
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::CategoriesFromEditorText(c.editor), c.lines) << c.editor;
        EXPECT_EQ(kx::EditorTextOfCategories(c.lines), c.editor) << c.editor;
    }
}

TEST(ScriptCheck, ShowsTheExpansionOrTheFirstError) {
    // The three records are filled before the expander is made from them, and they stay in scope
    // as long as it is used.
    kx::CompanyProfile company;
    company.name = "Acme Tools";
    kx::ApplicationProfile app;
    app.name = "Editor";
    kx::SiteDefinition site;
    site.name = "Alpha";
    // Only the first category list is filled. %SITECAT2% therefore has no value below and is
    // reported as an error.
    site.categories1 = {"12\">Utilities", "13\">Games"};
    kx::ScriptExpander expander({company, app, site});

    // One bad variable replaces the whole text with the error, even when others around it are
    // good. In "50% off %COMPNAME" the first two percent signs pair up, so the name reported is "
    // off ". In "open %COMPNAME" no second sign follows, and the reported name is empty.
    const struct {
        const char* script;
        std::string shown;
    } cases[] = {
        {"no variables at all", "no variables at all"},
        {"by %COMPNAME%", "by " + company.name},
        {"%APPNAME% on %SITENAME%", app.name + " on " + site.name},
        // A check takes the first category line's value.
        {"cat=%SITECAT1%", "cat=" + kx::CategoryValue(site.categories1.front())},
        {"cat=%SITECAT2%", "Script Error! -> [%UNKNOWN%]"},
        {"%COMPNAME% %NOSUCHVAR% %APPNAME%", "Script Error! -> [NOSUCHVAR]"},
        {"50% off %COMPNAME", "Script Error! -> [ off ]"},
        {"open %COMPNAME", "Script Error! -> []"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::CheckScriptText(expander, c.script), c.shown) << c.script;
}

TEST(FtpUploadWarnings, AddedTextFileNeedsBothScriptAndName) {
    // A warning comes when exactly one of the two fields is filled. Blank text counts as empty:
    // two spaces are no file name, and line ends with a space between them are no script.
    const struct {
        bool ftp;
        const char* script;
        const char* fileName;
        const char* warningHas;  // nullptr: no warning
    } cases[] = {
        {true, "", "", nullptr},
        {true, "Name: %APPNAME%\r\n", "%APPNAME%.TXT", nullptr},
        {true, "Name: %APPNAME%\r\n", "", "script but no Filename"},
        {true, "Name: %APPNAME%\r\n", "  ", "script but no Filename"},
        {true, "", "%APPNAME%.TXT", "Filename \"%APPNAME%.TXT\" but no script"},
        {true, "\r\n \r\n", "info.txt", "but no script"},
        // Without FTP uploads neither field is used.
        {false, "Name: %APPNAME%\r\n", "", nullptr},
        {false, "", "info.txt", nullptr},
    };
    for (const auto& c : cases) {
        kx::SiteDefinition site;
        site.name = "Alpha";
        site.settings.useFtpUpload = c.ftp;
        // Script returns a reference into the site, so the assignment stores the text there.
        site.Script(ScriptKind::FtpNew) = c.script;
        site.settings.ftpFileName = c.fileName;
        const auto warning = kx::AddedTextFileWarning(site);
        SCOPED_TRACE(std::string(c.script) + " | " + c.fileName);
        if (!c.warningHas) {
            // The streamed part is evaluated only when the check fails, which means a warning
            // exists, so reading it is valid.
            EXPECT_FALSE(warning) << *warning;
            continue;
        }
        // Ends the test when there is no warning, because the lines below read its text.
        ASSERT_TRUE(warning);
        EXPECT_NE(warning->find("\"Alpha\""), std::string::npos) << *warning;
        EXPECT_NE(warning->find(c.warningHas), std::string::npos) << *warning;
        EXPECT_NE(warning->find("not uploaded"), std::string::npos) << *warning;
    }
}

TEST(FtpUploadWarnings, RemotePathWithoutFinalSlashIsQuestioned) {
    // The path is judged as written, before variables are filled in: "%FTPDIR%" has no final slash
    // and is questioned. An empty path is left alone.
    const struct {
        bool ftp;
        const char* path;
        bool asked;
        const char* fixed;
    } cases[] = {
        {true, "incoming", true, "incoming/"},
        {true, "/pub/incoming", true, "/pub/incoming/"},
        {true, "%FTPDIR%", true, "%FTPDIR%/"},
        {true, "incoming/", false, "incoming/"},
        {true, "/", false, "/"},
        {true, "", false, ""},  // the login directory itself
        {false, "incoming", false, "incoming/"},
    };
    for (const auto& c : cases) {
        kx::SiteDefinition site;
        site.settings.useFtpUpload = c.ftp;
        site.settings.remotePath = c.path;
        const auto question = kx::RemotePathQuestion(site);
        EXPECT_EQ(question.has_value(), c.asked) << c.path;
        if (question) {
            // Without the slash the directory and the file name run together: "incoming" and
            // "file.zip" give "incomingfile.zip". The question shows that name and then offers the
            // path with the slash added.
            EXPECT_NE(question->find(std::string("\"") + c.path + "file.zip\""), std::string::npos)
                << *question;
            EXPECT_NE(question->find(std::string("\"") + c.fixed + "\"?"), std::string::npos)
                << *question;
        }
        // Skips the empty path, for which the table expects no slash. The correction itself does
        // not depend on useFtpUpload: the last case is not questioned, yet "incoming" still
        // becomes "incoming/".
        if (*c.path) {
            EXPECT_EQ(kx::RemotePathWithSlash(c.path), c.fixed) << c.path;
        }
    }
}
