// The passphrase-sealed key file: scrypt turns the passphrase into an
// AES-256-GCM key that seals the password keys.
#include "platform/KeyFile.h"

#include "platform/SecretBox.h"
#include "platform/TextFiles.h"

#include <filesystem>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kx {

namespace {

// The last byte is the format number. ParseKeyFile compares it apart from the five letters before
// it, so a file of another format gets its own message instead of being taken for something else.
constexpr std::string_view kMagic{"KXKEY\x01", 6};
constexpr unsigned char kScrypt = 1;
constexpr std::size_t kSaltBytes = 16;
// The nonce length is not stored in the file, unlike the salt length, so changing it makes
// existing files unreadable.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kMaxKeys = 8;
// Memory scrypt takes is 128 * N * r bytes: a file may ask for 256 MiB at
// most, and for no more work than that memory sixteen times over.
constexpr unsigned long long kMaxNr = 1ull << 21;
constexpr unsigned long long kMaxNrp = 1ull << 25;
// 128 * 2^21 bytes is the 256 MiB the largest allowed N * r takes. The extra 1 MiB leaves room for
// scrypt's smaller working blocks, without which that largest cost would be refused.
constexpr std::uint64_t kMaxMem = (std::uint64_t{128} << 21) + (std::uint64_t{1} << 20);

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Overwrites its bytes when it goes out of scope, so each early return clears the derived key and
// the plain text too.
struct Wiped {
    std::string bytes;
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Frees the cipher context on every return. The allocation can fail, so callers test ctx for null
// before using it; freeing null does nothing.
struct Ctx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
};

// Most significant byte first: 0x00010203 is stored as 00 01 02 03.
void PutU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The caller must pass at least four bytes. The cast to unsigned char keeps a byte above 0x7F from
// being sign-extended over the bytes already read.
std::uint32_t GetU32(std::string_view in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    return v;
}

// Sealing and opening reach the same key because salt and cost come from the header. CostAllowed
// must have accepted the cost first: it keeps the shift by log2N within 64 bits.
bool Derive(std::string_view passphrase, const KeyFileHeader& h, Wiped& key) {
    key.bytes.assign(32, '\0');
    return EVP_PBE_scrypt(passphrase.data(), passphrase.size(), U(h.salt), h.salt.size(),
                          std::uint64_t{1} << h.log2N, h.r, h.p, kMaxMem, U(key.bytes),
                          key.bytes.size()) == 1;
}

// The single limits come first, so the products cannot overflow: at most 2^21 * 64 * 64 = 2^33.
// With log2N 15 and r 8, N * r is 2^18 and passes; log2N 21 passes with r 1 but not with r 2.
bool CostAllowed(unsigned log2N, std::uint32_t r, std::uint32_t p) {
    if (log2N < 1 || log2N > 21 || r < 1 || p < 1 || r > 64 || p > 64) return false;
    const unsigned long long nr = (1ull << log2N) * r;
    return nr <= kMaxNr && nr * p <= kMaxNrp;
}

}  // namespace

Status SealKeyFile(const std::vector<std::string>& keys, std::string_view passphrase, std::string& out,
                   KeyFileCost cost) {
    out.clear();
    if (keys.empty() || keys.size() > kMaxKeys) return Status::Error("No password key to export");
    for (const auto& k : keys)
        if (k.size() != kSecretKeyBytes) return Status::Error("A password key is damaged");
    // The reader applies the same check, so no file is written whose cost ParseKeyFile would
    // refuse.
    if (!CostAllowed(cost.log2N, cost.r, cost.p)) return Status::Error("The key file's cost is out of range");
    KeyFileHeader h;
    h.log2N = cost.log2N;
    h.r = cost.r;
    h.p = cost.p;
    h.salt.assign(kSaltBytes, '\0');
    h.nonce.assign(kNonceBytes, '\0');
    // A fresh salt gives another key for each file even when the passphrase is the same, and GCM
    // must not use one nonce twice under one key.
    if (RAND_bytes(U(h.salt), static_cast<int>(h.salt.size())) != 1 ||
        RAND_bytes(U(h.nonce), static_cast<int>(h.nonce.size())) != 1)
        return Status::Error("No random numbers for the key file");
    // The order and widths here must match the offsets in ParseKeyFile. With a 16-byte salt the
    // header is 6 + 1 + 1 + 4 + 4 + 1 + 16 + 12 = 45 bytes.
    std::string header(kMagic);
    header += static_cast<char>(kScrypt);
    header += static_cast<char>(h.log2N);
    PutU32(header, h.r);
    PutU32(header, h.p);
    header += static_cast<char>(h.salt.size());
    header += h.salt;
    header += h.nonce;

    Wiped plain;
    // The count takes one byte, which kMaxKeys keeps in range; the keys follow end to end without
    // separators, as each has the same length.
    plain.bytes += static_cast<char>(keys.size());
    for (const auto& k : keys) plain.bytes += k;
    Wiped key;
    if (!Derive(passphrase, h, key)) return Status::Error("The passphrase could not be turned into a key");
    Ctx c;
    std::string cipher(plain.bytes.size(), '\0'), tag(kTagBytes, '\0');
    int len = 0, fin = 0, aad = 0;
    // The order matters: the nonce length is set before the nonce, the header goes in as
    // authenticated data (null output) before the plain text, and the tag exists only after the
    // final call. The first failure ends the chain.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, U(std::string_view(key.bytes)), U(h.nonce)) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &aad, U(header), static_cast<int>(header.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, U(cipher), &len, U(std::string_view(plain.bytes)),
                          static_cast<int>(plain.bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, U(cipher) + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), U(tag)) != 1)
        return Status::Error("The key file could not be sealed");
    cipher.resize(static_cast<std::size_t>(len + fin));
    out = header + cipher + tag;
    return Status::Ok();
}

// Needs no passphrase and checks only the form. The fields are not proven genuine until
// OpenKeyFile has verified the tag.
Status ParseKeyFile(std::string_view bytes, KeyFileHeader& h) {
    h = KeyFileHeader{};
    const Status notOne = Status::Error("This is not a Kestrix key file");
    if (bytes.size() < kMagic.size() || bytes.substr(0, kMagic.size() - 1) != kMagic.substr(0, kMagic.size() - 1))
        return notOne;
    if (bytes[kMagic.size() - 1] != kMagic.back())
        return Status::Error("The key file was written by a newer Kestrix (format " +
                             std::to_string(static_cast<unsigned char>(bytes[kMagic.size() - 1])) + ")");
    std::size_t at = kMagic.size();
    // kdf, log2N, r, p, salt length
    if (bytes.size() < at + 1 + 1 + 4 + 4 + 1) return notOne;
    if (static_cast<unsigned char>(bytes[at]) != kScrypt)
        return Status::Error("The key file uses a key derivation this program does not know");
    h.log2N = static_cast<unsigned char>(bytes[at + 1]);
    h.r = GetU32(bytes.substr(at + 2, 4));
    h.p = GetU32(bytes.substr(at + 6, 4));
    const std::size_t saltBytes = static_cast<unsigned char>(bytes[at + 10]);
    at += 11;
    // Checked before any derivation, so a file cannot demand more memory or work than the limits
    // allow.
    if (!CostAllowed(h.log2N, h.r, h.p)) return Status::Error("The key file asks for an unreasonable cost");
    if (saltBytes < 8 || bytes.size() < at + saltBytes + kNonceBytes) return notOne;
    h.salt = std::string(bytes.substr(at, saltBytes));
    at += saltBytes;
    h.nonce = std::string(bytes.substr(at, kNonceBytes));
    at += kNonceBytes;
    // Kept exactly as read, because the tag covers these bytes: a changed cost, salt or nonce
    // makes opening fail.
    h.header = std::string(bytes.substr(0, at));
    h.sealed = std::string(bytes.substr(at));
    // Without the test for a short input the subtraction would wrap around. What remains must be
    // one count byte plus one to kMaxKeys whole keys, so two keys need 1 + 2 * kSecretKeyBytes.
    const std::size_t cipher = h.sealed.size() < kTagBytes ? 0 : h.sealed.size() - kTagBytes;
    if (h.sealed.size() < kTagBytes || cipher < 1 + kSecretKeyBytes ||
        (cipher - 1) % kSecretKeyBytes != 0 || (cipher - 1) / kSecretKeyBytes > kMaxKeys)
        return Status::Error("The key file is cut short or damaged");
    return Status::Ok();
}

// Keys are handed out only after the tag and the count have been checked; on failure the list
// stays empty.
Status OpenKeyFile(std::string_view bytes, std::string_view passphrase, std::vector<std::string>& keys) {
    keys.clear();
    KeyFileHeader h;
    if (Status st = ParseKeyFile(bytes, h); !st) return st;
    Wiped key;
    if (!Derive(passphrase, h, key)) return Status::Error("The passphrase could not be turned into a key");
    const std::string_view sealed(h.sealed);
    const auto cipher = sealed.substr(0, sealed.size() - kTagBytes);
    std::string tag(sealed.substr(sealed.size() - kTagBytes));
    Wiped plain;
    plain.bytes.assign(cipher.size(), '\0');
    Ctx c;
    int len = 0, fin = 0, aad = 0;
    // Decrypted bytes must not be used before the final call, which compares the tag set just
    // before it. A wrong passphrase and an altered file both fail there and cannot be told apart,
    // hence the one message.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, U(std::string_view(key.bytes)), U(h.nonce)) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &aad, U(h.header), static_cast<int>(h.header.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, U(plain.bytes), &len, U(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), U(tag)) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, U(plain.bytes) + len, &fin) != 1)
        return Status::Error(kWrongPassphrase);
    // ParseKeyFile has ensured there is at least one byte. The count must agree with the size, or
    // the substr calls below would cut wrong keys.
    const std::size_t count = static_cast<unsigned char>(plain.bytes[0]);
    if (count < 1 || plain.bytes.size() != 1 + count * kSecretKeyBytes)
        return Status::Error("The key file is damaged");
    for (std::size_t i = 0; i < count; ++i)
        keys.push_back(plain.bytes.substr(1 + i * kSecretKeyBytes, kSecretKeyBytes));
    return Status::Ok();
}

namespace {

// The bytes are overwritten first, as clear() alone would leave them in memory.
void Wipe(std::vector<std::string>& keys) {
    for (auto& k : keys) OPENSSL_cleanse(k.data(), k.size());
    keys.clear();
}

Status ReadKeys(const std::string& path, std::string_view passphrase, std::vector<std::string>& keys) {
    std::string bytes;
    if (Status st = ReadFileBytes(path, bytes, kMaxKeyFileBytes); !st) return st;
    if (Status st = OpenKeyFile(bytes, passphrase, keys); !st)
        return Status::Error(st.message + ": " + path);
    return Status::Ok();
}

}  // namespace

void WipeSecret(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

Status ExportKeyFile(SecretBox& box, const std::string& path, std::string_view passphrase) {
    std::error_code ec;
    // symlink_status does not follow links, so even a link to nothing counts as existing. A status
    // that cannot be determined stops the export too.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
        return Status::Error(path + " exists already; name a new file for the key");
    if (passphrase.size() < kMinPassphraseLength)
        return Status::Error("The passphrase must have at least " + std::to_string(kMinPassphraseLength) +
                             " characters");
    std::vector<std::string> keys;
    if (Status st = box.AllKeys(keys); !st) return st;
    std::string bytes;
    // The result is held until the keys are wiped, so they are cleared whether sealing worked or
    // not.
    Status st = SealKeyFile(keys, passphrase, bytes);
    Wipe(keys);
    if (!st) return st;
    return SavePrivateFileAtomic(path, bytes);
}

Status ImportKeyFile(SecretBox& box, const std::string& path, std::string_view passphrase,
                     std::string& summary) {
    summary.clear();
    std::vector<std::string> keys;
    if (Status st = ReadKeys(path, passphrase, keys); !st) return st;
    std::size_t added = 0;
    bool becameKey = false;
    // As in ExportKeyFile, the keys are wiped before the result is looked at.
    Status st = box.ImportKeys(keys, added, becameKey);
    Wipe(keys);
    if (!st) return st;
    // ImportKeys reports through added and becameKey which of the three cases applies; on an error
    // the summary stays empty.
    if (added == 0)
        summary = "The key of " + path + " is in use here already; nothing changed.";
    else if (becameKey)
        summary = "The password key of " + path +
                  " is imported: the passwords stored with it can be read here.";
    else
        summary = "The key of " + path +
                  " is imported beside the key in use here: passwords stored with either can be "
                  "read; new ones are stored with the key in use here.";
    return Status::Ok();
}

Status UseKeyFile(SecretBox& box, const std::string& path, std::string_view passphrase) {
    std::vector<std::string> keys;
    if (Status st = ReadKeys(path, passphrase, keys); !st) return st;
    // The keys are moved into the call, so this function does not wipe them afterwards.
    box.UseKeys(std::move(keys));
    return Status::Ok();
}

}  // namespace kx
