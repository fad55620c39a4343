/*
 * Holds a libcurl easy handle, steers its transfers and turns their outcome into text. Options
 * stay on the handle from one transfer to the next, while the error text and abort flag belong to
 * a single transfer; code that runs the handle without Perform must call Begin first. During a
 * transfer libcurl calls OnProgress, whose nonzero result stops it.
 */
#include "platform/CurlHandle.h"

#include <algorithm>

namespace kx {

CurlHandle::CurlHandle(const char* protocols) : curl_(curl_easy_init()) {
    if (!curl_) return;
    // libcurl keeps this pointer, not a copy, so error_ must stay at its address as long as the
    // handle lives.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
    // Time-outs are ours to count; a signal would hit whatever thread runs.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols);
}

CurlHandle::~CurlHandle() {
    if (curl_) curl_easy_cleanup(curl_);
}

void CurlHandle::SetProgress(AbortCheck abort, Watch watch) {
    abort_ = std::move(abort);
    watch_ = std::move(watch);
    if (!curl_) return;
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlHandle::OnProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    // libcurl leaves the progress callback uncalled while this option is 1, its default.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
}

void CurlHandle::SetTimeouts(long seconds) {
    if (!curl_) return;
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // With a limit of 1 byte per second, a slow line goes on; only a stalled one fails, with
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, seconds);
}

void CurlHandle::Begin() {
    error_[0] = '\0';
    aborted_ = false;
}

CURLcode CurlHandle::Perform() {
    Begin();
    if (!curl_) return CURLE_FAILED_INIT;
    return curl_easy_perform(curl_);
}

std::string CurlHandle::ErrorText(CURLcode rc) const {
    // libcurl fills the buffer only on failure and leaves it as it was else.
    return error_[0] ? std::string(error_) : std::string(curl_easy_strerror(rc));
}

long CurlHandle::ResponseCode() const {
    long code = 0;
    if (curl_) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

int CurlHandle::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* h = static_cast<CurlHandle*>(self);
    const auto received = static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow, 0));
    const auto sent = static_cast<std::uint64_t>(std::max<curl_off_t>(ulnow, 0));
    // A stop by the watch leaves aborted_ false; libcurl returns CURLE_ABORTED_BY_CALLBACK either
    // way, so only Aborted() tells the two apart.
    if (h->watch_ && !h->watch_(received, sent)) return 1;
    if (h->abort_ && h->abort_()) {
        h->aborted_ = true;
        return 1;
    }
    return 0;
}

// Callers supply their own words for "": CheckPath then shows the text from Failure.
std::string PlainCurlReason(CURLcode rc) {
    switch (rc) {
    case CURLE_LOGIN_DENIED: return "refused logon";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "unknown host";
    case CURLE_COULDNT_CONNECT: return "connection refused";
    case CURLE_OPERATION_TIMEDOUT: return "time-out";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return "certificate error";
    case CURLE_SSL_CONNECT_ERROR: return "no secure connection";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return "connection closed by the server";
    default: return "";
    }
}

}  // namespace kx
