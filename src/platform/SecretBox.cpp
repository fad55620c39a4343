// Protection of stored secrets (passwords of download sites and the like)
// with AES-256-GCM under a random per-user key, kept in the desktop keyring
// when there is one.
#include "platform/SecretBox.h"

#include "platform/Base64.h"
#include "platform/Status.h"
#include "platform/UserSettingsStore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>

namespace kx {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr const char* kUnreadable = "The stored secret cannot be read";
constexpr const char* kUnprotectable = "The secret cannot be protected";

std::string HexEncode(std::string_view in) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : in) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::optional<std::string> HexDecode(std::string_view in) {
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (in.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 2) {
        const int hi = nibble(in[i]), lo = nibble(in[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

// Key bytes are wiped when they go out of use.
struct KeyBytes {
    std::string bytes;
    ~KeyBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }
};

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::optional<std::string> Encrypt(const KeyBytes& key, std::string_view plain) {
    std::string nonce(kNonceBytes, '\0');
    if (RAND_bytes(Bytes(nonce), static_cast<int>(nonce.size())) != 1) return std::nullopt;
    CipherCtx c;
    std::string cipher(plain.size(), '\0');
    std::string tag(kTagBytes, '\0');
    int len = 0, fin = 0;
    if (!c.ctx ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), Bytes(std::string_view(nonce))) != 1 ||
        EVP_EncryptUpdate(c.ctx, Bytes(cipher), &len, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, Bytes(cipher) + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), Bytes(tag)) != 1)
        return std::nullopt;
    cipher.resize(static_cast<std::size_t>(len + fin));
    return nonce + cipher + tag;
}

std::optional<std::string> Decrypt(const KeyBytes& key, std::string_view sealed) {
    if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
    const auto nonce = sealed.substr(0, kNonceBytes);
    const auto cipher = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    std::string tag(sealed.substr(sealed.size() - kTagBytes));
    CipherCtx c;
    std::string plain(cipher.size(), '\0');
    int len = 0, fin = 0;
    if (!c.ctx ||
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(c.ctx, Bytes(plain), &len, Bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), Bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, Bytes(plain) + len, &fin) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(len + fin));
    return plain;
}

}  // namespace

SecretBox::SecretBox(UserSettingsStore& store, KeyVault* vault) : store_(store), vault_(vault) {}

SecretBox::~SecretBox() { OPENSSL_cleanse(vaultKey_.data(), vaultKey_.size()); }

bool SecretBox::IsProtected(std::string_view stored) { return stored.starts_with(kPrefix); }

std::string SecretBox::VaultEntryName() const { return std::string(kKeyName) + ":" + store_.Path(); }

std::string SecretBox::StoreKeyBytes() const {
    std::string hex = store_.ReadString(kKeyName);
    auto bytes = HexDecode(hex);
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!bytes || bytes->size() != kKeyBytes) return {};
    return std::move(*bytes);
}

// The key as the settings store keeps it (the only place without a vault).
Status SecretBox::StoreKey(std::string& key, bool create) {
    key = StoreKeyBytes();
    if (!key.empty()) return Status::Ok();
    if (!create) return Status::Error(kUnreadable);
    // A key that is missing or damaged opens nothing, so a new one loses nothing.
    std::string fresh(kKeyBytes, '\0');
    if (RAND_bytes(Bytes(fresh), static_cast<int>(fresh.size())) != 1)
        return Status::Error(kUnprotectable);
    std::string hex = HexEncode(fresh);
    Status st = store_.WriteString(kKeyName, hex);
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!st) {
        OPENSSL_cleanse(fresh.data(), fresh.size());
        return st;
    }
    key = std::move(fresh);
    return Status::Ok();
}

// Writes the key to the vault and reads it back; true only when the vault
// returns the very key, so the caller may drop every other copy.
bool SecretBox::PutInVault(const std::string& key) {
    std::string hex = HexEncode(key);
    std::string back;
    bool kept = false;
    if (vault_->Write(VaultEntryName(), hex)) {
        switch (vault_->Read(VaultEntryName(), back)) {
        case VaultRead::Found: kept = back == hex; break;
        case VaultRead::Missing: break;
        case VaultRead::Unavailable: vaultDown_ = true; break;
        }
    }
    OPENSSL_cleanse(hex.data(), hex.size());
    OPENSSL_cleanse(back.data(), back.size());
    return kept;
}

Status SecretBox::Key(std::string& key, bool create) {
    std::lock_guard lock(mutex_);
    key.clear();
    if (!vaultKey_.empty()) {
        key = vaultKey_;
        return Status::Ok();
    }
    if (!vault_ || vaultDown_) return StoreKey(key, create);

    std::string hex;
    const VaultRead found = vault_->Read(VaultEntryName(), hex);
    auto inVault = found == VaultRead::Found ? HexDecode(hex) : std::nullopt;
    OPENSSL_cleanse(hex.data(), hex.size());
    if (found == VaultRead::Unavailable) {
        vaultDown_ = true;
        return StoreKey(key, create);
    }
    std::string inStore = StoreKeyBytes();
    if (inVault && inVault->size() == kKeyBytes) {
        vaultKey_ = std::move(*inVault);
        // The same key still in the store is a move that stopped before its
        // last step. A different one stays: values protected under it are
        // still opened with it (see Reveal).
        if (!inStore.empty() && inStore == vaultKey_)
            (void)store_.WriteString(kKeyName, "");  // a copy left behind is tried again next time
        OPENSSL_cleanse(inStore.data(), inStore.size());
        key = vaultKey_;
        return Status::Ok();
    }
    if (inVault) OPENSSL_cleanse(inVault->data(), inVault->size());
    // An entry the vault holds but that is no key opens nothing: it is
    // replaced like a missing one.
    if (!inStore.empty()) {
        // The key moves; until the vault has proved it holds it, the store
        // keeps its copy, and when anything fails it simply stays there.
        if (PutInVault(inStore)) {
            vaultKey_ = inStore;
            (void)store_.WriteString(kKeyName, "");  // a copy left behind is removed next time
        }
        key = std::move(inStore);
        return Status::Ok();
    }
    if (!create) return Status::Error(kUnreadable);
    std::string fresh(kKeyBytes, '\0');
    if (RAND_bytes(Bytes(fresh), static_cast<int>(fresh.size())) != 1)
        return Status::Error(kUnprotectable);
    if (PutInVault(fresh)) {
        vaultKey_ = fresh;
        key = std::move(fresh);
        return Status::Ok();
    }
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return StoreKey(key, true);
}

Status SecretBox::Protect(std::string_view plain, std::string& out) {
    out.clear();
    if (plain.empty()) return Status::Ok();
    KeyBytes key;
    if (Status st = Key(key.bytes, true); !st) return st;
    const auto sealed = Encrypt(key, plain);
    if (!sealed) return Status::Error(kUnprotectable);
    out = std::string(kPrefix) + Base64Encode(*sealed);
    return Status::Ok();
}

Status SecretBox::Reveal(std::string_view stored, std::string& out) {
    out.clear();
    if (!IsProtected(stored)) {
        out = std::string(stored);
        return Status::Ok();
    }
    const auto sealed = Base64Decode(stored.substr(std::string_view(kPrefix).size()));
    if (!sealed) return Status::Error(kUnreadable);
    KeyBytes key;
    const bool haveKey = static_cast<bool>(Key(key.bytes, false));
    auto plain = haveKey ? Decrypt(key, *sealed) : std::nullopt;
    if (!plain && vault_) {
        // A key left in the store beside a different one in the vault (one
        // made while the vault could not be reached) still opens what it
        // protected.
        KeyBytes older;
        older.bytes = StoreKeyBytes();
        if (!older.bytes.empty() && older.bytes != key.bytes) plain = Decrypt(older, *sealed);
    }
    if (!plain) return Status::Error(kUnreadable);
    out = std::move(*plain);
    return Status::Ok();
}

}  // namespace kx
