// The password key that travels: the sealed key file and its faults, a
// workspace copied to a fresh account reading every stored password once the
// key is imported (or given for one run), and passwords from the environment
// used by a real run against the local servers and never written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

#include "platform/IniFile.h"
#include "platform/KeyFile.h"
#include "platform/SecretBox.h"
#include "platform/UserSettingsStore.h"
#include "reports/ReportWriter.h"
#include "run/SubmissionRun.h"
#include "support/RunWorkspace.h"
#include "support/ServerLog.h"
#include "support/TestSupport.h"
#include "workspace/SimtelPassword.h"
#include "workspace/Workspace.h"

namespace fs = std::filesystem;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

const std::string kPass = "correct horse battery";

// Sets an environment variable for one scope.
struct ScopedEnv {
    // Kept as a copy so that the destructor can unset the same variable after the caller's string
    // is gone.
    std::string name;
    // The last argument 1 makes setenv replace a value that is already set.
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The variable is removed, not put back to an earlier value, so use this for names that may be
    // absent after the scope. Unsetting a name that is already gone does no harm, which lets a
    // test unset it early by hand.
    ~ScopedEnv() { ::unsetenv(name.c_str()); }
};

// Seals once, opens once to prove the file good, then damages one copy for each case. Altered
// cost, salt, nonce, key bytes and tag must report just what a wrong passphrase does; only faults
// of length, format, kind or extreme cost have messages of their own.
TEST(KeyFile, OpensOnlyWithItsPassphraseAndUnchanged) {
    // Two keys that differ, so the comparison below also catches a swapped order or a lost second
    // key.
    const std::vector<std::string> keys = {std::string(32, 'a'), std::string(32, 'b')};
    std::string file;
    // The cost is log2N, r and p in the order of the header bytes listed below: log2N 10 means N =
    // 1024, which keeps the repeated openings quick. The case that writes 9 to byte 7 therefore
    // halves N.
    ASSERT_TRUE(kx::SealKeyFile(keys, kPass, file, {10, 8, 1}));
    std::vector<std::string> back;
    ASSERT_TRUE(kx::OpenKeyFile(file, kPass, back));
    EXPECT_EQ(back, keys);

    // Byte offsets: 6 kdf, 7 log2N, 8..11 r, 12..15 p, 16 salt length,
    // 17..32 salt, 33..44 nonce, then the sealed keys and the tag.
    struct Case {
        const char* what;
        // Edits a copy of the sealed file in place. The wrong-passphrase case leaves the bytes
        // alone, so there only the passphrase can be the cause.
        std::function<void(std::string&)> change;
        // A view, not a copy: it refers to kPass or to a literal, and both outlive the table.
        std::string_view passphrase;
        const char* message;
    } cases[] = {
        {"a wrong passphrase", [](std::string&) {}, "correct horse battery!", kx::kWrongPassphrase},
        {"a cost lowered", [](std::string& f) { f[7] = 9; }, kPass, kx::kWrongPassphrase},
        {"a salt byte changed", [](std::string& f) { f[20] ^= 1; }, kPass, kx::kWrongPassphrase},
        {"a nonce byte changed", [](std::string& f) { f[40] ^= 1; }, kPass, kx::kWrongPassphrase},
        {"a key byte changed", [](std::string& f) { f[50] ^= 1; }, kPass, kx::kWrongPassphrase},
        {"the tag changed", [](std::string& f) { f.back() ^= 1; }, kPass, kx::kWrongPassphrase},
        {"cut short", [](std::string& f) { f.resize(f.size() - 20); }, kPass, "The key file is cut short or damaged"},
        {"a later format", [](std::string& f) { f[5] = 2; }, kPass,
         "The key file was written by a newer Kestrix (format 2)"},
        {"not a key file", [](std::string& f) { f = "[NewSettings]\nSecretKey=00\n"; }, kPass,
         "This is not a Kestrix key file"},
        {"a cost no program writes", [](std::string& f) { f[7] = 40; }, kPass,
         "The key file asks for an unreasonable cost"},
    };
    // Each round starts from the intact file, so the faults do not add up and each message belongs
    // to one change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = file;
        c.change(changed);
        const kx::Status st = kx::OpenKeyFile(changed, c.passphrase, back);
        EXPECT_FALSE(st);
        EXPECT_EQ(st.message, c.message);
        // In the first round the vector still holds the two keys of the good opening, so this
        // proves that a failed opening empties it and leaves no earlier keys for the caller to
        // use.
        EXPECT_TRUE(back.empty());
    }
}

// What a workspace's stored passwords read as with a given per-user store.
struct Passwords {
    std::string site, smtp, proxy, simtel;
    // One entry for each password that is stored but could not be read; it stays empty when all
    // went well.
    std::vector<std::string> notices;
    // The notices count in the comparison too, so equality with a value that has none means that
    // every password was read and nothing was reported.
    bool operator==(const Passwords&) const = default;
};

// Goes through the same readers as the program, one for the settings, one for the Simtel password
// and one for the site, and gathers values and complaints in one comparable value. It needs a site
// named Alpha in the workspace. The checks in here are EXPECT because ASSERT cannot be used in a
// function that returns a value.
Passwords ReadAll(kx::TGWide& gw) {
    Passwords p;
    kx::Settings s;
    EXPECT_TRUE(gw.SettingsStore().LoadSettings(s));
    p.smtp = s.smtpPassword;
    p.proxy = s.proxyPassword;
    // This assignment starts the list; the Simtel and site notices are appended after it, so it
    // has to come first.
    p.notices = kx::UnreadableSettingsNotices(s);
    std::string notice;
    p.simtel = kx::ReadSimtelPassword(gw, &notice);
    if (!notice.empty()) p.notices.push_back(notice);
    const kx::SiteSettings site = gw.Engines().ReadSettingsOf("Alpha");
    p.site = site.loginPassword;
    // An unreadable login password is flagged in a field of its own, which is how it differs from
    // a site that has no password.
    if (!site.loginPasswordUnreadable.empty()) p.notices.push_back(kx::UnreadableLoginPasswordNotice("Alpha"));
    return p;
}

// Each test starts with two things from the first account: its exported key file and a copy of its
// workspace. The first account's store, a.ini, lies outside the copied folder, so the copy alone
// lacks the key. Each test then opens the copy with a store file of its own.
class MovedWorkspace : public ::testing::Test {
protected:
    // Declared before keyFile, whose initializer uses it; members are built in the order of
    // declaration.
    TempDir dir;
    std::string keyFile = dir / "kestrix.key";
    // The empty notices at the end are part of what is expected: a read that gives the right
    // passwords but also a notice is not equal to this.
    const Passwords stored{"ftp-pw", "smtp-pw", "proxy-pw", "simtel-pw", {}};

    void SetUp() override {
        // The first account: every kind of stored password, then the key exported.
        fs::create_directories(dir / "ws");
        kx::TGWide gw(dir / "ws/", dir / "a.ini");
        ASSERT_TRUE(gw.InitWorkspace());
        kx::Settings s;
        s.smtpUserName = "ann";
        s.smtpPassword = stored.smtp;
        s.proxyUserName = "px";
        s.proxyPassword = stored.proxy;
        // The settings are saved in two steps, the dialog's values and the SMTP logon; the fixture
        // needs both so that the proxy and the SMTP password are stored.
        ASSERT_TRUE(gw.SettingsStore().SaveDialogSettings(s));
        ASSERT_TRUE(gw.SettingsStore().SaveSmtpLogon(s));
        ASSERT_TRUE(gw.Engines().AddSite("Alpha").Done());
        gw.Engines().ClearSite();
        gw.Engines().Current().settings.loginPassword = stored.site;
        ASSERT_TRUE(gw.Engines().SaveSite());
        ASSERT_TRUE(kx::WriteSimtelPassword(gw, stored.simtel));
        // Shows that the passwords can be read where they were stored, so a later failure in a
        // test points to the move or the key and not to this setup.
        ASSERT_EQ(ReadAll(gw), stored);
        ASSERT_TRUE(kx::ExportKeyFile(gw.Secrets(), keyFile, kPass));
        struct stat st{};
        ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
        // The mask drops the file type bits from st_mode. What is left must be read and write for
        // the owner and nothing for group or others, as the file holds keys.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The backup restored elsewhere: the workspace's files only.
        fs::copy(dir / "ws", dir / "copy", fs::copy_options::recursive);
    }
};

TEST_F(MovedWorkspace, ReadsEveryPasswordOnceTheKeyIsImported) {
    kx::TGWide gw(dir / "copy/", dir / "b.ini");
    ASSERT_TRUE(gw.InitWorkspace());
    const Passwords before = ReadAll(gw);
    // The joined text is empty only if all four passwords are, so one that was read by chance
    // would show.
    EXPECT_EQ(before.site + before.smtp + before.proxy + before.simtel, "");
    // One notice each for the SMTP, proxy, Simtel and site password.
    EXPECT_EQ(before.notices.size(), 4u);

    std::string summary;
    const kx::Status wrong = kx::ImportKeyFile(gw.Secrets(), keyFile, "not the passphrase", summary);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(wrong.message, std::string(kx::kWrongPassphrase) + ": " + keyFile);
    // Neither the failed reads nor the refused import may create the per-user store: a key made
    // there by accident would become this account's own key.
    EXPECT_FALSE(kxtest::Exists(dir / "b.ini"));

    ASSERT_TRUE(kx::ImportKeyFile(gw.Secrets(), keyFile, kPass, summary));
    EXPECT_EQ(summary, "The password key of " + keyFile + " is imported: the passwords stored with it can be read here.");
    // Read through the same gw as before the import, so the imported key has to take effect
    // without opening the workspace again.
    EXPECT_EQ(ReadAll(gw), stored);
    // Taken again, it changes nothing.
    ASSERT_TRUE(kx::ImportKeyFile(gw.Secrets(), keyFile, kPass, summary));
    EXPECT_EQ(summary, "The key of " + keyFile + " is in use here already; nothing changed.");
}

TEST_F(MovedWorkspace, AnAccountWithAKeyOfItsOwnKeepsItAndReadsBoth) {
    kx::UserSettingsStore store(dir / "c.ini");
    std::string own;
    {
        // The first Protect on an empty store makes the account's own key. The box is gone before
        // the import, so the key has to be found in c.ini afterwards.
        kx::SecretBox box(store);
        ASSERT_TRUE(box.Protect("own-pw", own));
    }
    // Remembered to show after the import that the account's own key was neither replaced nor
    // changed.
    const std::string ownKey = store.ReadString(kx::SecretBox::kKeyName);
    kx::TGWide gw(dir / "copy/", dir / "c.ini");
    ASSERT_TRUE(gw.InitWorkspace());
    std::string summary;
    ASSERT_TRUE(kx::ImportKeyFile(gw.Secrets(), keyFile, kPass, summary));
    EXPECT_NE(summary.find("imported beside the key in use here"), std::string::npos) << summary;
    EXPECT_EQ(ReadAll(gw), stored);
    std::string back;
    ASSERT_TRUE(gw.Secrets().Reveal(own, back));
    EXPECT_EQ(back, "own-pw");
    EXPECT_EQ(store.ReadString(kx::SecretBox::kKeyName), ownKey);

    // Exported from here, both keys travel on.
    const std::string again = dir / "again.key";
    // The export has to hold the own key and the imported one: the third account needs the
    // imported key for the workspace and the own key for the value protected above.
    ASSERT_TRUE(kx::ExportKeyFile(gw.Secrets(), again, kPass));
    kx::TGWide third(dir / "copy/", dir / "d.ini");
    ASSERT_TRUE(third.InitWorkspace());
    ASSERT_TRUE(kx::ImportKeyFile(third.Secrets(), again, kPass, summary));
    EXPECT_EQ(ReadAll(third), stored);
    ASSERT_TRUE(third.Secrets().Reveal(own, back));
    EXPECT_EQ(back, "own-pw");
    // An export never replaces a file: it may hold the only copy of a key.
    const kx::Status over = kx::ExportKeyFile(gw.Secrets(), again, kPass);
    EXPECT_EQ(over.message, again + " exists already; name a new file for the key");
}

TEST_F(MovedWorkspace, AKeyFileGivenForOneRunIsUsedAndNeverStored) {
    kx::TGWide gw(dir / "copy/", dir / "e.ini");
    ASSERT_TRUE(gw.InitWorkspace());
    // Unlike the import, this lends the key to this gw only; the missing e.ini below is the proof.
    ASSERT_TRUE(kx::UseKeyFile(gw.Secrets(), keyFile, kPass));
    EXPECT_EQ(ReadAll(gw), stored);
    // A new password is protected with the given key, still nothing stored.
    std::string fresh;
    // On a fresh account Protect would otherwise make and store a key, so this call is the one
    // most likely to write e.ini.
    ASSERT_TRUE(gw.Secrets().Protect("new", fresh));
    EXPECT_FALSE(kxtest::Exists(dir / "e.ini"));
    // Values it cannot open name the key file as the cause.
    kx::UserSettingsStore other(dir / "other.ini");
    std::string foreign;
    // Protected under a key made for other.ini, which the key file does not hold.
    ASSERT_TRUE(kx::SecretBox(other).Protect("x", foreign));
    std::string back;
    EXPECT_FALSE(gw.Secrets().Reveal(foreign, back));
    EXPECT_EQ(kx::UnreadableProxyPassword(),
              "The stored proxy password cannot be read with the key file named by KESTRIX_KEY_FILE; "
              "enter it again under File, Settings.");
}

// The refusals are reached one at a time: first a good passphrase without a key, then, once
// Protect has made a key, a passphrase of 5 characters where 8 are needed. Neither may leave a
// file behind.
TEST(KeyExport, RefusesAShortPassphraseAndAnAccountWithoutKey) {
    TempDir dir;
    kx::UserSettingsStore store(dir / "s.ini");
    kx::SecretBox box(store);
    EXPECT_EQ(kx::ExportKeyFile(box, dir / "k", kPass).message,
              "There is no password key here yet: nothing has been stored protected.");
    std::string sealed;
    ASSERT_TRUE(box.Protect("x", sealed));
    EXPECT_EQ(kx::ExportKeyFile(box, dir / "k", "short").message,
              "The passphrase must have at least 8 characters");
    EXPECT_FALSE(kxtest::Exists(dir / "k"));
}

// Passwords a pipeline gives in the environment: a real run logs on with
// them, and no save of the settings writes them.
class EnvironmentPasswords : public ::testing::Test, protected kxtest::RunWorkspace {
protected:
    static inline kxtest::RunServers* servers = nullptr;
    // The servers are started once and shared by the tests of this suite, so a test has to pick
    // out its own requests by its tag.
    static void SetUpTestSuite() {
        // The password after --user is the one the environment will give, not the stored one, so a
        // logon with the stored password could not succeed.
        servers = new kxtest::RunServers([](const std::string&) {
            return kxtest::RunServers::Extra{{}, {}, {"--user", "kx:from-the-pipeline"}};
        });
    }
    static void TearDownTestSuite() { delete servers; }
    void SetUp() override {
        kxtest::FixClock();
        ASSERT_EQ(OpenWorkspace(), "");
        ASSERT_EQ(kxtest::AddAcmeEditor(
                      *gw, archivePath, "MZ",
                      [](kx::CompanyProfile& c) {
                          c.contact = "Ann Smith";
                          c.email = "ann@acme.example";
                      },
                      [](kx::ApplicationProfile& a) { a.shortDesc = "An editor"; }),
                  "");
    }
    // The fixed clock is shared by the whole process and has to be released for the tests that
    // follow.
    void TearDown() override { kxtest::ResetClock(); }
};

// Stores one pair of passwords, sets another in the environment, and checks at the servers that
// the run used the second pair. Then it saves the settings in several ways and compares the file
// with a snapshot from before.
TEST_F(EnvironmentPasswords, AreUsedForTheRunAndNeverWritten) {
    {
        auto& site = NewSite("Mail Site");
        site.settings.useEmail = true;
        site.settings.emailToName = "site-" + tag + "@sites.example";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
        SaveSite();
        auto& web = NewSite("Web Site");
        web.settings.useHttpPost = true;
        // Through the proxy, which is the same local server.
        web.settings.httpNewScriptUrl = "http://web.example/" + tag + "/new";
        web.Script(kx::ScriptKind::HttpNew) = "app=%APPNAME%";
        SaveSite();
    }
    Reload();
    kx::Settings s = kxtest::RunSettings(servers->smtp->HostPort());
    s.smtpUserName = "kx";
    s.smtpPassword = "stored-smtp";
    const auto colon = servers->http->HostPort().rfind(':');
    s.proxy = servers->http->HostPort().substr(0, colon);
    s.port = servers->http->HostPort().substr(colon + 1);
    s.proxyUserName = "px";
    s.proxyPassword = "stored-proxy";
    ASSERT_TRUE(gw->SettingsStore().SaveDialogSettings(s));
    ASSERT_TRUE(gw->SettingsStore().SaveSmtpLogon(s));
    const std::string path = gw->SettingsStore().Path();
    // Taken after the save and before the variables are set, so it holds the stored passwords in
    // their protected form.
    const std::string before = ReadBytes(path);

    ScopedEnv smtp("KESTRIX_SMTP_PASSWORD", "from-the-pipeline");
    ScopedEnv proxy("KESTRIX_PROXY_PASSWORD", "proxy-from-the-pipeline");
    // Has to follow the two variables, as the values checked below come from this load; the run is
    // then given the same settings.
    ASSERT_TRUE(gw->SettingsStore().LoadSettings(settings));
    EXPECT_EQ(settings.smtpPassword, "from-the-pipeline");
    EXPECT_EQ(settings.proxyPassword, "proxy-from-the-pipeline");

    class Quiet : public kx::RunObserver {} quiet;
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
    ASSERT_TRUE(run.Verify().Proceed());
    const kx::RunResult result = run.Post();
    // Both sites, the mailed one and the posted one, have to succeed.
    EXPECT_EQ(result.succeeded, 2);
    EXPECT_EQ(result.failed, 0);
    const auto auth = kxtest::ReadServerLog(servers->Spool() + "auth.log");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].Value("login"), "kx");
    EXPECT_EQ(auth[0].Value("success"), "true");
    // Without this flag the test would pass when no logged request matches, since the check in the
    // loop would never run.
    bool proxied = false;
    for (const auto& req : kxtest::ReadServerLog(servers->HttpLog()))
        if (req.Value("path").find("/" + tag + "/new") != std::string::npos) {
            proxied = true;
            // px:proxy-from-the-pipeline
            std::string sent;
            // Header names are compared without regard to case, because HTTP lets a client write
            // them either way.
            for (const auto& [name, value] : req.objects.at("headers"))
                if (strcasecmp(name.c_str(), "Proxy-Authorization") == 0) sent = value;
            EXPECT_EQ(sent, "Basic cHg6cHJveHktZnJvbS10aGUtcGlwZWxpbmU=");
        }
    EXPECT_TRUE(proxied);

    // Every save of the settings leaves the stored passwords as they were.
    kx::Settings dialog;
    // The variables are still set, so dialog now carries the environment's passwords, and the
    // saves below would write them if they did not tell them apart.
    ASSERT_TRUE(gw->SettingsStore().LoadSettings(dialog));
    ASSERT_TRUE(gw->SettingsStore().LoadDialogSettings(dialog));
    // A visible change, so that the unchanged passwords cannot be explained by a save that wrote
    // nothing.
    dialog.name = "Ann B. Smith";
    ASSERT_TRUE(gw->SettingsStore().SaveDialogSettings(dialog));
    ASSERT_TRUE(gw->SettingsStore().SaveSmtpLogon(dialog));
    kx::IniFile now(path);
    ASSERT_TRUE(now.Load());
    // IniFile loads from a path, so the snapshot needs a file of its own.
    WriteBytes(dir / "before.dat", before);
    kx::IniFile old(dir / "before.dat");
    ASSERT_TRUE(old.Load());
    // Compared as they stand in the file, without being revealed, while the variables are still
    // set.
    for (const char* key : {"SMTPPASSWORD", "PROXYPASSWORD"})
        EXPECT_EQ(now.ReadString("SETTINGS", key, ""), old.ReadString("SETTINGS", key, "")) << key;
    EXPECT_EQ(now.ReadString("SETTINGS", "NAME", ""), "Ann B. Smith");
    // A password typed while the variable is set is the user's: it is stored.
    dialog.smtpPassword = "typed-anew";
    // This value differs from the variable's, which marks it as typed by the user.
    ASSERT_TRUE(gw->SettingsStore().SaveSmtpLogon(dialog));
    ::unsetenv("KESTRIX_SMTP_PASSWORD");
    ::unsetenv("KESTRIX_PROXY_PASSWORD");
    // Loaded with the variables unset, so the passwords can only come from the file: the new SMTP
    // one, and the proxy one that no save replaced.
    kx::Settings after;
    ASSERT_TRUE(gw->SettingsStore().LoadSettings(after));
    EXPECT_EQ(after.smtpPassword, "typed-anew");
    EXPECT_EQ(after.proxyPassword, "stored-proxy");
}

}  // namespace
