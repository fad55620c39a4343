// Protection of stored secrets: authenticated encryption (AES-256-GCM) with
// a random key kept in the per-user settings store. A protected value is
// "ENC1:" followed by base64 of nonce, ciphertext and tag.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"
#include "platform/UserSettingsStore.h"

namespace kx {

class SecretBox {
public:
    static constexpr const char* kPrefix = "ENC1:";
    static constexpr const char* kKeyName = "SecretKey";

    explicit SecretBox(UserSettingsStore& store);

    // Protects a text. An empty text stays empty. Fails only when no key can
    // be kept.
    Status Protect(std::string_view plain, std::string& out);
    // Reveals a stored value: a protected value is decrypted (an error when it
    // was tampered with or the key is gone); any other value is plain text
    // written by an older copy and returned as it is.
    Status Reveal(std::string_view stored, std::string& out);

    static bool IsProtected(std::string_view stored);

private:
    Status Key(std::string& key, bool create);
    UserSettingsStore& store_;
};

}  // namespace kx
