/*
 * Works out what to ask before closing or running, what a page needs on entry and which
 * application to start with, and keeps the Simtel password in the settings files of two sites. The
 * decisions depend only on the state passed in and are returned for the caller to act on. Only the
 * password functions touch files, and both take the two sites in the same order.
 */
#include "Session.h"

#include "SubmissionRun.h"

namespace kx {

std::string SaveQuestion(const std::string& what) { return "Would you like to save " + what + "?"; }

std::vector<UnsavedItem> CloseQuestions(const ProfileEditor& profiles, const TAppSiteList& sites,
                                        bool engineSaved) {
    using K = UnsavedItem::Kind;
    std::vector<UnsavedItem> items;
    if (!profiles.companySaved) items.push_back({K::Company, "Changed Company Info"});
    if (!profiles.appSaved) items.push_back({K::Application, profiles.app.name});
    if (sites.SiteListChanged) items.push_back({K::SiteList, "Site Engine Info"});
    if (!engineSaved) items.push_back({K::Engine, "Added/Changed Engine Info"});
    return items;
}

// The application comes before the company here, the reverse of CloseQuestions. A changed site
// list is not asked about, since the run stores the list itself before it posts.
std::vector<UnsavedItem> RunSaveQuestions(const ProfileEditor& profiles, bool engineSaved) {
    using K = UnsavedItem::Kind;
    std::vector<UnsavedItem> items;
    if (!profiles.appSaved) items.push_back({K::Application, profiles.app.name});
    if (!profiles.companySaved) items.push_back({K::Company, "Changed Company Info"});
    if (!engineSaved) items.push_back({K::Engine, "Added/Changed Engine Info"});
    return items;
}

PageEntry EnterPage(MainPage page, const ProfileEditor& profiles, bool siteSelected,
                    bool haveSites) {
    using A = PageEntry::Action;
    const bool noCompany = profiles.company.name.empty();
    switch (page) {
        case MainPage::AppInfo:
            if (noCompany) return {A::NeedCompany, kNoCompanyYet};
            return {};
        case MainPage::Sites:
            // The company is tested first, so with both missing the caller is told of the company.
            if (noCompany) return {A::NeedCompany, kNoCompanyYet};
            if (profiles.app.name.empty()) return {A::NeedApplication, kNoApplicationYet};
            return {A::CountSites, ""};
        case MainPage::Submit:
            return {A::CountSites, ""};
        case MainPage::SiteBuilder:
            if (haveSites && !siteSelected) return {A::SelectFirstSite, ""};
            return {};
    }
    return {};
}

int StartApplicationIndex(const std::vector<std::string>& apps, const std::string& lastAppLoaded) {
    if (apps.empty()) return -1;
    // Index 0 stands when nothing matches: with "Alpha" and "Beta", a last name of "beta" gives 1
    // and "Gamma" gives 0. The loop does not stop at a match, so the last of several equal names
    // wins.
    int found = 0;
    if (!lastAppLoaded.empty())
        for (std::size_t i = 0; i < apps.size(); ++i)
            if (EqualsNoCase(apps[i], lastAppLoaded)) found = static_cast<int>(i);
    return found;
}

std::string ReadSimtelPassword(TGWide& gw, std::string* notice) {
    if (notice) notice->clear();
    bool unreadable = false;
    for (const char* site : {kSimtelSite, kSimtel16Site}) {
        IniFile ini(gw.Engines().SettingsPath(site));
        // A file that cannot be read holds no password to use here; the run
        // reports the file when it loads the site.
        if (!ini.Load()) continue;
        std::string password;
        if (!gw.Secrets().Reveal(ini.ReadString(kSiteSettingsSection, "LOGIN_PASSWORD", ""),
                                 password))
            unreadable = true;
        if (!password.empty()) return password;
    }
    // The notice is given only when neither file yielded a password; one unreadable entry does not
    // matter if the other site's could be read. `notice` may be null.
    if (unreadable && notice) *notice = kUnreadableSimtelPassword;
    return "";
}

Status WriteSimtelPassword(TGWide& gw, const std::string& password) {
    std::string stored;
    // The password is protected before either file is opened, so a failure here leaves both as
    // they were.
    if (Status st = gw.Secrets().Protect(password, stored); !st) return st;
    // The files of the two Simtel sites, named as their sites are (file
    // names here heed letter case).
    for (const char* site : {kSimtelSite, kSimtel16Site}) {
        IniFile ini(gw.Engines().SettingsPath(site));
        // Unlike in ReadSimtelPassword, a file that cannot be loaded ends the call with its error.
        if (Status st = ini.Load(); !st) return st;
        if (password.empty()) {
            // Nothing typed: a password this computer cannot read stays.
            std::string plain;
            if (!gw.Secrets().Reveal(ini.ReadString(kSiteSettingsSection, "LOGIN_PASSWORD", ""),
                                     plain))
                continue;
        }
        ini.WriteString(kSiteSettingsSection, "LOGIN_PASSWORD", stored);
        if (Status st = ini.Save(); !st) return st;
    }
    return Status::Ok();
}

}  // namespace kx
