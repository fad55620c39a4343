#include "workspace/Workspace.h"
#include "platform/FileCase.h"
#include "platform/FileTransaction.h"
#include "platform/TextFiles.h"
#include "platform/UserDirs.h"
#include "platform/WorkspaceLock.h"
#include "workspace/BuildConfig.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace kx {

namespace {
std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}
}  // namespace

TGWide::TGWide(std::string programDir, std::string userStorePath)
    : ProgramDir(WithSlash(std::move(programDir))), userStorePath_(std::move(userStorePath)) {}

TGWide::~TGWide() = default;

bool TGWide::Fail(std::string why) {
    InitOk = false;
    InitError = std::move(why);
    return false;
}

bool TGWide::InitWorkspace() {
    CreateWorkspaceDirs();
    // Before anything reads a site list: a list read half installed would
    // drop the rows of the sites it lacks, with their history.
    if (!RecoverSiteDataInstall()) return false;
    // Likewise before a profile is read: a company saved without its
    // application would pair new data with old.
    if (!RecoverProfileSaves()) return false;
    // Temporary files of saves that were killed half way. One that stays
    // harms no data, but the user hears of it. A profile save not yet recovered still
    // needs its own, the new files it moves into place.
    for (const std::string* dir : {&ProgramDir, &DataDir, &CompaniesDir, &CategoriesDir, &SitesDir,
                                   &UpdatesDir, &FilesDir, &ReportsDir, &ImagesDir}) {
        if (profileSaveLeft_ && (dir == &DataDir || dir == &CompaniesDir)) continue;
        if (Status st = RemoveStaleTempFiles(*dir); !st) NoteFailure(st.message);
    }
    if (!CreateEngines()) return false;

    auto& profiles = *profiles_;
    bool existed = false;
    if (Status st = profiles.LoadCompanyList(existed); !st) return Fail(st.message);
    if (existed && !profiles.Companies().empty())
        if (Status st = profiles.SelectCompanyIndex(0); !st) return Fail(st.message);

    // The merge is marked in the workspace itself: one user may keep several
    // workspaces, and each needs its own merge. The user's flag is still set
    // for older versions of the program.
    if (!FileExists(ConvertedMarkPath())) {
        if (!ConvertApplicationLists()) return false;
        // A mark that cannot be written only means the (harmless) merge runs
        // again at the next start; the start goes on, but it is a failure.
        if (Status st = WriteListFile(ConvertedMarkPath(), {"1"}); !st) NoteFailure(st.message);
        if (Status st = store_->WriteString(kConvertFlag, "1"); !st) NoteFailure(st.message);
    }

    if (!LoadApplicationList() && !InitOk) return false;
    if (!profiles.Applications().empty())
        if (Status st = profiles.SelectApplicationIndex(0); !st) return Fail(st.message);

    if (Status st = engines_->LoadSiteLists(); !st) return Fail(st.message);
    return true;
}

// What the start-up says about one kind of interrupted transaction.
struct StageTexts {
    std::string busy;      // another process holds the lock: "... (process " pid "); " follows
    std::string busyTail;  // ... and then this
    std::string left;      // the lock could not be taken: follows its reason
    std::string finished;  // "... its N files are in place now." follows
    std::string undone;
    std::function<std::string(const std::string& message, const std::string& stage)> failed;
};

// Finishes or undoes the transactions whose folders (`prefix` and six
// letters, in `dir`) a kill left, under the workspace lock; "left" is set
// when some could not be looked at now (another process holds the lock).
bool TGWide::RecoverStages(const std::string& dir, const char* prefix, const char* journalName,
                           const StageTexts& texts, bool& left) {
    left = false;
    std::error_code ec;
    std::vector<std::string> stages;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && fs::symlink_status(it->path(), ec).type() == fs::file_type::directory)
            stages.push_back(name);
    }
    if (ec) {
        NoteFailure(UnableToRead(dir));
        left = true;
        return true;
    }
    if (stages.empty()) return true;
    std::sort(stages.begin(), stages.end());
    WorkspaceLock lock;
    if (!lockHeld_) {
        if (Status st = lock.Acquire(ProgramDir); !st) {
            // The holder prepared the workspace under the lock, so what is
            // there is its own transaction, under way.
            if (lock.Busy())
                Notes.push_back(texts.busy + " (process " + std::to_string(lock.Holder()) + "); " +
                                texts.busyTail);
            else
                NoteFailure(st.message + " " + texts.left);
            left = true;
            return true;
        }
    }
    for (const auto& name : stages) {
        const std::string stage = dir + name + "/";
        const FileRecovery r = RecoverFileTransaction(ProgramDir, stage + journalName);
        switch (r.outcome) {
            case FileRecovery::Outcome::None: break;
            case FileRecovery::Outcome::Finished:
                Notes.push_back(texts.finished + std::to_string(r.moves) +
                                (r.moves == 1 ? " file is" : " files are") + " in place now.");
                break;
            case FileRecovery::Outcome::Undone: Notes.push_back(texts.undone); break;
            case FileRecovery::Outcome::Failed:
                // What it kept of the old files stays where it is.
                left = true;
                return Fail(texts.failed(r.message, stage));
        }
        if (Status st = RemoveDirTree(stage); !st)
            NoteFailure(st.message + " (what an earlier site data update left; it is tried again at the next start)");
    }
    return true;
}

bool TGWide::RecoverSiteDataInstall() {
    StageTexts texts;
    texts.busy = "The site data is being updated by another Kestrix";
    texts.busyTail = "what is read now may be half installed.";
    texts.left = "An interrupted site data update was left as it is.";
    texts.finished = "An interrupted site data update was finished: its ";
    texts.undone = "An interrupted site data update was undone: the site data is as it was before it.";
    texts.failed = [](const std::string& message, const std::string& stage) {
        return "An interrupted site data update could not be finished or undone. " + message +
               " The files it replaced are kept in " + stage +
               "old/. Put them back in sites/ and cat/ (or check the new ones there), then "
               "remove " + stage + " and start Kestrix again.";
    };
    bool left = false;
    return RecoverStages(UpdatesDir, kUpdateStagePrefix, kUpdateJournalName, texts, left);
}

bool TGWide::RecoverProfileSaves() {
    StageTexts texts;
    texts.busy = "Profiles are being saved by another Kestrix";
    texts.busyTail = "what is read now may be half saved.";
    texts.left = "An interrupted save of profiles was left as it is.";
    texts.finished = "An interrupted save of profiles was finished: its ";
    texts.undone = "An interrupted save of profiles was undone: the profiles are as they were before it.";
    texts.failed = [](const std::string& message, const std::string& stage) {
        return "An interrupted save of profiles could not be finished or undone. " + message +
               " The files it replaced are kept in " + stage +
               " under numbers, in the order its journal names them. Put them back in data/ and "
               "companies/ (or check the new ones there), then remove " + stage + " and start Kestrix again.";
    };
    return RecoverStages(DataDir, kProfileSaveStagePrefix, kProfileSaveJournalName, texts, profileSaveLeft_);
}

void TGWide::CreateWorkspaceDirs() {
    // One level each, in this order; SitesDir before UpdatesDir, which lies
    // inside it. A directory that cannot be made does not stop the start: it
    // is noted, and shows up again when a file in it cannot be written.
    std::pair<std::string*, const char*> dirs[] = {
        {&DataDir, "data/"},       {&CompaniesDir, "companies/"}, {&CategoriesDir, "cat/"},
        {&SitesDir, "sites/"},     {&UpdatesDir, "sites/updates/"}, {&FilesDir, "files/"},
        {&ReportsDir, "reports/"}, {&ImagesDir, "images/"},
    };
    for (auto& [field, rel] : dirs) {
        // A copy from Windows may spell them "Data/" or "SITES/": used as they are.
        *field = ResolveCasePath(ProgramDir, rel);
        if (!CreateDir(*field)) NoteFailure("Unable to create the directory " + *field);
    }
}

bool TGWide::CreateEngines() {
    InitOk = true;
    try {
        store_ = userStorePath_.empty() ? std::make_unique<UserSettingsStore>()
                                        : std::make_unique<UserSettingsStore>(userStorePath_);
        secrets_ = std::make_unique<SecretBox>(*store_, vault_);
        engines_ = std::make_unique<TEngBuild>(SitesDir, CategoriesDir, secrets_.get());
        profiles_ = std::make_unique<ProfileEditor>(DataDir, CompaniesDir);
        settings_ = std::make_unique<SettingsFile>(ProgramDir, *secrets_);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return true;
}

bool TGWide::ConvertApplicationLists() {
    auto& profiles = *profiles_;
    if (profiles.Companies().empty()) return true;
    // The old names join the application list as it stands, line by line, so
    // a merge that runs again (after a crash, or in a workspace the user has
    // filled since) adds nothing twice and drops nothing.
    const std::string listPath = profiles.ApplicationListPath();
    std::vector<std::string> lines;
    if (FileExists(listPath))
        if (Status st = ReadListFile(listPath, lines); !st) return Fail(st.message);
    const std::size_t before = lines.size();
    std::vector<std::string> oldFiles;
    for (const auto& company : profiles.Companies()) {
        std::string path = ResolveCase(DataDir, company + " Apps" + ".dat");
        if (!FileExists(path)) continue;
        std::vector<std::string> names;
        if (Status st = ReadListFile(path, names); !st) return Fail(st.message);
        // An application named "<company> Apps" keeps its profile here.
        if (IndexOfNoCase(names, "[APPINFO]") >= 0) continue;
        for (auto& n : names)
            if (IndexOfNoCase(lines, n) < 0) lines.push_back(std::move(n));
        oldFiles.push_back(path);
    }
    // The merged list is stored before the old lists go, so a failure loses
    // nothing.
    if (lines.size() > before)
        if (Status st = WriteListFile(listPath, lines); !st) return Fail(st.message);
    for (const auto& f : oldFiles)
        if (!RemoveFile(f))
            NoteFailure("Unable to delete " + f + " (its applications are in " + listPath +
                            " already)");
    return true;
}

bool TGWide::LoadApplicationList() {
    bool existed = false;
    if (Status st = profiles_->LoadApplicationList(existed); !st) return Fail(st.message);
    return existed;
}

Status TGWide::SaveApplicationList() { return profiles_->SaveApplicationList(); }

// ---------------------------------------------------------------------------

std::string ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return WithSlash(fs::current_path(ec).string());
    return WithSlash(exe.parent_path().string());
}

std::string ResolveProgramDir(const std::string& exeDir) {
    if (const char* env = std::getenv("KESTRIX_WORKSPACE"); env && *env) {
        // Made absolute, so the paths of reports and summaries name their
        // files from any folder.
        std::error_code ec;
        const fs::path abs = fs::absolute(env, ec);
        return WithSlash(ec ? std::string(env) : abs.lexically_normal().string());
    }
    // A copy unpacked on its own keeps its files beside it. An installed copy
    // (its share/kestrix beside its bin directory) never does: run as root,
    // or from a writable prefix, it would fill /usr/bin with a workspace.
    std::error_code ec;
    const bool installed =
        !exeDir.empty() && fs::is_directory(fs::path(exeDir) / build::kInstalledResources, ec);
    if (!exeDir.empty() && !installed && DirectoryWritable(exeDir)) return WithSlash(exeDir);
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const std::string home = HomeDirectory(); !home.empty())
        base = home + "/.local/share";
    else
        return {};  // never a shared folder such as /tmp, which anyone can fill first
    return WithSlash(base + "/kestrix");
}

Status CheckWorkspaceOwner(const std::string& dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st{};
    // Followed through a link: what counts is whose folder the files are in.
    if (::stat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return Status::Ok();
    return Status::Error("The workspace folder " + path + " belongs to " + UserName(st.st_uid) +
                         ", not to you (" + UserName(::geteuid()) +
                         "): its sites and scripts are theirs to change, so Kestrix does not use it. "
                         "Name a folder of your own (KESTRIX_WORKSPACE, or --workspace for kestrix-cli).");
}

std::string ResourceDirFor(const std::string& exeDir) {
    // A program inside this build tree (the programs, the tests) takes the
    // source tree's resources; any other copy is an installed one.
    const std::string buildTree = WithSlash(build::kBuildTree);
    if (WithSlash(exeDir).starts_with(buildTree))
        return WithSlash(build::kSourceResources) + "workspace/";
    std::error_code ec;
    const fs::path installed =
        fs::weakly_canonical(fs::path(exeDir) / build::kInstalledResources, ec);
    return WithSlash((ec ? fs::path(exeDir) / build::kInstalledResources : installed).string()) +
           "workspace/";
}

std::string ResourceDir() { return ResourceDirFor(ExecutableDir()); }

namespace {

// Creates the directories of `dir` that are missing, one level at a time
// (each through the letter-case rules, so "Images/" is used as it is).
bool MakeParents(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return DirectoryExists(dir);
}

// Calls `f(relative path, source path)` for every regular file under
// `resourceDir` + `only`, in no particular order; a directory that cannot be
// listed is an error.
template <class F>
Status ForEachResource(const std::string& resourceDir, const std::string& only, F&& f) {
    std::error_code ec;
    if (!fs::is_directory(resourceDir + only, ec)) return Status::Ok();
    auto it = fs::recursive_directory_iterator(resourceDir + only, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        const std::string source = it->path().string();
        if (!source.starts_with(resourceDir)) continue;
        f(source.substr(resourceDir.size()), source);
    }
    if (ec) return Status::Error(UnableToRead(resourceDir + only));
    return Status::Ok();
}

void Collect(std::string& failures, const std::string& message) {
    failures += (failures.empty() ? "" : "; ") + message;
}

}  // namespace

Status SeedWorkspace(const std::string& programDir, const std::string& resourceDir,
                     const std::string& only) {
    std::string failures;
    std::set<std::string> folders;
    Status listed = ForEachResource(resourceDir, only, [&](const std::string& rel, const std::string& source) {
        // Into the directories and over the names the workspace has, whatever
        // their letter case, so no twin of a file appears beside it.
        const std::string target = ResolveCasePath(programDir, rel);
        const auto slash = target.rfind('/');
        if (slash != std::string::npos) folders.insert(target.substr(0, slash + 1));
        struct stat st{};
        if (::lstat(target.c_str(), &st) == 0) return;  // the user's file (or link) stays
        if (slash != std::string::npos && !MakeParents(target.substr(0, slash + 1))) {
            Collect(failures, UnableToWrite(target));
            return;
        }
        // Through a temporary file: a full disk leaves no file cut short, and
        // a second start copying at the same moment is no failure.
        if (Status st2 = CopyFileAtomic(source, target, false); !st2) Collect(failures, st2.message);
    });
    if (!listed) Collect(failures, listed.message);
    // What a copy that was killed half way left in these folders: no other
    // start cleans them all. The profile folders are the workspace start's
    // to clean, after it has finished an interrupted save of profiles, whose
    // new files wait there under temporary names.
    auto dirOf = [&](const char* name) {
        std::string dir = ResolveCasePath(programDir, name);
        if (dir.empty() || dir.back() != '/') dir += '/';
        return dir;
    };
    const std::string data = dirOf("data"), companies = dirOf("companies");
    for (const auto& folder : folders) {
        if (folder == data || folder == companies) continue;
        if (Status st = RemoveStaleTempFiles(folder); !st) Collect(failures, st.message);
    }
    if (!failures.empty()) return Status::Error(failures);
    return Status::Ok();
}

Status RestoreProgramFiles(const std::string& programDir, const std::string& resourceDir) {
    std::string failures;
    for (const char* only : kProgramOwnedDirs) {
        Status listed = ForEachResource(resourceDir, only, [&](const std::string& rel, const std::string& source) {
            const std::string target = ResolveCasePath(programDir, rel);
            struct stat st{};
            // A missing file is seeding's to copy; only a file that is there
            // and differs (cut short, or damaged) is put right.
            if (::lstat(target.c_str(), &st) != 0 || SameFileContents(source, target)) return;
            if (Status st2 = CopyFileAtomic(source, target, true); !st2) Collect(failures, st2.message);
        });
        if (!listed) Collect(failures, listed.message);
    }
    if (!failures.empty()) return Status::Error(failures);
    return Status::Ok();
}

namespace {

// The folders that make a folder a workspace, whatever their letter case.
constexpr const char* kWorkspaceFolders[] = {"data", "companies", "cat", "sites",
                                             "files", "reports", "images"};

}  // namespace

Status CheckNamedWorkspace(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    // Missing: it becomes a new workspace. Unreadable or not a folder: the
    // preparation says so in its own words.
    if (!d) return Status::Ok();
    bool empty = true, ours = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        empty = false;
        for (const char* folder : kWorkspaceFolders)
            if (EqualsFoldCase(n, folder) && DirectoryExists(WithSlash(dir) + std::string(n))) ours = true;
        if (ours) break;
    }
    ::closedir(d);
    if (empty || ours) return Status::Ok();
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return Status::Error("The folder " + path +
                         " already holds other files and is not a Kestrix workspace, so no "
                         "workspace folders were made in it. Name an empty or new folder, or, to "
                         "make a new workspace in this one, create its data folder first: mkdir \"" +
                         path + "/data\"");
}

}  // namespace kx

namespace kx {

Status SeedInstalledFiles(const std::string& programDir) {
    const std::string resources = ResourceDir();  // looked up once
    const bool firstUse =
        !DirectoryExists(ResolveCase(programDir, "data/")) && !DirectoryExists(ResolveCase(programDir, "sites/"));
    if (firstUse) {
        // Without its installed files a new workspace would start with no
        // default scripts, report images or help, and nobody would know why.
        if (!DirectoryExists(resources))
            return Status::Error("The files Kestrix is installed with are missing: " + resources +
                                 " does not exist.");
        // The default place, $XDG_DATA_HOME/kestrix, may lack its parents
        // on a fresh account.
        std::error_code ec;
        fs::create_directories(programDir, ec);
        if (!DirectoryExists(programDir)) return Status::Error(UnableToWrite(programDir));
        return SeedWorkspace(programDir, resources);
    }
    // The report images, help and default scripts are the program's own
    // files: whatever of them is missing comes back, and the images and help,
    // which nobody edits, come back too when they differ from the installed
    // ones (a copy cut short by a full disk, say). Every directory is tried.
    std::string failures;
    for (const char* only : {"images/", "help/", "data/"})
        if (Status st = SeedWorkspace(programDir, resources, only); !st) Collect(failures, st.message);
    if (Status st = RestoreProgramFiles(programDir, resources); !st) Collect(failures, st.message);
    if (!failures.empty()) return Status::Error(failures);
    return Status::Ok();
}

}  // namespace kx
