#include "session/MainWindowRules.h"
#include "platform/Names.h"
#include "platform/TextHelpers.h"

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

// A changed site list raises no question here, unlike in CloseQuestions.
std::vector<UnsavedItem> RunSaveQuestions(const ProfileEditor& profiles, bool engineSaved) {
    using K = UnsavedItem::Kind;
    std::vector<UnsavedItem> items;
    if (!profiles.appSaved) items.push_back({K::Application, profiles.app.name});
    if (!profiles.companySaved) items.push_back({K::Company, "Changed Company Info"});
    if (!engineSaved) items.push_back({K::Engine, "Added/Changed Engine Info"});
    return items;
}

std::vector<UnsavedItem> LeaveQuestions(Leaving leaving, const ProfileEditor& profiles,
                                        const TAppSiteList& sites, bool engineSaved) {
    using K = UnsavedItem::Kind;
    auto items = CloseQuestions(profiles, sites, engineSaved);
    const auto keep = [leaving](K kind) {
        switch (leaving) {
            case Leaving::Application: return kind != K::Engine;
            case Leaving::Company: return kind == K::Company;
            case Leaving::NewApplication: return kind == K::Application;
            case Leaving::Site: return kind == K::Engine;
            case Leaving::Program: return true;
        }
        return true;
    };
    std::erase_if(items, [&](const UnsavedItem& item) { return !keep(item.kind); });
    return items;
}

CloseStep CloseRequest(bool restartPending, bool posting, bool closeAfterRun) {
    if (restartPending) return CloseStep::Close;
    if (posting) return closeAfterRun ? CloseStep::AwaitRunEnd : CloseStep::AskCancelRun;
    return CloseStep::AskSaveEdits;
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
            // The company comes before the application, so with both names empty only the company
            // is asked for.
            if (noCompany) return {A::NeedCompany, kNoCompanyYet};
            if (profiles.app.name.empty()) return {A::NeedApplication, kNoApplicationYet};
            return {A::CountSites, ""};
        case MainPage::Submit:
            return {A::CountSites, ""};
        case MainPage::SiteBuilder:
            // Without any sites there is none to select, so the page opens with no action.
            if (haveSites && !siteSelected) return {A::SelectFirstSite, ""};
            return {};
    }
    return {};
}

int StartApplicationIndex(const std::vector<std::string>& apps, const std::string& lastAppLoaded) {
    if (apps.empty()) return -1;
    if (lastAppLoaded.empty()) return 0;
    // The application of exactly that name, else the last alike it.
    if (int exact = IndexOfExact(apps, lastAppLoaded); exact >= 0) return exact;
    int found = 0;
    for (std::size_t i = 0; i < apps.size(); ++i)
        if (EqualsFoldCase(apps[i], lastAppLoaded)) found = static_cast<int>(i);
    return found;
}

}  // namespace kx
