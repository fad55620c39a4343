// One libcurl easy handle with what every transfer of the program shares:
// its error buffer, no signals, the protocols it may speak, the trusted
// certificates, and the abort check polled through the progress callback. Private to platform/: only its
// .cpp files include this header.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Transfer.h"

namespace kx {

class CurlHandle {
public:
    // `protocols` as CURLOPT_PROTOCOLS_STR takes them ("http,https").
    explicit CurlHandle(const char* protocols);
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    // False when libcurl could not make the handle.
    explicit operator bool() const { return curl_ != nullptr; }
    CURL* get() const { return curl_; }

    // Called while a transfer runs (at least once a second, also while the
    // line is quiet) with the bytes received and sent so far; it reports
    // progress and returns false to stop the transfer. After it, `abort` is
    // polled; true stops the transfer as aborted.
    using Watch = std::function<bool(std::uint64_t received, std::uint64_t sent)>;
    void SetProgress(AbortCheck abort, Watch watch = {});

    // No answer for `seconds` while connecting or waiting for a reply, or
    // nothing moving for that long, fails the transfer.
    void SetTimeouts(long seconds);

    // Before a transfer: clears the error text and the abort of the last one.
    void Begin();
    // Begin() and curl_easy_perform.
    CURLcode Perform();
    // The abort check stopped the last transfer.
    bool Aborted() const { return aborted_; }
    // What went wrong: libcurl's own words for this transfer when it wrote
    // any, else the text of the code.
    std::string ErrorText(CURLcode rc) const;
    long ResponseCode() const;

private:
    static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);

    CURL* curl_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    AbortCheck abort_;
    Watch watch_;
    bool aborted_ = false;
};

// The kind of server a secure connection goes to, as its failures name it.
enum class TlsPeer { Ftp, Mail, Web };

// Why a secure connection to `host` failed, in plain words with libcurl's
// own `detail` where it adds anything: the certificate and why it cannot be
// trusted (its verify result: "self-signed certificate", "certificate has
// expired", ...), a certificate made out for another host, a handshake that
// failed, a server that offers no encryption, trusted certificates that
// cannot be read. "" when `rc` is no TLS failure. `curl` is the handle of
// the failed transfer, whose verify result is read (null: none to read).
std::string TlsFailureText(CURL* curl, CURLcode rc, TlsPeer peer, const std::string& host,
                           const std::string& detail);

// The host a URL connects to, as libcurl reads it; "" when it cannot.
std::string UrlHost(const std::string& url);

// A connection that was never made, in plain words followed by libcurl's
// own: "connection refused (...)", "host name could not be resolved (...)";
// "" for any other code.
std::string ConnectFailureText(CURLcode rc, const std::string& detail);

// The failures every protocol shares, in the words a user checking a site
// reads: a refused logon, an unknown host, a refused connection, a time-out,
// certificate and secure-connection errors, a closed connection. "" for any
// other code.
std::string PlainCurlReason(CURLcode rc);

}  // namespace kx
