// The checks of a form's reply: decoding it as the server says, finding a
// text in any letter case, the reason a check gives, and the records of the
// requests that the report and the summary show.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ReplyText.h"
#include "reports/RequestRecord.h"
#include "run/ReplyCheck.h"
#include "run/RunSummary.h"
#include "run/SubmissionRun.h"

namespace {

TEST(ReplyText, TheCharsetOfAContentType) {
    const struct {
        const char* contentType;
        const char* charset;
    } cases[] = {
        {"text/html; charset=UTF-8", "utf-8"},
        {"text/html;charset=\"Windows-1252\"", "windows-1252"},
        {"text/html; q=1; CharSet = ISO-8859-2 ", "iso-8859-2"},
        {"text/html", ""},
        {"", ""},
        {"text/html; charset", ""},
        {"text/html; format=flowed", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ContentTypeCharset(c.contentType), c.charset) << c.contentType;
}

TEST(ReplyText, ABodyIsDecodedAsItsServerSays) {
    const struct {
        std::string body;
        const char* contentType;
        std::string text;
    } cases[] = {
        // No charset: UTF-8 when it is, else Windows-1252, as replies always were read.
        {"caf\xC3\xA9", "text/html", "caf\xC3\xA9"},
        {"caf\xE9", "text/html", "caf\xC3\xA9"},
        // Bytes that are UTF-8 by chance, from a page that says Windows-1252.
        {"\xC3\xA9", "text/html; charset=windows-1252", "\xC3\x83\xC2\xA9"},
        {"\x80", "text/html; charset=iso-8859-1", "\xE2\x82\xAC"},
        // A page that says UTF-8 but is not: read as Windows-1252, nothing lost.
        {"caf\xE9", "text/html; charset=utf-8", "caf\xC3\xA9"},
        // A charset of its own, through the system's converter.
        {"\xB9", "text/html; charset=iso-8859-2", "\xC5\xA1"},
        // A charset nobody knows: as if it named none.
        {"caf\xE9", "text/html; charset=x-nothing", "caf\xC3\xA9"},
        // A byte order mark wins over what the header says.
        {"\xEF\xBB\xBF" "caf\xC3\xA9", "text/html; charset=windows-1252", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::DecodeReply(c.body, c.contentType), c.text) << c.contentType;
}

TEST(ReplyText, LinesAreSearchedInAnyLetterCase) {
    const std::vector<std::string> lines = {"<html>", "<p>\xC3\x89" "CHEC: the version is required</p>",
                                            "Thank You"};
    EXPECT_EQ(kx::FindLineFolded(lines, "thank you"), 2u);
    EXPECT_EQ(kx::FindLineFolded(lines, "\xC3\xA9" "chec"), 1u);  // é finds É
    EXPECT_EQ(kx::FindLineFolded(lines, "<HTML>"), 0u);
    EXPECT_FALSE(kx::FindLineFolded(lines, "merci"));
    EXPECT_FALSE(kx::FindLineFolded(lines, ""));
    EXPECT_FALSE(kx::FindLineFolded({}, "x"));
}

TEST(ReplyText, ALongLineIsCutAroundTheText) {
    EXPECT_EQ(kx::ExcerptAround("  <p>Error: no</p>  ", "error", 40), "<p>Error: no</p>");
    const std::string line = std::string(300, 'a') + "Error: the version" + std::string(300, 'b');
    const std::string cut = kx::ExcerptAround(line, "ERROR", 40);
    EXPECT_TRUE(cut.starts_with("...")) << cut;
    EXPECT_TRUE(cut.ends_with("...")) << cut;
    EXPECT_NE(cut.find("Error: the version"), std::string::npos) << cut;
    EXPECT_EQ(cut.size(), 46u);
    // Characters, not bytes: a cut never splits one.
    const std::string wide = std::string(100, 'x') + "\xC3\x89" "chec" + std::string(50, 'y');
    const std::string w = kx::ExcerptAround(wide, "\xC3\xA9" "chec", 20);
    EXPECT_NE(w.find("\xC3\x89" "chec"), std::string::npos) << w;
    EXPECT_EQ(w.size(), 3 + 21 + 3u) << w;  // 20 characters, one of two bytes
}

TEST(ReplyCheck, TheReasonAReplyFails) {
    const std::vector<std::string> refused = {"<html>", "  <p>Error: the version field is required</p>", "</html>"};
    const std::vector<std::string> thanks = {"<p>Thank you, ERROR-free</p>"};
    const struct {
        const char* success;
        const char* failure;
        const std::vector<std::string>* reply;
        std::string reason;
    } cases[] = {
        {"", "", &refused, ""},
        {"", "error:", &refused, "<p>Error: the version field is required</p>"},
        {"thank you", "", &refused, kx::kNoConfirmation},
        {"thank you", "", &thanks, ""},
        {"thank you", "error:", &thanks, ""},
        // The failure text wins over a success text found too.
        {"thank you", "error", &thanks, "<p>Thank you, ERROR-free</p>"},
        // Texts of blanks ask nothing.
        {" ", "  ", &refused, ""},
        {"", "", nullptr, ""},
        {"anything", "", nullptr, kx::kNoConfirmation},
    };
    const std::vector<std::string> none;
    for (const auto& c : cases) {
        kx::HttpPlan plan;
        plan.successText = c.success;
        plan.failureText = c.failure;
        EXPECT_EQ(kx::ReplyRefusal(plan, c.reply ? *c.reply : none), c.reason)
            << "'" << c.success << "' '" << c.failure << "'";
    }
}

TEST(ReplyCheck, WhatThePlanSaysOfItsChecks) {
    const struct {
        const char* success;
        const char* failure;
        const char* text;
    } cases[] = {
        {"", "", ""},
        {"  ", "", ""},
        {"Thanks", "", "reply must contain \"Thanks\""},
        {"", " error: ", "reply must not contain \"error:\""},
        {"Thanks", "error:", "reply must contain \"Thanks\", must not contain \"error:\""},
    };
    for (const auto& c : cases) {
        kx::HttpPlan plan;
        plan.successText = c.success;
        plan.failureText = c.failure;
        EXPECT_EQ(kx::ReplyChecksText(plan), c.text);
    }
}

TEST(RequestRecord, KeepsTheStatusAndTheFirstLinesThatSaySomething) {
    kx::HttpResult reply;
    reply.completed = true;
    reply.status = 200;
    reply.reason = "OK";
    const std::vector<std::string> lines = {"", "one", "   ", "two  ", std::string(300, 'z'), "four", "five",
                                            "six"};
    const kx::HttpRequestRecord r = kx::RecordRequest("POST", "http://x.test/form", reply, lines);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "http://x.test/form");
    EXPECT_EQ(kx::RequestStatusText(r), "200 OK");
    ASSERT_EQ(r.replyStart.size(), kx::kReplyStartLines);
    EXPECT_EQ(r.replyStart[0], "one");
    EXPECT_EQ(r.replyStart[1], "two");
    EXPECT_EQ(r.replyStart[2], std::string(kx::kReplyStartLineChars, 'z') + "...");
    EXPECT_EQ(r.replyStart[4], "five");

    kx::HttpResult none;
    none.error = "connection refused";
    const kx::HttpRequestRecord n = kx::RecordRequest("GET", "http://x.test/", none, {});
    EXPECT_EQ(kx::RequestStatusText(n), "no reply: connection refused");
    EXPECT_TRUE(n.replyStart.empty());
}

TEST(RequestRecord, TheSummaryListsEachRequestOfAStep) {
    kx::RunResult r;
    kx::SiteOutcome site;
    site.site = "Alpha";
    site.submitType = "New";
    kx::StepResult http{"http", kx::StepOutcome::Failed, "no confirmation in the reply"};
    http.requests.push_back({"GET", "http://a.test/form", 200, "OK", "", {"<html>"}});
    http.requests.push_back({"POST", "http://a.test/post", 0, "", "connection reset", {}});
    site.steps = {http, {"email", kx::StepOutcome::NotRun, "an earlier step failed"}};
    r.sites.push_back(site);
    const auto j = nlohmann::json::parse(kx::RunSummaryJson(r));
    const auto& steps = j["sites"][0]["steps"];
    ASSERT_EQ(steps["http"]["requests"].size(), 2u);
    EXPECT_EQ(steps["http"]["requests"][0],
              nlohmann::json::parse(R"({"method":"GET","url":"http://a.test/form","status":200,)"
                                    R"("status_text":"OK","reply_start":["<html>"]})"));
    EXPECT_EQ(steps["http"]["requests"][1],
              nlohmann::json::parse(R"({"method":"POST","url":"http://a.test/post","status":null,)"
                                    R"("error":"connection reset","reply_start":[]})"));
    // A step that sent nothing lists no requests.
    EXPECT_FALSE(steps["email"].contains("requests"));
}

}  // namespace
