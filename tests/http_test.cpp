// Tests of the HTTP client against a real server on 127.0.0.1
// (tests/servers/http_server.py), which logs every request it gets.
#include "support/LocalServer.h"
#include "support/NetEnvironment.h"
#include "support/ServerLog.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"
#include "platform/HttpClient.h"
#include "platform/TextHelpers.h"
#include "platform/Transfer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kxtest::TempDir;

namespace {

// Replies are compared with this byte for byte, CRLF line ends included, so it must match what the
// test server sends for /thanks.html, /pad.xml and the proxied request.
const std::string kOkBody = "<html>OK</html>\r\nThanks for your submission\r\n";

// ---------------------------------------------------------------------------
// A request as the server logged it. The log keeps header names as sent;
// here they are in lower case, as HTTP compares them.

struct LoggedRequest {
    std::string method;
    // Holds the request target as logged: path and query for a direct request, the absolute URL
    // when the server is used as a proxy.
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // Copies the plain fields by name, then the nested "headers" object. An entry without that
    // object gives an empty map. Names that differ just in case fall on one key, and the value
    // read last wins.
    static LoggedRequest From(const kxtest::LogEntry& entry) {
        LoggedRequest r;
        r.method = entry.Value("method");
        r.path = entry.Value("path");
        r.body = entry.Value("body");
        if (const auto it = entry.objects.find("headers"); it != entry.objects.end())
            for (const auto& [name, value] : it->second) r.headers[kx::AsciiLower(name)] = value;
        return r;
    }
    // The lookup is exact, so callers must pass the name in lower case. Has() tells a missing
    // header from one sent with an empty value, which Header() cannot, since it returns "" for
    // both.
    bool Has(const std::string& name) const { return headers.count(name) != 0; }
    std::string Header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// ---------------------------------------------------------------------------

class HttpTest : public ::testing::Test {
protected:
    // One server and one log serve all tests of the fixture, so the log keeps growing and each
    // test has to tell its own requests from earlier ones. The directory comes first because the
    // log path lies in it, and the path must be set before it is passed to the server.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        log_ = *dir_ / "requests.log";
        server_ = std::make_unique<kxtest::LocalServer>("http_server.py",
                                                         std::vector<std::string>{"--log", log_});
    }
    // The reverse of the setup order: the server object goes while the directory that holds its
    // log still exists.
    static void TearDownTestSuite() {
        server_.reset();
        dir_.reset();
    }

    // GoogleTest calls this before each test, which puts the requests of earlier tests behind the
    // mark.
    void SetUp() override { Mark(); }
    // Requests from here on are the ones NewRequests() returns.
    void Mark() { seen_ = Logged().size(); }

    // Every request the server has logged, oldest first.
    static std::vector<kxtest::LogEntry> Logged() { return kxtest::ReadServerLog(log_); }
    // The requests the server got since the test began.
    std::vector<LoggedRequest> NewRequests() const {
        // Reads the whole log again and skips the entries counted at the last Mark(). With 5
        // entries at the mark and 7 now, indexes 5 and 6 are returned, in the order logged.
        std::vector<LoggedRequest> out;
        const auto logged = Logged();
        for (std::size_t i = seen_; i < logged.size(); ++i) out.push_back(LoggedRequest::From(logged[i]));
        return out;
    }
    // The one request of the test.
    LoggedRequest OnlyRequest() const {
        // ASSERT macros need a function returning void, so a wrong count is recorded and the
        // function carries on. With no request it returns an empty one, so the caller's
        // comparisons fail without reading past an empty vector; with several it returns the
        // newest.
        const auto requests = NewRequests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? LoggedRequest{} : requests.back();
    }

    // The path must bring its own leading slash, as nothing is put between the port and it.
    static std::string Url(const std::string& path) { return "http://" + server_->HostPort() + path; }

    // Generous, so only a broken client runs into it.
    static kx::HttpOptions Options() {
        kx::HttpOptions o;
        o.timeoutSeconds = 20;
        return o;
    }

    // Static because SetUpTestSuite() runs before a fixture object exists; GoogleTest makes a new
    // object for each test, so only seen_ starts afresh.
    static std::unique_ptr<TempDir> dir_;
    static std::string log_;
    static std::unique_ptr<kxtest::LocalServer> server_;
    // Number of log entries present at the last Mark(), used as the index of the first new one.
    std::size_t seen_ = 0;
};

std::unique_ptr<TempDir> HttpTest::dir_;
std::string HttpTest::log_;
std::unique_ptr<kxtest::LocalServer> HttpTest::server_;

// ---------------------------------------------------------------------------
// What goes out

TEST_F(HttpTest, PostSendsTheFormBodyExactly) {
    // Over a megabyte: where curl would otherwise hold the body back for a
    // "100 Continue".
    std::string large;
    // Adds fields such as "field0=value%200&" until the size reaches 1200000, so the result ends
    // with a whole field and may run slightly past that size.
    for (int i = 0; large.size() < 1200000; ++i) large += "field" + std::to_string(i) + "=value%20" + std::to_string(i) + "&";
    // The raw bytes case appends its zero byte as a char, because a literal turned into a
    // std::string would end at it. That body is 13 bytes long, and a client that measured it as a
    // C string would send 3.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"form", "name=Kestrix+Pro&desc=caf%E9+%26+more"},
        {"raw bytes", std::string("a=\xe9") + '\0' + "\xff\r\nb=\"q\"\\"},
        {"large", large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own mark, since OnlyRequest() expects exactly one request after it.
        Mark();
        const kx::HttpResult r = kx::HttpPost(Url("/cgi-bin/submit.cgi"), c.body, Options());
        EXPECT_TRUE(r.completed) << r.error;
        EXPECT_EQ(r.status, 200);
        const LoggedRequest req = OnlyRequest();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, "/cgi-bin/submit.cgi");
        EXPECT_EQ(req.Header("content-type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(req.Header("content-length"), std::to_string(c.body.size()));
        EXPECT_FALSE(req.Has("expect"));
        // The size is checked apart and the bodies are compared inside EXPECT_TRUE, so a mismatch
        // in the large case does not print over a megabyte of text.
        EXPECT_EQ(req.body.size(), c.body.size());
        EXPECT_TRUE(req.body == c.body);
    }
}

TEST_F(HttpTest, GetSendsThePathAndQueryAsGiven) {
    // The second target has dot segments that a client could resolve: "/a/b/../c/./d" would then
    // arrive as "/a/c/d". The escapes and the empty value of "y" must also come through unchanged.
    const std::string targets[] = {
        "/submit.php?name=Kestrix&version=1.2.3&desc=two%20words%26more",
        "/a/b/../c/./d?x=%E9&y=",
        "/",
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        Mark();
        const kx::HttpResult r = kx::HttpGet(Url(target), Options());
        EXPECT_TRUE(r.completed) << r.error;
        const LoggedRequest req = OnlyRequest();
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.path, target);
        EXPECT_EQ(req.body, "");
        EXPECT_FALSE(req.Has("content-type"));
    }
}

// ---------------------------------------------------------------------------
// What comes back

TEST_F(HttpTest, ReplyStatusReasonAndBodyAreKept) {
    // All of these count as completed, the 404 and 500 too: completed means that a whole reply
    // arrived, and the caller has to look at status to learn what the site made of the request.
    const struct {
        std::string path;
        long status;
        std::string reason;
        std::string body;
    } cases[] = {
        {"/thanks.html", 200, "OK", kOkBody},
        {"/status/201", 201, "Created", "Status 201\r\nSecond line\r\n"},
        {"/status/404", 404, "Not Found", "Status 404\r\nSecond line\r\n"},
        {"/status/500", 500, "Internal Server Error", "Status 500\r\nSecond line\r\n"},
        // Neither a post nor a get follows a redirect: the reply is the site's answer.
        {"/redirect/status/201", 302, "Found", "Moved\r\n"},
    };
    for (const auto& c : cases) {
        // The server log is not looked at here, so no Mark() is needed between the two methods.
        for (const bool post : {false, true}) {
            SCOPED_TRACE(c.path + (post ? " POST" : " GET"));
            const kx::HttpResult r =
                post ? kx::HttpPost(Url(c.path), "a=1", Options()) : kx::HttpGet(Url(c.path), Options());
            EXPECT_TRUE(r.completed) << r.error;
            EXPECT_FALSE(r.aborted);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.reason, c.reason);
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(r.error, "");
        }
    }
}

TEST_F(HttpTest, SendingIsAnnouncedOnceBeforeTheRequestAndProgressCountsBothWays) {
    const std::string body(5000, 'p');
    std::vector<std::string> events;
    std::vector<std::uint64_t> progress;
    // Filled from inside the onSending callback, so it records how much the server had logged at
    // the moment of the announcement.
    std::size_t loggedWhenSending = 0;
    kx::HttpOptions o = Options();
    // The callbacks capture locals by reference, which works because those locals outlive the
    // HttpPost() call below.
    o.onSending = [&] {
        events.push_back("sending");
        loggedWhenSending = Logged().size();
    };
    o.onProgress = [&](std::uint64_t bytes) {
        events.push_back("progress");
        progress.push_back(bytes);
    };

    const kx::HttpResult r = kx::HttpPost(Url("/submit"), body, o);

    ASSERT_TRUE(r.completed) << r.error;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "sending");
    EXPECT_EQ(std::count(events.begin(), events.end(), "sending"), 1);
    // The server had not seen the request yet when it was announced.
    EXPECT_EQ(loggedWhenSending, seen_);
    EXPECT_EQ(NewRequests().size(), 1u);
    ASSERT_FALSE(progress.empty());
    // Equal neighbours pass, so a repeated count is allowed but a falling one is not. A counter
    // that began again at 0 when the reply started would fail here.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The final count is the 5000 bytes of the form plus the reply body; headers are not part of
    // it.
    EXPECT_EQ(progress.back(), body.size() + r.body.size());
}

TEST_F(HttpTest, UserAgentGoesOutOnlyWhenGiven) {
    for (const std::string agent : {"", "Fenlow"}) {
        SCOPED_TRACE("agent \"" + agent + "\"");
        Mark();
        TempDir dir;
        kx::HttpOptions o = Options();
        o.userAgent = agent;
        EXPECT_TRUE(kx::HttpGet(Url("/get"), o).completed);
        EXPECT_TRUE(kx::HttpPost(Url("/post"), "a=1", o).completed);
        // The download follows the redirect and so makes two requests, while the get and the post
        // make one each: 1 + 1 + 2 = 4.
        EXPECT_TRUE(kx::HttpDownload(Url("/redirect/download"), dir / "f", o).completed);
        const auto requests = NewRequests();
        ASSERT_EQ(requests.size(), 4u);  // the redirect's target too
        for (const auto& req : requests) {
            // Without an agent the header must be absent altogether. The next check alone would
            // not show that, as Header() gives "" for a blank header as well.
            EXPECT_EQ(req.Has("user-agent"), !agent.empty()) << req.path;
            EXPECT_EQ(req.Header("user-agent"), agent) << req.path;
        }
    }
}

// ---------------------------------------------------------------------------
// Failures

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
public:
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one;
    // getsockname() then reads back which it was. The conditions run left to right, so bind() is
    // not tried on a failed socket and the port is not asked for after a failed bind().
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no port");
        port_ = ntohs(a.sin_port);
    }
    // The socket holds the port until here, so the object has to live as long as requests are made
    // to it.
    ~RefusingPort() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(HttpTest, RequestsThatGetNoWholeReplyFail) {
    RefusingPort refusing;
    // Just the silent server gets the short limit of 1 second, which keeps the test quick. The
    // other two are given 20 seconds, as their failure should come from the connection itself.
    const struct {
        const char* name;
        std::string url;
        long timeoutSeconds;
    } cases[] = {
        {"server silent past the timeout", Url("/slow/5"), 1},
        {"connection closed without a reply", Url("/drop"), 20},
        {"connection refused", "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/", 20},
    };
    for (const auto& c : cases) {
        for (const bool post : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (post ? " POST" : " GET"));
            kx::HttpOptions o = Options();
            o.timeoutSeconds = c.timeoutSeconds;
            const kx::HttpResult r = post ? kx::HttpPost(c.url, "a=1", o) : kx::HttpGet(c.url, o);
            EXPECT_FALSE(r.completed);
            EXPECT_FALSE(r.aborted);
            EXPECT_NE(r.error, "");
            // This is the text of a request stopped by the caller's abort callback, so a network
            // failure must not carry it.
            EXPECT_NE(r.error, "Operation cancelled");
        }
    }
}

// A failed request says whether it went out whole, which decides whether
// trying again is safe: a form the site may have taken is never sent twice.
TEST_F(HttpTest, FailuresSayWhetherTheRequestWentOut) {
    RefusingPort refusing;
    // Resets its first connection unread: a post far larger than the socket
    // buffers cannot have gone out whole before the reset came.
    TempDir dir;
    // This server has its own log and is used by just one row of the table, the last. That row
    // must make the first connection to it, because the post after the loop relies on the reset
    // being used up.
    kxtest::LocalServer resetting("http_server.py", {"--log", dir / "reset.log", "--reset-first", "1"});
    // 8u << 20 is 8388608 bytes, 8 MiB.
    const std::string big(8u << 20, 'x');
    const struct {
        const char* name;
        std::string url;
        const std::string* body;  // null: a GET
        long timeoutSeconds;
        // The two flags are opposites in each row. In the reset case part of the post may have
        // left the client, yet it counts as failed before sending, because what matters is whether
        // the request went out whole.
        bool requestSent, failedBeforeSending;
    } cases[] = {
        {"reply never came", Url("/slow/5"), nullptr, 1, true, false},
        {"closed after reading the post", Url("/drop"), &big, 20, true, false},
        {"closed after reading the GET", Url("/drop"), nullptr, 20, true, false},
        {"connection refused", "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/", &big, 20, false, true},
        {"unknown host", "http://nonexistent.invalid/", nullptr, 20, false, true},
        {"reset before the post was read", "http://" + resetting.HostPort() + "/form", &big, 20, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kx::HttpOptions o = Options();
        o.timeoutSeconds = c.timeoutSeconds;
        // The pointer chooses the method: the rows with a null body are sent as a GET.
        const kx::HttpResult r = c.body ? kx::HttpPost(c.url, *c.body, o) : kx::HttpGet(c.url, o);
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(r.requestSent, c.requestSent) << r.error;
        EXPECT_EQ(r.failedBeforeSending, c.failedBeforeSending) << r.error;
    }
    // The reset was the first connection only: the same post goes through now.
    const kx::HttpResult again = kx::HttpPost("http://" + resetting.HostPort() + "/form", "a=1", Options());
    EXPECT_TRUE(again.completed) << again.error;
    EXPECT_TRUE(again.requestSent);
    EXPECT_FALSE(again.failedBeforeSending);
}

// A server that asks to come back says when; the reply itself is whole.
TEST_F(HttpTest, BusyRepliesCarryRetryAfter) {
    // Both posts must use this same URL: the server answers the first with 429 and the next with
    // 200.
    const std::string url = Url("/retryafter/busy/429/7");
    const kx::HttpResult busy = kx::HttpPost(url, "a=1", Options());
    ASSERT_TRUE(busy.completed) << busy.error;
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.retryAfterSeconds, 7);
    EXPECT_TRUE(busy.requestSent);
    const kx::HttpResult later = kx::HttpPost(url, "a=1", Options());
    ASSERT_TRUE(later.completed) << later.error;
    EXPECT_EQ(later.status, 200);
    // Expected to be 0 on the ordinary reply, so the 7 of the earlier one must not carry over.
    EXPECT_EQ(later.retryAfterSeconds, 0);
}

TEST_F(HttpTest, TimeOutCountsFromTheLastByteThatMoved) {
    enum class Kind { Get, Post, Download };
    // All rows have a limit of 1 second, so it is the pattern of the bytes that decides. Taking
    // the numbers in the trickle paths as pieces and milliseconds between them, 8 pieces at 300
    // need over 2 seconds in all but leave no gap near 1 second, while a gap of 4000 is far past
    // it. A limit on the whole transfer would fail the last row.
    const struct {
        const char* name;
        std::string path;
        long timeoutSeconds;
        bool completes;
    } cases[] = {
        {"silent server", "/slow/30", 1, false},
        {"reply that stalls in the middle", "/trickle/2/4000", 1, false},
        {"slow reply with short gaps", "/trickle/8/300", 1, true},
    };
    for (const auto& c : cases) {
        for (const Kind kind : {Kind::Get, Kind::Post, Kind::Download}) {
            SCOPED_TRACE(std::string(c.name) + (kind == Kind::Get ? " GET" : kind == Kind::Post ? " POST" : " download"));
            TempDir dir;
            kx::HttpOptions o = Options();
            o.timeoutSeconds = c.timeoutSeconds;
            const kx::HttpResult r = kind == Kind::Get    ? kx::HttpGet(Url(c.path), o)
                                     : kind == Kind::Post ? kx::HttpPost(Url(c.path), "a=1", o)
                                                          : kx::HttpDownload(Url(c.path), dir / "f", o);
            EXPECT_EQ(r.completed, c.completes) << r.error;
            EXPECT_FALSE(r.aborted);
            if (c.completes) {
                EXPECT_EQ(r.status, 200);
                // A download puts the body in the file, so the 800 bytes are looked for there and
                // not in r.body.
                if (kind == Kind::Download) EXPECT_EQ(kxtest::ReadBytes(dir / "f"), std::string(800, 't'));
                else EXPECT_EQ(r.body, std::string(800, 't'));
            } else {
                // The text is compared whole, and "1 second" in it follows from the limit used in
                // the table; rows with another limit would need another text.
                EXPECT_EQ(r.error, "Timed out: nothing received or sent for 1 second");
                // Holds for the reply that stalls in the middle too, where part of the body may
                // have arrived already.
                EXPECT_FALSE(kxtest::Exists(dir / "f"));
            }
        }
    }
}

TEST_F(HttpTest, AbortStopsATransferInTheMiddle) {
    bool stop = false;
    kx::HttpOptions o = Options();
    // Abort is requested from within the transfer: the first report above zero sets the flag, and
    // the client sees it when it next calls abort. Reports of 0 bytes are passed over, so that
    // something has moved by then.
    o.onProgress = [&](std::uint64_t bytes) {
        if (bytes > 0) stop = true;
    };
    o.abort = [&] { return stop; };

    const kx::HttpResult r = kx::HttpGet(Url("/drip/50"), o);

    EXPECT_TRUE(stop);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.error, "Operation cancelled");
    // The path /drip/3 gives 3000 bytes in the download tests, so /drip/50 would give 50000 if
    // read to its end. A smaller body shows that the transfer was cut short.
    EXPECT_LT(r.body.size(), 50000u);
}

TEST_F(HttpTest, AbortBeforeSendingSendsNothing) {
    bool sending = false;
    kx::HttpOptions o = Options();
    // Abort already says yes at the first call, so neither the announcement nor the request may
    // follow.
    o.abort = [] { return true; };
    o.onSending = [&] { sending = true; };

    const kx::HttpResult r = kx::HttpPost(Url("/submit"), "a=1", o);

    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(sending);
    // A request that did reach the server is logged before its reply, and
    // this one's reply (had there been one) is already over.
    EXPECT_TRUE(kx::HttpGet(Url("/marker"), Options()).completed);
    // Had the post reached the server, it would be in the log as well as the marker, making two
    // entries.
    const auto requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/marker");
}

// ---------------------------------------------------------------------------
// Downloads

TEST_F(HttpTest, DownloadReplacesTheFileOnlyAfterAGoodReply) {
    // The columns written and completed differ for the 404 and 500 rows: those replies arrive
    // whole, but their bodies must not end up in the target file.
    const struct {
        const char* name;
        std::string path;
        bool written;
        bool completed;
    } cases[] = {
        {"200", "/pad.xml", true, true},
        {"redirect followed", "/redirect/redirect/pad.xml", true, true},
        {"404", "/status/404", false, true},
        {"500", "/status/500", false, true},
        {"dropped", "/drop", false, false},
    };
    for (const auto& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing file" : ", new file"));
            TempDir dir;
            const std::string target = dir / "pad.xml";
            if (existing) kxtest::WriteBytes(target, "old contents");
            int sendings = 0;
            kx::HttpOptions o = Options();
            o.onSending = [&] { ++sendings; };

            const kx::HttpResult r = kx::HttpDownload(Url(c.path), target, o);

            EXPECT_EQ(r.completed, c.completed) << r.error;
            EXPECT_EQ(sendings, 1);  // redirects included
            // Stays empty for error replies too, so a caller cannot read the text of a 404 page
            // from the result of a download.
            EXPECT_EQ(r.body, "");
            if (c.written) {
                EXPECT_EQ(r.status, 200);
                EXPECT_EQ(kxtest::ReadBytes(target), kOkBody);
            } else if (existing) {
                EXPECT_EQ(kxtest::ReadBytes(target), "old contents");
            } else {
                EXPECT_FALSE(kxtest::Exists(target));
            }
            if (!c.completed) {
                EXPECT_NE(r.error, "");
            }
            // No temporary file is left behind.
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
            // The directory should hold the target or nothing. A 404 over an existing file leaves
            // 1 entry, a 404 for a new file leaves 0, and a 200 leaves 1 either way.
            EXPECT_EQ(names.size(), (c.written || existing) ? 1u : 0u);
        }
    }
}

// The received bytes go with the size the final reply announced; the body of
// a redirect on the way is not counted.
TEST_F(HttpTest, DownloadReportsReceivedBytesWithTheAnnouncedSize) {
    for (const char* path : {"/drip/3", "/redirect/drip/3"}) {
        SCOPED_TRACE(path);
        TempDir dir;
        // Each pair is the count of bytes received so far and the announced size, in the order
        // reported.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        kx::HttpOptions o = Options();
        o.onReceived = [&](std::uint64_t n, std::uint64_t announced) { reports.emplace_back(n, announced); };

        const kx::HttpResult r = kx::HttpDownload(Url(path), dir / "f", o);

        ASSERT_TRUE(r.completed) << r.error;
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>(3000, 3000)));
        for (const auto& [n, announced] : reports) EXPECT_EQ(announced, 3000u) << n;
        // Pairs compare by their first member and then by their second. As the announced size is
        // the same throughout, this checks that the received count does not fall.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    }
}

// A reply without a Content-Length announces nothing (0), also after a
// redirect whose own reply announced a length.
TEST(HttpDownloadSize, WithoutContentLengthTheAnnouncedSizeIsZero) {
    TempDir dir;
    const std::string body(5000, 'n');
    kxtest::WriteBytes(dir / "www/file.bin", body);
    // Only the www directory is given as the root, while got.bin is written beside it, apart from
    // the files being served.
    kxtest::LocalServer files("file_server.py", {"--root", dir / "www/"});
    for (const char* path : {"/nolength/file.bin", "/redirect/nolength/file.bin"}) {
        SCOPED_TRACE(path);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        kx::HttpOptions o;
        o.timeoutSeconds = 20;
        o.onReceived = [&](std::uint64_t n, std::uint64_t announced) { reports.emplace_back(n, announced); };

        const kx::HttpResult r = kx::HttpDownload("http://" + files.HostPort() + path, dir / "got.bin", o);

        ASSERT_TRUE(r.completed) << r.error;
        EXPECT_EQ(kxtest::ReadBytes(dir / "got.bin"), body);
        ASSERT_FALSE(reports.empty());
        // The received count must still reach the full 5000 although the announced size stays 0,
        // so a caller showing progress cannot divide by that size unchecked.
        EXPECT_EQ(reports.back().first, body.size());
        for (const auto& [n, announced] : reports) EXPECT_EQ(announced, 0u) << n;
    }
}

// A body past the limit stops the request, in memory and into a file, with
// a length announced, without one, or without end; one at the limit is whole.
TEST(HttpBodyLimit, ABodyPastTheLimitIsNotReadFurther) {
    TempDir dir;
    // The two files lie on either side of the limit set below: 100000 bytes is still allowed,
    // 100001 is one too many.
    kxtest::WriteBytes(dir / "www/at.bin", std::string(100000, 'a'));
    kxtest::WriteBytes(dir / "www/over.bin", std::string(100001, 'o'));
    kxtest::LocalServer files("file_server.py", {"--root", dir / "www/"});
    const struct {
        const char* path;
        bool tooLarge;
    } cases[] = {
        {"/at.bin", false},          {"/nolength/at.bin", false}, {"/over.bin", true},
        {"/nolength/over.bin", true}, {"/redirect/over.bin", true}, {"/endless", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        kx::HttpOptions o;
        o.timeoutSeconds = 20;
        o.maxBodyBytes = 100000;
        const std::string url = "http://" + files.HostPort() + c.path;
        // Written anew in each round, so the file saved by an earlier case cannot be taken for the
        // result of this one.
        kxtest::WriteBytes(dir / "got.bin", "old contents");
        const kx::HttpResult got = kx::HttpGet(url, o);
        const kx::HttpResult saved = kx::HttpDownload(url, dir / "got.bin", o);
        EXPECT_EQ(saved.tooLarge, c.tooLarge) << saved.error;
        EXPECT_EQ(saved.completed, !c.tooLarge) << saved.error;
        // "old contents" is 12 bytes long, so that size means the refused download left the file
        // as it was; 100000 is the whole of at.bin.
        EXPECT_EQ(kxtest::ReadBytes(dir / "got.bin").size(), c.tooLarge ? 12u : 100000u);
        // A GET follows no redirect: the redirect's own short body is whole.
        const bool getTooLarge = c.tooLarge && !std::string(c.path).starts_with("/redirect/");
        EXPECT_EQ(got.tooLarge, getTooLarge) << got.error;
        EXPECT_EQ(got.completed, !getTooLarge) << got.error;
        if (getTooLarge) {
            // What was read before the limit was hit is not handed back, so a cut body cannot pass
            // for a whole one. The error names the limit instead.
            EXPECT_TRUE(got.body.empty());
            EXPECT_NE(got.error.find("100000 bytes"), std::string::npos) << got.error;
        }
    }
}

TEST_F(HttpTest, DownloadAbortedKeepsTheOldFile) {
    TempDir dir;
    const std::string target = dir / "big.bin";
    kxtest::WriteBytes(target, "old contents");
    bool stop = false;
    kx::HttpOptions o = Options();
    o.onProgress = [&](std::uint64_t bytes) {
        if (bytes > 0) stop = true;
    };
    o.abort = [&] { return stop; };

    const kx::HttpResult r = kx::HttpDownload(Url("/drip/50"), target, o);

    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(kxtest::ReadBytes(target), "old contents");
    // A default-constructed directory_iterator is the end marker, so this counts the entries: the
    // old file and no partial one beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(HttpTest, DownloadIntoAMissingDirectoryFails) {
    TempDir dir;
    const std::string target = dir / "missing/pad.xml";

    const kx::HttpResult r = kx::HttpDownload(Url("/pad.xml"), target, Options());

    EXPECT_FALSE(r.completed);
    // fileFailed marks a failure on the local side, which a caller could not tell from a network
    // failure by completed alone.
    EXPECT_TRUE(r.fileFailed);
    EXPECT_EQ(r.error, "Unable to write to " + target);
    EXPECT_FALSE(kxtest::Exists(target));
}

TEST_F(HttpTest, NoProxyMeansADirectConnectionWhateverTheEnvironmentSays) {
    RefusingPort refusing;
    // Nothing listens on this port, so a client that took the proxy from the environment would be
    // refused and the request would fail visibly.
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(refusing.Port());
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    // Holds just the variables that were set beforehand; a name missing here is unset again
    // afterwards, not set to an empty value.
    std::map<std::string, std::string> saved;
    for (const char* name : names) {
        // The value is copied into a string before setenv() runs, as the pointer from getenv() may
        // not outlive a change to the variable.
        if (const char* v = std::getenv(name)) saved[name] = v;
        ::setenv(name, deadProxy.c_str(), 1);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");

    const kx::HttpResult r = kx::HttpGet(Url("/direct"), Options());

    for (const char* name : names) {
        if (saved.count(name)) {
            ::setenv(name, saved[name].c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    EXPECT_TRUE(r.completed) << r.error;
    // The plain path also shows a direct connection: a proxy would have been sent the absolute
    // URL.
    EXPECT_EQ(OnlyRequest().path, "/direct");
}

// ---------------------------------------------------------------------------
// Proxy: the test server plays the proxy, so the request for a host that does
// not exist never leaves 127.0.0.1.

TEST_F(HttpTest, ProxyGetsTheAbsoluteUrlAndItsAuthorisation) {
    const struct {
        const char* name;
        std::string user, password;
        bool authorised;
    } cases[] = {
        {"without credentials", "", "", false},
        {"with credentials", "user", "secret", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mark();
        kx::HttpOptions o = Options();
        o.proxy = server_->HostPort();
        o.proxyUserName = c.user;
        o.proxyPassword = c.password;

        // The .invalid domain is reserved and does not resolve, so a reply can come only if the
        // client leaves the host name to the proxy.
        const kx::HttpResult r = kx::HttpGet("http://example.invalid/x?y=1", o);

        EXPECT_TRUE(r.completed) << r.error;
        EXPECT_EQ(r.body, kOkBody);
        // Exactly one request is allowed, so the credentials have to go along with the first one
        // and not after a refusal by the proxy.
        const LoggedRequest req = OnlyRequest();
        EXPECT_EQ(req.path, "http://example.invalid/x?y=1");
        // Names the site asked for, not the address of the proxy that the connection goes to.
        EXPECT_EQ(req.Header("host"), "example.invalid");
        if (c.authorised) {
            EXPECT_EQ(req.Header("proxy-authorization"), "Basic dXNlcjpzZWNyZXQ=");  // user:secret
        } else {
            EXPECT_FALSE(req.Has("proxy-authorization"));
        }
    }
}

// A web server whose certificate is or is not trusted: the failure names the
// certificate and why, for a request and for the check of a form's address.
TEST(HttpsTest, AnUntrustedCertificateSaysWhy) {
    TempDir dir;
    // The certificate covers the address used in the URL, so the name matches and trust is the one
    // thing left to fail.
    kxtest::MakeTestCertificate(dir / "web.pem", "IP:127.0.0.1,DNS:localhost");
    kxtest::LocalServer server("http_server.py",
                               {"--log", dir / "requests.log", "--tls-cert", dir / "web.pem"});
    const std::string url = "https://" + server.HostPort() + "/form";
    kx::HttpOptions options;
    options.timeoutSeconds = 10;
    {
        // Lives until the end of the block, so this trust setting is gone before the next
        // TrustOnly is made.
        kxtest::TrustOnly trust("");
        const std::string reason =
            "The certificate of the web server 127.0.0.1 cannot be trusted: self-signed certificate";
        const kx::HttpResult post = kx::HttpPost(url, "a=1", options);
        EXPECT_FALSE(post.completed);
        EXPECT_EQ(post.error, reason);
        const kx::HttpResult probe = kx::HttpProbe(url, options);
        EXPECT_FALSE(probe.completed);
        EXPECT_EQ(probe.error, reason);
        // Neither the post nor the probe may reach the log: the connection has to fail during the
        // TLS handshake, before the form is sent.
        EXPECT_TRUE(kxtest::ReadServerLog(dir / "requests.log").empty());
    }
    // Same server and certificate as before, now trusted. Being self-signed, the certificate
    // serves as its own root, so listing it is enough.
    kxtest::TrustOnly trust(dir / "web.pem");
    const kx::HttpResult post = kx::HttpPost(url, "a=1", options);
    EXPECT_TRUE(post.completed) << post.error;
    // The count covers the whole test, so 1 also confirms that the two refused calls left nothing
    // behind.
    EXPECT_EQ(kxtest::ReadServerLog(dir / "requests.log").size(), 1u);
}

}  // namespace
