// Certificates for the tests' own TLS servers: made by the test, trusted by
// the test alone (SSL_CERT_FILE, which the program's transfers honour as
// every OpenSSL program does).
#pragma once

#include <string>

namespace kxtest {

// Writes a new self-signed certificate and its private key, both in the one
// PEM file `path`, for the names in `subjectAltName` (as
// "IP:127.0.0.1,DNS:localhost"). Throws when the openssl tool fails.
void MakeTestCertificate(const std::string& path, const std::string& subjectAltName);

// Trusts only the certificates in `pemFile` (SSL_CERT_FILE) while it lives;
// an empty name trusts the system's certificates alone.
class TrustOnly {
public:
    explicit TrustOnly(const std::string& pemFile);
    ~TrustOnly();
    TrustOnly(const TrustOnly&) = delete;
    TrustOnly& operator=(const TrustOnly&) = delete;

private:
    bool had_ = false;
    std::string before_;
};

}  // namespace kxtest
