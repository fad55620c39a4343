// Protection of stored secrets: authenticated encryption (AES-256-GCM) with
// a random key kept in the desktop keyring when there is one, else in the
// per-user settings store. A protected value is "ENC1:" followed by base64 of
// nonce, ciphertext and tag. Keys imported beside the one in use (from a
// copy elsewhere) stay in the store and open what they protected.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    // True when `stored` is what Protect would store for `plain` now, but for
    // its random part: both empty, or sealed with the key that protects now
    // and holding `plain`. Such a value need not be written again.
    bool ProtectsAlready(std::string_view stored, std::string_view plain);

    // Keys for this process only (an exported key file given to a run): the
    // first protects, every one opens, and neither the vault nor the store
    // is asked or changed.
    void UseKeys(std::vector<std::string> keys);
    bool UsesGivenKeys() const { return !givenKeys_.empty(); }
    // Every key that opens something here, the one in use first (what an
    // export carries). An error when there is none, or when it is out of reach.
    Status AllKeys(std::vector<std::string>& keys);
    // Takes keys exported elsewhere. Where no key is in use yet the first
    // becomes the key; keys not known here are kept beside the one in use,
    // so nothing stored with either becomes unreadable. `added` counts the
    // keys that were new here; `becameKey` says the first is the key in use now.
    Status ImportKeys(const std::vector<std::string>& keys, std::size_t& added, bool& becameKey);
    // True once this box found that the key is in the vault and the vault
    // cannot be reached (the desktop keyring not running or locked).
    bool KeyOutOfReach();

    static constexpr const char* kOlderKeysName = "SecretKeyOlder";

private:
    Status Key(std::string& key, bool create);
    Status StoreKey(std::string& key, bool create);
    std::string StoreKeyBytes() const;
    std::vector<std::string> OlderKeys() const;
    Status WriteOlderKeys(const std::vector<std::string>& keys);
    // The store says its key went to the vault (an empty key entry).
    bool StoreSaysMoved() const;
    void NoteVaultDown();
    bool PutInVault(const std::string& key);
    UserSettingsStore& store_;
    KeyVault* vault_;
    // Guards the two below: the run's thread and the window's may both ask.
    std::mutex mutex_;
    bool vaultDown_ = false;
    // The key once the vault has it: asked for once per process.
    std::string vaultKey_;
    std::vector<std::string> givenKeys_;
};

// Why stored secrets cannot be read in this process, for the words of the
// notices: set by the boxes as they find out.
enum class UnreadableCause { KeyNotHere, KeyringOutOfReach, GivenKeyFile };
UnreadableCause CurrentUnreadableCause();
// The notice for a stored secret that cannot be read: `what` names it ("The
// stored proxy password"), `fix` says how to give it again.
std::string UnreadableNotice(std::string_view what, std::string_view fix);
// The cause and the way out when the keyring holding the key is out of reach.
inline constexpr const char* kKeyringOutOfReach =
    "the desktop keyring that holds the password key is not running or not unlocked; run Kestrix "
    "where the keyring is unlocked, or export the key there (kestrix-cli key export FILE) and give "
    "it to this run with KESTRIX_KEY_FILE=FILE and KESTRIX_KEY_PASSPHRASE";

}  // namespace kx
