// The desktop keyring (the Secret Service, through QtKeychain) as the vault
// of the program's secret key. Each call is bounded in time: a keyring
// service that is half there must not hold the program up. After one failed
// or timed-out call the keyring is left alone for the rest of the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/KeyVault.h"
#include "platform/Status.h"

namespace kx {

class DesktopKeyring : public KeyVault {
public:
    static constexpr const char* kService = "Kestrix";
    static constexpr int kDefaultTimeoutMs = 10000;

    // Makes the event loop the keychain calls need when the program has none
    // (the command-line program); call it on the main thread.
    explicit DesktopKeyring(int timeoutMs = kDefaultTimeoutMs);
    ~DesktopKeyring() override;
    DesktopKeyring(const DesktopKeyring&) = delete;
    DesktopKeyring& operator=(const DesktopKeyring&) = delete;

    // False when KESTRIX_NO_KEYRING=1 or there is no session bus to find a
    // keyring on; then every call answers Unavailable without asking.
    static bool Wanted();

    VaultRead Read(const std::string& name, std::string& value) override;
    Status Write(const std::string& name, std::string_view value) override;
    // Removes an entry; removing one that is not there is no error.
    [[nodiscard]] Status Remove(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kx
