// Zip archives from outside (the site data update, a user's upload): any
// bytes open or fail cleanly; every listed entry reads or fails cleanly; an
// extraction writes only below its directory, within its limits, and nothing
// at all when it fails.
#include <algorithm>
#include <filesystem>

#include "FuzzSupport.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kxfuzz::ScratchDir() + "fuzz.zip";
    FUZZ_CHECK(kx::SaveFileAtomic(path, kxfuzz::AsText(data, size)).ok);

    std::vector<std::string> names;
    const kx::Status listed = kx::ZipList(path, names);
    // An archive the upload check passes lists at least one entry.
    const kx::Status checked = kx::ZipCheck(path);
    FUZZ_CHECK(checked.ok ? listed.ok && !names.empty() : !checked.message.empty());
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

    // Extraction, both layouts, with small limits so inputs reach them.
    namespace fs = std::filesystem;
    const std::string root = kxfuzz::ScratchDir() + "extract/";
    for (const kx::ZipNames layout : {kx::ZipNames::Exact, kx::ZipNames::Flat}) {
        std::error_code ec;
        fs::remove_all(root, ec);
        FUZZ_CHECK(fs::create_directories(root + "out"));
        kx::ZipExtractOptions options;
        options.names = layout;
        options.limits.entryBytes = 4096;
        options.limits.totalBytes = 16384;
        options.limits.entries = 64;
        const kx::ZipExtractResult r = kx::ZipExtractAll(path, root + "out", options);
        std::uint64_t total = 0;
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string p = e.path().string();
            FUZZ_CHECK(p.starts_with(root + "out"));  // nothing beside the directory
            if (!e.is_regular_file()) continue;
            FUZZ_CHECK(e.file_size() <= options.limits.entryBytes);
            total += e.file_size();
            ++files;
        }
        FUZZ_CHECK(total <= options.limits.totalBytes);
        if (!r) {
            FUZZ_CHECK(!r.message.empty() && r.extracted.empty());
            // Only a file that cannot be put in place leaves those before it.
            FUZZ_CHECK(files == 0 || r.problem == kx::ZipExtractResult::Problem::Unwritable);
        } else {
            // Flat: one base name may come twice, the later entry winning.
            FUZZ_CHECK(files <= r.extracted.size());
            FUZZ_CHECK(files > 0 || r.extracted.empty());
        }
    }
    return 0;
}
