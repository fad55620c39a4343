// Whole-file reads and atomic writes, text files through the codec, and the
// line helpers used by list files and INI files.
#include "platform/TextFiles.h"

#include "platform/FileCase.h"
#include "platform/Status.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kx {

namespace {

// Directory part of a path ("." when there is none) and the file name.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        // The root needs its own case: for "/x" the slash is at 0 and the cut would leave an empty
        // directory. A path ending in a slash gives an empty name.
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}


// Syncs one file or directory by path.
bool SyncPath(const std::string& path, bool directory) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // close stands first in the condition so the descriptor is released even when fsync failed.
    return ::close(fd) == 0 && ok;
}

// Shared by CreateTempBeside, which writes the name, and TempFileOwner, which parses it; the two
// must keep the same form or leftovers are no longer recognized.
constexpr std::string_view kTempMark = ".kxtmp-";

// The process id in the name of one of our temporary files
// ("." name ".kxtmp-" pid "-" six letters or digits), or 0 when the name is
// anything else.
pid_t TempFileOwner(std::string_view file) {
    if (file.size() < 2 || file.front() != '.') return 0;
    // The last mark counts, since the file's own name may contain the same text. In
    // ".a.txt.kxtmp-123-Ab12Cd" the mark is at 6, the digits are "123" and the suffix is "Ab12Cd".
    const auto mark = file.rfind(kTempMark);
    if (mark == std::string_view::npos || mark < 2) return 0;  // needs a name before the mark
    std::string_view rest = file.substr(mark + kTempMark.size());
    const auto dash = rest.find('-');
    // At most nine digits are accepted, so the number built below stays under 1000000000 and
    // cannot overflow a 32-bit pid_t.
    if (dash == std::string_view::npos || dash == 0 || dash > 9) return 0;
    const std::string_view digits = rest.substr(0, dash);
    const std::string_view suffix = rest.substr(dash + 1);
    // std::to_string writes no leading zero, so such a name is not ours. This also rules out
    // process id 0, which callers read as "not a temporary file".
    if (digits.front() == '0' || suffix.size() != 6) return 0;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    for (char c : suffix)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
    return static_cast<pid_t>(pid);
}

// Only a process that certainly does not exist counts as gone; one that
// exists under another user (EPERM) is alive.
bool ProcessGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// write may accept fewer bytes than it was given, so each round drops what was taken and offers
// the rest until nothing is left.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int CreateTempBeside(const std::string& path, std::string& temp) {
    std::string dir, name;
    SplitPath(path, dir, name);
    temp.clear();
    if (name.empty()) return -1;
    std::string pattern = (dir == "/" ? dir : dir + "/") + "." + name + std::string(kTempMark) +
                          std::to_string(::getpid()) + "-XXXXXX";
    int fd = -1;
    ChangeEntries({pattern}, [&] { fd = ::mkostemp(pattern.data(), O_CLOEXEC); });
    if (fd >= 0) temp = std::move(pattern);
    return fd;
}

Status FinishTempFile(int fd, const std::string& temp, const std::string& path, unsigned mode,
                      bool keepMode, SaveSync sync) {
    struct stat old{};
    // lstat: a link in the file's place lends it no permissions; the save
    // replaces the link itself.
    const bool replaces = ::lstat(path.c_str(), &old) == 0;
    const bool keep = keepMode && replaces && S_ISREG(old.st_mode);
    const mode_t finalMode = keep ? (old.st_mode & 07777)
                                  : static_cast<mode_t>(mode & 07777 & ~ProcessUmask());
    // A file that replaces another has its data on disk before the rename
    // even when the caller syncs later: otherwise a power loss after the
    // rename can leave an empty file where a good one stood.
    const bool syncData = sync == SaveSync::Now || replaces;
    bool ok = ::fchmod(fd, finalMode) == 0 && (!syncData || ::fsync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ChangeEntries({temp}, [&] { ::unlink(temp.c_str()); });
        return Status::Error(UnableToWrite(path));
    }
    return Status::Ok();
}

namespace {

// Syncs the folder that holds `path`, after a rename put it there.
Status SyncFolderOf(const std::string& path) {
    std::string dir, name;
    SplitPath(path, dir, name);
    if (!SyncPath(dir, true))
        return Status::Error(UnableToWrite(path) + " (the folder " + dir + " could not be synced to disk)");
    return Status::Ok();
}

}  // namespace

Status PutTempInPlace(const std::string& temp, const std::string& path, SaveSync sync) {
    bool moved = false;
    ChangeEntries({temp, path}, [&] {
        moved = ::rename(temp.c_str(), path.c_str()) == 0;
        if (!moved) ::unlink(temp.c_str());
    });
    if (!moved) return Status::Error(UnableToWrite(path));
    if (sync == SaveSync::Later) return Status::Ok();
    // Makes the rename itself survive a crash. The file is in place either
    // way, but the user must hear that it may not outlast a power loss.
    return SyncFolderOf(path);
}

void DiscardTempFile(int fd, const std::string& temp) {
    if (fd >= 0) ::close(fd);
    ChangeEntries({temp}, [&] { ::unlink(temp.c_str()); });
}

Status RemoveStaleTempFiles(const std::string& dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A folder that is a link is not cleaned: nothing is deleted through a
    // link, which could lead out of the workspace.
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st{};
        if (err == ENOENT || (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) return Status::Ok();
        return Status::Error(UnableToRead(dir));
    }
    const int listFd = ::dup(fd);
    DIR* d = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        ::close(fd);
        return Status::Error(UnableToRead(dir));
    }
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const pid_t owner = TempFileOwner(e->d_name);
        if (owner == 0 || !ProcessGone(owner)) continue;
        struct stat st{};
        // Only plain files: never follow a link or touch a directory.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::string failed;
    for (const auto& name : stale) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
        failed += (failed.empty() ? "" : ", ") + prefix + name;
    }
    ::close(fd);
    if (!failed.empty()) return Status::Error("Unable to delete the temporary file(s) " + failed);
    return Status::Ok();
}

bool FileExists(const std::string& path) {
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file counts. A path that cannot be
    // examined reads as not existing.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
    bool made = false;
    ChangeEntries({path}, [&] { made = ::mkdir(path.c_str(), 0777) == 0; });  // the umask decides
    return made || DirectoryExists(path);
}

bool RemoveFile(const std::string& path) {
    bool gone = false;
    ChangeEntries({path}, [&] { gone = ::unlink(path.c_str()) == 0 || errno == ENOENT; });
    return gone;
}

bool DirectoryWritable(const std::string& dir) {
    // Trying it is the only honest answer: permissions, read-only mounts and
    // privileges all play a part.
    std::string probe = (dir.empty() ? std::string(".") : dir);
    if (probe.back() != '/') probe += '/';
    probe += ".kxprobe.XXXXXX";
    int fd = -1;
    ChangeEntries({probe}, [&] {
        fd = ::mkostemp(probe.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(probe.c_str());
    });
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

unsigned ProcessUmask() {
    // umask() can only be read by setting it, which would race with other
    // threads creating files; the kernel shows it here instead.
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mask & 0777;
    }
    return 022;  // the common default, where /proc is not mounted
}

std::string LinkRefused(const std::string& path) {
    return UnableToWrite(path) + ": it is a symbolic link, and Kestrix does not write or delete "
                                 "through links (remove the link and try again)";
}

namespace {
std::string TooLarge(const std::string& path, std::size_t limit) {
    return "The file " + path + " is larger than " +
           (limit >= (std::size_t{1} << 20) ? std::to_string(limit >> 20) + " MiB"
                                            : std::to_string(limit) + " bytes") +
           "; Kestrix does not read a file this large.";
}
}  // namespace

Status CheckReadableFile(const std::string& path) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Status::Error(std::strerror(errno));
    struct stat st{};
    const bool known = ::fstat(fd, &st) == 0;
    const int err = errno;
    ::close(fd);
    if (!known) return Status::Error(std::strerror(err));
    if (S_ISDIR(st.st_mode)) return Status::Error("it is a folder");
    if (!S_ISREG(st.st_mode)) return Status::Error("it is not a regular file");
    return Status::Ok();
}

Status ReadFileBytes(const std::string& path, std::string& bytes, std::size_t limit) {
    bytes.clear();
    // O_NONBLOCK: a FIFO planted in a file's place must not hang the program
    // in open(); it is cleared again for the reads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Status::Error(UnableToRead(path));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Status::Error(UnableToRead(path));
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return Status::Error(TooLarge(path, limit));
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            bytes.clear();
            return Status::Error(UnableToRead(path));
        }
        if (n == 0) break;
        // A file that grows while it is read, or a device, meets the same cap.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            bytes.clear();
            bytes.shrink_to_fit();
            return Status::Error(TooLarge(path, limit));
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Status::Ok();
}

bool SameFileContents(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) ||
        !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    std::string ba, bb;
    return ReadFileBytes(a, ba) && ReadFileBytes(b, bb) && ba == bb;
}

Status CopyFileAtomic(const std::string& from, const std::string& to, bool replace) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0) ::close(in);
        return Status::Error(UnableToRead(from));
    }
    std::string temp;
    const int out = CreateTempBeside(to, temp);
    if (out < 0) {
        ::close(in);
        return Status::Error(UnableToWrite(to));
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(in);
            DiscardTempFile(out, temp);
            return Status::Error(UnableToRead(from));
        }
        if (n == 0) break;
        if (!WriteAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
            ::close(in);
            DiscardTempFile(out, temp);
            return Status::Error(UnableToWrite(to));
        }
    }
    ::close(in);
    if (Status st2 = FinishTempFile(out, temp, to); !st2) return st2;
    if (replace) return PutTempInPlace(temp, to);
    // Never over a file that is there: two first starts at once both copy,
    // and the second finds the first one's file, which is just as good.
    int rc = 0, err = 0;
    ChangeEntries({temp, to}, [&] {
        rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a hard link fails the same
            // way when the name is taken.
            rc = ::link(temp.c_str(), to.c_str());
            err = errno;
            ::unlink(temp.c_str());
            errno = err;
        }
        err = errno;
        if (rc != 0) ::unlink(temp.c_str());
    });
    if (rc != 0) {
        if (err == EEXIST) return Status::Ok();
        return Status::Error(UnableToWrite(to));
    }
    return SyncFolderOf(to);
}

namespace {

// Opens `dir` for reading below `root`: `root` as it is, each part of the
// rest without following a link. -1 with `error` set, or -1 with `missing`
// when a part does not exist.
int OpenBelow(const std::string& rootIn, const std::string& dirIn, std::string& error, bool& missing) {
    missing = false;
    std::string root = rootIn;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string dir = dirIn;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir != root && !(dir.starts_with(root) && (root == "/" || dir[root.size()] == '/'))) {
        error = UnableToWrite(dirIn) + ": it lies outside " + rootIn;
        return -1;
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = UnableToRead(root);
        return -1;
    }
    std::string walked = root;
    std::size_t start = root.size();
    while (start < dir.size()) {
        if (dir[start] == '/') {
            ++start;
            continue;
        }
        std::size_t end = dir.find('/', start);
        if (end == std::string::npos) end = dir.size();
        const std::string part = dir.substr(start, end - start);
        start = end;
        walked += "/" + part;
        if (part == ".") continue;
        if (part == "..") {
            ::close(fd);
            error = UnableToWrite(dirIn) + ": it lies outside " + rootIn;
            return -1;
        }
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        struct stat st{};
        const bool link = next < 0 && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(st.st_mode);
        ::close(fd);
        if (next < 0) {
            missing = err == ENOENT;
            error = link ? LinkRefused(walked) : UnableToRead(walked);
            return -1;
        }
        fd = next;
    }
    return fd;
}

}  // namespace

Status DeleteFilesInDir(const std::string& root, const std::string& dir) {
    std::string error;
    bool missing = false;
    const int fd = OpenBelow(root, dir, error, missing);
    if (fd < 0) return missing ? Status::Ok() : Status::Error(error);
    const int listFd = ::dup(fd);
    DIR* d = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        ::close(fd);
        return Status::Error(UnableToRead(dir));
    }
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st{};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) continue;
        doomed.emplace_back(n);
    }
    ::closedir(d);
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::string failed;
    for (const auto& name : doomed)
        if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
            failed += (failed.empty() ? "" : ", ") + prefix + name;
    ::close(fd);
    if (!failed.empty()) return Status::Error("Unable to delete " + failed);
    return Status::Ok();
}

Status RemoveEmptyDir(const std::string& root, const std::string& dirIn) {
    std::string dir = dirIn;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string parent, name;
    SplitPath(dir, parent, name);
    std::string error;
    bool missing = false;
    const int fd = OpenBelow(root, parent, error, missing);
    if (fd < 0) return missing ? Status::Ok() : Status::Error(error);
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        ::close(fd);
        return err == ENOENT ? Status::Ok() : Status::Error(UnableToRead(dir));
    }
    if (S_ISLNK(st.st_mode)) {
        ::close(fd);
        return Status::Error(LinkRefused(dir));
    }
    const int rc = ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != ENOENT) return Status::Error("Unable to delete the folder " + dir);
    return Status::Ok();
}

namespace {

// Removes `path` and, for a folder, what it holds; a link is removed itself,
// never followed. Every entry is tried; what stays is added to `failed`
// (a folder only when nothing inside it stayed, so the first cause is named).
void RemoveTreeAt(const std::filesystem::path& path, std::vector<std::string>& failed) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || st.type() == fs::file_type::not_found) {
        if (st.type() != fs::file_type::not_found) failed.push_back(path.string());
        return;
    }
    const std::size_t before = failed.size();
    if (st.type() == fs::file_type::directory) {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec) {
            failed.push_back(path.string());
            return;
        }
        for (const auto& entry : entries) RemoveTreeAt(entry, failed);
    }
    if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory && failed.size() == before)
        failed.push_back(path.string());
}

}  // namespace

Status RemoveDirTree(const std::string& dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::vector<std::string> failed;
    RemoveTreeAt(path, failed);
    if (failed.empty()) return Status::Ok();
    std::string names;
    for (const auto& f : failed) names += (names.empty() ? "" : ", ") + f;
    return Status::Error("Unable to delete " + names);
}

namespace {

// The common path of the atomic saves: create beside the target, fill, finish, rename. The old
// file stays untouched until the rename, so a failure in an earlier step leaves it as it was.
Status SaveAtomic(const std::string& path, std::string_view bytes, unsigned mode, bool keepMode,
                  SaveSync sync = SaveSync::Now) {
    std::string temp;
    const int fd = CreateTempBeside(path, temp);
    if (fd < 0) return Status::Error(UnableToWrite(path));
    if (!WriteAll(fd, bytes)) {
        DiscardTempFile(fd, temp);
        return Status::Error(UnableToWrite(path));
    }
    // FinishTempFile has closed the descriptor and removed the file when it fails, so
    // DiscardTempFile must not be called here; it would close the descriptor twice.
    if (Status st = FinishTempFile(fd, temp, path, mode, keepMode, sync); !st) return st;
    return PutTempInPlace(temp, path, sync);
}

// Cuts off a last line that has no "\n" (an append cut short): the bytes
// after the last "\n", or the whole file when it has none.
bool DropTornTail(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    off_t end = st.st_size;
    char buf[4096];
    while (end > 0) {
        // Blocks are read from the end backwards, since the last line break is usually near. A
        // file of 5000 bytes is read as 904 to 5000, then 0 to 904.
        const off_t start = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
        const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(end - start), start);
        if (n != end - start) return false;
        for (ssize_t i = n; i > 0; --i)
            if (buf[i - 1] == '\n') {
                // The offset just behind the line break. For "ab\ncd" the break is at index 2, so
                // i is 3 and the file is cut to 3 bytes; when the break is the last byte, nothing
                // is cut.
                const off_t keep = start + i;
                return keep == st.st_size || ::ftruncate(fd, keep) == 0;
            }
        end = start;
    }
    return st.st_size == 0 || ::ftruncate(fd, 0) == 0;
}

}  // namespace

Status SyncFiles(const std::vector<std::string>& files, const std::vector<std::string>& dirs) {
    std::string failed;
    // SyncPath comes first in the condition so that later files are still synced after a failure;
    // only the first failing path is kept. Files go before directories, so the contents are
    // flushed before the names.
    for (const auto& f : files)
        if (!SyncPath(f, false) && failed.empty()) failed = f;
    for (const auto& d : dirs)
        if (!SyncPath(d, true) && failed.empty()) failed = d;
    if (!failed.empty()) return Status::Error(UnableToWrite(failed));
    return Status::Ok();
}

Status AppendLineDurably(const std::string& path, std::string_view line) {
    if (line.find_first_of("\r\n") != std::string_view::npos) return Status::Error(UnableToWrite(path));
    bool created = false;
    // Read and write: the tail check reads the last bytes back.
    // Never through a link in the file's place, which could point anywhere.
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        ChangeEntries({path}, [&] { fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kNewFileMode); });
        created = fd >= 0;
        // Another writer made it in between: append to theirs.
        if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags);
    }
    if (fd < 0) return Status::Error(errno == ELOOP ? LinkRefused(path) : UnableToWrite(path));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::Error(UnableToWrite(path) + ": it is not a regular file");
    }
    std::string whole(line);
    whole += '\n';
    bool ok = created || DropTornTail(fd);
    ok = ok && WriteAll(fd, whole) && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && created) {
        std::string dir, name;
        SplitPath(path, dir, name);
        ok = SyncPath(dir, true);
    }
    if (!ok) return Status::Error(UnableToWrite(path));
    return Status::Ok();
}

Status ReserveAppendSpace(const std::string& path, std::size_t bytes) {
    bool created = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return Status::Error(UnableToWrite(path));
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && bytes > 0) {
        const off_t end = st.st_size;
        int rc;
        do rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(bytes));
        while (rc != 0 && errno == EINTR);
        if (rc != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) {
            // Written and synced, the blocks were free a moment ago; the
            // file is cut back to its own end either way, and a margin a
            // crash leaves behind has no line end, so it reads as a torn
            // last line.
            const std::string zeros(bytes, '\0');
            ok = ::pwrite(fd, zeros.data(), zeros.size(), end) == static_cast<ssize_t>(zeros.size()) &&
                 ::fdatasync(fd) == 0;
            ok = ::ftruncate(fd, end) == 0 && ok;
            ok = ok && ::fdatasync(fd) == 0;
        } else {
            ok = rc == 0;
        }
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && created) {
        std::string dir, name;
        SplitPath(path, dir, name);
        ok = SyncPath(dir, true);
    }
    if (!ok) return Status::Error(UnableToWrite(path));
    return Status::Ok();
}

Status SaveFileAtomic(const std::string& path, std::string_view bytes, unsigned mode, SaveSync sync) {
    return SaveAtomic(path, bytes, mode, true, sync);
}

Status SavePrivateFileAtomic(const std::string& path, std::string_view bytes) {
    // With keepMode false, a wider mode on the existing file is not carried over to the new one.
    return SaveAtomic(path, bytes, 0600, false);
}

Status ReadTextFile(const std::string& path, std::string& utf8) {
    std::string bytes;
    Status st = ReadFileBytes(path, bytes);
    // On failure the output is emptied, so text from an earlier call does not linger.
    utf8 = st ? DecodeText(bytes) : std::string();
    return st;
}

Status WriteTextFile(const std::string& path, std::string_view utf8, unsigned mode, SaveSync sync) {
    return SaveFileAtomic(path, EncodeText(utf8), mode, sync);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&lines](std::string_view line) {
        // ForEachLine passes views into the text; each is copied so the result can outlive it.
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

// SplitLines undoes this: "a" and "" become "a\r\n\r\n" and split into the same two entries. An
// entry that itself holds a line break would come back as several.
std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string NormalizeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // The LF of an existing CR LF pair is skipped, or it would add a second line break.
            // Text already in CR LF form therefore comes out unchanged.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

Status ReadListFile(const std::string& path, std::vector<std::string>& lines) {
    std::string text;
    Status st = ReadTextFile(path, text);
    lines = st ? SplitLines(text) : std::vector<std::string>();
    return st;
}

Status WriteListFile(const std::string& path, const std::vector<std::string>& lines) {
    // Uses the defaults of WriteTextFile: mode 0644 for a new file, and synced before returning.
    return WriteTextFile(path, JoinLinesCrLf(lines));
}

}  // namespace kx
