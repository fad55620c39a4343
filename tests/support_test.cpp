// The shared reader of the test servers' logs: the other tests trust what it
// reads back, byte for byte.
#include "support/ServerLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using kxtest::LogEntry;
using kxtest::ParseLogEntry;

namespace {

// Covers each kind of value the reader knows: strings with escapes, an object, lists, and the
// plain words and numbers.
TEST(ServerLogTest, ReadsWhatTheServersWrite) {
    // As Python's json.dumps writes a request and an envelope.
    const LogEntry request = ParseLogEntry(
        R"({"method": "POST", "path": "/a?b=1", "headers": {"Host": "127.0.0.1:80", "X-Q": "say \"hi\""}, )"
        R"("body": "a\r\nb\t\u00b1\u0000\\end"})");
    EXPECT_EQ(request.Value("method"), "POST");
    EXPECT_EQ(request.Value("path"), "/a?b=1");
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // a, CR, LF, b, tab, B1, zero, backslash, e, n, d make 11.
    EXPECT_EQ(request.Value("body"), std::string("a\r\nb\t\xB1\0\\end", 11));
    EXPECT_EQ(request.Value("missing"), "");
    ASSERT_EQ(request.objects.count("headers"), 1u);
    EXPECT_EQ(request.objects.at("headers").at("Host"), "127.0.0.1:80");
    EXPECT_EQ(request.objects.at("headers").at("X-Q"), "say \"hi\"");

    const LogEntry envelope =
        ParseLogEntry(R"({"mail_from": "a@x.example", "rcpt_tos": ["b@y.example", "c@z.example"], "user": null})");
    EXPECT_EQ(envelope.lists.at("rcpt_tos"), (std::vector<std::string>{"b@y.example", "c@z.example"}));
    EXPECT_EQ(envelope.Value("user"), "null");
    EXPECT_EQ(ParseLogEntry(R"({"login": "ann", "success": true, "n": 12})").Value("success"), "true");
    // The key must exist with no items; at() would throw if an empty list were dropped.
    EXPECT_TRUE(ParseLogEntry(R"({"rcpt_tos": []})").lists.at("rcpt_tos").empty());
}

// Each text breaks off or goes wrong at another point: no brace, no member, no closing brace, no
// colon, text after the end, a character beyond one byte, a backslash as the last character, and
// no value.
TEST(ServerLogTest, RefusesWhatIsNotALogLine) {
    for (const char* bad : {"", "{", R"({"a": "b")", R"({"a" "b"})", R"({"a": "b"} x)", R"({"a": "\u0100"})",
                            R"({"a": "b\)", R"({"a": })"})
        EXPECT_THROW(ParseLogEntry(bad), std::runtime_error) << bad;
}

TEST(ServerLogTest, ReadsEveryLineAndFindsMailByRecipient) {
    kxtest::TempDir dir;
    // The blank line between the two entries must not count as one, hence the size of 2 below.
    kxtest::WriteBytes(dir / "requests.log", "{\"path\": \"/1\"}\n\n{\"path\": \"/2\"}\n");
    const auto log = kxtest::ReadServerLog(dir / "requests.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].Value("path"), "/2");
    EXPECT_TRUE(kxtest::ReadServerLog(dir / "none.log").empty());

    // The sender is not a recipient; a mail still being written (.tmp) is not there yet.
    kxtest::WriteBytes(dir / "spool/0002.json", R"({"mail_from": "x@s.example", "rcpt_tos": ["to@r.example"]})");
    // Written after 0002 yet expected first, so the result has to be sorted. The recipient stands
    // second in the list, so the whole list has to be searched.
    kxtest::WriteBytes(dir / "spool/0001.json",
                       R"({"mail_from": "to@r.example", "rcpt_tos": ["o@r.example", "to@r.example"]})");
    // Names the address only as its sender, so it must not be found.
    kxtest::WriteBytes(dir / "spool/0003.json", R"({"mail_from": "to@r.example", "rcpt_tos": ["o@r.example"]})");
    kxtest::WriteBytes(dir / "spool/0004.json.tmp", R"({"mail_from": "", "rcpt_tos": ["to@r.example"]})");
    EXPECT_EQ(kxtest::SpooledMailsTo(dir / "spool", "to@r.example"),
              (std::vector<std::string>{dir / "spool/0001.eml", dir / "spool/0002.eml"}));
    // No .eml file was written; only its path is needed to find the .json beside it.
    EXPECT_EQ(kxtest::ReadEnvelope(dir / "spool/0003.eml").Value("mail_from"), "to@r.example");
}

}  // namespace
