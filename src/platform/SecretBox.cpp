// Protection of stored secrets (passwords of download sites and the like)
// with AES-256-GCM under a random per-user key, kept in the desktop keyring
// when there is one.
#include "platform/SecretBox.h"

#include "platform/Base64.h"
#include "platform/Status.h"
#include "platform/UserSettingsStore.h"

#include <algorithm>
#include <atomic>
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

std::atomic<int> gCause{static_cast<int>(UnreadableCause::KeyNotHere)};

void SetCause(UnreadableCause cause) { gCause = static_cast<int>(cause); }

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

SecretBox::~SecretBox() {
    OPENSSL_cleanse(vaultKey_.data(), vaultKey_.size());
    for (auto& k : givenKeys_) OPENSSL_cleanse(k.data(), k.size());
}

UnreadableCause CurrentUnreadableCause() { return static_cast<UnreadableCause>(gCause.load()); }

std::string UnreadableNotice(std::string_view what, std::string_view fix) {
    switch (CurrentUnreadableCause()) {
    case UnreadableCause::KeyringOutOfReach:
        return std::string(what) + " cannot be read: " + kKeyringOutOfReach + ".";
    case UnreadableCause::GivenKeyFile:
        return std::string(what) + " cannot be read with the key file named by KESTRIX_KEY_FILE; " +
               std::string(fix) + ".";
    case UnreadableCause::KeyNotHere: break;
    }
    return std::string(what) + " cannot be read on this computer; " + std::string(fix) + ".";
}

void SecretBox::UseKeys(std::vector<std::string> keys) {
    std::lock_guard lock(mutex_);
    givenKeys_ = std::move(keys);
    SetCause(UnreadableCause::GivenKeyFile);
}

bool SecretBox::StoreSaysMoved() const {
    // The move leaves the entry empty; a store that never had a key has none.
    return store_.ReadString(kKeyName, "-") == "";
}

void SecretBox::NoteVaultDown() {
    vaultDown_ = true;
    if (givenKeys_.empty() && StoreSaysMoved()) SetCause(UnreadableCause::KeyringOutOfReach);
}

bool SecretBox::KeyOutOfReach() {
    std::string key;
    const bool have = static_cast<bool>(Key(key, false));
    OPENSSL_cleanse(key.data(), key.size());
    std::lock_guard lock(mutex_);
    return !have && givenKeys_.empty() && vault_ && vaultDown_ && StoreSaysMoved();
}

std::vector<std::string> SecretBox::OlderKeys() const {
    std::vector<std::string> keys;
    std::string list = store_.ReadString(kOlderKeysName);
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        auto bytes = HexDecode(std::string_view(list).substr(at, end - at));
        if (bytes && bytes->size() == kKeyBytes) keys.push_back(std::move(*bytes));
        at = end + 1;
    }
    OPENSSL_cleanse(list.data(), list.size());
    return keys;
}

Status SecretBox::WriteOlderKeys(const std::vector<std::string>& keys) {
    std::string list;
    for (const auto& k : keys) {
        if (!list.empty()) list += ',';
        list += HexEncode(k);
    }
    Status st = store_.WriteString(kOlderKeysName, list);
    OPENSSL_cleanse(list.data(), list.size());
    return st;
}

Status SecretBox::AllKeys(std::vector<std::string>& keys) {
    keys.clear();
    if (!givenKeys_.empty()) {
        keys = givenKeys_;
        return Status::Ok();
    }
    std::string key;
    if (Status st = Key(key, false); !st) {
        if (KeyOutOfReach())
            return Status::Error(std::string("The password key cannot be read: ") + kKeyringOutOfReach + ".");
        return Status::Error("There is no password key here yet: nothing has been stored protected.");
    }
    keys.push_back(std::move(key));
    auto add = [&keys](std::string k) {
        if (!k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
    };
    add(StoreKeyBytes());
    for (auto& k : OlderKeys()) add(std::move(k));
    return Status::Ok();
}

Status SecretBox::ImportKeys(const std::vector<std::string>& keys, std::size_t& added, bool& becameKey) {
    added = 0;
    becameKey = false;
    if (keys.empty()) return Status::Error("The key file holds no key");
    if (!givenKeys_.empty())
        return Status::Error("KESTRIX_KEY_FILE is set: unset it to import a key for good.");
    std::vector<std::string> known;
    std::string current;
    const bool haveKey = static_cast<bool>(Key(current, false));
    if (haveKey) known.push_back(current);
    OPENSSL_cleanse(current.data(), current.size());
    if (std::string inStore = StoreKeyBytes(); !inStore.empty()) known.push_back(std::move(inStore));
    std::vector<std::string> older = OlderKeys();
    known.insert(known.end(), older.begin(), older.end());
    auto isKnown = [&known](const std::string& k) {
        return std::find(known.begin(), known.end(), k) != known.end();
    };
    std::vector<std::string> fresh;
    for (const auto& k : keys) {
        if (k.size() != kKeyBytes) return Status::Error("The key file holds a damaged key");
        if (!isKnown(k) && std::find(fresh.begin(), fresh.end(), k) == fresh.end()) fresh.push_back(k);
    }
    if (fresh.empty()) return Status::Ok();
    std::size_t first = 0;
    if (!haveKey && StoreKeyBytes().empty()) {
        // No key in use: the file's first key becomes it, by way of the
        // store, from where the next use moves it to the vault as any key.
        std::string hex = HexEncode(fresh[0]);
        Status st = store_.WriteString(kKeyName, hex);
        OPENSSL_cleanse(hex.data(), hex.size());
        if (!st) return st;
        {
            std::lock_guard lock(mutex_);
            vaultDown_ = false;
            vaultKey_.clear();
        }
        std::string moved;
        (void)Key(moved, false);  // the move may fail: the store then keeps the key
        OPENSSL_cleanse(moved.data(), moved.size());
        first = 1;
        ++added;
        becameKey = true;
    }
    older.insert(older.end(), fresh.begin() + static_cast<std::ptrdiff_t>(first), fresh.end());
    if (first < fresh.size()) {
        if (Status st = WriteOlderKeys(older); !st) return st;
        added += fresh.size() - first;
    }
    for (auto* list : {&older, &known, &fresh})
        for (auto& k : *list) OPENSSL_cleanse(k.data(), k.size());
    return Status::Ok();
}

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
        case VaultRead::Unavailable: NoteVaultDown(); break;
        }
    }
    OPENSSL_cleanse(hex.data(), hex.size());
    OPENSSL_cleanse(back.data(), back.size());
    return kept;
}

Status SecretBox::Key(std::string& key, bool create) {
    std::lock_guard lock(mutex_);
    key.clear();
    if (!givenKeys_.empty()) {
        key = givenKeys_.front();
        return Status::Ok();
    }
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
        NoteVaultDown();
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
        // The empty entry says where the key went, should the vault later
        // be out of reach; without it nothing is lost, only the reason.
        (void)store_.WriteString(kKeyName, "");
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

bool SecretBox::ProtectsAlready(std::string_view stored, std::string_view plain) {
    if (plain.empty() || stored.empty()) return plain.empty() && stored.empty();
    if (!IsProtected(stored)) return false;
    const auto sealed = Base64Decode(stored.substr(std::string_view(kPrefix).size()));
    if (!sealed) return false;
    KeyBytes key;
    if (!Key(key.bytes, false)) return false;
    const auto opened = Decrypt(key, *sealed);
    return opened && *opened == plain;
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
    if (!plain && givenKeys_.size() > 1) {
        for (std::size_t i = 1; i < givenKeys_.size() && !plain; ++i) {
            KeyBytes other;
            other.bytes = givenKeys_[i];
            plain = Decrypt(other, *sealed);
        }
    } else if (!plain && givenKeys_.empty()) {
        // A key left in the store beside a different one in the vault (one
        // made while the vault could not be reached) still opens what it
        // protected, and so do keys imported beside the one in use.
        KeyBytes older;
        older.bytes = StoreKeyBytes();
        if (!older.bytes.empty() && older.bytes != key.bytes) plain = Decrypt(older, *sealed);
        for (auto& k : OlderKeys()) {
            KeyBytes other;
            other.bytes = std::move(k);
            if (!plain) plain = Decrypt(other, *sealed);
        }
    }
    if (!plain) return Status::Error(kUnreadable);
    out = std::move(*plain);
    return Status::Ok();
}

}  // namespace kx
