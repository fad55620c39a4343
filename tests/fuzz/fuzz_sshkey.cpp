// What an SSH server or a site definition hands the host key check: the key
// blob of the server and the sftp:// server name of a site. No crash; a key
// type is only ever read from inside the blob, and a parsed server name
// comes back the same way it is written into a known-hosts line.
#include "FuzzSupport.h"
#include "platform/SshHostKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = kxfuzz::AsText(data, size);

    const std::string type = kx::SshKeyType(bytes);
    if (!type.empty()) FUZZ_CHECK(bytes.size() >= 4 + type.size() && bytes.substr(4, type.size()) == type);
    const std::string fingerprint = kx::SshFingerprint(bytes);
    FUZZ_CHECK(fingerprint.size() == 7 + 43 && fingerprint.starts_with("SHA256:"));

    kx::SshServer server;
    if (kx::ParseSshServer(bytes, server)) {
        FUZZ_CHECK(!server.host.empty() && server.port >= 1 && server.port <= 65535);
        FUZZ_CHECK(server.host.find_first_of(" \t\r\n/@,#[]") == std::string::npos);
        // The name shown to the user reads back as the same server.
        kx::SshServer again;
        FUZZ_CHECK(kx::ParseSshServer(server.Display(), again));
        FUZZ_CHECK(again.host == server.host && again.port == server.port);
    }
    return 0;
}
