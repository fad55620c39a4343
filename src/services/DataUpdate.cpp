// The site data update: the platform's HTTP download, checked zip extraction
// and atomic saves, put together by the maker's archive layout.
#include "services/DataUpdate.h"
#include "platform/HttpClient.h"
#include "platform/FileCase.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kx {

namespace {

constexpr const char* kUserAgent = "Fenlow";
constexpr const char* kSiteListName = "Sites.dat";
constexpr const char* kCancelled = "The site data update was cancelled.";
constexpr const char* kNotAnArchive = "The downloaded file is not a valid site data archive: ";

void Say(const UpdateProgress& p, const std::string& status) {
    if (p.onStatus) p.onStatus(status);
}

bool Aborted(const UpdateProgress& p) { return p.abort && p.abort(); }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What the update says of an archive that could not be unpacked.
std::string UnpackFailure(const ZipExtractResult& r) {
    switch (r.problem) {
        case ZipExtractResult::Problem::Unreadable: return kNotAnArchive + r.reason;
        case ZipExtractResult::Problem::Refused:
            return "The site data archive was refused: " + r.reason + ". Nothing was installed.";
        default: return r.message;
    }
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
    explicit Destination(std::string dir) : dir_(std::move(dir)) {}

    // The path for a file called `name` here: the file of that name in any
    // letter case replaces it, so no twin appears beside it.
    std::string PathFor(const std::string& name) const { return ResolveCase(dir_, name); }

private:
    std::string dir_;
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
        // A name with the archive's in it is never copied, ".cat" or not.
        if (!Contains(name, ".cat") || Contains(name, kUpdateArchiveName)) continue;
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

std::string UpdateArchivePath(const TGWide& gw) { return ResolveCase(gw.UpdatesDir, kUpdateArchiveName); }

Status CleanUpdateDir(const TGWide& gw) {
    // Never through a link: an update directory that leads elsewhere is refused.
    return DeleteFilesInDir(gw.ProgramDir, gw.UpdatesDir);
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
    HttpOptions options;
    // Silence fails the download; a slow one that keeps moving does not.
    options.timeoutSeconds = std::max(settings.httpTimeOut, 0L);
    options.proxy = proxy;
    options.proxyUserName = settings.proxyUserName;
    options.proxyPassword = settings.proxyPassword;
    options.userAgent = kUserAgent;
    options.abort = progress.abort;
    options.onReceived = [&progress](std::uint64_t received, std::uint64_t announced) {
        const std::int64_t expected = announced == 0 ? kUnknownUpdateSize : static_cast<std::int64_t>(announced);
        if (progress.onReceived) progress.onReceived(received, expected);
        Say(progress, ReceivedText(received, expected));
    };
    const HttpResult got = HttpDownload(url, path, options);

    if (got.aborted) return Cancelled();
    if (got.fileFailed) return Failed(UnableToWrite(path));
    if (!got.completed)
        return Failed("The site data archive could not be downloaded from " + url + ": " + got.error);
    if (got.status < 200 || got.status >= 300)
        return Failed("The site data server refused the archive " + url + " with HTTP status " +
                      std::to_string(got.status) + (got.reason.empty() ? "" : " (" + got.reason + ")") + ".");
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
    ZipExtractOptions unpack;
    unpack.names = ZipNames::Flat;
    unpack.limits = limits;
    unpack.onEntry = progress.onUnpack;
    ZipExtractResult unpacked = ZipExtractAll(archive, stage.NewDir(), unpack);
    if (!unpacked) return refuse(UnpackFailure(unpacked));
    r.passedOver = std::move(unpacked.passedOver);
    if (unpacked.extracted.empty()) return refuse(std::string(kNotAnArchive) + "it holds no files to install.");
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
