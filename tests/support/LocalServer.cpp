/*
 * Runs a Python script as a child process for as long as the object lives. The constructor forks,
 * then polls a port file until the child has written a port above zero; if the child ends first or
 * 20 seconds pass, it throws. The destructor asks the child to stop, forces it if need be, and
 * removes the port file.
 */
#include "support/LocalServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#ifndef KX_TEST_SERVERS_DIR
#error "KX_TEST_SERVERS_DIR names tests/servers"
#endif

namespace kxtest {

LocalServer::LocalServer(const std::string& script, const std::vector<std::string>& args) {
    char pattern[] = "/tmp/kxport-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    portFile_ = pattern;
    // Only the unique name is wanted; the file appears again when the server writes its port.
    std::remove(portFile_.c_str());

    std::vector<std::string> argv = {"/usr/bin/python3", std::string(KX_TEST_SERVERS_DIR) + "/" + script,
                                     "--port-file", portFile_};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execv(cargs[0], cargs.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers that
        // fork copied from the parent.
        _exit(127);
    }
    // The server writes its port once it listens.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile_);
        int port = 0;
        if (in >> port && port > 0) {
            port_ = port;
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("test server " + script + " ended before it listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("test server " + script + " did not start");
}

LocalServer::~LocalServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // After up to 100 * 20 ms, or 2 seconds, 0 means the child still runs. One already
        // collected by the loop gives -1 here, so it gets no SIGKILL.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    std::remove(portFile_.c_str());
}

std::string LocalServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

int ClosedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(a.sin_port);
}

}  // namespace kxtest
