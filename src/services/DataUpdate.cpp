// The site data update on libcurl and libzip. The download has its own
// transfer rather than HttpDownload: the progress line needs the size the
// server announces, and the maker's server expects its own user agent.
#include "services/DataUpdate.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <curl/curl.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kx {

namespace {

constexpr const char* kUserAgent = "Fenlow";
constexpr long kMaxRedirects = 5;
constexpr const char* kSiteListName = "Sites.dat";
constexpr const char* kCancelled = "The site data update was cancelled.";
constexpr const char* kNotAnArchive = "The downloaded file is not a valid site data archive: ";

void Say(const UpdateProgress& p, const std::string& status) {
    if (p.onStatus) p.onStatus(status);
}

bool Aborted(const UpdateProgress& p) { return p.abort && p.abort(); }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Download

struct Transfer {
    const UpdateProgress* progress = nullptr;
    int fd = -1;
    bool writeFailed = false;
    std::int64_t expected = kUnknownUpdateSize;
    long status = 0;  // of the reply being received
    std::uint64_t reported = 0;
    std::string reason;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t total = size * count;
    if (!WriteAll(t->fd, data, total)) {
        t->writeFailed = true;
        return 0;  // curl stops with a write error
    }
    return total;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t total = size * count;
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new reply (after a redirect) announces its own size, or none.
        t->expected = kUnknownUpdateSize;
        t->reported = 0;
        t->status = 0;
        const auto afterVersion = line.find(' ');
        if (afterVersion == std::string_view::npos) return total;
        const auto afterCode = line.find(' ', afterVersion + 1);
        const std::string_view code = line.substr(afterVersion + 1, afterCode - afterVersion - 1);
        std::from_chars(code.data(), code.data() + code.size(), t->status);
        t->reason = afterCode == std::string_view::npos ? "" : TrimBlanks(line.substr(afterCode + 1));
        return total;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return total;
    if (!EqualsNoCase(TrimBlanks(line.substr(0, colon)), "Content-Length")) return total;
    const std::string value = TrimBlanks(line.substr(colon + 1));
    std::int64_t size64 = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size64);
    // A length that is no number leaves the size as it was.
    if (ec == std::errc() && end == value.data() + value.size() && size64 >= 0) t->expected = size64;
    return total;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const UpdateProgress& p = *t->progress;
    const auto received = static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow, 0));
    // curl calls in often while nothing moves; report changes only. The body
    // of a redirect is not the archive.
    const bool redirect = t->status >= 300 && t->status < 400;
    if (!redirect && received != t->reported) {
        t->reported = received;
        if (p.onReceived) p.onReceived(received, t->expected);
        Say(p, ReceivedText(received, t->expected));
    }
    return Aborted(p) ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// ---------------------------------------------------------------------------
// Unpacking

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Status NotAnArchive(const std::string& why) { return Status::Error(kNotAnArchive + why); }

// "16 MiB" for whole mebibytes, else the bytes.
std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Status TooLargeEntry(const std::string& stored, const UnpackLimits& limits) {
    return Status::Error("The site data archive was refused: its entry \"" + stored +
                         "\" unpacks to more than " + SizeText(limits.entryBytes) +
                         ", the most one entry may hold. Nothing was installed.");
}

Status TooLargeArchive(const std::string& stored, const UnpackLimits& limits) {
    return Status::Error("The site data archive was refused: with its entry \"" + stored +
                         "\" it unpacks to more than " + SizeText(limits.totalBytes) +
                         ", the most an archive may hold in all. Nothing was installed.");
}

// The archive's directory against the limits, before any entry is read.
Status CheckDirectory(zip_t* za, zip_uint64_t count, const UnpackLimits& limits) {
    if (count > limits.entries)
        return Status::Error("The site data archive was refused: it holds " + std::to_string(count) +
                             " entries, more than the " + std::to_string(limits.entries) +
                             " an archive may hold. Nothing was installed.");
    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) return NotAnArchive(zip_strerror(za));
        if (!(st.valid & ZIP_STAT_SIZE)) continue;  // measured while it is read
        const std::string stored = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "#" + std::to_string(i);
        if (st.size > limits.entryBytes) return TooLargeEntry(stored, limits);
        total += st.size;
        if (total > limits.totalBytes) return TooLargeArchive(stored, limits);
    }
    return Status::Ok();
}

// Reads one entry to its end, into `fd` when it is not -1. The end of the
// read checks the entry's checksum. At most one byte past a limit is read,
// whatever the directory said; `total` counts the bytes of every entry so far.
Status ReadEntry(zip_t* za, zip_uint64_t index, const std::string& stored, int fd,
                 const std::string& target, const UnpackLimits& limits, std::uint64_t& total) {
    zip_file_t* file = zip_fopen_index(za, index, 0);
    if (!file) return NotAnArchive(std::string(zip_strerror(za)) + " (" + stored + ")");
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
        if (fd >= 0 && !WriteAll(fd, buffer, static_cast<std::size_t>(n))) {
            zip_fclose(file);
            return Status::Error(UnableToWrite(target));
        }
    }
    if (read > allowed) {
        zip_fclose(file);  // stopped early: no checksum to compare
        return read > limits.entryBytes ? TooLargeEntry(stored, limits) : TooLargeArchive(stored, limits);
    }
    total += read;
    if (n < 0) {
        const std::string why = zip_error_strerror(zip_file_get_error(file));
        zip_fclose(file);
        return NotAnArchive(why + " (" + stored + ")");
    }
    if (const int code = zip_fclose(file); code != 0)
        return NotAnArchive(ZipErrorText(code) + " (" + stored + ")");
    return Status::Ok();
}

// Unpacks every entry flat into `dir`. Each entry is read whole into a
// temporary file first; only when the last one has been read do they take
// their names, so a damaged archive leaves nothing behind.
Status Unpack(const std::string& archive, const std::string& dir, const UpdateProgress& p,
              const UnpackLimits& limits, std::vector<std::string>& unpacked,
              std::vector<std::string>& passedOver) {
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscard> za(
        zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za) return NotAnArchive(ZipErrorText(error));
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0) return NotAnArchive(zip_strerror(za.get()));
    if (Status st = CheckDirectory(za.get(), static_cast<zip_uint64_t>(count), limits); !st) return st;

    struct Staged {
        std::string temp, name;
    };
    std::vector<Staged> staged;
    auto discard = [&staged] {
        for (const auto& s : staged) ::unlink(s.temp.c_str());
    };
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(za.get(), index, 0);
        if (!rawName) {
            discard();
            return NotAnArchive(zip_strerror(za.get()));
        }
        const std::string stored = rawName;
        const std::optional<std::string> name = UnpackName(stored);
        const bool directory = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
        if (!name && !directory) passedOver.push_back(stored);

        int fd = -1;
        std::string target;
        if (name) {
            target = dir + *name;
            std::string temp = dir + ".kx-unpack.XXXXXX";
            fd = ::mkostemp(temp.data(), O_CLOEXEC);
            if (fd < 0) {
                discard();
                return Status::Error(UnableToWrite(target));
            }
            staged.push_back({temp, *name});
        }
        // Entries passed over are read too: the archive must be whole.
        Status read = ReadEntry(za.get(), index, stored, fd, target, limits, total);
        // On disk before it can replace a file that was.
        if (fd >= 0 && read && ::fsync(fd) != 0) read = Status::Error(UnableToWrite(target));
        if (fd >= 0 && ::close(fd) != 0 && read) read = Status::Error(UnableToWrite(target));
        if (!read) {
            discard();
            return read;
        }
        if (p.onUnpack) p.onUnpack(static_cast<int>(i + 1), static_cast<int>(count));
    }
    za.reset();
    // In archive order, so of two entries with one base name the later wins.
    for (const auto& s : staged) {
        if (::rename(s.temp.c_str(), (dir + s.name).c_str()) != 0) {
            discard();
            return Status::Error(UnableToWrite(dir + s.name));
        }
        unpacked.push_back(s.name);
    }
    return Status::Ok();
}

// ---------------------------------------------------------------------------
// Copying

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// The regular files of a directory, sorted by name so every run copies in
// the same order.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (IsRegularFile(it->path())) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file names of a destination directory, so a copy replaces a file whose
// name differs only in letter case instead of adding a second one.
class Destination {
public:
    explicit Destination(std::string dir) : dir_(std::move(dir)) {
        for (const auto& name : FilesIn(dir_)) byLower_.emplace(AsciiLower(name), name);
    }

    // The path for a file called `name` here.
    std::string PathFor(const std::string& name) {
        std::string chosen = name;
        if (!IsRegularFile(dir_ + name))
            if (auto it = byLower_.find(AsciiLower(name)); it != byLower_.end()) chosen = it->second;
        byLower_.emplace(AsciiLower(chosen), chosen);
        return dir_ + chosen;
    }

private:
    std::string dir_;
    std::map<std::string, std::string> byLower_;
};

Status CopyFile(const std::string& from, const std::string& to) {
    std::string bytes;
    if (!ReadFileBytes(from, bytes)) return Status::Error(UnableToRead(from));
    return SaveFileAtomic(to, bytes);
}

// Moves a file by renaming it; onto another file system by an atomic copy.
Status MoveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return Status::Ok();
    if (errno != EXDEV) return Status::Error(UnableToWrite(to));
    if (Status st = CopyFile(from, to); !st) return st;
    (void)::unlink(from.c_str());  // the staging directory goes as a whole afterwards
    return Status::Ok();
}

// Puts unpacked files in place one at a time, keeping every file it replaces,
// so that Undo can give the site and category directories back exactly as
// they were.
class Placer {
public:
    explicit Placer(std::string keepDir) : keepDir_(std::move(keepDir)) {}

    Status Place(const std::string& from, const std::string& to) {
        std::error_code ec;
        const fs::file_status old = fs::symlink_status(to, ec);
        if (fs::is_directory(old))
            return Status::Error(UnableToWrite(to) + ": a directory of that name is in the way.");
        // An unpacked file takes the permissions of the file it replaces.
        const mode_t mode = fs::is_regular_file(old)
                                ? static_cast<mode_t>(static_cast<unsigned>(old.permissions()) & 07777)
                                : 0644;
        if (::chmod(from.c_str(), mode) != 0) return Status::Error(UnableToRead(from));
        std::string kept;
        if (fs::exists(old)) {
            kept = keepDir_ + std::to_string(done_.size());
            if (Status st = MoveFile(to, kept); !st) return Status::Error(UnableToWrite(to));
        }
        // Recorded before the move, so a failed move still gets its old file back.
        done_.push_back({to, kept});
        if (Status st = MoveFile(from, to); !st) {
            if (kept.empty()) done_.pop_back();
            return st;
        }
        return Status::Ok();
    }

    // Newest first: every replaced file back, every added file gone. The
    // paths that could not be restored, empty when all were.
    std::vector<std::string> Undo() {
        std::vector<std::string> failed;
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            const bool back = it->kept.empty() ? RemoveFile(it->to) : bool(MoveFile(it->kept, it->to));
            if (!back) failed.push_back(it->to);
        }
        done_.clear();
        return failed;
    }

private:
    struct Done {
        std::string to, kept;  // kept: where the replaced file waits, empty for a new file
    };
    std::string keepDir_;
    std::vector<Done> done_;
};

// Puts the unpacked files of `stageDir` in place by the archive layout's
// rules, in their order: "Sites.dat" first, then every file without ".cat"
// or the archive's own name to the site directory, then the ".cat" files to
// the category directory. Replaced files are kept in `keepDir`.
Status PlaceUpdateFiles(const TGWide& gw, const std::string& stageDir, Placer& placer,
                        const UpdateProgress& p, std::vector<std::string>& copied) {
    const std::vector<std::string> files = FilesIn(stageDir);
    Destination sites(gw.SitesDir), categories(gw.CategoriesDir);
    std::vector<std::string> placed;  // "Sites.dat" comes up twice; it moves once
    auto place = [&](const std::string& name, Destination& to, const std::string& as) -> Status {
        const std::string target = to.PathFor(as);
        if (std::find(placed.begin(), placed.end(), name) == placed.end()) {
            if (Status st = placer.Place(stageDir + name, target); !st) return st;
            placed.push_back(name);
        }
        copied.push_back(target);
        return Status::Ok();
    };

    const auto siteList = std::find_if(files.begin(), files.end(), [](const std::string& name) {
        return EqualsNoCase(name, kSiteListName);
    });
    if (siteList != files.end()) {
        Say(p, "Copying Sites.Dat...");
        if (Status st = place(*siteList, sites, kSiteListName); !st) return st;
    }
    for (const auto& name : files) {
        if (Contains(name, ".cat") || Contains(name, kUpdateArchiveName)) continue;
        Say(p, "Copying " + name);
        if (Status st = place(name, sites, name); !st) return st;
    }
    for (const auto& name : files) {
        if (!Contains(name, ".cat")) continue;
        Say(p, "Copying " + name);
        if (Status st = place(name, categories, name); !st) return st;
    }
    return Status::Ok();
}

// A directory of its own in the update directory for one install: the
// unpacked files ("new/") and the files they replace ("old/"). It lies on
// the workspace's file system, so files move into place by renaming.
class StagingDir {
public:
    Status Make(const std::string& updatesDir) {
        std::string path = updatesDir + ".kx-stage.XXXXXX";
        if (!::mkdtemp(path.data())) return Status::Error(UnableToWrite(updatesDir));
        path_ = path + "/";
        if (!CreateDir(NewDir()) || !CreateDir(OldDir())) return Status::Error(UnableToWrite(path_));
        return Status::Ok();
    }
    ~StagingDir() { (void)Remove(); }  // a path that must be reported went through Remove() or Keep()

    // Leaves the directory where it is; its path.
    std::string Keep() {
        std::string kept = path_;
        path_.clear();
        return kept;
    }

    std::string NewDir() const { return path_ + "new/"; }
    std::string OldDir() const { return path_ + "old/"; }

    Status Remove() {
        if (path_.empty()) return Status::Ok();
        std::error_code ec;
        fs::remove_all(path_, ec);
        const std::string gone = path_;
        path_.clear();
        return ec ? Status::Error("Unable to delete " + gone) : Status::Ok();
    }

private:
    std::string path_;
};

UpdateResult Failed(std::string message) {
    UpdateResult r;
    r.message = std::move(message);
    return r;
}

UpdateResult Cancelled() {
    UpdateResult r = Failed(kCancelled);
    r.aborted = true;
    return r;
}

}  // namespace

std::string ReceivedText(std::uint64_t received, std::int64_t expected) {
    return "Received " + std::to_string(received / 1024) + "K of " +
           std::to_string(std::max<std::int64_t>(expected, 0) / 1024) + "K";
}

int ReceivedPercent(std::uint64_t received, std::int64_t expected) {
    if (expected <= 0 || expected == kUnknownUpdateSize) return 0;
    const std::uint64_t percent = received >= static_cast<std::uint64_t>(expected)
                                      ? 100
                                      : received * 100 / static_cast<std::uint64_t>(expected);
    return static_cast<int>(percent);
}

Status UpdateProxy(const Settings& settings, std::string& proxy) {
    proxy.clear();
    const std::string host = TrimBlanks(settings.proxy);
    const std::string portText = TrimBlanks(settings.port);
    int port = -1;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port < 0 ||
        port > 65535)
        return Status::Error("The proxy port \"" + settings.port +
                             "\" in the settings is not a whole number from 0 to 65535; the "
                             "update connects without a proxy.");
    if (!host.empty()) proxy = host + ":" + std::to_string(port);
    return Status::Ok();
}

std::optional<std::string> UnpackName(const std::string& entry) {
    std::string path = entry;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    if (path.empty() || path[0] == '/' || drive) return std::nullopt;
    // Taken as written, the path must stay below the update directory.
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

std::string UpdateArchivePath(const TGWide& gw) { return gw.UpdatesDir + kUpdateArchiveName; }

Status CleanUpdateDir(const TGWide& gw) {
    std::error_code ec;
    if (!fs::exists(gw.UpdatesDir, ec)) return Status::Ok();
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(gw.UpdatesDir, ec), end; !ec && it != end; it.increment(ec))
        if (fs::symlink_status(it->path(), ec).type() != fs::file_type::directory)
            doomed.push_back(it->path());
    if (ec) return Status::Error(UnableToRead(gw.UpdatesDir));
    for (const auto& path : doomed)
        if (!fs::remove(path, ec) && ec) return Status::Error("Unable to delete " + path.string());
    return Status::Ok();
}

UpdateResult DownloadArchive(const TGWide& gw, const Settings& settings,
                             const UpdateProgress& progress) {
    NetGlobalInit();
    const std::string path = UpdateArchivePath(gw);
    const std::string& url = settings.updateUrl;
    if (!CreateDir(gw.UpdatesDir)) return Failed(UnableToWrite(gw.UpdatesDir));
    // Whatever an earlier attempt left must not be taken for this download.
    if (!RemoveFile(path)) return Failed("Unable to delete " + path);

    std::string proxy;
    // A bad port means no proxy; the window and the command line report it
    // before the update starts.
    (void)UpdateProxy(settings, proxy);

    Say(progress, "Connecting to Talvoro Server");
    std::string temp = gw.UpdatesDir + "." + kUpdateArchiveName + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Failed(UnableToWrite(path));

    Transfer t;
    t.progress = &progress;
    t.fd = fd;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    CURLcode rc = CURLE_FAILED_INIT;
    long status = 0;
    if (handle) {
        CURL* c = handle.get();
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        if (settings.httpTimeOut > 0) {
            // Silence fails the download; a slow one that keeps moving does not.
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.httpTimeOut);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.httpTimeOut);
        }
        // An empty proxy also keeps curl from taking one from the environment.
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
        if (!proxy.empty() && !settings.proxyUserName.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, settings.proxyUserName.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, settings.proxyPassword.c_str());
        }
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        rc = curl_easy_perform(c);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        handle.reset();
    }

    const bool good = rc == CURLE_OK && status >= 200 && status < 300;
    bool kept = good && ::fsync(fd) == 0;
    kept = ::close(fd) == 0 && kept;
    kept = kept && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!kept) ::unlink(temp.c_str());

    if (rc == CURLE_ABORTED_BY_CALLBACK) return Cancelled();
    if (t.writeFailed || (good && !kept)) return Failed(UnableToWrite(path));
    if (rc != CURLE_OK)
        return Failed("The site data archive could not be downloaded from " + url + ": " +
                      (errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)));
    if (!good)
        return Failed("The site data server refused the archive " + url + " with HTTP status " +
                      std::to_string(status) + (t.reason.empty() ? "" : " (" + t.reason + ")") + ".");
    UpdateResult r;
    r.ok = true;
    return r;
}

UpdateResult InstallArchive(const TGWide& gw, const UpdateProgress& progress,
                            const UnpackLimits& limits) {
    const std::string archive = UpdateArchivePath(gw);
    if (!FileExists(archive)) return Failed("There is no downloaded site data archive to install.");
    UpdateResult r;
    StagingDir stage;
    // Nothing may stay behind from an archive that is not installed.
    auto refuse = [&](std::string message, bool aborted = false) {
        if (Status st = stage.Remove(); !st) message += " " + st.message;
        if (Status st = CleanUpdateDir(gw); !st) message += " " + st.message;
        r.message = std::move(message);
        r.aborted = aborted;
        return r;
    };
    if (Aborted(progress)) return refuse(kCancelled, true);
    if (Status st = stage.Make(gw.UpdatesDir); !st) return refuse(st.message);

    Say(progress, "Unzipping Data Files...");
    std::vector<std::string> unpacked;
    if (Status st = Unpack(archive, stage.NewDir(), progress, limits, unpacked, r.passedOver); !st)
        return refuse(st.message);
    if (unpacked.empty()) return refuse(std::string(kNotAnArchive) + "it holds no files to install.");
    if (Aborted(progress)) return refuse(kCancelled, true);

    // All or nothing: a file that cannot be put in place takes back every
    // file placed before it.
    Say(progress, "Copy Data Files...");
    Placer placer(stage.OldDir());
    if (Status st = PlaceUpdateFiles(gw, stage.NewDir(), placer, progress, r.copied); !st) {
        r.copied.clear();
        const std::vector<std::string> stuck = placer.Undo();
        if (stuck.empty()) return refuse(st.message + " The update was undone; no site data file was changed.");
        std::string message = st.message + " The update could not be undone for:";
        for (const auto& path : stuck) message += " " + path;
        // The replaced files are what is left of the old data: they stay.
        message += ". The files they replaced are kept in " + stage.Keep() + "old/.";
        r.installed = true;
        r.message = std::move(message);
        return r;
    }
    Say(progress, "Cleaning UpDate Directory...");
    // A file that stays is removed before the next update starts.
    if (Status st = stage.Remove(); !st) Say(progress, st.message);
    if (Status st = CleanUpdateDir(gw); !st) Say(progress, st.message);
    Say(progress, "Deleting Archive...");
    Say(progress, "Data Update Complete");
    r.ok = r.installed = true;
    r.message = kUpdateCompleteMessage;
    return r;
}

UpdateResult RunDataUpdate(const TGWide& gw, const Settings& settings,
                           const UpdateProgress& progress) {
    // Everything in the update directory is installed, so start it empty.
    if (Status st = CleanUpdateDir(gw); !st) return Failed(st.message);
    UpdateResult downloaded = DownloadArchive(gw, settings, progress);
    if (!downloaded.ok) return downloaded;
    return InstallArchive(gw, progress);
}

}  // namespace kx
