// SFTP uploads against a real OpenSSH server on 127.0.0.1, with the
// server's host key checked against a known-hosts file: an unknown key is
// refused with its fingerprint, a key the user confirmed lets uploads
// through, and a changed key is refused loudly and never written over.
//
// The server logs on a test-only user by password; SshServer makes that
// user only when the tests run as root and removes it afterwards (see
// support/SshServer.h). Elsewhere every case here skips and says why.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FtpClient.h"
#include "platform/SshHostKeys.h"
#include "run/Preflight.h"
#include "run/SubmissionRun.h"
#include "support/RunWorkspace.h"
#include "support/SshServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using kx::FtpClient;
using kx::SshHostKey;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a new fixture, and with it its own server, known-hosts path and client, so a key
// trusted or changed in one test cannot affect the next.
class Sftp : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so tests need not ask again
        // whether the server is there.
        if (!server_.Available()) GTEST_SKIP() << server_.WhyNot();
        where_ = "127.0.0.1:" + std::to_string(server_.Port());
        // Only the path is set. The file does not exist until a key is trusted, so a test starts
        // with an unknown server.
        knownHosts_ = local_ / "known_hosts";
        client_.SetKnownHosts(knownHosts_);
        client_.SetTimeout(20);
        FtpClient::Events events;
        // The callback holds this and appends to trace_, which is declared before client_ and so
        // is still alive while the client is being destroyed.
        events.onTrace = [this](FtpClient::Direction, const std::string& line) { trace_ += line + "\n"; };
        client_.SetEvents(std::move(events));
    }

    // Returns the full local path, ready to be passed to Upload. A repeated name refers to the
    // same file.
    std::string Local(const std::string& name, const std::string& bytes) {
        WriteBytes(local_ / name, bytes);
        return local_ / name;
    }

    // Confirms the server's real fingerprint, as a user would. A failed ASSERT in here only leaves
    // this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Trust() {
        std::string done;
        kx::Status st = kx::TrustHostKey(knownHosts_, where_, server_.Fingerprint(), 20, done);
        ASSERT_TRUE(st) << st.message;
    }

    kxtest::SshServer server_;
    TempDir local_;
    std::string where_, knownHosts_, trace_;
    FtpClient client_;
};

TEST_F(Sftp, UnknownHostKeyIsRefusedWithItsFingerprintAndNothingIsSent) {
    const std::string archive = Local("tool.zip", "PK archive bytes");
    // Setting the logon succeeds although the key is unknown; the refusal comes with the upload.
    ASSERT_TRUE(client_.SetLogon(server_.Url(), server_.User(), server_.Password()));
    const kx::Status st = client_.Upload(archive, "tool.zip", true);
    ASSERT_FALSE(st);
    EXPECT_TRUE(client_.HostKeyRefused());
    // A refused key counts as a failed logon too, while a wrong password sets only this flag and
    // not HostKeyRefused.
    EXPECT_TRUE(client_.LogonFailed());
    // The fingerprint is the one ssh-keygen prints for the server's key, and
    // the message names the command that trusts exactly that key.
    EXPECT_TRUE(Contains(st.message, "not known (ssh-ed25519 " + server_.Fingerprint() + ")")) << st.message;
    EXPECT_TRUE(Contains(st.message, "kestrix-cli trust-host " + where_ + " " + server_.Fingerprint()))
        << st.message;
    EXPECT_FALSE(fs::exists(server_.Home() + "tool.zip"));
    EXPECT_FALSE(fs::exists(knownHosts_)) << "a refused key must not be written down";
    // The refusal has to come before the logon is complete.
    EXPECT_FALSE(Contains(trace_, "Logged on")) << trace_;

    // The check without upload refuses it the same way.
    FtpClient check;
    // A separate client, so its answer cannot rest on what the first one has already learned.
    check.SetKnownHosts(knownHosts_);
    const kx::Status checked = check.CheckPath(server_.Url(), server_.User(), server_.Password(), "");
    ASSERT_FALSE(checked);
    EXPECT_TRUE(Contains(checked.message, server_.Fingerprint())) << checked.message;

    // Looking at the key alone: unknown, and the same fingerprint.
    SshHostKey key;
    // Fetching succeeds for an unknown key as well. The verdict is in key.match, not in the
    // returned status.
    ASSERT_TRUE(kx::FetchHostKey(where_, knownHosts_, 20, key));
    EXPECT_EQ(key.match, SshHostKey::Match::Unknown);
    EXPECT_EQ(key.fingerprint, server_.Fingerprint());
}

TEST_F(Sftp, AConfirmedKeyIsTrustedAndUploadsArriveAsSent) {
    // A fingerprint that is not the server's trusts nothing.
    std::string done;
    const kx::Status wrong =
        kx::TrustHostKey(knownHosts_, where_, "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 20, done);
    ASSERT_FALSE(wrong);
    // The error gives the fingerprint the server really has, so the user can compare the two.
    EXPECT_TRUE(Contains(wrong.message, server_.Fingerprint())) << wrong.message;
    EXPECT_FALSE(fs::exists(knownHosts_));

    ASSERT_NO_FATAL_FAILURE(Trust());
    // A port other than 22 puts the host in brackets in known-hosts form. The key starts with AAAA
    // because its data begins with a four-byte length whose first three bytes are zero. Searching
    // backwards from position 0 makes this a test of how the text begins.
    EXPECT_EQ(ReadBytes(knownHosts_).rfind("[127.0.0.1]:" + std::to_string(server_.Port()) + " ssh-ed25519 AAAA", 0),
              0u)
        << ReadBytes(knownHosts_);
    // Trusting it again changes nothing.
    ASSERT_TRUE(kx::TrustHostKey(knownHosts_, where_, server_.Fingerprint(), 20, done));
    EXPECT_TRUE(Contains(done, "already trusted")) << done;
    // The second call must not add a duplicate line.
    EXPECT_EQ(kxtest::Lines(ReadBytes(knownHosts_)).size(), 1u) << ReadBytes(knownHosts_);

    fs::create_directories(server_.Home() + "incoming");
    // The test process creates this directory, so it is opened to everyone to let the server's
    // test user write into it.
    fs::permissions(server_.Home() + "incoming", fs::perms::all);
    std::string binary;
    // Since 7 is odd, each run of 256 steps passes through all 256 byte values, zero, CR and LF
    // among them. At 70000 bytes the file is also larger than 64 KiB.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7) % 256);
    const std::string text = "Program: Editor 2.0\r\nBy: Acme\r\n";
    ASSERT_TRUE(client_.SetLogon(server_.Url(), server_.User(), server_.Password()));
    // The last argument is true for binary and false for text. The remote path is relative to the
    // user's home directory.
    kx::Status st = client_.Upload(Local("editor.zip", binary), "incoming/editor.zip", true);
    ASSERT_TRUE(st) << st.message << "\n" << trace_;
    // The text file keeps its CR LF ends: SFTP sends the bytes as they are.
    st = client_.Upload(Local("readme.txt", text), "incoming/readme.txt", false);
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(ReadBytes(server_.Home() + "incoming/editor.zip"), binary);
    EXPECT_EQ(ReadBytes(server_.Home() + "incoming/readme.txt"), text);
    // The known-key line shows that the upload passed because of the check, not around it.
    EXPECT_TRUE(Contains(trace_, "Host key ssh-ed25519 " + server_.Fingerprint() + " is known")) << trace_;
    EXPECT_FALSE(Contains(trace_, server_.Password())) << trace_;
    // Ends the session, so the next attempts start with a logon of their own.
    client_.Logoff();

    // A missing directory fails the upload, not the logon; a wrong password
    // fails the logon, not the key.
    ASSERT_TRUE(client_.SetLogon(server_.Url(), server_.User(), server_.Password()));
    EXPECT_FALSE(client_.Upload(Local("a.zip", "x"), "missing/a.zip", true));
    // The two flags let a caller tell a bad path from a bad logon and from a bad key.
    EXPECT_FALSE(client_.LogonFailed());
    EXPECT_FALSE(client_.HostKeyRefused());
    ASSERT_TRUE(client_.SetLogon(server_.Url(), server_.User(), "not-the-password"));
    EXPECT_FALSE(client_.Upload(Local("b.zip", "x"), "b.zip", true));
    EXPECT_TRUE(client_.LogonFailed());
    EXPECT_FALSE(client_.HostKeyRefused());

    // Here expected is how the message must begin, and an empty one means the check must succeed.
    struct Case {
        std::string dir, password, expected;
    } cases[] = {
        {"incoming", server_.Password(), ""},
        {"", server_.Password(), ""},
        {"missing", server_.Password(), "no such directory"},
        {"incoming", "not-the-password", "refused logon"},
    };
    // A new client per case keeps a good logon from carrying over to the case with the wrong
    // password.
    for (const auto& c : cases) {
        FtpClient check;
        check.SetKnownHosts(knownHosts_);
        const kx::Status r = check.CheckPath(server_.Url(), server_.User(), c.password, c.dir);
        if (c.expected.empty())
            EXPECT_TRUE(r) << c.dir << ": " << r.message;
        else
            EXPECT_TRUE(!r && r.message.rfind(c.expected, 0) == 0) << c.dir << ": " << r.message;
    }
}

TEST_F(Sftp, AKnownHostsFileThatIsALinkIsNotRead) {
    ASSERT_NO_FATAL_FAILURE(Trust());
    // The trusted line moved elsewhere, the workspace's name a link to it.
    fs::rename(knownHosts_, local_ / "elsewhere");
    // Following the link would lead to a valid line for this very server, so the refusal below can
    // only be due to the link.
    fs::create_symlink(local_ / "elsewhere", knownHosts_);
    // Refused already while setting the logon, earlier than an unknown key, which is noticed at
    // the upload.
    const kx::Status st = client_.SetLogon(server_.Url(), server_.User(), server_.Password());
    ASSERT_FALSE(st);
    EXPECT_TRUE(Contains(st.message, "symbolic link")) << st.message;
    std::string done;
    EXPECT_FALSE(kx::TrustHostKey(knownHosts_, where_, server_.Fingerprint(), 20, done));
    // The failed attempt to trust the key must not swap the link for a regular file either.
    EXPECT_TRUE(fs::is_symlink(knownHosts_));
}

TEST_F(Sftp, AChangedHostKeyIsRefusedLoudlyAndNeverReplaced) {
    ASSERT_NO_FATAL_FAILURE(Trust());
    // Kept to compare the file byte for byte at the end.
    const std::string trusted = ReadBytes(knownHosts_);
    const std::string oldFingerprint = server_.Fingerprint();
    ASSERT_TRUE(server_.ChangeHostKey()) << server_.WhyNot();
    // Without a really different key the rest of the test would prove nothing.
    ASSERT_NE(server_.Fingerprint(), oldFingerprint);

    ASSERT_TRUE(client_.SetLogon(server_.Url(), server_.User(), server_.Password()));
    const kx::Status st = client_.Upload(Local("tool.zip", "bytes"), "tool.zip", true);
    ASSERT_FALSE(st);
    EXPECT_TRUE(client_.HostKeyRefused());
    EXPECT_TRUE(Contains(st.message, "HAS CHANGED")) << st.message;
    EXPECT_TRUE(Contains(st.message, server_.Fingerprint())) << st.message;
    // The message shows the old fingerprint beside the new one, so the user can see what was
    // trusted before.
    EXPECT_TRUE(Contains(st.message, oldFingerprint)) << st.message;
    EXPECT_FALSE(fs::exists(server_.Home() + "tool.zip"));

    // Not even the new key's own fingerprint replaces the old key.
    std::string done;
    // The fingerprint given is correct for the server as it now is, and the call still fails:
    // confirming a key works for an unknown server, not for one that has a different key on
    // record.
    const kx::Status again = kx::TrustHostKey(knownHosts_, where_, server_.Fingerprint(), 20, done);
    ASSERT_FALSE(again);
    EXPECT_TRUE(Contains(again.message, "HAS CHANGED")) << again.message;
    EXPECT_EQ(ReadBytes(knownHosts_), trusted);
}

// A whole run, its check and its dry run, posting to an sftp:// site of the
// workspace, whose known_hosts is the one in the workspace folder.
class SftpRun : public ::testing::Test, protected kxtest::RunWorkspace {
protected:
    // Keeps the log and the FTP trace apart, because the tests count attempts in the trace and
    // look for the user's messages in the log.
    struct Log : kx::RunObserver {
        std::vector<std::string> lines, trace;
        void OnLog(const std::string& line) override { lines.push_back(line); }
        void OnFtpTrace(const std::string& line) override { trace.push_back(line); }
    };

    // Builds a workspace with one program and one SFTP site that takes the program file and a text
    // made from a script. The helpers return an empty string on success, hence the comparisons
    // with "".
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.WhyNot();
        ASSERT_EQ(OpenWorkspace(), "");
        ASSERT_EQ(kxtest::AddAcmeEditor(*gw, archivePath, binary_, nullptr, nullptr), "");
        settings = kxtest::RunSettings("127.0.0.1:1");
        // Leaves room for another try, so a repeated attempt would show up in the trace.
        settings.ftpRetries = 2;
        settings.ftpPassiveMode = false;  // FTP's alone: an SFTP site takes no notice
        fs::create_directories(server_.Home() + "incoming");
        fs::permissions(server_.Home() + "incoming", fs::perms::all);
        auto& site = NewSite("Secure Site");
        site.settings.useFtpUpload = true;
        site.settings.ftpServer = server_.Url();
        site.settings.loginName = server_.User();
        site.settings.loginPassword = server_.Password();
        // FTP's alone as well: SSH is encrypted whatever the TLS choice says.
        site.settings.ftpTls = kx::FtpTls::Required;
        // One backslash in front and a slash at the end. The uploads still go to
        // incoming/editor.exe, so both are tidied up on the way.
        site.settings.remotePath = "\\incoming/";
        site.settings.ftpFileName = "readme.txt";
        // The script has no line end after its last line, but the uploaded text does.
        site.Script(kx::ScriptKind::FtpNew) = "For %SITENAME%\r\nBy %COMPNAME%";
        SaveSite();
        Reload();
    }

    // Verify comes before Post, as the run needs it to agree first. Its check is an EXPECT because
    // this function returns a value, so a refusal is recorded and posting goes on.
    kx::RunResult Post(Log& log) {
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, log);
        auto verified = run.Verify();
        EXPECT_TRUE(verified.Proceed()) << verified.message;
        return run.Post();
    }
    // The overall result is dropped on purpose; the tests look at the lines handed to the
    // callback.
    std::vector<kx::PreflightLine> Check() {
        kx::Preflight preflight(*gw, *list, settings, "");
        std::vector<kx::PreflightLine> lines;
        (void)preflight.CheckAll(1, [&](const kx::PreflightLine& l) { lines.push_back(l); });
        return lines;
    }

    kxtest::SshServer server_;
    // The length is given because the text contains a zero byte, where a plain C string would end:
    // 2 letters, 4 special bytes, a space and 6 letters make 13. The space also keeps the b of
    // "binary" from being read as part of the hex escape.
    std::string binary_ = std::string("MZ\0\r\n\xff binary", 13);
};

TEST_F(SftpRun, UnknownKeyFailsTheSiteOnceThenTheTrustedServerTakesTheUpload) {
    const std::string fingerprint = server_.Fingerprint();
    {
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        Log quiet;
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        // Turns the whole result into one text that can be searched.
        const std::string shown = ::testing::PrintToString(run.DryRun());
        EXPECT_TRUE(Contains(shown, "SFTP: log on to " + server_.Url() + " as " + server_.User())) << shown;
        EXPECT_TRUE(Contains(shown, "SFTP: send")) << shown;
        // The leading blanks matter, since "SFTP: " itself contains "FTP: ".
        EXPECT_FALSE(Contains(shown, "  FTP: ")) << shown;
        // The site asks for TLS, but the dry run must not list an FTP encryption choice for SFTP.
        EXPECT_FALSE(Contains(shown, "encryption:")) << shown;
    }

    auto lines = Check();
    // One site gives one line; the size is asserted before lines[0] is used.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].ok);
    EXPECT_TRUE(Contains(lines[0].result, "kestrix-cli trust-host 127.0.0.1:" + std::to_string(server_.Port()) +
                                              " " + fingerprint))
        << lines[0].result;

    Log log;
    kx::RunResult r = Post(log);
    EXPECT_EQ(r.failed, 1);
    const std::string all = ::testing::PrintToString(log.lines);
    EXPECT_TRUE(Contains(all, "Secure Site -> FTP error: The host key of 127.0.0.1:")) << all;
    EXPECT_TRUE(Contains(all, fingerprint)) << all;
    // No second try: only the user can settle the key.
    EXPECT_EQ(std::count(log.trace.begin(), log.trace.end(), "[Unable To Connect.]"), 1)
        << ::testing::PrintToString(log.trace);
    ASSERT_EQ(r.sites.size(), 1u);
    ASSERT_EQ(r.sites[0].steps.size(), 1u);
    EXPECT_TRUE(Contains(r.sites[0].steps[0].reason, fingerprint)) << r.sites[0].steps[0].reason;
    EXPECT_FALSE(fs::exists(server_.Home() + "incoming/editor.exe"));

    std::string done;
    ASSERT_TRUE(kx::TrustHostKey(root + kx::kKnownHostsFile, server_.Url(), fingerprint, 20, done));
    lines = Check();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ok) << lines[0].result;

    // A new log, so the messages of the failed run cannot be counted for this one.
    Log second;
    r = Post(second);
    EXPECT_EQ(r.succeeded, 1) << ::testing::PrintToString(second.lines) << ::testing::PrintToString(second.trace);
    EXPECT_EQ(ReadBytes(server_.Home() + "incoming/editor.exe"), binary_);
    // The placeholders are filled in, and the last line has gained its CR LF.
    EXPECT_EQ(ReadBytes(server_.Home() + "incoming/readme.txt"), "For Secure Site\r\nBy Acme\r\n");
    const std::string trace = ::testing::PrintToString(second.trace);
    EXPECT_TRUE(Contains(trace, "Sending File -> incoming/editor.exe")) << trace;
    EXPECT_FALSE(Contains(trace, server_.Password())) << trace;
    EXPECT_FALSE(Contains(trace, "in clear")) << trace;
}

TEST_F(SftpRun, ABadSftpServerNameFailsOnceInTheRunLog) {
    // Changes the site set up before, then saves and reloads so the run works with the stored
    // name.
    gw->Engines().Current().settings.ftpServer = "sftp://127.0.0.1:22x";
    SaveSite();
    Reload();
    Log log;
    // Verify inside Post lets the bad name through, so the failure is one of the posting itself.
    kx::RunResult r = Post(log);
    EXPECT_EQ(r.failed, 1);
    // Joined by hand because PrintToString would escape the quotes around the server name, and the
    // search below would not find them.
    std::string all;
    for (const auto& line : log.lines) all += line + "\n";
    EXPECT_TRUE(Contains(all, "Secure Site -> FTP error: \"sftp://127.0.0.1:22x\" names no SSH server")) << all;
    // Trying again cannot mend a bad name, so there is one error line even though the settings
    // allow retries.
    EXPECT_EQ(std::count_if(log.trace.begin(), log.trace.end(),
                            [](const std::string& l) { return l.rfind("ERROR: ", 0) == 0; }),
              1)
        << ::testing::PrintToString(log.trace);
}

// Needs no server, so it also runs where the tests above are skipped.
TEST(SshHostKeys, ServerNamesAndKeyTypes) {
    struct Case {
        std::string text;
        bool ok;
        // The host is stored without the brackets of an IPv6 address. Display puts them back and
        // leaves out port 22, while the known-hosts name uses brackets only with another port:
        // [::1] is shown as "[::1]" but looked up as "::1".
        std::string host;
        int port;
        std::string display, knownName;
    } cases[] = {
        {"sftp://files.example", true, "files.example", 22, "files.example", "files.example"},
        {" SFTP://files.example:2222/ ", true, "files.example", 2222, "files.example:2222", "[files.example]:2222"},
        {"127.0.0.1:22", true, "127.0.0.1", 22, "127.0.0.1", "127.0.0.1"},
        {"sftp://[::1]:2022", true, "::1", 2022, "[::1]:2022", "[::1]:2022"},
        {"sftp://[::1]", true, "::1", 22, "[::1]", "::1"},
        {"sftp://[a]b]:22", false, "", 0, "", ""},
        {"sftp://", false, "", 0, "", ""},
        {"sftp://host:", false, "", 0, "", ""},
        {"sftp://host:70000", false, "", 0, "", ""},
        {"sftp://host:12x", false, "", 0, "", ""},
        {"sftp://user@host", false, "", 0, "", ""},
        {"sftp://host/incoming", false, "", 0, "", ""},
    };
    // Spaces around the name, capitals in the scheme and a single closing slash are accepted. A
    // missing host or port, a port above 65535 or with letters after it, a user name and a path
    // are all refused.
    for (const auto& c : cases) {
        kx::SshServer s;
        ASSERT_EQ(kx::ParseSshServer(c.text, s), c.ok) << c.text;
        // After a refusal the contents of s are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(s.host, c.host) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.Display(), c.display) << c.text;
        EXPECT_EQ(s.KnownHostsName(), c.knownName) << c.text;
    }
    // Key data starts with a four-byte length, high byte first, followed by the type name. 0x0b is
    // 11, the length of "ssh-ed25519", and 4 + 11 + 4 gives the 19 bytes passed in. The explicit
    // size is needed because of the zero bytes.
    EXPECT_EQ(kx::SshKeyType(std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19)), "ssh-ed25519");
    // The length says 0x40, which is 64, but only 3 bytes follow, so the result is empty and
    // nothing is read beyond the data.
    EXPECT_EQ(kx::SshKeyType(std::string("\0\0\0\x40ssh", 7)), "") << "a length past the end";
}

}  // namespace
