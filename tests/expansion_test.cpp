// Script expansion: what each variable gives, how "%" signs are read, how
// errors stop an expansion, the site category rules of a run and of a check,
// and the string helpers shared with the run and the report writer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "expansion/ScriptExpansion.h"
#include "platform/TextHelpers.h"

using namespace std::chrono;
using kx::ByteFormat;
using kx::ScriptExpander;

namespace {

// Forces the process into UTC so that local time and the UTC time points built by At agree on any
// machine. The last argument of setenv overwrites a TZ already set, and tzset makes the C library
// read the new value. The setting is not undone, so it also holds for tests that run later in the
// same process.
void UseUtc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// Builds a time point by adding the time of day to midnight of the given date. sys_days counts in
// UTC without asking for the time zone, so the fields come back unchanged from local-time
// formatting only while UseUtc is in force.
kx::Clock::TimePoint At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
           milliseconds{ms};
}

// Finds the fixed value in the key table and writes the site's name for it at the same index,
// because kFieldTranslationKeys and settings.translations run in parallel. The comparison is
// exact, and a value that is not in the table changes nothing.
void SetTranslation(kx::SiteDefinition& site, std::string_view value, std::string text) {
    for (std::size_t i = 0; i < kx::kFieldTranslationCount; ++i)
        if (value == kx::kFieldTranslationKeys[i].value) site.settings.translations[i] = std::move(text);
}

// googletest builds a new fixture for each test, so a test may change company, app, site, row or
// clock freely. Loops over cases inside one test share these objects, though, and must reset
// whatever an earlier case could leave behind.
class ExpansionTest : public ::testing::Test {
protected:
    // No two texts set here for company, app and site name are the same, so a variable wired to
    // the wrong field gives a visibly wrong result. Even the two program names differ, by the case
    // of the first letter. Keep new values distinct for the same reason.
    void SetUp() override {
        UseUtc();
        // Fixed formats keep the date and time variables independent of the machine's locale. They
        // hold leading zeros, while the single parts such as CURDATE_DAY do not.
        clock.SetFormats("%m/%d/%Y", "%H:%M:%S");

        company.name = "Talvoro Soft";
        company.bhsId = "BHS-77";
        company.contact = "Ann";
        company.title = "Owner";
        company.email = "ann@talvoro.test";
        company.phone = "555-0100";
        company.fax = "555-0101";
        company.address = "1 Main St";
        company.city = "Springfield";
        company.state = "OR";
        company.zip = "97477";
        company.country = "USA";
        company.homePage = "http://talvoro.test";
        company.companyEmail = "sales@talvoro.test";

        app.name = "Kestrel";
        app.char8Name = "kestrel";
        app.fileName = "kestrel21.zip";
        app.localPath = "C:\\dist\\kestrel21.zip";
        app.version = "2.1";
        app.month = "03";
        app.day = "07";
        app.year = "99";
        app.price = "$20";
        app.eval = "30 days";
        app.expireDate = "12/31/99";
        app.expireAfter = "30";
        app.specReq = "VGA";
        app.appUrl = "http://talvoro.test/kestrel";
        app.screenshotUrl = "http://talvoro.test/shot.gif";
        app.gifUrl = "http://talvoro.test/icon.gif";
        app.icoUrl = "http://talvoro.test/icon.ico";
        app.shortDesc = "Bird watcher's log";
        app.longDesc = "A log for\r\nbird watchers.";
        app.notes = "Please review.";

        site.name = "Alpha Files";
        // A category line is the value to send, then a quote and ">", then the label shown to
        // people. The tests expect only the part before the quote, so "13\">Games" gives "13".
        site.categories1 = {"12\">Utilities", "13\">Games"};
        site.categories2 = {"7\">Audio", "8\">Video"};
    }

    // Gives a new expander over the fixture's current data. The row is passed by address, so the
    // expander must not be used after the fixture is gone.
    ScriptExpander Expander() { return ScriptExpander({company, app, site, &row, clock}); }

    kx::CompanyProfile company;
    kx::ApplicationProfile app;
    kx::SiteDefinition site;
    kx::SiteRow row;
    // Month, day, minute, second and milliseconds are single digits here, so a test can tell
    // padded from unpadded output. The initializer runs before SetUp, which is fine because At
    // does not depend on the time zone.
    kx::FixedClock clock{At(1999, 3, 7, 14, 5, 9, 7)};
};

// --- reading "%" signs ------------------------------------------------------

TEST_F(ExpansionTest, ScriptsThatExpand) {
    // The value itself holds a "%", which lets the cases below show that replaced text is not
    // scanned for variables.
    app.shortDesc = "100% free";
    struct Case {
        const char* script;
        const char* expected;
    };
    // A last "%" with no partner counts as plain text when ordinary text stands before it, as in
    // "Sale 50%" or in the space after "%APPNAME%". Directly after a variable, or alone in the
    // script, the same sign is an error; those cases are in the next test.
    const Case cases[] = {
        {"Dear %CONTNAME%,", "Dear Ann,"},
        {"Sale 50%", "Sale 50%"},
        {"%APPNAME% %", "Kestrel %"},
        {"%APPNAME%%APPVERSION%", "Kestrel2.1"},
        {"%APPSHORTDESC%", "100% free"},
        // A value holding "%" is not read again, and later variables still are.
        {"%APPSHORTDESC% by %COMPNAME%", "100% free by Talvoro Soft"},
        {"no variables here", "no variables here"},
        {"", ""},
        {"Grüße, %CONTNAME% ✓", "Grüße, Ann ✓"},
        {"%APPNAME%", "Kestrel"},
        {"[%APPNAME%]", "[Kestrel]"},
    };
    // Each case gets its own expander, so no error state can carry over from the case before.
    for (const auto& c : cases) {
        auto ex = Expander();
        // The second argument chooses the mode: true expands for a run, false for a check. The two
        // differ in how they treat site categories, which the category tests below cover.
        EXPECT_EQ(ex.ExpandScript(c.script, true), c.expected) << c.script;
        EXPECT_FALSE(ex.ScriptError) << c.script;
        EXPECT_EQ(ex.ScriptErrorText, "") << c.script;
    }
}

// A failed expansion gives back the whole script, including variables that had already been
// replaced: "%APPNAME% %BAD1%%BAD2%" returns with "%APPNAME%" still in it. Callers therefore never
// get a half-expanded text, but they must look at ScriptError to tell failure from success.
TEST_F(ExpansionTest, ScriptsThatFailReturnTheInputAndNameTheFirstProblem) {
    struct Case {
        const char* script;
        const char* errorText;
    };
    // Signs pair up strictly from left to right, and what lies between two of them is the name,
    // spaces included. In "%APPNAME %CONTNAME%" the first pair encloses "APPNAME ", which is
    // unknown because of its trailing space. The error text is empty when there is no name to
    // report: an empty pair, as in "100%% off", or a sign that is never closed, as in
    // "Hello%20World".
    const Case cases[] = {
        {"%APPNAME%%", ""},
        {"%%", ""},
        {"%", ""},
        {"Hello%20World", ""},
        {"100%% off", ""},
        {"%appname%", "appname"},
        {"Dear %CONTNAME", ""},
        // The first failure ends the expansion: later names are not looked at.
        {"%FIRST% and %SECOND%", "FIRST"},
        {"%APPNAME% %BAD1%%BAD2%", "BAD1"},
        {"%APPNAME %CONTNAME%", "APPNAME "},
        {"%NOSUCH% then an unclosed %", "NOSUCH"},
        {"%APPNAME% then %unclosed and %LATER%", "unclosed and "},
    };
    for (const auto& c : cases) {
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandScript(c.script, false), c.script) << c.script;
        // The flag is checked apart from the text because several of these failures leave the text
        // empty. An empty ScriptErrorText alone does not mean success.
        EXPECT_TRUE(ex.ScriptError) << c.script;
        EXPECT_EQ(ex.ScriptErrorText, c.errorText) << c.script;
    }
}

TEST_F(ExpansionTest, EachCallStartsWithAClearErrorState) {
    auto ex = Expander();
    ex.ExpandScript("%BOGUS%", true);
    // An ASSERT, since the checks after it prove nothing unless there is an old error to clear.
    ASSERT_TRUE(ex.ScriptError);
    EXPECT_EQ(ex.ExpandScript("plain text", true), "plain text");
    EXPECT_FALSE(ex.ScriptError);
    EXPECT_EQ(ex.ScriptErrorText, "");

    // Sets the error again so that ExpandVariable, called directly, has something to clear too.
    ex.ExpandScript("%BOGUS%", true);
    EXPECT_EQ(ex.ExpandVariable("CONTNAME", true), "Ann");
    EXPECT_FALSE(ex.ScriptError);
    EXPECT_EQ(ex.ScriptErrorText, "");

    // A direct call gives an empty string for an unknown name, unlike ExpandScript, which returns
    // its input. Names are case-sensitive, so "contname" is not CONTNAME.
    EXPECT_EQ(ex.ExpandVariable("contname", true), "");
    EXPECT_TRUE(ex.ScriptError);
    EXPECT_EQ(ex.ScriptErrorText, "contname");
}

// --- the variable table -----------------------------------------------------

TEST_F(ExpansionTest, EveryListedVariableResolvesInCheckMode) {
    std::set<std::string> seen;
    // Walks the table itself, so a variable added to kVariables is tested at once: it needs a
    // unique name, a description that is not empty and code that resolves it.
    for (const auto& v : kx::kVariables) {
        EXPECT_TRUE(seen.insert(v.name).second) << "listed twice: " << v.name;
        EXPECT_STRNE(v.description, "") << v.name;
        auto ex = Expander();
        const std::string script = std::string("%") + v.name + "%";
        // The result is ignored because the fixture leaves some fields unset and an empty value is
        // no error. Check mode is used because the category variables then need no choice in the
        // row.
        ex.ExpandScript(script, false);
        EXPECT_FALSE(ex.ScriptError) << v.name << " -> " << ex.ScriptErrorText;
    }
}

TEST_F(ExpansionTest, CompanyAndApplicationVariablesReadTheirOwnField) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Values pass through exactly as stored: the release month keeps its zero in "03", backslashes
    // stay single, and the line break in the long description remains CR LF.
    const Case cases[] = {
        {"COMPNAME", "Talvoro Soft"},
        {"COMPURL", "http://talvoro.test"},
        {"COMPMAIL", "sales@talvoro.test"},
        {"CONTNAME", "Ann"},
        {"CONTTITLE", "Owner"},
        {"CONTEMAIL", "ann@talvoro.test"},
        {"CONTPHONE", "555-0100"},
        {"CONTFAX", "555-0101"},
        {"CONTADDR", "1 Main St"},
        {"CONTCITY", "Springfield"},
        {"CONTSTATE", "OR"},
        {"CONTZIP", "97477"},
        {"CONTCOUNTRY", "USA"},
        {"BHSID", "BHS-77"},
        {"APPNAME", "Kestrel"},
        {"8PLUS3", "kestrel"},
        {"APPFILENAME", "kestrel21.zip"},
        {"APPLOCALPATH", "C:\\dist\\kestrel21.zip"},
        {"APPVERSION", "2.1"},
        {"APPMONTH", "03"},
        {"APPDAY", "07"},
        {"APPYEAR", "99"},
        {"APPPRICE", "$20"},
        {"APPEVAL", "30 days"},
        {"APPEXPDATE", "12/31/99"},
        {"APPEXPAFTER", "30"},
        {"APPREQ", "VGA"},
        {"APPURL", "http://talvoro.test/kestrel"},
        {"APPSCREEN", "http://talvoro.test/shot.gif"},
        {"APPICONGIF", "http://talvoro.test/icon.gif"},
        {"APPICONICO", "http://talvoro.test/icon.ico"},
        {"APPSHORTDESC", "Bird watcher's log"},
        {"APPLONGDESC", "A log for\r\nbird watchers."},
        {"APPNOTES", "Please review."},
        {"SITENAME", "Alpha Files"},
    };
    for (const auto& c : cases) {
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandVariable(c.name, true), c.expected) << c.name;
        EXPECT_FALSE(ex.ScriptError) << c.name;
    }
}

// The archive name is char8Name plus ".zip", filled with spaces to 16 characters, and the short
// description follows at once. "MYAPP.zip" has 9 characters and so gets 7 spaces. From 16
// characters on nothing is added, so name and description touch. The padding stays even when the
// description is empty.
TEST_F(ExpansionTest, FbbsDescPadsTheArchiveNameToSixteenCharacters) {
    struct Case {
        const char* char8;
        const char* shortDesc;
        const char* expected;
    };
    const Case cases[] = {
        {"MYAPP", "Tool", "MYAPP.zip       Tool"},
        {"", "Tool", ".zip            Tool"},
        {"ABCDEFGHIJKL", "Tool", "ABCDEFGHIJKL.zipTool"},  // exactly 16
        {"ABCDEFGHIJKLM", "Tool", "ABCDEFGHIJKLM.zipTool"},  // longer: no cut
        // Characters, not bytes: "ÄÖÜ.zip" is 7 characters in 10 bytes.
        {"ÄÖÜ", "Tool", "ÄÖÜ.zip         Tool"},
        {"MYAPP", "", "MYAPP.zip       "},
    };
    for (const auto& c : cases) {
        app.char8Name = c.char8;
        app.shortDesc = c.shortDesc;
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandScript("%FBBSDESC%", true), c.expected) << c.char8;
    }
}

TEST_F(ExpansionTest, SizeVariablesFollowTheSiteByteFormat) {
    struct Case {
        ByteFormat format;
        const char* size32;
        const char* size16;
        const char* variable;
        const char* expected;
    };
    // Kilobytes are whole and never below 1: 1500000 / 1024 = 1464.8 gives "1464", and "abc" gives
    // "1". The byte format passes the text through unread, so "abc" stays "abc". The 32-bit
    // variable falls back to the 16-bit size only when its own field is empty; text that is not a
    // number still counts as filled.
    const Case cases[] = {
        {ByteFormat::Kilobytes, "1500000", "", "APPSIZE32", "1464"},
        {ByteFormat::Kilobytes, "1024", "", "APPSIZE32", "1"},
        {ByteFormat::Kilobytes, "abc", "", "APPSIZE32", "1"},
        {ByteFormat::Kilobytes, "", "2048", "APPSIZE32", "2"},
        {ByteFormat::Kilobytes, "4096", "2048", "APPSIZE16", "2"},
        {ByteFormat::Megabytes, "1572864", "", "APPSIZE32", "1.5"},
        {ByteFormat::Megabytes, "104857600", "", "APPSIZE32", "100"},
        {ByteFormat::Megabytes, "500", "", "APPSIZE32", "0.00"},
        {ByteFormat::Bytes, "1500000", "", "APPSIZE32", "1500000"},
        {ByteFormat::Bytes, "", "777", "APPSIZE32", "777"},
        {ByteFormat::Bytes, "abc", "777", "APPSIZE32", "abc"},
        {ByteFormat::Bytes, "1500000", "777", "APPSIZE16", "777"},
    };
    for (const auto& c : cases) {
        site.settings.byteFormat = c.format;
        // The installed sizes get the same values, to test their own fallback.
        app.size32 = app.instSize32 = c.size32;
        app.size16 = app.instSize16 = c.size16;
        // Skips the three letters "APP" to build the name of the matching installed-size variable:
        // "APPSIZE32" becomes "APPINSTSIZE32". Each variable in the table must start with that
        // prefix.
        const std::string inst = std::string("APPINST") + (c.variable + 3);
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandVariable(c.variable, true), c.expected)
            << c.variable << " " << c.size32 << "/" << c.size16;
        EXPECT_EQ(ex.ExpandVariable(inst, true), c.expected)
            << inst << " " << c.size32 << "/" << c.size16;
    }
}

TEST_F(ExpansionTest, DownloadLocationsFallBackFrom32To16BitOfTheSameNumber) {
    // The four slots cover both fields filled, only the 16-bit one filled, both filled again, and
    // neither. Slot 2 must give "b16" for APP32DL2, not the next 32-bit entry, and slot 4 gives an
    // empty value without an error.
    app.dl32 = {"a32", "", "c32", ""};
    app.dl16 = {"a16", "b16", "c16", ""};
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"APP32DL1", "a32"}, {"APP32DL2", "b16"}, {"APP32DL3", "c32"}, {"APP32DL4", ""},
        {"APP16DL1", "a16"}, {"APP16DL2", "b16"}, {"APP16DL3", "c16"}, {"APP16DL4", ""},
    };
    for (const auto& c : cases) {
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandVariable(c.name, true), c.expected) << c.name;
        EXPECT_FALSE(ex.ScriptError) << c.name;
    }
}

TEST_F(ExpansionTest, TranslatedVariablesUseTheSiteNamesOfTheirOwnFieldOnly) {
    struct Case {
        const char* variable;
        // A pointer to member lets each row name the profile field its variable reads, so one loop
        // can set any of them.
        std::string kx::ApplicationProfile::*field;
        const char* text;
        const char* translatedValue;  // the fixed value given a translation
        const char* translation;
        const char* expected;
    };
    using A = kx::ApplicationProfile;
    // A translation applies only when the whole field text equals the fixed value, case included:
    // "windows 95" stays as it is. An empty translation also leaves the text alone, so a site need
    // not name each value. "Beta" is translated for APPSTATUS but not for APPSUBMITBY, since it
    // belongs to the status list.
    const Case cases[] = {
        {"APPPLAT", &A::platform, "Windows 95", "Windows 95", "Win95", "Win95"},
        {"APPPLAT", &A::platform, "Windows 95", "Windows 95", "", "Windows 95"},
        {"APPPLAT", &A::platform, "Linux", "Windows 95", "Win95", "Linux"},
        {"APPPLAT", &A::platform, "windows 95", "Windows 95", "Win95", "windows 95"},
        {"APPPLAT", &A::platform, "Windows 95 and NT", "Windows 95 and NT", "Win32", "Win32"},
        // A value of another field's list is not translated.
        {"APPPLAT", &A::platform, "Author", "Author", "Writer", "Author"},
        {"APPSUBMITBY", &A::distStatus, "Author", "Author", "Writer", "Writer"},
        {"APPSUBMITBY", &A::distStatus, "Beta", "Beta", "Test", "Beta"},
        {"APPSTATUS", &A::status, "Beta", "Beta", "Test", "Test"},
        {"APPSTATUS", &A::status, "Feature Limit Demo", "Feature Limit Demo", "Demo", "Demo"},
        {"APPINSTALL", &A::installer, "Install/Uninstall", "Install/Uninstall", "Yes", "Yes"},
        {"APPINSTALL", &A::installer, "Windows NT", "Windows NT", "NT", "Windows NT"},
    };
    for (const auto& c : cases) {
        // Starts again from the defaults, because a translation set by an earlier case would
        // otherwise still be in force.
        site.settings.translations = kx::DefaultFieldTranslations();
        SetTranslation(site, c.translatedValue, c.translation);
        app.*(c.field) = c.text;
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandVariable(c.variable, true), c.expected)
            << c.variable << " " << c.text << " / " << c.translation;
    }
}

TEST_F(ExpansionTest, ClockVariablesHaveNoLeadingZeros) {
    struct Case {
        kx::Clock::TimePoint at;
        std::vector<std::pair<const char*, const char*>> values;
    };
    // The three moments cover one-digit parts, two-digit parts and midnight. At midnight hour and
    // minute must give "0", not an empty text, which is what careless removal of leading zeros
    // would leave.
    const Case cases[] = {
        {At(1999, 3, 7, 4, 5, 9, 0),
         {{"CURDATE", "03/07/1999"}, {"CURDATE_DAY", "7"}, {"CURDATE_MONTH", "3"},
          {"CURDATE_YEAR", "1999"}, {"CURTIME", "04:05:09"}, {"CURTIME_HRS", "4"},
          {"CURTIME_MIN", "5"}}},
        {At(2023, 12, 31, 23, 59, 58, 999),
         {{"CURDATE", "12/31/2023"}, {"CURDATE_DAY", "31"}, {"CURDATE_MONTH", "12"},
          {"CURDATE_YEAR", "2023"}, {"CURTIME", "23:59:58"}, {"CURTIME_HRS", "23"},
          {"CURTIME_MIN", "59"}}},
        {At(2000, 1, 1, 0, 0, 0, 0),
         {{"CURDATE_DAY", "1"}, {"CURDATE_MONTH", "1"}, {"CURDATE_YEAR", "2000"},
          {"CURTIME_HRS", "0"}, {"CURTIME_MIN", "0"}}},
    };
    for (const auto& c : cases) {
        // The expander takes the time from this clock, so moving it is enough to change what the
        // variables give.
        clock.Set(c.at);
        for (const auto& [name, expected] : c.values) {
            auto ex = Expander();
            EXPECT_EQ(ex.ExpandVariable(name, true), expected) << name << " " << c.values[0].second;
        }
    }
}

// --- site categories --------------------------------------------------------

TEST_F(ExpansionTest, RunModeFindsTheChosenCategoryInTheList) {
    site.settings.useCat1 = true;
    struct Case {
        const char* choice;
        const char* expected;
        bool error;
    };
    // The choice is searched for as a substring of the whole line, value part included, and the
    // first line that holds it wins. That is why "1" gives "12": it already occurs in
    // "12\">Utilities". A choice found in no line is sent as it stands, while an empty choice is
    // an error.
    const Case cases[] = {
        {"Games", "13", false},
        {"Util", "12", false},  // a part of a line is enough
        {"1", "12", false},     // found in the value part of the first line
        {"Other", "Other", false},
        {"", "%UNKNOWN%", true},
    };
    for (const auto& c : cases) {
        row.category1 = c.choice;
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandVariable("SITECAT1", true), c.expected) << c.choice;
        EXPECT_EQ(ex.ScriptError, c.error) << c.choice;
        EXPECT_EQ(ex.ScriptErrorText, c.error ? "%UNKNOWN%" : "") << c.choice;
    }
}

TEST_F(ExpansionTest, RunModeReadsTheSecondListWithTheSecondColumn) {
    // "Games" is only in the first list and "Video" only in the second. If lists or columns were
    // mixed up, the search would fail and the choice itself would appear in place of "13" or "8".
    site.settings.useCat1 = site.settings.useCat2 = true;
    row.category1 = "Games";
    row.category2 = "Video";
    auto ex = Expander();
    EXPECT_EQ(ex.ExpandScript("%SITECAT1%/%SITECAT2%", true), "13/8");
    EXPECT_FALSE(ex.ScriptError);
}

// In a run, a list that is switched off or empty is not an error. The placeholder goes into the
// text, its own percent signs are not read as a variable, and the rest of the script still
// expands.
TEST_F(ExpansionTest, RunModeWithoutAUsableListGivesUnknownAndGoesOn) {
    row.category1 = "Games";
    auto ex = Expander();
    site.settings.useCat1 = false;
    EXPECT_EQ(ex.ExpandScript("[%SITECAT1%] %APPNAME%", true), "[%UNKNOWN%] Kestrel");
    EXPECT_FALSE(ex.ScriptError);

    site.settings.useCat1 = true;
    site.categories1.clear();
    EXPECT_EQ(ex.ExpandScript("[%SITECAT1%] %APPNAME%", true), "[%UNKNOWN%] Kestrel");
    EXPECT_FALSE(ex.ScriptError);
}

// With a usable list, an empty choice fails the script. The error text names the placeholder and
// not BOGUS, which shows that reading stopped at the first variable.
TEST_F(ExpansionTest, RunModeErrorOnAMissingChoiceStopsTheScript) {
    site.settings.useCat1 = true;
    row.category1 = "";
    auto ex = Expander();
    const std::string script = "%SITECAT1% %BOGUS%";
    EXPECT_EQ(ex.ExpandScript(script, true), script);
    EXPECT_TRUE(ex.ScriptError);
    EXPECT_EQ(ex.ScriptErrorText, "%UNKNOWN%");
}

TEST_F(ExpansionTest, CheckModeTakesTheFirstLineWhetherOrNotTheSiteUsesTheList) {
    row.category1 = "Games";  // a run's choice is no part of a check
    // With the row set to "Games" a run would give "13", so "12" shows that a check reads the
    // first line of the list and ignores the row.
    for (bool used : {false, true}) {
        site.settings.useCat1 = site.settings.useCat2 = used;
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandScript("%SITECAT1%-%SITECAT2%", false), "12-7") << used;
        EXPECT_FALSE(ex.ScriptError) << used;
    }
}

// A check is stricter than a run here: an empty list fails the script, where a run would put in
// the placeholder and go on.
TEST_F(ExpansionTest, CheckModeFailsOnAnEmptyList) {
    site.settings.useCat1 = site.settings.useCat2 = true;
    struct Case {
        bool emptyList1;
        const char* script;
    };
    // In the second case "%SITECAT1%" succeeds before "%SITECAT2%" fails, yet the script must come
    // back untouched.
    const Case cases[] = {
        {true, "%SITECAT1%"},
        {false, "%SITECAT1% %SITECAT2%"},  // list 2 empty, list 1 not
    };
    for (const auto& c : cases) {
        site.categories1 = c.emptyList1 ? std::vector<std::string>{}
                                        : std::vector<std::string>{"12\">Utilities"};
        site.categories2.clear();
        auto ex = Expander();
        EXPECT_EQ(ex.ExpandScript(c.script, false), c.script);
        EXPECT_TRUE(ex.ScriptError) << c.script;
        EXPECT_EQ(ex.ScriptErrorText, "%UNKNOWN%") << c.script;
    }
}

// --- string helpers ---------------------------------------------------------

TEST(TextHelpers, BytesToKilobytes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The division drops the remainder, so 2047 gives "1", and results below 1 are raised to 1.
    // Text counts as a number only if the whole of it is one: outer spaces and a single sign are
    // accepted, but "12abc", "0x800" and "2 048" read as 0 and so give "1".
    const Case cases[] = {
        {"1500000", "1464"}, {"1024", "1"},         {"1025", "1"},
        {"2047", "1"},       {"2048", "2"},         {"0", "1"},
        {"-5000", "1"},      {"", "1"},             {"abc", "1"},
        {"12abc", "1"},      {"0x800", "1"},        {"2 048", "1"},
        {" 2048 ", "2"},     {"+2048", "2"},        {"+-2048", "1"},
        {"2147483647", "2097151"},
        {"2147483648", "1"},  // beyond 32 bits reads as 0
    };
    for (const auto& c : cases) EXPECT_EQ(kx::BytesToKilobytes(c.text), c.expected) << c.text;
}

TEST(TextHelpers, ParseDigitsTakesDigitsAloneAndNeverThrows) {
    struct Case {
        const char* text;
        int expected;  // -1: no number
    };
    const Case cases[] = {
        {"09", 9},  {"0", 0},   {"2147483647", 2147483647}, {"2147483648", -1},
        {"", -1},   {"-1", -1}, {"+1", -1},                 {" 1", -1},
        {"1 ", -1}, {"1x", -1}, {"----", -1},               {"0x10", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ParseDigits(c.text).value_or(-1), c.expected) << c.text;
}

TEST(TextHelpers, BytesToMegabytesCutsToTwoDecimals) {
    struct Case {
        const char* bytes;
        const char* expected;
    };
    // The size goes through whole kilobytes first, then K / 1024 is cut after two decimals without
    // rounding: 1536000 bytes are 1500 K, 1.4648 becomes "1.46". Decimals are cut but not filled
    // up, so 1536 K gives "1.5" and 1024 K gives "1", while 1025 K keeps the zeros of 1.0009 as
    // "1.00".
    const Case cases[] = {
        {"1024", "0.00"},                // K = 1
        {"1536000", "1.46"},             // K = 1500
        {"1572864", "1.5"},              // K = 1536
        {"104857600", "100"},            // K = 102400
        {"1048576", "1"},                // K = 1024
        {"1311744", "1.25"},             // K = 1281 → 1.2509765625
        {"1049600", "1.00"},             // K = 1025 → 1.0009765625
        {"2147483647", "2047.99"},       // K = 2097151 → 2047.9990234375
        {"abc", "0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::BytesToMegabytes(c.bytes), c.expected) << c.bytes;
}

TEST(TextHelpers, PercentEncodingOfSpacesAndLineBreaks) {
    struct Case {
        const char* text;
        const char* spaces;
        const char* lineBreaks;
    };
    // Each CR becomes "%20" and each LF is dropped, so a CR LF pair yields one space and not two.
    // A lone LF disappears and joins its neighbours: "a\nb\rc" gives "ab%20c". The two helpers are
    // independent, and each leaves the other's characters alone.
    const Case cases[] = {
        {"", "", ""},
        {"a b  c", "a%20b%20%20c", "a b  c"},
        {"a\r\nb", "a\r\nb", "a%20b"},
        {"a\nb\rc", "a\nb\rc", "ab%20c"},
        {"\r\r\n\n", "\r\r\n\n", "%20%20"},
        {"x y\r\n", "x%20y\r\n", "x y%20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::SpacesToPercent20(c.text), c.spaces) << c.text;
        EXPECT_EQ(kx::LineBreaksToPercent20(c.text), c.lineBreaks) << c.text;
    }
}

TEST(TextHelpers, WrapTextKeepsWordsWholeWhereTheyFitAndIsStable) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* expected;
    };
    // When a line is too long, it breaks after the last space within the width, and that space
    // stays at the line's end and counts. For "aaa bbb ccc" at width 10, the last space among the
    // first ten characters is the eighth, so "ccc" moves down. Without a space in reach the word
    // is cut at the width. Any line end in the input becomes CR LF, and text that is not empty
    // always ends with one.
    const Case cases[] = {
        {"", 10, ""},
        {"aaa bbb ccc", 10, "aaa bbb \r\nccc\r\n"},
        {"abcdefghijklmnopqrstuvwxy", 10, "abcdefghij\r\nklmnopqrst\r\nuvwxy\r\n"},
        {"ab\r\n\r\ncd", 10, "ab\r\n\r\ncd\r\n"},
        {"a\nb\rc", 10, "a\r\nb\r\nc\r\n"},
        {"ab\r\n", 10, "ab\r\n"},
        {"exactly 10", 10, "exactly 10\r\n"},
        {"aaaa bbbbb", 5, "aaaa \r\nbbbbb\r\n"},
        {"a b c d e f", 4, "a b \r\nc d \r\ne f\r\n"},
        {"ab cdefghijklmno", 5, "ab \r\ncdefg\r\nhijkl\r\nmno\r\n"},
        {"abcdefgh ij", 5, "abcde\r\nfgh \r\nij\r\n"},
        // Widths count characters: each "ä" is two bytes.
        {"ääää ööö", 4, "ääää\r\n ööö\r\n"},
        {"ääää öö", 5, "ääää \r\nöö\r\n"},
    };
    for (const auto& c : cases) {
        const std::string once = kx::WrapText(c.text, c.width);
        EXPECT_EQ(once, c.expected) << c.text;
        // Wrapping text that is already wrapped must change nothing, so a second pass at the same
        // width cannot add breaks or blank lines.
        EXPECT_EQ(kx::WrapText(once, c.width), once) << c.text;
    }
}

TEST(TextHelpers, WrapTextOnAwkwardInput) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string expected;
    };
    // Only spaces within the width count as break points. "abcde fghij" at width 5 is first cut
    // after "abcde", and the space then forms a line of its own because " fghij" is 6 characters
    // long. For the same reason "abc def " at width 7 breaks after "abc ": its last space is the
    // eighth character. Width 0 behaves like width 1. Each stray byte of broken UTF-8 counts as
    // one character.
    const Case cases[] = {
        // Long words: cut hard, the remainder then wrapped as usual.
        {"abcdefghijkl mn op", 5, "abcde\r\nfghij\r\nkl \r\nmn op\r\n"},
        {"abcde fghij", 5, "abcde\r\n \r\nfghij\r\n"},
        {"a b", 1, "a\r\n \r\nb\r\n"},
        {"one two three", 0, "o\r\nn\r\ne\r\n \r\nt\r\nw\r\no\r\n \r\nt\r\nh\r\nr\r\ne\r\ne\r\n"},
        // Runs of spaces, leading and trailing spaces.
        {"a  b   c", 3, "a  \r\nb  \r\n c\r\n"},
        {"   abc def", 4, "   \r\nabc \r\ndef\r\n"},
        {"abc   ", 3, "abc\r\n   \r\n"},
        {"      ", 2, "  \r\n  \r\n  \r\n"},
        {"abc def  g", 8, "abc def \r\n g\r\n"},
        // Line ends of every kind.
        {"x\r\n\r\n", 3, "x\r\n\r\n"},
        {"\r\n\r\n", 3, "\r\n\r\n"},
        {"ab\rcd ef\ngh", 2, "ab\r\ncd\r\n \r\nef\r\ngh\r\n"},
        // Exactly the width, with and without a last space.
        {"abc def", 7, "abc def\r\n"},
        {"abc def ", 7, "abc \r\ndef \r\n"},
        {"a bb ccc dddd eeeee", 6, "a bb \r\nccc \r\ndddd \r\neeeee\r\n"},
        {"tab\there and there", 6, "tab\the\r\nre \r\nand \r\nthere\r\n"},  // a tab is no space
        // Characters, not bytes: two-byte, four-byte and stray bytes.
        {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 3,
         "\xC3\xA4\xC3\xA4\xC3\xA4\r\n\xC3\xA4\xC3\xA4\xC3\xA4\r\n\xC3\xA4\xC3\xA4\r\n"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 \xF0\x9F\x98\x80", 2,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\r\n \xF0\x9F\x98\x80\r\n"},
        {"ab\xE6\x97 cd", 3, "ab\xE6\r\n\x97 \r\ncd\r\n"},
    };
    for (const auto& c : cases) {
        const std::string once = kx::WrapText(c.text, c.width);
        // PrintToString shows control characters and stray bytes as escapes, so a failing case can
        // be read in the output.
        EXPECT_EQ(once, c.expected) << testing::PrintToString(c.text) << " width " << c.width;
        EXPECT_EQ(kx::WrapText(once, c.width), once) << testing::PrintToString(c.text);
    }
}

TEST(TextHelpers, MakeRunStampPadsBelowTenOnly) {
    // This test does not use the fixture, so it must set the time zone itself; the expected stamps
    // are local time.
    UseUtc();
    struct Case {
        kx::Clock::TimePoint at;
        const char* expected;
    };
    // Milliseconds are padded to two digits, not three, so the last part has two or three
    // characters. Stamps within one second therefore need not sort by time as text: 450 ms gives
    // "-450", which sorts before the "-45" of no later moment but also before "-50".
    const Case cases[] = {
        {At(1999, 3, 7, 14, 5, 9, 7), "1999-03-07-14-05-09-07"},
        {At(1999, 3, 7, 14, 5, 9, 45), "1999-03-07-14-05-09-45"},
        {At(1999, 3, 7, 14, 5, 9, 450), "1999-03-07-14-05-09-450"},
        {At(2023, 12, 31, 23, 59, 58, 0), "2023-12-31-23-59-58-00"},
        {At(2001, 1, 1, 0, 0, 0, 999), "2001-01-01-00-00-00-999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::MakeRunStamp(c.at), c.expected);

        // The call without an argument reads the program-wide clock, so the same moment is
        // installed there and both forms must agree.
        kx::SetClock(std::make_shared<kx::FixedClock>(c.at));
        EXPECT_EQ(kx::MakeRunStamp(), c.expected);
    }
    // The installed clock outlives this test, and later code would see a frozen time if it stayed.
    // The loop uses EXPECT and not ASSERT, so a mismatch does not skip this line.
    kx::SetClock(nullptr);  // back to the system clock
}

}  // namespace

// --- values sent in HTTP scripts --------------------------------------------

// Form values are percent-encoded from the bytes the site takes: Windows-1252
// by default (what the sites have always received from the program), with a
// character Windows-1252 lacks kept as UTF-8; UTF-8 for a site that asks.
TEST_F(ExpansionTest, FormValuesAreEncodedInTheSitesCharacterSet) {
    using kx::HttpCharset;
    struct Case {
        const char* value;
        HttpCharset charset;
        const char* expected;
    };
    // In the mixed case, "ó" and "ž" become the single bytes F3 and 9E while "ł" keeps its UTF-8
    // bytes C5 82, so one value can hold both encodings. A space is sent as "%20" and not as "+".
    // The literal is split before "d" because a hex escape takes in each hex digit that follows,
    // and "\xB3d" would be read as one number.
    const Case cases[] = {
        {"caf\xC3\xA9", HttpCharset::Windows1252, "caf%E9"},
        {"caf\xC3\xA9", HttpCharset::Utf8, "caf%C3%A9"},
        // The euro sign and "ž" have a Windows-1252 byte; "ł" and "日" have none.
        {"5 \xE2\x82\xAC", HttpCharset::Windows1252, "5%20%80"},
        {"5 \xE2\x82\xAC", HttpCharset::Utf8, "5%20%E2%82%AC"},
        {"\xC5\x82\xC3\xB3" "d\xC5\xBE", HttpCharset::Windows1252, "%C5%82%F3d%9E"},
        {"\xE6\x97\xA5 & \xC3\xA9", HttpCharset::Windows1252, "%E6%97%A5%20%26%20%E9"},
        {"\xE6\x97\xA5", HttpCharset::Utf8, "%E6%97%A5"},
        {"a+b=c", HttpCharset::Windows1252, "a%2Bb%3Dc"},
    };
    for (const auto& c : cases) {
        app.name = c.value;
        site.settings.httpCharset = c.charset;
        ScriptExpander ex = Expander();
        // Encoding applies to the values put in, not to the script around them. The "&", "=" and
        // raw "é" bytes written in the script must come out unchanged, so the author of a script
        // has to encode fixed text there.
        ex.Encoding = ScriptExpander::ValueEncoding::FormField;
        EXPECT_EQ(ex.ExpandScript("n=%APPNAME%&x=\xC3\xA9", true),
                  std::string("n=") + c.expected + "&x=\xC3\xA9")
            << c.value;
        // Outside form values nothing is encoded.
        ScriptExpander plain = Expander();
        EXPECT_EQ(plain.ExpandScript("%APPNAME%", true), c.value);
    }
}
