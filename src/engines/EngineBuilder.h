// The engine builder: the site definition store. It keeps the three site
// lists and the current site definition, and reads and writes the files of
// every site.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engines/SiteDefinition.h"
#include "platform/Names.h"
#include "platform/SecretBox.h"
#include "platform/Status.h"

namespace kx {

class TEngBuild {
public:
    static constexpr const char* kMakerListFile = "Sites.dat";
    static constexpr const char* kUserListFile = "User_Sites.dat";

    // Both directories end with "/". `secrets` protects stored FTP login
    // passwords; without one they are kept as typed.
    TEngBuild(std::string sitesDir, std::string categoriesDir, SecretBox* secrets = nullptr);

    const std::string& SitesDir() const { return sitesDir_; }
    const std::string& CategoriesDir() const { return categoriesDir_; }

    // The three lists, each sorted without regard to case.
    const std::vector<std::string>& MakerSites() const { return maker_; }
    const std::vector<std::string>& UserSites() const { return user_; }
    const std::vector<std::string>& AllSites() const { return all_; }
    // Names met in a list file that cannot be file name stems; they were
    // passed over by the last LoadSiteLists.
    const std::vector<std::string>& PassedOverNames() const { return passedOver_; }

    // The current site definition; editors change it in place.
    SiteDefinition& Current() { return current_; }
    const SiteDefinition& Current() const { return current_; }
    const std::string& CurrentName() const { return current_.name; }

    // File paths of a site.
    std::string SettingsPath(const std::string& name) const;
    std::string CategoryPath(const std::string& name, int list) const;  // list 1 or 2
    std::string ScriptPath(const std::string& name, ScriptKind kind) const;

    Status LoadSiteLists();
    Status SaveSiteLists();

    // Adds a site under a trimmed name and makes it current. Empty: nothing
    // left after trimming; Duplicate: "SITE NAME DUPLICATE".
    NameResult AddSite(const std::string& name);
    // Every setting takes the value of a new site; categories and scripts
    // become empty; the name stays.
    void ClearSite();
    // Makes the named site current and reads all its files. When one cannot
    // be read no site is current (an empty definition without a name), so
    // nothing half read can be saved over the site's files.
    Status LoadSite(const std::string& name);
    // Writes every file of the current site; an error when no site is
    // current. An empty script removes its file only when the loaded
    // definition held that script (the user cleared it); otherwise the file
    // is left as it is.
    Status SaveSite();
    // Deletes the current site's files, removes it from the lists and loads
    // the first remaining site.
    Status DeleteSite();

    Status LoadSiteSettings();
    Status SaveSiteSettings();
    Status LoadSiteCategories();
    Status SaveSiteCategories();
    Status LoadHttpScripts();
    Status SaveHttpScripts();
    Status LoadFtpScript();
    Status SaveFtpScript();
    Status LoadEmailScripts();
    Status SaveEmailScripts();

    // Reads the settings file of any site without touching the current one
    // (defaults when it is missing).
    SiteSettings ReadSettingsOf(const std::string& name) const;
    // Only what a site list row is built from (ReadSiteListSettings): read
    // for every site each time a list is built, so it reads no more.
    // Nothing when the site has no settings file.
    std::optional<SiteSettings> ReadListSettingsOf(const std::string& name) const;

    // What the user is to be told about a stored secret of the current site
    // that cannot be read on this computer: the notice the first time for
    // each site, empty after that and for a site without one.
    std::string TakeUnreadableNotice();

private:
    void MergeAllSites();
    Status LoadScripts(std::initializer_list<ScriptKind> kinds);
    Status SaveScripts(std::initializer_list<ScriptKind> kinds);

    std::string sitesDir_;
    std::string categoriesDir_;
    SecretBox* secrets_;
    std::vector<std::string> maker_;
    std::vector<std::string> user_;
    std::vector<std::string> all_;
    std::vector<std::string> passedOver_;
    // The unusable lines of the two list files, written back at each save.
    ListFileLines makerLines_, userLines_;
    SiteDefinition current_;
    // Which scripts the current site's files held when it was loaded or
    // last saved: only those may lose their file when emptied.
    std::array<bool, kScriptKindCount> heldScripts_{};
    std::set<std::string> toldUnreadable_;
};

}  // namespace kx
