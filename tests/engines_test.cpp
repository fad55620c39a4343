// The site definition store: site lists, the files of a site, and what a
// site looks like on disk after it is saved, loaded and deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "engines/EngineBuilder.h"
#include "platform/TextHelpers.h"

namespace fs = std::filesystem;
using kx::AddedTextMode;
using kx::ScriptKind;
using kx::SiteSettings;
using kxtest::Exists;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;
using Names = std::vector<std::string>;

namespace {

// The five scripts and the file name endings they are stored under.
struct ScriptFile {
    ScriptKind kind;
    // Holds the leading blank and the extension, so a site name put in front gives the whole file
    // name: "Alpha" becomes "Alpha FTP_NEW.scp".
    const char* suffix;
};
constexpr ScriptFile kScriptFiles[] = {
    {ScriptKind::HttpNew, " HTTP_NEW.scp"},     {ScriptKind::HttpUpdate, " HTTP_UPDATE.scp"},
    {ScriptKind::FtpNew, " FTP_NEW.scp"},       {ScriptKind::EmailNew, " EMAIL_NEW.scp"},
    {ScriptKind::EmailUpdate, " EMAIL_UPDATE.scp"},
};

// Lines of a file written with CR LF line ends; a missing final line end
// shows as a last line holding the rest.
std::vector<std::string> CrLfLines(const std::string& bytes) {
    // Only the pair CR LF parts lines. A lone LF stays inside its line, so a file saved with the
    // wrong line ends fails the comparison instead of looking right.
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each round moves start past both bytes of the pair. For "a\r\nb" the loop stores "a" and
    // leaves start at 3, where "b" begins.
    for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(bytes.substr(start, at - start));
    // After a final CR LF start equals the size, so no empty last line is added.
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// The key lines of the [SETTINGS] section of a site's settings file. A key
// seen twice is recorded under "DUPLICATE:" so the comparison shows it.
std::map<std::string, std::string> SettingsKeys(const std::string& bytes) {
    // Walks the lines once and keeps track of the section they stand in. The map keeps keys as the
    // file spells them, which lets a test see the spelling as well as the value.
    std::map<std::string, std::string> keys;
    bool inSection = false;
    for (const auto& line : CrLfLines(bytes)) {
        if (line.starts_with('[')) {
            // Each header line sets this again, so keys of a later section such as [OTHER] are
            // left out.
            inSection = line == "[SETTINGS]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        // The first "=" parts key and value; later ones belong to the value. "A=b=c" gives the key
        // "A" and the value "b=c".
        std::string key = line.substr(0, eq);
        std::string upper = kx::AsciiUpper(key);
        // The map itself tells case apart, so the keys are compared in upper case one by one. With
        // "USE_EMAIL" stored, a following "use_email" is recorded as "DUPLICATE:use_email" and
        // does not hide the first.
        bool seen = std::any_of(keys.begin(), keys.end(),
                                [&](const auto& kv) { return kx::AsciiUpper(kv.first) == upper; });
        keys[seen ? "DUPLICATE:" + key : key] = line.substr(eq + 1);
    }
    return keys;
}

// Works on its own copy and sorts by byte value, so capitals come before small letters. It suits
// comparisons where the order of the names does not matter.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Each test gets a fresh fixture object and with it a temporary folder of its own, so no site
// files pass from one test to the next. The builder is made inside the tests, since most of them
// must first put files in place.
class SiteStore : public ::testing::Test {
protected:
    SiteStore() {
        // The members below have their values before this body runs, so both paths are complete
        // here.
        fs::create_directories(sites);
        fs::create_directories(cats);
    }

    std::string SettingsFile(const std::string& name) const { return sites + name + ".ini"; }
    // The list number is 1 or 2 and becomes part of the name: "Site" and 2 give "Site Cat2.cat" in
    // the category folder.
    std::string CatFile(const std::string& name, int list) const {
        return cats + name + " Cat" + std::to_string(list) + ".cat";
    }
    std::string ScriptFileOf(const std::string& name, const char* suffix) const {
        return sites + name + suffix;
    }
    std::string MakerList() const { return sites + "Sites.dat"; }
    std::string UserList() const { return sites + "User_Sites.dat"; }

    // Every file a site can have.
    std::vector<std::string> FilesOf(const std::string& name) const {
        // Three files here and five scripts make eight. The deletion tests rely on the list being
        // complete: a kind of file missing from it would not be looked for.
        std::vector<std::string> files = {SettingsFile(name), CatFile(name, 1), CatFile(name, 2)};
        for (const auto& s : kScriptFiles) files.push_back(ScriptFileOf(name, s.suffix));
        return files;
    }

    // A site with every one of its files on disk.
    void WriteFullSite(const std::string& name) const {
        // The values differ on purpose from those of a new site, for example BYTE_FORMAT 3 instead
        // of 1 and USE_EMAIL 1 instead of 0, so anything left over from this site shows. The
        // server name carries the site name and tells two full sites apart.
        WriteBytes(SettingsFile(name),
                   "[SETTINGS]\r\nBYTE_FORMAT=3\r\nUSE_EMAIL=1\r\nFTP_SERVER=ftp." + name +
                       ".example\r\nMUF_Windows31=Win3\r\nADD_FILE_TO_ZIP=0\r\nINCLUDE_IN_ZIP=1\r\n");
        // The two lists differ, so a mix-up of the category files would be seen.
        WriteBytes(CatFile(name, 1), "1\">One\r\n");
        WriteBytes(CatFile(name, 2), "2\">Two\r\n");
        for (const auto& s : kScriptFiles)
            WriteBytes(ScriptFileOf(name, s.suffix), std::string("script") + s.suffix + "\r\n");
    }

    // Must stand before sites and cats, which are built from it.
    TempDir dir;
    // The closing slash is needed, because file names are joined on by plain concatenation.
    std::string sites = dir / "sites/";
    std::string cats = dir / "cats/";
};

}  // namespace

// ---------------------------------------------------------------------------
// Site lists

TEST_F(SiteStore, ListsReadEveryLineEndAndSortWithoutCase) {
    // One file holds each way a line can end: CR LF, a lone CR, a lone LF, and the end of the
    // file.
    WriteBytes(MakerList(), "zeta\r\nAlpha\rShared\nmike");
    WriteBytes(UserList(), "beta\nZulu\r\nShared\r\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    EXPECT_EQ(eb.MakerSites(), (Names{"Alpha", "mike", "Shared", "zeta"}));
    EXPECT_EQ(eb.UserSites(), (Names{"beta", "Shared", "Zulu"}));
    // The full list joins both lists without dropping repeats, so a name listed in both appears
    // twice. Without regard to case "mike" comes before "Shared"; a sort by bytes would put it
    // behind.
    EXPECT_EQ(eb.AllSites(), (Names{"Alpha", "beta", "mike", "Shared", "Shared", "zeta", "Zulu"}));
    EXPECT_TRUE(eb.PassedOverNames().empty());
}

TEST_F(SiteStore, NamesThatCannotBeFileNamesArePassedOver) {
    WriteBytes(MakerList(), "Good\r\n../escape\r\nTab\tName\r\n.\r\nFine.Name\r\n");
    WriteBytes(UserList(), "..\r\nsub/dir\r\nBell\x07\r\nMine\r\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    // A dot inside a name is allowed; only the names "." and ".." are refused for their dots.
    EXPECT_EQ(eb.MakerSites(), (Names{"Fine.Name", "Good"}));
    EXPECT_EQ(eb.UserSites(), (Names{"Mine"}));
    EXPECT_EQ(eb.AllSites(), (Names{"Fine.Name", "Good", "Mine"}));
    // The names come from two files and only their set matters here, so both sides are sorted.
    EXPECT_EQ(Sorted(eb.PassedOverNames()),
              Sorted({"../escape", "Tab\tName", ".", "..", "sub/dir", "Bell\x07"}));
}

// A line holding the separator of the site list files, or a control
// character, is passed over with a notice and stays in its file; accented
// names sort with their base letters.
TEST_F(SiteStore, ListLinesThatWouldBreakAFileArePassedOverWithANotice) {
    // Windows-1252: \xB1 is "±", \xC9 "É".
    const std::string maker = "Zulu\r\nPlus\xB1Minus\r\n\xC9" "clair\r\nBell\x07\r\nApple\r\n";
    WriteBytes(MakerList(), maker);
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    // The byte \xC9 arrives in memory as the two bytes \xC3\x89. The literal is split behind the
    // escape because a hex escape swallows each hex digit that follows, and "c" is one.
    EXPECT_EQ(eb.AllSites(), (Names{"Apple", "\xC3\x89" "clair", "Zulu"}));
    // The passed over names are in UTF-8 as well, and in the order of the file. The assertion
    // guards the two indexes used below.
    ASSERT_EQ(eb.PassedOverNames(), (Names{"Plus\xC2\xB1Minus", "Bell\x07"}));
    EXPECT_EQ(kx::PassedOverNotice(eb.PassedOverNames()[0]),
              "passed over the listed name \"Plus\xC2\xB1Minus\": a name may not contain \"\xC2\xB1\", the "
              "separator of the site list and report list files. (the line stays in the list file)");
    // The control character is spelled out as the four characters \x07, so the notice itself stays
    // printable.
    EXPECT_EQ(kx::PassedOverNotice(eb.PassedOverNames()[1]),
              "passed over the listed name \"Bell\\x07\": a name may not contain control characters. (the line "
              "stays in the list file)");
    // Adding a site writes the maker list anew, though the new name goes to the user list. The
    // usable names are sorted into places 1, 3 and 5, while the passed over lines keep places 2
    // and 4 and their original bytes.
    ASSERT_TRUE(eb.AddSite("Mine").Done());
    EXPECT_EQ(ReadBytes(MakerList()), "Apple\r\nPlus\xB1Minus\r\n\xC9" "clair\r\nBell\x07\r\nZulu\r\n");
}

// ---------------------------------------------------------------------------
// Adding a site

TEST_F(SiteStore, AddSiteTrimsTheNameAndWritesBothListFiles) {
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    // Added before "My Site", so the lists below show that a new name is sorted in, not put at the
    // end.
    ASSERT_TRUE(eb.AddSite("Zed").Done());
    const kx::NameResult r = eb.AddSite("  My Site  ");
    EXPECT_EQ(r.outcome, kx::NameOutcome::Done);
    EXPECT_EQ(eb.CurrentName(), "My Site");
    EXPECT_EQ(eb.AllSites(), (Names{"My Site", "Zed"}));
    EXPECT_EQ(eb.UserSites(), (Names{"My Site", "Zed"}));
    EXPECT_TRUE(eb.MakerSites().empty());
    EXPECT_EQ(ReadBytes(UserList()), "My Site\r\nZed\r\n");
    // The maker list is written even when it has no names; an empty file and a missing one are
    // told apart here.
    EXPECT_TRUE(Exists(MakerList()));
    EXPECT_EQ(ReadBytes(MakerList()), "");

    // What was written is what the next start reads.
    kx::TEngBuild again(sites, cats);
    ASSERT_TRUE(again.LoadSiteLists());
    EXPECT_EQ(again.AllSites(), eb.AllSites());
}

TEST_F(SiteStore, AddSiteRefusesEmptyDuplicateAndUnusableNames) {
    const std::string makerBytes = "Maker Site\r\n";
    const std::string userBytes = "Own Site\r\n";
    WriteBytes(MakerList(), makerBytes);
    WriteBytes(UserList(), userBytes);

    struct Case {
        const char* typed;
        kx::NameOutcome outcome;
    };
    // The blanks around a name are cut before it is judged: "   " is then empty, "  Maker Site "
    // is a duplicate and " . " is the refused name ".". Duplicates are looked for in both lists.
    const Case cases[] = {
        {"   ", kx::NameOutcome::Empty},
        {"", kx::NameOutcome::Empty},
        {"Maker Site", kx::NameOutcome::Duplicate},
        {"  Maker Site ", kx::NameOutcome::Duplicate},
        {"Own Site", kx::NameOutcome::Duplicate},
        {"a/b", kx::NameOutcome::Invalid},
        {"..", kx::NameOutcome::Invalid},
        {" . ", kx::NameOutcome::Invalid},
        {"Plus\xC2\xB1Minus", kx::NameOutcome::Invalid},  // the list files' separator
        {"Tab\tSite", kx::NameOutcome::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed: \"") + c.typed + "\"");
        // A new builder for each case, so a name taken by mistake in one case cannot change the
        // result of the next.
        kx::TEngBuild eb(sites, cats);
        ASSERT_TRUE(eb.LoadSiteLists());
        const auto all = eb.AllSites();
        const kx::NameResult r = eb.AddSite(c.typed);
        EXPECT_EQ(r.outcome, c.outcome);
        // The duplicate has one fixed text. For an invalid name the test asks only that some
        // reason is given, as it differs with the kind of fault.
        if (c.outcome == kx::NameOutcome::Duplicate) {
            EXPECT_EQ(r.title, "SITE NAME DUPLICATE");
            EXPECT_EQ(r.text, "The site name you entered is already on the list!");
        }
        if (c.outcome == kx::NameOutcome::Invalid) {
            EXPECT_FALSE(r.text.empty());
        }
        // A refused name must leave no trace, neither in the lists in memory nor in the bytes of
        // the two files.
        EXPECT_EQ(eb.AllSites(), all);
        EXPECT_EQ(eb.UserSites(), (Names{"Own Site"}));
        EXPECT_EQ(ReadBytes(MakerList()), makerBytes);
        EXPECT_EQ(ReadBytes(UserList()), userBytes);
    }
}

// Names are compared exactly, so two sites may differ in case alone. Each then has its own files,
// which calls for a file system that tells case apart.
TEST_F(SiteStore, AddSiteTakesANameThatDiffersOnlyInCase) {
    WriteBytes(MakerList(), "Maker Site\r\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    EXPECT_EQ(eb.AddSite("MAKER SITE").outcome, kx::NameOutcome::Done);
    // The two names are equal when case is ignored, so their order in the full list is not relied
    // on. Sorted by bytes, "MAKER" comes first.
    EXPECT_EQ(Sorted(eb.AllSites()), (Names{"MAKER SITE", "Maker Site"}));
    EXPECT_EQ(eb.UserSites(), (Names{"MAKER SITE"}));
    EXPECT_EQ(ReadBytes(UserList()), "MAKER SITE\r\n");
    EXPECT_EQ(ReadBytes(MakerList()), "Maker Site\r\n");
}

// A new site is saved at once. It must not inherit anything from the site
// that was current before it.
TEST_F(SiteStore, NewSiteIsSavedWithNewSiteValuesOnly) {
    WriteBytes(MakerList(), "Old\r\n");
    WriteFullSite("Old");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    ASSERT_TRUE(eb.LoadSite("Old"));
    // Makes sure that there is something to inherit; otherwise the checks below would pass for the
    // wrong reason.
    ASSERT_EQ(eb.Current().settings.ftpServer, "ftp.Old.example");

    ASSERT_TRUE(eb.AddSite("Fresh").Done());
    // AddSite has made "Fresh" the current name. ClearSite resets the values and keeps that name,
    // so the save that follows goes to the new site's file and not to that of "Old".
    eb.ClearSite();
    EXPECT_EQ(eb.CurrentName(), "Fresh");
    ASSERT_TRUE(eb.SaveSite());

    // The keys whose new-site value is neither "0" nor empty. The loops below add the rest, and
    // together they form the whole section.
    std::map<std::string, std::string> want = {
        {"BYTE_FORMAT", "1"}, {"SITE_TYPE", "2"}, {"SITE_SYSTEM", "3"},
        {"HTTP_POST_TYPE", "1"}, {"ADD_FILE_TO_ZIP", "1"},
    };
    for (const char* key :
         {"USE_CAT1", "USE_CAT2", "USE_HTTP_POST", "USE_FTP_UPLOAD", "USE_ZIP_FILE",
          "USE_8X3_FILENAME", "INCLUDE_IN_ZIP", "ADDED_TEXT_BOTH", "USE_EMAIL", "EMAIL_SEND_COPY",
          "EMAIL_ATTACH_GIF", "EMAIL_ATTACH_ICO", "EMAIL_ATTACH_SCREEN", "EMAIL_ATTACH_OTHER",
          "EMAIL_ATTACH_SCRIPT", "EMAIL_ATTACH_APPLICATION"})
        want[key] = "0";
    for (const char* key :
         {"SITES_WEB_URL", "HTTP_NEW_SCRIPT_URL", "HTTP_UPDATE_SCRIPT_URL", "FTP_SERVER",
          "LOGIN_NAME", "REMOTE_PATH", "LOGIN_PASSWORD", "FTP_FILENAME", "EMAIL_TONAME",
          "EMAIL_SUBJECT", "EMAIL_TONAME_UPDATE", "EMAIL_SUBJECT_UPDATE"})
        want[key] = "";
    // The field translations are taken from the program's own table, so the expected map follows
    // it when entries are added.
    for (const auto& t : kx::kFieldTranslationKeys) want[t.key] = t.value;

    const auto keys = SettingsKeys(ReadBytes(SettingsFile("Fresh")));
    // Compares the whole maps, so a key too many fails as much as a missing or different one. That
    // also covers optional keys such as FTP_TLS, which a new site does not write.
    EXPECT_EQ(keys, want);
    // Two entries are checked against fixed texts, because the expected map came from the table
    // itself and would agree with a wrong entry.
    EXPECT_EQ(keys.count("MUF_Windows31") ? keys.at("MUF_Windows31") : "", "Windows 3.1");
    EXPECT_EQ(keys.count("MUF_InstallUninstall") ? keys.at("MUF_InstallUninstall") : "",
              "Install/Uninstall");

    // Empty categories and empty scripts get no file at all, not even an empty one.
    EXPECT_FALSE(Exists(CatFile("Fresh", 1)));
    EXPECT_FALSE(Exists(CatFile("Fresh", 2)));
    for (const auto& s : kScriptFiles) EXPECT_FALSE(Exists(ScriptFileOf("Fresh", s.suffix))) << s.suffix;
}

// ---------------------------------------------------------------------------
// Reading settings

TEST_F(SiteStore, SettingsChoicesReadWithFallbacks) {
    // Names the setting a case looks at, so one table can hold choices of different enum types,
    // compared as int.
    enum Field { Byte, Type, System, Post, Added };
    struct Case {
        const char* lines;
        Field field;
        int want;
    };
    // A number may be written in hex, so "0x2" reads as 2. A number out of range, such as 5 for
    // BYTE_FORMAT, and a text that is no number give the default. For the added text three keys
    // make one choice, and ADDED_TEXT_BOTH=1 wins over the other two: 0, 1, 1 still reads as Both.
    const Case cases[] = {
        {"BYTE_FORMAT=0x2", Byte, int(kx::ByteFormat::Kilobytes)},
        {"BYTE_FORMAT=3", Byte, int(kx::ByteFormat::Megabytes)},
        {"BYTE_FORMAT=5", Byte, int(kx::ByteFormat::Bytes)},
        {"BYTE_FORMAT=abc", Byte, int(kx::ByteFormat::Bytes)},
        {"byte_format=2", Byte, int(kx::ByteFormat::Kilobytes)},
        {"SITE_TYPE=1", Type, int(kx::SiteType::FreewareOnly)},
        {"SITE_TYPE=0", Type, int(kx::SiteType::FreewareAndShareware)},
        {"SITE_SYSTEM=2", System, int(kx::SiteSystem::Only16Bit)},
        {"SITE_SYSTEM=9", System, int(kx::SiteSystem::Both)},
        {"Site_System=1", System, int(kx::SiteSystem::Only32Bit)},
        {"HTTP_POST_TYPE=2", Post, int(kx::HttpPostType::Get)},
        {"HTTP_POST_TYPE=3", Post, int(kx::HttpPostType::Post)},
        {"ADD_FILE_TO_ZIP=0\r\nINCLUDE_IN_ZIP=0\r\nADDED_TEXT_BOTH=0", Added, int(AddedTextMode::None)},
        {"ADD_FILE_TO_ZIP=1\r\nINCLUDE_IN_ZIP=0\r\nADDED_TEXT_BOTH=0", Added,
         int(AddedTextMode::AddToUpload)},
        {"ADD_FILE_TO_ZIP=0\r\nINCLUDE_IN_ZIP=1\r\nADDED_TEXT_BOTH=0", Added,
         int(AddedTextMode::IncludeInZip)},
        {"ADD_FILE_TO_ZIP=1\r\nINCLUDE_IN_ZIP=1\r\nADDED_TEXT_BOTH=1", Added, int(AddedTextMode::Both)},
        {"add_file_to_zip=0\r\nInclude_In_Zip=1\r\nadded_text_both=1", Added, int(AddedTextMode::Both)},
    };
    // One builder loads all cases in turn. Each file names only the keys of its own case, so a
    // load has to reset what the file before it had set.
    kx::TEngBuild eb(sites, cats);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        WriteBytes(SettingsFile("Site"), std::string("[SETTINGS]\r\n") + c.lines + "\r\n");
        ASSERT_TRUE(eb.LoadSite("Site"));
        const SiteSettings& s = eb.Current().settings;
        int got = -1;
        switch (c.field) {
            case Byte: got = int(s.byteFormat); break;
            case Type: got = int(s.siteType); break;
            case System: got = int(s.siteSystem); break;
            case Post: got = int(s.httpPostType); break;
            case Added: got = int(s.addedTextMode); break;
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(SiteStore, SiteWithoutSettingsFileLoadsAsANewSite) {
    WriteFullSite("Old");
    kx::TEngBuild eb(sites, cats);
    // Loaded first so that its unusual values are current; the site without files must replace
    // every one of them checked below.
    ASSERT_TRUE(eb.LoadSite("Old"));
    ASSERT_TRUE(eb.LoadSite("Blank"));
    // A copy, not a reference, because it is compared at the end, after Current() has been changed
    // by further loads.
    const SiteSettings loaded = eb.Current().settings;
    EXPECT_EQ(eb.CurrentName(), "Blank");
    EXPECT_EQ(loaded.byteFormat, kx::ByteFormat::Bytes);
    EXPECT_EQ(loaded.siteType, kx::SiteType::FreewareAndShareware);
    EXPECT_EQ(loaded.siteSystem, kx::SiteSystem::Both);
    EXPECT_EQ(loaded.httpPostType, kx::HttpPostType::Post);
    EXPECT_EQ(loaded.addedTextMode, AddedTextMode::AddToUpload);
    EXPECT_FALSE(loaded.useEmail);
    EXPECT_EQ(loaded.ftpServer, "");
    EXPECT_EQ(loaded.translations[0], "Windows 3.1");
    EXPECT_EQ(loaded.translations.back(), "Install/Uninstall");
    EXPECT_TRUE(eb.Current().categories1.empty());
    EXPECT_TRUE(eb.Current().categories2.empty());
    for (const auto& s : kScriptFiles) EXPECT_EQ(eb.Current().Script(s.kind), "") << s.suffix;

    // The same values as a new site that went through its settings file.
    ASSERT_TRUE(eb.AddSite("Saved").Done());
    // Sends the new-site values through a file and back. A default written one way and read
    // another would make the two sites differ.
    eb.ClearSite();
    ASSERT_TRUE(eb.SaveSite());
    ASSERT_TRUE(eb.LoadSite("Saved"));
    EXPECT_TRUE(eb.Current().settings == loaded);
}

TEST_F(SiteStore, KeysInAnyCaseAreReadAndNotWrittenTwice) {
    // Section and keys are in mixed case on purpose. The translation key "muf_beta" must still be
    // found as the field "Beta".
    WriteBytes(SettingsFile("Site"),
               "[settings]\r\nuse_email=1\r\nFtp_Server=ftp.example.com\r\nmuf_beta=Testversion\r\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_TRUE(eb.Current().settings.useEmail);
    EXPECT_EQ(eb.Current().settings.ftpServer, "ftp.example.com");
    EXPECT_EQ(kx::TranslateField(eb.Current().settings.translations, "Beta"), "Testversion");

    // Changed values must land on the keys as the file spells them.
    eb.Current().settings.useEmail = false;
    eb.Current().settings.ftpServer = "ftp.changed.example";
    ASSERT_TRUE(eb.SaveSite());
    for (const auto& [key, value] : SettingsKeys(ReadBytes(SettingsFile("Site"))))
        EXPECT_FALSE(key.starts_with("DUPLICATE:")) << key << "=" << value;
    // Reads the changed values back through the loader. Had the old spelling of a key kept its old
    // value and been read first, useEmail would be true again.
    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_FALSE(eb.Current().settings.useEmail);
    EXPECT_EQ(eb.Current().settings.ftpServer, "ftp.changed.example");
    EXPECT_EQ(kx::TranslateField(eb.Current().settings.translations, "Beta"), "Testversion");
}

TEST_F(SiteStore, SavingKeepsUnknownKeysAndSections) {
    WriteBytes(SettingsFile("Site"),
               "; written by a later version\r\n[SETTINGS]\r\nFUTURE_KEY=keep me\r\nBYTE_FORMAT=2\r\n"
               "[OTHER]\r\nX=1\r\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    // One real change, so the save has something to write. SITE_TYPE is not in the file and has to
    // be added, while the lines around it stay.
    eb.Current().settings.siteType = kx::SiteType::FreewareOnly;
    ASSERT_TRUE(eb.SaveSite());
    const std::string bytes = ReadBytes(SettingsFile("Site"));
    const auto lines = CrLfLines(bytes);
    EXPECT_EQ(lines.front(), "; written by a later version");
    const auto other = std::find(lines.begin(), lines.end(), "[OTHER]");
    // Both assertions must come before other[1]: it reads the line after the header, which is
    // there only if the header was found and is not the last line.
    ASSERT_NE(other, lines.end());
    ASSERT_NE(other + 1, lines.end());
    EXPECT_EQ(other[1], "X=1");
    // FUTURE_KEY is unknown to the program and must survive, BYTE_FORMAT was read and not changed,
    // and SITE_TYPE is the new one. All three have to stand in [SETTINGS] itself to be seen here.
    const auto keys = SettingsKeys(bytes);
    EXPECT_EQ(keys.count("FUTURE_KEY") ? keys.at("FUTURE_KEY") : "<missing>", "keep me");
    EXPECT_EQ(keys.count("BYTE_FORMAT") ? keys.at("BYTE_FORMAT") : "<missing>", "2");
    EXPECT_EQ(keys.count("SITE_TYPE") ? keys.at("SITE_TYPE") : "<missing>", "1");
}

// ---------------------------------------------------------------------------
// Categories

TEST(CategoryLine, SplitsIntoValueAndDisplayText) {
    struct Case {
        const char* line;
        const char* value;
        const char* text;
    };
    // The mark between value and text is the pair of a quote and ">". When the side asked for is
    // empty, the whole line stands in for it: "\">Misc" has itself as value, and "7\">" has itself
    // as display text. A line without the mark is both.
    const Case cases[] = {
        {"12\">Utilities", "12", "Utilities"},
        {"Utilities", "Utilities", "Utilities"},
        {"\">Misc", "\">Misc", "Misc"},
        {"7\">", "7", "7\">"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::CategoryValue(c.line), c.value) << c.line;
        EXPECT_EQ(kx::CategoryDisplayText(c.line), c.text) << c.line;
    }
}

TEST_F(SiteStore, CategoryListsAreStoredAndAnEmptyListLosesItsFile) {
    WriteBytes(CatFile("Site", 1), "1\">Old\r\n");
    // The second list uses lone LF line ends, which the loader accepts as well as CR LF.
    WriteBytes(CatFile("Site", 2), "2\">Games\n3\">Tools\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_EQ(eb.Current().categories1, (Names{"1\">Old"}));
    EXPECT_EQ(eb.Current().categories2, (Names{"2\">Games", "3\">Tools"}));

    eb.Current().categories1 = {"10\">Business", "Desktop"};
    // An emptied list removes its file at the save. Were the file left in place, the next load
    // would bring the old categories back.
    eb.Current().categories2.clear();
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_EQ(ReadBytes(CatFile("Site", 1)), "10\">Business\r\nDesktop\r\n");
    EXPECT_FALSE(Exists(CatFile("Site", 2)));
    // The category file belongs in the category folder; none may turn up beside the settings file.
    EXPECT_FALSE(Exists(sites + "Site Cat1.cat"));

    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_EQ(eb.Current().categories1, (Names{"10\">Business", "Desktop"}));
    EXPECT_TRUE(eb.Current().categories2.empty());
}

// ---------------------------------------------------------------------------
// Scripts

TEST_F(SiteStore, ScriptsLoadFromTheirOwnFilesWithCrLf) {
    // Each script carries its own file ending in its text, so two kinds swapped at loading would
    // not compare equal. A lone LF and a lone CR both become CR LF in memory.
    for (const auto& s : kScriptFiles)
        WriteBytes(ScriptFileOf("Site", s.suffix), std::string("GET") + s.suffix + "\nline 2\rline 3\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    for (const auto& s : kScriptFiles)
        EXPECT_EQ(eb.Current().Script(s.kind), std::string("GET") + s.suffix + "\r\nline 2\r\nline 3\r\n");
}

TEST_F(SiteStore, ScriptsAreSavedWithCrLfAfterEveryLine) {
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    // Mixes the line ends: the lone LF gains a CR, the pairs already there are not doubled, the
    // blank line stays and the last line gets the end it lacks.
    for (const auto& s : kScriptFiles)
        eb.Current().Script(s.kind) = std::string("first") + s.suffix + "\nsecond\r\n\r\nlast";
    ASSERT_TRUE(eb.SaveSite());
    for (const auto& s : kScriptFiles)
        EXPECT_EQ(ReadBytes(ScriptFileOf("Site", s.suffix)),
                  std::string("first") + s.suffix + "\r\nsecond\r\n\r\nlast\r\n");
}

TEST_F(SiteStore, ScriptsSurviveSaveAndLoad) {
    // These texts hold what a careless line splitter loses: a blank line in the middle, leading
    // blanks, and a blank line right at the start. The file ending is added to each, so the
    // scripts differ from one another.
    const std::string texts[] = {
        "user=%LOGIN%\r\n\r\n  indented line\r\nlast=1\r\n",
        "\r\n",
        "one line\r\n",
    };
    kx::TEngBuild eb(sites, cats);
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(eb.LoadSite("Site"));
        // Overwrites what the round before left in the files, so each text makes its own way to
        // disk and back.
        for (const auto& s : kScriptFiles) eb.Current().Script(s.kind) = text + s.suffix + "\r\n";
        ASSERT_TRUE(eb.SaveSite());
        ASSERT_TRUE(eb.LoadSite("Site"));
        for (const auto& s : kScriptFiles)
            EXPECT_EQ(eb.Current().Script(s.kind), text + s.suffix + "\r\n");
    }
}

// A script the user cleared must stay cleared at the next load.
TEST_F(SiteStore, ClearedScriptLosesItsFile) {
    for (const auto& s : kScriptFiles) WriteBytes(ScriptFileOf("Site", s.suffix), "old\r\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    ASSERT_EQ(eb.Current().Script(ScriptKind::FtpNew), "old\r\n");
    eb.Current().Script(ScriptKind::FtpNew).clear();
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_FALSE(Exists(ScriptFileOf("Site", " FTP_NEW.scp")));
    EXPECT_TRUE(Exists(ScriptFileOf("Site", " HTTP_NEW.scp")));

    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_EQ(eb.Current().Script(ScriptKind::FtpNew), "");
    // Only the cleared script loses its file; the others keep their text through the same save.
    EXPECT_EQ(eb.Current().Script(ScriptKind::EmailUpdate), "old\r\n");
}

// ---------------------------------------------------------------------------
// Windows-1252 on disk, UTF-8 in memory

TEST_F(SiteStore, Windows1252FilesLoadAsUtf8AndGoBackUnchanged) {
    // The plus-minus sign is the single byte \xB1 on disk and \xC2\xB1 in memory. The save below
    // must turn it back, or a file that was only opened and saved would change.
    const std::string scriptBytes = "size=5 \xB1 1\r\n";
    const std::string catBytes = "4\">Tools \xB1 Extras\r\n";
    WriteBytes(ScriptFileOf("Site", " HTTP_NEW.scp"), scriptBytes);
    WriteBytes(CatFile("Site", 1), catBytes);
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_EQ(eb.Current().Script(ScriptKind::HttpNew), "size=5 \xC2\xB1 1\r\n");
    EXPECT_EQ(eb.Current().categories1, (Names{"4\">Tools \xC2\xB1 Extras"}));
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_EQ(ReadBytes(ScriptFileOf("Site", " HTTP_NEW.scp")), scriptBytes);
    EXPECT_EQ(ReadBytes(CatFile("Site", 1)), catBytes);
}

TEST_F(SiteStore, TextOutsideWindows1252IsKeptAsUtf8WithBom) {
    // These characters have no place in Windows-1252, so writing the file in that set would lose
    // them.
    const std::string text = "subject=\xE6\x97\xA5\xE6\x9C\xAC\r\n";  // 日本
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    eb.Current().Script(ScriptKind::EmailNew) = text;
    ASSERT_TRUE(eb.SaveSite());
    // The three bytes in front are the UTF-8 byte order mark. They tell the next load which
    // character set to use, and the load takes them off again, as the last check shows.
    EXPECT_EQ(ReadBytes(ScriptFileOf("Site", " EMAIL_NEW.scp")), "\xEF\xBB\xBF" + text);
    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_EQ(eb.Current().Script(ScriptKind::EmailNew), text);
}

// ---------------------------------------------------------------------------
// Deleting a site

TEST_F(SiteStore, DeleteSiteRemovesItsFilesAndLoadsTheFirstRemainingSite) {
    WriteBytes(MakerList(), "Keep\r\n");
    WriteBytes(UserList(), "Gone\r\nZed\r\n");
    WriteFullSite("Gone");
    WriteFullSite("Keep");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    ASSERT_TRUE(eb.LoadSite("Gone"));
    // DeleteSite works on the current site, so the load before it decides which one goes. It takes
    // the site's files and its list entry away together.
    ASSERT_TRUE(eb.DeleteSite());

    for (const auto& f : FilesOf("Gone")) EXPECT_FALSE(Exists(f)) << f;
    // The files of the other site are checked too, as a deletion that reached too far would
    // otherwise go unnoticed.
    for (const auto& f : FilesOf("Keep")) EXPECT_TRUE(Exists(f)) << f;
    EXPECT_EQ(eb.AllSites(), (Names{"Keep", "Zed"}));
    EXPECT_EQ(eb.UserSites(), (Names{"Zed"}));
    EXPECT_EQ(eb.MakerSites(), (Names{"Keep"}));
    EXPECT_EQ(ReadBytes(UserList()), "Zed\r\n");
    EXPECT_EQ(ReadBytes(MakerList()), "Keep\r\n");

    // The whole definition of the first remaining site is loaded, not just its name. Were only the
    // name changed, a later save would write the deleted site's values into the other site's
    // files.
    EXPECT_EQ(eb.CurrentName(), "Keep");
    EXPECT_EQ(eb.Current().settings.ftpServer, "ftp.Keep.example");
    EXPECT_EQ(eb.Current().categories2, (Names{"2\">Two"}));
}

TEST_F(SiteStore, DeleteSiteRemovesOnlyTheExactName) {
    // The two names differ in case alone and stand in different lists, so a comparison without
    // case would take the wrong one, or both.
    WriteBytes(MakerList(), "Alpha\r\nbeta\r\n");
    WriteBytes(UserList(), "Beta\r\n");
    WriteFullSite("beta");
    WriteFullSite("Beta");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    ASSERT_TRUE(eb.LoadSite("Beta"));
    ASSERT_TRUE(eb.DeleteSite());
    EXPECT_EQ(eb.MakerSites(), (Names{"Alpha", "beta"}));
    EXPECT_TRUE(eb.UserSites().empty());
    EXPECT_EQ(eb.AllSites(), (Names{"Alpha", "beta"}));
    EXPECT_EQ(ReadBytes(MakerList()), "Alpha\r\nbeta\r\n");
    EXPECT_EQ(ReadBytes(UserList()), "");
    // The files follow the same rule as the lists: those of "beta" must outlive the deletion of
    // "Beta".
    for (const auto& f : FilesOf("beta")) EXPECT_TRUE(Exists(f)) << f;
    EXPECT_EQ(eb.CurrentName(), "Alpha");
}

// The full list is the maker list and the user list together, so a site
// gone from both is gone from it too.
TEST_F(SiteStore, DeleteSiteListedInBothFilesLeavesNoTrace) {
    WriteBytes(MakerList(), "Alpha\r\nShared\r\n");
    WriteBytes(UserList(), "Shared\r\nZed\r\n");
    WriteFullSite("Shared");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSiteLists());
    ASSERT_TRUE(eb.LoadSite("Shared"));
    ASSERT_TRUE(eb.DeleteSite());
    // One deletion has to change both files. An entry left in either would bring the name back at
    // the next start, without its files.
    EXPECT_EQ(ReadBytes(MakerList()), "Alpha\r\n");
    EXPECT_EQ(ReadBytes(UserList()), "Zed\r\n");
    EXPECT_EQ(eb.MakerSites(), (Names{"Alpha"}));
    EXPECT_EQ(eb.UserSites(), (Names{"Zed"}));
    EXPECT_EQ(eb.AllSites(), (Names{"Alpha", "Zed"}));
    EXPECT_EQ(eb.CurrentName(), "Alpha");
}

TEST_F(SiteStore, DeletingTheLastSiteLeavesEmptyLists) {
    struct Case {
        const char* maker;
        const char* user;
    };
    // A null means the list file does not exist, while "" means it exists and is empty. Both have
    // to be taken as a list without names.
    const Case cases[] = {{"Only\r\n", nullptr}, {nullptr, "Only\r\n"}, {"", "Only\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("maker: ") + (c.maker ? c.maker : "none") +
                     " user: " + (c.user ? c.user : "none"));
        // Clears away the list files the case before has written. Removing a file that is not
        // there is no error for fs::remove, so the first round passes too.
        fs::remove(MakerList());
        fs::remove(UserList());
        if (c.maker) WriteBytes(MakerList(), c.maker);
        if (c.user) WriteBytes(UserList(), c.user);
        WriteFullSite("Only");
        kx::TEngBuild eb(sites, cats);
        ASSERT_TRUE(eb.LoadSiteLists());
        ASSERT_TRUE(eb.LoadSite("Only"));
        ASSERT_TRUE(eb.DeleteSite());
        EXPECT_TRUE(eb.AllSites().empty());
        EXPECT_TRUE(eb.MakerSites().empty());
        EXPECT_TRUE(eb.UserSites().empty());
        // Both list files exist after the deletion, even the one that was missing before it, and
        // both are empty.
        EXPECT_TRUE(Exists(MakerList()));
        EXPECT_TRUE(Exists(UserList()));
        EXPECT_EQ(ReadBytes(MakerList()), "");
        EXPECT_EQ(ReadBytes(UserList()), "");
        for (const auto& f : FilesOf("Only")) EXPECT_FALSE(Exists(f)) << f;
    }
}

// ---------------------------------------------------------------------------
// The FTP login password

class LoginPassword : public SiteStore {
protected:
    // Takes the value straight from the file, past the loader, so a test sees what is really
    // stored. A missing key gives a text that no test takes for a password.
    std::string StoredPassword() const {
        const auto keys = SettingsKeys(ReadBytes(SettingsFile("Site")));
        return keys.count("LOGIN_PASSWORD") ? keys.at("LOGIN_PASSWORD") : "<missing>";
    }

    // Must stand before box, which is built on it. The folder comes from the base class and is
    // therefore ready before either.
    kx::UserSettingsStore store{dir / "user/Kestrix.ini"};
    kx::SecretBox box{store};
};

TEST_F(LoginPassword, IsStoredProtectedAndReadBack) {
    // The builder gets the box by pointer and uses it at both ends: to protect the password when
    // saving and to open it when loading.
    kx::TEngBuild eb(sites, cats, &box);
    ASSERT_TRUE(eb.LoadSite("Site"));
    eb.Current().settings.loginPassword = "s3cret";
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_TRUE(StoredPassword().starts_with("ENC1:")) << StoredPassword();
    // Looks through the whole file, not just the one key, so the plain text may not slip in
    // anywhere else.
    EXPECT_EQ(ReadBytes(SettingsFile("Site")).find("s3cret"), std::string::npos);

    // A second builder has nothing in memory, so its value can only come from the file and the
    // box.
    kx::TEngBuild fresh(sites, cats, &box);
    ASSERT_TRUE(fresh.LoadSite("Site"));
    EXPECT_EQ(fresh.Current().settings.loginPassword, "s3cret");
}

// An anonymous login takes the contact address; that is no secret and stays
// readable in the file.
TEST_F(LoginPassword, LoneVariableIsStoredAsIs) {
    kx::TEngBuild eb(sites, cats, &box);
    ASSERT_TRUE(eb.LoadSite("Site"));
    // A value made of one variable alone is written without the "ENC1:" mark, and the load below
    // hands it back as the same text.
    eb.Current().settings.loginPassword = "%CONTEMAIL%";
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_EQ(StoredPassword(), "%CONTEMAIL%");
    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_EQ(eb.Current().settings.loginPassword, "%CONTEMAIL%");
}

TEST_F(LoginPassword, PlainPasswordWrittenByHandIsReadAsIs) {
    WriteBytes(SettingsFile("Site"), "[SETTINGS]\r\nLOGIN_PASSWORD=typed-by-hand\r\n");
    kx::TEngBuild eb(sites, cats, &box);
    ASSERT_TRUE(eb.LoadSite("Site"));
    // Without the "ENC1:" mark there is nothing to open, so the text is taken as it stands. A
    // password typed into the file with an editor works this way.
    EXPECT_EQ(eb.Current().settings.loginPassword, "typed-by-hand");
}

// ---------------------------------------------------------------------------
// Failures

TEST(SiteStoreFailure, UnwritableSettingsFileIsReported) {
    TempDir dir;
    const std::string missing = dir / "no such dir/";
    kx::TEngBuild eb(missing, dir.Path());
    // Loading succeeds although the folder does not exist, because a site without files counts as
    // a new one. The trouble shows first when something has to be written.
    ASSERT_TRUE(eb.LoadSite("Site"));
    const kx::Status st = eb.SaveSite();
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.message, "Unable to write to " + missing + "Site.ini");
    // The failed save must not have made the missing folder on its way.
    EXPECT_FALSE(Exists(missing));
}

// ---------------------------------------------------------------------------
// A login password stored under another account's or machine's key

TEST_F(LoginPassword, UnreadableOneIsKeptUntilANewOneIsTyped) {
    {
        // This block plays the first account; its builder is gone before the other one opens the
        // same file.
        kx::TEngBuild eb(sites, cats, &box);
        ASSERT_TRUE(eb.LoadSite("Site"));
        eb.Current().settings.loginPassword = "s3cret";
        eb.Current().settings.ftpServer = "ftp.example";
        ASSERT_TRUE(eb.SaveSite());
    }
    const std::string before = ReadBytes(SettingsFile("Site"));
    ASSERT_TRUE(StoredPassword().starts_with("ENC1:"));

    // The workspace as another account sees it: its own, different key.
    kx::UserSettingsStore otherStore{dir / "other/Kestrix.ini"};
    // Rests on a store in another folder and so has a key of its own, which cannot open what the
    // first box closed.
    kx::SecretBox otherBox{otherStore};
    kx::TEngBuild eb(sites, cats, &otherBox);
    ASSERT_TRUE(eb.LoadSite("Site"));
    // The password reads as empty while the stored form is kept apart in loginPasswordUnreadable,
    // from where the save further down can write it back.
    EXPECT_EQ(eb.Current().settings.loginPassword, "");
    // Taking the notice also empties it. Loading the same site again does not bring it back, so
    // the user is told once and not at each load.
    const std::string notice = eb.TakeUnreadableNotice();
    EXPECT_NE(notice.find("\"Site\""), std::string::npos) << notice;
    EXPECT_NE(notice.find("cannot be read"), std::string::npos) << notice;
    ASSERT_TRUE(eb.LoadSite("Site"));
    EXPECT_EQ(eb.TakeUnreadableNotice(), "") << "told once";

    // Saved without a new password: the file is as it was.
    eb.Current().settings.ftpServer = "ftp.example";
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_EQ(ReadBytes(SettingsFile("Site")), before);

    // The old key still opens it.
    kx::TEngBuild home(sites, cats, &box);
    ASSERT_TRUE(home.LoadSite("Site"));
    EXPECT_EQ(home.Current().settings.loginPassword, "s3cret");

    // A new password replaces it, readable with this account's key.
    ASSERT_TRUE(eb.LoadSite("Site"));
    eb.Current().settings.loginPassword = "fresh";
    // Goes together with the new password: the kept form is dropped, so it is not written back in
    // place of what was typed.
    eb.Current().settings.loginPasswordUnreadable.clear();
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_NE(ReadBytes(SettingsFile("Site")), before);
    kx::TEngBuild again(sites, cats, &otherBox);
    ASSERT_TRUE(again.LoadSite("Site"));
    EXPECT_EQ(again.Current().settings.loginPassword, "fresh");
    // The new password opens with this key, so there is nothing to tell.
    EXPECT_EQ(again.TakeUnreadableNotice(), "");
}

// ---------------------------------------------------------------------------
// A site whose files cannot all be read

namespace {
// A regular file whose reading fails even for root: a link to the test's own
// memory, which reads from offset zero refuse.
void MakeUnreadable(const std::string& path) {
    // Making a link fails when the name is taken, so the script that stands there has to go first.
    fs::remove(path);
    fs::create_symlink("/proc/self/mem", path);
}
}  // namespace

TEST_F(SiteStore, SiteThatCannotBeReadIsNotLeftHalfLoaded) {
    WriteFullSite("Site");
    const std::string blocked = ScriptFileOf("Site", " FTP_NEW.scp");
    MakeUnreadable(blocked);
    std::map<std::string, std::string> before;
    // The blocked script is left out, since its bytes cannot be read for the comparison.
    for (const auto& f : FilesOf("Site"))
        if (f != blocked) before[f] = ReadBytes(f);

    kx::TEngBuild eb(sites, cats);
    // The settings, the categories and the other scripts of this site can all be read, so a loader
    // that filled the current site piece by piece would leave some of them behind.
    const kx::Status st = eb.LoadSite("Site");
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.message, "Unable to read " + blocked);
    // Nothing of it is current: not the name, not what was read before.
    EXPECT_EQ(eb.CurrentName(), "");
    EXPECT_EQ(eb.Current().Script(ScriptKind::HttpNew), "");
    EXPECT_TRUE(eb.Current().categories1.empty());
    EXPECT_TRUE(eb.Current().settings == SiteSettings{});

    // With no site current there is nothing to save. A save that went ahead could put empty values
    // over files that are still whole, so the bytes of each are compared below.
    EXPECT_FALSE(eb.SaveSite().ok);
    for (const auto& [f, bytes] : before) EXPECT_EQ(ReadBytes(f), bytes) << f;
    // The blocked file itself must not have been replaced or removed either.
    EXPECT_TRUE(fs::is_symlink(blocked));
}

// An empty script writes nothing: only a script the loaded site held, and
// the user cleared, loses its file.
TEST_F(SiteStore, EmptyScriptLeavesAFileTheSiteDidNotHold) {
    WriteBytes(SettingsFile("Site"), "[SETTINGS]\r\nUSE_HTTP_POST=1\r\n");
    kx::TEngBuild eb(sites, cats);
    ASSERT_TRUE(eb.LoadSite("Site"));
    // Written beside the loaded definition, as another copy or a tool would.
    const std::string later = ScriptFileOf("Site", " HTTP_NEW.scp");
    // The site was loaded without this script, so its empty text in memory is no sign that the
    // user cleared it.
    WriteBytes(later, "name=%APPNAME%\r\n");
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_EQ(ReadBytes(later), "name=%APPNAME%\r\n");

    // Typed, saved, then cleared: that one goes.
    eb.Current().Script(ScriptKind::EmailNew) = "Hello";
    // From this save on the script counts as held by the site, with no new load needed. That is
    // why clearing it now removes the file, while the one written beside the site still stays.
    ASSERT_TRUE(eb.SaveSite());
    ASSERT_TRUE(Exists(ScriptFileOf("Site", " EMAIL_NEW.scp")));
    eb.Current().Script(ScriptKind::EmailNew).clear();
    ASSERT_TRUE(eb.SaveSite());
    EXPECT_FALSE(Exists(ScriptFileOf("Site", " EMAIL_NEW.scp")));
    EXPECT_TRUE(Exists(later));
}

// ---------------------------------------------------------------------------
// The encryption of FTP uploads

TEST_F(SiteStore, FtpEncryptionIsStoredOnlyWhenNotTheDefault) {
    // Each case goes one full round: the line in the file, what it reads as, what the site is then
    // saved with, and what the key holds afterwards.
    struct Case {
        const char* stored;  // FTP_TLS line in the file, or null
        kx::FtpTls read;
        kx::FtpTls saved;
        const char* after;   // the key's value after the save, or null
    };
    // Words are read without regard to case or outer blanks: " Never " is understood and written
    // back as "never". "offered" is a known word for the default and leaves the file, whereas the
    // unknown "starttls" stays as long as the setting is not changed.
    const Case cases[] = {
        {nullptr, kx::FtpTls::WhenOffered, kx::FtpTls::WhenOffered, nullptr},
        {nullptr, kx::FtpTls::WhenOffered, kx::FtpTls::Required, "required"},
        {" Never ", kx::FtpTls::Never, kx::FtpTls::Never, "never"},
        {"required", kx::FtpTls::Required, kx::FtpTls::WhenOffered, nullptr},
        {"offered", kx::FtpTls::WhenOffered, kx::FtpTls::WhenOffered, nullptr},
        // A value this copy does not know reads as the default and stays.
        {"starttls", kx::FtpTls::WhenOffered, kx::FtpTls::WhenOffered, "starttls"},
    };
    for (const auto& c : cases) {
        std::string file = "[SETTINGS]\r\nUSE_FTP_UPLOAD=1\r\n";
        // The check comes first because a null pointer must not be joined to a string.
        if (c.stored) file += std::string("FTP_TLS=") + c.stored + "\r\n";
        WriteBytes(SettingsFile("Site"), file);
        kx::TEngBuild eb(sites, cats);
        ASSERT_TRUE(eb.LoadSite("Site"));
        EXPECT_EQ(eb.Current().settings.ftpTls, c.read) << file;
        eb.Current().settings.ftpTls = c.saved;
        ASSERT_TRUE(eb.SaveSite());
        const auto keys = SettingsKeys(ReadBytes(SettingsFile("Site")));
        // Null asks for the key to be gone altogether; an empty value left behind would still
        // count as one key.
        if (c.after)
            EXPECT_EQ(keys.count("FTP_TLS") ? keys.at("FTP_TLS") : "<missing>", c.after) << file;
        else
            EXPECT_EQ(keys.count("FTP_TLS"), 0u) << file;
        // Loads once more to show that the stored form, or the missing key, gives the same choice.
        // For "starttls" that is the default again.
        ASSERT_TRUE(eb.LoadSite("Site"));
        EXPECT_EQ(eb.Current().settings.ftpTls, c.saved) << file;
    }
}

// ---------------------------------------------------------------------------
// The character set of HTTP values

TEST_F(SiteStore, HttpCharsetIsStoredOnlyForUtf8) {
    // Works like the table for FTP_TLS: the line in the file, its reading, the value saved and the
    // key that results.
    struct Case {
        const char* stored;          // HTTP_CHARSET line in the file, or null
        kx::HttpCharset read;
        kx::HttpCharset saved;
        const char* after;           // the key's value after the save, or null
    };
    // The small spelling "utf-8" is understood and written back in capitals. Going back to
    // Windows-1252 removes the key, since that is what a file without it means. The unknown set
    // stays in the file although it reads as Windows-1252.
    const Case cases[] = {
        {nullptr, kx::HttpCharset::Windows1252, kx::HttpCharset::Windows1252, nullptr},
        {nullptr, kx::HttpCharset::Windows1252, kx::HttpCharset::Utf8, "UTF-8"},
        {"utf-8", kx::HttpCharset::Utf8, kx::HttpCharset::Utf8, "UTF-8"},
        {"UTF-8", kx::HttpCharset::Utf8, kx::HttpCharset::Windows1252, nullptr},
        // A value this copy does not know reads as the default and stays.
        {"ISO-8859-2", kx::HttpCharset::Windows1252, kx::HttpCharset::Windows1252, "ISO-8859-2"},
    };
    for (const auto& c : cases) {
        std::string file = "[SETTINGS]\r\nUSE_HTTP_POST=1\r\n";
        if (c.stored) file += std::string("HTTP_CHARSET=") + c.stored + "\r\n";
        WriteBytes(SettingsFile("Site"), file);
        kx::TEngBuild eb(sites, cats);
        ASSERT_TRUE(eb.LoadSite("Site"));
        EXPECT_EQ(eb.Current().settings.httpCharset, c.read) << file;
        eb.Current().settings.httpCharset = c.saved;
        ASSERT_TRUE(eb.SaveSite());
        const auto keys = SettingsKeys(ReadBytes(SettingsFile("Site")));
        if (c.after)
            EXPECT_EQ(keys.count("HTTP_CHARSET") ? keys.at("HTTP_CHARSET") : "<missing>", c.after) << file;
        else
            EXPECT_EQ(keys.count("HTTP_CHARSET"), 0u) << file;
        // The choice must survive the round trip, also where the default is told only by the
        // missing key.
        ASSERT_TRUE(eb.LoadSite("Site"));
        EXPECT_EQ(eb.Current().settings.httpCharset, c.saved) << file;
    }
}

// A site's form page: a file without the key has none and gets none.
TEST_F(SiteStore, FormPageIsStoredOnlyWhenSet) {
    struct Case {
        const char* stored;  // HTTP_FORM_PAGE_URL line in the file, or null
        const char* saved;   // what the site is saved with
    };
    // Covers each change between unset and set: staying unset, being set, staying set and being
    // emptied. The page set in the second case holds a variable and a further "=", and both must
    // come through as text.
    const Case cases[] = {
        {nullptr, ""},
        {nullptr, "https://site.example/add?app=%APPNAME%"},
        {"http://site.example/form", "http://site.example/form"},
        {"http://site.example/form", ""},
    };
    for (const auto& c : cases) {
        std::string file = "[SETTINGS]\r\nUSE_HTTP_POST=1\r\n";
        if (c.stored) file += std::string("HTTP_FORM_PAGE_URL=") + c.stored + "\r\n";
        WriteBytes(SettingsFile("Site"), file);
        kx::TEngBuild eb(sites, cats);
        ASSERT_TRUE(eb.LoadSite("Site"));
        // A missing key reads as an empty text, so null in the table is turned into "" for the
        // comparison.
        EXPECT_EQ(eb.Current().settings.httpFormPageUrl, c.stored ? c.stored : "") << file;
        eb.Current().settings.httpFormPageUrl = c.saved;
        ASSERT_TRUE(eb.SaveSite());
        const auto keys = SettingsKeys(ReadBytes(SettingsFile("Site")));
        // Looks at the first character, which is zero for an empty text. In that case the key must
        // be gone, not stored with an empty value.
        if (*c.saved)
            EXPECT_EQ(keys.count("HTTP_FORM_PAGE_URL") ? keys.at("HTTP_FORM_PAGE_URL") : "<missing>", c.saved);
        else
            EXPECT_EQ(keys.count("HTTP_FORM_PAGE_URL"), 0u) << file;
        ASSERT_TRUE(eb.LoadSite("Site"));
        EXPECT_EQ(eb.Current().settings.httpFormPageUrl, c.saved) << file;
    }
}

// The texts a reply is checked for: a file without them saves without them,
// a text set is stored and read back as typed (blanks and non-ASCII too),
// and one emptied leaves the file.
TEST_F(SiteStore, ReplyCheckTextsAreStoredOnlyWhenSet) {
    // The stored lines are followed by two pairs: what success and failure read as, then what they
    // are saved as. An empty text stands for unset in each of them.
    struct Case {
        const char* stored;  // HTTP_SUCCESS_TEXT and HTTP_FAILURE_TEXT lines, or ""
        const char* readSuccess;
        const char* readFailure;
        const char* success;  // what is saved
        const char* failure;
    };
    // The two texts are set singly in the second and third case, so a value stored under the
    // other's key would show. The last case adds one text while the other stays as it was.
    const Case cases[] = {
        {"", "", "", "", ""},
        {"", "", "", "Thank you", ""},
        {"", "", "", "", "error:"},
        // Read as Windows-1252, as every settings file is.
        {"HTTP_SUCCESS_TEXT=Merci\r\nHTTP_FAILURE_TEXT=\xC9" "chec\r\n", "Merci", "\xC3\x89" "chec", "", ""},
        {"HTTP_FAILURE_TEXT=refused\r\n", "", "refused", "Danke sch\xC3\xB6n", "refused"},
    };
    for (const auto& c : cases) {
        const std::string file = std::string("[SETTINGS]\r\nUSE_HTTP_POST=1\r\n") + c.stored;
        WriteBytes(SettingsFile("Site"), file);
        kx::TEngBuild eb(sites, cats);
        ASSERT_TRUE(eb.LoadSite("Site"));
        EXPECT_EQ(eb.Current().settings.httpSuccessText, c.readSuccess) << file;
        EXPECT_EQ(eb.Current().settings.httpFailureText, c.readFailure) << file;
        eb.Current().settings.httpSuccessText = c.success;
        eb.Current().settings.httpFailureText = c.failure;
        ASSERT_TRUE(eb.SaveSite());
        const auto keys = SettingsKeys(ReadBytes(SettingsFile("Site")));
        // Checks only whether a key is there, not its text: the file is in Windows-1252 and the
        // table in UTF-8. The "\xC3\xB6" of the last case is one byte on disk, so the two would
        // not compare equal. The load below checks the text.
        for (const auto& [key, text] : {std::pair{"HTTP_SUCCESS_TEXT", c.success}, std::pair{"HTTP_FAILURE_TEXT", c.failure}})
            EXPECT_EQ(keys.count(key), *text ? 1u : 0u) << key << " in " << file;
        ASSERT_TRUE(eb.LoadSite("Site"));
        EXPECT_EQ(eb.Current().settings.httpSuccessText, c.success) << file;
        EXPECT_EQ(eb.Current().settings.httpFailureText, c.failure) << file;
    }
}
