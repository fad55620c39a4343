// One FTP session: log on once, upload files, log off. The logon is either
// a request of its own (Logon) or goes with the first upload over the same
// connection (SetLogon). The password never reaches the trace: the PASS line
// reads "PASS ****".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Status.h"
#include "platform/Transfer.h"

namespace kx {

// Encryption of a plain FTP address: explicit TLS (AUTH TLS on the control
// connection, then protected data connections), with the certificate and
// host name verified. WhenOffered uses it whenever the server offers it and
// goes on in clear only with a server that offers none; a certificate that
// cannot be trusted fails either way, it never falls back to clear.
enum class FtpTls { WhenOffered, Required, Never };
// The choice in words: "when offered", "required", "never".
const char* FtpTlsText(FtpTls mode);
// How a server address is encrypted with `mode`: "implicit TLS (ftps://)"
// for an ftps:// address, "SSH (sftp://)" for an sftp:// one, else
// FtpTlsText.
std::string FtpEncryptionText(const std::string& host, FtpTls mode);

class FtpClient {
public:
    enum class Direction { Client = 0, Server = 1, Info = 2 };
    struct Events {
        // Each protocol line: a command sent (Client) or a reply received
        // (Server); nothing of the transfer library's own diagnostics.
        std::function<void(Direction, const std::string&)> onTrace;
        std::function<void(int code, const std::string& text)> onError;  // a failure reply
        std::function<void()> onStartTransfer;
        std::function<void(std::uint64_t bytes)> onTransfer;
        std::function<void()> onEndTransfer;
        // The password went out on a control connection without
        // encryption; `why` says why in a few words.
        std::function<void(const std::string& why)> onPasswordInClear;
    };

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    void SetEvents(Events events);
    void SetPassive(bool passive);
    void SetAbortCheck(AbortCheck abort);
    void SetTimeout(long seconds);
    // For the next Logon, SetLogon or CheckPath of an FTP server
    // (WhenOffered until set); SSH is always encrypted.
    void SetTls(FtpTls mode);
    // The known-hosts file SFTP servers' keys are checked against; an
    // sftp:// host without one is refused.
    void SetKnownHosts(const std::string& path);

    // `host` is "host", "host:port", "ftp://host[:port]" (encrypted as
    // SetTls says), "ftps://host[:port]" (implicit TLS from the first byte,
    // whatever SetTls says) or "sftp://host[:port]" (SSH; the host key must
    // be in the known-hosts file, see SetKnownHosts). The error message is
    // the server's reply, the connection failure, a refused host key, or
    // why no trusted encrypted connection could be made (TlsFailed).
    Status Logon(const std::string& host, const std::string& user, const std::string& password);
    // The same server and login as Logon, but nothing is sent yet: the
    // first Upload connects, logs on and stores in one go. Error only for a
    // host that names no server.
    Status SetLogon(const std::string& host, const std::string& user, const std::string& password);
    // Stores a local file under `remoteFile`, a path relative to the login
    // directory; binary, or ASCII (line ends sent as CR LF).
    Status Upload(const std::string& localFile, const std::string& remoteFile, bool binary);
    void Logoff();
    // Logs on and changes to `remoteDir` (relative to the login directory,
    // "" for the login directory itself), then logs off: no upload, no
    // listing (SFTP, which cannot change directory alone, lists it and
    // throws the names away), no directory made, one attempt. The error is a plain reason
    // ("refused logon", "no such directory", "unknown host", "connection
    // refused", "time-out", "certificate error") with the server's words.
    [[nodiscard]] Status CheckPath(const std::string& host, const std::string& user,
                                   const std::string& password, const std::string& remoteDir);
    bool LoggedOn() const;
    // The last Upload failed before the server took the login: no
    // connection, or the login refused.
    bool LogonFailed() const;
    // The last failure was the encryption's: a certificate that cannot be
    // trusted, no encryption where it is required, a failed handshake.
    // Trying again fails alike.
    bool TlsFailed() const;
    // The last reply code of the server (0 when there was none).
    int LastCode() const;
    // The last request failed on the SFTP server's key (unknown or
    // changed): the message says which and what to do; trying again
    // without the user's step fails the same way.
    bool HostKeyRefused() const;

private:
    Status CheckSftpPath(const std::string& remoteDir);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kx
