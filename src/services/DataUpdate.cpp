// The site data update: the platform's HTTP download, checked zip extraction
// and atomic saves, put together by the maker's archive layout.
#include "services/DataUpdate.h"
#include "platform/HttpClient.h"
#include "platform/FileCase.h"
#include "platform/FileTransaction.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "platform/WebAddress.h"
#include "workspace/SimtelPassword.h"

#include <algorithm>
#include <cctype>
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
// Placing

// One line of the copy order: the status it shows, the file's destination,
// and the staged file that moves there (empty for the second mention of the
// site list, which moved first).
struct PlaceStep {
    std::string status;
    std::string target;
    std::string staged;  // name in the staging folder
};

// Which folder a file goes to by the archive layout's name tests (which heed
// letter case); none for a name holding the archive's own.
enum class Goes { Sites, Categories, Nowhere };
Goes Destination(const std::string& name) {
    if (Contains(name, kUpdateArchiveName)) return Goes::Nowhere;
    return Contains(name, ".cat") ? Goes::Categories : Goes::Sites;
}

// The copy order of the unpacked files (`extracted`, in archive order):
// "Sites.dat" first, then every file without ".cat" or the archive's own
// name to the site directory, then the ".cat" files to the category
// directory, each group by name. Files reach their destination by a name
// found without regard to letter case, so of entries whose names differ
// only in letter case the later in the archive is placed, as of entries of
// one name.
std::vector<PlaceStep> PlanUpdateFiles(const TGWide& gw, const std::vector<std::string>& extracted) {
    std::map<std::pair<Goes, std::string>, std::string> latest;  // (folder, folded name) -> name
    for (const auto& name : extracted)
        if (const Goes goes = Destination(name); goes != Goes::Nowhere) latest[{goes, FoldCase(name)}] = name;
    std::vector<std::string> files;
    for (const auto& [key, name] : latest) files.push_back(name);
    std::sort(files.begin(), files.end());

    std::vector<PlaceStep> steps;
    std::string siteListTarget, siteList;
    for (const auto& name : files)
        if (EqualsNoCase(name, kSiteListName)) {
            siteList = name;
            siteListTarget = ResolveCase(gw.SitesDir, kSiteListName);
            steps.push_back({"Copying Sites.Dat...", siteListTarget, name});
        }
    for (const auto& name : files) {
        if (Destination(name) != Goes::Sites) continue;
        if (name == siteList) steps.push_back({"Copying " + name, siteListTarget, ""});
        else steps.push_back({"Copying " + name, ResolveCase(gw.SitesDir, name), name});
    }
    for (const auto& name : files)
        if (Destination(name) == Goes::Categories)
            steps.push_back({"Copying " + name, ResolveCase(gw.CategoriesDir, name), name});
    return steps;
}

// A staged file takes the permissions of the file it replaces; a new one
// those the umask allows.
Status TakeModeOf(const std::string& staged, const std::string& target) {
    struct stat old{};
    const mode_t mode = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? static_cast<mode_t>(old.st_mode & 07777)
                            : static_cast<mode_t>(kNewFileMode & ~ProcessUmask());
    if (::chmod(staged.c_str(), mode) != 0) return Status::Error(UnableToWrite(staged));
    return Status::Ok();
}

// A directory of its own in the update directory for one install: the
// unpacked files ("new/") and the files they replace ("old/"). It lies on
// the workspace's file system, so files move into place by renaming.
class StagingDir {
public:
    Status Make(const std::string& updatesDir) {
        std::string path = updatesDir + kUpdateStagePrefix + "XXXXXX";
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

    std::string Path() const { return path_; }
    std::string NewDir() const { return path_ + "new/"; }
    std::string OldDir() const { return path_ + "old/"; }

    Status Remove() {
        if (path_.empty()) return Status::Ok();
        // The journal goes first and for good: a journal beside a staging
        // folder emptied half way would finish an install of some files only.
        const std::string journal = path_ + kUpdateJournalName;
        if (::unlink(journal.c_str()) == 0) {
            if (Status st = SyncFiles({}, {path_}); !st) return Keeping(st.message);
        } else if (errno != ENOENT) {
            return Keeping("Unable to delete " + journal);
        }
        const Status removed = RemoveDirTree(path_);
        path_.clear();
        return removed;
    }

private:
    // The folder stays, whole, for the next start to finish.
    Status Keeping(const std::string& why) {
        return Status::Error(why + "; the update is finished when Kestrix starts next (" + Keep() + ").");
    }

    std::string path_;
};

// Removes the staging folders of earlier installs; one whose moves are
// written down and not yet finished is left for the start-up to finish, and
// no new install may begin over it.
Status ClearLeftStages(const TGWide& gw) {
    std::error_code ec;
    std::vector<fs::path> stages;
    for (fs::directory_iterator it(gw.UpdatesDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(kUpdateStagePrefix) &&
            fs::symlink_status(it->path(), ec).type() == fs::file_type::directory)
            stages.push_back(it->path());
    if (ec) return Status::Error(UnableToRead(gw.UpdatesDir));
    for (const auto& stage : stages) {
        if (fs::exists(fs::symlink_status(stage / kUpdateJournalName, ec)))
            return Status::Error("An earlier site data update is not finished (" + stage.string() +
                                 "): restart Kestrix, which finishes or undoes it, and update again.");
        if (Status st = RemoveDirTree(stage.string()); !st) return st;
    }
    return Status::Ok();
}

constexpr const char* kSetAddressHint =
    " Enter the address of your site data under File, Settings, Services, or install a site data "
    "archive from a file.";

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

// %XX sequences as the bytes they stand for; a "%" without two hex digits
// stays as it is.
std::string PercentDecoded(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "name://" at the start, with a name as URL schemes are spelled.
bool HasScheme(const std::string& text) {
    const auto mark = text.find("://");
    if (mark == std::string::npos || mark == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < mark; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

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
                             const UpdateProgress& progress, const UnpackLimits& limits) {
    NetGlobalInit();
    const std::string path = UpdateArchivePath(gw);
    const std::string& url = settings.updateUrl;
    // Not even looked up: such a name never resolves.
    if (IsPlaceholderAddress(url))
        return Failed("The site data update address " + url + " is a placeholder that leads nowhere." +
                      kSetAddressHint);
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
    options.timeoutSeconds = settings.httpTimeOut > 0 ? settings.httpTimeOut : Settings().httpTimeOut;
    options.maxBodyBytes = ArchiveByteLimit(limits);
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
    if (got.tooLarge)
        return Failed("The reply of " + url + " is larger than a site data archive can be (" +
                      std::to_string(options.maxBodyBytes) + " bytes); the download was stopped and nothing "
                      "was installed.");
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

UpdateResult InstallArchive(const TGWide& gw, const UpdateProgress& progress, const UnpackLimits& limits,
                            const UpdateKeep& keep) {
    const std::string archive = UpdateArchivePath(gw);
    if (!FileExists(archive)) return Failed("There is no downloaded site data archive to install.");
    if (Status st = ClearLeftStages(gw); !st) return Failed(st.message);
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

    const std::vector<PlaceStep> steps = PlanUpdateFiles(gw, unpacked.extracted);
    FileTransaction moves(gw.ProgramDir, stage.Path() + kUpdateJournalName);
    std::vector<std::size_t> stepOfMove;  // the step at which each move happens
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PlaceStep& step = steps[i];
        if (step.staged.empty()) continue;
        const std::string staged = stage.NewDir() + step.staged;
        if (IsSimtelSettingsFile(step.staged) && Destination(step.staged) == Goes::Sites && keep.simtelStored)
            if (Status st = WriteStoredSimtelPassword(staged, *keep.simtelStored); !st) return refuse(st.message);
        if (Status st = TakeModeOf(staged, step.target); !st) return refuse(st.message);
        moves.Add(staged, step.target, stage.OldDir() + std::to_string(stepOfMove.size()));
        stepOfMove.push_back(i);
    }
    if (stepOfMove.empty())
        return refuse("The site data archive holds no file to install: its name rules leave out every file "
                      "in it. Nothing was installed.");
    // The last point at which a stop leaves the old data without a word of
    // undoing: once the moves are written down they are finished, here or
    // at the next start.
    if (Aborted(progress)) return refuse(kCancelled, true);
    if (Status st = moves.Commit(); !st) return refuse(st.message + " Nothing was installed.");

    // All or nothing: a file that cannot be put in place takes back every
    // file placed before it.
    Say(progress, "Copy Data Files...");
    std::size_t said = 0;
    auto sayUpTo = [&](std::size_t step) {
        for (; said <= step && said < steps.size(); ++said) {
            if (progress.onFileStatus) progress.onFileStatus(steps[said].status);
            else Say(progress, steps[said].status);
        }
    };
    const Status applied = moves.Apply([&](std::size_t move) { sayUpTo(stepOfMove[move]); });
    if (!applied) {
        if (!moves.LeftForRecovery())
            return refuse(applied.message + " The update was undone; no site data file was changed.");
        std::string message = applied.message + " The update could not be undone here";
        if (!moves.Stuck().empty()) {
            message += " for:";
            for (const auto& path : moves.Stuck()) message += " " + path;
        }
        // The journal and the kept files are what the next start needs.
        message += ". Kestrix finishes or undoes it when it starts next; the files it replaced are kept in " +
                   stage.Keep() + "old/.";
        r.installed = true;
        r.message = std::move(message);
        return r;
    }
    sayUpTo(steps.size());
    for (const auto& step : steps) r.copied.push_back(step.target);
    r.installed = true;
    if (Status st = moves.Finish(); !st) {
        // In place, perhaps not yet on disk: the next start syncs again
        // before the kept files go.
        r.message = st.message + " The new site data is in place; the files it replaced are kept in " +
                    stage.Keep() + "old/ until Kestrix starts next.";
        return r;
    }
    Say(progress, "Cleaning UpDate Directory...");
    // The data is in place either way; what could not be removed is said,
    // and the next start (its stage folder) or the next update (the
    // archive) removes it.
    std::string leftovers;
    if (Status st = stage.Remove(); !st)
        leftovers = " its work files could not be removed (" + st.message + "); Kestrix removes them when it starts next.";
    Say(progress, "Deleting Archive...");
    if (Status st = CleanUpdateDir(gw); !st)
        leftovers += std::string(leftovers.empty() ? " the" : " The") + " downloaded archive could not be removed (" + st.message + "); the next update removes it.";
    if (!leftovers.empty()) {
        r.message = "The new site data is installed, but" + leftovers;
        return r;
    }
    Say(progress, "Data Update Complete");
    r.ok = true;
    r.message = kUpdateCompleteMessage;
    return r;
}

Status ParseUpdateSource(const std::string& address, UpdateSource& source) {
    source = {};
    const std::string text = TrimBlanks(address);
    if (text.empty())
        return Status::Error(std::string("No site data update address is set.") + kSetAddressHint);
    if (StartsWithNoCase(text, "file:")) {
        std::string_view rest = std::string_view(text).substr(5);
        const std::string bad = "The address \"" + text + "\" names no file on this computer: ";
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            const std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !EqualsNoCase(host, "localhost"))
                return Status::Error(bad + "it names the computer \"" + std::string(host) +
                                     "\". A file address reads file:///path/to/kxsites.zip.");
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
        if (!rest.starts_with("/"))
            return Status::Error(bad + "a file address reads file:///path/to/kxsites.zip.");
        std::string path = PercentDecoded(rest);
        if (path.find('\0') != std::string::npos)
            return Status::Error(bad + "it holds a character no file name may hold.");
        source.local = true;
        source.location = std::move(path);
        return Status::Ok();
    }
    source.local = !HasScheme(text);
    source.location = text;
    return Status::Ok();
}

namespace {

// Why a picked archive file cannot be installed; Ok when it can.
Status ArchiveFileProblem(const TGWide& gw, const std::string& path, const UnpackLimits& limits) {
    if (path.empty()) return Status::Error("No site data archive file was given.");
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Status::Error("There is no file " + path + " to install site data from.");
        return Status::Error(UnableToRead(path));
    }
    if (!S_ISREG(st.st_mode))
        return Status::Error(path + " is not a file: pick a site data archive (a .zip file).");
    const std::uint64_t most = ArchiveByteLimit(limits);
    if (static_cast<std::uint64_t>(st.st_size) > most)
        return Status::Error(path + " is larger than a site data archive can be (" + std::to_string(most) +
                             " bytes). Nothing was installed.");
    // Every update empties that directory: the file would be gone before it
    // was read.
    std::error_code ec;
    const fs::path parent = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
    if (fs::equivalent(parent, gw.UpdatesDir, ec) && !ec)
        return Status::Error(path + " lies in the update directory, which every update empties: move it "
                             "elsewhere and install it from there. Nothing was installed.");
    return Status::Ok();
}

}  // namespace

UpdateResult CopyArchiveIn(const TGWide& gw, const std::string& path, const UnpackLimits& limits) {
    if (Status st = ArchiveFileProblem(gw, path, limits); !st) return Failed(st.message);
    const std::string archive = UpdateArchivePath(gw);
    if (!CreateDir(gw.UpdatesDir)) return Failed(UnableToWrite(gw.UpdatesDir));
    if (!RemoveFile(archive)) return Failed("Unable to delete " + archive);
    if (Status st = CopyFileAtomic(path, archive, true); !st) return Failed(st.message + " Nothing was installed.");
    // A file that grew while it was copied is held to the same limit.
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    if (ec || size > ArchiveByteLimit(limits)) {
        (void)RemoveFile(archive);
        return Failed(path + " is larger than a site data archive can be (" +
                      std::to_string(ArchiveByteLimit(limits)) + " bytes). Nothing was installed.");
    }
    UpdateResult r;
    r.ok = true;
    return r;
}

UpdateResult InstallArchiveFile(const TGWide& gw, const std::string& path, const UpdateProgress& progress,
                                const UpdateKeep& keep, const UnpackLimits& limits) {
    // Checked before the update directory is emptied, which could hold it.
    if (Status st = ArchiveFileProblem(gw, path, limits); !st) return Failed(st.message);
    if (Aborted(progress)) return Cancelled();
    if (Status st = CleanUpdateDir(gw); !st) return Failed(st.message);
    Say(progress, "Reading " + fs::path(path).filename().string());
    UpdateResult copied = CopyArchiveIn(gw, path, limits);
    if (!copied.ok) return copied;
    return InstallArchive(gw, progress, limits, keep);
}

UpdateResult RunDataUpdate(const TGWide& gw, const Settings& settings, const UpdateProgress& progress,
                           const UpdateKeep& keep, const UnpackLimits& limits) {
    UpdateSource source;
    if (Status st = ParseUpdateSource(settings.updateUrl, source); !st) return Failed(st.message);
    if (source.local) return InstallArchiveFile(gw, source.location, progress, keep, limits);
    // Everything in the update directory is installed, so start it empty.
    if (Status st = CleanUpdateDir(gw); !st) return Failed(st.message);
    Settings from = settings;
    from.updateUrl = source.location;
    UpdateResult downloaded = DownloadArchive(gw, from, progress, limits);
    if (!downloaded.ok) return downloaded;
    return InstallArchive(gw, progress, limits, keep);
}

Status KeepForUpdate(TGWide& gw, const std::string& simtelPassword, UpdateKeep& keep) {
    // Nothing typed: what the old definitions store goes on, also a
    // password this computer cannot read, as at the window's close.
    if (simtelPassword.empty()) {
        keep.simtelStored = StoredSimtelPassword(gw);
        return Status::Ok();
    }
    std::string stored;
    if (Status st = ProtectSimtelPassword(gw, simtelPassword, stored); !st) return st;
    keep.simtelStored = std::move(stored);
    return Status::Ok();
}

std::uint64_t ArchiveByteLimit(const UnpackLimits& limits) {
    // Deflate can grow data it cannot shrink by a little; each entry adds
    // its two headers and its name; the end record may carry a comment.
    return limits.totalBytes + limits.totalBytes / 256 + limits.entries * 1024 + 65536;
}

}  // namespace kx
