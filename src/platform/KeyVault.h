// A place outside the workspace files that keeps a program's secret key for
// it (the desktop keyring). The platform layer only knows this interface; the
// keyring layer implements it, so no Qt reaches the core.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace kx {

// What a read from the vault found.
enum class [[nodiscard]] VaultRead {
    Found,       // the entry exists; its value was returned
    Missing,     // the vault answered: no such entry
    Unavailable  // no vault to ask (none running, refused, timed out)
};

class KeyVault {
public:
    virtual ~KeyVault() = default;
    virtual VaultRead Read(const std::string& name, std::string& value) = 0;
    virtual Status Write(const std::string& name, std::string_view value) = 0;
};

}  // namespace kx
