// The FTP client against a real FTP server on 127.0.0.1 (tests/servers/
// ftp_server.py), which stores uploads exactly as they crossed the wire and
// logs every command it receives.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/LocalServer.h"
#include "support/NetEnvironment.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"
#include "platform/FtpClient.h"
#include "platform/Transfer.h"

namespace {

using kx::FtpClient;
using kxtest::LocalServer;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;
using Direction = FtpClient::Direction;

// Some checks below spell the name out, as in "USER kx", and must change along with it.
constexpr const char* kUser = "kx";
// Unusual enough that finding it in a trace or on the wire can only mean that it leaked.
constexpr const char* kPassword = "pw-Zq81x";

struct TraceLine {
    Direction direction;
    std::string text;
};

// Everything the client reports, for checking afterwards.
struct Recorder {
    std::vector<TraceLine> trace;
    std::vector<std::pair<int, std::string>> errors;
    int starts = 0;
    int ends = 0;
    std::vector<std::uint64_t> transferred;

    // The callbacks write into this very object, so it must stay alive and in place for as long as
    // a client may call them. Tests may replace single callbacks in the returned set before
    // passing it on.
    FtpClient::Events Events() {
        FtpClient::Events e;
        e.onTrace = [this](Direction d, const std::string& text) { trace.push_back({d, text}); };
        e.onError = [this](int code, const std::string& text) { errors.emplace_back(code, text); };
        e.onStartTransfer = [this] { ++starts; };
        e.onTransfer = [this](std::uint64_t bytes) { transferred.push_back(bytes); };
        e.onEndTransfer = [this] { ++ends; };
        return e;
    }

    bool HasLine(Direction d, const std::string& prefix) const {
        // rfind with position 0 can match at the start of the text only, which makes it a "starts
        // with" check: "USER" finds "USER kx" but not "PASS USER".
        return std::any_of(trace.begin(), trace.end(), [&](const TraceLine& l) {
            return l.direction == d && l.text.rfind(prefix, 0) == 0;
        });
    }
};

// Gives repeat * 256 bytes, so AllBytes(40) is 10240 long. It holds NUL, CR, LF and the bytes
// above 127, so a transfer that ends early or converts line ends shows up.
std::string AllBytes(int repeat) {
    std::string s;
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// Counts whole lines, not parts of them: "USER" does not count "USER kx". A last line without a
// line end counts as well.
int CountLines(const std::string& text, const std::string& line) {
    int n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        // With "a\nb" the second search finds no line end, so the line runs to the end of the
        // text, and pos then becomes 4, past the size of 3, which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        if (text.compare(pos, nl - pos, line) == 0) ++n;
        pos = nl + 1;
    }
    return n;
}

// The server's log without its "-- connected" lines: the commands alone.
std::string CommandsOnly(const std::string& log) {
    std::string out;
    std::size_t pos = 0;
    while (pos < log.size()) {
        auto nl = log.find('\n', pos);
        // Moves past the line end, so that each piece is compared and copied together with its
        // "\n" and the kept lines come out unchanged.
        nl = nl == std::string::npos ? log.size() : nl + 1;
        if (log.compare(pos, nl - pos, "-- connected\n") != 0) out.append(log, pos, nl - pos);
        pos = nl;
    }
    return out;
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    // Binding to port 0, which the zeroed address asks for, makes the system choose a free port.
    // listen() is never called and the socket is closed again, so a connection to that port is
    // refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Goes in as the size of the buffer and comes back as the size of the address, so it cannot be
    // a constant.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------------------
// A well-behaved server.

class FtpSession : public ::testing::Test {
protected:
    // Runs once for the whole suite: the tests share one server and one growing log. A test that
    // checks the log therefore has to compare it with its state before.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // The server refuses uploads into a folder that does not exist, so the one used by the
        // tests has to be made here.
        std::filesystem::create_directories(Root() + "incoming");
        server_ = new LocalServer("ftp_server.py", {"--root", Root(), "--log", Log(), "--user", kUser,
                                                    "--password", kPassword});
    }
    static void TearDownTestSuite() {
        // The server goes first, as its root and its log lie under dir_.
        delete server_;
        delete dir_;
    }

    // Ends in a slash because the tests append the remote name directly, as in Root() +
    // "incoming/x".
    static std::string Root() { return *dir_ / "root/"; }
    static std::string Log() { return *dir_ / "commands.log"; }

    void SetUp() override { client_.SetEvents(rec_.Events()); }

    // An ASSERT leaves just the function it stands in, so a failed logon is recorded here, but the
    // calling test runs on.
    void LogOn() { ASSERT_TRUE(client_.Logon(server_->HostPort(), kUser, kPassword)) << "logon failed"; }

    // Makes a file to upload and returns its path. Using the same name again, as the loops do,
    // replaces the earlier contents.
    std::string Local(const std::string& name, const std::string& bytes) {
        std::string path = local_ / name;
        WriteBytes(path, bytes);
        return path;
    }

    static TempDir* dir_;
    static LocalServer* server_;
    TempDir local_;
    // Declared before client_, so it is destroyed after it and the callbacks have a live object
    // for the client's whole life.
    Recorder rec_;
    FtpClient client_;
};

TempDir* FtpSession::dir_ = nullptr;
LocalServer* FtpSession::server_ = nullptr;

TEST_F(FtpSession, UploadsArriveAsSentOverOneLogon) {
    struct Case {
        const char* remote;
        std::string bytes;
        bool binary;
        // What the server must have stored. ASCII mode turns a bare LF into CRLF, leaves CRLF
        // alone and adds nothing at the end: "a\r\nb\nc" becomes "a\r\nb\r\nc". The name with "%",
        // "#" and "?" must arrive literally and not be taken as parts of a URL.
        std::string expected;
    };
    // The binary LF case after the ASCII ones catches a text mode left on.
    const std::vector<Case> cases = {
        {"incoming/file name.bin", AllBytes(40), true, AllBytes(40)},
        {"incoming/lf.txt", "a\nb\n", false, "a\r\nb\r\n"},
        {"incoming/mixed.txt", "a\r\nb\nc", false, "a\r\nb\r\nc"},
        {"incoming/100% #1?.bin", "a\nb\n", true, "a\nb\n"},
    };
    // Earlier tests have logged on to the same server, so only the difference says how many logons
    // this test made.
    const int usersBefore = CountLines(ReadBytes(Log()), "USER kx");
    LogOn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        // A recorder for each case, so that starts and ends count a single upload.
        Recorder rec;
        client_.SetEvents(rec.Events());
        auto st = client_.Upload(Local("src", c.bytes), c.remote, c.binary);
        ASSERT_TRUE(st) << st.message;
        EXPECT_EQ(ReadBytes(Root() + c.remote), c.expected);
        EXPECT_EQ(rec.starts, 1);
        EXPECT_EQ(rec.ends, 1);
        ASSERT_FALSE(rec.transferred.empty());
        // May exceed the file's size: in ASCII mode the four bytes "a\nb\n" go out as six.
        EXPECT_GE(rec.transferred.back(), c.bytes.size());
        EXPECT_TRUE(rec.errors.empty());
        // The server's closing reply to a finished transfer, so the code of the last command is
        // kept after success too.
        EXPECT_EQ(client_.LastCode(), 226);
    }
    EXPECT_EQ(CountLines(ReadBytes(Log()), "USER kx") - usersBefore, 1) << "the login was not reused";
    client_.Logoff();
    EXPECT_FALSE(client_.LoggedOn());
}

TEST_F(FtpSession, PassiveAndActiveModesBothUpload) {
    struct Case {
        bool passive;
        const char* remote;
        // With EPSV the server opens the data port and the client connects to it; with EPRT the
        // client names a port and the server connects back. Seeing the other command would mean
        // that the client had ignored the mode or fallen back.
        const char* dataCommand;
        const char* otherCommand;
    };
    for (const auto& c : {Case{true, "incoming/passive.bin", "EPSV", "EPRT"},
                          Case{false, "incoming/active.bin", "EPRT", "EPSV"}}) {
        SCOPED_TRACE(c.remote);
        Recorder rec;
        client_.SetEvents(rec.Events());
        // Set before the logon, and each mode gets a logon of its own, so nothing carries over
        // from the mode before.
        client_.SetPassive(c.passive);
        LogOn();
        auto st = client_.Upload(Local("mode.bin", AllBytes(3)), c.remote, true);
        ASSERT_TRUE(st) << st.message;
        EXPECT_EQ(ReadBytes(Root() + c.remote), AllBytes(3));
        EXPECT_TRUE(rec.HasLine(Direction::Client, c.dataCommand));
        EXPECT_FALSE(rec.HasLine(Direction::Client, c.otherCommand));
        client_.Logoff();
    }
}

TEST_F(FtpSession, AcceptsEveryFormOfServerAddress) {
    const std::string hp = server_->HostPort();
    // A bare address, the scheme in either case, a slash at the end and blanks around it must all
    // lead to the same server.
    for (const auto& host : {hp, "ftp://" + hp, "FTP://" + hp + "/", "  " + hp + " "}) {
        SCOPED_TRACE(host);
        auto st = client_.Logon(host, kUser, kPassword);
        EXPECT_TRUE(st) << st.message;
        EXPECT_TRUE(client_.LoggedOn());
        // Without this the next address could look accepted because the session of the last one
        // was still open.
        client_.Logoff();
    }
}

TEST_F(FtpSession, TraceShowsBothSidesButNeitherPasswordNorPayload) {
    LogOn();
    // The marker is searched for in the trace below; it would appear there if the data connection
    // were traced along with the commands.
    const std::string payload = "PAYLOAD-7f3c-MARKER\n";
    ASSERT_TRUE(client_.Upload(Local("p.txt", payload), "incoming/p.txt", true));
    client_.Logoff();

    EXPECT_TRUE(rec_.HasLine(Direction::Client, "USER kx"));
    EXPECT_TRUE(rec_.HasLine(Direction::Server, "220"));
    EXPECT_TRUE(rec_.HasLine(Direction::Server, "230"));
    // STOR carries the last part of the remote path alone, without "incoming/".
    EXPECT_TRUE(rec_.HasLine(Direction::Client, "STOR p.txt"));
    // Exactly one: the login has to be shown, with its password replaced, and not left out of the
    // trace altogether.
    EXPECT_EQ(std::count_if(rec_.trace.begin(), rec_.trace.end(),
                            [](const TraceLine& l) { return l.text == "PASS ****"; }),
              1);
    for (const auto& l : rec_.trace) {
        // Only the protocol: no line of the transfer library's own text.
        EXPECT_NE(l.direction, Direction::Info) << l.text;
        for (const char* start : {"Trying", "Connected to", "*", "Closing connection", "Re-using",
                                  "Entry path", "Hostname"})
            EXPECT_NE(l.text.rfind(start, 0), 0u) << l.text;
        for (const char* inside : {"0x", "inet_ntop", "Connection #"})
            EXPECT_EQ(l.text.find(inside), std::string::npos) << l.text;
        // A command is an upper-case word, a reply starts with its code.
        const auto first = static_cast<unsigned char>(l.text.empty() ? ' ' : l.text[0]);
        // An empty line was turned into a blank above, which is neither a capital nor a digit and
        // so fails here. The cast to unsigned char is needed because isupper and isdigit are
        // undefined for negative values.
        EXPECT_TRUE(l.direction == Direction::Client ? std::isupper(first) : std::isdigit(first))
            << l.text;
        EXPECT_EQ(l.text.find(kPassword), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("PAYLOAD-7f3c"), std::string::npos) << l.text;
        EXPECT_FALSE(l.text.empty());
        // The recorded text is one line without its end, so whoever shows the trace adds line ends
        // of their own.
        EXPECT_EQ(l.text.find_first_of("\r\n"), std::string::npos) << l.text;
    }
}

// The logon goes with the first upload: one control connection, one USER
// and PASS, and no round of its own (no directory change to "/") before the
// files go.
TEST_F(FtpSession, SetLogonLogsOnWithTheFirstUploadOverOneConnection) {
    // The whole log so far. It serves twice: to prove that SetLogon sent nothing, and to cut off
    // what earlier tests left.
    const std::string before = ReadBytes(Log());
    // Stores the address and the login and succeeds without contacting the server; the first
    // upload does the connecting.
    ASSERT_TRUE(client_.SetLogon(server_->HostPort(), kUser, kPassword));
    EXPECT_FALSE(client_.LoggedOn());
    EXPECT_EQ(ReadBytes(Log()), before) << "nothing may be sent before the first upload";

    auto st = client_.Upload(Local("a.bin", AllBytes(8)), "incoming/together-a.bin", true);
    ASSERT_TRUE(st) << st.message;
    EXPECT_TRUE(client_.LoggedOn());
    EXPECT_FALSE(client_.LogonFailed());
    st = client_.Upload(Local("b.txt", "one\ntwo\n"), "incoming/together-b.txt", false);
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(ReadBytes(Root() + "incoming/together-a.bin"), AllBytes(8));
    EXPECT_EQ(ReadBytes(Root() + "incoming/together-b.txt"), "one\r\ntwo\r\n");

    // The log is only appended to, so what follows the old length is this test's own traffic.
    const std::string sent = ReadBytes(Log()).substr(before.size());
    EXPECT_EQ(CountLines(sent, "-- connected"), 1) << sent;
    EXPECT_EQ(CountLines(sent, std::string("USER ") + kUser), 1) << sent;
    EXPECT_EQ(CountLines(sent, "PASS ****"), 1) << sent;
    // Whole lines are counted, so a change into "incoming" does not disturb this; a separate step
    // to the root directory would.
    EXPECT_EQ(CountLines(sent, "CWD /"), 0) << sent;
    EXPECT_EQ(CountLines(sent, "STOR together-a.bin"), 1) << sent;
    // The trace shows the login as a logon of its own did.
    EXPECT_TRUE(rec_.HasLine(Direction::Client, std::string("USER ") + kUser));
    EXPECT_TRUE(rec_.HasLine(Direction::Client, "PASS ****"));
    EXPECT_TRUE(rec_.HasLine(Direction::Server, "230"));
    EXPECT_EQ(rec_.starts, 2);
    EXPECT_EQ(rec_.ends, 2);
    for (const auto& l : rec_.trace) EXPECT_EQ(l.text.find(kPassword), std::string::npos) << l.text;
    client_.Logoff();
    EXPECT_FALSE(client_.LoggedOn());
}

// Failures after the login are the upload's, not the logon's.
TEST_F(FtpSession, SetLogonTellsUploadFailuresFromLogonFailures) {
    ASSERT_TRUE(client_.SetLogon(server_->HostPort(), kUser, kPassword));
    // A local failure comes first: the file cannot be read, so the message names the path and the
    // logon is not blamed.
    const std::string missing = local_ / "not-there.bin";
    auto st = client_.Upload(missing, "incoming/not-there.bin", true);
    EXPECT_EQ(st.message, "Unable to read " + missing);
    EXPECT_FALSE(client_.LogonFailed());

    // Here the login works and the server refuses the folder. The message starts with the reply
    // code, and the client stays logged on.
    st = client_.Upload(Local("x.bin", "x"), "nowhere/x.bin", true);
    EXPECT_EQ(st.message.rfind("550", 0), 0u) << st.message;
    EXPECT_FALSE(client_.LogonFailed());
    EXPECT_TRUE(client_.LoggedOn());

    // A blank address is refused at once. The upload after it fails as well, although the earlier
    // login had worked, and LogonFailed stays false because no logon was attempted.
    EXPECT_EQ(client_.SetLogon("  ", kUser, kPassword).message, "No FTP server given");
    EXPECT_FALSE(client_.Upload(Local("y.bin", "y"), "incoming/y.bin", true));
    EXPECT_FALSE(client_.LogonFailed());
}

TEST_F(FtpSession, UploadIntoMissingDirectoryFailsWithServerReply) {
    LogOn();
    auto st = client_.Upload(Local("x.bin", "x"), "nowhere/deeper/x.bin", true);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message.rfind("550", 0), 0u) << st.message;
    EXPECT_EQ(client_.LastCode(), 550);
    // One refusal gives one error event, with the same code and text as the returned status, so a
    // caller may show either without the two differing.
    ASSERT_EQ(rec_.errors.size(), 1u);
    EXPECT_EQ(rec_.errors[0].first, 550);
    EXPECT_EQ(rec_.errors[0].second, st.message);
    // The end event belongs to completed uploads; a refused one reports its error instead.
    EXPECT_EQ(rec_.ends, 0);
    EXPECT_FALSE(kxtest::Exists(Root() + "nowhere")) << "directories must not be created";

    // The session survives the refusal.
    auto again = client_.Upload(Local("y.bin", "y"), "incoming/after-550.bin", true);
    EXPECT_TRUE(again) << again.message;
}

TEST_F(FtpSession, MissingLocalFileFailsWithoutTouchingTheServer) {
    LogOn();
    // Taken after the logon, so the comparison below covers the upload alone.
    const std::string before = ReadBytes(Log());
    const std::string missing = local_ / "not-there.bin";
    auto st = client_.Upload(missing, "incoming/not-there.bin", true);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message, "Unable to read " + missing);
    // The local file is checked before any command goes out, so a missing one costs no traffic and
    // raises no start event.
    EXPECT_EQ(ReadBytes(Log()), before);
    EXPECT_EQ(rec_.starts, 0);
}

// ---------------------------------------------------------------------------
// Servers and addresses where logging on cannot work.

class FtpLogonFailure : public ::testing::Test {
protected:
    // Three servers fail a logon in three ways: one refuses with 530, one answers 421, and one
    // works normally but turns down a wrong password.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        refusing_ = new LocalServer("ftp_server.py", {"--root", *dir_ / "r1", "--log", *dir_ / "r1.log",
                                                      "--refuse-logon"});
        closing_ = new LocalServer("ftp_server.py", {"--root", *dir_ / "r2", "--log", *dir_ / "r2.log",
                                                     "--reply-421"});
        plain_ = new LocalServer("ftp_server.py", {"--root", *dir_ / "r3", "--log", *dir_ / "r3.log"});
    }
    static void TearDownTestSuite() {
        // The servers go before dir_, since their roots and logs lie in it.
        delete refusing_;
        delete closing_;
        delete plain_;
        delete dir_;
    }
    static TempDir* dir_;
    static LocalServer* refusing_;
    static LocalServer* closing_;
    static LocalServer* plain_;
};

TempDir* FtpLogonFailure::dir_ = nullptr;
LocalServer* FtpLogonFailure::refusing_ = nullptr;
LocalServer* FtpLogonFailure::closing_ = nullptr;
LocalServer* FtpLogonFailure::plain_ = nullptr;

TEST_F(FtpLogonFailure, ServerRepliesAreReportedWithTheirCode) {
    struct Case {
        LocalServer* server;
        const char* password;
        int code;
    };
    for (const auto& c : {Case{refusing_, "secret", 530}, Case{closing_, "secret", 421},
                          Case{plain_, "wrong", 530}}) {
        SCOPED_TRACE(c.code);
        Recorder rec;
        // A new client for each server, so that LastCode cannot be left over from the case before.
        FtpClient client;
        client.SetEvents(rec.Events());
        auto st = client.Logon(c.server->HostPort(), "kx", c.password);
        EXPECT_FALSE(st);
        EXPECT_FALSE(client.LoggedOn());
        EXPECT_EQ(client.LastCode(), c.code);
        // The message opens with the reply code itself, as in "530 ...", which lets a user see
        // that the server said it.
        EXPECT_EQ(st.message.rfind(std::to_string(c.code), 0), 0u) << st.message;
        // The refusal is reported once, not a second time for the failed logon as a whole.
        ASSERT_EQ(rec.errors.size(), 1u);
        EXPECT_EQ(rec.errors[0].first, c.code);
        EXPECT_EQ(rec.errors[0].second, st.message);
    }
}

TEST_F(FtpLogonFailure, ConnectionFailuresCarryNoReplyCode) {
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    // Implicit TLS against a plain server must fail before any credentials go out.
    const std::string tls = "ftps://" + plain_->HostPort();
    // Server r3 is shared with the other tests of this suite, so its log may already hold
    // commands.
    const std::string logBefore = ReadBytes(*dir_ / "r3.log");
    for (const auto& host : {closed, tls}) {
        SCOPED_TRACE(host);
        Recorder rec;
        FtpClient client;
        client.SetEvents(rec.Events());
        // Bounds the wait in case the other side neither answers nor closes.
        client.SetTimeout(10);
        auto st = client.Logon(host, "kx", "secret");
        EXPECT_FALSE(st);
        EXPECT_FALSE(st.message.empty());
        EXPECT_FALSE(client.LoggedOn());
        // Code 0 means that no FTP reply was received. The error event is for replies, so it stays
        // silent here and the status message alone tells what happened.
        EXPECT_EQ(client.LastCode(), 0);
        EXPECT_TRUE(rec.errors.empty());
        EXPECT_FALSE(rec.HasLine(Direction::Client, "PASS"));
    }
    // The TLS attempt does open a connection, which the server logs. Those lines are removed on
    // both sides, so the comparison is about commands.
    EXPECT_EQ(CommandsOnly(ReadBytes(*dir_ / "r3.log")), CommandsOnly(logBefore))
        << "no command may reach the server in clear";
}

// A logon that goes with the upload fails as a logon of its own does, and
// the client says so.
TEST_F(FtpLogonFailure, LogonWithTheUploadFailsAsTheLogon) {
    struct Case {
        std::string host;
        const char* password;
        int code;  // 0: no reply at all
    };
    const Case cases[] = {
        {refusing_->HostPort(), "secret", 530},
        {closing_->HostPort(), "secret", 421},
        {plain_->HostPort(), "wrong", 530},
        {"127.0.0.1:" + std::to_string(ClosedPort()), "secret", 0},
    };
    TempDir local;
    WriteBytes(local / "a.bin", "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.password);
        Recorder rec;
        FtpClient client;
        client.SetEvents(rec.Events());
        client.SetTimeout(10);
        // Succeeds even for the port where nothing listens, since the address is not tried before
        // the upload.
        ASSERT_TRUE(client.SetLogon(c.host, "kx", c.password));
        auto st = client.Upload(local / "a.bin", "a.bin", true);
        EXPECT_FALSE(st);
        EXPECT_FALSE(st.message.empty());
        // Tells the caller that the login failed and not this one file, so trying the next file
        // would not help.
        EXPECT_TRUE(client.LogonFailed());
        EXPECT_FALSE(client.LoggedOn());
        EXPECT_EQ(client.LastCode(), c.code);
        // The login comes before the transfer, so no start may be announced when it fails.
        EXPECT_EQ(rec.starts, 0);
        // Without a reply there is no code to lead the message and no error event; the checks
        // below apply to the cases in which the server spoke.
        if (c.code == 0) {
            EXPECT_TRUE(rec.errors.empty());
            continue;
        }
        EXPECT_EQ(st.message.rfind(std::to_string(c.code), 0), 0u) << st.message;
        ASSERT_EQ(rec.errors.size(), 1u);
        EXPECT_EQ(rec.errors[0].first, c.code);
    }
}

TEST_F(FtpLogonFailure, UploadWithoutLogonFails) {
    TempDir local;
    WriteBytes(local / "a.bin", "a");
    FtpClient client;
    // Neither Logon nor SetLogon was called, so there is no server to go to.
    EXPECT_FALSE(client.Upload(local / "a.bin", "a.bin", true));
    ASSERT_FALSE(client.Logon(refusing_->HostPort(), "kx", "secret"));
    // A failed logon must leave the client as unusable as no logon at all; the upload may not go
    // ahead on the refused connection.
    EXPECT_FALSE(client.Upload(local / "a.bin", "a.bin", true));
}

// ---------------------------------------------------------------------------
// A server that takes uploads slowly, so one can be stopped halfway.

class FtpSlowServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // The slow pace is what lets the abort strike while bytes are still outstanding; a fast
        // server could have the whole file before the client looked.
        server_ = new LocalServer("ftp_server.py", {"--root", *dir_ / "root", "--log", *dir_ / "c.log", "--slow"});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }
    static TempDir* dir_;
    static LocalServer* server_;
};

TempDir* FtpSlowServer::dir_ = nullptr;
LocalServer* FtpSlowServer::server_ = nullptr;

TEST_F(FtpSlowServer, AbortStopsTheUploadAndTheSessionCarriesOn) {
    TempDir local;
    const std::string big = AllBytes(8 * 1024);  // 2 MiB: minutes at the server's pace
    WriteBytes(local / "big.bin", big);
    WriteBytes(local / "small.bin", "small");

    Recorder rec;
    bool armed = true;  // only the big upload is stopped
    bool stop = false;
    FtpClient client;
    auto events = rec.Events();
    // Replaces the recorder's own callback, so it has to record the count itself. The first
    // progress report sets stop, which means that some bytes have gone out before the upload is
    // broken off.
    events.onTransfer = [&](std::uint64_t bytes) {
        rec.transferred.push_back(bytes);
        stop = armed;
    };
    client.SetEvents(events);
    // The client asks this while it transfers, and true ends the upload. The flags are captured by
    // reference, so changing them later steers the same client.
    client.SetAbortCheck([&] { return stop; });
    ASSERT_TRUE(client.Logon(server_->HostPort(), "kx", "secret"));

    auto st = client.Upload(local / "big.bin", "big.bin", true);
    EXPECT_FALSE(st);
    EXPECT_FALSE(st.message.empty());
    EXPECT_EQ(rec.starts, 1);
    // A stopped upload has started but not ended, so starts and ends differ by one.
    EXPECT_EQ(rec.ends, 0);
    ASSERT_FALSE(rec.transferred.empty());
    EXPECT_LT(rec.transferred.back(), big.size());
    // The server keeps the part it received; what matters is that the rest never got there.
    EXPECT_LT(ReadBytes(*dir_ / "root/big.bin").size(), big.size());

    // Both have to be cleared: stop would end the small upload at once, and armed would set stop
    // again at its first progress report.
    armed = stop = false;
    auto next = client.Upload(local / "small.bin", "small.bin", true);
    EXPECT_TRUE(next) << next.message;
    EXPECT_EQ(ReadBytes(*dir_ / "root/small.bin"), "small");
}

}  // namespace

// ---------------------------------------------------------------------------
// Explicit TLS: servers that offer AUTH TLS with a certificate the test
// makes, and a relay in front that records every byte the client sends.

class FtpTlsSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        kxtest::MakeTestCertificate(*dir_ / "good.pem", "IP:127.0.0.1,DNS:localhost");
        kxtest::MakeTestCertificate(*dir_ / "misnamed.pem", "DNS:other.test");
        // Both trusted: the misnamed one fails only on its name.
        WriteBytes(*dir_ / "trusted.pem", ReadBytes(*dir_ / "good.pem") + ReadBytes(*dir_ / "misnamed.pem"));
        // One root for each server, so a file found in one of them shows which server took it.
        for (const char* root : {"tls", "misnamed", "plain"})
            std::filesystem::create_directories(*dir_ / (std::string(root) + "/incoming"));
        tls_ = new LocalServer("ftp_server.py", {"--root", *dir_ / "tls", "--log", TlsLog(), "--user", kUser,
                                                 "--password", kPassword, "--tls-cert", *dir_ / "good.pem"});
        misnamed_ = new LocalServer("ftp_server.py",
                                    {"--root", *dir_ / "misnamed", "--log", *dir_ / "misnamed.log", "--user",
                                     kUser, "--password", kPassword, "--tls-cert", *dir_ / "misnamed.pem"});
        plain_ = new LocalServer("ftp_server.py", {"--root", *dir_ / "plain", "--log", PlainLog(), "--user",
                                                   kUser, "--password", kPassword});
        // Started last because it needs the address of the TLS server. Just the traffic sent
        // through the relay's own address is captured; the tests that use tls_ directly leave no
        // trace in it.
        relay_ = new LocalServer("tcp_relay.py", {"--target", tls_->HostPort(), "--capture", Wire()});
    }
    static void TearDownTestSuite() {
        // The relay goes before the server it forwards to, and the folder with all logs and
        // captures goes last.
        delete relay_;
        delete tls_;
        delete misnamed_;
        delete plain_;
        delete dir_;
    }
    static std::string TlsLog() { return *dir_ / "tls.log"; }
    static std::string PlainLog() { return *dir_ / "plain.log"; }
    static std::string Wire() { return *dir_ / "wire.bin"; }
    static std::string Trusted() { return *dir_ / "trusted.pem"; }

    void SetUp() override {
        auto events = rec_.Events();
        // Added to the recorder's set, which has no such callback. It collects the reasons given
        // when a password is sent unencrypted.
        events.onPasswordInClear = [this](const std::string& why) { inClear_.push_back(why); };
        client_.SetEvents(events);
        client_.SetTimeout(10);
    }

    std::string Local(const std::string& name, const std::string& bytes) {
        std::string path = local_ / name;
        WriteBytes(path, bytes);
        return path;
    }

    static TempDir* dir_;
    static LocalServer* tls_;
    static LocalServer* misnamed_;
    static LocalServer* plain_;
    static LocalServer* relay_;
    TempDir local_;
    Recorder rec_;
    std::vector<std::string> inClear_;
    FtpClient client_;
};

TempDir* FtpTlsSession::dir_ = nullptr;
LocalServer* FtpTlsSession::tls_ = nullptr;
LocalServer* FtpTlsSession::misnamed_ = nullptr;
LocalServer* FtpTlsSession::plain_ = nullptr;
LocalServer* FtpTlsSession::relay_ = nullptr;

// Through the relay: what crossed the wire holds neither the password nor a
// command in clear, and the server took login and files encrypted.
TEST_F(FtpTlsSession, AnOfferedOrRequiredEncryptionCarriesLoginAndFiles) {
    // The server's certificate is self-signed, so it has to be named as trusted or the login would
    // fail, as the untrusted cases below show.
    kxtest::TrustOnly trust(Trusted());
    struct Case {
        kx::FtpTls mode;
        // The last case runs in active mode, where the server opens the data connection; that one
        // has to be encrypted too.
        bool passive;
        std::string remote;
    };
    for (const auto& [mode, passive, remote] :
         {Case{kx::FtpTls::WhenOffered, true, "incoming/offered"}, Case{kx::FtpTls::Required, true, "incoming/req"},
          Case{kx::FtpTls::WhenOffered, false, "incoming/active"}}) {
        SCOPED_TRACE(remote);
        client_.SetPassive(passive);
        // The capture and the log grow over the whole suite, so each case remembers where its own
        // part begins.
        const std::size_t wireBefore = ReadBytes(Wire()).size();
        const std::size_t logBefore = ReadBytes(TlsLog()).size();
        client_.SetTls(mode);
        ASSERT_TRUE(client_.SetLogon(relay_->HostPort(), kUser, kPassword));
        auto st = client_.Upload(Local("a.bin", AllBytes(20)), remote + ".bin", true);
        ASSERT_TRUE(st) << st.message;
        st = client_.Upload(Local("a.txt", "one\ntwo\n"), remote + ".txt", false);
        ASSERT_TRUE(st) << st.message;
        client_.Logoff();
        EXPECT_EQ(ReadBytes(*dir_ / ("tls/" + remote + ".bin")), AllBytes(20));
        EXPECT_EQ(ReadBytes(*dir_ / ("tls/" + remote + ".txt")), "one\r\ntwo\r\n");

        const std::string wire = ReadBytes(Wire()).substr(wireBefore);
        // AUTH TLS itself goes in clear, as it is what asks for the encryption. Finding it proves
        // that the capture works; on an empty capture the searches below would pass without
        // meaning anything.
        EXPECT_NE(wire.find("AUTH TLS"), std::string::npos) << "the relay saw nothing";
        for (const char* clear : {kPassword, "PASS", "USER", "STOR"})
            EXPECT_EQ(wire.find(clear), std::string::npos) << clear << " crossed the wire in clear";
        const std::string log = ReadBytes(TlsLog()).substr(logBefore);
        // The log marks with "[TLS]" the commands that came in encrypted. One USER for two uploads
        // also shows that the login was reused.
        EXPECT_EQ(CountLines(log, std::string("[TLS] USER ") + kUser), 1) << log;
        EXPECT_EQ(CountLines(log, "[TLS] PASS ****"), 1) << log;
        // One for each of the two uploads: encrypting the commands does not by itself encrypt the
        // data connections.
        EXPECT_EQ(CountLines(log, "-- data protected"), 2) << log;
        EXPECT_TRUE(inClear_.empty());
    }
    // The trace shows the login as ever, the password masked.
    EXPECT_TRUE(rec_.HasLine(Direction::Client, "AUTH TLS"));
    // The server's consent to AUTH TLS. PROT P, checked below, then asks for encrypted data
    // connections.
    EXPECT_TRUE(rec_.HasLine(Direction::Server, "234"));
    EXPECT_TRUE(rec_.HasLine(Direction::Client, "PASS ****"));
    EXPECT_TRUE(rec_.HasLine(Direction::Client, "PROT P"));
    for (const auto& l : rec_.trace) EXPECT_EQ(l.text.find(kPassword), std::string::npos) << l.text;
}

// A certificate that cannot be trusted fails with its reason, whether the
// encryption is offered or required: never a fall-back to clear.
TEST_F(FtpTlsSession, AnUntrustedCertificateFailsWithItsReasonBeforeTheLogin) {
    struct Case {
        const char* name;
        std::string trusted;  // "" : the system's certificates only
        LocalServer* server;
        kx::FtpTls mode;
        // The beginning of the expected message. Two of the cases stop at "(" or ": ", where
        // details follow that the test leaves open.
        std::string reason;
    };
    const Case cases[] = {
        {"self-signed, offered", "", tls_, kx::FtpTls::WhenOffered,
         "The certificate of the FTP server 127.0.0.1 cannot be trusted: self-signed certificate"},
        {"self-signed, required", "", tls_, kx::FtpTls::Required,
         "The certificate of the FTP server 127.0.0.1 cannot be trusted: self-signed certificate"},
        {"made out for another name", Trusted(), misnamed_, kx::FtpTls::WhenOffered,
         "The certificate of the FTP server 127.0.0.1 was issued for another host name ("},
        {"trusted certificates that cannot be read", *dir_ / "missing.pem", tls_, kx::FtpTls::WhenOffered,
         "The trusted certificates named by SSL_CERT_FILE (" + *dir_ / "missing.pem" + ") cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and gone at the end of the round, so the trust of one case does
        // not reach the next.
        kxtest::TrustOnly trust(c.trusted);
        const std::string logPath = c.server == tls_ ? TlsLog() : *dir_ / "misnamed.log";
        const std::size_t logBefore = ReadBytes(logPath).size();
        Recorder rec;
        FtpClient client;
        client.SetEvents(rec.Events());
        client.SetTimeout(10);
        client.SetTls(c.mode);

        ASSERT_TRUE(client.SetLogon(c.server->HostPort(), kUser, kPassword));
        auto st = client.Upload(Local("x.bin", "x"), "incoming/x.bin", true);
        // Cut to the length of the reason, so that a mismatch prints both texts, which a plain yes
        // or no would not.
        EXPECT_EQ(st.message.substr(0, c.reason.size()), c.reason);
        EXPECT_TRUE(client.LogonFailed());
        // Set along with LogonFailed, so a caller can tell a failed encryption from a refused name
        // or password.
        EXPECT_TRUE(client.TlsFailed());
        // The text after << is evaluated only when the check fails, so errors[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(rec.errors.empty()) << rec.errors[0].second;

        auto logon = client.Logon(c.server->HostPort(), kUser, kPassword);
        // Logging on directly and checking a path must give the same reason as the upload, word
        // for word, so the user reads one explanation wherever the failure occurs.
        EXPECT_EQ(logon.message, st.message);
        auto check = client.CheckPath(c.server->HostPort(), kUser, kPassword, "incoming");
        EXPECT_EQ(check.message, st.message);

        const std::string log = ReadBytes(logPath).substr(logBefore);
        // One for each of the three attempts above: Upload, Logon and CheckPath. A retry in clear,
        // or a second try by any of them, would change the count or show a USER.
        EXPECT_EQ(CountLines(log, "AUTH TLS"), 3) << log;
        EXPECT_EQ(log.find("USER"), std::string::npos) << log;
        EXPECT_FALSE(kxtest::Exists(*dir_ / "tls/incoming/x.bin"));
    }
}

TEST_F(FtpTlsSession, RequiredEncryptionFailsAtAServerThatOffersNone) {
    const std::size_t logBefore = ReadBytes(PlainLog()).size();
    client_.SetTls(kx::FtpTls::Required);
    const std::string reason =
        "The FTP server 127.0.0.1 does not offer an encrypted connection (AUTH TLS), and encryption is "
        "required: the login was not sent";
    ASSERT_TRUE(client_.SetLogon(plain_->HostPort(), kUser, kPassword));
    auto st = client_.Upload(Local("x.bin", "x"), "incoming/x.bin", true);
    EXPECT_EQ(st.message, reason);
    // The server answered, but the login was withheld on purpose. It still counts as a failed
    // logon, and as a TLS failure.
    EXPECT_TRUE(client_.LogonFailed());
    EXPECT_TRUE(client_.TlsFailed());
    EXPECT_TRUE(rec_.errors.empty());
    EXPECT_EQ(client_.CheckPath(plain_->HostPort(), kUser, kPassword, "incoming").message, reason);

    // Connections without commands are left out, so what remains is what the client said to the
    // server.
    const std::string log = CommandsOnly(ReadBytes(PlainLog()).substr(logBefore));
    // The client has to ask before it gives up; failing without asking would also keep the login
    // back, but for the wrong reason.
    EXPECT_NE(log.find("AUTH TLS"), std::string::npos) << log;
    EXPECT_EQ(log.find("USER"), std::string::npos) << log;
    EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
    EXPECT_FALSE(kxtest::Exists(*dir_ / "plain/incoming/x.bin"));
}

// Without encryption the password goes as it always did, and the client
// says so: "never" with any server, "when offered" with a server that
// offers none.
TEST_F(FtpTlsSession, ALoginInClearIsSaid) {
    struct Case {
        const char* name;
        kx::FtpTls mode;
        LocalServer* server;
        // The folder under dir_ where the file must turn up. For the relay this is the folder of
        // the TLS server behind it.
        std::string serverRoot;
        std::string why;
    };
    const Case cases[] = {
        {"never, through the relay to a TLS server", kx::FtpTls::Never, relay_, "tls",
         "encryption is set to \"never\""},
        {"offered, but the server offers none", kx::FtpTls::WhenOffered, plain_, "plain",
         "the server offers no encryption"},
    };
    kxtest::TrustOnly trust(Trusted());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and outlives a round of the loop, so the first case's
        // reason would otherwise be counted in the second.
        inClear_.clear();
        const std::size_t wireBefore = ReadBytes(Wire()).size();
        client_.SetTls(c.mode);
        ASSERT_TRUE(client_.Logon(c.server->HostPort(), kUser, kPassword));
        auto st = client_.Upload(Local("c.bin", "clear"), "incoming/clear.bin", true);
        ASSERT_TRUE(st) << st.message;
        client_.Logoff();
        EXPECT_EQ(ReadBytes(*dir_ / (c.serverRoot + "/incoming/clear.bin")), "clear");
        // Exactly one warning with the right reason, although a logon and an upload have both
        // taken place.
        EXPECT_EQ(inClear_, std::vector<std::string>{c.why});
        // Going without encryption as the mode allows is not a failure, even where the server was
        // asked and offered none.
        EXPECT_FALSE(client_.TlsFailed());
        // The other server is reached directly, so the capture holds nothing about it.
        if (c.server == relay_) {
            const std::string wire = ReadBytes(Wire()).substr(wireBefore);
            // The opposite of the encrypted case: here the password must be visible, which also
            // shows that the relay would catch it if it leaked there.
            EXPECT_NE(wire.find(std::string("PASS ") + kPassword), std::string::npos) << wire;
            // With "never" the client does not even ask for encryption, although this server would
            // offer it.
            EXPECT_EQ(wire.find("AUTH"), std::string::npos) << wire;
        }
    }
}
