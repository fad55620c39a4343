// Comparing output with a golden file kept in tests/data/.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kxtest {

// True when `actual` is byte for byte the golden file; else a failure that
// shows the differing lines (a line diff, "-" golden, "+" actual, bytes that
// are not printable ASCII written as \r, \xNN).
// With KESTRIX_UPDATE_GOLDEN=1 in the environment the golden file is written
// from `actual` instead and the check passes: for a deliberate change of the
// output, to be read in the version control diff before it is committed.
::testing::AssertionResult MatchesGolden(const std::string& actual, const std::string& goldenPath);

// A line diff of two texts, at most `maxLines` lines; "" when they are equal.
std::string LineDiff(const std::string& expected, const std::string& actual, std::size_t maxLines = 60);

}  // namespace kxtest
