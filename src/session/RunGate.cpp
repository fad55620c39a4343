#include "session/RunGate.h"

namespace kx {

namespace {

constexpr const char* kSimtelLeftOut =
    "No Simtel upload password is set: the Simtel sites are left out of this run.";

bool Refuse(RunPrompter& prompter, RunRefusal::Reason reason, std::string message = {},
            int row = -1) {
    prompter.Refused({reason, std::move(message), row});
    return false;
}

// Offers to save each unsaved edit; false when the user cancelled or a save
// failed.
bool OfferSaves(TGWide& gw, TAppSiteList& sites, bool engineSaved, RunPrompter& prompter) {
    auto& profiles = gw.Profiles();
    for (const auto& item : RunSaveQuestions(profiles, engineSaved)) {
        const auto answer = prompter.AskToSave(SaveQuestion(item.what));
        if (answer == RunPrompter::Answer::Cancel) return false;
        if (answer != RunPrompter::Answer::Yes) continue;
        using K = UnsavedItem::Kind;
        Status st;
        switch (item.kind) {
            case K::Application:
                prompter.Saving(true);
                st = profiles.SaveApplication();
                prompter.Saving(false);
                break;
            case K::Company:
                prompter.Saving(true);
                st = profiles.SaveCompany();
                prompter.Saving(false);
                break;
            case K::Engine:
                if (!prompter.SaveSiteBuilder()) return false;
                break;
            case K::SiteList: st = sites.SaveAppSiteList(profiles.app.name); break;
        }
        if (!st) {
            prompter.SaveFailed(st.message);
            return false;
        }
    }
    return true;
}

}  // namespace

bool PrepareRun(TSubmissionRun& run, TGWide& gw, TAppSiteList& sites, Settings& settings,
                const RunGateOptions& options, RunPrompter& prompter) {
    using R = RunRefusal::Reason;
    // A name that is no site of the list sends nothing and writes nothing.
    if (Status st = run.LimitTo(options.only); !st) return Refuse(prompter, R::NotInList, st.message);

    // The Simtel steps need no mail settings.
    const std::string simtel = prompter.SimtelPassword();
    if (options.writeSimtelPassword)
        if (Status st = run.WriteSimtelPassword(simtel); !st)
            prompter.SimtelPasswordNotWritten(st.message);
    if (run.NeedsSimtelRequest(simtel) && !prompter.RequestSimtelPassword()) {
        run.UnmarkSimtelRows();
        prompter.SimtelSitesLeftOut(kSimtelLeftOut);
    }
    const auto& rows = sites.Rows();
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (!run.Posts(p)) continue;
        const SiteSettings site = gw.Engines().ReadSettingsOf(rows[p].site);
        if (site.useFtpUpload && !site.loginPasswordUnreadable.empty())
            prompter.LoginPasswordUnreadable(UnreadableLoginPasswordNotice(rows[p].site));
    }

    bool entered = false;
    while (TSubmissionRun::MailSettingsMissing(settings)) {
        const bool stored = prompter.EnterMailSettings(settings);
        // Not stored with the settings still missing: the user has chosen
        // not to run now.
        if (!stored && TSubmissionRun::MailSettingsMissing(settings))
            return Refuse(prompter, R::MailSettings);
        entered = true;
    }
    if (entered) run.UseSettings(settings);

    if (const auto failed = run.CheckProfile()) return Refuse(prompter, R::Profile, *failed);
    if (!OfferSaves(gw, sites, options.engineSaved, prompter)) return Refuse(prompter, R::NotSaved);

    const CountResult counted = run.Verify();
    if (!counted.Proceed()) return Refuse(prompter, R::NotVerified, counted.message, counted.row);
    if (!prompter.ConfirmRun(counted.counts)) return Refuse(prompter, R::NotConfirmed);
    return true;
}

}  // namespace kx
