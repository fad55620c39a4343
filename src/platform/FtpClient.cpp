// The FTP session on libcurl. One easy handle (and the multi handle that
// keeps its connection) lives from Logon or SetLogon to Logoff so the
// control connection and the login carry over from one upload to the next;
// libcurl logs on again by itself when the server dropped the line. After
// SetLogon the login is part of the first upload's request: libcurl sends
// USER and PASS on the connection it then stores over.
#include "platform/FtpClient.h"

#include "platform/CurlHandle.h"
#include "platform/SshHostCheck.h"
#include "platform/SshHostKeys.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "platform/Transfer.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kx {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// ASCII uploads go to libcurl with bare LF line ends: libcurl turns each LF
// into CR LF itself, and a CR already there would come out doubled.
std::string ToLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

struct FtpClient::Impl {
    std::unique_ptr<CurlHandle> handle;
    CURL* curl = nullptr;  // the handle's, while it is open
    CURLM* multi = nullptr;
    Events events;
    bool passive = true;
    AbortCheck abort;
    long timeout = 60;

    std::string base;  // "ftp://host[:port]", no final slash
    bool ftps = false;
    FtpTls tls = FtpTls::WhenOffered;
    bool controlTls = false;  // the control connection in use is encrypted
    bool tlsFailed = false;   // the last failure was the encryption's
    // SFTP: the same session over SSH, the server's key checked first.
    bool sftp = false;
    SshServer sshServer;
    std::string knownHosts;
    SshHostWatch hostWatch;
    std::string user, password;
    bool loggedOn = false;
    bool deferred = false;     // SetLogon: the first upload logs on
    bool logonFailed = false;  // the last upload's failure came before the login
    std::string lastCommand;   // verb of the last command sent
    int lastCode = 0;
    std::string lastReply;  // the last line the server sent

    // The upload in progress.
    std::FILE* file = nullptr;
    std::string memory;  // ASCII text, already read
    std::size_t memoryPos = 0;
    bool fromMemory = false;
    bool started = false;
    std::uint64_t reported = 0;

    ~Impl() { Close(); }

    void Close() {
        // The multi handle holds the connection: its cleanup sends QUIT.
        if (multi) curl_multi_cleanup(multi);
        handle.reset();
        multi = nullptr;
        curl = nullptr;
        loggedOn = false;
        deferred = false;
    }

    // The server took the login: a 2xx reply to USER, PASS or ACCT.
    void NoteReply(std::string_view line) {
        if (loggedOn || line.size() < 3 || line[0] != '2') return;
        if (lastCommand == "USER" || lastCommand == "PASS" || lastCommand == "ACCT") loggedOn = true;
    }

    // Where to log on: "host", "host:port", "ftp://..." or "ftps://...".
    Status Target(const std::string& host, const std::string& login, const std::string& secret) {
        if (IsSftpServer(host)) return TargetSftp(host, login, secret);
        sftp = false;
        std::string rest = TrimBlanks(host);
        std::string scheme = "ftp";
        if (StartsWithNoCase(rest, "ftps://")) {
            scheme = "ftps";
            rest.erase(0, 7);
        } else if (StartsWithNoCase(rest, "ftp://")) {
            rest.erase(0, 6);
        }
        while (!rest.empty() && rest.back() == '/') rest.pop_back();
        if (rest.empty()) return Status::Error("No FTP server given");
        ftps = scheme == "ftps";
        base = scheme + "://" + rest;
        user = login;
        password = secret;
        return Status::Ok();
    }

    // --- encryption

    // Explicit TLS on a plain address (AUTH TLS, then PBSZ and PROT P for
    // the data); an ftps:// address is TLS from the first byte.
    void ApplyTls() {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        long use = CURLUSESSL_ALL;
        if (!ftps) {
            use = tls == FtpTls::Never      ? CURLUSESSL_NONE
                  : tls == FtpTls::Required ? CURLUSESSL_ALL
                                            : CURLUSESSL_TRY;
        }
        curl_easy_setopt(curl, CURLOPT_USE_SSL, use);
        // AUTH TLS is the command of today's servers; AUTH SSL only after it.
        curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    }

    // A greeting starts a control connection (encrypted from the start only
    // on ftps://); 234 takes an AUTH: what follows is encrypted.
    void NoteEncryption(std::string_view line) {
        if (line.size() >= 4 && line.substr(0, 4) == "220 ") controlTls = ftps;
        if (lastCommand == "AUTH" && line.size() >= 3 && line.substr(0, 3) == "234") controlTls = true;
    }

    void SayPasswordInClear() {
        if (!events.onPasswordInClear) return;
        events.onPasswordInClear(tls == FtpTls::Never ? "encryption is set to \"never\""
                                                      : "the server offers no encryption");
    }

    std::string Host() const {
        std::string host = UrlHost(base);
        return host.empty() ? base : host;
    }

    // libcurl 7.87 and 7.88 open an active-mode data connection without its
    // TLS layer: the file would go in clear or the server refuses it. With
    // such a libcurl the data connections of an encrypted session are made
    // passive: once the login shows the session encrypted, and before it
    // (a login that goes with the first upload) whenever it may be.
    bool ActiveModeLosesTls() const {
        static const bool broken = [] {
            const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
            return v && v->version_num >= 0x075700 && v->version_num < 0x080000;
        }();
        if (!broken || sftp) return false;
        if (ftps) return true;
        return tls != FtpTls::Never && (controlTls || !loggedOn);
    }

    // The words of a failure of the encryption, or "". SSH has failures of
    // its own under the same codes (a refused host key is a failed peer
    // verification): those are not TLS's.
    std::string TlsFailure(CURLcode rc) const {
        if (sftp) return {};
        std::string text = TlsFailureText(curl, rc, TlsPeer::Ftp, Host(),
                                          handle ? handle->ErrorText(rc) : std::string());
        if (rc == CURLE_USE_SSL_FAILED && !text.empty())
            text += ", and encryption is required: the login was not sent";
        return text;
    }

    Status TargetSftp(const std::string& host, const std::string& login, const std::string& secret) {
        if (!ParseSshServer(host, sshServer))
            return Status::Error("\"" + TrimBlanks(host) + "\" names no SSH server (sftp://host or sftp://host:port)");
        if (knownHosts.empty()) return Status::Error("No known-hosts file to check the server's key against");
        if (Status st = KnownHostsReadable(knownHosts); !st) return st;
        sftp = true;
        ftps = false;
        const bool v6 = sshServer.host.find(':') != std::string::npos;
        // "/~": paths are relative to the login directory, as with FTP.
        base = "sftp://" + (v6 ? "[" + sshServer.host + "]" : sshServer.host) + ":" +
               std::to_string(sshServer.port) + "/~";
        user = login;
        password = secret;
        return Status::Ok();
    }

    // The SSH side of a new handle: the key check and a password logon.
    void OpenSftp() {
        hostWatch = {};
        WatchSshHostKey(curl, knownHosts, hostWatch);
        curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES,
                         static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    }

    // libcurl writes no protocol lines for SFTP: the trace gets the steps.
    void TraceSftpText(std::string_view text) {
        if (text.rfind("Authentication complete", 0) == 0 && !loggedOn) {
            loggedOn = true;
            const SshHostKey& key = hostWatch.key;
            if (key.seen)
                Trace(Direction::Info, "Host key " + key.type + " " + key.fingerprint + " is known");
            Trace(Direction::Info, "Logged on to " + sshServer.Display() + " as " + user);
        }
    }

    // A refused host key says so, with what to do; "" for any other failure.
    std::string HostKeyRefusal() const {
        if (!sftp) return {};
        return RefusedHostKeyMessage(sshServer, hostWatch.key, knownHosts);
    }

    void Trace(Direction d, const std::string& line) {
        if (events.onTrace) events.onTrace(d, line);
    }

    void TraceLines(Direction d, const char* data, std::size_t size) {
        std::string_view text(data, size);
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto nl = text.find('\n', pos);
            auto end = nl == std::string_view::npos ? text.size() : nl;
            std::string line(text.substr(pos, end - pos));
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            pos = nl == std::string_view::npos ? text.size() : nl + 1;
            if (line.empty()) continue;
            bool passInClear = false;
            if (d == Direction::Client) {
                lastCommand = AsciiUpper(line.substr(0, line.find(' ')));
                if (StartsWithNoCase(line, "PASS")) {
                    line = "PASS ****";
                    passInClear = !controlTls;
                }
            }
            if (d == Direction::Server) {
                lastReply = line;
                NoteReply(line);
                NoteEncryption(line);
            }
            Trace(d, line);
            if (passInClear) SayPasswordInClear();
        }
    }

    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* self = static_cast<Impl*>(user);
        switch (type) {
        case CURLINFO_HEADER_OUT:
            self->TraceLines(Direction::Client, data, size);
            break;
        case CURLINFO_HEADER_IN:
            self->TraceLines(Direction::Server, data, size);
            break;
        case CURLINFO_TEXT:
            if (self->sftp) self->TraceSftpText(std::string_view(data, size));
            break;
        default:
            // Payload bytes stay out of the trace, and so does libcurl's own
            // text (connection attempts, handle addresses, resolver notes):
            // the user reads the commands and replies, not the library.
            break;
        }
        return 0;
    }

    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (!self->started) {
            self->started = true;
            if (self->events.onStartTransfer) self->events.onStartTransfer();
        }
        const std::size_t room = size * count;
        if (self->fromMemory) {
            std::size_t n = std::min(room, self->memory.size() - self->memoryPos);
            std::memcpy(buffer, self->memory.data() + self->memoryPos, n);
            self->memoryPos += n;
            return n;
        }
        std::size_t n = std::fread(buffer, 1, room, self->file);
        if (n == 0 && std::ferror(self->file)) return CURL_READFUNC_ABORT;
        return n;
    }

    void OnSent(std::uint64_t sent) {
        if (sent > reported) {
            reported = sent;
            if (events.onTransfer) events.onTransfer(reported);
        }
    }

    // Settings that may change between calls go on before every request.
    void Apply() {
        handle->SetTimeouts(timeout);
        if (sftp) return;  // passive or active mode is FTP's alone
        if (passive || ActiveModeLosesTls()) {
            curl_easy_setopt(curl, CURLOPT_FTPPORT, static_cast<const char*>(nullptr));
            curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        } else {
            // "-": the address of the control connection's own end.
            curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
            curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, 1L);
        }
    }

    void Open() {
        controlTls = false;
        multi = curl_multi_init();
        handle = std::make_unique<CurlHandle>(sftp ? "sftp" : "ftp,ftps");
        curl = handle->get();
        if (!curl) return;
        if (sftp) OpenSftp();
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Impl::OnDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        // SSH is always encrypted: the TLS choices are FTP's alone.
        if (!sftp) ApplyTls();
        // The abort check may be set after the logon.
        handle->SetProgress([this] { return abort && abort(); },
                            [this](std::uint64_t, std::uint64_t sent) {
                                OnSent(sent);
                                return true;
                            });
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Impl::OnRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
    }

    // curl_easy_perform would do, but it may sit out a whole second waiting
    // for the data connection; polling in short steps keeps uploads brisk.
    CURLcode Run() {
        if (!multi || !curl) return CURLE_FAILED_INIT;
        if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode rc = CURLE_OK;
        int running = 1;
        while (running) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
        curl_multi_remove_handle(multi, curl);
        return rc;
    }

    CURLcode Perform() {
        if (!curl) return CURLE_FAILED_INIT;
        Apply();
        handle->Begin();
        lastReply.clear();
        tlsFailed = false;
        CURLcode rc = Run();
        lastCode = static_cast<int>(handle->ResponseCode());
        return rc;
    }

    // Each path segment escaped on its own; the slashes stay separators.
    std::string EscapedPath(const std::string& remote) const {
        std::string path;
        std::size_t pos = 0;
        while (true) {
            auto slash = remote.find('/', pos);
            std::string segment =
                remote.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
            if (char* esc = curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size()))) {
                path += esc;
                curl_free(esc);
            }
            if (slash == std::string::npos) break;
            path += '/';
            pos = slash + 1;
        }
        return path;
    }

    // The message of a failed request; a failure reply of the server also
    // goes to onError with its code.
    Status Failure(CURLcode rc) {
        std::string text;
        const bool aborted = handle && handle->Aborted();
        if (std::string refusal = HostKeyRefusal(); !refusal.empty())
            return Status::Error(refusal);
        const std::string tlsText = aborted ? std::string() : TlsFailure(rc);
        tlsFailed = !tlsText.empty();
        // A refused AUTH is no failure reply of its own: the missing
        // encryption is.
        const bool failureReply = lastCode >= 400 && !lastReply.empty() && !tlsFailed;
        if (aborted)
            text = "Transfer aborted";
        else if (tlsFailed)
            text = tlsText;
        else if (failureReply)
            text = lastReply;
        else {
            text = handle ? handle->ErrorText(rc) : std::string(curl_easy_strerror(rc));
            if (std::string words = ConnectFailureText(rc, text); !words.empty()) text = words;
        }
        if (failureReply && !aborted && events.onError) events.onError(lastCode, text);
        return Status::Error(text);
    }
};

const char* FtpTlsText(FtpTls mode) {
    switch (mode) {
    case FtpTls::WhenOffered: return "when offered";
    case FtpTls::Required: return "required";
    case FtpTls::Never: return "never";
    }
    return "when offered";
}

std::string FtpEncryptionText(const std::string& host, FtpTls mode) {
    if (StartsWithNoCase(TrimBlanks(host), "ftps://")) return "implicit TLS (ftps://)";
    if (IsSftpServer(host)) return "SSH (sftp://)";
    return FtpTlsText(mode);
}

FtpClient::FtpClient() : impl_(std::make_unique<Impl>()) {}
FtpClient::~FtpClient() = default;

void FtpClient::SetEvents(Events events) { impl_->events = std::move(events); }
void FtpClient::SetPassive(bool passive) { impl_->passive = passive; }
void FtpClient::SetAbortCheck(AbortCheck abort) { impl_->abort = std::move(abort); }
void FtpClient::SetTimeout(long seconds) { impl_->timeout = seconds > 0 ? seconds : 60; }
void FtpClient::SetTls(FtpTls mode) { impl_->tls = mode; }

Status FtpClient::Logon(const std::string& host, const std::string& user, const std::string& password) {
    Impl& d = *impl_;
    d.Close();
    d.lastCode = 0;
    if (Status st = d.Target(host, user, password); !st) return st;

    d.Open();
    // Logs on and stops: no directory listing, no file.
    curl_easy_setopt(d.curl, CURLOPT_URL, (d.base + "/").c_str());
    curl_easy_setopt(d.curl, CURLOPT_NOBODY, 1L);
    CURLcode rc = d.Perform();
    curl_easy_setopt(d.curl, CURLOPT_NOBODY, 0L);
    if (rc != CURLE_OK) {
        Status st = d.Failure(rc);
        d.Close();
        return st;
    }
    d.loggedOn = true;
    return Status::Ok();
}

Status FtpClient::SetLogon(const std::string& host, const std::string& user, const std::string& password) {
    Impl& d = *impl_;
    d.Close();
    d.lastCode = 0;
    d.logonFailed = false;
    if (Status st = d.Target(host, user, password); !st) return st;
    d.Open();
    if (!d.curl) return Status::Error(d.handle ? d.handle->ErrorText(CURLE_FAILED_INIT)
                                               : std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
    d.deferred = true;
    return Status::Ok();
}

Status FtpClient::Upload(const std::string& localFile, const std::string& remoteFile, bool binary) {
    Impl& d = *impl_;
    d.logonFailed = false;
    // SFTP moves bytes as they are: the text file already has CR LF ends.
    if (d.sftp) binary = true;
    struct stat st {};
    std::FILE* file = nullptr;
    if (::stat(localFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !(file = std::fopen(localFile.c_str(), "rb")))
        return Status::Error(UnableToRead(localFile));
    struct Closer {
        std::FILE*& f;
        ~Closer() { if (f) std::fclose(f); f = nullptr; }
    } closer{file};

    if (!(d.loggedOn || d.deferred) || !d.curl) return Status::Error("Not logged on");

    d.fromMemory = !binary;
    d.memory.clear();
    d.memoryPos = 0;
    curl_off_t size = static_cast<curl_off_t>(st.st_size);
    if (!binary) {
        std::string bytes;
        Status read = ReadFileBytes(localFile, bytes);
        if (!read) return read;
        d.memory = ToLfLineEnds(bytes);
        size = static_cast<curl_off_t>(d.memory.size());
    }
    d.file = file;
    d.started = false;
    d.reported = 0;

    const std::string path = d.EscapedPath(remoteFile);
    if (d.sftp && !d.loggedOn) d.Trace(Direction::Info, "Connecting to " + d.sshServer.Display() + " (SFTP)");
    curl_easy_setopt(d.curl, CURLOPT_URL, (d.base + "/" + path).c_str());
    curl_easy_setopt(d.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d.curl, CURLOPT_INFILESIZE_LARGE, size);
    curl_easy_setopt(d.curl, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
    // A wrong remote directory is the user's mistake to see, not to paper over.
    curl_easy_setopt(d.curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    CURLcode rc = d.Perform();
    curl_easy_setopt(d.curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(d.curl, CURLOPT_TRANSFERTEXT, 0L);
    d.file = nullptr;
    d.memory.clear();
    if (rc != CURLE_OK) {
        d.logonFailed = !d.loggedOn;
        return d.Failure(rc);
    }
    d.loggedOn = true;
    if (!d.started && d.events.onStartTransfer) d.events.onStartTransfer();
    if (d.events.onEndTransfer) d.events.onEndTransfer();
    return Status::Ok();
}

namespace {

// What went wrong in the words a user checking a site reads.
std::string PlainFtpReason(CURLcode rc, bool loggedOn) {
    switch (rc) {
    case CURLE_REMOTE_ACCESS_DENIED:
        // Before the login it is the logon that was refused (some servers
        // answer USER or PASS with 550); after it, the CWD.
        return loggedOn ? "no such directory" : "refused logon";
    case CURLE_USE_SSL_FAILED: return "no secure connection";
    case CURLE_ABORTED_BY_CALLBACK: return "cancelled";
    default: return PlainCurlReason(rc);
    }
}

std::string PlainSftpReason(CURLcode rc, bool loggedOn) {
    switch (rc) {
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED: return loggedOn ? "no such directory" : "refused logon";
    case CURLE_SSH: return loggedOn ? "SSH error" : "no SSH session";
    case CURLE_ABORTED_BY_CALLBACK: return "cancelled";
    default: return PlainCurlReason(rc);
    }
}

}  // namespace

Status FtpClient::CheckPath(const std::string& host, const std::string& user,
                            const std::string& password, const std::string& remoteDir) {
    Impl& d = *impl_;
    d.Close();
    d.lastCode = 0;
    if (Status st = d.Target(host, user, password); !st) return st;
    d.Open();
    if (!d.curl) {
        d.Close();
        return Status::Error(curl_easy_strerror(CURLE_FAILED_INIT));
    }
    if (d.sftp) return CheckSftpPath(remoteDir);
    std::string dir = remoteDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // A directory URL without a body: libcurl logs on, changes into each
    // part of the path and stops, transferring nothing.
    curl_easy_setopt(d.curl, CURLOPT_URL, (d.base + "/" + d.EscapedPath(dir)).c_str());
    curl_easy_setopt(d.curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(d.curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    const CURLcode rc = d.Perform();
    Status result = Status::Ok();
    if (rc != CURLE_OK) {
        std::string detail = d.Failure(rc).message;
        // The check's own words come first; libcurl's in brackets.
        if (!ConnectFailureText(rc, {}).empty() && d.handle) detail = d.handle->ErrorText(rc);
        std::string reason = d.handle && d.handle->Aborted() ? "cancelled" : PlainFtpReason(rc, d.loggedOn);
        if (d.tlsFailed) reason = detail;  // already in plain words
        else if (reason.empty()) reason = detail;
        else if (detail != reason && !d.handle->Aborted()) reason += " (" + detail + ")";
        result = Status::Error(reason);
    }
    d.Close();  // sends QUIT
    return result;
}

Status FtpClient::CheckSftpPath(const std::string& remoteDir) {
    Impl& d = *impl_;
    std::string dir = remoteDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // SFTP has no bare change of directory: listing it, with the names
    // thrown away, is what shows that it is there and may be read.
    curl_easy_setopt(d.curl, CURLOPT_URL, (d.base + "/" + d.EscapedPath(dir)).c_str());
    curl_easy_setopt(d.curl, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    const CURLcode rc = d.Perform();
    Status result = Status::Ok();
    if (rc != CURLE_OK) {
        if (std::string refusal = d.HostKeyRefusal(); !refusal.empty()) {
            result = Status::Error(refusal);
        } else {
            const std::string detail = d.handle->ErrorText(rc);
            std::string reason = d.handle->Aborted() ? "cancelled" : PlainSftpReason(rc, d.loggedOn);
            if (reason.empty()) reason = detail;
            else if (detail != reason && !d.handle->Aborted()) reason += " (" + detail + ")";
            result = Status::Error(reason);
        }
    }
    d.Close();
    return result;
}

void FtpClient::SetKnownHosts(const std::string& path) { impl_->knownHosts = path; }

bool FtpClient::HostKeyRefused() const { return !impl_->HostKeyRefusal().empty(); }

void FtpClient::Logoff() { impl_->Close(); }

bool FtpClient::LoggedOn() const { return impl_->loggedOn; }

bool FtpClient::LogonFailed() const { return impl_->logonFailed; }

bool FtpClient::TlsFailed() const { return impl_->tlsFailed; }

int FtpClient::LastCode() const { return impl_->lastCode; }

}  // namespace kx
