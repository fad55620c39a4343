// A real OpenSSH server on 127.0.0.1 for the SFTP tests: /usr/sbin/sshd on a
// port of its own, with its own configuration and host key in a scratch
// directory, serving SFTP to one test-only user that logs on by password.
//
// Password logon needs a real account, so the fixture makes one: only when
// the tests run as root (as CI does) does it add a user of a fresh random
// name (kxsftp<pid>...), give it a random password with chpasswd and a home
// in the scratch directory, and remove it with userdel when it goes (also
// when a test failed). No existing account is touched. Without root, or
// without sshd, Available() is false and says why, and the tests skip.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace kxtest {

class SshServer {
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    bool Available() const { return why_.empty(); }
    const std::string& WhyNot() const { return why_; }

    int Port() const { return port_; }
    // "sftp://127.0.0.1:<port>"
    std::string Url() const;
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The test user's home, where "/~/" of an SFTP path leads.
    std::string Home() const { return dir_.Path() + "home/"; }
    // The host key's fingerprint as ssh-keygen -l prints it ("SHA256:...").
    const std::string& Fingerprint() const { return fingerprint_; }
    // The server starts again on the same port with a new host key (a
    // server that was rebuilt, or a stranger in its place). False on failure.
    [[nodiscard]] bool ChangeHostKey();

private:
    bool MakeHostKey();
    bool Start();
    void Stop();

    TempDir dir_;
    std::string why_;
    std::string user_, password_, fingerprint_;
    bool userMade_ = false;
    int port_ = 0;
    int pid_ = -1;
};

}  // namespace kxtest
