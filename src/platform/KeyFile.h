// The password key as a file of its own, sealed with a passphrase, so the
// key can travel with a workspace (a backup, a new computer, a build job).
//
// Layout (all numbers big-endian):
//   "KXKEY" 0x01            magic and version
//   0x01                    key derivation: scrypt
//   u8 log2(N), u32 r, u32 p, u8 salt length, salt
//   12-byte nonce
//   AES-256-GCM ciphertext of: u8 key count, then the 32-byte keys
//   16-byte tag
// Everything before the ciphertext is authenticated with it, so a changed
// cost or salt is refused like a changed key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace kx {

inline constexpr std::size_t kSecretKeyBytes = 32;

struct KeyFileHeader {
    unsigned log2N = 0;
    std::uint32_t r = 0, p = 0;
    std::string salt;
    std::string nonce;
    std::string header;  // the bytes the tag covers besides the ciphertext
    std::string sealed;  // ciphertext and tag
};

struct KeyFileCost {
    unsigned log2N = 15;
    std::uint32_t r = 8, p = 1;
};

// The file's bytes for `keys` (one to eight keys of 32 bytes, the one in use
// first) sealed with `passphrase`.
Status SealKeyFile(const std::vector<std::string>& keys, std::string_view passphrase,
                   std::string& out, KeyFileCost cost = {});
// Reads the layout of a key file without opening it; an error names what is
// wrong with it. Costs beyond what this program would ever write are refused
// before any work is done for them.
Status ParseKeyFile(std::string_view bytes, KeyFileHeader& header);
// Opens a key file: the keys, or an error that says the passphrase is wrong
// (or the file changed: the two cannot be told apart).
Status OpenKeyFile(std::string_view bytes, std::string_view passphrase, std::vector<std::string>& keys);

inline constexpr const char* kWrongPassphrase =
    "The passphrase does not open this key file (or the file was changed)";
// A shorter passphrase would make the exported key easy to guess.
inline constexpr std::size_t kMinPassphraseLength = 8;
// Key files are a few hundred bytes; anything larger is not one.
inline constexpr std::size_t kMaxKeyFileBytes = 4096;

class SecretBox;

// Overwrites a secret text (a passphrase) before it is freed.
void WipeSecret(std::string& text);

// Writes every key of `box` to a new file at `path` (0600), sealed with
// `passphrase`. An existing file is never replaced: it may be the only copy
// of another key.
Status ExportKeyFile(SecretBox& box, const std::string& path, std::string_view passphrase);
// Reads the keys of the file at `path` into `box`; `summary` says what
// came of it for the user.
Status ImportKeyFile(SecretBox& box, const std::string& path, std::string_view passphrase,
                     std::string& summary);
// The keys of a key file for this process only (KESTRIX_KEY_FILE).
Status UseKeyFile(SecretBox& box, const std::string& path, std::string_view passphrase);

}  // namespace kx
