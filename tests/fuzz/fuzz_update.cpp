// The site data update's install on any archive: nothing is written outside
// the site and category directories, an archive that is refused changes
// nothing, and an installed one keeps to the unpack limits.
//
// The input is either the archive's bytes (first byte even) or, so the
// fuzzer reaches names and sizes quickly, records that a small zip writer
// below turns into an archive whose directory may lie about sizes.
#include <map>
#include <set>

#include "FuzzSupport.h"
#include "platform/TextFiles.h"
#include "services/DataUpdate.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t Crc32(std::string_view s) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct Entry {
    std::string name, data;
    std::uint32_t declared;  // the size the directory states
};

// A zip of stored entries.
std::string MakeZip(const std::vector<Entry>& entries) {
    std::string out, central;
    for (const Entry& e : entries) {
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = Crc32(e.data);
        const auto header = [&](std::string& h, bool isCentral) {
            Put32(h, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) Put16(h, 20);  // made by
            Put16(h, 20);                 // needed
            Put16(h, 0);                  // flags
            Put16(h, 0);                  // stored
            Put16(h, 0);                  // time
            Put16(h, 0x21);               // date
            Put32(h, crc);
            Put32(h, static_cast<std::uint32_t>(e.data.size()));
            Put32(h, e.declared);
            Put16(h, static_cast<unsigned>(e.name.size()));
            Put16(h, 0);  // extra
            if (isCentral) {
                Put16(h, 0);  // comment
                Put16(h, 0);  // disk
                Put16(h, 0);  // internal attributes
                Put32(h, 0);  // external attributes
                Put32(h, offset);
            }
            h += e.name;
        };
        header(out, false);
        out += e.data;
        header(central, true);
    }
    const std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(entries.size()));
    Put16(out, static_cast<unsigned>(entries.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, cdOffset);
    Put16(out, 0);
    return out;
}

// Records: name length, name, data length, repeat count (the data is
// repeated, so entries can outgrow the limits), size flag (non-zero: the
// directory states that many bytes fewer).
std::vector<Entry> ParseEntries(std::string_view in) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    const auto byte = [&]() -> unsigned { return at < in.size() ? static_cast<unsigned char>(in[at++]) : 0; };
    while (at < in.size() && entries.size() < 16) {
        Entry e;
        const std::size_t nameLen = byte() % 32;
        e.name = std::string(in.substr(std::min(at, in.size()), nameLen));
        at += nameLen;
        const std::size_t dataLen = byte() % 64;
        const std::string piece(in.substr(std::min(at, in.size()), dataLen));
        at += dataLen;
        const unsigned repeat = byte() % 16 + 1;
        for (unsigned k = 0; k < repeat; ++k) e.data += piece;
        const unsigned lie = byte();
        e.declared = static_cast<std::uint32_t>(e.data.size() - std::min<std::size_t>(lie, e.data.size()));
        if (!e.name.empty()) entries.push_back(std::move(e));
    }
    return entries;
}

// Every regular file below `root` with its content; directories as "/".
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (entry.is_directory()) {
            files[path + "/"] = "";
        } else {
            std::string bytes;
            FUZZ_CHECK(kx::ReadFileBytes(path, bytes).ok);
            files[path] = bytes;
        }
    }
    return files;
}

bool DirectlyIn(const std::string& path, const std::string& dir) {
    return path.starts_with(dir) && path.find('/', dir.size()) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::string root = kxfuzz::ScratchDir() + "update/";
    std::error_code ec;
    fs::remove_all(root, ec);
    FUZZ_CHECK(fs::create_directories(root + "ws") && fs::create_directories(root + "outside"));
    FUZZ_CHECK(kx::SaveFileAtomic(root + "outside/keep.txt", "outside").ok);

    kx::TGWide gw(root + "ws/", root + "user.ini");
    gw.CreateWorkspaceDirs();
    FUZZ_CHECK(gw.CreateEngines());
    // Site data in place before the update.
    FUZZ_CHECK(kx::SaveFileAtomic(gw.SitesDir + "Sites.dat", "Old\r\n").ok);
    FUZZ_CHECK(kx::SaveFileAtomic(gw.SitesDir + "Old.ini", "[SETTINGS]\r\n").ok);
    FUZZ_CHECK(kx::SaveFileAtomic(gw.CategoriesDir + "Old Cat1.cat", "1\">One\r\n").ok);
    FUZZ_CHECK(kx::SaveFileAtomic(gw.DataDir + "Applications.dat", "App\r\n").ok);

    kx::UnpackLimits limits;
    limits.entryBytes = 1 + data[1] * 4u;    // up to 1 KB
    limits.totalBytes = 1 + data[2] * 16u;   // up to 4 KB
    limits.entries = 1 + data[3] % 16u;
    const std::string_view rest = kxfuzz::AsText(data + 4, size - 4);
    const std::string archive = (data[0] & 1) ? MakeZip(ParseEntries(rest)) : std::string(rest);
    // Half the inputs come as a file the user picked, which the install
    // copies in and must leave as it is.
    const bool picked = data[0] & 2;
    const std::string archivePath = picked ? root + "outside/picked.zip" : kx::UpdateArchivePath(gw);
    FUZZ_CHECK(kx::SaveFileAtomic(archivePath, archive).ok);

    auto before = Tree(root);
    if (!picked) before.erase(archivePath);
    const kx::UpdateResult r =
        picked ? kx::InstallArchiveFile(gw, archivePath, {}, {}, limits) : kx::InstallArchive(gw, {}, limits);
    auto after = Tree(root);
    if (!picked) after.erase(archivePath);

    // Every change lies directly in the site or category directory (the
    // update directory is the installer's own and is left empty).
    std::map<std::string, std::string> changed;
    for (const auto& [path, bytes] : after)
        if (!before.contains(path) || before.at(path) != bytes) changed[path] = bytes;
    for (const auto& [path, bytes] : before)
        if (!after.contains(path)) changed[path] = "(gone)";
    for (const auto& [path, bytes] : after)
        if (path.starts_with(gw.UpdatesDir) && !path.ends_with("/"))
            FUZZ_CHECK(!r.ok && r.installed);  // only a failed undo keeps files there
    for (const auto& [path, bytes] : changed) {
        if (path.starts_with(gw.UpdatesDir)) continue;
        FUZZ_CHECK(DirectlyIn(path, gw.SitesDir) || DirectlyIn(path, gw.CategoriesDir));
        FUZZ_CHECK(r.installed);  // a refused archive changes nothing
    }
    if (!r.installed) FUZZ_CHECK(r.copied.empty() && !r.message.empty());

    // What was installed keeps to the limits and goes where its name says.
    if (r.ok) {
        // "Sites.dat" goes in first and again among the other files, so a
        // file may be listed twice; the limits count files.
        const std::set<std::string> installed(r.copied.begin(), r.copied.end());
        FUZZ_CHECK(installed.size() <= limits.entries);
        std::uint64_t total = 0;
        for (const std::string& path : installed) {
            FUZZ_CHECK(after.contains(path));
            const std::string name = path.substr(path.rfind('/') + 1);
            FUZZ_CHECK(name.find("kxsites.zip") == std::string::npos);
            FUZZ_CHECK(DirectlyIn(path, name.find(".cat") != std::string::npos ? gw.CategoriesDir
                                                                               : gw.SitesDir));
            FUZZ_CHECK(after.at(path).size() <= limits.entryBytes);
            total += after.at(path).size();
        }
        FUZZ_CHECK(total <= limits.totalBytes);
        for (const auto& [path, bytes] : changed) {
            if (path.starts_with(gw.UpdatesDir)) continue;
            FUZZ_CHECK(std::find(r.copied.begin(), r.copied.end(), path) != r.copied.end());
        }
    }
    return 0;
}
