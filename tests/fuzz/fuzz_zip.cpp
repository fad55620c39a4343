// Zip archives from outside (the site data update, a user's upload): any
// bytes open or fail cleanly; every listed entry reads or fails cleanly.
#include <algorithm>

#include "FuzzSupport.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kxfuzz::ScratchDir() + "fuzz.zip";
    FUZZ_CHECK(kx::SaveFileAtomic(path, kxfuzz::AsText(data, size)).ok);

    std::vector<std::string> names;
    const kx::Status listed = kx::ZipList(path, names);
    if (!listed.ok) {
        FUZZ_CHECK(names.empty() && !listed.message.empty());
        return 0;
    }
    // A few entries are enough: each read opens the archive again.
    for (std::size_t i = 0; i < names.size() && i < 8; ++i) {
        std::string bytes;
        const kx::Status read = kx::ZipRead(path, names[i], bytes);
        if (!read.ok) FUZZ_CHECK(bytes.empty() && !read.message.empty());
    }
    // A name the archive does not hold is an error, not an empty entry.
    const std::string absent = "kx-absent-entry";
    if (std::find(names.begin(), names.end(), absent) == names.end()) {
        std::string bytes = "left over";
        const kx::Status read = kx::ZipRead(path, absent, bytes);
        FUZZ_CHECK(!read.ok && bytes.empty());
    }
    return 0;
}
