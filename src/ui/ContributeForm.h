// The site contribution dialog: mails the site shown on the site builder
// page to the maker, who may add it to the site data it publishes.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "ui/AppState.h"
#include "ui/BackgroundTask.h"
#include "ui/Prompter.h"

class QLabel;
class QPushButton;

namespace kx::ui {

class TContributeFrm : public QDialog {
    Q_OBJECT
public:
    // `saveSite` stores the site builder's site and says whether it is
    // stored; it runs before anything is sent while the site is unsaved.
    TContributeFrm(AppState& state, const QString& site, std::function<bool()> saveSite,
                   QWidget* parent = nullptr);
    ~TContributeFrm() override;

    // The site builder's "Contribute!": an unsaved site is saved first (with
    // the hourglass), so the mail holds what the page shows; then the dialog,
    // modal, gone when it closes. A save that fails opens no dialog.
    static void Contribute(AppState& state, const QString& site, std::function<bool()> saveSite,
                           QWidget* parent);

    void SubmitBtnClick();

    // The last send failed (false before sending).
    bool SendFailed() const { return sendFailed_; }
    bool Sending() const { return sending_; }

public slots:
    // Nothing closes the dialog while the mail is on its way.
    void done(int result) override;

signals:
    // The maker's server took the contribution.
    void contributed();

private:
    void SendFinished(const Status& sent);

    AppState& state_;
    QString site_;
    std::function<bool()> saveSite_;
    bool sendFailed_ = false;
    bool sending_ = false;
    std::optional<BusyCursor> busy_;

    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* panel1_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    // Last: destroying it aborts the send and waits for it.
    BackgroundTask task_{this};
};

}  // namespace kx::ui
