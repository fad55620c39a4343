#include "ui/SaveQuestions.h"
#include "ui/FormParts.h"
#include "ui/Prompter.h"

namespace kx::ui {

bool AskToSaveEdits(QWidget* parent, AppState& state, const std::vector<UnsavedItem>& items,
                    const std::function<Status()>& saveEngine) {
    auto& profiles = state.profiles();
    for (const auto& item : items) {
        const auto answer = Prompt().AskYesNoCancel(parent, Q(SaveQuestion(item.what)));
        if (answer == Prompter::Answer::Cancel) return false;
        if (answer != Prompter::Answer::Yes) continue;
        Status st;
        {
            BusyCursor busy;
            using K = UnsavedItem::Kind;
            switch (item.kind) {
                case K::Company: st = profiles.SaveCompany(); break;
                case K::Application: st = profiles.SaveApplication(); break;
                case K::SiteList: st = state.sites.SaveAppSiteList(profiles.app.name); break;
                case K::Engine: st = saveEngine(); break;
            }
        }
        if (!Check(parent, st.ok, st.message)) return false;
    }
    return true;
}

}  // namespace kx::ui
