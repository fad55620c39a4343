/*
 * Checks the host key an SFTP server shows against a known-hosts file, words the refusals, and
 * adds a key to that file once its fingerprint has been confirmed. libcurl calls OnHostKey while
 * connecting; it fills the SshHostKey in the caller's watch, and the messages, FetchHostKey and
 * AddKnownHost work from that record. Trusting a key runs in a fixed order: parse the server text,
 * fetch the key on a connection that is always refused, compare fingerprints, then append a line.
 * libcurl only reads the known-hosts file; AddKnownHost is where it gets written.
 */
#include "platform/SshHostKeys.h"

#include "platform/Base64.h"
#include "platform/CurlHandle.h"
#include "platform/SshHostCheck.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstring>

namespace kx {

namespace {

constexpr std::string_view kScheme = "sftp://";

// Runs inside Perform, after the key exchange and before any logon, so a REJECT here ends the
// connection with no credentials sent.
int OnHostKey(CURL*, const curl_khkey* known, const curl_khkey* found, curl_khmatch match, void* user) {
    auto* watch = static_cast<SshHostWatch*>(user);
    SshHostKey& key = watch->key;
    // Cleared first, so a watch used for a second connection keeps nothing of the earlier key, and
    // `seen` stays false when no key arrives.
    key = {};
    if (!found || !found->key) return CURLKHSTAT_REJECT;
    key.seen = true;
    // A key of length 0 comes as base64 text, else as its raw bytes.
    if (found->len) {
        key.blob.assign(found->key, found->len);
    } else if (auto raw = Base64Decode(found->key)) {
        key.blob = *raw;
    }
    // Both are worked out from the raw blob, so they come out the same whichever form libcurl
    // delivered. Base64 that does not decode leaves the blob and the type empty, and AddKnownHost
    // refuses such a key.
    key.type = SshKeyType(key.blob);
    key.fingerprint = SshFingerprint(key.blob);
    switch (match) {
    case CURLKHMATCH_OK: key.match = SshHostKey::Match::Known; break;
    case CURLKHMATCH_MISMATCH: key.match = SshHostKey::Match::Changed; break;
    // A key missing from the file lands here, as does any other match value, and so is refused
    // below.
    default: key.match = SshHostKey::Match::Unknown; break;
    }
    if (key.match == SshHostKey::Match::Changed && known && known->key) {
        if (known->len)
            key.knownFingerprint = SshFingerprint(std::string_view(known->key, known->len));
        else if (auto raw = Base64Decode(known->key))
            key.knownFingerprint = SshFingerprint(*raw);
    }
    // FINE accepts the key for this connection without having libcurl write it to the file.
    if (watch->refuseAll || key.match != SshHostKey::Match::Known) return CURLKHSTAT_REJECT;
    return CURLKHSTAT_FINE;
}

}  // namespace

// libcurl copies the path but stores only the address of `watch`, which OnHostKey writes through
// later.
void WatchSshHostKey(CURL* curl, const std::string& knownHosts, SshHostWatch& watch) {
    curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str());
    curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, &OnHostKey);
    curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, &watch);
}

// An IPv6 host gets brackets so its colons stay apart from the port: "::1" with port 2222 gives
// "[::1]:2222", which ParseSshServer reads back.
std::string SshServer::Display() const {
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return port == 22 ? name : name + ":" + std::to_string(port);
}

// The name as OpenSSH writes it in known-hosts: brackets appear only with a port other than 22,
// even for IPv6. "::1" stays "::1" on port 22, and "example.com" on 2222 becomes
// "[example.com]:2222".
std::string SshServer::KnownHostsName() const {
    return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

bool IsSftpServer(std::string_view text) {
    const std::string t = TrimBlanks(text);
    return t.size() >= kScheme.size() && EqualsNoCase(std::string_view(t).substr(0, kScheme.size()), kScheme);
}

bool ParseSshServer(std::string_view text, SshServer& out) {
    std::string rest = TrimBlanks(text);
    if (IsSftpServer(rest)) rest.erase(0, kScheme.size());
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    SshServer s;
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return false;
        s.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            portText = after.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        const auto colon = rest.find(':');
        // With no colon, npos makes substr take the whole text.
        s.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) return false;
        }
    }
    // A path, a user or blanks in the host would end up in the known-hosts
    // line; a site names a server and nothing else here.
    if (s.host.empty() || s.host.find_first_of("/@,#[]") != std::string::npos) return false;
    // Unsigned, because bytes from 0x80 up would be negative as signed chars and be refused as
    // control characters.
    for (unsigned char c : s.host)
        if (c <= 0x20 || c == 0x7f) return false;
    if (!portText.empty()) {
        const std::optional<int> port = ParseDigits(portText);
        if (!port || *port < 1 || *port > 65535) return false;
        s.port = *port;
    }
    out = s;
    return true;
}

// The form ssh-keygen prints: a SHA-256 digest of 32 bytes makes 44 base64 characters, and
// dropping the one "=" leaves 43. Empty when the digest fails.
std::string SshFingerprint(std::string_view keyBlob) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(keyBlob.data(), keyBlob.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
    std::string b64 = Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), len));
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    return "SHA256:" + b64;
}

// The blob opens with a four-byte big-endian length and then the type name: 00 00 00 0B is 11, the
// length of "ssh-ed25519".
std::string SshKeyType(std::string_view keyBlob) {
    if (keyBlob.size() < 4) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(keyBlob.data());
    const std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    // Subtracting from the size, which is at least 4 here, cannot wrap.
    if (n == 0 || n > 64 || n > keyBlob.size() - 4) return {};
    std::string type(keyBlob.substr(4, n));
    // The name comes from the server and ends up in messages and a known-hosts line, so blanks and
    // line breaks must not get through.
    if (type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-@.") != std::string::npos) return {};
    return type;
}

std::string UnknownHostKeyMessage(const SshServer& server, const SshHostKey& key) {
    const std::string where = server.Display();
    return "The host key of " + where + " is not known (" + key.type + " " + key.fingerprint +
           "); nothing was sent. If that is the server's key, trust it with: kestrix-cli trust-host " +
           where + " " + key.fingerprint + " (or \"Trust Host Key...\" on the Site Builder's FTP page)";
}

std::string ChangedHostKeyMessage(const SshServer& server, const SshHostKey& key,
                                  const std::string& knownHosts) {
    const std::string where = server.Display();
    std::string text = "WARNING: THE HOST KEY OF " + where + " HAS CHANGED. The server now shows " + key.type +
                       " " + key.fingerprint;
    if (!key.knownFingerprint.empty()) text += ", but " + knownHosts + " holds " + key.knownFingerprint;
    else text += ", not the key " + knownHosts + " holds";
    // KnownHostsName rather than Display, because that is how the line to delete begins.
    return text + ". Someone may be intercepting the connection; nothing was sent. If the server's key "
                  "was changed on purpose, delete the line of " + server.KnownHostsName() + " from " +
           knownHosts + " and trust the new key.";
}

// Empty when the key gives no reason for a refusal: none was seen, or it is known.
std::string RefusedHostKeyMessage(const SshServer& server, const SshHostKey& key,
                                  const std::string& knownHosts) {
    if (!key.seen) return {};
    switch (key.match) {
    case SshHostKey::Match::Unknown: return UnknownHostKeyMessage(server, key);
    case SshHostKey::Match::Changed: return ChangedHostKeyMessage(server, key, knownHosts);
    case SshHostKey::Match::Known: break;
    }
    return {};
}

Status KnownHostsReadable(const std::string& knownHosts) {
    struct stat st {};
    // lstat looks at a link itself instead of its target. A failure counts as Ok, so a file that
    // does not exist yet passes.
    if (::lstat(knownHosts.c_str(), &st) != 0) return Status::Ok();
    if (S_ISLNK(st.st_mode))
        return Status::Error("The known-hosts file " + knownHosts +
                             " is a symbolic link: host keys are read from the workspace's own file only");
    if (!S_ISREG(st.st_mode)) return Status::Error("The known-hosts file " + knownHosts + " is not a file");
    return Status::Ok();
}

Status FetchHostKey(const std::string& server, const std::string& knownHosts, long timeoutSeconds,
                    SshHostKey& key) {
    SshServer where;
    if (!ParseSshServer(server, where)) return Status::Error("\"" + server + "\" names no SSH server");
    if (Status st = KnownHostsReadable(knownHosts); !st) return st;
    CurlHandle handle("sftp");
    if (!handle) return Status::Error(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* curl = handle.get();
    SshHostWatch watch;
    // Even a known key is refused, so the connection ends once the key is recorded.
    watch.refuseAll = true;
    WatchSshHostKey(curl, knownHosts, watch);
    handle.SetTimeouts(timeoutSeconds > 0 ? timeoutSeconds : 30);
    const std::string host = where.host.find(':') != std::string::npos ? "[" + where.host + "]" : where.host;
    const std::string url = "sftp://" + host + ":" + std::to_string(where.port) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    const CURLcode rc = handle.Perform();
    // Success rests on the key having been seen, not on `rc`, which reports a failure after the
    // deliberate refusal. `key` is left alone on error.
    if (watch.key.seen) {
        key = watch.key;
        return Status::Ok();
    }
    std::string reason = PlainCurlReason(rc);
    const std::string detail = handle.ErrorText(rc);
    if (reason.empty()) reason = detail;
    else if (detail != reason) reason += " (" + detail + ")";
    return Status::Error("No host key from " + where.Display() + ": " + reason);
}

Status AddKnownHost(const std::string& knownHosts, const SshServer& server, const SshHostKey& key) {
    // A known key is not written again, which avoids a duplicate line; a changed one is not added
    // beside the old entry, which has to be deleted first.
    if (key.match == SshHostKey::Match::Known) return Status::Ok();
    if (key.match == SshHostKey::Match::Changed)
        return Status::Error(ChangedHostKeyMessage(server, key, knownHosts));
    if (key.type.empty() || key.blob.empty())
        return Status::Error("The host key of " + server.Display() + " cannot be read");
    std::string bytes;
    if (Status usable = KnownHostsReadable(knownHosts); !usable) return usable;
    if (FileExists(knownHosts)) {
        if (Status read = ReadFileBytes(knownHosts, bytes); !read) return read;
        // Without this, the new entry would run on from an unterminated last line.
        if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
    }
    // Old content and new line are saved together, so existing entries are carried over.
    bytes += server.KnownHostsName() + " " + key.type + " " + Base64Encode(key.blob) + "\n";
    return SaveFileAtomic(knownHosts, bytes);
}

Status TrustHostKey(const std::string& knownHosts, const std::string& server, const std::string& fingerprint,
                    long timeoutSeconds, std::string& done) {
    SshServer where;
    if (!ParseSshServer(server, where)) return Status::Error("\"" + server + "\" names no SSH server");
    SshHostKey key;
    if (Status st = FetchHostKey(server, knownHosts, timeoutSeconds, key); !st) return st;
    if (key.match == SshHostKey::Match::Changed)
        return Status::Error(ChangedHostKeyMessage(where, key, knownHosts));
    if (key.match == SshHostKey::Match::Known) {
        done = "The host key of " + where.Display() + " (" + key.type + " " + key.fingerprint +
               ") is already trusted.";
        return Status::Ok();
    }
    // The comparison is exact, case and the "SHA256:" prefix included. The key stored below is the
    // one just fetched, so what was compared is what gets trusted.
    if (TrimBlanks(fingerprint) != key.fingerprint)
        return Status::Error("The host key of " + where.Display() + " is " + key.type + " " + key.fingerprint +
                             ", not " + TrimBlanks(fingerprint) + ". Nothing was trusted.");
    if (Status st = AddKnownHost(knownHosts, where, key); !st) return st;
    done = "Trusted the host key of " + where.Display() + " (" + key.type + " " + key.fingerprint + ") in " +
           knownHosts + ".";
    return Status::Ok();
}

}  // namespace kx
