// The Simtel password dialog a run shows when it is to post to Simtel
// without the upload password: mail Simtel the request for it, or enter the
// password received earlier. Unless a password is accepted, the Simtel rows
// leave the run.
#pragma once

#include <QDialog>
#include <optional>

#include "services/SimtelRequest.h"
#include "ui/AppState.h"
#include "ui/BackgroundTask.h"
#include "ui/Prompter.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kx::ui {

class Tsimtellpassfrm : public QDialog {
    Q_OBJECT
public:
    // The window's height while the password part is hidden (okbox not
    // ticked) and while it is shown.
    static constexpr int kHeightWithoutPassword = 327;
    static constexpr int kHeightWithPassword = 443;
    static constexpr int HeightFor(bool passwordShown) {
        return passwordShown ? kHeightWithPassword : kHeightWithoutPassword;
    }

    Tsimtellpassfrm(AppState& state, QWidget* parent = nullptr);
    ~Tsimtellpassfrm() override;

    // The run's hook: a fresh dialog, modal, gone when it closes.
    static void ShowForRun(AppState& state, QWidget* parent);

    // The handlers, callable as the controls call them.
    void FormShow();
    void okboxClick();
    void Button1Click();  // Send Request to Simtel
    void Button2Click();  // Accept Password

    // A request is on its way (the dialog cannot close meanwhile).
    bool Sending() const { return sending_; }

public slots:
    // FormClose runs here, whatever closes the dialog.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FitWidth();
    SimtelRequestInput Input() const;
    void SetSending(bool on);
    void SendFinished(const Status& sent, const SimtelRequestInput& in);

    AppState& state_;
    bool sending_ = false;
    bool centred_ = false;
    std::optional<BusyCursor> busy_;

    QLineEdit* edit1_ = nullptr;
    QLineEdit* edit2_ = nullptr;
    QLineEdit* edit3_ = nullptr;
    QLineEdit* edit5_ = nullptr;
    QPlainTextEdit* memo1_ = nullptr;
    QCheckBox* authorcheck_ = nullptr;
    QPushButton* button1_ = nullptr;
    QCheckBox* okbox_ = nullptr;
    QWidget* passwordPart_ = nullptr;
    QLineEdit* edit4_ = nullptr;
    QPushButton* button2_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    // Last: destroying it aborts the request and waits for it.
    BackgroundTask task_{this};
};

}  // namespace kx::ui
