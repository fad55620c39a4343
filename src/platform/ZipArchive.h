// Zip archives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace kx {

// Makes a new archive (an old file of that name is replaced) holding each
// file under its base name.
Status ZipCreate(const std::string& archive, const std::vector<std::string>& files);
// Adds files (under their base names) to an existing archive.
Status ZipAdd(const std::string& archive, const std::vector<std::string>& files);
// The entry names of an archive.
Status ZipList(const std::string& archive, std::vector<std::string>& names);
// Reads one entry's bytes.
Status ZipRead(const std::string& archive, const std::string& name, std::string& bytes);
// Whether `archive` is a zip a site can take: its directory consistent
// with its entries and at least one entry in it. The error names the
// archive and says what is wrong ("... is not a valid zip archive: Not a
// zip archive").
[[nodiscard]] Status ZipCheck(const std::string& archive);

// The most an extraction may unpack, checked against the archive's directory
// and again while each entry is read (a directory can lie). These keep an
// archive that inflates far beyond its own size from filling the disk.
struct ZipLimits {
    std::uint64_t entryBytes = std::uint64_t{16} << 20;   // one entry: 16 MiB
    std::uint64_t totalBytes = std::uint64_t{256} << 20;  // all entries together: 256 MiB
    std::uint64_t entries = 100000;
};

// How entries are named in the directory they are extracted into.
enum class ZipNames {
    // Under the stored name, folders made as needed. An empty or absolute
    // name, a backslash, a "." or ".." part, a name that comes twice, or a
    // file that is also the folder of another entry refuses the archive.
    Exact,
    // Under the base name (ZipFlatName), straight into the directory. An
    // entry whose stored path would leave the directory is passed over: read,
    // so the archive must still be whole, but not written. Of two entries
    // with one base name the later wins.
    Flat,
};

struct ZipExtractOptions {
    ZipNames names = ZipNames::Exact;
    ZipLimits limits;
    // After each entry (passed over or not): entries done, entries in all.
    std::function<void(int done, int total)> onEntry;
};

struct [[nodiscard]] ZipExtractResult {
    enum class Problem {
        None,
        Unreadable,  // not an archive, or damaged
        Refused,     // a name or a limit refused it
        Unwritable,  // a file could not be written or put in place
    };
    Problem problem = Problem::None;
    // Unreadable: libzip's reason, with the entry in brackets when one is at
    // fault. Refused: what broke the rule ("its entry "x" unpacks to more
    // than 16 MiB, the most one entry may hold").
    std::string reason;
    std::string message;                  // the whole message, naming the archive or file
    std::vector<std::string> extracted;   // written names, relative to the directory, in archive order
    std::vector<std::string> passedOver;  // Flat: entries not written, as stored

    explicit operator bool() const { return problem == Problem::None; }
};

// Extracts every entry of `archive` into the existing directory `dir` (with
// or without its final "/"). Each file is read whole into a temporary file
// beside its target first; only when the last entry has been read and
// checked do they take their names, so an archive that is unreadable or
// refused writes nothing.
ZipExtractResult ZipExtractAll(const std::string& archive, const std::string& dir,
                               const ZipExtractOptions& options = {});

// The name a Flat extraction gives an entry: its base name (a backslash
// counts as "/"). Nothing for a directory entry, a base name "." or "..", and a stored
// path that would leave the directory if taken as written (absolute, a drive
// letter, or climbing out through "..").
std::optional<std::string> ZipFlatName(const std::string& entry);

}  // namespace kx
