#include "run/ReplyCheck.h"

#include "platform/ReplyText.h"
#include "platform/TextHelpers.h"

namespace kx {

namespace {

// A reason stays one readable line even where the page came as one.
constexpr std::size_t kReasonChars = 200;

}  // namespace

std::string ReplyRefusal(const HttpPlan& plan, const std::vector<std::string>& replyLines) {
    const std::string failure = TrimBlanks(plan.failureText);
    const std::string success = TrimBlanks(plan.successText);
    if (!failure.empty()) {
        if (const auto line = FindLineFolded(replyLines, failure))
            return ExcerptAround(replyLines[*line], failure, kReasonChars);
    }
    if (!success.empty() && !FindLineFolded(replyLines, success)) return kNoConfirmation;
    return {};
}

std::string ReplyChecksText(const HttpPlan& plan) {
    const std::string success = TrimBlanks(plan.successText);
    const std::string failure = TrimBlanks(plan.failureText);
    std::string text;
    if (!success.empty()) text = "must contain \"" + success + "\"";
    if (!failure.empty()) text += (text.empty() ? "" : ", ") + std::string("must not contain \"") + failure + "\"";
    return text.empty() ? text : "reply " + text;
}

}  // namespace kx
