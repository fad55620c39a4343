// The line a front end prints as each site of a run finishes, and what the
// run tells of a finished site.
#include <algorithm>
#include <cmath>

#include "run/SubmissionRun.h"

namespace kx {

namespace {

// Tenths of a second, written without the locale (a comma would break the
// scripts that read the lines).
std::string Seconds(double seconds) {
    const long long tenths = std::llround(std::max(0.0, seconds) * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

std::string SiteProgressLine(const SiteProgress& p) {
    std::string line = "[" + std::to_string(p.place) + "/" + std::to_string(p.total) + "] " + p.site + ": ";
    switch (p.result) {
        case SiteProgress::Result::Posted: return line + "posted in " + Seconds(p.seconds);
        case SiteProgress::Result::Skipped: return line + "skipped after " + Seconds(p.seconds);
        case SiteProgress::Result::Cancelled: return line + "cancelled after " + Seconds(p.seconds);
        case SiteProgress::Result::Failed: break;
    }
    return line + "failed in " + Seconds(p.seconds) + ": " +
           (p.reason.empty() ? std::string("the site was not posted") : p.reason);
}

void TSubmissionRun::SayFinished(const SiteOutcome& outcome, bool skipped, bool cut, double seconds) {
    SiteProgress p;
    p.site = outcome.site;
    p.place = ++sitesFinished_;
    // The count of Verify; a run set up without it still counts up to its end.
    p.total = std::max(sitesPlanned_, p.place);
    p.seconds = seconds;
    const auto failed = std::find_if(outcome.steps.begin(), outcome.steps.end(),
                                     [](const StepResult& s) { return s.outcome == StepOutcome::Failed; });
    // A Skip or Cancel aborts the transfer in progress, which then fails:
    // what the user did is what the line tells.
    if (outcome.posted) {
        p.result = SiteProgress::Result::Posted;
    } else if (!outcome.error.empty()) {
        p.reason = outcome.error;
    } else if (skipped) {
        p.result = SiteProgress::Result::Skipped;
    } else if (cut) {
        p.result = SiteProgress::Result::Cancelled;
    } else if (failed != outcome.steps.end()) {
        p.reason = failed->reason;
    }
    observer_->OnSiteDone(p);
}

}  // namespace kx
