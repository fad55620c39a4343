// Mail: one message with attachments to one recipient over SMTP.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/Transfer.h"

namespace kx {

struct MailMessage {
    std::string fromAddress;
    std::string fromName;
    std::string fromComment;  // after the address in parentheses, address(comment), when not empty
    std::string to;
    std::string toName;  // shown with `to` in the To header when not empty
    std::string subject;
    std::string body;  // lines separated by CR LF
    std::vector<std::string> attachments;   // file paths, in order
    std::vector<std::string> extraHeaders;  // "X-Name: value"
    std::string charset = "US-ASCII";       // of the body when it fits
};

// How a failed send went, for a caller that may try again.
struct SmtpFailure {
    // The server asked to come back (a 4xx reply), or the connection failed
    // before the message went out: another attempt may get through.
    bool transient = false;
    // The server took DATA and the message went, but no final reply came:
    // it may have taken the mail.
    bool messageSent = false;
};

struct SmtpOptions {
    std::string server;  // "host" or "host:port" (port 25 by default)
    std::string userName;  // log on when not empty
    std::string password;
    long timeoutSeconds = 60;
    AbortCheck abort;
    SmtpFailure* failure = nullptr;  // filled in by SmtpSend when set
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

// Opens the connection a mail would go over and closes it again: the
// greeting, EHLO, STARTTLS where offered (required with a user name, as for
// SmtpSend) and the logon when a user name is set, then QUIT. No MAIL FROM,
// no message. The error is a plain reason ("refused logon", "unknown host",
// "connection refused", "time-out", "certificate error", or why no
// encrypted connection) with the server's words where it gave any.
[[nodiscard]] Status SmtpCheckServer(const SmtpOptions& options);

// "localhost", an IPv4 address in 127.0.0.0/8 or ::1 (bracketed or not).
bool IsLoopbackHost(std::string_view host);
// True when the host a server setting ("host", "host:port", "smtp://...",
// "smtps://...") connects to is a loopback host.
bool MailServerIsLoopback(const std::string& server);

// The message as it goes on the wire, apart from the MIME boundary and
// encodings (for showing what would be sent).
std::string DescribeMail(const MailMessage& message);

}  // namespace kx
