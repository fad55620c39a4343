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
    // `warnings`: what the dialog points out about the sites of the run
    // (MarkedSiteWarnings of the site list), none by default.
    TSubmissionVerifyFrm(const QString& appName, const QString& companyName,
                         const PostCounts& counts, const std::vector<std::string>& warnings = {},
                         QWidget* parent = nullptr);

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
