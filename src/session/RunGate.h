// The way into a submission run, the same for every front end: the Simtel
// password and sites, the mail settings, the profile check, the offer to save
// unsaved edits, the verification of the rows to post and the limit to named
// sites. The front end answers the questions and shows the messages through
// a RunPrompter: the window with its dialogs, the command line from its
// options.
#pragma once

#include <string>
#include <vector>

#include "run/SubmissionRun.h"
#include "session/MainWindowRules.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kx {

// Why a run does not begin.
struct RunRefusal {
    enum class Reason {
        NotInList,     // a named site is no row the run may post (message)
        MailSettings,  // SMTP, EMAIL or NAME still empty
        Profile,       // the application profile's first failing check (message)
        NotSaved,      // a save was cancelled or failed (already said)
        NotVerified,   // the rows to post did not pass (message, row to show)
        NotConfirmed,  // the user did not confirm the counts
    };
    Reason reason;
    std::string message;
    int row = -1;
};

class RunPrompter {
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~RunPrompter() = default;

    // The stored Simtel upload password, read when the run comes to it.
    virtual std::string SimtelPassword() = 0;
    // The Simtel password could not be written into the Simtel sites'
    // settings; the run goes on.
    virtual void SimtelPasswordNotWritten(const std::string& message) = 0;
    // A Simtel row is to be posted and no upload password is set: true when
    // the front end took the request in hand; false leaves the Simtel sites
    // out of this run (then SimtelSitesLeftOut says so).
    virtual bool RequestSimtelPassword() = 0;
    virtual void SimtelSitesLeftOut(const std::string& text) = 0;
    // A site to post whose stored FTP password this computer cannot read.
    virtual void LoginPasswordUnreadable(const std::string& notice) = 0;
    // The mail settings are incomplete: true when the user stored new ones
    // into `settings`.
    virtual bool EnterMailSettings(Settings& settings) = 0;
    // "Would you like to save %s?"
    virtual Answer AskToSave(const std::string& question) = 0;
    // A profile is being saved (on) or done (off): time to show it is busy.
    virtual void Saving(bool /*on*/) {}
    // Saves the site builder's site; false when it was not saved (the front
    // end has said why).
    virtual bool SaveSiteBuilder() = 0;
    // A save the user asked for failed: no run on top of it.
    virtual void SaveFailed(const std::string& message) = 0;
    // The rows passed: the counts for the user to confirm.
    virtual bool ConfirmRun(const PostCounts& counts) = 0;
    // The run does not begin, and why.
    virtual void Refused(const RunRefusal& refusal) = 0;
};

struct RunGateOptions {
    // Only these sites, marked or not (any letter case); empty: the marked rows.
    std::vector<std::string> only;
    // A dry run changes no file, the Simtel sites' settings included.
    bool writeSimtelPassword = true;
    // The site builder holds no unsaved edits.
    bool engineSaved = true;
};

// Takes `run` through every step before it posts, asking `prompter`; true
// when the run may begin. `settings` are the run's settings, completed here
// when the mail settings are entered.
[[nodiscard]] bool PrepareRun(TSubmissionRun& run, TGWide& gw, TAppSiteList& sites,
                              Settings& settings, const RunGateOptions& options,
                              RunPrompter& prompter);

}  // namespace kx
