// Whole-file reads and atomic writes, text files through the codec, and the
// line helpers used by list files and INI files.
#include "platform/TextFiles.h"

#include "platform/Status.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

// Directory part of a path ("." when there is none) and the file name.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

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

// Syncs one file or directory by path.
bool SyncPath(const std::string& path, bool directory) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

constexpr std::string_view kTempMark = ".kxtmp-";

// The process id in the name of one of our temporary files
// ("." name ".kxtmp-" pid "-" six letters or digits), or 0 when the name is
// anything else.
pid_t TempFileOwner(std::string_view file) {
    if (file.size() < 2 || file.front() != '.') return 0;
    const auto mark = file.rfind(kTempMark);
    if (mark == std::string_view::npos || mark < 2) return 0;  // needs a name before the mark
    std::string_view rest = file.substr(mark + kTempMark.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9) return 0;
    const std::string_view digits = rest.substr(0, dash);
    const std::string_view suffix = rest.substr(dash + 1);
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

int CreateTempBeside(const std::string& path, std::string& temp) {
    std::string dir, name;
    SplitPath(path, dir, name);
    temp.clear();
    if (name.empty()) return -1;
    std::string pattern = (dir == "/" ? dir : dir + "/") + "." + name + std::string(kTempMark) +
                          std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) temp = std::move(pattern);
    return fd;
}

Status FinishTempFile(int fd, const std::string& temp, const std::string& path, unsigned mode,
                      bool keepMode, SaveSync sync) {
    struct stat old{};
    const bool replaces = ::stat(path.c_str(), &old) == 0;
    const mode_t finalMode = keepMode && replaces ? (old.st_mode & 07777)
                                                  : static_cast<mode_t>(mode & 07777);
    // A file that replaces another has its data on disk before the rename
    // even when the caller syncs later: otherwise a power loss after the
    // rename can leave an empty file where a good one stood.
    const bool syncData = sync == SaveSync::Now || replaces;
    bool ok = ::fchmod(fd, finalMode) == 0 && (!syncData || ::fsync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return Status::Error(UnableToWrite(path));
    }
    return Status::Ok();
}

Status PutTempInPlace(const std::string& temp, const std::string& path, SaveSync sync) {
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return Status::Error(UnableToWrite(path));
    }
    if (sync == SaveSync::Later) return Status::Ok();
    std::string dir, name;
    SplitPath(path, dir, name);
    // Makes the rename itself survive a crash; a failure here leaves the
    // file correct, only perhaps not yet on disk, so it is not reported.
    (void)SyncPath(dir, true);
    return Status::Ok();
}

void DiscardTempFile(int fd, const std::string& temp) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
}

Status RemoveStaleTempFiles(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (errno == ENOENT) return Status::Ok();  // nothing there to clear
        return Status::Error(UnableToRead(dir));
    }
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const pid_t owner = TempFileOwner(e->d_name);
        if (owner == 0 || !ProcessGone(owner)) continue;
        const std::string path = prefix + e->d_name;
        struct stat st{};
        // Only plain files: never follow a link or touch a directory.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(path);
    }
    ::closedir(d);
    std::string failed;
    for (const auto& path : stale) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
        failed += (failed.empty() ? "" : ", ") + path;
    }
    if (!failed.empty()) return Status::Error("Unable to delete the temporary file(s) " + failed);
    return Status::Ok();
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    return DirectoryExists(path);
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool DirectoryWritable(const std::string& dir) {
    // Trying it is the only honest answer: permissions, read-only mounts and
    // privileges all play a part.
    std::string probe = (dir.empty() ? std::string(".") : dir);
    if (probe.back() != '/') probe += '/';
    probe += ".kxprobe.XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

Status ReadFileBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::Error(UnableToRead(path));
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
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Status::Ok();
}

namespace {

Status SaveAtomic(const std::string& path, std::string_view bytes, unsigned mode, bool keepMode,
                  SaveSync sync = SaveSync::Now) {
    std::string temp;
    const int fd = CreateTempBeside(path, temp);
    if (fd < 0) return Status::Error(UnableToWrite(path));
    if (!WriteAll(fd, bytes)) {
        DiscardTempFile(fd, temp);
        return Status::Error(UnableToWrite(path));
    }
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
        const off_t start = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
        const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(end - start), start);
        if (n != end - start) return false;
        for (ssize_t i = n; i > 0; --i)
            if (buf[i - 1] == '\n') {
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
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        created = fd >= 0;
        // Another writer made it in between: append to theirs.
        if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return Status::Error(UnableToWrite(path));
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
    return SaveAtomic(path, bytes, 0600, false);
}

Status ReadTextFile(const std::string& path, std::string& utf8) {
    std::string bytes;
    Status st = ReadFileBytes(path, bytes);
    utf8 = st ? DecodeText(bytes) : std::string();
    return st;
}

Status WriteTextFile(const std::string& path, std::string_view utf8, unsigned mode, SaveSync sync) {
    return SaveFileAtomic(path, EncodeText(utf8), mode, sync);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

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
    return WriteTextFile(path, JoinLinesCrLf(lines));
}

}  // namespace kx
