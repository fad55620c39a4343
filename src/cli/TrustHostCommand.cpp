// trust-host: adds an SFTP server's key to the workspace's known hosts, but
// only the key whose fingerprint the user confirms, so a key seen over a
// line someone else controls is never taken on trust by itself.
#include <iostream>

#include "cli/Command.h"
#include "platform/SshHostKeys.h"

namespace kxcli {

namespace {

int TrustHost(kx::TGWide& gw, const Options& o) {
    if (o.args.size() < 2 || o.args.size() > 3)
        return Usage("trust-host needs HOST[:PORT] and, to trust it, the key's fingerprint");
    const std::string& server = o.args[1];
    kx::SshServer where;
    if (!kx::ParseSshServer(server, where))
        return Usage("\"" + Printable(server) + "\" names no SSH server (HOST or HOST:PORT)");
    const std::string knownHosts = gw.ProgramDir + kx::kKnownHostsFile;
    constexpr long kTimeout = 30;

    if (o.args.size() == 2) {
        // Shown, not trusted: the user compares it with what the server's
        // owner says and confirms it with the fingerprint.
        kx::SshHostKey key;
        if (kx::Status st = kx::FetchHostKey(server, knownHosts, kTimeout, key); !st) {
            std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
            return 1;
        }
        if (key.match == kx::SshHostKey::Match::Changed) {
            std::cerr << "kestrix-cli: " << Printable(kx::ChangedHostKeyMessage(where, key, knownHosts)) << "\n";
            return 1;
        }
        std::cout << Printable(where.Display()) << " shows " << Printable(key.type) << " " << key.fingerprint
                  << "\n";
        if (key.match == kx::SshHostKey::Match::Known) {
            std::cout << "It is already trusted.\n";
            return 0;
        }
        std::cout << "Not trusted yet. If that is the server's key, trust it with:\n  kestrix-cli trust-host "
                  << Printable(where.Display()) << " " << key.fingerprint << "\n";
        return 1;
    }

    std::string done;
    if (kx::Status st = kx::TrustHostKey(knownHosts, server, o.args[2], kTimeout, done); !st) {
        std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
        return 1;
    }
    std::cout << Printable(done) << "\n";
    return 0;
}

}  // namespace

Command TrustHostCommand() {
    Command c;
    c.name = "trust-host";
    c.arguments = "HOST[:PORT] [FINGERPRINT]";
    c.summary = "shows or trusts an SFTP server's host key";
    c.description =
        "Shows the SSH host key of an sftp:// server; with the key's FINGERPRINT (SHA256:...) adds it "
        "to the workspace's known_hosts. A changed key is never replaced.";
    c.access = [](const Options&) { return Access::Unlocked; };
    c.run = [](Invocation& in) { return TrustHost(*in.workspace, in.options); };
    return c;
}

}  // namespace kxcli
