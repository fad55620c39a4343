// What one HTTP request of a step came to, for the report page and the run
// summary: a step may send more than one (a form page fetched before its
// post), and each is shown with its status and how its reply begins.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/HttpClient.h"

namespace kx {

// How many lines of a reply a record keeps, and how long each may be.
inline constexpr std::size_t kReplyStartLines = 5;
inline constexpr std::size_t kReplyStartLineChars = 200;

struct HttpRequestRecord {
    std::string method;  // "GET", "POST"
    std::string url;
    long status = 0;     // 0: no reply came
    std::string reason;  // the status line's phrase
    std::string error;   // no whole reply: why
    std::vector<std::string> replyStart;  // the first lines of the reply that are not blank
    bool operator==(const HttpRequestRecord&) const = default;
};

// The record of a request sent to `url` and what came back; `replyLines`
// are the reply's lines as decoded for the user.
HttpRequestRecord RecordRequest(std::string method, std::string url, const HttpResult& reply,
                                const std::vector<std::string>& replyLines);

// "200 OK", or "no reply: <why>".
std::string RequestStatusText(const HttpRequestRecord& record);

}  // namespace kx
