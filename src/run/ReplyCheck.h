// The checks of what a site's form answered: a reply that must hold a
// text, and one it must not hold, so "posted" means the site took it.
#pragma once

#include <string>
#include <vector>

#include "run/SitePlan.h"

namespace kx {

// The reason a reply without the success text fails with.
inline constexpr const char* kNoConfirmation = "no confirmation in the reply";

// Why the reply (its lines as decoded) fails the plan's checks: the line
// that holds the failure text, else kNoConfirmation when the success text
// is not found; "" when it passes or the plan asks nothing. A text of
// blanks only asks nothing.
std::string ReplyRefusal(const HttpPlan& plan, const std::vector<std::string>& replyLines);

// What the dry run and the check before a run say of the plan's checks:
// `reply must contain "x", must not contain "y"`; "" when it has none.
std::string ReplyChecksText(const HttpPlan& plan);

}  // namespace kx
