#include "ui/SettingsForm.h"
#include "ui/FormParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/ErrorForm.h"
#include "ui/Prompter.h"

namespace kx::ui {

namespace {

// Sits on the application and swallows every tool tip request while the
// hints are off.
class HintBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends an event's delivery, so tool tips stop here; false lets every other
    // event through to its receiver.
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::ToolTip;
    }
};

// Doubles as the on/off state: set means hints are off. A QPointer turns null by itself when the
// object is deleted, be it by SetHintsEnabled(true) or by the application that owns it.
QPointer<HintBlocker> hintBlocker;

constexpr int kEditWidth = 190;

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& tip, bool masked = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    edit->setMinimumWidth(kEditWidth);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The limits come in as long, while QSpinBox works in int, so they must fit an int.
QSpinBox* NewSpin(QWidget* parent, const char* name, long min, long max, const QString& tip) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(static_cast<int>(min), static_cast<int>(max));
    spin->setSingleStep(1);
    spin->setToolTip(tip);
    return spin;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& caption,
                    const QString& tip) {
    auto* check = new QCheckBox(caption, parent);
    check->setObjectName(name);
    check->setToolTip(tip);
    return check;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const QString& title) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    return group;
}

QFormLayout* NewForm(QGroupBox* group) {
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    return form;
}

// Clamps while the value is still a long, so a huge stored number cannot wrap round in the cast.
// With limits of 1 and 10, a stored 50 gives 10 and a stored -3 gives 1.
int SpinValue(long value, long min, long max) {
    return static_cast<int>(std::clamp(value, min, max));
}

}  // namespace

TSettingsForm::TSettingsForm(SettingsFile& file, Settings& settings, QWidget* parent)
    : QDialog(parent), file_(file), settings_(settings) {
    setObjectName("SettingsForm");
    setWindowTitle("Settings");
    setModal(true);
    FixedDialogFlags(this, true, Qt::WindowStaysOnTopHint);

    pages_ = new QTabWidget(this);
    pages_->setObjectName("MailSendingPageControl");
    auto* sheet = new QWidget(pages_);
    sheet->setObjectName("SettingsSheet");
    pages_->addTab(sheet, "Settings");

    auto* proxyGroup = NewGroup(sheet, "ProxyGroup", "HTTP Proxy Server Info (If any):");
    proxyServer_ = NewEdit(proxyGroup, "HTTPproxyServerEdit",
                           "The proxy server for web submissions; empty for a direct connection");
    port_ = NewEdit(proxyGroup, "portedit", "The port of the proxy server");
    proxyUser_ = NewEdit(proxyGroup, "HTTPproxyUserNameEdit",
                         "The user name the proxy server asks for, if any");
    proxyPassword_ = NewEdit(proxyGroup, "HTTPproxyPasswordEdit",
                             "The password the proxy server asks for, if any", true);
    auto* proxyForm = NewForm(proxyGroup);
    proxyForm->addRow("Proxy Server:", proxyServer_);
    proxyForm->addRow("Proxy Port:", port_);
    proxyForm->addRow("Proxy UserName:", proxyUser_);
    proxyForm->addRow("Proxy Password:", proxyPassword_);

    auto* mailGroup = NewGroup(sheet, "EmailGroup", "Email Settings:");
    smtp_ = NewEdit(mailGroup, "smtpedit", "The outgoing mail (SMTP) server");
    email_ = NewEdit(mailGroup, "emailedit", "The address your submissions are sent from");
    name_ = NewEdit(mailGroup, "nameedit", "The name shown as the sender of your submissions");
    const QString logonTip = "Needed only when your mail server asks for a logon";
    smtpUser_ = NewEdit(mailGroup, "smtpuseredit", logonTip);
    smtpPassword_ = NewEdit(mailGroup, "smtppasswordedit", logonTip, true);
    auto* mailForm = NewForm(mailGroup);
    mailForm->addRow("SMTP Server:", smtp_);
    mailForm->addRow("Email Address:", email_);
    mailForm->addRow("Your Name:", name_);
    mailForm->addRow("SMTP User Name:", smtpUser_);
    mailForm->addRow("SMTP Password:", smtpPassword_);

    auto* ftpGroup = NewGroup(sheet, "FtpGroup", "FTP Settings:");
    maxRetry_ = NewSpin(ftpGroup, "MaxRetrySpin", kMinFtpRetries, kMaxFtpRetries,
                        "How often a failed FTP upload is tried again");
    passive_ = NewCheck(ftpGroup, "PassiveChk", "Passive Mode (Firewalls)",
                        "Passive transfers get through most firewalls");
    auto* ftpForm = NewForm(ftpGroup);
    ftpForm->addRow("Maximum retries:", maxRetry_);
    ftpForm->addRow(passive_);

    auto* httpGroup = NewGroup(sheet, "HttpGroup", "HTTP Settings:");
    timeOut_ = NewSpin(httpGroup, "HTTPTimeOutSpin", kMinHttpTimeOut, kMaxHttpTimeOut,
                       "How long to wait for a web site to answer");
    auto* httpForm = NewForm(httpGroup);
    httpForm->addRow("Time out Seconds:", timeOut_);

    auto* miscGroup = NewGroup(sheet, "MiscGroup", "Misc. Settings:");
    showHints_ = NewCheck(miscGroup, "ShowHintsChk", "Show Hints",
                          "Show these hints when the mouse rests on a control");
    resetToNo_ = NewCheck(miscGroup, "ResetToNOChk",
                          "Reset post to 'N' in site list for successfull submissions",
                          "A site that took your submission is not posted to again next time");
    sitesAtOnce_ = NewSpin(miscGroup, "SitesAtOnceSpin", kMinSitesAtOnce, kMaxSitesAtOnce,
                           "How many sites a run posts at the same time; 1 posts them one "
                           "after another");
    retries_ = NewSpin(miscGroup, "RetriesSpin", kMinRetries, kMaxRetries,
                       "How often an HTTP post or a mail is tried again when it never reached "
                       "the site or the site asked to come back later");
    auto* miscLayout = new QVBoxLayout(miscGroup);
    miscLayout->addWidget(showHints_);
    miscLayout->addWidget(resetToNo_);
    auto* atOnceForm = new QFormLayout();
    atOnceForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    atOnceForm->addRow("Sites at once:", sitesAtOnce_);
    atOnceForm->addRow("Retries:", retries_);
    miscLayout->addLayout(atOnceForm);

    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(proxyGroup, 0, 0);
    grid->addWidget(mailGroup, 0, 1);
    grid->addWidget(ftpGroup, 1, 0);
    grid->addWidget(httpGroup, 1, 1);
    grid->addWidget(miscGroup, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // The outside services' addresses, on a page of their own: a newcomer
    // replaces the placeholders here.
    auto* servicesSheet = new QWidget(pages_);
    servicesSheet->setObjectName("ServicesSheet");
    pages_->addTab(servicesSheet, "Services");
    auto* servicesGroup = NewGroup(servicesSheet, "ServicesGroup", "Service Addresses:");
    const struct {
        QLineEdit** edit;
        const char* name;
        const char* caption;
        const char* tip;
    } services[] = {
        {&updateUrl_, "UpdateURLEdit", "Site Data Update:",
         "Where Update Data Files downloads the site data archive (http:// or https://), or a "
         "file:///path of an archive on this computer"},
        {&bhsServer_, "BHSServerEdit", "BHS Server:", "The web server of the BHS account pages"},
        {&simtelMailbox_, "SimtelMailboxEdit", "Simtel Mailbox:", "Where Simtel upload requests are mailed"},
        {&makerSmtp_, "MakerSMTPEdit", "Maker's Mail Server:",
         "The mail server site contributions are sent through (host, or host:port)"},
        {&submissionsMailbox_, "SubmissionsMailboxEdit", "Submissions Mailbox:",
         "Where site contributions are mailed"},
        {&homePage_, "HomePageEdit", "Kestrix Home Page:", "The page Help, Kestrix Home Page opens"},
        {&makerHomePage_, "MakerHomePageEdit", "Talvoro Home Page:", "The page Help, Talvoro Home Page opens"},
    };
    auto* servicesForm = NewForm(servicesGroup);
    for (const auto& service : services) {
        *service.edit = NewEdit(servicesGroup, service.name, service.tip);
        (*service.edit)->setMinimumWidth(2 * kEditWidth);
        servicesForm->addRow(service.caption, *service.edit);
    }
    auto* servicesNote = new QLabel(
        "Addresses ending in \".example\" are placeholders that lead nowhere. Update Data Files can "
        "also install a site data archive from a file.",
        servicesSheet);
    servicesNote->setObjectName("ServicesNoteLbl");
    servicesNote->setWordWrap(true);
    auto* defaults = new QPushButton("&Defaults", servicesSheet);
    defaults->setObjectName("ServicesDefaultsBtn");
    defaults->setAutoDefault(false);
    defaults->setToolTip("Puts the addresses the program comes with back into these fields");
    connect(defaults, &QPushButton::clicked, this, [this] { ShowServices(Settings()); });
    auto* servicesLayout = new QVBoxLayout(servicesSheet);
    servicesLayout->setContentsMargins(10, 10, 10, 10);
    servicesLayout->addWidget(servicesGroup);
    servicesLayout->addWidget(servicesNote);
    auto* defaultsRow = new QHBoxLayout;
    defaultsRow->addStretch(1);
    defaultsRow->addWidget(defaults);
    servicesLayout->addLayout(defaultsRow);
    servicesLayout->addStretch(1);

    ok_ = new QPushButton("&Ok", this);
    ok_->setObjectName("OkBtn");
    ok_->setDefault(true);
    ok_->setToolTip("Store the settings");
    cancel_ = new QPushButton("&Cancel", this);
    cancel_->setObjectName("CancelBtn");
    cancel_->setToolTip("Close without storing anything");
    connect(ok_, &QPushButton::clicked, this, &TSettingsForm::OkBtnClick);
    connect(proxyPassword_, &QLineEdit::textEdited, this, [this] { proxyPasswordTyped_ = true; });
    connect(smtpPassword_, &QLineEdit::textEdited, this, [this] { smtpPasswordTyped_ = true; });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    reason_ = new QLabel(this);
    reason_->setObjectName("ReasonLbl");
    reason_->setWordWrap(true);
    reason_->setTextFormat(Qt::PlainText);
    reason_->hide();

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(10);
    main->addWidget(reason_);
    main->addWidget(pages_);
    main->addLayout(buttons);
    // The size the contents ask for and no other: nothing is cut off and
    // the border cannot be dragged.
    ensurePolished();
    main->activate();
    setFixedSize(main->totalSizeHint());

    FormCreate();
}

// Loads in two steps: the dialog's own keys go straight into settings_, then the mail logon is
// fetched separately. If the first step fails, the error is shown and the controls are filled with
// whatever settings_ holds.
void TSettingsForm::FormCreate() {
    const Status loaded = file_.LoadDialogSettings(settings_);
    if (loaded) {
        // The mail logon is kept beside the dialog's keys; the dialog shows it too.
        Settings all;
        // Everything is read into a separate object and just the three logon fields are copied, so
        // the other values stay as the first load left them. If this second load fails, nothing is
        // reported and the logon fields keep what they had.
        if (file_.LoadSettings(all)) {
            settings_.smtpUserName = all.smtpUserName;
            settings_.smtpPassword = all.smtpPassword;
            settings_.smtpPasswordUnreadable = all.smtpPasswordUnreadable;
        }
    } else {
        // The dialog itself is still under construction and not on screen, so the error box
        // belongs to its parent.
        Check(parentWidget(), false, loaded.message);
    }
    ShowSettings();
}

void TSettingsForm::ShowSettings() {
    proxyServer_->setText(QString::fromStdString(settings_.proxy));
    port_->setText(QString::fromStdString(settings_.port));
    proxyUser_->setText(QString::fromStdString(settings_.proxyUserName));
    proxyPassword_->setText(QString::fromStdString(settings_.proxyPassword));
    maxRetry_->setValue(SpinValue(settings_.ftpRetries, kMinFtpRetries, kMaxFtpRetries));
    passive_->setChecked(settings_.ftpPassiveMode);
    timeOut_->setValue(SpinValue(settings_.httpTimeOut, kMinHttpTimeOut, kMaxHttpTimeOut));
    sitesAtOnce_->setValue(SpinValue(settings_.sitesAtOnce, kMinSitesAtOnce, kMaxSitesAtOnce));
    retries_->setValue(SpinValue(settings_.retries, kMinRetries, kMaxRetries));
    showHints_->setChecked(settings_.showHints);
    resetToNo_->setChecked(settings_.resetToNoPost);
    smtp_->setText(QString::fromStdString(settings_.smtp));
    email_->setText(QString::fromStdString(settings_.email));
    name_->setText(QString::fromStdString(settings_.name));
    smtpUser_->setText(QString::fromStdString(settings_.smtpUserName));
    smtpPassword_->setText(QString::fromStdString(settings_.smtpPassword));
    // A stored password this computer cannot read shows empty, says so, and
    // stays stored until a new one is typed.
    const QString unreadable = "Stored, but unreadable here: enter it again";
    proxyPassword_->setPlaceholderText(settings_.proxyPasswordUnreadable.empty() ? QString()
                                                                                 : unreadable);
    smtpPassword_->setPlaceholderText(settings_.smtpPasswordUnreadable.empty() ? QString()
                                                                               : unreadable);
    proxyPasswordTyped_ = smtpPasswordTyped_ = false;
    ShowServices(settings_);
}

void TSettingsForm::ShowServices(const Settings& from) {
    const Settings defaults;
    const std::pair<QLineEdit*, std::string Settings::*> fields[] = {
        {updateUrl_, &Settings::updateUrl},         {bhsServer_, &Settings::bhsServer},
        {simtelMailbox_, &Settings::simtelMailbox}, {makerSmtp_, &Settings::makerSmtp},
        {submissionsMailbox_, &Settings::submissionsMailbox}, {homePage_, &Settings::homePage},
        {makerHomePage_, &Settings::makerHomePage},
    };
    for (const auto& [edit, field] : fields) {
        edit->setText(QString::fromStdString(from.*field));
        edit->setPlaceholderText(QString::fromStdString(defaults.*field));
        edit->setCursorPosition(0);
    }
}

void TSettingsForm::ReadControls() {
    // A value typed into a spin field but not yet confirmed counts too.
    maxRetry_->interpretText();
    timeOut_->interpretText();
    sitesAtOnce_->interpretText();
    retries_->interpretText();
    settings_.proxy = proxyServer_->text().toStdString();
    settings_.port = port_->text().toStdString();
    settings_.proxyUserName = proxyUser_->text().toStdString();
    settings_.proxyPassword = proxyPassword_->text().toStdString();
    settings_.ftpRetries = maxRetry_->value();
    settings_.ftpPassiveMode = passive_->isChecked();
    settings_.httpTimeOut = timeOut_->value();
    settings_.sitesAtOnce = sitesAtOnce_->value();
    settings_.retries = retries_->value();
    settings_.showHints = showHints_->isChecked();
    settings_.resetToNoPost = resetToNo_->isChecked();
    settings_.smtp = smtp_->text().toStdString();
    settings_.email = email_->text().toStdString();
    settings_.name = name_->text().toStdString();
    settings_.smtpUserName = smtpUser_->text().toStdString();
    settings_.smtpPassword = smtpPassword_->text().toStdString();
    settings_.updateUrl = updateUrl_->text().toStdString();
    settings_.bhsServer = bhsServer_->text().toStdString();
    settings_.simtelMailbox = simtelMailbox_->text().toStdString();
    settings_.makerSmtp = makerSmtp_->text().toStdString();
    settings_.submissionsMailbox = submissionsMailbox_->text().toStdString();
    settings_.homePage = homePage_->text().toStdString();
    settings_.makerHomePage = makerHomePage_->text().toStdString();
    // Whatever the user typed, even an emptied field, replaces a stored
    // password that could not be read.
    if (proxyPasswordTyped_) settings_.proxyPasswordUnreadable.clear();
    if (smtpPasswordTyped_) settings_.smtpPasswordUnreadable.clear();
}

// Shows a line of text above the pages, or hides it when reason is empty, and fits the height of
// the dialog to it.
void TSettingsForm::SetReason(const QString& reason) {
    reason_->setText(reason);
    reason_->setVisible(!reason.isEmpty());
    // The dialog keeps its width; the line takes the height it needs.
    layout()->activate();
    const int w = width();
    // A wrapped label gets taller as it gets narrower, so the height is asked for at the present
    // width. The plain size hint serves when no item in the layout depends on width.
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w)
                                                : layout()->totalSizeHint().height();
    // Replaces the earlier fixed size, so the dialog grows for a long reason and shrinks again
    // when it is cleared, while the border still cannot be dragged.
    setFixedSize(w, h);
}

// isVisible() also needs the dialog itself to be on screen, so this gives an empty string until
// the dialog is shown, even if a reason has been set.
QString TSettingsForm::Reason() const { return reason_->isVisible() ? reason_->text() : QString(); }

// Closes the dialog only after both saves have worked. If one fails, its message is shown and the
// dialog stays open with the entries intact. The saves are separate: when the logon fails, the
// other settings have already been stored.
void TSettingsForm::OkBtnClick() {
    ReadControls();
    // Takes effect at once, ahead of the saves and whatever their outcome.
    SetHintsEnabled(settings_.showHints);
    const Status saved = file_.SaveDialogSettings(settings_);
    if (!Check(this, saved.ok, saved.message)) return;
    const Status logon = file_.SaveSmtpLogon(settings_);
    if (!Check(this, logon.ok, logon.message)) return;
    accept();
}

void TSettingsForm::showEvent(QShowEvent* event) {
    // Centres on the first showing only, so a dialog that is hidden and shown again stays where
    // the user moved it.
    if (!centred_) {
        centred_ = true;
        CenterOnScreen(this);
    }
    QDialog::showEvent(event);
}

// Can be called repeatedly with the same value: switching on with no blocker deletes a null
// pointer, which does nothing, and switching off twice keeps the one blocker. Without an
// application object there is nothing to filter, and hints stay on.
void TSettingsForm::SetHintsEnabled(bool on) {
    if (on) {
        // Destroying a QObject also removes it as an event filter, so no separate call is needed.
        delete hintBlocker.data();
        return;
    }
    if (hintBlocker || !qApp) return;
    // The application is its parent and deletes it at the end if hints are still off.
    hintBlocker = new HintBlocker(qApp);
    // A filter on the application object sees events before the widgets they are meant for, so one
    // blocker covers every window.
    qApp->installEventFilter(hintBlocker);
    // The filter stops only new requests; a tip already on screen has to be hidden here.
    QToolTip::hideText();
}

// Also true before SetHintsEnabled() has ever been called, so hints start out on.
bool TSettingsForm::HintsEnabled() { return hintBlocker.isNull(); }

}  // namespace kx::ui
