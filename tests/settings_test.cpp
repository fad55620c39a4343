// The program's own settings file: defaults, how numbers are read, the
// settings dialog's keys and the protection of the proxy password.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "workspace/Settings.h"

namespace fs = std::filesystem;
using kx::Settings;
using kxtest::Exists;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;
using Lines = std::vector<std::string>;

namespace {

// Lines of a file written with CR LF line ends; a missing final line end
// shows as a last line holding the rest.
Lines CrLfLines(const std::string& bytes) {
    // A line holds no end mark, so "a\r\nb" gives {"a", "b"} and "a\r\n" gives just {"a"}. An
    // empty string gives no lines, and a bare LF stays inside its line, which makes a wrongly
    // written line end show up in the comparison.
    Lines lines;
    std::size_t start = 0;
    for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(bytes.substr(start, at - start));
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// The match is case-sensitive and tied to the start of the line. "Retries=" therefore does not
// count "FTPRetries=7", which the Retries test depends on. An empty prefix would match every line.
std::size_t CountStartingWith(const Lines& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// Gives a test its own program directory and, beside it, a separate per-user store that belongs to
// the secret box. Tests put bytes into settings.dat or save through the file object, then read
// back either the raw bytes or a fresh Settings.
class SettingsFileTest : public ::testing::Test {
protected:
    // The directory has to exist before the first save: a save into a missing directory fails and
    // does not create it, as the failure test below shows.
    SettingsFileTest() { fs::create_directories(programDir); }

    std::string DatPath() const { return programDir + "settings.dat"; }
    // Adds only the section header. Callers bring the CR LF of each key line themselves, and an
    // empty argument gives a section with no keys.
    void WriteDat(const std::string& keyLines) const {
        WriteBytes(DatPath(), "[SETTINGS]\r\n" + keyLines);
    }
    // Starts from a new Settings, so nothing from an earlier load can pass for a value read now.
    // The check is an EXPECT because ASSERT macros can only be used in functions returning void.
    Settings Load() {
        Settings s;
        EXPECT_TRUE(file.LoadSettings(s));
        return s;
    }

    // The order of these members matters, since they are built from top to bottom: the paths need
    // dir, box needs store, and file needs both programDir and box. Destruction runs the other
    // way, so the temporary directory goes last.
    TempDir dir;
    std::string programDir = dir / "program/";
    kx::UserSettingsStore store{dir / "user/Kestrix.ini"};
    kx::SecretBox box{store};
    kx::SettingsFile file{programDir, box};
};

// Settings a user could have typed into the dialog, each differing from
// the defaults.
Settings Typed() {
    // The numbers lie inside the dialog's ranges (7 in 0 to 50, 45 in 10 to 60, 4 in 1 to 32), so
    // a round trip through the dialog leaves them alone. Retries is not set here because it has
    // its own rule for being written.
    Settings s;
    s.smtp = "mail.example.com";
    s.email = "me@example.com";
    s.name = "Jo Maker";
    s.proxy = "proxy.example.com";
    s.proxyUserName = "jo";
    s.proxyPassword = "pr0xy";
    s.port = "8080";
    s.ftpRetries = 7;
    s.httpTimeOut = 45;
    s.showHints = false;
    s.resetToNoPost = true;
    s.ftpPassiveMode = true;
    s.sitesAtOnce = 4;
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

TEST_F(SettingsFileTest, MissingFileGivesEveryDefault) {
    // The object starts full of other values. A load that only assigned the keys it found would
    // leave them standing and fail the checks below.
    Settings s = Typed();
    s.lastAppLoaded = "stale";
    s.useGridLines = true;
    // A missing file is not an error: the load reports success and fills in the defaults.
    ASSERT_TRUE(file.LoadSettings(s));
    EXPECT_EQ(s.port, "80");
    EXPECT_EQ(s.ftpRetries, 3);
    EXPECT_EQ(s.httpTimeOut, 60);
    EXPECT_FALSE(s.useGridLines);
    EXPECT_TRUE(s.showHints);
    EXPECT_TRUE(s.resetToNoPost);
    EXPECT_FALSE(s.ftpPassiveMode);
    for (const std::string* text : {&s.lastAppLoaded, &s.smtp, &s.email, &s.name, &s.proxy,
                                    &s.proxyUserName, &s.proxyPassword})
        EXPECT_EQ(*text, "");
    // Loading must not create the file as a side effect.
    EXPECT_FALSE(Exists(DatPath()));
}

TEST_F(SettingsFileTest, NumbersAreReadLikeProfileFiles) {
    // The pointer to member lets one table cover different number fields.
    struct Case {
        const char* line;
        long Settings::*field;
        long want;
    };
    // Text that is no number falls back to the default, 0x marks hexadecimal (0x1E is 16 + 14 =
    // 30), and key names ignore case. For HTTPTimeOut an empty, zero or negative value also gives
    // the default of 60.
    const Case cases[] = {
        {"FTPRetries=abc", &Settings::ftpRetries, 3},
        {"FTPRetries=0x0A", &Settings::ftpRetries, 10},
        {"FTPRetries=7", &Settings::ftpRetries, 7},
        {"ftpretries=12", &Settings::ftpRetries, 12},
        {"HTTPTimeOut=0x1E", &Settings::httpTimeOut, 30},
        {"HTTPTimeOut=", &Settings::httpTimeOut, 60},
        {"HTTPTimeOut=0", &Settings::httpTimeOut, 60},
        {"HTTPTimeOut=-5", &Settings::httpTimeOut, 60},
    };
    for (const auto& c : cases) {
        WriteDat(std::string(c.line) + "\r\n");
        EXPECT_EQ(Load().*c.field, c.want) << c.line;
    }
}

TEST_F(SettingsFileTest, PortIs80UnlessTheFileHasOne) {
    // The file exists here but has no PORT line, so the default must work per key and not just for
    // a missing file.
    WriteDat("SMTP=mail.example.com\r\nShowHints=0\r\n");
    Settings s = Load();
    EXPECT_EQ(s.port, "80");
    EXPECT_EQ(s.smtp, "mail.example.com");
    EXPECT_FALSE(s.showHints);

    WriteDat("PORT=3128\r\n");
    EXPECT_EQ(Load().port, "3128");
}

TEST_F(SettingsFileTest, DialogBringsNumbersIntoItsSpinRanges) {
    struct Case {
        const char* line;
        long Settings::*field;
        long want;
    };
    // The ranges are 10 to 60 for HTTPTimeOut, 0 to 50 for FTPRetries, 1 to 32 for SitesAtOnce and
    // 0 to 5 for Retries. A value outside moves to the nearer end, so 5 becomes 10 and 99 becomes
    // 50, while one inside stays. The last case has no key at all and gives the default of 2.
    const Case cases[] = {
        {"HTTPTimeOut=5", &Settings::httpTimeOut, 10},
        {"HTTPTimeOut=600", &Settings::httpTimeOut, 60},
        {"HTTPTimeOut=30", &Settings::httpTimeOut, 30},
        {"FTPRetries=99", &Settings::ftpRetries, 50},
        {"FTPRetries=-4", &Settings::ftpRetries, 0},
        {"FTPRetries=25", &Settings::ftpRetries, 25},
        {"SitesAtOnce=0", &Settings::sitesAtOnce, 1},
        {"SitesAtOnce=32", &Settings::sitesAtOnce, 32},
        {"SitesAtOnce=33", &Settings::sitesAtOnce, 32},
        {"SitesAtOnce=6", &Settings::sitesAtOnce, 6},
        {"Retries=9", &Settings::retries, 5},
        {"Retries=-1", &Settings::retries, 0},
        {"Retries=4", &Settings::retries, 4},
        {"", &Settings::retries, 2},
    };
    for (const auto& c : cases) {
        WriteDat(std::string(c.line) + "\r\n");
        Settings s;
        ASSERT_TRUE(file.LoadDialogSettings(s)) << c.line;
        EXPECT_EQ(s.*c.field, c.want) << c.line;
    }
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(SettingsFileTest, DialogWritesItsKeysInOrder) {
    // The second case turns the switches round, puts the numbers at the low ends of their ranges
    // and clears the password, so zeros and empty values must be written out too.
    Settings flipped = Typed();
    flipped.proxyPassword = "";
    flipped.showHints = true;
    flipped.resetToNoPost = false;
    flipped.ftpPassiveMode = false;
    flipped.ftpRetries = 0;
    flipped.httpTimeOut = 10;
    flipped.sitesAtOnce = 1;

    struct Case {
        Settings settings;
        Lines want;  // the password line is checked on its own
    };
    const Case cases[] = {
        {Typed(),
         {"[SETTINGS]", "SMTP=mail.example.com", "EMAIL=me@example.com", "NAME=Jo Maker",
          "PROXY=proxy.example.com", "PROXYUSERNAME=jo", "PROXYPASSWORD=ENC1:", "PORT=8080",
          "FTPRetries=7", "HTTPTimeOut=45", "ShowHints=0", "ResetToNoPost=1", "FTPPassiveMode=1",
          "SitesAtOnce=4"}},
        {flipped,
         {"[SETTINGS]", "SMTP=mail.example.com", "EMAIL=me@example.com", "NAME=Jo Maker",
          "PROXY=proxy.example.com", "PROXYUSERNAME=jo", "PROXYPASSWORD=", "PORT=8080",
          "FTPRetries=0", "HTTPTimeOut=10", "ShowHints=1", "ResetToNoPost=0", "FTPPassiveMode=0",
          "SitesAtOnce=1"}},
    };
    for (const auto& c : cases) {
        // Entry 6 is the password line. It differs between the two cases, so it tells them apart
        // in a failure.
        SCOPED_TRACE(c.want[6]);
        // Without an old file, the order of the lines comes from the save alone. Removing a file
        // that is not there is no error.
        fs::remove(DatPath());
        ASSERT_TRUE(file.SaveDialogSettings(c.settings));
        const std::string bytes = ReadBytes(DatPath());
        EXPECT_TRUE(bytes.ends_with("\r\n"));
        Lines lines = CrLfLines(bytes);
        // Stops before lines[6] is used if the count is wrong.
        ASSERT_EQ(lines.size(), c.want.size());
        // The protected value differs at every save; only its form is fixed.
        if (c.settings.proxyPassword.empty()) {
            EXPECT_EQ(lines[6], "PROXYPASSWORD=");
        } else {
            EXPECT_TRUE(lines[6].starts_with("PROXYPASSWORD=ENC1:")) << lines[6];
            // Something must follow the ENC1: prefix, otherwise the password would be lost.
            EXPECT_GT(lines[6].size(), c.want[6].size());
            // With the varying part replaced by the bare prefix, the whole list can be compared in
            // one go.
            lines[6] = c.want[6];
        }
        EXPECT_EQ(lines, c.want);

        // Reading back into a fresh object shows that the protected password can be recovered as
        // well.
        Settings back;
        ASSERT_TRUE(file.LoadSettings(back));
        EXPECT_TRUE(back == c.settings);
    }
}

// Retries goes into the file once it is set, and stays there.
TEST_F(SettingsFileTest, RetriesIsWrittenOnceSet) {
    struct Case {
        const char* before;  // the file's Retries line, or ""
        long retries;
        const char* want;    // the line after the save, or "" for none
    };
    // The default of 2 is left out while the file has no Retries line, but it replaces a line that
    // is already there: Retries=4 becomes Retries=2. Without that the old 4 would come back at the
    // next load.
    const Case cases[] = {
        {"", 2, ""},
        {"", 0, "Retries=0"},
        {"Retries=4\r\n", 2, "Retries=2"},
        {"Retries=1\r\n", 5, "Retries=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        WriteDat(c.before);
        Settings s = Typed();
        s.retries = c.retries;
        ASSERT_TRUE(file.SaveDialogSettings(s));
        const Lines lines = CrLfLines(ReadBytes(DatPath()));
        EXPECT_EQ(CountStartingWith(lines, "Retries="), std::string(c.want).empty() ? 0u : 1u);
        // Skipped for the empty text, which as a prefix would count every line.
        if (*c.want) {
            EXPECT_EQ(CountStartingWith(lines, c.want), 1u);
        }
        // Holds for the case without a line too, because a missing key reads as 2.
        EXPECT_EQ(Load().retries, c.retries);
    }
}

TEST_F(SettingsFileTest, DialogKeepsTheOtherKeysOfTheFile) {
    // PORT belongs to the dialog and must be replaced where it stands. The other two keys and the
    // second section do not, and must survive.
    WriteBytes(DatPath(),
               "[SETTINGS]\r\nLastAppLoaded=My App\r\nPORT=21\r\nUseGridLines=1\r\n"
               "[Other]\r\nKeep=yes\r\n");
    const Settings typed = Typed();
    ASSERT_TRUE(file.SaveDialogSettings(typed));

    const Lines lines = CrLfLines(ReadBytes(DatPath()));
    EXPECT_EQ(CountStartingWith(lines, "PORT="), 1u);
    EXPECT_EQ(CountStartingWith(lines, "LastAppLoaded=My App"), 1u);
    EXPECT_EQ(CountStartingWith(lines, "Keep=yes"), 1u);

    // The typed settings carry neither of these two values, so they can only come from the file as
    // it was before the save.
    Settings want = typed;
    want.lastAppLoaded = "My App";
    want.useGridLines = true;
    EXPECT_TRUE(Load() == want);
}

TEST_F(SettingsFileTest, PlainProxyPasswordOfAnOlderCopyIsReadAndThenProtected) {
    WriteDat("PROXY=proxy.example.com\r\nPROXYPASSWORD=hunter2\r\n");
    // A stored value without the ENC1: prefix is taken as the password itself.
    Settings s = Load();
    EXPECT_EQ(s.proxyPassword, "hunter2");
    Settings dialog;
    ASSERT_TRUE(file.LoadDialogSettings(dialog));
    EXPECT_EQ(dialog.proxyPassword, "hunter2");

    ASSERT_TRUE(file.SaveDialogSettings(dialog));
    const std::string bytes = ReadBytes(DatPath());
    // Searches the whole file, so the plain text may not linger on any line.
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
    EXPECT_EQ(CountStartingWith(CrLfLines(bytes), "PROXYPASSWORD=ENC1:"), 1u);
    EXPECT_EQ(Load().proxyPassword, "hunter2");

    // The key lives in the per-user store, not in the program directory.
    kx::SettingsFile reopened(programDir, box);
    Settings again;
    // A second SettingsFile over the same box reads the password, so nothing needed for it is held
    // in the first object.
    ASSERT_TRUE(reopened.LoadSettings(again));
    EXPECT_EQ(again.proxyPassword, "hunter2");
}

TEST_F(SettingsFileTest, LastAppAndGridLinesWriteOnlyTheirKey) {
    // There is no file yet, so this save creates it with the section and its one key; defaults are
    // not written out.
    ASSERT_TRUE(file.SaveSettings("My App"));
    EXPECT_EQ(CrLfLines(ReadBytes(DatPath())), (Lines{"[SETTINGS]", "LastAppLoaded=My App"}));
    Settings s = Load();
    EXPECT_EQ(s.lastAppLoaded, "My App");
    EXPECT_TRUE(s.showHints);
    EXPECT_EQ(s.port, "80");

    ASSERT_TRUE(file.SaveSettings("Other App"));
    ASSERT_TRUE(file.SaveUseGridLines(true));
    // The changed key keeps its place and the new one goes after it.
    EXPECT_EQ(CrLfLines(ReadBytes(DatPath())),
              (Lines{"[SETTINGS]", "LastAppLoaded=Other App", "UseGridLines=1"}));
    EXPECT_TRUE(Load().useGridLines);

    // Switching off writes 0 and does not remove the line.
    ASSERT_TRUE(file.SaveUseGridLines(false));
    EXPECT_EQ(CrLfLines(ReadBytes(DatPath())),
              (Lines{"[SETTINGS]", "LastAppLoaded=Other App", "UseGridLines=0"}));
    EXPECT_FALSE(Load().useGridLines);
}

TEST_F(SettingsFileTest, SavesKeepTheDialogKeys) {
    // The reverse of the test that keeps other keys: here the single-key saves come after the
    // dialog's and must leave its values alone.
    ASSERT_TRUE(file.SaveDialogSettings(Typed()));
    ASSERT_TRUE(file.SaveSettings("My App"));
    ASSERT_TRUE(file.SaveUseGridLines(true));
    Settings want = Typed();
    want.lastAppLoaded = "My App";
    want.useGridLines = true;
    EXPECT_TRUE(Load() == want);
}

// ---------------------------------------------------------------------------
// Failures

TEST(SettingsFileFailure, UnwritableFileIsReportedByEverySave) {
    // Built without the fixture, whose constructor would create the program directory.
    TempDir dir;
    kx::UserSettingsStore store(dir / "user/Kestrix.ini");
    kx::SecretBox box(store);
    const std::string programDir = dir / "no such dir/";
    kx::SettingsFile file(programDir, box);

    struct Case {
        const char* what;
        // Wraps the three different calls so that one loop can check them. The lambdas capture by
        // reference, so file must outlive the table.
        std::function<kx::Status()> save;
    };
    const Case cases[] = {
        {"SaveSettings", [&] { return file.SaveSettings("My App"); }},
        {"SaveDialogSettings", [&] { return file.SaveDialogSettings(Typed()); }},
        {"SaveUseGridLines", [&] { return file.SaveUseGridLines(true); }},
    };
    for (const auto& c : cases) {
        const kx::Status st = c.save();
        EXPECT_FALSE(st.ok) << c.what;
        EXPECT_EQ(st.message, "Unable to write to " + programDir + "settings.dat") << c.what;
    }
    // A failed save must not leave the directory behind.
    EXPECT_FALSE(Exists(programDir));
}

// ---------------------------------------------------------------------------
// Passwords stored under another account's or machine's key

TEST_F(SettingsFileTest, UnreadablePasswordsAreKeptUntilNewOnesAreTyped) {
    Settings typed = Typed();
    typed.smtpUserName = "jo";
    typed.smtpPassword = "m4il";
    ASSERT_TRUE(file.SaveDialogSettings(typed));
    // The SMTP logon has its own save, so both calls are needed to store both passwords.
    ASSERT_TRUE(file.SaveSmtpLogon(typed));
    // Protecting a password again gives different text each time. Equal bytes later on therefore
    // prove that the stored values were left alone, not rewritten with the same content.
    const std::string before = ReadBytes(DatPath());

    // The settings file as another account sees it.
    kx::UserSettingsStore otherStore{dir / "other/Kestrix.ini"};
    // Both boxes work on one settings.dat, but this one takes its key from another user's store
    // and so cannot open what the first box protected.
    kx::SecretBox otherBox{otherStore};
    kx::SettingsFile other{programDir, otherBox};
    Settings s;
    // Passwords that cannot be read do not fail the load. They come back empty, and the notices
    // say which ones are concerned.
    ASSERT_TRUE(other.LoadSettings(s));
    EXPECT_EQ(s.proxyPassword, "");
    EXPECT_EQ(s.smtpPassword, "");
    EXPECT_EQ(kx::UnreadableSettingsNotices(s),
              (Lines{kx::UnreadableProxyPassword(), kx::UnreadableSmtpPassword()}));

    // The dialog's Ok without new passwords: the file is as it was.
    Settings dialog = s;
    ASSERT_TRUE(other.LoadDialogSettings(dialog));
    // This is the name already stored, so an unchanged file is the expected result.
    dialog.name = "Jo Maker";
    ASSERT_TRUE(other.SaveDialogSettings(dialog));
    ASSERT_TRUE(other.SaveSmtpLogon(dialog));
    // An empty password normally clears the stored one, as the key order test shows. After an
    // unreadable one it means that nothing was typed, and the stored text stays.
    EXPECT_EQ(ReadBytes(DatPath()), before);
    // The first account can still open both with its own key.
    EXPECT_EQ(Load().proxyPassword, "pr0xy");
    EXPECT_EQ(Load().smtpPassword, "m4il");

    // New passwords replace them, readable with this account's key.
    dialog.proxyPassword = "new-proxy";
    dialog.smtpPassword = "new-mail";
    ASSERT_TRUE(other.SaveDialogSettings(dialog));
    ASSERT_TRUE(other.SaveSmtpLogon(dialog));
    Settings again;
    ASSERT_TRUE(other.LoadSettings(again));
    EXPECT_EQ(again.proxyPassword, "new-proxy");
    EXPECT_EQ(again.smtpPassword, "new-mail");
    // The notices go away once both values can be read.
    EXPECT_TRUE(kx::UnreadableSettingsNotices(again).empty());
}
