// The summary of a run as JSON, for a build pipeline that reads what a run
// did: the application, the times, the counts and every site's steps.
#pragma once

#include <string>

#include "platform/Clock.h"
#include "run/SubmissionRun.h"

namespace kx {

// A time as ISO 8601 in local time with its offset: 2026-12-15T20:33:20+01:00.
std::string IsoTime(Clock::TimePoint t);

// The run's summary, keys in a fixed order. Text that is not UTF-8 has its
// bad bytes replaced rather than failing the summary.
std::string RunSummaryJson(const RunResult& result);

}  // namespace kx
