// The mail client against a real SMTP server on 127.0.0.1 (tests/servers/
// smtp_server.py). What arrives is read back with Python's email package, an
// independent reader, so encodings are checked by decoding, not by shape.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/LocalServer.h"
#include "support/NetEnvironment.h"
#include "support/ServerLog.h"
#include "support/TestCertificate.h"
#include "support/TestSupport.h"
#include "platform/SmtpClient.h"
#include "platform/Transfer.h"

namespace {

using kx::MailMessage;
using kx::SmtpEvents;
using kx::SmtpOptions;
using kxtest::LocalServer;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

// The same constant feeds the server's --reject option and the recipient in
// FailuresReportTheRightEvent, so a change here keeps the two in step.
constexpr const char* kRefused = "nobody@kx.test";
// The one account of the test server.
constexpr const char* kUser = "kx-user";
constexpr const char* kPassword = "kx-secret";

// Prints what a mail reader sees, one "key hexbytes" line per item.
constexpr const char* kReader = R"PY(
import base64, re, sys, email, email.header, email.policy
# From bytes: a file object would go through universal newlines and hide CR LF.
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
def out(k, v):
    if isinstance(v, str):
        v = v.encode('utf-8', 'surrogateescape')
    sys.stdout.write(k + ' ' + v.hex() + '\n')
for k in m.keys():
    out('header', k)
out('subject', str(m['subject']))
f = m['from'].addresses[0]
out('from-name', f.display_name)
out('from-addr', f.addr_spec)
for d in m['from'].defects:
    out('from-defect', type(d).__name__)
# The From line as it stands, unfolded, and its text as a reader shows it:
# encoded words decoded, quoted characters unquoted.
for k, v in m.raw_items():
    if k.lower() == 'from':
        v = v.replace('\r\n', '').replace('\n', '')
        out('from-raw', v)
        text = ''
        for chunk, cs in email.header.decode_header(v):
            if cs:
                text += chunk.decode(cs)
            else:
                chunk = chunk.decode('ascii', 'surrogateescape') if isinstance(chunk, bytes) else chunk
                text += re.sub(r'\\(.)', r'\1', chunk)
        out('from-text', text)
out('to', m['to'].addresses[0].addr_spec)
d = m['date'].datetime
out('date-zoned', '1' if d is not None and d.tzinfo is not None else '0')
out('message-id', str(m['message-id']))
for part in m.walk():
    if part.is_multipart():
        continue
    if part.get_content_disposition() == 'attachment':
        out('attachment', part.get_filename())
        out('attachment-type', part.get_content_type())
        out('attachment-bytes', part.get_payload(decode=True))
    else:
        out('body', part.get_payload(decode=True))
        out('charset', part.get_content_charset() or '')
for p in m.walk():
    for defect in p.defects:
        out('defect', type(defect).__name__)
# Each encoded word must stand alone: short enough, whole characters only.
head = open(sys.argv[1], 'rb').read().split(b'\r\n\r\n', 1)[0]
for w in re.findall(rb'=\?[^?]+\?[Bb]\?[^?]*\?=', head):
    try:
        base64.b64decode(w.split(b'?')[3]).decode('utf-8')
        good = len(w) <= 75
    except ValueError:
        good = False
    if not good:
        out('bad-word', w)
)PY";

using Parsed = std::multimap<std::string, std::string>;

// Two hex digits make one byte, so "4869" gives "Hi" and "" gives "". A lone last digit is dropped
// by the loop bound, and std::stoi throws when a pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Writes kReader to a temporary folder, runs it on the message and turns each printed line back
// into a key and its bytes. When the process cannot be started the result is empty, so One then
// fails on its count. Both paths stand in single quotes because the command goes through a shell.
Parsed ReadMail(const std::string& eml) {
    TempDir tmp;
    WriteBytes(tmp / "reader.py", kReader);
    std::string cmd = "/usr/bin/python3 '" + tmp / "reader.py" + "' '" + eml + "'";
    Parsed parsed;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return parsed;
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    std::size_t pos = 0;
    while (pos < out.size()) {
        auto nl = out.find('\n', pos);
        // Output cut off before its last newline still yields its last line.
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(pos, nl - pos);
        auto sp = line.find(' ');
        // The line splits at the first blank. An empty value, as for a part without a charset, is
        // printed as the key and a blank, and so is kept as an entry with an empty string.
        if (sp != std::string::npos) parsed.emplace(line.substr(0, sp), FromHex(line.substr(sp + 1)));
        pos = nl + 1;
    }
    return parsed;
}

// A multimap keeps equal keys in the order they were inserted, so the values come back in the
// order the reader printed them. Tests rely on this when they compare whole lists of attachments.
std::vector<std::string> All(const Parsed& p, const std::string& key) {
    std::vector<std::string> v;
    for (auto [it, end] = p.equal_range(key); it != end; ++it) v.push_back(it->second);
    return v;
}

// A key that is missing or repeated is a non-fatal failure. The test then goes on with the first
// value or an empty string, so later checks still report.
std::string One(const Parsed& p, const std::string& key) {
    auto v = All(p, key);
    EXPECT_EQ(v.size(), 1u) << key;
    return v.empty() ? std::string() : v[0];
}

// The events of one send, in order; progress is recorded apart.
struct Events {
    std::vector<std::string> order;
    // The tests compare the event names as an exact list, but check the percentages only for range
    // and order. Mixing them would tie the list to how often progress is reported.
    std::vector<int> progress;
    std::vector<std::string> errors;
    std::vector<std::string> rejected;

    // The handlers hold a pointer to this object, so it must stay alive and in place until the
    // send has returned.
    SmtpEvents Make() {
        SmtpEvents e;
        e.onOpen = [this] { order.push_back("open"); };
        e.onPrepare = [this] { order.push_back("prepare"); };
        e.onSending = [this] { order.push_back("sending"); };
        e.onMailSent = [this] { order.push_back("sent"); };
        e.onClosing = [this] { order.push_back("closing"); };
        e.onClosed = [this] { order.push_back("closed"); };
        e.onCancel = [this] { order.push_back("cancel"); };
        e.onError = [this](const std::string& m) {
            order.push_back("error");
            errors.push_back(m);
        };
        e.onAddressRejected = [this](const std::string& a) {
            order.push_back("rejected");
            rejected.push_back(a);
        };
        e.onProgress = [this](int percent) { progress.push_back(percent); };
        return e;
    }
};

// Finds a port that refuses connections: the socket is bound to learn a free number but never
// listens, and is closed again. The caller gets the number in host byte order, ready for a
// "host:port" string.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero sin_port as well; binding to port 0 lets the system pick a free one.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    // bind does not write the chosen port back into the address, so it has to be asked for.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Gives 256 * repeat bytes, running through all byte values in turn. NUL, CR, LF and bytes above
// 0x7F are among them, which a text conversion would damage.
std::string AllBytes(int repeat) {
    std::string s;
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// One server and one spool folder serve the whole suite, so messages of earlier tests stay in the
// spool. Tests therefore compare counts before and after a send and do not expect an empty folder.
// local_ is new for each test, since GoogleTest builds a fresh fixture object every time.
class SmtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first, because Spool() reads dir_ while the server's arguments are put
        // together.
        dir_ = new TempDir;
        server_ = new LocalServer("smtp_server.py", {"--spool", Spool(), "--reject", kRefused, "--user",
                                                     std::string(kUser) + ":" + kPassword});
    }
    static void TearDownTestSuite() {
        // The server goes before its folder: its destructor waits for the process to end, so the
        // spool is not removed under a running server.
        delete server_;
        delete dir_;
    }
    static std::string Spool() { return *dir_ / "spool"; }

    // The spooled messages, oldest first.
    static std::vector<std::string> Spooled() {
        std::vector<std::string> files;
        // directory_iterator throws on a folder that does not exist, so a missing spool counts as
        // no messages.
        if (!std::filesystem::exists(Spool())) return files;
        for (const auto& e : std::filesystem::directory_iterator(Spool()))
            if (e.path().extension() == ".eml") files.push_back(e.path().string());
        // The iterator's order is unspecified. Sorting by path puts the newest message last only
        // while the file names sort by arrival, and SendAndRead takes the last one as its own.
        std::sort(files.begin(), files.end());
        return files;
    }

    static MailMessage Basic() {
        MailMessage m;
        m.fromAddress = "author@kx.test";
        m.fromName = "Ann Author";
        m.to = "editor@kx.test";
        m.subject = "New release";
        m.body = "Hello,\r\nversion 2 is out.\r\n";
        return m;
    }

    SmtpOptions Options() const {
        SmtpOptions o;
        o.server = server_->HostPort();
        o.timeoutSeconds = 20;
        return o;
    }

    // Sends a message that must arrive, and reads it back.
    Parsed SendAndRead(const MailMessage& m) {
        // The spool is shared, so success is measured as exactly one file more than before the
        // send.
        const auto before = Spooled().size();
        Events ev;
        auto st = kx::SmtpSend(m, Options(), ev.Make());
        EXPECT_TRUE(st) << st.message;
        auto files = Spooled();
        EXPECT_EQ(files.size(), before + 1);
        // Without a new file, back() would give an older test's message, or be undefined on an
        // empty list. The empty result makes the caller's One checks fail instead.
        if (files.size() != before + 1) return {};
        // Kept for tests that go on to look at the raw bytes or at the envelope of this message.
        last_ = files.back();
        auto parsed = ReadMail(last_);
        // The text after << is evaluated only when the check fails, which means the list has an
        // entry, so [0] is never taken from an empty list.
        EXPECT_TRUE(All(parsed, "defect").empty()) << All(parsed, "defect")[0];
        EXPECT_TRUE(All(parsed, "bad-word").empty()) << All(parsed, "bad-word")[0];
        return parsed;
    }

    static TempDir* dir_;
    static LocalServer* server_;
    TempDir local_;
    std::string last_;
};

TempDir* SmtpTest::dir_ = nullptr;
LocalServer* SmtpTest::server_ = nullptr;

TEST_F(SmtpTest, MailWithAttachmentsArrivesIntact) {
    MailMessage m = Basic();
    // 5 * 256 = 1280 bytes, with every byte value five times.
    const std::string bin = AllBytes(5);
    WriteBytes(local_ / "data file.bin", bin);
    WriteBytes(local_ / "sub/r\xC3\xA9sum\xC3\xA9.txt", "one\r\ntwo\n");
    // The second path has a folder and a non-ASCII name; only the last path component may arrive
    // as the file name. The order here is the order expected below.
    m.attachments = {local_ / "data file.bin", local_ / "sub/r\xC3\xA9sum\xC3\xA9.txt"};
    m.extraHeaders = {"X-Mailer-Tag: kx-7"};

    auto p = SendAndRead(m);
    EXPECT_EQ(One(p, "subject"), "New release");
    EXPECT_EQ(One(p, "from-name"), "Ann Author");
    EXPECT_EQ(One(p, "from-addr"), "author@kx.test");
    EXPECT_EQ(One(p, "to"), "editor@kx.test");
    EXPECT_EQ(One(p, "date-zoned"), "1");
    EXPECT_EQ(One(p, "body"), m.body);
    EXPECT_EQ(All(p, "attachment"),
              (std::vector<std::string>{"data file.bin", "r\xC3\xA9sum\xC3\xA9.txt"}));
    // The second file mixes CR LF with a bare LF. Both must come back unchanged, so an attachment
    // may not have its line ends converted.
    EXPECT_EQ(All(p, "attachment-bytes"), (std::vector<std::string>{bin, "one\r\ntwo\n"}));
    EXPECT_EQ(All(p, "attachment-type"),
              (std::vector<std::string>{"application/octet-stream", "application/octet-stream"}));
    auto headers = All(p, "header");
    for (const char* h : {"Date", "Message-ID", "MIME-Version", "X-Mailer-Tag"})
        EXPECT_EQ(std::count(headers.begin(), headers.end(), h), 1) << h;

    // The envelope is what the client said in the SMTP dialogue, apart from the headers checked
    // above; a message can have correct headers and still be addressed wrongly.
    const kxtest::LogEntry envelope = kxtest::ReadEnvelope(last_);
    EXPECT_EQ(envelope.Value("mail_from"), "author@kx.test");
    // Fatal on purpose: at() below would throw if the key were missing.
    ASSERT_EQ(envelope.lists.count("rcpt_tos"), 1u);
    EXPECT_EQ(envelope.lists.at("rcpt_tos"), std::vector<std::string>{"editor@kx.test"});
}

// The reader prints a "body" line for each part that is not an attachment, even an empty one. No
// such line means that no text part was sent at all.
TEST_F(SmtpTest, EmptyBodyLeavesOnlyTheAttachments) {
    MailMessage m = Basic();
    m.body.clear();
    WriteBytes(local_ / "only.bin", "xyz");
    m.attachments = {local_ / "only.bin"};
    auto p = SendAndRead(m);
    EXPECT_TRUE(All(p, "body").empty());
    EXPECT_EQ(All(p, "attachment-bytes"), (std::vector<std::string>{"xyz"}));
}

// Two equal messages must differ in this header. The reader prints a missing header as "None",
// which is not empty, so it is the second check that would catch an absent id.
TEST_F(SmtpTest, EveryMessageHasItsOwnId) {
    auto a = One(SendAndRead(Basic()), "message-id");
    auto b = One(SendAndRead(Basic()), "message-id");
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
}

TEST_F(SmtpTest, NonAsciiHeadersAndBodyRoundTrip) {
    MailMessage m = Basic();
    // Longer than one encoded word, with multi-byte characters at every offset.
    m.subject = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E: "
                "\xC3\xA4\xC3\xB6\xC3\xBC \xC3\xA4\xC3\xB6\xC3\xBC \xC3\xA4\xC3\xB6\xC3\xBC "
                "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC and a plain tail";
    m.fromName = "J\xC3\xBCrgen M\xC3\xBCller";
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows: "\x9Fe" would be read as one escape.
    m.body = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\r\n";
    m.extraHeaders = {"X-Note: caf\xC3\xA9"};
    auto p = SendAndRead(m);
    EXPECT_EQ(One(p, "subject"), m.subject);
    EXPECT_EQ(One(p, "from-name"), m.fromName);
    // Basic() sets no charset, so this also pins what a non-ASCII body gets by default.
    EXPECT_EQ(One(p, "charset"), "utf-8");
    EXPECT_EQ(One(p, "body"), m.body);
    // Every header line of the raw message is ASCII.
    std::string raw = ReadBytes(last_);
    std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // the comparison.
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

// A comment after the sender's address, address(comment): encoded words
// for non-ASCII text, quoted parentheses and backslashes for ASCII text, so
// a reader gets the text back and the address parses without a defect.
TEST_F(SmtpTest, CommentAfterTheSenderAddressRoundTrips) {
    const struct {
        const char* what;
        std::string comment;
        std::string raw;  // the From line as sent, where it is fixed
    } cases[] = {
        {"plain", "Ann Author", "author@kx.test(Ann Author)"},
        {"parentheses and a backslash", "Ann (AJ) \\ Co)", "author@kx.test(Ann \\(AJ\\) \\\\ Co\\))"},
        {"non-ASCII", "J\xC3\xBCrgen M\xC3\xBCller", ""},
        {"longer than one encoded word",
         "\xC3\x89lodie-Fran\xC3\xA7oise de la Croix-Saint-\xC3\x89tienne (\xE6\x97\xA5\xE6\x9C\xAC) \\ Co", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MailMessage m = Basic();
        // Basic() sets a name; without it the expected line is just the address with the comment
        // directly behind it.
        m.fromName.clear();
        m.fromComment = c.comment;
        auto p = SendAndRead(m);
        EXPECT_EQ(One(p, "from-addr"), "author@kx.test");
        EXPECT_TRUE(All(p, "from-defect").empty()) << All(p, "from-defect")[0];
        EXPECT_EQ(One(p, "from-text"), "author@kx.test(" + c.comment + ")");
        const std::string raw = One(p, "from-raw");
        if (!c.raw.empty()) {
            EXPECT_EQ(raw, c.raw);
        }
        EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
            << raw;
        EXPECT_EQ(kxtest::ReadEnvelope(last_).Value("mail_from"), "author@kx.test");
    }

    // A line break in the comment starts no header of its own.
    MailMessage m = Basic();
    m.fromComment = "Ann\r\nCc: evil@kx.test";
    auto p = SendAndRead(m);
    auto headers = All(p, "header");
    EXPECT_EQ(std::count(headers.begin(), headers.end(), "Cc"), 0);
    EXPECT_EQ(One(p, "from-addr"), "author@kx.test");
}

TEST_F(SmtpTest, QuotedNamesAndAwkwardBodyLinesRoundTrip) {
    MailMessage m = Basic();
    m.fromName = "Ann \"AJ\" O'Neil \\ Co";
    // Each piece strains the transfer in its own way: 300 characters exceed the 76 allowed per
    // line, a line with only a dot ends the data in SMTP, "=" is the escape sign of
    // quoted-printable, and some mail software alters lines that begin with "From ". The last line
    // has no line end.
    m.body = std::string(300, 'x') + "\r\n" + ".leading dot\r\n" + ".\r\n" + "a = b\r\n" +
             "trailing space \r\n" + "tab\t\r\n" + "From here\r\n" + "no final line end";
    auto p = SendAndRead(m);
    EXPECT_EQ(One(p, "from-name"), m.fromName);
    // A single-part message gains the final line end the wire needs.
    EXPECT_EQ(One(p, "body"), m.body + "\r\n");

    // Relays may cut long lines and strip blanks at line ends: the encoded
    // body must give them neither.
    std::string raw = ReadBytes(last_);
    std::string body = raw.substr(raw.find("\r\n\r\n") + 4);
    std::size_t pos = 0;
    while (pos < body.size()) {
        auto end = body.find("\r\n", pos);
        // Every line must end in CR LF. The check is fatal because npos + 2 wraps round to 1,
        // which would send the loop back to the start of the body for ever.
        ASSERT_NE(end, std::string::npos);
        std::string line = body.substr(pos, end - pos);
        EXPECT_LE(line.size(), 76u) << line;
        // back() is undefined on an empty string, and a blank line has nothing to strip.
        if (!line.empty()) {
            EXPECT_NE(line.back(), ' ') << line;
            EXPECT_NE(line.back(), '\t') << line;
        }
        pos = end + 2;
    }
}

// The requested charset is used when it can hold the text; otherwise the body falls back to UTF-8.
TEST_F(SmtpTest, BodyCharsetFollowsTheText) {
    struct Case {
        const char* body;
        const char* charset;
        const char* expectedCharset;
        const char* expectedBytes;
    };
    // Bodies are given in UTF-8. For ISO-8859-1 the two bytes C3 A9 become the single byte E9,
    // while the euro sign does not exist in that charset, so the text stays UTF-8 and is labelled
    // so. US-ASCII cannot hold C3 A9 either.
    const Case cases[] = {
        {"plain\r\n", "US-ASCII", "us-ascii", "plain\r\n"},
        {"plain\r\n", "ISO-8859-1", "iso-8859-1", "plain\r\n"},
        {"caf\xC3\xA9\r\n", "ISO-8859-1", "iso-8859-1", "caf\xE9\r\n"},
        {"5 \xE2\x82\xAC\r\n", "ISO-8859-1", "utf-8", "5 \xE2\x82\xAC\r\n"},
        {"caf\xC3\xA9\r\n", "US-ASCII", "utf-8", "caf\xC3\xA9\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.body);
        MailMessage m = Basic();
        m.body = c.body;
        m.charset = c.charset;
        auto p = SendAndRead(m);
        EXPECT_EQ(One(p, "charset"), c.expectedCharset);
        EXPECT_EQ(One(p, "body"), c.expectedBytes);
    }
}

TEST_F(SmtpTest, LineBreaksInHeaderValuesAddNoHeaders) {
    MailMessage m = Basic();
    m.subject = "a\r\nBcc: evil@kx.test";
    m.fromName = "Ann\r\nCc: evil@kx.test";
    // The second entry is empty. Written out as a line of its own it would be a blank line, which
    // ends the header block.
    m.extraHeaders = {"X-Tag: v\nReply-To: evil@kx.test", ""};
    auto p = SendAndRead(m);
    auto headers = All(p, "header");
    for (const char* h : {"Bcc", "Cc", "Reply-To"})
        EXPECT_EQ(std::count(headers.begin(), headers.end(), h), 0) << h;
    // CR and LF are each replaced by one blank, so a CR LF leaves two blanks here and the bare LF
    // in X-Tag leaves one.
    EXPECT_EQ(One(p, "subject"), "a  Bcc: evil@kx.test");
    EXPECT_EQ(One(p, "from-name"), "Ann  Cc: evil@kx.test");
    // Looked up in the raw bytes, because the reader prints header names but not the values of
    // extra headers.
    EXPECT_NE(ReadBytes(last_).find("\r\nX-Tag: v Reply-To: evil@kx.test\r\n"), std::string::npos);
}

TEST_F(SmtpTest, GoodSendFiresEventsInOrder) {
    Events ev;
    auto st = kx::SmtpSend(Basic(), Options(), ev.Make());
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(ev.order, (std::vector<std::string>{"open", "prepare", "sending", "sent", "closing", "closed"}));
    // Fatal, since front() and back() below are undefined on an empty list.
    ASSERT_FALSE(ev.progress.empty());
    EXPECT_TRUE(std::is_sorted(ev.progress.begin(), ev.progress.end()));
    EXPECT_GE(ev.progress.front(), 0);
    EXPECT_EQ(ev.progress.back(), 100);
}

TEST_F(SmtpTest, FailuresReportTheRightEvent) {
    MailMessage refused = Basic();
    refused.to = kRefused;
    MailMessage missing = Basic();
    // The file is never created in this test's own folder, so reading it must fail.
    missing.attachments = {local_ / "gone.zip"};
    SmtpOptions closed = Options();
    closed.server = "127.0.0.1:" + std::to_string(ClosedPort());
    SmtpOptions aborting = Options();
    // Asks for the abort from the first time the client calls it.
    aborting.abort = [] { return true; };

    struct Case {
        const char* name;
        MailMessage message;
        SmtpOptions options;
        std::vector<std::string> order;
    };
    // The order shows how far each send got. A missing attachment fails before "sending", while
    // the other three fail after it. A refusal and an abort have events of their own in place of
    // "error", and all four still end with "closing" and "closed".
    const std::vector<Case> cases = {
        {"refused recipient", refused, Options(), {"open", "prepare", "sending", "rejected", "closing", "closed"}},
        {"missing attachment", missing, Options(), {"open", "prepare", "error", "closing", "closed"}},
        {"nothing listening", Basic(), closed, {"open", "prepare", "sending", "error", "closing", "closed"}},
        {"aborted", Basic(), aborting, {"open", "prepare", "sending", "cancel", "closing", "closed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Spooled().size();
        Events ev;
        auto st = kx::SmtpSend(c.message, c.options, ev.Make());
        EXPECT_FALSE(st);
        EXPECT_FALSE(st.message.empty());
        EXPECT_EQ(ev.order, c.order);
        EXPECT_EQ(Spooled().size(), before);
        // Empty for the refused and the aborted send, which fire no error event; their reason is
        // only in the returned status.
        if (!ev.errors.empty()) {
            EXPECT_EQ(ev.errors[0], st.message);
        }
    }

    Events ev;
    auto st = kx::SmtpSend(refused, Options(), ev.Make());
    EXPECT_EQ(ev.rejected, (std::vector<std::string>{kRefused}));
    // The server's SMTP reply code has to reach the caller in the status text.
    EXPECT_NE(st.message.find("550"), std::string::npos) << st.message;
    // The temporary Events lives until the end of the full expression, so the handlers still point
    // to a live object during the send.
    auto gone = kx::SmtpSend(missing, Options(), Events().Make());
    EXPECT_EQ(gone.message, "Unable to read " + local_ / "gone.zip");
}

TEST(SmtpLoopback, OnlyTheLoopbackMayTakeALogonWithoutTls) {
    const struct {
        const char* server;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {" 127.0.0.1:2525 ", true},
        {"smtp://127.0.0.1:25", true},
        {"smtps://127.9.8.7/", true},
        {"localhost", true},
        {"LocalHost:587", true},
        {"[::1]", true},
        {"smtp://[::1]:2525", true},
        {"mail.example.com", false},
        {"smtp://mail.example.com:587", false},
        {"128.0.0.1", false},
        {"10.0.0.1:25", false},
        {"0.0.0.0", false},
        {"[::2]", false},
        {"[::ffff:127.0.0.1]", false},               // loopback only by way of IPv4
        {"127.0.0.1.example.com", false},
        {"localhost.example.com", false},
        {"127.0.0.1@mail.example.com", false},       // a user name, then the real host
        {"smtp://localhost@mail.example.com:25", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::MailServerIsLoopback(c.server), c.loopback) << c.server;

    for (const char* host : {"127.0.0.1", "127.255.255.254", "::1", "[::1]", "LOCALHOST"})
        EXPECT_TRUE(kx::IsLoopbackHost(host)) << host;
    for (const char* host : {"126.255.255.255", "::", "[::1", "localhost.", "127.0.0.1 ", ""})
        EXPECT_FALSE(kx::IsLoopbackHost(host)) << host;
}

TEST_F(SmtpTest, APasswordGoesOnlyOverTlsOrToThisMachine) {
    const std::string authLog = Spool() + "/auth.log";
    // Reads the log anew on each call; the suite shares it, so only the difference across a send
    // means anything.
    const auto logons = [&] { return kxtest::ReadServerLog(authLog).size(); };
    // The same local server, but named so that it does not count as the
    // loopback: it offers no STARTTLS, so a logon must not be tried.
    const std::string port = server_->HostPort().substr(server_->HostPort().rfind(':'));
    const std::string remote = "[::ffff:127.0.0.1]" + port;

    // logonsTried counts attempts and not successes: a wrong password is one try and no mail. An
    // empty error leaves the message text unchecked.
    struct Case {
        const char* name;
        std::string server;
        std::string user, password;
        bool sent;
        std::size_t logonsTried;
        std::string error;
    };
    // The last two rows differ only in the logon. With a password the send must stop before any
    // attempt; without one there is nothing to protect, and the mail goes out in clear.
    const Case cases[] = {
        {"logon on the loopback", server_->HostPort(), kUser, kPassword, true, 1, ""},
        {"wrong password on the loopback", server_->HostPort(), kUser, "wrong", false, 1, ""},
        {"logon elsewhere without STARTTLS", remote, kUser, kPassword, false, 0,
         "The mail server [::ffff:127.0.0.1] does not offer an encrypted connection (STARTTLS); "
         "Kestrix will not send your password in clear."},
        {"no logon elsewhere without STARTTLS", remote, "", "", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spooled = Spooled().size();
        const auto tried = logons();
        SmtpOptions o = Options();
        o.server = c.server;
        o.userName = c.user;
        o.password = c.password;
        Events ev;
        const kx::Status st = kx::SmtpSend(Basic(), o, ev.Make());
        EXPECT_EQ(st.ok, c.sent) << st.message;
        EXPECT_EQ(Spooled().size(), spooled + (c.sent ? 1 : 0));
        EXPECT_EQ(logons(), tried + c.logonsTried);
        if (!c.error.empty()) {
            EXPECT_EQ(st.message, c.error);
            EXPECT_EQ(ev.errors, std::vector<std::string>{c.error});
        }
        if (c.sent) {
            // A mail sent without logon has a null user.
            EXPECT_EQ(kxtest::ReadEnvelope(Spooled().back()).Value("user"), c.user.empty() ? "null" : c.user);
        }
    }
}

// The description is built without reading the attachments, whose paths need not exist. They are
// listed by file name only, and the line break in the subject becomes two blanks, as in a sent
// header.
TEST(SmtpDescribe, ShowsWhatWouldBeSent) {
    MailMessage m;
    m.fromAddress = "author@kx.test";
    m.fromName = "Ann Author";
    m.to = "editor@kx.test";
    m.subject = "Line\r\nbreak";
    m.body = "Body\r\n";
    m.attachments = {"/some/dir/pad.xml", "shot.png"};
    EXPECT_EQ(kx::DescribeMail(m),
              "To: editor@kx.test\r\nFrom: Ann Author <author@kx.test>\r\nSubject: Line  break\r\n"
              "Attachments: pad.xml, shot.png\r\n\r\nBody\r\n");
}

// A mail server that offers STARTTLS with a certificate the test makes.
class SmtpTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        kxtest::MakeTestCertificate(*dir_ / "mail.pem", "IP:127.0.0.1,DNS:localhost");
        server_ = new LocalServer("smtp_server.py", {"--spool", *dir_ / "spool", "--user",
                                                     std::string(kUser) + ":" + kPassword, "--tls-cert",
                                                     *dir_ / "mail.pem"});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }
    static std::size_t SpooledCount() {
        std::size_t n = 0;
        // As in SmtpTest, a spool folder that does not exist yet counts as zero messages.
        if (std::filesystem::exists(*dir_ / "spool"))
            for (const auto& e : std::filesystem::directory_iterator(*dir_ / "spool"))
                n += e.path().extension() == ".eml";
        return n;
    }
    static SmtpOptions Options() {
        SmtpOptions o;
        o.server = server_->HostPort();
        o.timeoutSeconds = 10;
        return o;
    }
    static MailMessage Mail() {
        MailMessage m;
        m.fromAddress = "author@kx.test";
        m.to = "editor@kx.test";
        m.subject = "Over TLS";
        m.body = "Body\r\n";
        return m;
    }
    static TempDir* dir_;
    static LocalServer* server_;
};

TempDir* SmtpTlsTest::dir_ = nullptr;
LocalServer* SmtpTlsTest::server_ = nullptr;

// A certificate that cannot be trusted fails the mail with its reason, in
// the send's error and in the server check alike; nothing goes in clear.
TEST_F(SmtpTlsTest, AnUntrustedCertificateFailsWithItsReason) {
    kxtest::TrustOnly trust("");
    const std::string reason =
        "The certificate of the mail server 127.0.0.1 cannot be trusted: self-signed certificate";
    // Both rounds expect the same failure: a bad certificate stops the mail even when there is no
    // password to protect.
    for (const bool logon : {false, true}) {
        SCOPED_TRACE(logon ? "with a logon" : "without a logon");
        SmtpOptions o = Options();
        if (logon) {
            o.userName = kUser;
            o.password = kPassword;
        }
        const std::size_t before = SpooledCount();
        Events ev;
        const kx::Status st = kx::SmtpSend(Mail(), o, ev.Make());
        EXPECT_EQ(st.message, reason);
        EXPECT_EQ(ev.errors, std::vector<std::string>{reason});
        EXPECT_EQ(SpooledCount(), before);
        EXPECT_EQ(kx::SmtpCheckServer(o).message, reason);
    }
    // The log belongs to the whole suite, so this holds only while no test that logs on has run
    // before. The next test does log on, so the order of the two matters.
    EXPECT_FALSE(kxtest::Exists(*dir_ / "spool/auth.log")) << "a logon was tried";
}

TEST_F(SmtpTlsTest, ATrustedCertificateCarriesTheLogonAndTheMail) {
    kxtest::TrustOnly trust(*dir_ / "mail.pem");
    SmtpOptions o = Options();
    o.userName = kUser;
    o.password = kPassword;
    Events ev;
    const kx::Status st = kx::SmtpSend(Mail(), o, ev.Make());
    ASSERT_TRUE(st) << st.message;
    // Run after the send with the same options. The check must leave no message behind, or the
    // count of one below would fail.
    ASSERT_TRUE(kx::SmtpCheckServer(o)) << kx::SmtpCheckServer(o).message;
    std::vector<std::string> mails;
    for (const auto& e : std::filesystem::directory_iterator(*dir_ / "spool"))
        if (e.path().extension() == ".eml") mails.push_back(e.path().string());
    // Counts the whole spool, so it also needs the earlier test to have delivered nothing. It is
    // fatal because mails[0] follows.
    ASSERT_EQ(mails.size(), 1u);
    const auto envelope = kxtest::ReadEnvelope(mails[0]);
    EXPECT_EQ(envelope.Value("tls"), "true");
    EXPECT_EQ(envelope.Value("user"), kUser);
}

}  // namespace
