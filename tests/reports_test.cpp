// The report writer: page text, layout on disk, escaping, links and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/Golden.h"
#include "support/TestSupport.h"
#include "platform/Clock.h"
#include "platform/Status.h"
#include "reports/ReportWriter.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// 2024-03-07 14:05:09.007 UTC.
const system_clock::time_point kStart = sys_days{year{2024} / March / 7} + hours{14} + minutes{5} +
                                         seconds{9} + milliseconds{7};
// The stamp names the run directory. Its last field is the milliseconds, padded to two digits at
// least: the 7 ms of kStart give "07", while 445 ms in a later test give "445".
const char* const kStamp = "2024-03-07-14-05-09-07";

// Splits page bytes at CR LF. A terminated last line adds no empty entry, and an unterminated rest
// is marked so that it cannot equal an expected line: "a\r\nb" gives "a" and "b<missing CR LF>". A
// bare LF stays inside its line and so shows up as a difference too.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(pos) + "<missing CR LF>");
            break;
        }
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Compares line by line so a failure names the first differing line.
void ExpectLines(const std::string& path, const std::vector<std::string>& expected) {
    const std::vector<std::string> actual = Lines(kxtest::ReadBytes(path));
    // The shorter length bounds the loop, so a page with missing or extra lines is still compared
    // as far as both go. The size check after it then reports the difference in length.
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1 << " of " << path;
    EXPECT_EQ(actual.size(), expected.size()) << path;
}

// Turns "%XX" back into single bytes, so "a%20b" becomes "a b" and "%C2%B1" the two UTF-8 bytes of
// "±". It expects hex digits after the sign: std::stoi throws when it finds none.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound asks for two characters after the percent sign. A sign too close to the end is
        // copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own increment steps over the sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path a file:// URL names, or nothing for any other URL.
std::optional<std::string> UrlPath(const std::string& url) {
    const std::string scheme = "file://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    return PercentDecode(url.substr(scheme.size()));
}

// Collects the quoted values of one attribute from all tags of the page, in page order. Values
// come back as written, with entities and percent codes still in them.
std::vector<std::string> Attributes(const std::string& text, const std::string& name) {
    std::vector<std::string> values;
    // The name goes into the pattern unescaped and without a word boundary, so it must be free of
    // regex characters and would also match the tail of a longer attribute name.
    const std::regex re(name + "=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1].str());
    return values;
}

// Gives a test its own scratch directory, a clock that moves when the test says so, and UTC as the
// time zone. Times, run directory names and paths on the pages can then be predicted exactly.
class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because setenv may invalidate the pointer getenv returned. An unset
        // TZ leaves oldTz_ empty, which TearDown needs to tell from a TZ set to an empty string.
        if (const char* tz = std::getenv("TZ")) oldTz_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The fixture keeps its own pointer to the clock it installs, so At() moves the same clock
        // the report writer reads.
        clock_ = std::make_shared<kx::FixedClock>(kStart);
        clock_->SetFormats("%m/%d/%Y", "%H:%M:%S");
        kx::SetClock(clock_);
        fs::create_directories(Reports());
        fs::create_directories(Images());
    }

    // Clock and time zone belong to the whole process, so both are put back for the tests that
    // follow. tzset makes the C library read the restored TZ again.
    void TearDown() override {
        kx::SetClock(nullptr);
        if (oldTz_)
            ::setenv("TZ", oldTz_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Both directories end in a slash, and the tests append names to them directly.
    std::string Reports() const { return dir_ / "reports/"; }
    // The space in the directory name makes the image URLs on the pages need encoding, as
    // "work%20space".
    std::string Images() const { return dir_ / "work space/images/"; }
    // Sets the clock to an offset from kStart, not from its present time: At(seconds{5}) after
    // At(seconds{2}) stands at 14:05:14.
    void At(system_clock::duration sinceStart) { clock_->Set(kStart + sinceStart); }

    kxtest::TempDir dir_;
    std::shared_ptr<kx::FixedClock> clock_;
    std::optional<std::string> oldTz_;
};

// The style of site and log pages: their lines wrap, long words too.
const std::string kPageStyle =
    "<style>body { overflow-wrap: anywhere; word-break: break-word; } "
    "body > p { white-space: pre-wrap; } pre.reply { white-space: pre-wrap; }</style>";

// The page text around the values. Banner and back link are the same on every
// site and log page.
std::vector<std::string> PageHead(const std::string& title, const std::string& heading,
                                  const std::string& banner, const std::string& date,
                                  const std::string& time, const std::string& app,
                                  const std::string& mainUrl) {
    // One element is one line of the page. Neighbouring literals without a comma join into a
    // single line, as in the heading row, while the back link breaks after "&lt;&lt;" and goes on
    // in the next element. Values are inserted as given, so callers pass them already escaped or
    // URL-encoded.
    return {
        "<html>",
        "<head>",
        "<title>" + title + "</title>",
        kPageStyle,
        "</head>",
        "<body leftmargin=\"0\" bgcolor=\"#FFFFFF\">",
        "<p><img src=\"" + banner + "\" alt=\".jpg\" WIDTH=\"180\" HEIGHT=\"60\"></p>",
        "<table border=\"0\" cellpadding=\"2\" width=\"581\" cellspacing=\"0\">",
        "  <tr>",
        "    <td width=\"577\" bgcolor=\"#000080\" colspan=\"2\"><p align=\"right\"><font face=\"Arial\" "
        "color=\"#FFFFFF\"><strong>" + heading + "</strong></font></td>",
        "  </tr>",
        "  <tr>",
        "    <td width=\"287\" align=\"right\"><font face=\"Arial\" color=\"#000080\"><small>Date:</small></font></td>",
        "    <td width=\"290\"><small><font face=\"Arial\">" + date + "</font></small></td>",
        "  </tr>",
        "  <tr>",
        "    <td width=\"287\" align=\"right\"><font face=\"Arial\" color=\"#000080\"><small>Time:</small></font></td>",
        "    <td width=\"290\"><small><font face=\"Arial\">" + time + "</font></small></td>",
        "  </tr>",
        "  <tr>",
        "    <td width=\"287\" align=\"right\"><font face=\"Arial\" "
        "color=\"#000080\"><small>Application:</small></font></td>",
        "    <td width=\"290\"><small><font face=\"Arial\">" + app + "</font></small></td>",
        "  </tr>",
        "  <tr>",
        "    <td width=\"577\" colspan=\"2\" bgcolor=\"#000080\"><p align=\"right\"><a href=\"" + mainUrl +
            "\"><font face=\"Arial\" color=\"#FFFFFF\"><strong>&lt;&lt;",
        "Back to Main</strong></font></a></td>",
        "  </tr>",
        "</table>",
    };
}

// The caller takes the text from the report object, so the expected pages follow a change of its
// wording.
std::string Footer(const std::string& text) {
    return "<p><small><font face=\"Arial\" color=\"#400080\">" + text + "</font></small></p>";
}

TEST_F(ReportsTest, SitePagesOfEveryTypeMatchTheirFormatLineForLine) {
    struct Case {
        const char* type;
        bool showsReply;
    };
    const Case cases[] = {{"HTTP", true}, {"FTP", false}, {"EMAIL", false}};
    const std::vector<std::string> reply = {"<html><body>", "Thanks &amp; welcome", "</body></html>"};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string type = c.type;
        At({});
        kx::TReportsFrm reports(Reports(), Images());
        ASSERT_TRUE(reports.BeginReport("Alpha App"));
        reports.CurrentSite = "Alpha";
        At(seconds{2});
        reports.BeginSitePage(type);
        At(seconds{5});
        reports.AddReportLine("Posting data");
        At(seconds{61});
        reports.AddReportLine("Transfer complete");
        ASSERT_TRUE(reports.EndSitePage(type, "Alpha", reply));

        const std::string runDir = Reports() + "Alpha App/" + kStamp + "/";
        const std::string base = "file://" + dir_.Path();
        std::vector<std::string> expected =
            PageHead(type + " ", "Alpha" + type + " Log:", base + "work%20space/images/kxsr.jpg", "03/07/2024",
                     "14:05:11", "Alpha App", base + "reports/Alpha%20App/" + kStamp + "/MainReport.htm");
        expected.push_back("<p><small><font face=\"Arial\">[14:05:14] - Posting data</font></small></p>");
        expected.push_back("<p><small><font face=\"Arial\">[14:06:10] - Transfer complete</font></small></p>");
        if (c.showsReply) {
            expected.push_back("<pre class=\"reply\">");
            expected.push_back("&lt;html&gt;&lt;body&gt;");
            expected.push_back("Thanks &amp;amp; welcome");
            expected.push_back("&lt;/body&gt;&lt;/html&gt;");
            expected.push_back("</pre>");
        }
        expected.push_back(" ");
        expected.push_back(Footer(reports.FooterText));
        expected.push_back("</body>");
        expected.push_back("</html>");
        ExpectLines(runDir + "Alpha _" + type + ".htm", expected);
        EXPECT_FALSE(reports.FooterText.empty());
    }
}

// The whole pages of one fixed run (fixed clock, time zone and formats),
// byte for byte as the golden files in tests/data/reports/ hold them.
// KESTRIX_UPDATE_GOLDEN=1 rewrites those files after a deliberate change.
TEST_F(ReportsTest, PagesOfAFixedRunMatchTheGoldenFiles) {
    // The run covers a success and a failure, characters that need escaping and text outside
    // ASCII, so the golden files pin all of these at once.
    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    // As a run does: the start page, rewritten whole at the end.
    ASSERT_TRUE(reports.WriteStartReport());
    reports.CurrentSite = "Alpha";
    At(seconds{2});
    reports.BeginSitePage("HTTP");
    At(seconds{3});
    reports.AddReportLine("Posting to https://alpha.example/submit?a=1&b=2");
    At(seconds{4});
    reports.AddReportLine("Transfer complete");
    ASSERT_TRUE(reports.EndSitePage("HTTP", "Alpha",
                                    {"<html><body>", "Thanks & welcome, Zo\xC3\xAB", "</body></html>"}));
    // The counts are set by the caller. Ending a site page does not tell the writer whether the
    // transfer succeeded.
    reports.SuccessCount = 1;
    reports.CurrentSite = "Beta \xC2\xB1";
    At(seconds{20});
    reports.BeginSitePage("FTP");
    reports.AddReportLine("530 Login incorrect");
    ASSERT_TRUE(reports.EndSitePage("FTP", "Beta \xC2\xB1"));
    reports.FailCount = 1;
    At(minutes{1} + seconds{30});
    ASSERT_TRUE(reports.WriteMainReport(
        {"Run started", "Alpha: HTTP posted", "Beta \xC2\xB1: FTP failed", "Run finished"}));

    // The pages link their files by absolute path, and the scratch directory
    // is new on every run: its path (as file URLs write it, and as it is) is
    // replaced by a placeholder so the golden files hold no machine's path.
    const auto placeheld = [this](std::string page) {
        for (const std::string& from : {kx::FileUrl(dir_.Path()).substr(7), dir_.Path()})
            for (std::size_t at; (at = page.find(from)) != std::string::npos;)
                page.replace(at, from.size(), "@SCRATCH@/");
        return page;
    };
    const std::pair<std::string, const char*> pages[] = {
        {reports.MainReportPath, "main.htm"},
        {reports.LogReportPath, "log.htm"},
        {reports.RunReportDir + "/Alpha _HTTP.htm", "site-http.htm"},
    };
    for (const auto& [page, golden] : pages) {
        const std::string written = kxtest::ReadBytes(page);
        // An empty read stops the test with the page's path, before the page is compared with a
        // golden file.
        ASSERT_FALSE(written.empty()) << page;
        EXPECT_TRUE(kxtest::MatchesGolden(placeheld(written), std::string(KX_GOLDEN_DIR) + "/" + golden));
    }
}

// A trace line longer than any window (a deep path, a long reply) wraps on
// the page instead of running off it: the page's style wraps its lines and
// breaks long words, and the line is one of the paragraphs it styles.
TEST_F(ReportsTest, LongTraceLinesWrapOnThePage) {
    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    reports.CurrentSite = "Alpha";
    reports.BeginSitePage("FTP");
    // The line tests two things: the 300 letters have no place to break, so the long-word rule is
    // needed, and the three spaces would collapse to one without pre-wrap.
    const std::string deep = "CLIENT: CWD /incoming/" + std::string(300, 'd') + "   /next";
    reports.AddReportLine(deep);
    ASSERT_TRUE(reports.EndSitePage("FTP", "Alpha"));
    const std::string page = kxtest::ReadBytes(reports.RunReportDir + "/Alpha _FTP.htm");

    const std::size_t styleAt = page.find("<style>");
    const std::size_t styleEnd = page.find("</style>");
    ASSERT_NE(styleAt, std::string::npos);
    // The style has to close inside the head. A missing end tag gives npos, the largest value, and
    // fails here as well.
    ASSERT_LT(styleEnd, page.find("</head>"));
    const std::string style = page.substr(styleAt, styleEnd - styleAt);
    // Returns a rule's text from its selector up to the closing brace, or an empty string, in
    // which the searches below find nothing. The brace in the search keeps the selectors apart:
    // "body {" does not match the start of "body > p {".
    const auto rule = [&style](const std::string& selector) {
        const std::size_t at = style.find(selector + " {");
        return at == std::string::npos ? std::string() : style.substr(at, style.find('}', at) - at);
    };
    EXPECT_NE(rule("body > p").find("white-space: pre-wrap"), std::string::npos) << style;
    EXPECT_NE(rule("body").find("overflow-wrap: anywhere"), std::string::npos) << style;

    // The line, spacing and all, in a paragraph of the body itself.
    const std::size_t lineAt = page.find(deep);
    ASSERT_NE(lineAt, std::string::npos);
    // The last CR LF before the text ends the previous page line, and two bytes further the
    // paragraph's own line begins.
    const std::size_t lineStart = page.rfind("\r\n", lineAt) + 2;
    EXPECT_EQ(page.compare(lineStart, 3, "<p>"), 0);
    // The selector "body > p" reaches direct children of the body alone, so a paragraph inside a
    // table cell would miss the style. Starting after the table's end tag rules that out.
    EXPECT_GT(lineStart, page.find("</table>"));
}

// A run killed part-way still leaves a main page: the one written at the
// start, saying the run did not complete, with a log page behind its link.
TEST_F(ReportsTest, StartPageStandsUntilTheEndRewritesIt) {
    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    ASSERT_TRUE(reports.WriteStartReport());
    const std::vector<std::string> start = Lines(kxtest::ReadBytes(reports.MainReportPath));
    // Five spaces of indent mark the completion row; the other value rows on the main page have
    // four or none. The same prefix therefore finds the row on both the start page and the end
    // page.
    const std::string completedRow = "     <td width=\"243\"><small><font face=\"Arial\">";
    EXPECT_NE(std::find(start.begin(), start.end(),
                        completedRow + kx::TReportsFrm::kNotCompleted + "</font></small></td>"),
              start.end());
    const std::vector<std::string> links = Attributes(kxtest::ReadBytes(reports.MainReportPath), "href");
    // No site page has been written yet, so the log link is the single link.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(UrlPath(links[0]), reports.LogReportPath);
    EXPECT_TRUE(kxtest::Exists(reports.LogReportPath));

    At(minutes{3});
    ASSERT_TRUE(reports.WriteMainReport({"Run finished"}));
    const std::vector<std::string> end = Lines(kxtest::ReadBytes(reports.MainReportPath));
    // The end page is the start page with its completion time filled in.
    ASSERT_EQ(end.size(), start.size());
    // With the lengths known to be equal, lines can be compared by index. Exactly one may differ,
    // so anything else that changed between the two writes would fail the test.
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (end[i] != start[i]) differ.push_back(i);
    ASSERT_EQ(differ.size(), 1u);
    EXPECT_EQ(end[differ[0]], completedRow + "14:08:09</font></small></td>");
}

TEST_F(ReportsTest, RunWithoutSitesWritesEmptyMainPageAndLogPage) {
    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    At(minutes{3});
    ASSERT_TRUE(reports.WriteMainReport({"Run started", "Run finished"}));

    const std::string base = "file://" + dir_.Path();
    const std::string runUrl = base + "reports/Alpha%20App/" + kStamp + "/";
    const std::string banner = base + "work%20space/images/kxsr.jpg";
    const std::string runDir = Reports() + "Alpha App/" + kStamp + "/";
    EXPECT_EQ(reports.MainReportPath, runDir + "MainReport.htm");
    EXPECT_EQ(reports.LogReportPath, runDir + "LogReport.htm");

    // The log lines are passed in without times. Their stamps and the time in the page head are
    // all the moment WriteMainReport ran, three minutes after the start at 14:05:09.
    std::vector<std::string> log = PageHead("Alpha App Log File ", "Alpha App Log:", banner, "03/07/2024",
                                            "14:08:09", "Alpha App", runUrl + "MainReport.htm");
    log.push_back("<p><small><font face=\"Arial\">[14:08:09] - Run started</font></small></p>");
    log.push_back("<p><small><font face=\"Arial\">[14:08:09] - Run finished</font></small></p>");
    log.push_back(Footer(reports.FooterText));
    log.push_back("</body>");
    log.push_back("</html>");
    ExpectLines(runDir + "LogReport.htm", log);

    const std::string label = "    <td width=\"149\" align=\"right\"><font face=\"Arial\" color=\"#000080\">";
    // The indent is left out because it varies by row: none before the date, five spaces before
    // the completion time and four before the others.
    const std::string value = "<td width=\"243\"><small><font face=\"Arial\">";
    const std::string end = "</font></small></td>";
    // Commas matter here as in PageHead. In the two count rows the label stands as an element of
    // its own, because the page breaks the line between the opening tags and the label text.
    const std::vector<std::string> main = {
        "<html>",
        "<head>",
        "<title>Submission Report</title>",
        "</head>",
        "<body topmargin=\"0\" leftmargin=\"0\" background=\"" + base + "work%20space/images/back.jpg\">",
        "<blockquote>",
        "  <p><br>",
        "<img src=\"" + banner + "\" alt=\".jpg\" WIDTH=\"180\" HEIGHT=\"60\"></p>",
        "</blockquote>",
        "<table border=\"0\" cellpadding=\"2\" width=\"550\" cellspacing=\"0\">",
        "  <tr>",
        "    <td width=\"546\" bgcolor=\"#000080\" colspan=\"3\"><p align=\"right\"><font face=\"Arial\" "
        "color=\"#FFFFFF\"><strong>Submission Detail</strong></font></td>",
        "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", label + "<small>Date:</small></font></td>",
        value + "03/07/2024" + end, "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", label + "<small>Time Started:</small></font></td>",
        "    " + value + "14:05:09" + end, "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", label + "<small>Time Completed:</small></font></td>",
        "     " + value + "14:08:09" + end, "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", label + "<small>Application:</small></font></td>",
        "    " + value + "Alpha App" + end, "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", label, "<small># of Successful Submissions</small></font></td>",
        "    " + value + "0" + end, "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", label, "<small># of Failed Submissions</small></font></td>",
        "    " + value + "0" + end, "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", "    <td width=\"149\"></td>", "    <td width=\"243\"></td>", "  </tr>",
        "  <tr>",
        "    <td width=\"546\" colspan=\"3\" bgcolor=\"#000080\"><p align=\"right\"><font face=\"Arial\" "
        "color=\"#FFFFFF\"><strong>Submission Log</strong></font></td>",
        "  </tr>",
        "  <tr>",
        "    <td width=\"154\"></td>",
        "    <td width=\"392\" colspan=\"2\"><ul>",
        "      <li><a href=\"" + runUrl + "LogReport.htm\"><small><font face=\"Arial\" color=\"#0000FF\"><u>View "
        "Submission Log</u></font></small></a></li>",
        "    </ul>",
        "    </td>",
        "  </tr>",
        "  <tr>", "    <td width=\"154\"></td>", "    <td width=\"149\"></td>", "    <td width=\"243\"></td>", "  </tr>",
        "  <tr>",
        "    <td width=\"546\" colspan=\"3\" bgcolor=\"#000080\"><p align=\"right\"><strong><font face=\"Arial\" "
        "color=\"#FFFFFF\">Site Responses:</font></strong></td>",
        "  </tr>",
        "  <tr>",
        "    <td width=\"154\"></td>",
        "    <td width=\"392\" colspan=\"2\"><small><font face=\"Arial\" color=\"#400080\"><small>*E-Mail Note: ",
        "    that a successful e-mail only means that the e-mail was sent. However there are many",
        "    circumstances that can cause the mail not to be delivered which are beyond the control of",
        "    Kestrix.</small></font></small>",
        " ",
        Footer(reports.FooterText),
        "</td>",
        "  </tr>",
        "</table>",
        "</body>",
        "</html>",
    };
    ExpectLines(runDir + "MainReport.htm", main);
}

TEST_F(ReportsTest, SiteWithAllTransfersGivesThreePagesListedInOrderWithWorkingLinks) {
    // The images are installed with the program; here they are stand-ins.
    kxtest::WriteBytes(Images() + "kxsr.jpg", "banner");
    kxtest::WriteBytes(Images() + "back.jpg", "tile");

    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    reports.CurrentSite = "Alpha";
    // The order is not alphabetical, so the list below can match only if the main page keeps the
    // order in which the pages were ended.
    for (const char* type : {"FTP", "HTTP", "EMAIL"}) {
        reports.BeginSitePage(type);
        reports.AddReportLine(std::string(type) + " done");
        ASSERT_TRUE(reports.EndSitePage(type, "Alpha", {"OK"}));
    }
    reports.SuccessCount = 1;
    ASSERT_TRUE(reports.WriteMainReport({"Alpha submitted"}));

    const std::string runDir = Reports() + "Alpha App/" + kStamp + "/";
    for (const char* name : {"Alpha _FTP.htm", "Alpha _HTTP.htm", "Alpha _EMAIL.htm"})
        EXPECT_TRUE(kxtest::Exists(runDir + name)) << name;

    const std::string main = kxtest::ReadBytes(reports.MainReportPath);
    // The raw string has the delimiter "re" because the pattern itself contains a bracket followed
    // by a quote, which would end a plain raw string.
    const std::regex entry(R"re(<li><a href="([^"]*)"><font face="Arial" color="#0000FF"><u><small>([^<]*)</small>)re");
    // Pairs of link text and decoded target. A link that is no file URL gets a fixed text as its
    // target, so it fails as a readable mismatch.
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto it = std::sregex_iterator(main.begin(), main.end(), entry); it != std::sregex_iterator(); ++it)
        entries.emplace_back((*it)[2].str(), UrlPath((*it)[1].str()).value_or("not a file URL"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Alpha FTP", runDir + "Alpha _FTP.htm"},
        {"Alpha HTTP", runDir + "Alpha _HTTP.htm"},
        {"Alpha EMAIL", runDir + "Alpha _EMAIL.htm"},
    };
    EXPECT_EQ(entries, expected);
    // The failure count is still 0, so a cell holding 1 can only be the success count.
    EXPECT_NE(main.find("<font face=\"Arial\">1</font>"), std::string::npos);

    // Every link and picture of the main page leads to a file that is there.
    std::vector<std::string> targets = Attributes(main, "href");
    for (const auto& src : Attributes(main, "src")) targets.push_back(src);
    for (const auto& bg : Attributes(main, "background")) targets.push_back(bg);
    // Four links, to the log and the three site pages, and two pictures, the banner and the
    // background. The count keeps the loop from passing on a page where the search missed some.
    ASSERT_EQ(targets.size(), 4u + 2u);
    for (const auto& url : targets) {
        const auto path = UrlPath(url);
        ASSERT_TRUE(path) << url;
        EXPECT_TRUE(fs::is_regular_file(*path)) << url;
    }

    // Every site page and the log page lead back to the main page.
    for (const std::string& page :
         {runDir + "Alpha _FTP.htm", runDir + "Alpha _HTTP.htm", runDir + "Alpha _EMAIL.htm", reports.LogReportPath}) {
        const auto links = Attributes(kxtest::ReadBytes(page), "href");
        ASSERT_EQ(links.size(), 1u) << page;
        const auto path = UrlPath(links[0]);
        ASSERT_TRUE(path) << links[0];
        // equivalent compares the files themselves, so two spellings of the same path count as
        // equal.
        EXPECT_TRUE(fs::equivalent(*path, reports.MainReportPath)) << page;
    }
}

TEST_F(ReportsTest, InsertedValuesAreEscaped) {
    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("A&B <script>"));
    // CurrentSite and the name given to EndSitePage differ on purpose: the first appears in the
    // page heading, the second in the file name and in the main page's list.
    reports.CurrentSite = "S\"<i>";
    reports.BeginSitePage("HTTP");
    reports.AddReportLine("if a < b && c > d");
    // A "±" in the name must not be taken for the list's column separator.
    ASSERT_TRUE(reports.EndSitePage("HTTP", "Site & Co \xC2\xB1", {"<script>alert(\"x\")</script>"}));
    ASSERT_TRUE(reports.WriteMainReport({"<script>run</script> & more"}));

    // File names keep the characters as they are. Escaping applies to page text and percent codes
    // to links, not to the name on disk.
    const std::string site = kxtest::ReadBytes(reports.RunReportDir + "/Site & Co \xC2\xB1 _HTTP.htm");
    const std::string log = kxtest::ReadBytes(reports.LogReportPath);
    const std::string main = kxtest::ReadBytes(reports.MainReportPath);
    ASSERT_FALSE(site.empty());
    ASSERT_FALSE(log.empty());
    ASSERT_FALSE(main.empty());

    struct Case {
        const char* page;
        const std::string* text;
        const char* escaped;
    };
    // The same name is written in two ways on the main page: as text it is HTML-escaped with "±"
    // as the one byte B1, and in the link it is percent-encoded from its UTF-8 bytes C2 B1. The
    // reply case includes the CR LF on both sides, so it must fill a whole line.
    const Case cases[] = {
        {"site", &site, "<strong>S&quot;&lt;i&gt;HTTP Log:</strong>"},
        {"site", &site, ">A&amp;B &lt;script&gt;</font>"},
        {"site", &site, "] - if a &lt; b &amp;&amp; c &gt; d</font>"},
        {"site", &site, "\r\n&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;\r\n"},
        {"log", &log, "<title>A&amp;B &lt;script&gt; Log File </title>"},
        {"log", &log, "] - &lt;script&gt;run&lt;/script&gt; &amp; more</font>"},
        // Pages are stored in the Windows code page: "±" is one byte there.
        {"main", &main, "<small>Site &amp; Co \xB1 HTTP</small>"},
        {"main", &main, "/Site%20%26%20Co%20%C2%B1%20_HTTP.htm\"><font"},
        {"main", &main, ">A&amp;B &lt;script&gt;</font>"},
    };
    for (const Case& c : cases) EXPECT_NE(c.text->find(c.escaped), std::string::npos) << c.page << ": " << c.escaped;
    // The cases show that an escaped form is present. This shows that no raw copy of the inserted
    // tags is left elsewhere on the pages.
    for (const std::string* page : {&site, &log, &main}) {
        EXPECT_EQ(page->find("<script>"), std::string::npos);
        EXPECT_EQ(page->find("<i>"), std::string::npos);
    }
}

// A browser joins bare lines into one; the reply keeps its lines (and its
// indentation) only inside one preformatted block, and an empty reply adds
// no block at all.
TEST_F(ReportsTest, HttpReplyLinesStayLinesInTheBrowser) {
    struct Case {
        std::vector<std::string> reply;
        const char* block;  // what stands between the block's tags, or null for none
    };
    const Case cases[] = {
        {{"first", "second", "third"}, "first\r\nsecond\r\nthird\r\n"},
        {{"OK", "", "  id = 7 </pre>"}, "OK\r\n\r\n  id = 7 &lt;/pre&gt;\r\n"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        kx::TReportsFrm reports(Reports(), Images());
        ASSERT_TRUE(reports.BeginReport("App"));
        reports.CurrentSite = "Alpha";
        reports.BeginSitePage("HTTP");
        ASSERT_TRUE(reports.EndSitePage("HTTP", "Alpha", c.reply));
        const std::string page = kxtest::ReadBytes(reports.RunReportDir + "/Alpha _HTTP.htm");
        const std::string open = "<pre class=\"reply\">\r\n";
        const std::size_t at = page.find(open);
        if (!c.block) {
            EXPECT_EQ(at, std::string::npos) << page;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << page;
        const std::size_t from = at + open.size();
        const std::size_t close = page.find("</pre>", from);
        ASSERT_NE(close, std::string::npos) << page;
        EXPECT_EQ(page.substr(from, close - from), c.block);
    }
}

TEST(UrlAndEscapeTest, EncodesEverythingButUnreservedAndSlash) {
    struct Case {
        const char* path;
        const char* url;
    };
    // Encoding works byte by byte with upper-case hex digits, so FF, which is not valid UTF-8,
    // still has a form. A percent sign in the path becomes "%25" and is not taken for an existing
    // code.
    const Case cases[] = {
        {"/home/u/reports/My App/x/MainReport.htm", "file:///home/u/reports/My%20App/x/MainReport.htm"},
        {"/r/Alpha \xC2\xB1/p.htm", "file:///r/Alpha%20%C2%B1/p.htm"},
        {"/r/#1/100%.htm", "file:///r/%231/100%25.htm"},
        {"/r/Az09-._~/\"<>&'?:=.htm", "file:///r/Az09-._~/%22%3C%3E%26%27%3F%3A%3D.htm"},
        {"/r/\xFF\x01", "file:///r/%FF%01"},
    };
    for (const Case& c : cases) EXPECT_EQ(kx::FileUrl(c.path), c.url) << c.path;
}

TEST(UrlAndEscapeTest, HtmlEscapeCoversMarkupCharacters) {
    // The apostrophe stays as it is; values put inside an attribute must therefore stand in double
    // quotes, as the pages write them.
    EXPECT_EQ(kx::HtmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // Input counts as plain text, so an entity in it is escaped again. Calling this twice on one
    // value would show the entity to the reader.
    EXPECT_EQ(kx::HtmlEscape("&amp;"), "&amp;amp;");
}

TEST_F(ReportsTest, TwoRunsGiveSiblingRunDirectoriesAndFreshLists) {
    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    reports.CurrentSite = "Alpha";
    reports.BeginSitePage("FTP");
    ASSERT_TRUE(reports.EndSitePage("FTP", "Alpha"));
    reports.FailCount = 1;
    ASSERT_TRUE(reports.WriteMainReport({}));
    // Takes a copy, because the next BeginReport gives RunReportDir a new value.
    const std::string first = reports.RunReportDir;

    // 7 ms plus 438 ms makes 445 ms, which gives a last field of three digits and a start time of
    // 14:15:09.
    At(minutes{10} + milliseconds{438});
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    // The same object serves both runs, so BeginReport has to clear what the first one left: its
    // list of pages and its counts.
    EXPECT_TRUE(reports.FinalSubsList.empty());
    EXPECT_EQ(reports.FailCount, 0);
    EXPECT_EQ(reports.TimeStarted, "14:15:09");
    ASSERT_TRUE(reports.WriteMainReport({}));

    EXPECT_EQ(first, Reports() + "Alpha App/" + kStamp);
    EXPECT_EQ(reports.RunReportDir, Reports() + "Alpha App/2024-03-07-14-15-09-445");
    EXPECT_TRUE(kxtest::Exists(first + "/MainReport.htm"));
    EXPECT_TRUE(kxtest::Exists(first + "/Alpha _FTP.htm"));
    EXPECT_TRUE(kxtest::Exists(reports.MainReportPath));
    EXPECT_FALSE(kxtest::Exists(reports.RunReportDir + "/Alpha _FTP.htm"));
}

TEST_F(ReportsTest, RunDirectoryThatCannotBeMadeIsReported) {
    // A file stands where the application's report directory goes.
    kxtest::WriteBytes(Reports() + "Alpha App", "in the way");
    kx::TReportsFrm reports(Reports(), Images());
    const kx::Status st = reports.BeginReport("Alpha App");
    EXPECT_FALSE(st);
    // RunReportDir is set even when the directory cannot be made, so the message can name it.
    EXPECT_EQ(st.message, "Unable to write to " + reports.RunReportDir);
    // Going on after the failed start gives a failure again and leaves no page behind.
    const kx::Status main = reports.WriteMainReport({"line"});
    EXPECT_FALSE(main);
    EXPECT_FALSE(kxtest::Exists(reports.MainReportPath));
}

TEST_F(ReportsTest, SitePagesAreSyncedTogetherAtTheEndOfTheRun) {
    kx::TReportsFrm reports(Reports(), Images());
    ASSERT_TRUE(reports.BeginReport("Alpha App"));
    ASSERT_TRUE(reports.WriteStartReport());
    for (const char* site : {"Alpha", "Bravo", "Charlie"}) {
        reports.CurrentSite = site;
        reports.BeginSitePage("HTTP");
        reports.AddReportLine("line");
        ASSERT_TRUE(reports.EndSitePage("HTTP", site, {"reply"}));
    }
    // Whole pages and nothing else, before any sync.
    std::vector<std::string> names;
    // Directory order is unspecified, so the names are sorted before the comparison. Comparing the
    // full list also catches leftover temporary files.
    for (const auto& e : fs::directory_iterator(reports.RunReportDir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha _HTTP.htm", "Bravo _HTTP.htm", "Charlie _HTTP.htm",
                                               "LogReport.htm", "MainReport.htm"}));
    EXPECT_NE(kxtest::ReadBytes(reports.RunReportDir + "/Bravo _HTTP.htm").find("</html>"), std::string::npos);

    // The end syncs every page of the run: one that is gone by then is named.
    const std::string bravo = reports.RunReportDir + "/Bravo _HTTP.htm";
    // The page was saved without error, so its removal can come to light only when the end of the
    // run returns to it.
    fs::remove(bravo);
    const kx::Status main = reports.WriteMainReport({"done"});
    EXPECT_EQ(main.message, "Unable to write to " + bravo);
    // Charlie comes after the lost page, so finding it shows that the main page was written in
    // full although the status is a failure.
    EXPECT_NE(kxtest::ReadBytes(reports.MainReportPath).find("Charlie"), std::string::npos);
    // Synced once: a later sync has nothing left to do.
    EXPECT_TRUE(reports.SyncPages());
}

TEST_F(ReportsTest, PageThatCannotBeSavedIsReportedAndNotListed) {
    struct Case {
        const char* what;
        bool blockRunDir;
        const char* site;
    };
    // The first case spoils the place for all pages, the second for one: the slash in "Alpha/Beta"
    // points into a subdirectory "Alpha" that does not exist.
    const Case cases[] = {
        {"run directory is not a directory", true, "Alpha"},
        {"site name is no file name", false, "Alpha/Beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::TReportsFrm reports(Reports(), Images());
        ASSERT_TRUE(reports.BeginReport("Alpha App"));
        if (c.blockRunDir) {
            // The swap comes after BeginReport has succeeded, so the failure arises when the page
            // is saved and not when the run begins.
            fs::remove_all(reports.RunReportDir);
            kxtest::WriteBytes(reports.RunReportDir, "in the way");
        }
        reports.CurrentSite = c.site;
        reports.BeginSitePage("HTTP");
        reports.AddReportLine("line");
        const kx::Status st = reports.EndSitePage("HTTP", c.site, {"reply"});
        EXPECT_FALSE(st);
        EXPECT_EQ(st.message, "Unable to write to " + reports.RunReportDir + "/" + c.site + " _HTTP.htm");
        // A page that was not saved stays off the list, so the main page gets no link to a file
        // that is not there.
        EXPECT_TRUE(reports.FinalSubsList.empty());
        const kx::Status main = reports.WriteMainReport({});
        // One bad site name does not stop the main page. A blocked run directory does, since the
        // main page belongs in it too.
        EXPECT_EQ(bool(main), !c.blockRunDir);
        // The clock stands still, so the next round uses the same run directory name. The file
        // left in the way by the first case would make its BeginReport fail.
        fs::remove_all(Reports() + "Alpha App");
    }
}

}  // namespace
