// The settings dialog: the mail sender and its logon, the HTTP proxy, the
// FTP retries and passive mode, the HTTP time-out, hints and the post reset;
// on a second page the outside services' addresses.
#pragma once

#include <QDialog>

#include "workspace/Settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kx::ui {

class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    // Reads the dialog's keys of "settings.dat" into `settings` (the record
    // the main window holds) and shows them. Ok writes them back.
    TSettingsForm(SettingsFile& file, Settings& settings, QWidget* parent = nullptr);

    // A line above the pages saying why the dialog is shown (none when empty).
    void SetReason(const QString& reason);
    QString Reason() const;

    // Tool tips of the whole program on or off, at once in every window.
    static void SetHintsEnabled(bool on);
    static bool HintsEnabled();

    // Ok: every control into the record, hints switched, the file written;
    // a write that fails is shown and keeps the dialog open.
    void OkBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void ShowSettings();
    void ReadControls();
    // The services page's fields from `from` (the defaults' addresses show
    // in empty fields).
    void ShowServices(const Settings& from);

    SettingsFile& file_;
    Settings& settings_;
    bool centred_ = false;
    // The user edited a password field since the dialog showed the settings.
    bool proxyPasswordTyped_ = false;
    bool smtpPasswordTyped_ = false;

    QTabWidget* pages_ = nullptr;
    QLabel* reason_ = nullptr;
    QLineEdit* proxyServer_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* proxyUser_ = nullptr;
    QLineEdit* proxyPassword_ = nullptr;
    QSpinBox* maxRetry_ = nullptr;
    QCheckBox* passive_ = nullptr;
    QSpinBox* timeOut_ = nullptr;
    QSpinBox* sitesAtOnce_ = nullptr;
    QSpinBox* retries_ = nullptr;
    QCheckBox* showHints_ = nullptr;
    QCheckBox* resetToNo_ = nullptr;
    QLineEdit* smtp_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* smtpUser_ = nullptr;
    QLineEdit* smtpPassword_ = nullptr;
    QLineEdit* updateUrl_ = nullptr;
    QLineEdit* bhsServer_ = nullptr;
    QLineEdit* simtelMailbox_ = nullptr;
    QLineEdit* makerSmtp_ = nullptr;
    QLineEdit* submissionsMailbox_ = nullptr;
    QLineEdit* homePage_ = nullptr;
    QLineEdit* makerHomePage_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kx::ui
