// Zip archives on libzip: the archives that go up to download sites hold
// each file under its base name, deflated; archives from outside are
// extracted with their names and sizes checked, since libzip hands back
// whatever an archive states.
#include "platform/ZipArchive.h"

#include "platform/Status.h"
#include "platform/TextFiles.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Readable(const std::string& path) {
    if (!FileExists(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Checked before the archive is touched, so a missing file leaves an old
// archive as it was.
Status CheckInputs(const std::vector<std::string>& files) {
    for (const auto& file : files)
        if (BaseName(file).empty() || !Readable(file)) return Status::Error(UnableToRead(file));
    return Status::Ok();
}

// Adds or replaces one entry per file. libzip reads the files only when the
// archive is closed.
Status AddFiles(zip_t* za, const std::string& archive, const std::vector<std::string>& files) {
    for (const auto& file : files) {
        zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
        if (!src) return Status::Error(UnableToRead(file));
        const zip_int64_t index = zip_file_add(za, BaseName(file).c_str(), src, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);
            return Status::Error(UnableToWrite(archive));
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            return Status::Error(UnableToWrite(archive));
    }
    return Status::Ok();
}

// Writes the archive out. A file that went away since it was checked is
// named; anything else is a failure to write the archive.
Status Close(zip_t* za, const std::string& archive, const std::vector<std::string>& files) {
    if (zip_close(za) == 0) return Status::Ok();
    const int code = zip_error_code_zip(zip_get_error(za));
    zip_discard(za);
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
        for (const auto& file : files)
            if (!Readable(file)) return Status::Error(UnableToRead(file));
    }
    return Status::Error(UnableToWrite(archive));
}

struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ReadArchive = std::unique_ptr<zip_t, ArchiveCloser>;

ReadArchive OpenForReading(const std::string& archive) {
    int error = 0;
    return ReadArchive(zip_open(archive.c_str(), ZIP_RDONLY, &error));
}

// ---------------------------------------------------------------------------
// Extraction

using Problem = ZipExtractResult::Problem;

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

ZipExtractResult Unreadable(const std::string& archive, std::string reason) {
    ZipExtractResult r;
    r.problem = Problem::Unreadable;
    r.message = UnableToRead(archive) + ": " + reason;
    r.reason = std::move(reason);
    return r;
}

ZipExtractResult Refused(const std::string& archive, std::string reason) {
    ZipExtractResult r;
    r.problem = Problem::Refused;
    r.message = "The archive " + archive + " was refused: " + reason + ".";
    r.reason = std::move(reason);
    return r;
}

ZipExtractResult Unwritable(const std::string& path) {
    ZipExtractResult r;
    r.problem = Problem::Unwritable;
    r.message = r.reason = UnableToWrite(path);
    return r;
}

// "16 MiB" for whole mebibytes, else the bytes.
std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string TooLargeEntry(const std::string& stored, const ZipLimits& limits) {
    return "its entry \"" + stored + "\" unpacks to more than " + SizeText(limits.entryBytes) +
           ", the most one entry may hold";
}

std::string TooLargeTotal(const std::string& stored, const ZipLimits& limits) {
    return "with its entry \"" + stored + "\" it unpacks to more than " + SizeText(limits.totalBytes) +
           ", the most an archive may hold in all";
}

// The archive's directory against the limits, before any entry is read.
ZipExtractResult CheckDirectory(zip_t* za, const std::string& archive, zip_uint64_t count,
                                const ZipLimits& limits) {
    if (count > limits.entries)
        return Refused(archive, "it holds " + std::to_string(count) + " entries, more than the " +
                                    std::to_string(limits.entries) + " an archive may hold");
    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) return Unreadable(archive, zip_strerror(za));
        if (!(st.valid & ZIP_STAT_SIZE)) continue;  // measured while it is read
        const std::string stored = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "#" + std::to_string(i);
        if (st.size > limits.entryBytes) return Refused(archive, TooLargeEntry(stored, limits));
        total += st.size;
        if (total > limits.totalBytes) return Refused(archive, TooLargeTotal(stored, limits));
    }
    return {};
}

// Why an Exact extraction refuses a stored name; empty when it takes it.
std::string ExactNameFault(const std::string& stored) {
    if (stored.empty()) return "one of its entries has an empty name";
    const std::string entry = "its entry \"" + stored + "\"";
    if (stored.front() == '/') return entry + " has an absolute path";
    if (stored.find('\\') != std::string::npos) return entry + " has a backslash in its name";
    std::string_view path = stored;
    if (path.back() == '/') path.remove_suffix(1);  // a directory entry
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return entry + " has an empty, \".\" or \"..\" part in its path";
        start = slash + 1;
    }
    return {};
}

// Reads one entry to its end, into `fd` when it is not -1. The end of the
// read checks the entry's checksum. At most one byte past a limit is read,
// whatever the directory said; `total` counts the bytes of every entry so far.
ZipExtractResult ReadEntry(zip_t* za, const std::string& archive, zip_uint64_t index,
                           const std::string& stored, int fd, const std::string& target,
                           const ZipLimits& limits, std::uint64_t& total) {
    zip_file_t* file = zip_fopen_index(za, index, 0);
    if (!file) return Unreadable(archive, std::string(zip_strerror(za)) + " (" + stored + ")");
    const std::uint64_t totalLeft = limits.totalBytes - std::min(total, limits.totalBytes);
    const std::uint64_t allowed = std::min(limits.entryBytes, totalLeft);
    std::uint64_t read = 0;
    char buffer[65536];
    zip_int64_t n = 0;
    while (read <= allowed) {
        const std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, allowed + 1 - read);
        n = zip_fread(file, buffer, want);
        if (n <= 0) break;
        read += static_cast<std::uint64_t>(n);
        if (read > allowed) break;
        if (fd >= 0 && !WriteAll(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            zip_fclose(file);
            return Unwritable(target);
        }
    }
    if (read > allowed) {
        zip_fclose(file);  // stopped early: no checksum to compare
        return Refused(archive, read > limits.entryBytes ? TooLargeEntry(stored, limits)
                                                         : TooLargeTotal(stored, limits));
    }
    total += read;
    if (n < 0) {
        const std::string why = zip_error_strerror(zip_file_get_error(file));
        zip_fclose(file);
        return Unreadable(archive, why + " (" + stored + ")");
    }
    if (const int code = zip_fclose(file); code != 0)
        return Unreadable(archive, ZipErrorText(code) + " (" + stored + ")");
    return {};
}

// What an extraction has written so far and must take back when it fails:
// temporary files waiting for their names and the folders it made.
class Staging {
public:
    explicit Staging(std::string dir) : dir_(std::move(dir)) {}
    ~Staging() {
        for (const auto& s : staged_) (void)::unlink(s.temp.c_str());  // gone already when placed
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            (void)::rmdir(it->c_str());  // only ours, and only while empty
    }

    const std::string& Dir() const { return dir_; }

    // Makes the folders of `rel` below the directory (with `rel` itself when
    // `whole`). A file or link in the way fails.
    bool MakeFolders(const std::string& rel, bool whole) {
        const std::size_t end = whole ? rel.size() : rel.rfind('/');
        if (end == std::string::npos) return true;  // straight into the directory
        std::size_t slash = 0;
        do {
            slash = std::min(rel.find('/', slash + 1), end);
            const std::string path = dir_ + rel.substr(0, slash);
            struct stat st{};
            if (::lstat(path.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return false;
            } else if (::mkdir(path.c_str(), 0755) == 0) {
                made_.push_back(path);
            } else {
                return false;
            }
        } while (slash < end);
        return true;
    }

    void Add(std::string temp, std::string name) { staged_.push_back({std::move(temp), std::move(name)}); }

    // Every file takes its name, in archive order.
    ZipExtractResult Place() {
        ZipExtractResult r;
        std::set<std::string> folders;
        for (const auto& s : staged_) {
            const std::string target = dir_ + s.name;
            // Each folder is synced once, after its last rename, instead of
            // once per file (an archive holds thousands).
            if (!PutTempInPlace(s.temp, target, SaveSync::Later)) return Unwritable(target);
            folders.insert(target.substr(0, target.rfind('/') + 1));
            r.extracted.push_back(s.name);
        }
        made_.clear();  // the folders now hold files
        for (const auto& folder : folders)
            if (!SyncFiles({}, {folder})) return Unwritable(folder);
        return r;
    }

private:
    struct Staged {
        std::string temp, name;
    };
    std::string dir_;
    std::vector<Staged> staged_;
    std::vector<std::string> made_;
};

}  // namespace

std::optional<std::string> ZipFlatName(const std::string& entry) {
    std::string path = entry;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    if (path.empty() || path[0] == '/' || drive) return std::nullopt;
    // Taken as written, the path must stay below the directory.
    int depth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, slash - start);
        if (part == "..") {
            if (--depth < 0) return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    const std::string base = path.substr(path.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..") return std::nullopt;
    return base;
}

ZipExtractResult ZipExtractAll(const std::string& archive, const std::string& dir,
                               const ZipExtractOptions& options) {
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za) return Unreadable(archive, ZipErrorText(error));
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0) return Unreadable(archive, zip_strerror(za.get()));
    if (ZipExtractResult r = CheckDirectory(za.get(), archive, static_cast<zip_uint64_t>(count), options.limits);
        !r)
        return r;

    const bool exact = options.names == ZipNames::Exact;
    // Every name is checked before anything is written.
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name) return Unreadable(archive, zip_strerror(za.get()));
        names.emplace_back(name);
    }
    if (exact) {
        std::set<std::string> seen, files;
        for (const auto& stored : names) {
            if (std::string fault = ExactNameFault(stored); !fault.empty()) return Refused(archive, fault);
            const bool directory = stored.back() == '/';
            const std::string name = directory ? stored.substr(0, stored.size() - 1) : stored;
            if (!seen.insert(name).second) return Refused(archive, "its entry \"" + stored + "\" comes twice");
            if (!directory) files.insert(name);
        }
        // A file cannot also be the folder of another entry.
        for (const auto& name : seen)
            for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
                if (files.count(name.substr(0, slash)))
                    return Refused(archive, "its entry \"" + name.substr(0, slash) +
                                                "\" is a file and the folder of another entry");
    }

    Staging staging(dir.empty() || dir.back() == '/' ? dir : dir + "/");
    std::vector<std::string> passedOver;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const std::string& stored = names[static_cast<std::size_t>(i)];
        const bool directory = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
        std::optional<std::string> name;
        if (exact && directory) {
            if (!staging.MakeFolders(stored.substr(0, stored.size() - 1), true))
                return Unwritable(staging.Dir() + stored);
        } else if (exact) {
            name = stored;
            if (!staging.MakeFolders(stored, false)) return Unwritable(staging.Dir() + stored);
        } else {
            name = ZipFlatName(stored);
            if (!name && !directory) passedOver.push_back(stored);
        }

        int fd = -1;
        std::string temp, target;
        if (name) {
            target = staging.Dir() + *name;
            fd = CreateTempBeside(target, temp);
            if (fd < 0) return Unwritable(target);
        }
        // Entries passed over are read too: the archive must be whole.
        ZipExtractResult read = ReadEntry(za.get(), archive, static_cast<zip_uint64_t>(i), stored, fd, target,
                                          options.limits, total);
        if (fd >= 0) {
            if (!read) {
                DiscardTempFile(fd, temp);
                return read;
            }
            // On disk before it can replace a file that was.
            if (!FinishTempFile(fd, temp, target)) return Unwritable(target);
            staging.Add(std::move(temp), *name);
        } else if (!read) {
            return read;
        }
        if (options.onEntry) options.onEntry(static_cast<int>(i + 1), static_cast<int>(count));
    }
    za.reset();
    ZipExtractResult r = staging.Place();
    r.passedOver = std::move(passedOver);
    return r;
}

Status ZipCreate(const std::string& archive, const std::vector<std::string>& files) {
    if (Status st = CheckInputs(files); !st) return st;
    if (!RemoveFile(archive)) return Status::Error(UnableToWrite(archive));
    if (files.empty()) {
        // libzip writes nothing for an archive without entries; an empty zip
        // is only its end record.
        return SaveFileAtomic(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'))
                   ? Status::Ok()
                   : Status::Error(UnableToWrite(archive));
    }
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) return Status::Error(UnableToWrite(archive));
    if (Status st = AddFiles(za, archive, files); !st) {
        zip_discard(za);
        return st;
    }
    return Close(za, archive, files);
}

Status ZipAdd(const std::string& archive, const std::vector<std::string>& files) {
    if (Status st = CheckInputs(files); !st) return st;
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), 0, &error);
    if (!za) return Status::Error(UnableToRead(archive));
    if (Status st = AddFiles(za, archive, files); !st) {
        zip_discard(za);
        return st;
    }
    return Close(za, archive, files);
}

Status ZipList(const std::string& archive, std::vector<std::string>& names) {
    names.clear();
    ReadArchive za = OpenForReading(archive);
    if (!za) return Status::Error(UnableToRead(archive));
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name) {
            names.clear();
            return Status::Error(UnableToRead(archive));
        }
        names.emplace_back(name);
    }
    return Status::Ok();
}

Status ZipCheck(const std::string& archive) {
    if (!Readable(archive)) return Status::Error(UnableToRead(archive));
    auto invalid = [&archive](const std::string& why) {
        return Status::Error("The archive " + archive + " is not a valid zip archive: " + why);
    };
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za) return invalid(ZipErrorText(error));
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0) return invalid(zip_strerror(za.get()));
    // libzip takes an empty file for an empty archive; no site wants one.
    if (count == 0) return invalid("it holds no file");
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            return invalid(zip_strerror(za.get()));
    }
    return Status::Ok();
}

Status ZipRead(const std::string& archive, const std::string& name, std::string& bytes) {
    bytes.clear();
    ReadArchive za = OpenForReading(archive);
    if (!za) return Status::Error(UnableToRead(archive));
    zip_file_t* file = zip_fopen(za.get(), name.c_str(), 0);
    if (!file) return Status::Error(UnableToRead(archive + " (" + name + ")"));
    char buf[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buf, sizeof buf)) > 0) {
        // An entry is read whole, so it meets the cap of whole-file reads.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxWholeFileBytes) {
            zip_fclose(file);
            bytes.clear();
            return Status::Error("The entry " + name + " of " + archive + " is larger than " +
                                 std::to_string(kMaxWholeFileBytes >> 20) +
                                 " MiB; Kestrix does not read an entry this large.");
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    // A damaged entry fails here or at its checksum, which zip_fclose reports.
    const bool ok = n == 0 && zip_fclose(file) == 0;
    if (n < 0) zip_fclose(file);
    if (!ok) {
        bytes.clear();
        return Status::Error(UnableToRead(archive + " (" + name + ")"));
    }
    return Status::Ok();
}

}  // namespace kx
