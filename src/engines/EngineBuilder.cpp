#include "engines/EngineBuilder.h"
#include "platform/FileCase.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <tuple>

namespace kx {

TEngBuild::TEngBuild(std::string sitesDir, std::string categoriesDir, SecretBox* secrets)
    : sitesDir_(std::move(sitesDir)), categoriesDir_(std::move(categoriesDir)), secrets_(secrets) {}

// Each file is found without regard to letter case (a workspace copied from
// Windows names "Acme Files" in "ACME FILES.INI"); a new one takes the name
// built here, and so does one whose found file is exactly another listed
// site's ("acme.ini" is not the file of "Acme" while "acme" is listed too).
std::string TEngBuild::SettingsPath(const std::string& name) const {
    return ResolveCase(sitesDir_, name + ".ini", TakenByOtherListed(all_, name, ".ini"));
}

std::string TEngBuild::CategoryPath(const std::string& name, int list) const {
    const std::string suffix = std::string(list == 1 ? " Cat1" : " Cat2") + ".cat";
    return ResolveCase(categoriesDir_, name + suffix, TakenByOtherListed(all_, name, suffix));
}

std::string TEngBuild::ScriptPath(const std::string& name, ScriptKind kind) const {
    const std::string suffix = std::string(ScriptFileSuffix(kind)) + ".scp";
    return ResolveCase(sitesDir_, name + suffix, TakenByOtherListed(all_, name, suffix));
}

Status TEngBuild::LoadSiteLists() {
    maker_.clear();
    user_.clear();
    all_.clear();
    passedOver_.clear();
    makerLines_.Clear();
    userLines_.Clear();
    for (auto [file, list, lines] : {std::tuple{kMakerListFile, &maker_, &makerLines_},
                                     std::tuple{kUserListFile, &user_, &userLines_}}) {
        std::string path = ResolveCase(sitesDir_, file);
        if (!FileExists(path)) continue;
        std::vector<std::string> names;
        if (Status st = ReadListFile(path, names); !st) return st;
        *list = lines->Read(std::move(names), NameKind::Site, &passedOver_);
        SortNoCase(*list);
    }
    MergeAllSites();
    return Status::Ok();
}

void TEngBuild::MergeAllSites() {
    all_ = maker_;
    all_.insert(all_.end(), user_.begin(), user_.end());
    SortNoCase(all_);
}

Status TEngBuild::SaveSiteLists() {
    if (Status st = WriteListFile(ResolveCase(sitesDir_, kMakerListFile), makerLines_.Write(maker_)); !st)
        return st;
    return WriteListFile(ResolveCase(sitesDir_, kUserListFile), userLines_.Write(user_));
}

NameResult TEngBuild::AddSite(const std::string& typed) {
    std::string name = TrimBlanks(typed);
    if (name.empty()) return {NameOutcome::Empty, "", ""};
    if (IndexOfExact(all_, name) >= 0)
        return {NameOutcome::Duplicate, "SITE NAME DUPLICATE",
                "The site name you entered is already on the list!"};
    if (auto refused = RefuseUnusableName(name)) return *refused;
    InsertSortedNoCase(all_, name);
    InsertSortedNoCase(user_, name);
    current_.name = name;
    current_.settings.translations = DefaultFieldTranslations();
    if (Status st = SaveSiteLists(); !st) return {NameOutcome::Failed, "", st.message};
    return {NameOutcome::Done, "", ""};
}

void TEngBuild::ClearSite() {
    std::string name = std::move(current_.name);
    current_ = SiteDefinition{};
    current_.name = std::move(name);
    heldScripts_ = {};
}

Status TEngBuild::LoadSite(const std::string& name) {
    current_.name = name;
    ClearSite();
    Status st = Status::Ok();
    if (auto problem = NameProblem(name)) st = Status::Error(*problem);
    for (auto part : {&TEngBuild::LoadSiteSettings, &TEngBuild::LoadSiteCategories,
                      &TEngBuild::LoadHttpScripts, &TEngBuild::LoadFtpScript,
                      &TEngBuild::LoadEmailScripts})
        if (st) st = (this->*part)();
    if (!st) {
        // A definition read in part would be saved as the whole site.
        current_.name.clear();
        ClearSite();
    }
    return st;
}

Status TEngBuild::SaveSite() {
    if (current_.name.empty())
        return Status::Error("No site is loaded, so there is nothing to save.");
    if (auto problem = NameProblem(current_.name)) return Status::Error(*problem);
    for (auto part : {&TEngBuild::SaveSiteSettings, &TEngBuild::SaveSiteCategories,
                      &TEngBuild::SaveHttpScripts, &TEngBuild::SaveFtpScript,
                      &TEngBuild::SaveEmailScripts})
        if (Status st = (this->*part)(); !st) return st;
    return Status::Ok();
}

Status TEngBuild::DeleteSite() {
    const std::string name = current_.name;
    if (name.empty()) return Status::Ok();
    if (IsUsableName(name)) {
        std::vector<std::string> files = {SettingsPath(name), CategoryPath(name, 1),
                                          CategoryPath(name, 2)};
        for (std::size_t k = 0; k < kScriptKindCount; ++k)
            files.push_back(ScriptPath(name, static_cast<ScriptKind>(k)));
        for (const auto& f : files)
            if (!RemoveFile(f)) return Status::Error("Unable to delete " + f);
    }
    RemoveFirstExact(maker_, name);
    RemoveFirstExact(user_, name);
    // All is the two lists together: a name listed in both must leave it
    // twice, or the deleted site would still be shown.
    MergeAllSites();
    if (Status st = SaveSiteLists(); !st) return st;
    if (!all_.empty()) return LoadSite(all_.front());
    return Status::Ok();
}

Status TEngBuild::LoadSiteSettings() {
    if (current_.name.empty()) return Status::Ok();
    std::string path = SettingsPath(current_.name);
    if (!FileExists(path)) return Status::Ok();
    IniFile ini(path);
    if (Status st = ini.Load(); !st) return st;
    current_.settings = ReadSiteSettings(ini, secrets_);
    return Status::Ok();
}

Status TEngBuild::SaveSiteSettings() {
    if (current_.name.empty()) return Status::Ok();
    IniFile ini(SettingsPath(current_.name));
    // Keys of other programs or later versions in the file stay.
    if (Status st = ini.Load(); !st) return st;
    if (Status st = WriteSiteSettings(ini, current_.settings, secrets_); !st) return st;
    return ini.Save();
}

SiteSettings TEngBuild::ReadSettingsOf(const std::string& name) const {
    if (!IsUsableName(name)) return SiteSettings{};
    IniFile ini(SettingsPath(name));
    if (!ini.Load()) return SiteSettings{};
    return ReadSiteSettings(ini, secrets_);
}

std::optional<SiteSettings> TEngBuild::ReadListSettingsOf(const std::string& name) const {
    if (!IsUsableName(name))
        return FileExists(sitesDir_ + name + ".ini") ? std::optional(SiteSettings{}) : std::nullopt;
    // Read for every site of every list built: the name as built is tried
    // first, and only a file not there under it is looked for in another
    // letter case, so the common case costs no more than it did.
    const std::string built = sitesDir_ + name + ".ini";
    IniFile ini(built);
    Status st = ini.LoadKeys(kSiteSettingsSection, kSiteListKeys);
    if (st && !ini.Existed()) {
        const std::string found = SettingsPath(name);
        if (found == built) return std::nullopt;
        ini = IniFile(found);
        st = ini.LoadKeys(kSiteSettingsSection, kSiteListKeys);
    }
    // A file that is there but cannot be read gives the defaults, as a
    // whole read of it does.
    if (!st) return FileExists(ini.Path()) ? std::optional(SiteSettings{}) : std::nullopt;
    if (!ini.Existed()) return std::nullopt;
    return ReadSiteListSettings(ini);
}

std::string TEngBuild::TakeUnreadableNotice() {
    if (current_.settings.loginPasswordUnreadable.empty()) return "";
    if (!toldUnreadable_.insert(current_.name).second) return "";
    return UnreadableLoginPasswordNotice(current_.name);
}

Status TEngBuild::LoadSiteCategories() {
    for (int list : {1, 2}) {
        std::string path = CategoryPath(current_.name, list);
        if (!FileExists(path)) continue;
        auto& target = list == 1 ? current_.categories1 : current_.categories2;
        if (Status st = ReadListFile(path, target); !st) return st;
    }
    return Status::Ok();
}

Status TEngBuild::SaveSiteCategories() {
    for (int list : {1, 2}) {
        std::string path = CategoryPath(current_.name, list);
        const auto& source = list == 1 ? current_.categories1 : current_.categories2;
        if (source.empty()) {
            if (!RemoveFile(path)) return Status::Error("Unable to delete " + path);
        } else if (Status st = WriteListFile(path, source); !st) {
            return st;
        }
    }
    return Status::Ok();
}

Status TEngBuild::LoadScripts(std::initializer_list<ScriptKind> kinds) {
    for (ScriptKind k : kinds) {
        std::string path = ScriptPath(current_.name, k);
        if (!FileExists(path)) continue;
        std::string text;
        if (Status st = ReadTextFile(path, text); !st) return st;
        current_.Script(k) = NormalizeLineBreaks(text);
        heldScripts_[static_cast<std::size_t>(k)] = !current_.Script(k).empty();
    }
    return Status::Ok();
}

// A script the user cleared loses its file, so it stays cleared at the next
// load; an empty script the site never held leaves any file alone.
Status TEngBuild::SaveScripts(std::initializer_list<ScriptKind> kinds) {
    for (ScriptKind k : kinds) {
        std::string path = ScriptPath(current_.name, k);
        const std::string& script = current_.Script(k);
        bool& held = heldScripts_[static_cast<std::size_t>(k)];
        if (script.empty()) {
            if (!held) continue;
            if (!RemoveFile(path)) return Status::Error("Unable to delete " + path);
        } else if (Status st = WriteListFile(path, SplitLines(script)); !st) {
            return st;
        }
        held = !script.empty();
    }
    return Status::Ok();
}

Status TEngBuild::LoadHttpScripts() { return LoadScripts({ScriptKind::HttpNew, ScriptKind::HttpUpdate}); }
Status TEngBuild::SaveHttpScripts() { return SaveScripts({ScriptKind::HttpNew, ScriptKind::HttpUpdate}); }
Status TEngBuild::LoadFtpScript() { return LoadScripts({ScriptKind::FtpNew}); }
Status TEngBuild::SaveFtpScript() { return SaveScripts({ScriptKind::FtpNew}); }
Status TEngBuild::LoadEmailScripts() { return LoadScripts({ScriptKind::EmailNew, ScriptKind::EmailUpdate}); }
Status TEngBuild::SaveEmailScripts() { return SaveScripts({ScriptKind::EmailNew, ScriptKind::EmailUpdate}); }

}  // namespace kx
