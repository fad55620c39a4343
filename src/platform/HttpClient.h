// HTTP requests: form posts and GETs whose replies the caller reads, and
// downloads into files. Every call blocks until it is done and polls its
// abort check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Transfer.h"

namespace kx {

// The cookies of one site for one run, in memory only: every request given
// it sends what the earlier ones were set, and nothing is ever written to
// disk. One store per site keeps one site's session from reaching another.
// Used by one thread at a time.
class HttpCookieStore {
public:
    HttpCookieStore();
    ~HttpCookieStore();
    HttpCookieStore(const HttpCookieStore&) = delete;
    HttpCookieStore& operator=(const HttpCookieStore&) = delete;
    // False when libcurl could not make the store (no cookies would be kept).
    bool Ready() const;
    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

struct HttpOptions {
    long timeoutSeconds = 60;    // nothing received or sent for this long fails the request
    std::string proxy;           // "host:port", or empty for a direct connection
    std::string proxyUserName;   // basic proxy authorisation when not empty
    std::string proxyPassword;
    std::string userAgent;       // the User-Agent header; none is sent when empty
    // A reply body longer than this stops the request (tooLarge); 0: no limit.
    std::uint64_t maxBodyBytes = 0;
    AbortCheck abort;
    std::function<void()> onSending;                   // the request is about to go
    std::function<void(std::uint64_t)> onProgress;     // bytes transferred so far
    // Body bytes of the reply received so far and the size it announced (its
    // Content-Length, 0 when it gave none). The body of a redirect that is
    // followed is not reported; the reply it leads to starts again from 0.
    std::function<void(std::uint64_t received, std::uint64_t announced)> onReceived;
    // Cookies kept and sent across requests; none without a store.
    HttpCookieStore* cookies = nullptr;
    std::string referer;         // the Referer header; none is sent when empty
};

struct [[nodiscard]] HttpResult {
    bool completed = false;  // a whole reply arrived (whatever its status)
    bool aborted = false;    // stopped through the abort check
    long status = 0;         // the reply's status code
    std::string reason;      // the status line's reason phrase
    std::string body;        // the reply body, transfer encoding removed
    std::string error;       // why it did not complete
    bool fileFailed = false; // HttpDownload: the file could not be written or put in place
    bool tooLarge = false;   // the body went past maxBodyBytes (or announced it would)
    std::string contentType; // the reply's Content-Type header, "" when it sent none
    // The whole request (headers and body) went out: the site may have
    // acted on it even when no reply came.
    bool requestSent = false;
    // Not completed, and failed before the whole request went out in a way
    // another attempt may get past (no connection, unknown host, a failed
    // handshake, a reset or a time-out while sending); not a certificate
    // that cannot be trusted, a cancel or a bad address.
    bool failedBeforeSending = false;
    long retryAfterSeconds = 0;  // the reply's Retry-After, in seconds; 0: none
};

// A form POST with the content type "application/x-www-form-urlencoded".
HttpResult HttpPost(const std::string& url, const std::string& body, const HttpOptions& options);
HttpResult HttpGet(const std::string& url, const HttpOptions& options);
// Whether a form's address answers, sending no form: a HEAD of `url`, or a
// GET where the server refuses HEAD (405, 501). No redirect is followed, as
// a post follows none. `completed` and `status` as for a request; `error`
// is a plain reason when no reply came ("unknown host", "connection
// refused", "time-out", "certificate error", ...).
HttpResult HttpProbe(const std::string& url, const HttpOptions& options);
// A GET whose body goes into a file (replaced atomically when complete).
// Redirects are followed, but never from https to anything else.
HttpResult HttpDownload(const std::string& url, const std::string& path, const HttpOptions& options);

// One field of a multipart/form-data post: text, or a file streamed from
// disk as it is sent (never read whole).
struct FormPart {
    std::string name;
    std::string value;        // a text field's bytes
    std::string filePath;     // not empty: a file field, sent from this file
    std::string fileName;     // the file name the field gives (its base name when empty)
    std::string contentType;  // a file field's; ContentTypeForFile when empty
    bool IsFile() const { return !filePath.empty(); }
};

// The content type a file goes as, by its name's extension (letter case
// aside); "application/octet-stream" for one not known.
std::string ContentTypeForFile(const std::string& name);
// Why a file cannot be sent as it stands (not there, not a plain file, not
// readable by us): "Unable to read PATH: reason"; empty when it can. `size`
// gets its size when it can.
std::string FileToSendProblem(const std::string& path, std::uint64_t* size = nullptr);
// A POST of `parts` as "multipart/form-data". Every file is checked first:
// one that cannot be read fails the request (`fileFailed`, `error` naming
// it) before anything is sent.
HttpResult HttpPostForm(const std::string& url, const std::vector<FormPart>& parts, const HttpOptions& options);

}  // namespace kx
