/*
 * Makes a self-signed certificate with the openssl tool and sets which certificates OpenSSL trusts
 * for the length of a scope. MakeTestCertificate() has openssl write key and certificate to two
 * side files, joins them into one PEM file and removes them. TrustOnly changes a variable of the
 * whole process, so nested objects must end in reverse order to restore it properly.
 */
#include "support/TestCertificate.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kxtest {

namespace {

void RunOpenssl(std::vector<std::string> args) {
    // With the program's path in front, args[1] is the subcommand, such as "req", that the failure
    // message names.
    args.insert(args.begin(), "/usr/bin/openssl");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Its progress dots are no test output.
        if (int null = open("/dev/null", O_WRONLY); null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl " + args[1] + " failed");
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

void MakeTestCertificate(const std::string& path, const std::string& subjectAltName) {
    const std::string key = path + ".key", cert = path + ".crt";
    // An elliptic-curve key: made in milliseconds, unlike RSA.
    RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=Kestrix test server",
                "-addext", "subjectAltName=" + subjectAltName, "-batch"});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Slurp(cert) << Slurp(key);
    if (!out) throw std::runtime_error("cannot write " + path);
    std::remove(key.c_str());
    std::remove(cert.c_str());
}

TrustOnly::TrustOnly(const std::string& pemFile) {
    // had_ tells an unset variable from an empty one. The value is copied because a later setenv()
    // may invalidate the pointer getenv() returned.
    if (const char* v = std::getenv("SSL_CERT_FILE")) {
        had_ = true;
        before_ = v;
    }
    if (pemFile.empty())
        unsetenv("SSL_CERT_FILE");
    else
        setenv("SSL_CERT_FILE", pemFile.c_str(), 1);
}

TrustOnly::~TrustOnly() {
    if (had_)
        setenv("SSL_CERT_FILE", before_.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
}

}  // namespace kxtest
