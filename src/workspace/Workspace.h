// The workspace object: where every file of Kestrix lives, the start-up
// preparation of the workspace, and the objects it owns (the engine builder,
// the per-user settings store, the profiles in the editor).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engines/EngineBuilder.h"
#include "platform/FileCase.h"
#include "platform/KeyVault.h"
#include "platform/SecretBox.h"
#include "platform/Status.h"
#include "platform/UserSettingsStore.h"
#include "workspace/Profiles.h"
#include "workspace/Settings.h"

namespace kx {

// The folders a site data install stages its files in (in UpdatesDir), and
// the journal inside one that says its files are being moved into place.
inline constexpr const char* kUpdateStagePrefix = ".kx-stage.";
inline constexpr const char* kUpdateJournalName = "journal";

struct StageTexts;

class TGWide {
public:
    // `programDir` ends with "/". `userStorePath` names the per-user settings
    // store; empty means its standard place.
    explicit TGWide(std::string programDir, std::string userStorePath = "");
    ~TGWide();

    // The nine directories, each ending with "/".
    std::string ProgramDir, DataDir, CompaniesDir, CategoriesDir, SitesDir, UpdatesDir,
        FilesDir, ReportsDir, ImagesDir;

    bool InitOk = true;
    // Why the preparation failed, for the user (empty while it did not).
    std::string InitError;
    // What the preparation could not do and went on without, for the user.
    std::vector<std::string> Notes;

    // Where the key of stored passwords is kept (the desktop keyring), set
    // before the preparation; none keeps it in the per-user settings store.
    // The vault must outlive this object.
    void SetKeyVault(KeyVault* vault) { vault_ = vault; }

    // The caller holds the workspace lock (kestrix.lock). Without it, the
    // preparation takes the lock itself for the one step that needs it.
    void SetLockHeld(bool held) { lockHeld_ = held; }

    // The whole preparation; true when it ran to the end.
    [[nodiscard]] bool InitWorkspace();
    // Finishes or undoes an install of site data that was interrupted (a
    // kill, a power loss), so the site lists are read whole, and removes the
    // folders installs leave in the update directory. What it did goes to
    // Notes. Runs only under the workspace lock: another process holding it
    // may be installing right now. False, with InitError, when an install
    // could be neither finished nor undone: the site data may be half new,
    // and a site list read from it would drop rows with their history.
    [[nodiscard]] bool RecoverSiteDataInstall();
    // The same for a save of several profile files at once (an import, a
    // save of a profile with its descriptions) that was interrupted: before
    // any profile is read, it is finished or undone, and the note says
    // which. False, with InitError, when it could be neither.
    [[nodiscard]] bool RecoverProfileSaves();
    void CreateWorkspaceDirs();
    [[nodiscard]] bool CreateEngines();
    // The one-time merge of the older per-company application lists into
    // the application list; running it again adds nothing twice.
    [[nodiscard]] bool ConvertApplicationLists();
    // Present once the merge has run in this workspace.
    std::string ConvertedMarkPath() const { return ResolveCase(DataDir, "Convert210.flag"); }
    // True when "Applications.dat" existed and was read.
    [[nodiscard]] bool LoadApplicationList();
    Status SaveApplicationList();

    // Owned objects; valid after CreateEngines.
    TEngBuild& Engines() { return *engines_; }
    UserSettingsStore& Store() { return *store_; }
    SecretBox& Secrets() { return *secrets_; }
    ProfileEditor& Profiles() { return *profiles_; }
    SettingsFile& SettingsStore() { return *settings_; }

    // The field translations of the site definition loaded last.
    const FieldTranslations& Translations() const {
        return engines_->Current().settings.translations;
    }

    static constexpr const char* kConvertFlag = "Convert210";

private:
    bool Fail(std::string why);
    [[nodiscard]] bool RecoverStages(const std::string& dir, const char* prefix, const char* journalName,
                                     const StageTexts& texts, bool& left);

    std::string userStorePath_;
    bool lockHeld_ = false;
    bool profileSaveLeft_ = false;  // a profile save's folder could not be recovered now
    KeyVault* vault_ = nullptr;
    std::unique_ptr<UserSettingsStore> store_;
    std::unique_ptr<SecretBox> secrets_;
    std::unique_ptr<TEngBuild> engines_;
    std::unique_ptr<ProfileEditor> profiles_;
    std::unique_ptr<SettingsFile> settings_;
};

// Where the workspace lives: $KESTRIX_WORKSPACE when set; else the program's
// own directory when it can be written and the copy is not an installed one
// (no <exeDir>/../share/kestrix); else $XDG_DATA_HOME/kestrix/ (default
// ~/.local/share/kestrix/, the home taken from the password database when
// HOME is unset). `exeDir` is the program's directory. The result ends with
// "/"; it is empty when no home folder is known.
std::string ResolveProgramDir(const std::string& exeDir);
inline constexpr const char* kNoHomeForWorkspace =
    "No folder for the workspace: HOME is not set and the password database names no home "
    "folder for this user. Set KESTRIX_WORKSPACE to a folder of your own.";
// A workspace folder that belongs to another user is refused: whoever owns
// it decides which sites a run posts to. A missing folder is fine (it will
// be the user's own).
Status CheckWorkspaceOwner(const std::string& dir);
// The directory that holds the running program, ending with "/".
std::string ExecutableDir();

// Fills a workspace that is used for the first time with the files installed
// with the program: every file under `resourceDir` (images, default scripts,
// help, sample site data) is copied to the same place under `programDir`
// unless a file of that name is there already. Each copy goes through a
// temporary file and a rename. Error: every file that could not be copied.
Status SeedWorkspace(const std::string& programDir, const std::string& resourceDir,
                     const std::string& only = "");
// The installed folders whose files are the program's alone (nobody edits
// them): a copy in the workspace that differs from the installed one is
// replaced by it.
inline constexpr const char* kProgramOwnedDirs[] = {"images/", "help/"};
Status RestoreProgramFiles(const std::string& programDir, const std::string& resourceDir);
// A folder the user named as the workspace (--workspace, KESTRIX_WORKSPACE)
// must be empty, missing, or hold at least one of a workspace's own folders:
// a folder of other files (a home folder, say) is refused with a message
// that says how to make a new workspace there.
Status CheckNamedWorkspace(const std::string& dir);
// What a front end does before the preparation: a workspace never used
// before gets every installed file, and any workspace gets back the report
// images, help and default scripts it lacks, and the images and help that
// differ from the installed ones. Error: everything that failed.
Status SeedInstalledFiles(const std::string& programDir);
// The directory of the files a new workspace is filled from, for a program in
// `exeDir`: the source tree's when the program is in this build tree, else
// <prefix>/share/kestrix/workspace/ beside the installed program.
std::string ResourceDirFor(const std::string& exeDir);
// The same for this program.
std::string ResourceDir();

}  // namespace kx
