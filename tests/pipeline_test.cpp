// What a release pipeline relies on, against real FTP, HTTP and SMTP servers
// on 127.0.0.1: a run limited to named sites leaves the stored marks alone,
// and the run's JSON summary says site by site what each step came to, the
// same one at a time and several at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/LocalServer.h"
#include "support/RunWorkspace.h"
#include "support/ServerLog.h"
#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "reports/ReportSets.h"
#include "run/RunSummary.h"
#include "run/SubmissionRun.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kxtest::LocalServer;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// Drives real submission runs from a temporary workspace and compares the returned result, the
// stored site list, the HTTP request log and the report directory with fixed expectations. Tests
// describe sites with Http, Ftp and Mail, save and reload them, then call Run, which goes through
// LimitTo, Verify and Post in that order. The servers and their logs are shared by a whole suite,
// so each test's tag in paths and directories keeps its traffic apart. The clock is fixed in
// SetUp, which is why dates can be compared as literal text. The last test needs none of this and
// feeds RunSummaryJson by hand.
class Quiet : public kx::RunObserver {};

// Acts once an FTP upload has gone through.
class AfterUpload : public kx::RunObserver {
public:
    std::function<void()> act;
    void OnFtpTrace(const std::string& line) override {
        // The whole trace line must match. The action runs inside the trace callback, so it takes
        // effect after the upload but before the site's next step starts.
        if (line == "TRANSFER END." && act) act();
    }
};

// What a run's site came to, as the summary should say it.
struct ExpectedStep {
    const char* step;
    const char* outcome;
    // Compared as a prefix, so the text a server or the system adds behind it does not matter.
    const char* reasonStart;  // nullptr: no reason
};
struct ExpectedSite {
    const char* site;
    const char* result;
    // In the order the steps go; empty for a site that has nothing configured.
    std::vector<ExpectedStep> steps;
    std::vector<std::string> pages;  // names in the run directory
    // Prefix of the error of the site itself, as opposed to a step's reason; nullptr means the
    // summary must have no "error" key.
    const char* errorStart = nullptr;
};

}  // namespace

// The parameter: how many sites go at once.
class PipelineTest : public ::testing::TestWithParam<int>, protected kxtest::RunWorkspace {
protected:
    // One pointer for PipelineTest and the fixture derived from it. Each suite's SetUpTestSuite
    // fills it anew before its first test, and suites run one after another, so the two do not
    // overlap.
    static inline kxtest::RunServers* servers = nullptr;

    static void SetUpTestSuite() { servers = new kxtest::RunServers; }
    static void TearDownTestSuite() { delete servers; }

    void SetUp() override {
        kxtest::FixClock();
        ASSERT_EQ(OpenWorkspace(), "");
        ASSERT_EQ(kxtest::AddAcmeEditor(
                      *gw, archivePath, "MZ-editor",
                      [](kx::CompanyProfile& c) {
                          c.contact = "Ann Smith";
                          c.email = "ann@acme.example";
                      },
                      [](kx::ApplicationProfile& a) { a.shortDesc = "An editor"; }),
                  "");
        settings = kxtest::RunSettings(servers->smtp->HostPort());
        settings.ftpRetries = 1;
        // 1 or 4 for PipelineTest, so every expectation there has to hold whatever order the sites
        // finish in.
        settings.sitesAtOnce = GetParam();
        // The FTP server is shared, so each test uploads below a directory of its own, named by
        // the tag that Ftp passes on.
        fs::create_directories(servers->FtpRoot() + tag);
    }
    // googletest calls this even when an ASSERT in SetUp failed, so the fixed clock does not leak
    // into later tests.
    void TearDown() override { kxtest::ResetClock(); }

    // The path must begin with a slash because it is joined straight to the tag: "/ok" becomes
    // "/<tag>/ok", the form Requests filters on. This only fills in the definition; the caller
    // still has to call SaveSite.
    void Http(kx::SiteDefinition& site, const std::string& path) {
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = "http://" + servers->http->HostPort() + "/" + tag + path;
        site.Script(kx::ScriptKind::HttpNew) = "app=%APPNAME%";
    }
    // The server is a parameter so that a test can pick the one that accepts the logon or the one
    // that refuses it.
    void Ftp(kx::SiteSettings& s, const std::unique_ptr<LocalServer>& server) {
        kxtest::FtpSettings(s, server->HostPort(), tag);
    }
    void Mail(kx::SiteDefinition& site) {
        site.settings.useEmail = true;
        site.settings.emailToName = "site-" + tag + "@sites.example";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
    }
    kx::SiteRow& Row(const std::string& site) {
        const int i = list->FindRow(site);
        EXPECT_GE(i, 0) << site;
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value. Clamping -1 to 0 keeps a missing site a reported failure instead of a huge index;
        // the list must still have at least one row.
        return list->Rows()[static_cast<std::size_t>(std::max(i, 0))];
    }
    // The paths of this test's HTTP requests, from the `since`th on.
    std::vector<std::string> Requests(std::size_t since = 0) {
        std::vector<std::string> paths;
        for (const auto& e : kxtest::ReadServerLog(servers->HttpLog()))
            if (e.Value("path").find("/" + tag + "/") != std::string::npos) paths.push_back(e.Value("path"));
        // Erase before sorting: `since` counts in order of arrival, so sorting first would drop
        // the wrong entries. The min keeps the range valid if `since` exceeds the number of
        // requests.
        paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(std::min(since, paths.size())));
        // With several sites at once the arrival order varies, so callers compare against a sorted
        // list.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Holds copies, since the run and the report object are locals of Run and gone when it
    // returns.
    struct Outcome {
        kx::RunResult result;
        std::string runDir;
    };
    Outcome Run(const std::vector<std::string>& only = {}) {
        Quiet quiet;
        return Run(quiet, only);
    }
    // An empty `only` leaves the run unlimited. `running` receives the address of a local object:
    // it is filled in before posting starts, for use from observer callbacks, and must not be used
    // once Run has returned.
    Outcome Run(kx::RunObserver& observer, const std::vector<std::string>& only = {},
                kx::TSubmissionRun** running = nullptr) {
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, observer);
        if (running) *running = &run;
        EXPECT_TRUE(run.LimitTo(only));
        auto verified = run.Verify();
        EXPECT_TRUE(verified.Proceed()) << verified.message;
        // Braced initialisers are evaluated left to right, so the report directory is read after
        // Post has run. Reading it earlier could miss what the run sets there.
        Outcome o{run.Post(), reports.RunReportDir};
        return o;
    }
};

// The suffix becomes part of the test name, Jobs1 or Jobs4; googletest accepts only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(SitesAtOnce, PipelineTest, ::testing::Values(1, 4),
                         [](const auto& info) { return "Jobs" + std::to_string(info.param); });

TEST_P(PipelineTest, OnlyPostsTheNamedSitesAndKeepsEveryMark) {
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) {
        Http(NewSite(name), std::string("/only/") + name);
        SaveSite();
    }
    // Bravo is named but not marked; Alpha and Delta are marked but not named.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset to no post" : "marks kept by the setting");
        // The server log keeps growing over both passes, so the count before the run marks where
        // this pass's requests begin: 0 the first time, 2 the second.
        const std::size_t sent = Requests().size();
        Reload();
        for (auto& row : list->Rows()) {
            // Brings every row back to the same start, because the first pass left Bravo and
            // Charlie as "Update" with a date.
            row.submit = "New";
            row.lastPost.clear();
            row.p = "Y";
        }
        Row("Bravo").p = "N";
        ASSERT_TRUE(list->SaveAppSiteList("Editor"));
        settings.resetToNoPost = reset;

        const Outcome o = Run({"Bravo", "Charlie"});
        EXPECT_EQ(o.result.succeeded, 2);
        EXPECT_EQ(o.result.failed, 0);
        // Three rows are marked, yet the plan counts the two named ones.
        EXPECT_EQ(o.result.planned, 2);
        ASSERT_EQ(o.result.sites.size(), 2u);
        EXPECT_EQ(o.result.sites[0].site, "Bravo");
        EXPECT_EQ(o.result.sites[1].site, "Charlie");
        EXPECT_EQ(Requests(sent), (std::vector<std::string>{"/" + tag + "/only/Bravo", "/" + tag + "/only/Charlie"}));
        EXPECT_FALSE(kx::FileExists(list->JournalPath("Editor")));

        // In memory and on disk: the marks as they were, the posted rows'
        // outcome changed.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "in memory" : "on disk");
            if (pass == 1) Reload();
            const std::pair<const char*, const char*> marks[] = {
                {"Alpha", "Y"}, {"Bravo", "N"}, {"Charlie", "Y"}, {"Delta", "Y"}};
            // Charlie was posted and still has its "Y" even with resetToNoPost on, and Bravo's "N"
            // is not turned into a mark by being posted.
            for (const auto& [site, mark] : marks) EXPECT_EQ(Row(site).p, mark) << site;
            for (const char* site : {"Bravo", "Charlie"}) {
                EXPECT_EQ(Row(site).submit, "Update") << site;
                EXPECT_EQ(Row(site).lastPost, "10/04/2024") << site;
            }
            for (const char* site : {"Alpha", "Delta"}) {
                EXPECT_EQ(Row(site).submit, "New") << site;
                EXPECT_EQ(Row(site).lastPost, "") << site;
            }
        }
    }
}

// A name that is no row, or a row the application may not go to, is
// refused: nothing would be posted there, and the run is left unlimited.
TEST_P(PipelineTest, ANameThatCannotBePostedIsRefused) {
    for (const char* name : {"Alpha", "Bravo"}) {
        Http(NewSite(name), std::string("/named/") + name);
        SaveSite();
    }
    Http(NewSite("Free Only"), "/named/free");
    // NewSite leaves the new site as the current one, so this still edits "Free Only"; it has to
    // come before SaveSite.
    gw->Engines().Current().settings.siteType = kx::SiteType::FreewareOnly;
    SaveSite();
    Reload();
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"Nowhere", "\"Nowhere\" is not a site of the site list of Editor."},
        {"Free Only", "\"Free Only\" does not take Editor"},
    };
    for (const auto& c : cases) {
        Quiet quiet;
        kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
        kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
        // Bravo alone would be accepted. Putting it first shows that one bad name refuses the
        // whole list.
        const kx::Status refused = run.LimitTo({"Bravo", c.name});
        ASSERT_FALSE(refused) << c.name;
        // rfind with position 0 returns 0 only if the message starts with the text; the same idiom
        // serves for the other prefix checks below.
        EXPECT_EQ(refused.message.rfind(c.says, 0), 0u) << refused.message;
        // Refused, the limit is not half taken: the marked rows are counted.
        const kx::CountResult counted = run.Verify();
        ASSERT_TRUE(counted.Proceed());
        // Alpha and Bravo are counted. Had Bravo stayed behind as a limit, the total would be 1.
        EXPECT_EQ(counted.counts.total, 2) << c.name;
    }
}

TEST_P(PipelineTest, TheSummarySaysWhatEveryStepOfEverySiteCameTo) {
    {
        auto& site = NewSite("Done Site");
        Http(site, "/ok");
        Mail(site);
        SaveSite();
    }
    {
        // The sites are created out of alphabetical order, while the summary is expected to list
        // them alphabetically.
        auto& site = NewSite("Refused Logon");
        Ftp(site.settings, servers->ftpRefusing);
        Http(site, "/never");
        SaveSite();
    }
    {
        auto& site = NewSite("Http Fails");
        Ftp(site.settings, servers->ftp);
        Http(site, "/status/500");
        Mail(site);
        SaveSite();
    }
    // Has no FTP, HTTP or email settings, so it fails as a site, with an error and no steps.
    NewSite("Nothing Set");
    SaveSite();
    Http(NewSite("Not Marked"), "/unmarked");
    SaveSite();
    Reload();
    Row("Not Marked").p = "N";
    ASSERT_TRUE(list->SaveAppSiteList("Editor"));

    const Outcome o = Run();
    const std::string& text = o.result.summaryJson;
    // The report set holds the same summary, beside its main page.
    EXPECT_EQ(ReadBytes(o.runDir + "/summary.json"), text);
    const Json j = Json::parse(text);

    // Order is part of the check: ordered_json keeps keys as they stand in the text, where plain
    // nlohmann::json would sort them.
    const std::vector<std::string> keys = {"application", "version", "dry_run", "started", "ended",
                                           "cancelled",   "counts",  "sites",   "report"};
    std::vector<std::string> got;
    for (const auto& [key, value] : j.items()) got.push_back(key);
    EXPECT_EQ(got, keys);
    EXPECT_EQ(j["application"], "Editor");
    EXPECT_EQ(j["version"], "2.1");
    EXPECT_EQ(j["dry_run"], false);
    EXPECT_EQ(j["started"], "2024-10-04T00:00:00+00:00");
    EXPECT_EQ(j["ended"], "2024-10-04T00:00:00+00:00");
    EXPECT_EQ(j["cancelled"], false);
    // 4 = 1 posted + 3 failed. The unmarked site is left out of the plan, so it does not count as
    // skipped either.
    EXPECT_EQ(j["counts"], Json::parse(R"({"to_post":4,"posted":1,"failed":3,"skipped":0})"));

    // A step that ran has a report page even if it failed, and one that was not run has none:
    // "Http Fails" gets FTP and HTTP pages but no email page.
    const ExpectedSite expected[] = {
        {"Done Site", "posted",
         {{"http", "done", nullptr}, {"email", "done", nullptr}},
         {"Done Site _HTTP.htm", "Done Site _EMAIL.htm"}},
        {"Http Fails", "failed",
         {{"ftp", "done", nullptr},
          {"http", "failed", "Http Fails -> HTTP error: The server answered HTTP status 500"},
          {"email", "not run", "an earlier step failed"}},
         {"Http Fails _FTP.htm", "Http Fails _HTTP.htm"}},
        {"Nothing Set", "failed", {}, {}, "Nothing to post to Nothing Set: "},
        {"Refused Logon", "failed",
         {{"ftp", "failed", "Refused Logon -> FTP error: 530 "}, {"http", "not run", "an earlier step failed"}},
         {"Refused Logon _FTP.htm"}},
    };
    const Json& sites = j["sites"];
    ASSERT_EQ(sites.size(), std::size(expected));
    std::vector<std::string> allPages;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ExpectedSite& e = expected[i];
        const Json& s = sites[i];
        SCOPED_TRACE(e.site);
        EXPECT_EQ(s["site"], std::string(e.site));
        EXPECT_EQ(s["submit"], "New");
        EXPECT_EQ(s["result"], e.result);
        if (e.errorStart)
            EXPECT_EQ(s.value("error", "").rfind(e.errorStart, 0), 0u) << s.dump();
        else
            EXPECT_FALSE(s.contains("error")) << s.dump();
        // Only the steps the site has, in the order they go.
        ASSERT_EQ(s["steps"].size(), e.steps.size()) << s.dump();
        // Walks the expected steps alongside the JSON ones, which pins their order too. The size
        // ASSERT above keeps the index in range.
        std::size_t k = 0;
        for (const auto& [name, step] : s["steps"].items()) {
            const ExpectedStep& want = e.steps[k++];
            EXPECT_EQ(name, want.step);
            EXPECT_EQ(step["outcome"], want.outcome) << name;
            if (want.reasonStart)
                EXPECT_EQ(step.value("reason", "").rfind(want.reasonStart, 0), 0u) << step.dump();
            else
                EXPECT_FALSE(step.contains("reason")) << step.dump();
        }
        std::vector<std::string> pages;
        for (const auto& page : e.pages) pages.push_back(o.runDir + "/" + page);
        EXPECT_EQ(s["report_pages"], Json(pages));
        for (const auto& page : pages) EXPECT_TRUE(kx::FileExists(page)) << page;
        // Collected site by site, since "site_pages" in the report section must be all these lists
        // joined in the same order.
        allPages.insert(allPages.end(), pages.begin(), pages.end());
    }
    const Json& report = j["report"];
    EXPECT_EQ(report["main_page"], o.runDir + "/MainReport.htm");
    EXPECT_EQ(report["main_page"], o.result.mainReportPath);
    EXPECT_EQ(report["log_page"], o.runDir + "/LogReport.htm");
    EXPECT_EQ(report["site_pages"], Json(allPages));

    // The report browser opens the main page; without it (and without site
    // pages) the log page, never the summary. Deleting the set takes the
    // summary with it.
    const kx::ReportSets sets(gw->ReportsDir);
    const std::string runName = fs::path(o.runDir).filename();
    EXPECT_EQ(sets.Run("Editor", runName).page, o.runDir + "/MainReport.htm");
    // The site pages go first, while the main page is still there, because the log page is
    // expected only once both kinds are gone.
    for (const auto& page : allPages) fs::remove(page);
    fs::remove(o.runDir + "/MainReport.htm");
    EXPECT_EQ(sets.Run("Editor", runName).page, o.runDir + "/LogReport.htm");
    fs::remove(o.runDir + "/LogReport.htm");
    // summary.json is still in the directory here, so the empty answer shows that it is not
    // offered as a page.
    EXPECT_EQ(sets.Run("Editor", runName).page, "");
    EXPECT_TRUE(sets.DeleteRun("Editor", runName));
}

// A Skip or Cancel once a site's upload went through keeps its post from
// running, and the summary says which. (One at a time: the FTP trace reaches
// the observer as it comes only then.)
class StepsKeptFromRunningTest : public PipelineTest {};
// The PipelineTest cases are not repeated for the derived fixture; only tests declared with its
// own name run here.
INSTANTIATE_TEST_SUITE_P(OneAtATime, StepsKeptFromRunningTest, ::testing::Values(1));

TEST_P(StepsKeptFromRunningTest, TheSummarySaysWhy) {
    {
        auto& site = NewSite("Upload Then Post");
        Ftp(site.settings, servers->ftp);
        Http(site, "/never");
        SaveSite();
    }
    const struct {
        bool cancel;
        const char* reason;
    } cases[] = {{false, "skipped"}, {true, "the run was cancelled"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Reload();
        AfterUpload observer;
        kx::TSubmissionRun* run = nullptr;
        // Captures `run` by reference because it is still null at this point. Run sets it before
        // posting, so it is valid by the time the upload triggers the call.
        observer.act = [&] { c.cancel ? run->Cancel() : run->Skip(); };
        const Outcome o = Run(observer, {}, &run);
        const Json j = Json::parse(o.result.summaryJson);
        EXPECT_EQ(j["cancelled"], c.cancel);
        ASSERT_EQ(j["sites"].size(), 1u);
        // The upload is done, but a site with a step left out does not count as posted.
        EXPECT_EQ(j["sites"][0]["result"], "failed");
        EXPECT_EQ(j["sites"][0]["steps"], Json::parse(std::string(R"({"ftp":{"outcome":"done"},)") +
                                                      R"("http":{"outcome":"not run","reason":")" +
                                                      c.reason + "\"}}"));
    }
    // Checked after both cases, so neither the skipped nor the cancelled run reached the HTTP
    // server.
    EXPECT_TRUE(Requests().empty());
}

// A dry run's summary names the sites it would post, each step "not run".
TEST_P(PipelineTest, ADryRunSummaryPostsNothing) {
    {
        auto& site = NewSite("Alpha");
        Ftp(site.settings, servers->ftp);
        Http(site, "/dry");
        SaveSite();
    }
    Http(NewSite("Bravo"), "/dry");
    SaveSite();
    Reload();
    list->WritesFile = false;
    Quiet quiet;
    // Built by hand because the fixture's Run would go on to Post.
    kx::TReportsFrm reports(gw->ReportsDir, gw->ImagesDir);
    kx::TSubmissionRun run(*gw, *list, reports, settings, quiet);
    ASSERT_TRUE(run.LimitTo({"Alpha"}));
    ASSERT_TRUE(run.Verify().Proceed());
    (void)run.DryRun();  // the lines are the CLI's; the summary is checked here
    const Json j = Json::parse(run.DryRunResult().summaryJson);
    EXPECT_EQ(j["dry_run"], true);
    // Bravo is marked as well, so a count of 1 shows that the limit holds for a dry run too.
    EXPECT_EQ(j["counts"]["to_post"], 1);
    EXPECT_TRUE(j["report"].is_null());
    ASSERT_EQ(j["sites"].size(), 1u);
    EXPECT_EQ(j["sites"][0]["site"], "Alpha");
    EXPECT_EQ(j["sites"][0]["result"], "not run");
    EXPECT_EQ(j["sites"][0]["steps"],
              Json::parse(R"({"ftp":{"outcome":"not run","reason":"dry run"},)"
                          R"("http":{"outcome":"not run","reason":"dry run"}})"));
    EXPECT_TRUE(Requests().empty());
    // Not even the application's report directory is created, which fits the null "report" above.
    EXPECT_FALSE(fs::exists(gw->ReportsDir + "Editor"));
}

// Times carry the local offset; text that is not UTF-8 does not stop the
// summary.
TEST(RunSummaryTest, TimesAndBadBytes) {
    const struct {
        const char* tz;
        const char* want;
    } zones[] = {
        {"UTC0", "2024-10-04T00:00:00+00:00"},
        {"XST-5:30", "2024-10-04T05:30:00+05:30"},
        {"YST8", "2024-10-03T16:00:00-08:00"},
    };
    // 20000 days after the epoch is midnight UTC on 2024-10-04, so the western zone must also step
    // back to the previous date.
    const kx::Clock::TimePoint t = kx::Clock::TimePoint{} + std::chrono::hours(24 * 20000);
    for (const auto& z : zones) {
        setenv("TZ", z.tz, 1);
        // Makes the C library take up the changed TZ before the time is formatted.
        tzset();
        EXPECT_EQ(kx::IsoTime(t), z.want) << z.tz;
    }
    // The zone belongs to the whole process, so tests that run later see UTC, not the last entry
    // of the table.
    setenv("TZ", "UTC", 1);
    tzset();
    kx::RunResult r;
    r.application = "Edit\xFFor";
    // Three kinds of bad input: above, a byte that UTF-8 never uses in mid-word; here, lead bytes
    // at the end of a string with nothing following, in a site name and in a step's reason.
    r.sites.push_back({"Caf\xE9", "New", false, "", {{"http", kx::StepOutcome::Failed, "bad \xC3"}}, {}, {}});
    const Json j = Json::parse(kx::RunSummaryJson(r));
    // Each bad byte becomes U+FFFD, the bytes EF BF BD, and the text around it is kept.
    // Json::parse above would throw if invalid UTF-8 had been left in.
    EXPECT_EQ(j["application"], "Edit\xEF\xBF\xBDor");
    EXPECT_EQ(j["sites"][0]["site"], "Caf\xEF\xBF\xBD");
    EXPECT_EQ(j["sites"][0]["steps"]["http"]["reason"], "bad \xEF\xBF\xBD");
}
