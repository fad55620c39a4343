// Protection of stored secrets: authenticated encryption (AES-256-GCM) with
// a random key kept in the desktop keyring when there is one, else in the
// per-user settings store. A protected value is "ENC1:" followed by base64 of
// nonce, ciphertext and tag.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/KeyVault.h"
#include "platform/Status.h"
#include "platform/UserSettingsStore.h"

namespace kx {

class SecretBox {
public:
    static constexpr const char* kPrefix = "ENC1:";
    static constexpr const char* kKeyName = "SecretKey";

    // `vault`, when given, keeps the key instead of the settings store: a key
    // found in the store moves there on first use (written, read back and
    // compared before it leaves the store). Without a vault, or while it is
    // unavailable, the key stays in the store.
    explicit SecretBox(UserSettingsStore& store, KeyVault* vault = nullptr);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // The vault's entry that stands for this store's key: one per store file,
    // as two stores hold two different keys.
    std::string VaultEntryName() const;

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
    Status StoreKey(std::string& key, bool create);
    std::string StoreKeyBytes() const;
    bool PutInVault(const std::string& key);
    UserSettingsStore& store_;
    KeyVault* vault_;
    // Guards the two below: the run's thread and the window's may both ask.
    std::mutex mutex_;
    bool vaultDown_ = false;
    // The key once the vault has it: asked for once per process.
    std::string vaultKey_;
};

}  // namespace kx
