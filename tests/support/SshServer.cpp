/*
 * Runs a private sshd with a throwaway account and host key for as long as an SshServer lives. The
 * constructor makes the account, its password and home, then the key, then starts the server; it
 * stops at the first step that fails and leaves the reason in why_, which turns Available() false.
 * RunProgram() runs the system tools, and Start() and Stop() share pid_, which is -1 while no
 * child is held. The destructor stops the server before it removes the user, since an account with
 * live sessions may refuse to go.
 */
#include "support/SshServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace kxtest {

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";

// Runs a program (no shell) with `input` on its standard input; its exit
// status, or -1.
int RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
               std::string* output = nullptr) {
    int in[2], out[2];
    if (pipe(in) != 0) return -1;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The child gets the pipes as standard input and output; its error output stays that of
        // the test. The original pipe ends are closed so that end of file can reach either side.
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv() fails. _exit() skips the exit handlers copied from the test
        // program, and the caller sees status 127.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    // Gives the program its end of input, which chpasswd waits for before it finishes.
    close(in[1]);
    std::string text;
    char buf[4096];
    // Reads until the child closes its output, and only then waits for it: a child blocked on a
    // full pipe would never exit.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RandomHex(std::size_t n) {
    std::random_device rd;
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "0123456789abcdef"[rd() % 16];
    return s;
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname() reads back. The
// socket is closed again so that sshd can bind the number.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool Listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

SshServer::SshServer() {
    if (geteuid() != 0) {
        why_ = "the SFTP cases need root to add a test-only user for the password logon; skipped";
        return;
    }
    if (access(kSshd, X_OK) != 0) {
        why_ = std::string(kSshd) + " is missing (openssh-server, see scripts/install-deps.sh); skipped";
        return;
    }
    // The user's sshd session must reach its home inside the scratch folder.
    chmod(dir_.Path().c_str(), 0755);
    user_ = "kxsftp" + std::to_string(getpid()) + RandomHex(4);
    password_ = RandomHex(24);
    const std::string home = Home();
    if (RunProgram({"/usr/sbin/useradd", "--no-create-home", "--home-dir", home, "--shell", "/bin/sh",
                    "--user-group", user_}) != 0) {
        why_ = "useradd " + user_ + " failed";
        return;
    }
    // Set as soon as the account exists, so the destructor removes it even when a later step
    // fails.
    userMade_ = true;
    if (RunProgram({"/usr/sbin/chpasswd"}, user_ + ":" + password_ + "\n") != 0) {
        why_ = "chpasswd for " + user_ + " failed";
        return;
    }
    std::filesystem::create_directories(home);
    if (RunProgram({"/bin/chown", user_ + ":" + user_, home}) != 0) {
        why_ = "chown of " + home + " failed";
        return;
    }
    // sshd refuses to start without its privilege separation directory.
    std::filesystem::create_directories("/run/sshd");
    // Chosen once, so that a restart through ChangeHostKey() keeps the same Url().
    port_ = FreePort();
    if (!MakeHostKey() || !Start()) return;
}

SshServer::~SshServer() {
    Stop();
    if (!userMade_) return;
    // A session of the user may take a moment to end after sshd did.
    for (int i = 0; i < 50; ++i) {
        if (RunProgram({"/usr/sbin/userdel", user_}) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    (void)RunProgram({"/usr/sbin/userdel", "--force", user_});
}

std::string SshServer::Url() const { return "sftp://127.0.0.1:" + std::to_string(port_); }

bool SshServer::MakeHostKey() {
    const std::string key = dir_ / "host_key";
    // ssh-keygen asks before it overwrites a key, and ChangeHostKey() comes here with the old one
    // still in place.
    std::remove(key.c_str());
    std::remove((key + ".pub").c_str());
    if (RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}) != 0) {
        why_ = "ssh-keygen failed";
        return false;
    }
    std::string listed;
    if (RunProgram({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", key + ".pub"}, {}, &listed) != 0) {
        why_ = "ssh-keygen -l failed";
        return false;
    }
    // "256 SHA256:... comment (ED25519)"
    const auto start = listed.find("SHA256:");
    // In "256 SHA256:abc host (ED25519)" start is 4 and end is 14, which gives "SHA256:abc".
    // Without the prefix start is npos, and so is end.
    const auto end = listed.find(' ', start);
    if (start == std::string::npos || end == std::string::npos) {
        why_ = "no fingerprint in: " + listed;
        return false;
    }
    fingerprint_ = listed.substr(start, end - start);
    return true;
}

bool SshServer::Start() {
    const std::string config = dir_ / "sshd_config";
    {
        std::ofstream out(config);
        out << "Port " << port_ << "\n"
            << "ListenAddress 127.0.0.1\n"
            << "HostKey " << (dir_ / "host_key") << "\n"
            << "PidFile " << (dir_ / "sshd.pid") << "\n"
            << "AllowUsers " << user_ << "\n"
            << "PermitRootLogin no\n"
            << "PasswordAuthentication yes\n"
            << "KbdInteractiveAuthentication no\n"
            << "PubkeyAuthentication no\n"
            << "AuthorizedKeysFile none\n"
            << "UsePAM no\n"
            << "StrictModes no\n"
            << "Subsystem sftp internal-sftp\n"
            << "ForceCommand internal-sftp\n"
            << "LogLevel ERROR\n";
    }
    pid_ = fork();
    if (pid_ < 0) {
        why_ = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        const std::string log = dir_ / "sshd.log";
        // -D keeps sshd in the foreground, so pid_ is the server itself and Stop() can signal and
        // reap it.
        execl(kSshd, kSshd, "-D", "-E", log.c_str(), "-f", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Listening(port_)) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid() has reaped the child, so Stop() must not signal that number any more.
            pid_ = -1;
            why_ = "sshd ended before it listened";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "sshd did not listen on port " + std::to_string(port_);
    return false;
}

void SshServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits up to two seconds for a normal end. Once the loop has reaped the child, the next
    // waitpid() returns -1 and not 0, so SIGKILL goes only to one still running.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // The port is free again once nothing listens on it.
    for (int i = 0; i < 100 && Listening(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool SshServer::ChangeHostKey() {
    Stop();
    return MakeHostKey() && Start();
}

}  // namespace kxtest
