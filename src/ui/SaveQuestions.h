// The "Would you like to save %s?" questions the windows ask before they
// drop edits (closing, choosing another profile or site, a data update).
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "platform/Status.h"
#include "session/MainWindowRules.h"
#include "ui/AppState.h"

namespace kx::ui {

// Asks about each item in turn (Yes, No, Cancel) and saves what the user
// says Yes to; the site builder's site through `saveEngine`. False when the
// user cancels or a save fails (its message shown): the caller then stays
// where it was. No leaves the edit as it is; dropping it is the caller's.
[[nodiscard]] bool AskToSaveEdits(QWidget* parent, AppState& state,
                                  const std::vector<UnsavedItem>& items,
                                  const std::function<Status()>& saveEngine);

}  // namespace kx::ui
