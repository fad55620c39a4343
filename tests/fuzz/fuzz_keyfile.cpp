// Key files given to import or to KESTRIX_KEY_FILE: any bytes are read
// without harm; what opens holds one to eight keys of the right size, and
// sealing them again gives a file that opens to the same keys.
#include "FuzzSupport.h"
#include "platform/KeyFile.h"

namespace {

constexpr std::string_view kPassphrase = "fuzzing passphrase";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = kxfuzz::AsText(data, size);
    kx::KeyFileHeader h;
    if (!kx::ParseKeyFile(bytes, h)) return 0;
    FUZZ_CHECK(h.header.size() + h.sealed.size() == bytes.size());
    FUZZ_CHECK(h.salt.size() >= 8 && h.nonce.size() == 12);
    // Opening costs what the file asks for: only cheap files are opened here.
    if ((std::uint64_t{1} << h.log2N) * h.r * h.p > (1u << 12)) return 0;
    std::vector<std::string> keys;
    if (!kx::OpenKeyFile(bytes, kPassphrase, keys)) {
        FUZZ_CHECK(keys.empty());
        return 0;
    }
    FUZZ_CHECK(!keys.empty() && keys.size() <= 8);
    for (const auto& k : keys) FUZZ_CHECK(k.size() == kx::kSecretKeyBytes);
    std::string again;
    FUZZ_CHECK(kx::SealKeyFile(keys, kPassphrase, again, {h.log2N, h.r, h.p}));
    std::vector<std::string> back;
    FUZZ_CHECK(kx::OpenKeyFile(again, kPassphrase, back) && back == keys);
    return 0;
}
