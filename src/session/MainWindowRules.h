// Rules of the desktop program's main window that need no window: the save
// questions, the page guards and the application shown at start.
#pragma once

#include <string>
#include <vector>

#include "sitelist/AppSiteList.h"
#include "workspace/Workspace.h"

namespace kx {

// "Would you like to save %s?"
std::string SaveQuestion(const std::string& what);

struct UnsavedItem {
    enum class Kind { Company, Application, SiteList, Engine };
    Kind kind;
    std::string what;  // the %s of the question
};
// What the close asks about, in its order: company, application, site list,
// site builder.
std::vector<UnsavedItem> CloseQuestions(const ProfileEditor& profiles, const TAppSiteList& sites,
                                        bool engineSaved);
// What a run offers to save first, in its order: application, company, site
// builder.
std::vector<UnsavedItem> RunSaveQuestions(const ProfileEditor& profiles, bool engineSaved);

// What the user leaves when the editor is about to show something else.
enum class Leaving {
    Application,     // another application: its company and site list load with it
    Company,         // another company
    NewApplication,  // the editor empties for a new application (the company
                     // is saved with it, the site rows stay: neither is lost)
    Site,            // another site in the site builder (or New Site)
    Program,         // the program ends (after a site data update)
};
// What is asked before leaving, in the close's order: only the edits that
// leaving would drop.
std::vector<UnsavedItem> LeaveQuestions(Leaving leaving, const ProfileEditor& profiles,
                                        const TAppSiteList& sites, bool engineSaved);

// What a request to close the window leads to.
enum class CloseStep {
    Close,          // at once, without a question (a data update needs a restart)
    AskCancelRun,   // a run posts: "Sure you want to cancel all posts?" first
    AwaitRunEnd,    // the user already said Yes: the window closes when the run ends
    AskSaveEdits,   // the usual save questions, then close
};
// `closeAfterRun`: the user said Yes to cancelling the run for a close.
CloseStep CloseRequest(bool restartPending, bool posting, bool closeAfterRun);
inline constexpr const char* kCancelRunQuestion = "Sure you want to cancel all posts?";
inline constexpr const char* kClosingAfterRun =
    "The run is being cancelled; the window closes when it has ended.";

inline constexpr const char* kNoTabChangeWhilePosting = "Tab Change Not Allowed While Posting!";
inline constexpr const char* kNoCompanyYet = "You have not entered your company info. Please do so now!";
inline constexpr const char* kNoApplicationYet =
    "You have not entered or selected an application yet. Please do so now!";

enum class MainPage { AppInfo = 0, Sites = 1, Submit = 2, SiteBuilder = 3 };

// What entering a page asks for.
struct PageEntry {
    enum class Action {
        None,
        NeedCompany,      // kNoCompanyYet: App Info, Company Information, New Company
        NeedApplication,  // kNoApplicationYet: back to App Info
        CountSites,       // CountSitesToPost(false) (and focus the grid on Sites)
        SelectFirstSite,  // the site builder shows the first site
    };
    Action action = Action::None;
    std::string message;
};
PageEntry EnterPage(MainPage page, const ProfileEditor& profiles, bool siteSelected,
                    bool haveSites);

// The application shown at start: the entry exactly equal to
// LastAppLoaded, else the last entry alike it without regard to letter case,
// else the first; -1 for an empty list.
int StartApplicationIndex(const std::vector<std::string>& apps, const std::string& lastAppLoaded);

}  // namespace kx
