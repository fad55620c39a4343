// HTTP requests on libcurl: form posts and GETs whose replies the caller
// reads, and downloads into files. One easy handle per request, so calls
// from different threads share nothing.
#include "platform/HttpClient.h"

#include "platform/CurlHandle.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kx {

struct HttpCookieStore::Impl {
    CURLSH* share = nullptr;
};

namespace {

constexpr const char* kCancelled = "Operation cancelled";
// A site that sends us round in circles is not worth following further.
constexpr long kMaxRedirects = 5;
constexpr const char* kProtocols = "http,https";

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

using IdleClock = std::chrono::steady_clock;

// Where a reply's body goes: into memory, or into an open file.
struct Transfer {
    const HttpOptions* options = nullptr;
    HttpResult* result = nullptr;
    bool sendingReported = false;
    std::uint64_t lastReported = 0;
    // The reply being received: its status and announced size, and the body
    // bytes last reported to onReceived.
    long replyStatus = 0;
    std::uint64_t announced = 0;
    std::uint64_t receivedReported = 0;
    int fd = -1;               // the download's file, or -1 for the body
    bool writeFailed = false;
    std::uint64_t bodyBytes = 0;  // of the reply being received
    bool tooLarge = false;
    // The time-out counts from the last byte that moved either way.
    IdleClock::time_point lastActivity = IdleClock::now();
    std::uint64_t bytesSeen = 0;
    bool timedOut = false;
    std::uint64_t bodyToSend = 0;  // of the request

    void Moved() { lastActivity = IdleClock::now(); }
};

std::string TimedOutMessage(long seconds) {
    return "Timed out: nothing received or sent for " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

bool Aborted(const HttpOptions& options) { return options.abort && options.abort(); }

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t total = size * count;
    t->Moved();
    // Every reply's body counts, a redirect's too: one that is not followed
    // is the body the caller gets.
    const std::uint64_t limit = t->options->maxBodyBytes;
    if (limit > 0) {
        t->bodyBytes += total;
        if (t->bodyBytes > limit || t->announced > limit) {
            t->tooLarge = true;
            return 0;  // makes curl stop with a write error
        }
    }
    if (t->fd < 0) {
        t->result->body.append(data, total);
        return total;
    }
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::write(t->fd, data + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            t->writeFailed = true;
            return 0;  // makes curl stop with a write error
        }
        done += static_cast<size_t>(n);
    }
    return total;
}

// Keeps the Content-Type of the reply that counts, for decoding its body.
void NoteContentType(std::string_view line, HttpResult& result) {
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(TrimBlanks(line.substr(0, colon)), "Content-Type"))
        result.contentType = TrimBlanks(line.substr(colon + 1));
}

// Keeps the reason phrase of the last status line: interim replies
// (100 Continue, a proxy's CONNECT answer, redirects) come before the one
// that counts.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t total = size * count;
    t->Moved();
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() > 5 && line.substr(0, 5) == "HTTP/") {
        // A new reply (after a redirect) announces its own size, or none.
        t->replyStatus = 0;
        t->announced = 0;
        t->receivedReported = 0;
        t->bodyBytes = 0;
        // "HTTP/1.1 200 OK": the phrase is everything after the code.
        std::string reason;
        const auto afterVersion = line.find(' ');
        if (afterVersion != std::string_view::npos) {
            const auto afterCode = line.find(' ', afterVersion + 1);
            const std::string_view code = line.substr(afterVersion + 1, afterCode - afterVersion - 1);
            std::from_chars(code.data(), code.data() + code.size(), t->replyStatus);
            if (afterCode != std::string_view::npos) reason = TrimBlanks(line.substr(afterCode + 1));
        }
        t->result->reason = std::move(reason);
        t->result->contentType.clear();
        return total;
    }
    NoteContentType(line, *t->result);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsNoCase(TrimBlanks(line.substr(0, colon)), "Content-Length"))
        return total;
    const std::string value = TrimBlanks(line.substr(colon + 1));
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A length that is no number leaves the size as it was.
    if (ec == std::errc() && end == value.data() + value.size()) t->announced = length;
    return total;
}

int OnPrereq(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (Aborted(*t->options)) return CURL_PREREQFUNC_ABORT;
    // A followed redirect sends again; the caller hears of the first only.
    if (!t->sendingReported) {
        t->sendingReported = true;
        if (t->options->onSending) t->options->onSending();
    }
    return CURL_PREREQFUNC_OK;
}

// Reports progress and keeps the time-out; false stops the transfer.
bool Watch(Transfer& t, std::uint64_t received, std::uint64_t sent) {
    const HttpOptions& o = *t.options;
    const std::uint64_t bytes = received + sent;
    // curl calls in often while nothing moves; report changes only.
    if (o.onProgress && bytes != t.lastReported) {
        t.lastReported = bytes;
        o.onProgress(bytes);
    }
    const bool redirect = t.replyStatus >= 300 && t.replyStatus < 400;
    if (o.onReceived && !redirect && received != t.receivedReported) {
        t.receivedReported = received;
        o.onReceived(received, t.announced);
    }
    // curl calls in at least once a second while the line is quiet, so the
    // time-out fires within a second of being due. Its own low-speed limit
    // averages over several seconds and fires late.
    if (bytes != t.bytesSeen) {
        t.bytesSeen = bytes;
        t.Moved();
    }
    if (o.timeoutSeconds > 0 && IdleClock::now() - t.lastActivity >= std::chrono::seconds(o.timeoutSeconds)) {
        t.timedOut = true;
        return false;
    }
    return true;
}

// Sets up a handle with everything the three requests share.
void Setup(CurlHandle& h, const std::string& url, const HttpOptions& options, Transfer& t) {
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The caller built the URL; "/../" and the like go out as written.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    // libcurl sends no User-Agent of its own.
    if (!options.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
    // Silence fails the request (Watch), a long transfer that keeps moving
    // does not.
    if (options.timeoutSeconds > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.timeoutSeconds);
    // An empty proxy also keeps curl from taking one from the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
    if (!options.proxy.empty() && !options.proxyUserName.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, options.proxyUserName.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, options.proxyPassword.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, OnPrereq);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
    if (options.cookies && options.cookies->impl()->share) {
        // "" turns curl's cookie engine on without reading a file; the share
        // holds the cookies from one handle to the next.
        curl_easy_setopt(c, CURLOPT_SHARE, options.cookies->impl()->share);
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    }
    if (!options.referer.empty()) curl_easy_setopt(c, CURLOPT_REFERER, options.referer.c_str());
    h.SetProgress(options.abort, [&t](std::uint64_t received, std::uint64_t sent) {
        return Watch(t, received, sent);
    });
}

// Runs the request and fills in how it went.
// The host the last request went to (after any redirect), for the words of
// a failure.
std::string EffectiveHost(const CurlHandle& h) {
    char* url = nullptr;
    if (curl_easy_getinfo(h.get(), CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
    return UrlHost(url);
}

// Whether the request went out whole, and whether a failure before that is
// one another attempt may get past.
void NoteSending(CurlHandle& h, CURLcode rc, Transfer& t) {
    HttpResult& r = *t.result;
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    if (curl_easy_getinfo(h.get(), CURLINFO_REQUEST_SIZE, &headerBytes) != CURLE_OK) headerBytes = 0;
    if (curl_easy_getinfo(h.get(), CURLINFO_SIZE_UPLOAD_T, &bodyBytes) != CURLE_OK) bodyBytes = 0;
    r.requestSent = headerBytes > 0 && static_cast<std::uint64_t>(bodyBytes) >= t.bodyToSend;
    curl_off_t after = 0;
    if (curl_easy_getinfo(h.get(), CURLINFO_RETRY_AFTER, &after) == CURLE_OK && after > 0)
        r.retryAfterSeconds = static_cast<long>(std::min<curl_off_t>(after, 86400));
    if (rc == CURLE_OK || r.requestSent || t.tooLarge || t.writeFailed) return;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: r.failedBeforeSending = true; break;
    case CURLE_ABORTED_BY_CALLBACK: r.failedBeforeSending = t.timedOut; break;
    default: break;
    }
}

void Perform(CurlHandle& h, Transfer& t) {
    HttpResult& r = *t.result;
    t.Moved();
    const CURLcode rc = h.Perform();
    r.status = h.ResponseCode();
    NoteSending(h, rc, t);
    if (t.tooLarge) {
        r.tooLarge = true;
        r.body.clear();
        r.error = "The reply is larger than " + std::to_string(t.options->maxBodyBytes) +
                  " bytes, the most it may be; it was not read further.";
    } else if (rc == CURLE_OK) {
        r.completed = true;
    } else if (rc == CURLE_ABORTED_BY_CALLBACK && t.timedOut) {
        r.error = TimedOutMessage(t.options->timeoutSeconds);
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        // The abort check, polled before sending and while the transfer runs.
        r.aborted = true;
        r.error = kCancelled;
    } else {
        r.error = h.ErrorText(rc);
        if (std::string tls = TlsFailureText(h.get(), rc, TlsPeer::Web, EffectiveHost(h), r.error); !tls.empty())
            r.error = tls;
        else if (std::string words = ConnectFailureText(rc, r.error); !words.empty())
            r.error = words;
    }
}

// Binds `t` to `result` and sets `h` up for `url`; false, with the reason in
// `result`, when libcurl gave no handle.
[[nodiscard]] bool Prepare(CurlHandle& h, Transfer& t, HttpResult& result, const std::string& url,
                           const HttpOptions& options) {
    t.options = &options;
    t.result = &result;
    if (!h) {
        result.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return false;
    }
    Setup(h, url, options, t);
    return true;
}

HttpResult Request(const std::string& url, const std::string* postBody, const HttpOptions& options) {
    HttpResult result;
    Transfer t;
    CurlHandle h(kProtocols);
    if (!Prepare(h, t, result, url, options)) return result;
    HeaderList headers;
    if (postBody) {
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        // Send the form at once instead of waiting for "100 Continue", which
        // some sites never send.
        if (list) list = curl_slist_append(list, "Expect:");
        headers.reset(list);
        curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, postBody->data());
        t.bodyToSend = postBody->size();
    } else {
        curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
    }
    Perform(h, t);
    return result;
}

}  // namespace

HttpCookieStore::HttpCookieStore() : impl_(std::make_unique<Impl>()) {
    impl_->share = curl_share_init();
    if (impl_->share) curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

bool HttpCookieStore::Ready() const { return impl_->share != nullptr; }

HttpCookieStore::~HttpCookieStore() {
    // Every handle that used the share is gone by now (one per request).
    if (impl_->share) curl_share_cleanup(impl_->share);
}

HttpResult HttpPost(const std::string& url, const std::string& body, const HttpOptions& options) {
    return Request(url, &body, options);
}

HttpResult HttpGet(const std::string& url, const HttpOptions& options) {
    return Request(url, nullptr, options);
}

namespace {

// What went wrong in the words a user checking a site reads.
std::string PlainHttpReason(CURLcode rc, const Transfer& t, const std::string& detail) {
    std::string reason;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: reason = "unknown host"; break;
    case CURLE_COULDNT_RESOLVE_PROXY: reason = "unknown proxy host"; break;
    case CURLE_COULDNT_CONNECT: reason = "connection refused"; break;
    case CURLE_OPERATION_TIMEDOUT: reason = "time-out"; break;
    case CURLE_ABORTED_BY_CALLBACK: reason = t.timedOut ? "time-out" : "cancelled"; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: reason = "certificate error"; break;
    case CURLE_SSL_CONNECT_ERROR: reason = "no secure connection"; break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: reason = "connection closed by the server"; break;
    default: return detail;
    }
    return reason == detail || reason == "cancelled" ? reason : reason + " (" + detail + ")";
}

HttpResult ProbeOnce(const std::string& url, const HttpOptions& options, bool head) {
    HttpResult result;
    Transfer t;
    CurlHandle h(kProtocols);
    if (!Prepare(h, t, result, url, options)) return result;
    if (head) curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    else curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
    t.Moved();
    const CURLcode rc = h.Perform();
    result.status = h.ResponseCode();
    if (rc == CURLE_OK) {
        result.completed = true;
    } else {
        result.aborted = rc == CURLE_ABORTED_BY_CALLBACK && !t.timedOut;
        const std::string detail = t.timedOut ? TimedOutMessage(options.timeoutSeconds) : h.ErrorText(rc);
        const std::string tls = TlsFailureText(h.get(), rc, TlsPeer::Web, EffectiveHost(h), detail);
        result.error = tls.empty() ? PlainHttpReason(rc, t, detail) : tls;
    }
    return result;
}

}  // namespace

HttpResult HttpProbe(const std::string& url, const HttpOptions& options) {
    HttpResult head = ProbeOnce(url, options, true);
    if (!head.completed || (head.status != 405 && head.status != 501)) return head;
    return ProbeOnce(url, options, false);
}

HttpResult HttpDownload(const std::string& url, const std::string& path, const HttpOptions& options) {
    HttpResult result;
    // The body goes to a temporary file beside the target, renamed over it
    // only when the whole of a good reply is there.
    std::string temp;
    const int fd = CreateTempBeside(path, temp);
    if (fd < 0) {
        result.fileFailed = true;
        result.error = UnableToWrite(path);
        return result;
    }

    Transfer t;
    t.options = &options;
    t.result = &result;
    t.fd = fd;
    {
        CurlHandle h(kProtocols);
        if (!h) {
            DiscardTempFile(fd, temp);
            result.error = curl_easy_strerror(CURLE_FAILED_INIT);
            return result;
        }
        Setup(h, url, options, t);
        curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
        // A secure address is never left for a plain one on the server's word.
        const bool secure = url.size() >= 8 && EqualsNoCase(std::string_view(url).substr(0, 8), "https://");
        curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : kProtocols);
        Perform(h, t);
        // A redirect curl would not follow ends the transfer on its 3xx reply.
        if (secure && !result.completed && !result.aborted && !t.tooLarge && result.status >= 300 &&
            result.status < 400) {
            char* next = nullptr;
            const bool named = curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next;
            result.error = "The server sent the secure address " + url + " on to " +
                           (named ? std::string(next) : std::string("another address")) +
                           ", which is not secure; the redirect was refused.";
        }
    }

    auto cannotKeep = [&result](std::string error) {
        result.completed = false;
        result.fileFailed = true;
        result.error = std::move(error);
    };
    if (t.tooLarge) {
        DiscardTempFile(fd, temp);
        return result;
    }
    if (t.writeFailed) {
        DiscardTempFile(fd, temp);
        cannotKeep(UnableToWrite(path));
        return result;
    }
    if (!result.completed || result.status < 200 || result.status >= 300) {
        DiscardTempFile(fd, temp);
        return result;
    }
    // Both remove the temporary file when they fail.
    Status kept = FinishTempFile(fd, temp, path);
    if (kept) kept = PutTempInPlace(temp, path);
    if (!kept) cannotKeep(kept.message);
    return result;
}

namespace {

struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

std::string LastPathPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first file of `parts` that cannot go, in words; empty when all can.
std::string FormFileProblem(const std::vector<FormPart>& parts) {
    for (const auto& p : parts)
        if (p.IsFile())
            if (std::string why = FileToSendProblem(p.filePath); !why.empty()) return why;
    return {};
}

}  // namespace

std::string ContentTypeForFile(const std::string& name) {
    static constexpr std::pair<const char*, const char*> kTypes[] = {
        {"zip", "application/zip"},       {"exe", "application/x-msdownload"},
        {"msi", "application/x-msi"},     {"gz", "application/gzip"},
        {"tgz", "application/gzip"},      {"7z", "application/x-7z-compressed"},
        {"rar", "application/vnd.rar"},   {"dmg", "application/x-apple-diskimage"},
        {"deb", "application/vnd.debian.binary-package"},
        {"gif", "image/gif"},             {"png", "image/png"},
        {"jpg", "image/jpeg"},            {"jpeg", "image/jpeg"},
        {"bmp", "image/bmp"},             {"webp", "image/webp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"xml", "application/xml"},       {"txt", "text/plain"},
        {"htm", "text/html"},             {"html", "text/html"},
        {"pdf", "application/pdf"},
    };
    const std::string base = LastPathPart(name);
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos && dot + 1 < base.size()) {
        const std::string_view ext = std::string_view(base).substr(dot + 1);
        for (const auto& [e, type] : kTypes)
            if (EqualsNoCase(ext, e)) return type;
    }
    return "application/octet-stream";
}

std::string FileToSendProblem(const std::string& path, std::uint64_t* size) {
    if (Status st = CheckReadableFile(path); !st) return "Unable to read " + path + ": " + st.message;
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return "Unable to read " + path + ": " + std::strerror(errno);
    if (size) *size = static_cast<std::uint64_t>(info.st_size);
    return {};
}

HttpResult HttpPostForm(const std::string& url, const std::vector<FormPart>& parts, const HttpOptions& options) {
    HttpResult result;
    // Nothing goes out while a file the form names cannot.
    if (std::string why = FormFileProblem(parts); !why.empty()) {
        result.fileFailed = true;
        result.error = std::move(why);
        return result;
    }
    Transfer t;
    CurlHandle h(kProtocols);
    if (!Prepare(h, t, result, url, options)) return result;
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h.get()));
    if (!mime) {
        result.error = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
        return result;
    }
    for (const auto& p : parts) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        CURLcode rc = part ? curl_mime_name(part, p.name.c_str()) : CURLE_OUT_OF_MEMORY;
        if (rc == CURLE_OK && p.IsFile()) {
            // Read by curl as it sends, a piece at a time.
            rc = curl_mime_filedata(part, p.filePath.c_str());
            const std::string name = p.fileName.empty() ? LastPathPart(p.filePath) : p.fileName;
            if (rc == CURLE_OK) rc = curl_mime_filename(part, name.c_str());
            const std::string type = p.contentType.empty() ? ContentTypeForFile(name) : p.contentType;
            if (rc == CURLE_OK) rc = curl_mime_type(part, type.c_str());
        } else if (rc == CURLE_OK) {
            rc = curl_mime_data(part, p.value.data(), p.value.size());
        }
        if (rc != CURLE_OK) {
            result.error = "The form field \"" + p.name + "\" cannot be made: " + curl_easy_strerror(rc);
            if (p.IsFile() && rc == CURLE_READ_ERROR) {
                result.fileFailed = true;
                result.error = "Unable to read " + p.filePath;
            }
            return result;
        }
    }
    // As for a plain form: no waiting for a "100 Continue" some sites never send.
    HeaderList headers(curl_slist_append(nullptr, "Expect:"));
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h.get(), CURLOPT_MIMEPOST, mime.get());
    Perform(h, t);
    // A file that went away while it was being sent is named, not left to
    // curl's words.
    if (!result.completed && !result.aborted && !t.timedOut) {
        if (std::string why = FormFileProblem(parts); !why.empty()) {
            result.fileFailed = true;
            result.error = why;
        }
    }
    return result;
}

}  // namespace kx
