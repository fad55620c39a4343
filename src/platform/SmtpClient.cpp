// Sending one mail over SMTP with libcurl. The message is put together here,
// byte by byte, because libcurl adds no Date or Message-ID and sends header
// text exactly as given: encoding non-ASCII text and keeping line breaks out
// of header values is ours to do.
#include "platform/SmtpClient.h"

#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/CurlHandle.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

namespace kx {

namespace {

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-8 to ISO-8859-1; false when a character has no place there or the
// text is not well-formed UTF-8.
bool ToLatin1(std::string_view utf8, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// A header value on one line: a CR or LF inside would start a header of
// the caller's choosing.
std::string OneLine(std::string_view value) {
    std::string out(value);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// RFC 2047 encoded words (UTF-8, base64) for non-ASCII text, folded so no
// word passes 75 characters and no character is split between two words.
std::string EncodeWords(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    constexpr std::size_t kMaxBytes = 45;  // 60 base64 characters
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = std::min(text.size(), pos + kMaxBytes);
        while (end < text.size() && end > pos + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64Encode(text.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string CleanAddress(std::string_view address) {
    std::string a = TrimBlanks(OneLine(address));
    if (a.size() >= 2 && a.front() == '<' && a.back() == '>') a = a.substr(1, a.size() - 2);
    return a;
}

// "name" <address>, or the address alone when there is no name.
std::string NamedAddress(std::string_view displayName, std::string_view rawAddress) {
    std::string address = CleanAddress(rawAddress);
    std::string name = TrimBlanks(OneLine(displayName));
    if (name.empty()) return address;
    if (!IsAscii(name)) return EncodeWords(name) + " <" + address + ">";
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + address + ">";
}

// "(comment)" for the text of a comment after an address: encoded words for
// non-ASCII text, which may stand inside a comment; otherwise the characters
// that would end or nest it are quoted.
std::string Comment(std::string_view text) {
    const std::string line = OneLine(text);
    if (line.empty()) return {};
    if (!IsAscii(line)) return "(" + EncodeWords(line) + ")";
    std::string out = "(";
    for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// RFC 5322 date in local time with its offset, English names whatever the
// locale.
std::string MailDate() {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = std::chrono::system_clock::to_time_t(TheClock().Now());
    std::tm tm {};
    localtime_r(&t, &tm);
    long offset = tm.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  sign, offset / 60, offset % 60);
    return buf;
}

std::string RandomHex(std::size_t bytes) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto v = static_cast<unsigned>(rng() & 0xFF);
        out += kHex[v >> 4];
        out += kHex[v & 15];
    }
    return out;
}

// Quoted-printable (RFC 2045) of text whose lines end in CR LF.
std::string QuotedPrintable(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    std::size_t lineLen = 0;
    auto put = [&](const std::string& piece) {
        // A soft break keeps every encoded line within 76 characters.
        if (lineLen + piece.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += piece;
        lineLen += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            lineLen = 0;
            ++i;
            continue;
        }
        const bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\r';
        const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        // A leading dot is encoded so no relay can take the line for the end of data.
        if (plain && !(c == '.' && lineLen == 0)) {
            put(std::string(1, static_cast<char>(c)));
        } else {
            put(std::string{'=', kHex[c >> 4], kHex[c & 15]});
        }
    }
    return out;
}

std::string BaseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The filename parameter: quoted when ASCII, RFC 2231 when not.
std::string FileNameParam(const std::string& param, const std::string& name) {
    if (IsAscii(name)) {
        std::string q;
        for (char c : OneLine(name)) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return param + "=\"" + q + "\"";
    }
    static const char* kHex = "0123456789ABCDEF";
    std::string pct;
    for (unsigned char c : name) {
        if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c))
            pct += static_cast<char>(c);
        else
            pct += std::string{'%', kHex[c >> 4], kHex[c & 15]};
    }
    return param + "*=UTF-8''" + pct;
}

struct Attachment {
    std::string name;
    std::string bytes;
};

std::string TextPartHeaders(const MailMessage& m, std::string& body) {
    std::string text = NormalizeLineBreaks(m.body);
    std::string charset = TrimBlanks(m.charset);
    if (charset.empty()) charset = "US-ASCII";
    std::string latin1;
    if (IsAscii(text)) {
        body = text;
    } else if (EqualsNoCase(charset, "ISO-8859-1") && ToLatin1(text, latin1)) {
        body = latin1;
    } else {
        charset = "UTF-8";
        body = text;
    }
    body = QuotedPrintable(body);
    return "Content-Type: text/plain; charset=" + charset +
           "\r\nContent-Transfer-Encoding: quoted-printable\r\n";
}

// The whole message, CR LF throughout and ending in CR LF.
std::string BuildMessage(const MailMessage& m, const std::vector<Attachment>& attachments) {
    std::string msg;
    msg += "Date: " + MailDate() + "\r\n";
    msg += "From: " + NamedAddress(m.fromName, m.fromAddress) + Comment(m.fromComment) + "\r\n";
    msg += "To: " + NamedAddress(m.toName, m.to) + "\r\n";
    msg += "Subject: " + EncodeWords(OneLine(m.subject)) + "\r\n";
    msg += "Message-ID: <" + RandomHex(16) + "@kestrix.invalid>\r\n";
    msg += "MIME-Version: 1.0\r\n";
    for (const auto& h : m.extraHeaders) {
        std::string line = OneLine(h);
        auto colon = line.find(':');
        // Without a name there is no header, and an empty line would end them.
        if (colon == std::string::npos || TrimBlanks(line.substr(0, colon)).empty()) continue;
        std::string value = TrimBlanks(line.substr(colon + 1));
        msg += line.substr(0, colon) + ": " + EncodeWords(value) + "\r\n";
    }

    std::string text;
    std::string textHeaders = TextPartHeaders(m, text);
    if (!text.empty() && text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    if (attachments.empty()) {
        msg += textHeaders + "\r\n" + text;
        return msg;
    }

    // "=_" can appear neither in base64 nor in quoted-printable.
    const std::string boundary = "=_kx_" + RandomHex(12);
    msg += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    msg += "This is a multi-part message in MIME format.\r\n";
    if (!m.body.empty()) msg += "\r\n--" + boundary + "\r\n" + textHeaders + "\r\n" + text;
    for (const auto& a : attachments) {
        msg += "\r\n--" + boundary + "\r\n";
        msg += "Content-Type: application/octet-stream; " + FileNameParam("name", a.name) + "\r\n";
        msg += "Content-Transfer-Encoding: base64\r\n";
        msg += "Content-Disposition: attachment; " + FileNameParam("filename", a.name) + "\r\n\r\n";
        msg += Base64Lines(a.bytes);
    }
    msg += "\r\n--" + boundary + "--\r\n";
    return msg;
}

struct Transfer {
    std::string data;
    std::size_t pos = 0;
    const SmtpOptions* options = nullptr;
    const SmtpEvents* events = nullptr;
    int percent = -1;
    std::string refusal;  // the server's last 4xx/5xx line
    bool dataAccepted = false;  // the server answered DATA with 354
    bool repliedAfterData = false;  // and said something after it

    static size_t Read(char* buffer, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t n = std::min(size * count, t->data.size() - t->pos);
        std::memcpy(buffer, t->data.data() + t->pos, n);
        t->pos += n;
        return n;
    }

    void OnSent(std::uint64_t sent) {
        if (sent == 0 || data.empty()) return;
        const int p = static_cast<int>(std::min<std::uint64_t>(100, sent * 100 / data.size()));
        if (p != percent) {
            percent = p;
            if (events->onProgress) events->onProgress(p);
        }
    }

    // A failure closes the connection with QUIT, so the refusal is kept
    // rather than whatever came last.
    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        if (type != CURLINFO_HEADER_IN) return 0;
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        auto* t = static_cast<Transfer*>(user);
        if (t->dataAccepted) t->repliedAfterData = true;
        if (line.starts_with("354")) t->dataAccepted = true;
        if (!line.empty() && (line[0] == '4' || line[0] == '5')) t->refusal = line;
        return 0;
    }
};

std::string ServerUrl(const std::string& server) {
    std::string s = TrimBlanks(server);
    std::string scheme = "smtp://";
    for (const char* p : {"smtp://", "smtps://"}) {
        if (s.size() >= std::strlen(p) && EqualsNoCase(s.substr(0, std::strlen(p)), p)) {
            scheme = s.substr(0, std::strlen(p));
            s.erase(0, std::strlen(p));
        }
    }
    while (!s.empty() && s.back() == '/') s.pop_back();
    auto bracket = s.rfind(']');
    auto colon = s.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    return scheme + s + (hasPort ? "" : ":25");
}

// The host curl will connect to for a server setting, as curl itself reads
// the URL (so "127.0.0.1@example.com" is example.com); empty when it cannot.
std::string ServerHost(const std::string& server) { return UrlHost(ServerUrl(server)); }

std::string HostNamed(const std::string& server) {
    std::string host = ServerHost(server);
    return host.empty() ? TrimBlanks(server) : host;
}

std::string NoTlsMessage(const std::string& server) {
    return TlsFailureText(nullptr, CURLE_USE_SSL_FAILED, TlsPeer::Mail, HostNamed(server), {}) +
           "; Kestrix will not send your password in clear.";
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
    if (EqualsNoCase(host, "localhost")) return true;
    std::string h(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool MailServerIsLoopback(const std::string& server) {
    const std::string host = ServerHost(server);
    return !host.empty() && IsLoopbackHost(host);
}

namespace {

// The server and the logon: STARTTLS whenever the server offers it, with a
// certificate that checks out; a password goes nowhere without it but to
// this machine itself. True when the logon needs STARTTLS.
bool SetServer(CURL* curl, const std::string& url, const SmtpOptions& options) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    const bool requireTls = !options.userName.empty() && !MailServerIsLoopback(options.server);
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.userName.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, options.userName.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, options.password.c_str());
    }
    return requireTls;
}

}  // namespace

Status SmtpSend(const MailMessage& message, const SmtpOptions& options, const SmtpEvents& events) {
    auto fire = [](const std::function<void()>& f) {
        if (f) f();
    };
    auto fail = [&](const std::string& text) {
        if (events.onError) events.onError(text);
        fire(events.onClosing);
        fire(events.onClosed);
        return Status::Error(text);
    };

    fire(events.onOpen);
    fire(events.onPrepare);
    std::vector<Attachment> attachments;
    for (const auto& path : message.attachments) {
        Attachment a{BaseName(path), {}};
        // An archive sent by mail may be larger than the files read whole
        // elsewhere, though no mail server takes much more than this.
        constexpr std::size_t kMaxAttachmentBytes = std::size_t{64} << 20;
        if (Status read = ReadFileBytes(path, a.bytes, kMaxAttachmentBytes); !read)
            return fail(read.message);
        attachments.push_back(std::move(a));
    }
    if (TrimBlanks(options.server).empty()) return fail("No mail server given");

    Transfer t;
    t.data = BuildMessage(message, attachments);
    t.options = &options;
    t.events = &events;

    auto handle = std::make_unique<CurlHandle>("smtp,smtps");
    if (!*handle) return fail("Unable to start the mail transfer");
    CURL* curl = handle->get();
    const std::string url = ServerUrl(options.server);
    // The envelope takes the bare address: a "(comment)" a sender carries in
    // its header (address(Full Name)) has no place in MAIL FROM.
    std::string envelope = CleanAddress(message.fromAddress);
    if (auto paren = envelope.find('('); paren != std::string::npos) {
        envelope.erase(paren);
        while (!envelope.empty() && envelope.back() == ' ') envelope.pop_back();
    }
    const std::string from = "<" + envelope + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + CleanAddress(message.to) + ">").c_str());
    const long timeout = options.timeoutSeconds > 0 ? options.timeoutSeconds : 60;

    const bool requireTls = SetServer(curl, url, options);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.data.size()));
    handle->SetProgress(options.abort, [&t](std::uint64_t, std::uint64_t sent) {
        t.OnSent(sent);
        return true;
    });
    // Only for the server's own words in an error message.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Transfer::Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    handle->SetTimeouts(timeout);

    fire(events.onSending);
    const CURLcode rc = handle->Perform();
    const long code = handle->ResponseCode();
    std::string curlError;
    if (rc != CURLE_OK) curlError = handle->ErrorText(rc);

    if (options.failure && rc != CURLE_OK && !handle->Aborted()) {
        SmtpFailure& f = *options.failure;
        f.messageSent = t.dataAccepted && !t.repliedAfterData;
        if (code >= 400 && code < 500) {
            f.transient = true;
        } else if (!f.messageSent && code < 400) {
            switch (rc) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT:
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_GOT_NOTHING: f.transient = true; break;
            default: break;
            }
        }
    }

    Status result = Status::Ok();
    if (rc == CURLE_OK) {
        fire(events.onMailSent);
    } else if (handle->Aborted()) {
        result = Status::Error("Sending aborted");
        fire(events.onCancel);
    } else if (rc == CURLE_USE_SSL_FAILED && requireTls) {
        const std::string text = NoTlsMessage(options.server);
        result = Status::Error(text);
        if (events.onError) events.onError(text);
    } else if (std::string tls = TlsFailureText(curl, rc, TlsPeer::Mail, HostNamed(options.server), curlError);
               !tls.empty()) {
        result = Status::Error(tls);
        if (events.onError) events.onError(tls);
    } else {
        const std::string connect = ConnectFailureText(rc, curlError);
        const std::string text = code >= 400 && !t.refusal.empty() ? t.refusal
                                 : connect.empty()                  ? curlError
                                                                    : connect;
        result = Status::Error(text);
        // libcurl names the command that failed: a refused RCPT is the
        // recipient, anything else is the mail.
        if (curlError.find("RCPT") != std::string::npos) {
            if (events.onAddressRejected) events.onAddressRejected(CleanAddress(message.to));
        } else if (events.onError) {
            events.onError(text);
        }
    }

    fire(events.onClosing);
    handle.reset();  // sends QUIT
    curl_slist_free_all(rcpt);
    fire(events.onClosed);
    return result;
}

namespace {

// libcurl closes a connect-only connection without a word: the QUIT is
// ours to say, and its reply is awaited so the server is done with it.
void SayQuit(CURL* curl, long timeoutSeconds) {
    std::size_t sent = 0;
    if (curl_easy_send(curl, "QUIT\r\n", 6, &sent) != CURLE_OK || sent != 6) return;
    curl_socket_t sock = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &sock) != CURLE_OK || sock == CURL_SOCKET_BAD)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char reply[512];
    for (;;) {
        std::size_t n = 0;
        const CURLcode rc = curl_easy_recv(curl, reply, sizeof reply, &n);
        if (rc != CURLE_AGAIN) return;  // the reply, or the line closed
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    }
}

}  // namespace

Status SmtpCheckServer(const SmtpOptions& options) {
    if (TrimBlanks(options.server).empty()) return Status::Error("No mail server given");
    auto handle = std::make_unique<CurlHandle>("smtp,smtps");
    if (!*handle) return Status::Error("Unable to start the mail transfer");
    CURL* curl = handle->get();
    const std::string url = ServerUrl(options.server);
    Transfer t;  // for the server's refusal only
    const bool requireTls = SetServer(curl, url, options);
    // The connect phase of SMTP is the greeting, EHLO, STARTTLS and AUTH;
    // it stops there.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Transfer::Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    handle->SetProgress(options.abort);
    handle->SetTimeouts(options.timeoutSeconds > 0 ? options.timeoutSeconds : 60);

    const CURLcode rc = handle->Perform();
    Status result = Status::Ok();
    if (rc != CURLE_OK) {
        if (handle->Aborted()) {
            result = Status::Error("cancelled");
        } else if (rc == CURLE_USE_SSL_FAILED && requireTls) {
            result = Status::Error(NoTlsMessage(options.server));
        } else if (std::string tls = TlsFailureText(curl, rc, TlsPeer::Mail, HostNamed(options.server),
                                                    handle->ErrorText(rc));
                   !tls.empty()) {
            result = Status::Error(tls);
        } else {
            const std::string detail = !t.refusal.empty() ? t.refusal : handle->ErrorText(rc);
            const std::string reason = PlainCurlReason(rc);
            result = Status::Error(reason.empty() ? detail : reason + " (" + detail + ")");
        }
    }
    if (rc == CURLE_OK) SayQuit(curl, options.timeoutSeconds > 0 ? options.timeoutSeconds : 60);
    return result;
}

std::string DescribeMail(const MailMessage& message) {
    std::string from = CleanAddress(message.fromAddress);
    std::string name = TrimBlanks(OneLine(message.fromName));
    if (!name.empty()) from = name + " <" + from + ">";
    if (!message.fromComment.empty()) from += "(" + OneLine(message.fromComment) + ")";
    std::string text = "To: " + CleanAddress(message.to) + "\r\n";
    text += "From: " + from + "\r\n";
    text += "Subject: " + OneLine(message.subject) + "\r\n";
    if (!message.attachments.empty()) {
        text += "Attachments: ";
        for (std::size_t i = 0; i < message.attachments.size(); ++i) {
            if (i) text += ", ";
            text += BaseName(message.attachments[i]);
        }
        text += "\r\n";
    }
    return text + "\r\n" + message.body;
}

}  // namespace kx
