// Network clients and zip archives: HTTP, FTP and SMTP on libcurl, zip on
// libzip. Every call blocks until it is done, and polls an abort check so a
// transfer in progress can be stopped from another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"

namespace kx {

// Polled during a transfer; true stops it (the call then fails as aborted).
using AbortCheck = std::function<bool()>;

// Once per process, before any thread starts.
void NetGlobalInit();

// ---------------------------------------------------------------------------
// HTTP

struct HttpOptions {
    long timeoutSeconds = 60;    // nothing received or sent for this long fails the request
    std::string proxy;           // "host:port", or empty for a direct connection
    std::string proxyUserName;   // basic proxy authorisation when not empty
    std::string proxyPassword;
    AbortCheck abort;
    std::function<void()> onSending;                   // the request is about to go
    std::function<void(std::uint64_t)> onProgress;     // bytes transferred so far
};

struct [[nodiscard]] HttpResult {
    bool completed = false;  // a whole reply arrived (whatever its status)
    bool aborted = false;    // stopped through the abort check
    long status = 0;         // the reply's status code
    std::string reason;      // the status line's reason phrase
    std::string body;        // the reply body, transfer encoding removed
    std::string error;       // why it did not complete
};

// A form POST with the content type "application/x-www-form-urlencoded".
HttpResult HttpPost(const std::string& url, const std::string& body, const HttpOptions& options);
HttpResult HttpGet(const std::string& url, const HttpOptions& options);
// A GET whose body goes into a file (replaced atomically when complete).
HttpResult HttpDownload(const std::string& url, const std::string& path, const HttpOptions& options);

// ---------------------------------------------------------------------------
// FTP

// One FTP session: log on once, upload files, log off. The password never
// reaches the trace: the PASS line reads "PASS ****".
class FtpClient {
public:
    enum class Direction { Client = 0, Server = 1, Info = 2 };
    struct Events {
        std::function<void(Direction, const std::string&)> onTrace;  // each protocol line
        std::function<void(int code, const std::string& text)> onError;  // a failure reply
        std::function<void()> onStartTransfer;
        std::function<void(std::uint64_t bytes)> onTransfer;
        std::function<void()> onEndTransfer;
    };

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    void SetEvents(Events events);
    void SetPassive(bool passive);
    void SetAbortCheck(AbortCheck abort);
    void SetTimeout(long seconds);

    // `host` is "host", "host:port", "ftp://host[:port]" or
    // "ftps://host[:port]" (TLS, certificates verified). The error message
    // is the server's reply or the connection failure.
    Status Logon(const std::string& host, const std::string& user, const std::string& password);
    // Stores a local file under `remoteFile`, a path relative to the login
    // directory; binary, or ASCII (line ends sent as CR LF).
    Status Upload(const std::string& localFile, const std::string& remoteFile, bool binary);
    void Logoff();
    bool LoggedOn() const;
    // The last reply code of the server (0 when there was none).
    int LastCode() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// SMTP

struct MailMessage {
    std::string fromAddress;
    std::string fromName;
    std::string to;
    std::string toName;  // shown with `to` in the To header when not empty
    std::string subject;
    std::string body;  // lines separated by CR LF
    std::vector<std::string> attachments;   // file paths, in order
    std::vector<std::string> extraHeaders;  // "X-Name: value"
    std::string charset = "US-ASCII";       // of the body when it fits
};

struct SmtpOptions {
    std::string server;  // "host" or "host:port" (port 25 by default)
    std::string userName;  // log on when not empty
    std::string password;
    long timeoutSeconds = 60;
    AbortCheck abort;
};

struct SmtpEvents {
    std::function<void()> onOpen, onPrepare, onSending, onMailSent, onClosing, onClosed, onCancel;
    std::function<void(const std::string& message)> onError;
    std::function<void(const std::string& address)> onAddressRejected;
    std::function<void(int percent)> onProgress;
};

// Sends one message to its one recipient: STARTTLS when the server offers
// it, header values with line breaks turned into spaces and non-ASCII text
// encoded. With a user name, TLS (STARTTLS or smtps://) is required unless
// the server is on the loopback: the password never goes out in clear.
// Ok when the server accepted the message.
Status SmtpSend(const MailMessage& message, const SmtpOptions& options, const SmtpEvents& events);

// "localhost", an IPv4 address in 127.0.0.0/8 or ::1 (bracketed or not).
bool IsLoopbackHost(std::string_view host);
// True when the host a server setting ("host", "host:port", "smtp://...",
// "smtps://...") connects to is a loopback host.
bool MailServerIsLoopback(const std::string& server);

// The message as it goes on the wire, apart from the MIME boundary and
// encodings (for showing what would be sent).
std::string DescribeMail(const MailMessage& message);

// ---------------------------------------------------------------------------
// Zip archives

// Makes a new archive (an old file of that name is replaced) holding each
// file under its base name.
Status ZipCreate(const std::string& archive, const std::vector<std::string>& files);
// Adds files (under their base names) to an existing archive.
Status ZipAdd(const std::string& archive, const std::vector<std::string>& files);
// The entry names of an archive.
Status ZipList(const std::string& archive, std::vector<std::string>& names);
// Reads one entry's bytes.
Status ZipRead(const std::string& archive, const std::string& name, std::string& bytes);

}  // namespace kx
