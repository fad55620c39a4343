// Tries an HTTP post or a mail again when the site never saw it or asked to
// come back later; never when the site may have taken it already.
#include "run/Retries.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "run/SubmissionRun.h"

namespace kx {

double RetryDelaySeconds(int n, long retryAfterSeconds, double random01) {
    const double backOff = std::ldexp(1.0, std::clamp(n, 1, 16) - 1) * (1.0 + 0.25 * std::clamp(random01, 0.0, 1.0));
    const double asked = static_cast<double>(std::clamp(retryAfterSeconds, 0L, kRetryAfterCapSeconds));
    return std::max(backOff, asked);
}

std::string HttpRetryReason(const HttpResult& reply) {
    if (reply.completed) {
        if (reply.status != 429 && reply.status != 503) return {};
        std::string status = "the server answered HTTP status " + std::to_string(reply.status);
        if (!reply.reason.empty()) status += " " + reply.reason;
        return status;
    }
    if (!reply.failedBeforeSending) return {};
    return reply.error.empty() ? "the request could not be sent" : reply.error;
}

long TSubmissionRun::RetriesAllowed() const { return std::clamp(settings_.retries, kMinRetries, kMaxRetries); }

bool TSubmissionRun::WaitToRetry(const std::string& step, int n, long retryAfterSeconds, const std::string& reason) {
    static thread_local std::mt19937 random{std::random_device{}()};
    const double seconds =
        RetryDelaySeconds(n, retryAfterSeconds, std::uniform_real_distribution<double>(0.0, 1.0)(random));
    const long shown = std::max(1L, std::lround(seconds));
    AddLog(Site().name + ": " + step + " retry " + std::to_string(n) + " of " + std::to_string(RetriesAllowed()) +
           " in " + std::to_string(shown) + " s: " + reason);
    // Sleeps in this site's own thread only, a little at a time, so Skip and
    // Cancel end the wait at once.
    const auto unit = std::chrono::milliseconds(std::max(0L, settings_.retryUnitMilliseconds));
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(unit * seconds);
    for (;;) {
        if (skipRequested_ || cancelRequested_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
}

HttpResult TSubmissionRun::SendHttpRequest(const std::function<HttpResult()>& send) {
    for (int n = 1;; ++n) {
        HttpResult reply = send();
        const std::string why = HttpRetryReason(reply);
        if (!why.empty() && n <= RetriesAllowed()) {
            // Each attempt that failed is on the site's page.
            reports_.AddReportLine("ERROR:  [" + why + "]");
            if (WaitToRetry("HTTP", n, reply.retryAfterSeconds, why)) continue;
        }
        if (!reply.completed && !reply.aborted && reply.requestSent) reply.error += std::string("; ") + kHttpMayHaveTaken;
        return reply;
    }
}

}  // namespace kx
