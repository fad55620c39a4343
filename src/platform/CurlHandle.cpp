/*
 * Wraps a libcurl easy handle for blocking transfers and turns libcurl's result codes into
 * sentences a user can read. The constructor applies the settings shared by transfers; SetProgress
 * and SetTimeouts add to them, and Perform resets the per-transfer state before running. While a
 * transfer runs, libcurl calls OnProgress with the object's own address, and that is where the
 * watch and the abort check can stop it. The free functions below work from a result code and
 * libcurl's detail text, and return an empty string for codes they don't cover.
 */
#include "platform/CurlHandle.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>

namespace kx {

namespace {

// A variable that is set but empty counts as unset. The pointer refers to the environment itself,
// so it must not be freed or kept across a change to that variable.
const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// OpenSSL's own variables for the certificates to trust. libcurl is built
// with a fixed bundle and never looks at them, so they are passed on here:
// a private certificate authority (or a test's own) is trusted the way
// every other OpenSSL program on the machine trusts it.
void TrustFromEnvironment(CURL* curl) {
    if (const char* file = NonEmptyEnv("SSL_CERT_FILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, file);
    if (const char* dir = NonEmptyEnv("SSL_CERT_DIR")) curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
}

}  // namespace

CurlHandle::CurlHandle(const char* protocols) : curl_(curl_easy_init()) {
    if (!curl_) return;
    // libcurl keeps this pointer and writes through it later, so the object must stay at one
    // address for as long as the handle lives.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
    // Time-outs are ours to count; a signal would hit whatever thread runs.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols);
    TrustFromEnvironment(curl_);
}

CurlHandle::~CurlHandle() {
    if (curl_) curl_easy_cleanup(curl_);
}

// The callbacks are stored even without a handle. Since libcurl is given `this`, the object must
// not move afterwards.
void CurlHandle::SetProgress(AbortCheck abort, Watch watch) {
    abort_ = std::move(abort);
    watch_ = std::move(watch);
    if (!curl_) return;
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlHandle::OnProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    // Progress calls are off by default in libcurl; without this line neither callback would ever
    // run.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
}

void CurlHandle::SetTimeouts(long seconds) {
    if (!curl_) return;
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // Less than one byte per second, sustained for `seconds`, counts as a stall. The total
    // duration has no limit, so a slow but moving transfer may go on.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, seconds);
}

void CurlHandle::Begin() {
    // ErrorText takes a non-empty buffer as this transfer's message, so an old one would be
    // reported again. Code that runs the handle through get() has to call Begin itself.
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

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. Only the abort
// check sets aborted_, so Aborted() stays false when the watch stopped it; in that case the abort
// check is not polled.
int CurlHandle::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* h = static_cast<CurlHandle*>(self);
    // Clamped before the cast: a count of -1 would otherwise turn into 18446744073709551615.
    const auto received = static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow, 0));
    const auto sent = static_cast<std::uint64_t>(std::max<curl_off_t>(ulnow, 0));
    if (h->watch_ && !h->watch_(received, sent)) return 1;
    if (h->abort_ && h->abort_()) {
        h->aborted_ = true;
        return 1;
    }
    return 0;
}

namespace {

const char* PeerNoun(TlsPeer peer) {
    switch (peer) {
    case TlsPeer::Ftp: return "FTP server";
    case TlsPeer::Mail: return "mail server";
    case TlsPeer::Web: return "web server";
    }
    return "server";
}

// How the protocol asks for encryption on a plain connection.
const char* UpgradeCommand(TlsPeer peer) {
    switch (peer) {
    case TlsPeer::Ftp: return " (AUTH TLS)";
    case TlsPeer::Mail: return " (STARTTLS)";
    case TlsPeer::Web: return "";
    }
    return "";
}

}  // namespace

std::string TlsFailureText(CURL* curl, CURLcode rc, TlsPeer peer, const std::string& host,
                           const std::string& detail) {
    const std::string server = std::string("the ") + PeerNoun(peer) + " " + host;
    const std::string why = detail.empty() ? std::string(curl_easy_strerror(rc)) : detail;
    switch (rc) {
    case CURLE_USE_SSL_FAILED:
        return "The " + std::string(PeerNoun(peer)) + " " + host +
               " does not offer an encrypted connection" + UpgradeCommand(peer);
    case CURLE_PEER_FAILED_VERIFICATION: {
        // Starts as X509_V_OK so that a null handle takes the branch that uses libcurl's words.
        long verify = X509_V_OK;
        if (curl) curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
        // The chain checked out (or OpenSSL names no reason of its own):
        // what failed is libcurl's match of the host name, in its words.
        if (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED) {
            // The mismatch is recognised only by phrases in the message; text with neither phrase
            // gets the general sentence below.
            if (why.find("host name") != std::string::npos || why.find("subject name") != std::string::npos)
                return "The certificate of " + server + " was issued for another host name (" + why + ")";
            return "The certificate of " + server + " cannot be trusted: " + why;
        }
        return "The certificate of " + server +
               " cannot be trusted: " + X509_verify_cert_error_string(verify);
    }
    case CURLE_SSL_CACERT_BADFILE: {
        std::string where = "The trusted certificates";
        if (const char* file = NonEmptyEnv("SSL_CERT_FILE"))
            where += std::string(" named by SSL_CERT_FILE (") + file + ")";
        return where + " cannot be read: " + why;
    }
    case CURLE_SSL_CONNECT_ERROR:
        return "No secure connection could be made with " + server + ": " + why;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return "The secure connection with " + server + " failed: " + why;
    default:
        return "";
    }
}

std::string UrlHost(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (!u) return host;
    char* part = nullptr;
    // The flag admits schemes this libcurl doesn't support itself. A URL with no scheme fails to
    // parse and yields an empty string.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
        host = part;
    // The host is a copy owned by the caller; curl_free accepts null, so the failure path needs no
    // branch.
    curl_free(part);
    curl_url_cleanup(u);
    return host;
}

std::string ConnectFailureText(CURLcode rc, const std::string& detail) {
    const char* words = nullptr;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: words = "host name could not be resolved"; break;
    case CURLE_COULDNT_RESOLVE_PROXY: words = "proxy host name could not be resolved"; break;
    case CURLE_COULDNT_CONNECT: words = "connection refused"; break;
    default: return {};
    }
    // Detail identical to our words is not repeated: "connection refused" stays as it is, while
    // "no route" gives "connection refused (no route)".
    return detail.empty() || detail == words ? std::string(words) : std::string(words) + " (" + detail + ")";
}

// Coarser than TlsFailureText: an untrusted certificate and one for another host both come out as
// "certificate error".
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
