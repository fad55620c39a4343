// A real protocol server (one of the Python scripts in tests/servers/)
// started on 127.0.0.1 with a free port for the life of the object.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

class LocalServer {
public:
    // Starts `/usr/bin/python3 tests/servers/<script> --port-file F <args>`
    // and waits until the server has written its port to F.
    LocalServer(const std::string& script, const std::vector<std::string>& args);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string HostPort() const;

private:
    int pid_ = -1;
    int port_ = 0;
    std::string portFile_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then let go).
int ClosedLoopbackPort();

}  // namespace kxtest
