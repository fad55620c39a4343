// When a failed HTTP post or mail is tried again, and how long the run
// waits first. FTP keeps its own FTPRetries rule.
#pragma once

#include <string>

#include "platform/HttpClient.h"
#include "platform/SmtpClient.h"

namespace kx {

// The longest a server's Retry-After is waited for, in seconds.
inline constexpr long kRetryAfterCapSeconds = 60;

// The wait before retry `n` (1 for the first), in seconds: 1, 2, 4 ... with
// up to a quarter more as `random01` (0 to 1) says, so that sites that
// failed together do not come back together; or the server's Retry-After,
// up to the cap, when it asked for longer.
double RetryDelaySeconds(int n, long retryAfterSeconds, double random01);

// Why an HTTP request is worth another attempt: it failed before the whole
// request went out, or the server answered 429 or 503; "" when it is not.
std::string HttpRetryReason(const HttpResult& reply);

// What a failed request that may have reached the site adds to its error.
inline constexpr const char* kHttpMayHaveTaken =
    "the request had gone out, so the site may have taken it: it is not sent again";
inline constexpr const char* kMailMayHaveTaken =
    "the message had gone out, so the server may have taken it: it is not sent again";

}  // namespace kx
