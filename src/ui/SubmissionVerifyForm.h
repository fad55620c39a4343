// The last word before a run: what is about to be submitted and to how many
// sites of which kind; Start Submission goes on, Cancel stops.
#pragma once

#include <QDialog>

#include "sitelist/AppSiteList.h"

class QPushButton;

namespace kx::ui {

class TSubmissionVerifyFrm : public QDialog {
    Q_OBJECT
public:
    TSubmissionVerifyFrm(const QString& appName, const QString& companyName,
                         const PostCounts& counts, QWidget* parent = nullptr);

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
