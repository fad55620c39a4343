// The host keys of SSH servers the user trusts, kept in a known-hosts file of
// the workspace (the OpenSSH format, read by libssh2 through libcurl). A key
// is trusted only by an explicit step of the user: a server whose key is not
// in the file is refused with its fingerprint, and one whose key differs
// from the file's is refused loudly, never written over.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace kx {

// "known_hosts", in the workspace folder.
inline constexpr const char* kKnownHostsFile = "known_hosts";

// An SSH server as a site names it: "sftp://host[:port]" (or "host[:port]").
struct SshServer {
    std::string host;
    int port = 22;
    // "host", or "host:port" when the port is not 22: what trust-host takes.
    std::string Display() const;
    // "host", or "[host]:port": how a known-hosts line names it.
    std::string KnownHostsName() const;
};
// False for a text that names no host or carries a bad port.
[[nodiscard]] bool ParseSshServer(std::string_view text, SshServer& out);
// True for "sftp://..." (any letter case, blanks around allowed).
bool IsSftpServer(std::string_view text);

// What a connection saw of the server's key.
struct SshHostKey {
    enum class Match { Known, Unknown, Changed };
    bool seen = false;          // the server showed a key
    Match match = Match::Unknown;
    std::string type;           // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
    std::string blob;           // the key as the server sent it
    std::string fingerprint;    // "SHA256:..." as ssh prints it
    std::string knownFingerprint;  // Changed: the key the file holds
};

// "SHA256:" and the unpadded base64 of the key's SHA-256, as ssh-keygen -l
// and ssh print it.
std::string SshFingerprint(std::string_view keyBlob);
// The key type named at the start of an SSH public key blob ("" when the
// blob is too short to hold one).
std::string SshKeyType(std::string_view keyBlob);

// The message of a refused key, with what to do about it.
std::string UnknownHostKeyMessage(const SshServer& server, const SshHostKey& key);
std::string ChangedHostKeyMessage(const SshServer& server, const SshHostKey& key,
                                  const std::string& knownHosts);
// One of the two above for a key the check did not accept; "" for a known key.
std::string RefusedHostKeyMessage(const SshServer& server, const SshHostKey& key,
                                  const std::string& knownHosts);

// The known-hosts file may be read: missing (no key trusted yet) or a
// regular file. A link is refused: what is trusted stays in the workspace.
[[nodiscard]] Status KnownHostsReadable(const std::string& knownHosts);

// Connects to the server, takes its key and compares it with `knownHosts`
// (a missing file holds no key); logs on to nothing and sends nothing else.
[[nodiscard]] Status FetchHostKey(const std::string& server, const std::string& knownHosts,
                                  long timeoutSeconds, SshHostKey& key);

// Adds `key` for `server` to the known-hosts file (made 0600 when it is
// new). Only an Unknown key is added: a known one needs nothing, and a
// changed one is refused (the user removes the old line first).
[[nodiscard]] Status AddKnownHost(const std::string& knownHosts, const SshServer& server,
                                  const SshHostKey& key);

// Fetches the server's key and trusts it when its fingerprint is
// `fingerprint` (as the refusal showed it). `done` says what happened.
[[nodiscard]] Status TrustHostKey(const std::string& knownHosts, const std::string& server,
                                  const std::string& fingerprint, long timeoutSeconds,
                                  std::string& done);

}  // namespace kx
