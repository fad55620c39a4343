#include "run/RunSummary.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace kx {

std::string IsoTime(Clock::TimePoint t) {
    const std::tm tm = TheClock().LocalTime(t);
    char text[40];
    // An empty string comes back when the date part cannot be formatted.
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm) == 0) return {};
    // The sign is printed apart from the size, so hours and minutes both come from a positive
    // number: -12600 seconds gives -210 minutes, magnitude 210 and "-03:30".
    const long offset = tm.tm_gmtoff / 60;  // minutes east of UTC
    // Time zones lie within a day of UTC.
    const int magnitude = static_cast<int>(std::min(offset < 0 ? -offset : offset, 24L * 60));
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return std::string(text) + zone;
}

namespace {

// Each request of a step: what was sent where, its status and how its reply
// begins (a request that got no reply has a null status and its error).
nlohmann::ordered_json RequestsJson(const std::vector<HttpRequestRecord>& requests) {
    using Json = nlohmann::ordered_json;
    Json list = Json::array();
    for (const auto& r : requests) {
        Json one;
        one["method"] = r.method;
        one["url"] = r.url;
        one["status"] = r.status > 0 ? Json(r.status) : Json(nullptr);
        if (!r.reason.empty()) one["status_text"] = r.reason;
        if (!r.error.empty()) one["error"] = r.error;
        one["reply_start"] = r.replyStart;
        list.push_back(std::move(one));
    }
    return list;
}

}  // namespace

std::string RunSummaryJson(const RunResult& result) {
    using Json = nlohmann::ordered_json;
    Json sites = Json::array();
    Json sitePages = Json::array();
    for (const auto& s : result.sites) {
        Json site;
        site["site"] = s.site;
        site["submit"] = s.submitType;
        site["result"] = result.dryRun ? "not run" : s.posted ? "posted" : "failed";
        if (!s.error.empty()) site["error"] = s.error;
        // The Run log's line of a site not posted: what the run says of it.
        if (!s.failure.empty() && !result.dryRun) site["failure"] = s.failure;
        Json steps = Json::object();
        for (const auto& step : s.steps) {
            Json one;
            one["outcome"] = StepOutcomeText(step.outcome);
            if (!step.reason.empty()) one["reason"] = step.reason;
            if (!step.requests.empty()) one["requests"] = RequestsJson(step.requests);
            steps[step.step] = std::move(one);
        }
        site["steps"] = std::move(steps);
        site["report_pages"] = s.reportPages;
        for (const auto& page : s.reportPages) sitePages.push_back(page);
        sites.push_back(std::move(site));
    }

    Json j;
    j["application"] = result.application;
    j["version"] = result.version;
    j["dry_run"] = result.dryRun;
    j["started"] = IsoTime(result.started);
    j["ended"] = IsoTime(result.ended);
    j["cancelled"] = result.cancelled;
    j["counts"] = {{"to_post", result.planned},
                   {"posted", result.succeeded},
                   {"failed", result.failed},
                   {"skipped", result.skipped}};
    j["sites"] = std::move(sites);
    // A page that was not written has no path (null); a dry run has no report.
    const auto path = [](const std::string& p) { return p.empty() ? Json(nullptr) : Json(p); };
    if (result.dryRun) {
        j["report"] = nullptr;
    } else {
        Json report;
        report["main_page"] = path(result.mainReportPath);
        report["log_page"] = path(result.logReportPath);
        report["site_pages"] = std::move(sitePages);
        j["report"] = std::move(report);
    }
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kx
