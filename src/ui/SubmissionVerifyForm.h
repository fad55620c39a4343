// The last word before a run: what is about to be submitted and to how many
// sites of which kind, with a warning for each marked site whose upload will
// not be what its definition seems to promise; Start Submission goes on,
// Cancel stops.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "sitelist/AppSiteList.h"
#include "ui/AppState.h"

class QPushButton;

namespace kx::ui {

class TSubmissionVerifyFrm : public QDialog {
    Q_OBJECT
public:
    // The warnings come from the workspace of the main window the dialog
    // belongs to (none without one).
    TSubmissionVerifyFrm(const QString& appName, const QString& companyName,
                         const PostCounts& counts, QWidget* parent = nullptr);
    TSubmissionVerifyFrm(const QString& appName, const QString& companyName,
                         const PostCounts& counts, const std::vector<std::string>& warnings,
                         QWidget* parent = nullptr);

    // The warnings about the sites the next run posts to, in the site
    // list's order: an added text file that cannot go out.
    static std::vector<std::string> MarkedSiteWarnings(AppState& state);

    QPushButton* StartBtn() const { return start_; }
    QPushButton* CancelBtn() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool centred_ = false;
};

}  // namespace kx::ui
