// The small dialogs and the prompter, driven through their controls as a
// user drives them.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "platform/IniFile.h"
#include "platform/SecretBox.h"
#include "platform/UserSettingsStore.h"
#include "ui/AboutBox.h"
#include "ui/ContributeForm.h"
#include "ui/DataUpdateForm.h"
#include "ui/MassChangeForm.h"
#include "ui/MatchUpForm.h"
#include "ui/SimtelPassForm.h"
#include "ui/ErrorForm.h"
#include "ui/Prompter.h"
#include "workspace/Product.h"
// GCC 12 takes the copy of an optional QString in the scripted prompter for
// a read of uninitialised memory; it is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "ScriptedPrompter.h"
#pragma GCC diagnostic pop
#include "ui/SettingsForm.h"
#include "support/ModalDriver.h"
#include "support/Widgets.h"
#include "ui/SiteEntryForm.h"
#include "workspace/Settings.h"
#include "ui/AppState.h"
#include "ui/MainWindow.h"
#include "ui/SubmissionVerifyForm.h"
#include "sitelist/SiteListEdits.h"
#include "ui/SubmitPage.h"
#include "platform/TextFiles.h"
#include "workspace/Workspace.h"

using kx::ui::Prompter;
using kx::ui::TAboutBox;
using kx::ui::TErrorForm;
using kx::ui::TSettingsForm;
using kx::ui::TSiteEntryFrm;

// Failure messages show core texts as they are.
namespace QTest {
// QCOMPARE calls this to print a std::string in a failure message and frees the result with
// delete[], which is why the text is copied with qstrdup. The printed text ends at the first NUL;
// the comparison itself still covers the whole string.
template <>
inline char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
}  // namespace QTest

using kxtest::ClippedText;
using kxtest::Find;
using kxtest::OnModal;

namespace {

// Some dialogs size their buttons below the style's minimum (the about box's
// one-letter button): a button needs only the room of its text.
const kxtest::FitRules kFit{.buttonsAtPreferredWidth = false};

// A scratch workspace: the per-user store, the secret box and the settings
// file of a program directory inside it (`programSub` names a directory that
// is never created, for a settings file that cannot be written).
class Workspace {
public:
    // With no argument the program directory is the scratch directory itself, which exists. With
    // "no such directory" the path becomes <tmp>/no such directory/, and since nothing creates it,
    // a later write to the settings file fails. Both forms end in a slash.
    explicit Workspace(const QString& programSub = QString())
        : store_((tmp_.path() + "/user.ini").toStdString()),
          box_(store_),
          programDir_(tmp_.path() + "/" + (programSub.isEmpty() ? "" : programSub + "/")),
          file_(programDir_.toStdString(), box_) {}

    kx::SettingsFile& File() { return file_; }
    QString Path() const { return QString::fromStdString(file_.Path()); }

    // Reads the file anew at each call, so a check sees what is on disk and not what a dialog or a
    // record holds. A file that cannot be read ends the whole test run through qFatal, so a test
    // that is not sure of the file checks QFile::exists first.
    kx::IniFile Ini() const {
        kx::IniFile ini(file_.Path());
        if (!ini.Load()) qFatal("cannot read %s", file_.Path().c_str());
        return ini;
    }
    // The fallback text tells a key that is absent from one stored empty: an empty SMTP gives "",
    // while an address that was never written gives "<missing>".
    std::string Value(const char* key) const { return Ini().ReadString("SETTINGS", key, "<missing>"); }

    // Gives an empty array when the file cannot be opened, so a comparison with the expected bytes
    // fails in the normal way instead of ending the run.
    QByteArray Bytes() const {
        QFile f(Path());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }
    // Replaces the whole file. It is opened without the text flag, so the \r\n in the tests'
    // literals reach the disk unchanged on every platform. The program directory must exist, or
    // the run ends here.
    void Write(const QByteArray& bytes) const {
        QFile f(Path());
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(Path()));
    }

private:
    // The order of these members matters. Each is built from those above it: the store from the
    // directory, the box from the store, the settings file from the path and the box. Destruction
    // runs the other way, so the directory is removed last.
    QTemporaryDir tmp_;
    kx::UserSettingsStore store_;
    kx::SecretBox box_;
    QString programDir_;
    kx::SettingsFile file_;
};

// Counts the tool tip requests that reach it.
class ToolTipProbe : public QWidget {
public:
    int toolTips = 0;

protected:
    // The request is counted and reported as handled without going on to QWidget, so no real tool
    // tip window opens during a test. A request stopped on its way here leaves the count as it
    // was, which is how the hints test sees the switch work.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            ++toolTips;
            return true;
        }
        return QWidget::event(e);
    }
};

// Sends the event through the application, as Qt does for a real hover, so that event filters see
// it first; calling event() directly would pass them by. sendEvent returns after delivery, so the
// caller can read the count at once.
void AskForToolTip(QWidget* w) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &help);
}

// Puts a dialog on the (offscreen) screen and renders it; KX_GRAB_DIR keeps
// the picture for a look by eye.
QImage ShowAndGrab(QWidget* dialog, const QString& file) {
    dialog->show();
    // The picture is measured in device pixels, so on a scaled screen it is larger than
    // dialog->size() by the device pixel ratio.
    const QImage image = dialog->grab().toImage();
    if (qEnvironmentVariableIsSet("KX_GRAB_DIR"))
        image.save(QDir(qEnvironmentVariable("KX_GRAB_DIR")).filePath(file));
    return image;
}

// The label whose buddy is `field`: the caption of a text or number field.
QString CaptionOf(const QWidget* group, const QWidget* field) {
    // Only labels inside the given group are searched, so a caption placed in another group is not
    // found. No match gives an empty string, which then differs from the expected caption and
    // fails the caller's comparison.
    for (QLabel* label : group->findChildren<QLabel*>())
        if (label->buddy() == field) return label->text();
    return {};
}

// The group is matched by the title the user sees and the control by its object name. The caption
// is the text of the buddy label, or for a check box its own text.
struct ControlRow {
    const char* group;
    const char* name;
    const char* caption;
};

// Every control of the dialog with its group and caption.
const ControlRow kSettingsControls[] = {
    {"HTTP Proxy Server Info (If any):", "HTTPproxyServerEdit", "Proxy Server:"},
    {"HTTP Proxy Server Info (If any):", "portedit", "Proxy Port:"},
    {"HTTP Proxy Server Info (If any):", "HTTPproxyUserNameEdit", "Proxy UserName:"},
    {"HTTP Proxy Server Info (If any):", "HTTPproxyPasswordEdit", "Proxy Password:"},
    {"FTP Settings:", "MaxRetrySpin", "Maximum retries:"},
    {"FTP Settings:", "PassiveChk", "Passive Mode (Firewalls)"},
    {"HTTP Settings:", "HTTPTimeOutSpin", "Time out Seconds:"},
    {"Misc. Settings:", "ShowHintsChk", "Show Hints"},
    {"Misc. Settings:", "ResetToNOChk", "Reset post to 'N' in site list for successfull submissions"},
    {"Email Settings:", "smtpedit", "SMTP Server:"},
    {"Email Settings:", "emailedit", "Email Address:"},
    {"Email Settings:", "nameedit", "Your Name:"},
    {"Email Settings:", "smtpuseredit", "SMTP User Name:"},
    {"Email Settings:", "smtppasswordedit", "SMTP Password:"},
};

// The services page: each address field, its caption, its key and a value
// a user might give it.
struct ServiceRow {
    const char* name;
    const char* caption;
    const char* key;
    // A pointer to a member lets one row work on any record: held.*row.field and
    // defaults.*row.field read the same address from two different Settings objects.
    std::string kx::Settings::*field;
    const char* typed;
};
// Each row ties a field on the page to its key in the file and its member in the record, so the
// tests can loop over the page. A new address field needs a row here to be covered.
const ServiceRow kServiceFields[] = {
    {"UpdateURLEdit", "Site Data Update:", "UpdateURL", &kx::Settings::updateUrl,
     "https://data.acme.test/kxsites.zip"},
    {"BHSServerEdit", "BHS Server:", "BHSServer", &kx::Settings::bhsServer, "http://bhs.acme.test"},
    {"SimtelMailboxEdit", "Simtel Mailbox:", "SimtelMailbox", &kx::Settings::simtelMailbox, "up@simtel.test"},
    {"MakerSMTPEdit", "Maker's Mail Server:", "MakerSMTP", &kx::Settings::makerSmtp, "mail.acme.test:587"},
    {"SubmissionsMailboxEdit", "Submissions Mailbox:", "SubmissionsMailbox", &kx::Settings::submissionsMailbox,
     "sites@acme.test"},
    {"HomePageEdit", "Kestrix Home Page:", "HomePage", &kx::Settings::homePage, "https://kestrix.test/"},
    {"MakerHomePageEdit", "Talvoro Home Page:", "MakerHomePage", &kx::Settings::makerHomePage,
     "https://talvoro.test/"},
};

// The text fields that must be blank when there is no settings file. The port field is left out
// because it starts at "80".
const char* const kTextFields[] = {"HTTPproxyServerEdit", "HTTPproxyUserNameEdit",
                                   "HTTPproxyPasswordEdit", "smtpedit", "emailedit",
                                   "nameedit", "smtpuseredit", "smtppasswordedit"};

// Empties the field first, since typed keys are added to what is there. The text goes in as key
// events, so input limits of the field apply as they do for a user; setText would get round some
// of them.
void SetText(QWidget* dialog, const char* name, const QString& text) {
    QLineEdit* edit = Find<QLineEdit>(dialog, name);
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The callers show the dialog first and read its result() afterwards. The dialogs are not run with
// exec() here, so control comes straight back after the click.
void ClickOk(QWidget* dialog) { QTest::mouseClick(Find<QPushButton>(dialog, "OkBtn"), Qt::LeftButton); }

}  // namespace

// Qt Test runs each private slot as a test of its own, apart from init, cleanup and the _data
// slots. A QVERIFY or QCOMPARE that fails returns from the slot at once, so the later lines of a
// test may rely on the earlier checks.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // init runs before and cleanup after every test, also after one that failed half way. The
    // hints switch is shared by the whole program and outlives a dialog, so without the reset one
    // test that stores ShowHints=0 would leave tool tips off for those that follow.
    void init() { TSettingsForm::SetHintsEnabled(true); }
    void cleanup() { TSettingsForm::SetHintsEnabled(true); }

    // Compares the widgets of a freshly built dialog with the two tables above. The dialog is
    // never shown: titles, captions and ranges are there once the constructor has run.
    void settingsDialogHasItsGroupsAndControls() {
        Workspace ws;
        kx::Settings held;
        TSettingsForm dlg(ws.File(), held);
        QCOMPARE(dlg.windowTitle(), QString("Settings"));
        QVERIFY(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(dlg.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));

        auto* pages = Find<QTabWidget>(&dlg, "MailSendingPageControl");
        QCOMPARE(pages->count(), 2);
        QCOMPARE(pages->widget(0)->objectName(), QString("SettingsSheet"));
        QCOMPARE(pages->tabText(0), QString("Settings"));
        QCOMPARE(pages->widget(1)->objectName(), QString("ServicesSheet"));
        QCOMPARE(pages->tabText(1), QString("Services"));
        for (const ServiceRow& row : kServiceFields) {
            auto* group = Find<QGroupBox>(pages->widget(1), "ServicesGroup");
            // The search starts from the group and not from the dialog, so a field that has moved
            // out of the group counts as missing.
            QWidget* control = group->findChild<QLineEdit*>(row.name);
            QVERIFY2(control, row.name);
            QCOMPARE(CaptionOf(group, control), QString(row.caption));
            QVERIFY2(!control->toolTip().isEmpty(), row.name);
        }
        QCOMPARE(Find<QPushButton>(&dlg, "OkBtn")->text(), QString("&Ok"));
        QCOMPARE(Find<QPushButton>(&dlg, "CancelBtn")->text(), QString("&Cancel"));

        QStringList titles;
        for (QGroupBox* g : pages->widget(0)->findChildren<QGroupBox*>()) titles << g->title();
        // The control table names five different groups, so a sixth group box on the page fails
        // here even if every listed control is in place.
        QCOMPARE(titles.size(), 5);
        for (const ControlRow& row : kSettingsControls) {
            QGroupBox* group = nullptr;
            // Groups are found by title. If none matches, the pointer stays null and the check
            // below stops the test before it is used.
            for (QGroupBox* g : pages->widget(0)->findChildren<QGroupBox*>())
                if (g->title() == row.group) group = g;
            QVERIFY2(group, row.group);
            QWidget* control = group->findChild<QWidget*>(row.name);
            QVERIFY2(control, row.name);
            // A check box carries its caption itself; the other controls take theirs from the
            // label that names them as buddy.
            const QString caption = qobject_cast<QCheckBox*>(control)
                                        ? qobject_cast<QCheckBox*>(control)->text()
                                        : CaptionOf(group, control);
            QCOMPARE(caption, QString(row.caption));
            QVERIFY2(!control->toolTip().isEmpty(), row.name);
        }
        for (const char* masked : {"HTTPproxyPasswordEdit", "smtppasswordedit"})
            QCOMPARE(Find<QLineEdit>(&dlg, masked)->echoMode(), QLineEdit::Password);
        for (const char* logon : {"smtpuseredit", "smtppasswordedit"})
            QVERIFY(Find<QWidget>(&dlg, logon)->toolTip().contains("logon"));

        auto* retries = Find<QSpinBox>(&dlg, "MaxRetrySpin");
        auto* timeOut = Find<QSpinBox>(&dlg, "HTTPTimeOutSpin");
        QCOMPARE(retries->singleStep(), 1);
        QCOMPARE(timeOut->singleStep(), 1);
        // A value from outside a range lands on the nearest bound.
        retries->setValue(99);
        QCOMPARE(retries->value(), 50);
        retries->setValue(-4);
        QCOMPARE(retries->value(), 0);
        timeOut->setValue(5);
        QCOMPARE(timeOut->value(), 10);
        timeOut->setValue(99);
        QCOMPARE(timeOut->value(), 60);
    }

    // Opens the dialog on a record full of old values while no settings file exists, then clicks
    // Ok without touching a control. This pins down the defaults, and which keys a first save
    // writes and in what order.
    void settingsWithoutFileShowsDefaultsAndOkCreatesIt() {
        Workspace ws;
        QVERIFY(!QFile::exists(ws.Path()));
        kx::Settings held;
        // These values differ from the defaults, so the checks below can pass only if opening the
        // dialog replaced them. LastAppLoaded and the grid lines flag are set to show the
        // opposite, that they are left alone.
        held.smtp = "left.over";
        held.port = "8080";
        held.ftpRetries = 7;
        held.showHints = false;
        held.lastAppLoaded = "Some App";
        held.useGridLines = true;
        held.smtpUserName = "old user";

        // The constructor already reads the settings into both the controls and the record;
        // nothing has to be shown or clicked for the checks that follow.
        TSettingsForm dlg(ws.File(), held);
        QCOMPARE(Find<QLineEdit>(&dlg, "portedit")->text(), QString("80"));
        QCOMPARE(Find<QSpinBox>(&dlg, "MaxRetrySpin")->value(), 3);
        QCOMPARE(Find<QSpinBox>(&dlg, "HTTPTimeOutSpin")->value(), 60);
        QVERIFY(Find<QCheckBox>(&dlg, "ShowHintsChk")->isChecked());
        QVERIFY(Find<QCheckBox>(&dlg, "ResetToNOChk")->isChecked());
        QVERIFY(!Find<QCheckBox>(&dlg, "PassiveChk")->isChecked());
        for (const char* name : kTextFields)
            QVERIFY2(Find<QLineEdit>(&dlg, name)->text().isEmpty(), name);
        // The held record got the defaults; the two keys the dialog does not
        // own stay as they were.
        QCOMPARE(held.smtp, std::string());
        QCOMPARE(held.port, std::string("80"));
        QCOMPARE(held.ftpRetries, 3L);
        QVERIFY(held.showHints);
        QCOMPARE(held.smtpUserName, std::string());
        QCOMPARE(held.lastAppLoaded, std::string("Some App"));
        QVERIFY(held.useGridLines);

        dlg.show();
        ClickOk(&dlg);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        // Ini() below would end the whole run if the file were missing, so this check has to come
        // first.
        QVERIFY(QFile::exists(ws.Path()));
        const kx::IniFile ini = ws.Ini();
        // The comparison covers the order as well as the set of keys. The service addresses and
        // Retries are absent because they still have their defaults, and the last application and
        // grid lines are absent although the record holds values for them.
        const std::vector<std::string> order = {
            "SMTP", "EMAIL", "NAME", "PROXY", "PROXYUSERNAME", "PROXYPASSWORD", "PORT",
            "FTPRetries", "HTTPTimeOut", "ShowHints", "ResetToNoPost", "FTPPassiveMode",
            "SitesAtOnce", "SMTPUSER", "SMTPPASSWORD"};
        QCOMPARE(ini.Keys("SETTINGS"), order);
        QCOMPARE(ws.Value("PORT"), std::string("80"));
        QCOMPARE(ws.Value("FTPRetries"), std::string("3"));
        QCOMPARE(ws.Value("HTTPTimeOut"), std::string("60"));
        QCOMPARE(ws.Value("ShowHints"), std::string("1"));
        QCOMPARE(ws.Value("ResetToNoPost"), std::string("1"));
        QCOMPARE(ws.Value("FTPPassiveMode"), std::string("0"));
        // An empty password is stored as a plain empty value, without the ENC1: mark a real one
        // gets. An absent key would read "<missing>" and fail.
        for (const char* key : {"SMTP", "EMAIL", "NAME", "PROXY", "PROXYUSERNAME",
                                "PROXYPASSWORD", "SMTPUSER", "SMTPPASSWORD"})
            QCOMPARE(ws.Value(key), std::string());
    }

    // Changes controls on the first page and follows the values into the record, into the file and
    // into a second dialog. The passwords and the service addresses have tests of their own.
    void settingsOkStoresEveryControl() {
        Workspace ws;
        kx::Settings held;
        TSettingsForm dlg(ws.File(), held);
        dlg.show();
        SetText(&dlg, "HTTPproxyServerEdit", "proxy.example.net");
        // The blank at the end is typed on purpose: the record keeps "3128 " as typed, while the
        // value read back from the file is "3128".
        SetText(&dlg, "portedit", "3128 ");
        SetText(&dlg, "HTTPproxyUserNameEdit", "pat");
        SetText(&dlg, "smtpedit", "mail.example.net");
        SetText(&dlg, "emailedit", "pat@example.net");
        SetText(&dlg, "nameedit", "Pat Doe");
        Find<QSpinBox>(&dlg, "MaxRetrySpin")->setValue(12);
        // Typed into the spin field and not confirmed: Ok still takes it.
        auto* timeOut = Find<QSpinBox>(&dlg, "HTTPTimeOutSpin");
        // Selecting first makes the digits replace the 60 shown by default instead of joining it.
        // After the "2" the field is for a moment below its minimum of 10, which a spin box allows
        // while typing; the finished 25 is in range.
        timeOut->selectAll();
        QTest::keyClicks(timeOut, "25");
        // A click toggles, so the outcome rests on the defaults: passive mode goes from off to on,
        // and the reset box from on to off. If a default changes, the expected values below change
        // with it.
        Find<QCheckBox>(&dlg, "PassiveChk")->click();
        Find<QCheckBox>(&dlg, "ResetToNOChk")->click();
        // The most a run takes at once.
        Find<QSpinBox>(&dlg, "SitesAtOnceSpin")->setValue(32);
        // This is not the FTP retry count of MaxRetrySpin. The two are stored as Retries and
        // FTPRetries, and the different values 4 and 12 would show a mix-up.
        Find<QSpinBox>(&dlg, "RetriesSpin")->setValue(4);
        ClickOk(&dlg);

        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(held.sitesAtOnce, 32L);
        QCOMPARE(ws.Value("SitesAtOnce"), std::string("32"));
        QCOMPARE(held.retries, 4L);
        QCOMPARE(ws.Value("Retries"), std::string("4"));
        QCOMPARE(held.proxy, std::string("proxy.example.net"));
        QCOMPARE(held.port, std::string("3128 "));
        QCOMPARE(held.ftpRetries, 12L);
        QCOMPARE(held.httpTimeOut, 25L);
        QVERIFY(held.ftpPassiveMode);
        QVERIFY(!held.resetToNoPost);
        QCOMPARE(ws.Value("PROXY"), std::string("proxy.example.net"));
        QCOMPARE(ws.Value("PORT"), std::string("3128"));  // profile reads drop blanks
        QCOMPARE(ws.Value("PROXYUSERNAME"), std::string("pat"));
        QCOMPARE(ws.Value("SMTP"), std::string("mail.example.net"));
        QCOMPARE(ws.Value("EMAIL"), std::string("pat@example.net"));
        QCOMPARE(ws.Value("NAME"), std::string("Pat Doe"));
        QCOMPARE(ws.Value("FTPRetries"), std::string("12"));
        QCOMPARE(ws.Value("HTTPTimeOut"), std::string("25"));
        QCOMPARE(ws.Value("FTPPassiveMode"), std::string("1"));
        QCOMPARE(ws.Value("ResetToNoPost"), std::string("0"));

        // The next opening shows what was stored.
        kx::Settings again;
        TSettingsForm next(ws.File(), again);
        QCOMPARE(Find<QLineEdit>(&next, "smtpedit")->text(), QString("mail.example.net"));
        QCOMPARE(Find<QSpinBox>(&next, "HTTPTimeOutSpin")->value(), 25);
        QVERIFY(Find<QCheckBox>(&next, "PassiveChk")->isChecked());
    }

    // The services page shows the stored addresses (a default where the file
    // has none), Ok stores what was typed under the existing keys and
    // leaves a default unwritten, Cancel stores nothing, Defaults puts the
    // program's own addresses back.
    void settingsServicesPageRoundTrip() {
        Workspace ws;
        // UpdateURL is the one address the file holds, so it must win over the default; the other
        // six must show their defaults. The SMTP line belongs to the other page and is there to
        // show that Ok keeps it.
        ws.Write("[SETTINGS]\r\nUpdateURL=http://old.acme.test/kxsites.zip\r\nSMTP=mail.acme.test\r\n");
        // A newly built Settings holds the program's own addresses. Comparing with it keeps the
        // test free of copies of them.
        const kx::Settings defaults;
        {
            kx::Settings held;
            // A value that is neither the default nor in the file. If it survived the opening, the
            // dialog would be showing the caller's record instead of the file.
            held.bhsServer = "http://left.over";
            TSettingsForm dlg(ws.File(), held);
            QCOMPARE(Find<QLineEdit>(&dlg, "UpdateURLEdit")->text(), QString("http://old.acme.test/kxsites.zip"));
            QCOMPARE(held.updateUrl, std::string("http://old.acme.test/kxsites.zip"));
            // Re-read from the file, as every key of the dialog is.
            QCOMPARE(held.bhsServer, defaults.bhsServer);
            for (const ServiceRow& row : kServiceFields) {
                if (std::string(row.key) == "UpdateURL") continue;
                QCOMPARE(Find<QLineEdit>(&dlg, row.name)->text(), QString::fromStdString(defaults.*row.field));
            }
            dlg.show();
            SetText(&dlg, "BHSServerEdit", "http://typed.but.cancelled");
            // Cancel comes after real typing, so both the file and the record are checked for
            // leaks: the key must still be absent and the record must hold what the opening read.
            QTest::mouseClick(Find<QPushButton>(&dlg, "CancelBtn"), Qt::LeftButton);
            QCOMPARE(ws.Value("BHSServer"), std::string("<missing>"));
            QCOMPARE(held.bhsServer, defaults.bhsServer);
        }
        {
            // Each block has its own record and dialog, and the dialog is gone before the next
            // block opens one. Only the file carries state from block to block.
            kx::Settings held;
            TSettingsForm dlg(ws.File(), held);
            dlg.show();
            // HomePage is the field left untouched. It shows that Ok does not write an address
            // that equals its default and has no key in the file yet.
            for (const ServiceRow& row : kServiceFields)
                if (std::string(row.key) != "HomePage") SetText(&dlg, row.name, row.typed);
            ClickOk(&dlg);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            for (const ServiceRow& row : kServiceFields) {
                const bool typed = std::string(row.key) != "HomePage";
                QCOMPARE(held.*row.field, typed ? std::string(row.typed) : defaults.*row.field);
                QCOMPARE(ws.Value(row.key), typed ? std::string(row.typed) : std::string("<missing>"));
            }
            QCOMPARE(ws.Value("SMTP"), std::string("mail.acme.test"));
        }
        {
            // What the program reads at start is what was stored.
            kx::Settings loaded;
            // Reads the file without a dialog. HomePage is left out because the file has no key
            // for it.
            QVERIFY(ws.File().LoadSettings(loaded));
            for (const ServiceRow& row : kServiceFields)
                if (std::string(row.key) != "HomePage") QCOMPARE(loaded.*row.field, std::string(row.typed));
        }
        {
            kx::Settings held;
            TSettingsForm dlg(ws.File(), held);
            QCOMPARE(Find<QLineEdit>(&dlg, "MakerSMTPEdit")->text(), QString("mail.acme.test:587"));
            dlg.show();
            // The file now holds six of the seven addresses, as typed in the second block, so the
            // button has something to undo.
            QTest::mouseClick(Find<QPushButton>(&dlg, "ServicesDefaultsBtn"), Qt::LeftButton);
            for (const ServiceRow& row : kServiceFields)
                QCOMPARE(Find<QLineEdit>(&dlg, row.name)->text(), QString::fromStdString(defaults.*row.field));
            ClickOk(&dlg);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            // A key the file holds follows the field, also back to the default.
            for (const ServiceRow& row : kServiceFields) {
                QCOMPARE(held.*row.field, defaults.*row.field);
                // The six keys already in the file must be overwritten with the defaults; skipping
                // them as unchanged defaults would bring the old addresses back at the next start.
                // HomePage was never written and stays absent.
                const bool stored = std::string(row.key) != "HomePage";
                QCOMPARE(ws.Value(row.key), stored ? defaults.*row.field : std::string("<missing>"));
            }
        }
    }

    void settingsOutOfRangeValuesShowAndStoreTheBound() {
        Workspace ws;
        // The time out of 5 is below its minimum and shows as 10. The retries are in hexadecimal:
        // 0x63 is 6 * 16 + 3 = 99, above the maximum, and show as 50. Reading only the leading 0
        // would give 0 instead.
        ws.Write("[SETTINGS]\r\nHTTPTimeOut=5\r\nFTPRetries=0x63\r\nLastAppLoaded=Tool\r\n");
        kx::Settings held;
        TSettingsForm dlg(ws.File(), held);
        QCOMPARE(Find<QSpinBox>(&dlg, "HTTPTimeOutSpin")->value(), 10);
        QCOMPARE(Find<QSpinBox>(&dlg, "MaxRetrySpin")->value(), 50);
        // The record already has the bound after opening, before any Ok. A caller that cancels
        // therefore works with 10 and not with the 5 in the file.
        QCOMPARE(held.httpTimeOut, 10L);

        dlg.show();
        ClickOk(&dlg);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(held.httpTimeOut, 10L);
        QCOMPARE(held.ftpRetries, 50L);
        QCOMPARE(ws.Value("HTTPTimeOut"), std::string("10"));
        QCOMPARE(ws.Value("FTPRetries"), std::string("50"));
        // The dialog has no control for this key, and its save must leave the key in place.
        QCOMPARE(ws.Value("LastAppLoaded"), std::string("Tool"));
    }

    void settingsCancelStoresNothing() {
        Workspace ws;
        // The comment line, the lower-case key and the unusual selection of keys would hardly
        // survive a rewrite of the file, so comparing the bytes shows that Cancel did not write at
        // all. The lower-case smtp is still read, as the record shows below.
        const QByteArray before =
            "; kept by hand\r\n[SETTINGS]\r\nsmtp=mail.before.net\r\nPORT=8080\r\n"
            "ShowHints=0\r\nHTTPTimeOut=30\r\n";
        ws.Write(before);
        kx::Settings held;
        TSettingsForm dlg(ws.File(), held);
        dlg.show();
        SetText(&dlg, "smtpedit", "mail.after.net");
        SetText(&dlg, "portedit", "99");
        SetText(&dlg, "HTTPproxyPasswordEdit", "typed");
        SetText(&dlg, "smtppasswordedit", "typed too");
        Find<QCheckBox>(&dlg, "ShowHintsChk")->click();
        Find<QSpinBox>(&dlg, "HTTPTimeOutSpin")->setValue(45);
        QTest::mouseClick(Find<QPushButton>(&dlg, "CancelBtn"), Qt::LeftButton);

        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(ws.Bytes(), before);
        // What the opening read from the file stays in the record.
        QCOMPARE(held.smtp, std::string("mail.before.net"));
        QCOMPARE(held.port, std::string("8080"));
        QCOMPARE(held.httpTimeOut, 30L);
        QVERIFY(!held.showHints);
        // The file says ShowHints=0 and the record took that over, yet tool tips are still on:
        // opening the dialog and cancelling it does not touch the switch for the program.
        QVERIFY(TSettingsForm::HintsEnabled());
    }

    // Follows two passwords from the fields into the file and back. The record and the fields work
    // with the clear text; only the stored form is protected.
    void settingsPasswordsAreStoredProtectedAndShownAgain() {
        Workspace ws;
        const QString proxySecret = "pr0xy-S3cret";
        const QString smtpSecret = "m4il-S3cret";
        {
            kx::Settings held;
            TSettingsForm dlg(ws.File(), held);
            dlg.show();
            SetText(&dlg, "HTTPproxyPasswordEdit", proxySecret);
            SetText(&dlg, "smtpuseredit", "mailer");
            SetText(&dlg, "smtppasswordedit", smtpSecret);
            ClickOk(&dlg);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(held.proxyPassword, proxySecret.toStdString());
            QCOMPARE(held.smtpUserName, std::string("mailer"));
            QCOMPARE(held.smtpPassword, smtpSecret.toStdString());
        }
        const QByteArray bytes = ws.Bytes();
        // Searches the raw bytes of the whole file, so a clear password would be found under
        // whatever key or in whatever line it had been written.
        QVERIFY(!bytes.contains(proxySecret.toUtf8()));
        QVERIFY(!bytes.contains(smtpSecret.toUtf8()));
        // The mark at the front shows that the stored value is the protected form. The SMTP user
        // name is no secret and is stored as typed.
        QVERIFY(QString::fromStdString(ws.Value("PROXYPASSWORD")).startsWith("ENC1:"));
        QVERIFY(QString::fromStdString(ws.Value("SMTPPASSWORD")).startsWith("ENC1:"));
        QCOMPARE(ws.Value("SMTPUSER"), std::string("mailer"));

        kx::Settings again;
        TSettingsForm next(ws.File(), again);
        // The fields get the clear password back, masked on screen. If they were filled with the
        // stored text, the next Ok would protect it a second time.
        QCOMPARE(Find<QLineEdit>(&next, "HTTPproxyPasswordEdit")->text(), proxySecret);
        QCOMPARE(Find<QLineEdit>(&next, "smtpuseredit")->text(), QString("mailer"));
        QCOMPARE(Find<QLineEdit>(&next, "smtppasswordedit")->text(), smtpSecret);
        QCOMPARE(again.smtpPassword, smtpSecret.toStdString());
    }

    void settingsUnwritableFileKeepsTheDialogOpen() {
        // The settings file would lie in a directory that does not exist, so every write fails.
        // This needs no changed permissions, which would not stop a test run as root.
        Workspace ws("no such directory");
        // While this object lives it takes the place of the program's prompter and records what
        // would have been shown. The real error dialog would wait for a click and block the test.
        kxtest::ScriptedPrompter prompter;
        kx::Settings held;
        TSettingsForm dlg(ws.File(), held);
        // Opening the dialog when the file cannot be found is no error; only the failed save is
        // reported.
        QVERIFY(prompter.shown.isEmpty());
        dlg.show();
        SetText(&dlg, "smtpedit", "mail.new.net");
        ClickOk(&dlg);

        const QStringList errors = prompter.Shown("ERROR: ");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("Unable to write to " + ws.Path()), qPrintable(errors[0]));
        QVERIFY(dlg.isVisible());
        // Without an accepted result and with the window still open, the user keeps what was typed
        // and can try again.
        QVERIFY(dlg.result() != QDialog::Accepted);
        // Ok puts the typed values into the record before it writes the file, and a failed write
        // does not take them back.
        QCOMPARE(held.smtp, std::string("mail.new.net"));
        QVERIFY(!QFile::exists(ws.Path()));
    }

    // Uses a widget that has nothing to do with the dialog to show that the check box acts on the
    // whole program. The count goes 1, still 1 while hints are off, then 2.
    void settingsShowHintsSwitchesToolTipsEverywhere() {
        Workspace ws;
        ToolTipProbe elsewhere;
        elsewhere.setToolTip("a hint");
        // A first request with hints on proves that the probe counts at all; without it, the
        // unchanged count further down would prove nothing.
        AskForToolTip(&elsewhere);
        QCOMPARE(elsewhere.toolTips, 1);
        {
            kx::Settings held;
            TSettingsForm dlg(ws.File(), held);
            dlg.show();
            Find<QCheckBox>(&dlg, "ShowHintsChk")->click();
            ClickOk(&dlg);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        QVERIFY(!TSettingsForm::HintsEnabled());
        AskForToolTip(&elsewhere);
        QCOMPARE(elsewhere.toolTips, 1);
        QCOMPARE(ws.Value("ShowHints"), std::string("0"));
        {
            kx::Settings held;
            TSettingsForm dlg(ws.File(), held);
            // This dialog starts unchecked because it read ShowHints=0 from the file, so the same
            // click now turns hints on again.
            auto* hints = Find<QCheckBox>(&dlg, "ShowHintsChk");
            QVERIFY(!hints->isChecked());
            dlg.show();
            hints->click();
            ClickOk(&dlg);
        }
        QVERIFY(TSettingsForm::HintsEnabled());
        AskForToolTip(&elsewhere);
        QCOMPARE(elsewhere.toolTips, 2);
    }

    void errorFormShowsItsTexts() {
        const QString second = "The company name you entered is already on the list!";
        // An empty third text stands for the usual instruction; a text of one's own replaces it,
        // as the last form in this test shows.
        TErrorForm plain(nullptr, "COMPANY NAME DUPLICATE", second, QString());
        QCOMPARE(plain.windowTitle(), QString("ERROR"));
        QVERIFY(plain.isModal());
        QVERIFY(plain.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(plain.FirstLine()->text(), QString("COMPANY NAME DUPLICATE"));
        QCOMPARE(plain.FirstLine()->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
        QVERIFY(plain.FirstLine()->font().bold());
        QCOMPARE(plain.SecondLine()->text(), second);
        QVERIFY(plain.SecondLine()->wordWrap());
        QCOMPARE(plain.Instruction()->text(), QString("Please click OK to continue..."));
        const QList<QPushButton*> buttons = plain.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QString("&Ok"));
        QVERIFY(buttons[0]->isDefault());

        // The geometry is read after show(), when the layout has placed the widgets.
        plain.show();
        // The instruction sits beside the button, to its left, right-aligned.
        const QRect text = plain.Instruction()->geometry();
        const QRect ok = plain.OkBtn()->geometry();
        QVERIFY(text.right() < ok.left());
        // Two spans overlap when each starts before the other ends, so this accepts any shared
        // height and does not ask for equal tops.
        QVERIFY(text.top() < ok.bottom() && ok.top() < text.bottom());
        QVERIFY(plain.Instruction()->alignment().testFlag(Qt::AlignRight));
        QTest::keyClick(plain.OkBtn(), Qt::Key_Return);
        QCOMPARE(plain.result(), int(QDialog::Accepted));

        TErrorForm told(nullptr, "FIRST", "second", "Choose another name.");
        QCOMPARE(told.Instruction()->text(), QString("Choose another name."));
    }

    void errorFormGrowsForLongTextsOnly() {
        TErrorForm shortOne(nullptr, "A", "b", QString());
        QString longText;
        // Builds about 1,090 characters, far more than one line holds. The numbers make the words
        // differ, and the blanks give the label places to wrap.
        for (int i = 0; i < 150; ++i) longText += QString("word%1 ").arg(i);
        TErrorForm longOne(nullptr, "A", longText, QString());
        // The width is fixed and the text wraps, so a long text may add height only.
        QCOMPARE(longOne.width(), shortOne.width());
        QVERIFY(longOne.height() > shortOne.height());
        longOne.show();
        QCOMPARE(ClippedText(&longOne, kFit), QString());
    }

    void siteEntryStartsEmptyEveryTimeAndCancelGivesNothing() {
        TSiteEntryFrm dlg;
        dlg.setWindowTitle("New Company Name");
        // The driver has to be set up before exec(), which does not return until the dialog
        // closes. The function runs once the dialog is up and must close it, or the test would
        // hang.
        OnModal([](QWidget* w) {
            auto* edit = Find<QLineEdit>(w, "Edit1");
            QTest::keyClicks(edit, "Acme Tools");
            QTest::keyClick(edit, Qt::Key_Return);  // the default button
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(dlg.Text(), QString("Acme Tools"));

        // Starts with a text the field never holds, so the comparison with an empty string fails
        // if the function did not run at all.
        QString seen = "<not shown>";
        OnModal([&seen](QWidget* w) {
            auto* edit = Find<QLineEdit>(w, "Edit1");
            seen = edit->text();
            QTest::keyClicks(edit, "Other");
            QTest::mouseClick(Find<QPushButton>(w, "CancelBtn"), Qt::LeftButton);
        });
        // This is the same dialog object as before, so the empty field shows that each opening
        // clears the name accepted last time.
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
        QCOMPARE(seen, QString());

        QString caption;
        OnModal([&caption](QWidget* w) {
            caption = w->windowTitle();
            QTest::keyClicks(Find<QLineEdit>(w, "Edit1"), "Typed then dropped");
            QTest::keyClick(w, Qt::Key_Escape);
        });
        // Leaving the dialog gives an empty optional and not an empty string, so a caller can tell
        // giving up from a name, although text had been typed.
        QCOMPARE(TSiteEntryFrm::Ask(nullptr, "New Site Name"), std::optional<QString>());
        QCOMPARE(caption, QString("New Site Name"));

        OnModal([](QWidget* w) {
            // The blank in front is typed on purpose: Ask returns the name as typed and leaves
            // trimming to its caller.
            QTest::keyClicks(Find<QLineEdit>(w, "Edit1"), " Beta Site");
            QTest::mouseClick(Find<QPushButton>(w, "OkBtn"), Qt::LeftButton);
        });
        QCOMPARE(TSiteEntryFrm::Ask(nullptr, "New Application Name"),
                 std::optional<QString>(" Beta Site"));
    }

    void aboutBoxDButtonRequestsTheEngineCheck() {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QString("About ") + kx::kProductName);
        QString all;
        for (QLabel* l : box.findChildren<QLabel*>()) all += l->text() + "\n";
        QVERIFY(all.contains(kx::kProductName));
        QVERIFY(all.contains(kx::kProductVersion));
        QVERIFY(all.contains(kx::kMakerName));

        QPushButton* d = Find<QPushButton>(&box, "DBtn");
        QCOMPARE(d->text(), QString("&D"));
        // Alt+D presses it (Qt's own mnemonic handling does the rest).
        QCOMPARE(d->shortcut(), QKeySequence(Qt::ALT | Qt::Key_D));
        // This button is narrower than the style would make it, which is the reason kFit does not
        // ask for preferred widths.
        QVERIFY(d->width() < box.OkBtn()->width());

        OnModal([](QWidget* w) { QTest::mouseClick(Find<QPushButton>(w, "DBtn"), Qt::LeftButton); });
        // The button closes the box with a result code of its own, so the caller can tell it from
        // a plain Ok and start the check after the box has gone.
        QCOMPARE(box.exec(), TAboutBox::EngineCheckResult);
        QVERIFY(box.EngineCheckRequested());

        OnModal([](QWidget* w) { QTest::mouseClick(Find<QPushButton>(w, "OkBtn"), Qt::LeftButton); });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        // The same box is run twice, so the request from the first run must not be left over in
        // the second.
        QVERIFY(!box.EngineCheckRequested());

    }

    // Each row gives a filter in the Windows form, with descriptions and patterns in turn between
    // bars, and the Qt form expected for it.
    void windowsFileFiltersBecomeQtFilters_data() {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("qt");
        // The patterns come first as given, then the missing spellings in lower or upper case. A
        // pattern in mixed case gets both, so *.TxT gives three; *.* has no letters and is not
        // repeated.
        QTest::newRow("two patterns") << "Programs|*.ZIP;*.EXE"
                                      << "Programs (*.ZIP *.EXE *.zip *.exe)";
        QTest::newRow("two entries") << "Zip files|*.zip|All files|*.*"
                                     << "Zip files (*.zip *.ZIP);;All files (*.*)";
        QTest::newRow("mixed case") << "Text|*.TxT" << "Text (*.TxT *.txt *.TXT)";
        // The description already names its patterns in brackets; that part is dropped, or they
        // would be listed twice.
        QTest::newRow("patterns in the description")
            << "Images (*.bmp)|*.bmp" << "Images (*.bmp *.BMP)";
        QTest::newRow("blanks around patterns") << "Setup| *.exe ; *.msi "
                                                << "Setup (*.exe *.msi *.EXE *.MSI)";
        // A description without patterns matches everything, while an empty filter stays empty and
        // does not turn into a lone "(*)".
        QTest::newRow("no patterns") << "Anything" << "Anything (*)";
        QTest::newRow("empty") << "" << "";
    }
    void windowsFileFiltersBecomeQtFilters() {
        QFETCH(QString, windows);
        QFETCH(QString, qt);
        QCOMPARE(kx::ui::ConvertFileFilter(windows), qt);
    }

    void defaultExtensionIsAddedToBareNames() {
        QTemporaryDir dir;
        const QString bare = dir.filePath("release");
        // The file does not exist yet, as when saving under a new name. The extension may be given
        // with or without its dot, and exactly one dot is added.
        QCOMPARE(kx::ui::WithDefaultExtension(bare, "zip"), bare + ".zip");
        QCOMPARE(kx::ui::WithDefaultExtension(bare, ".zip"), bare + ".zip");
        QCOMPARE(kx::ui::WithDefaultExtension(bare + ".exe", "zip"), bare + ".exe");
        QCOMPARE(kx::ui::WithDefaultExtension(bare, ""), bare);
        // A dot at the end counts as an extension, so nothing is added: the user can ask for a
        // name without one.
        QCOMPARE(kx::ui::WithDefaultExtension(bare + ".", "zip"), bare + ".");
        // A picked file that really has no extension stays as picked.
        const QString readme = dir.filePath("README");
        // Here the file must really be on disk, because that alone sets README apart from the bare
        // "release" above. An empty file is enough.
        QFile f(readme);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(kx::ui::WithDefaultExtension(readme, "zip"), readme);
    }

    void defaultPrompterShowsTheRealDialogs() {
        // The address is taken before a scripted prompter is put in place, so the test can see
        // that the default one comes back when the scripted one is destroyed.
        Prompter* real = &kx::ui::Prompt();
        {
            // The scripted prompter takes over in its constructor and gives way at the end of this
            // block.
            kxtest::ScriptedPrompter scripted;
            QCOMPARE(&kx::ui::Prompt(), static_cast<Prompter*>(&scripted));
        }
        QCOMPARE(&kx::ui::Prompt(), real);

        QString first, second, instruction;
        OnModal([&](QWidget* w) {
            auto* form = qobject_cast<TErrorForm*>(w);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QString("ERROR"));
            first = form->FirstLine()->text();
            second = form->SecondLine()->text();
            instruction = form->Instruction()->text();
            QTest::mouseClick(form->OkBtn(), Qt::LeftButton);
        });
        real->ShowError(nullptr, "SITE NAME DUPLICATE", "Pick another", "Try again.");
        QCOMPARE(first, QString("SITE NAME DUPLICATE"));
        QCOMPARE(second, QString("Pick another"));
        QCOMPARE(instruction, QString("Try again."));

        // A plain message shows the information icon, one that tells of a
        // refusal or a failure the error icon.
        QString title, text;
        // Starts with an icon that neither kind of message uses, so an unchanged value would show
        // up as a failure.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        OnModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        real->Message(nullptr, "Done.", true);
        QCOMPARE(title, QString(kx::kProductName));
        QCOMPARE(text, QString("Done."));
        QCOMPARE(icon, QMessageBox::Information);
        OnModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        real->ErrorMessage(nullptr, "Refused.", false);
        QCOMPARE(text, QString("Refused."));
        QCOMPARE(icon, QMessageBox::Critical);

        // One question to ask: whether Cancel is offered, what the user does, and the answer that
        // must come back.
        struct Case {
            bool withCancel;
            std::function<void(QMessageBox*)> act;
            Prompter::Answer expected;
        };
        // Escape is the case to watch. With only Yes and No it must count as No, and with Cancel
        // on offer it must count as Cancel; it never means Yes.
        const Case cases[] = {
            {false, [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, Prompter::Answer::Yes},
            {false, [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, Prompter::Answer::No},
            {false, [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, Prompter::Answer::No},
            {true, [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, Prompter::Answer::Yes},
            {true, [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, Prompter::Answer::No},
            {true, [](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, Prompter::Answer::Cancel},
            {true, [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, Prompter::Answer::Cancel},
        };
        for (const Case& c : cases) {
            QList<QMessageBox::StandardButton> offered;
            OnModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY(box);
                // The buttons are noted while the box is still open, as they are gone once the
                // question has been answered. The checks on them follow after the call.
                for (QAbstractButton* b : box->buttons()) offered << box->standardButton(b);
                QCOMPARE(box->windowTitle(), QString(kx::kProductName));
                c.act(box);
            });
            const Prompter::Answer got = c.withCancel ? real->AskYesNoCancel(nullptr, "Save?")
                                                      : real->AskYesNo(nullptr, "Save?");
            QCOMPARE(got, c.expected);
            QCOMPARE(offered.size(), c.withCancel ? 3 : 2);
            QCOMPARE(offered.contains(QMessageBox::Cancel), c.withCancel);
        }

        OnModal([&](QWidget* w) {
            QVERIFY(qobject_cast<TSiteEntryFrm*>(w));
            title = w->windowTitle();
            auto* edit = Find<QLineEdit>(w, "Edit1");
            QTest::keyClicks(edit, "Gamma");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QCOMPARE(real->AskName(nullptr, "New Company Name"), std::optional<QString>("Gamma"));
        QCOMPARE(title, QString("New Company Name"));
    }

    // Check hands back the condition it was given and shows the message only when that is false,
    // so a caller can use it directly as the test of an if.
    void checkShowsFailuresOnly() {
        kxtest::ScriptedPrompter prompter;
        QVERIFY(kx::ui::Check(nullptr, true, "not shown"));
        QVERIFY(prompter.shown.isEmpty());
        QVERIFY(!kx::ui::Check(nullptr, false, "Unable to write to /x/settings.dat"));
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(prompter.shown[0].startsWith("ERROR: "));
        // The recorded entry has the message after a bar, so the text passed to Check is the last
        // part of the error shown.
        QVERIFY(prompter.shown[0].endsWith("| Unable to write to /x/settings.dat"));
    }

    // Qt keeps override cursors on a stack. Each object must take off just the one it put on, so
    // the wait cursor stays until the outer object goes as well.
    void busyCursorLastsAsLongAsTheObject() {
        QVERIFY(!QApplication::overrideCursor());
        {
            kx::ui::BusyCursor outer;
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            {
                kx::ui::BusyCursor inner;
                QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            }
            QVERIFY(QApplication::overrideCursor());
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    // Builds a real workspace with four sites and follows the warnings from the function that
    // finds them to the dialog that shows them. A warning is due when a marked site has a script
    // without a file name, or a file name without a script.
    void verificationWarnsOfMarkedSitesWhoseTextFileCannotGoOut() {
        kxtest::ScriptedPrompter prompt;
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString() + "/ws/";
        QVERIFY(kx::CreateDir(root));
        kx::TGWide gw(root, dir.path().toStdString() + "/user.ini");
        QVERIFY(gw.InitWorkspace());
        kx::ui::AppState state(gw);
        auto& p = gw.Profiles();
        QVERIFY(p.NewCompany("Acme").Done());
        QVERIFY(p.SaveCompany());
        QVERIFY(p.NewApplication("Editor").Done());
        p.app.platform = "Windows 95 and NT";
        p.app.status = "Shareware";
        QVERIFY(p.SaveApplication());
        // Alpha and Gamma each lack one half, Beta has both. Delta has the same gap as Alpha but
        // is unmarked below, so it must not be reported: two warnings from four sites.
        const struct {
            const char* name;
            const char* script;
            const char* fileName;
        } sites[] = {
            {"Alpha", "Name: %APPNAME%\r\n", ""},          // warned
            {"Beta", "Name: %APPNAME%\r\n", "%APPNAME%.TXT"},
            {"Gamma", "", "info.txt"},                       // warned
            {"Delta", "Name: %APPNAME%\r\n", ""},          // not marked
        };
        auto& eb = gw.Engines();
        for (const auto& site : sites) {
            QVERIFY(eb.AddSite(site.name).Done());
            // Starts each site from a blank definition, so that only the values set here differ
            // between the sites.
            eb.ClearSite();
            eb.Current().settings.useFtpUpload = true;
            eb.Current().settings.ftpServer = "127.0.0.1";
            eb.Current().Script(kx::ScriptKind::FtpNew) = site.script;
            eb.Current().settings.ftpFileName = site.fileName;
            QVERIFY(eb.SaveSite());
        }
        // The lists are read again after the last site is saved, and then the list of the
        // application is loaded from them, so that all four sites have a row.
        QVERIFY(eb.LoadSiteLists());
        QVERIFY(state.sites.LoadAppSiteList());
        for (auto& row : state.sites.Rows())
            if (row.site == "Delta") row.p = "N";
        // The Site Builder's site is left as it was.
        QVERIFY(eb.LoadSite("Beta"));
        // Finding the warnings means looking at other sites through the same engine object. This
        // edit is not saved, so it would be lost if that replaced the current site and merely
        // loaded it again.
        eb.Current().settings.remotePath = "unsaved edit";

        const std::vector<std::string> warnings = kx::MarkedSiteWarnings(state.sites, eb);
        QCOMPARE(int(warnings.size()), 2);
        // The warnings come in the order of the site list, Alpha before Gamma, and each names its
        // site and says which half is there.
        QVERIFY2(warnings[0].find("\"Alpha\" has an added text file script but no Filename") !=
                     std::string::npos, warnings[0].c_str());
        QVERIFY2(warnings[1].find("\"Gamma\" has the added text Filename \"info.txt\" but no script") !=
                     std::string::npos, warnings[1].c_str());
        QCOMPARE(eb.Current().name, std::string("Beta"));
        QCOMPARE(eb.Current().settings.remotePath, std::string("unsaved edit"));

        // Shown by the dialog the Submit page opens before a run.
        kx::ui::TMainFrm window(state);
        const kx::PostCounts counts = state.sites.postCounts;
        QStringList shown;
        // Starts as a text, so the check for an empty result also fails when the dialog never
        // opened.
        QString clipped = "not shown";
        OnModal([&](kx::ui::TSubmissionVerifyFrm* form) {
            for (auto* label : form->findChildren<QLabel*>("WarningLbl")) shown << label->text();
            clipped = ClippedText(form, kFit);
            QTest::mouseClick(form->CancelBtn(), Qt::LeftButton);
        });
        // The handler opens the dialog and waits for it. Cancel makes it return false, which keeps
        // the run from starting.
        QVERIFY(!window.Submit()->verifyHandler(counts));
        QCOMPARE(shown, (QStringList{QString::fromStdString(warnings[0]),
                                     QString::fromStdString(warnings[1])}));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));

        // Nothing to warn of: no warnings box.
        kx::ui::TSubmissionVerifyFrm plain("Editor", "Acme", counts, {}, nullptr);
        QVERIFY(!plain.findChild<QWidget*>("WarningsGroup"));
    }

    // Every dialog of a fixed size tells the window system so: no maximise
    // or minimise box, the fixed-size hint, and one size from the smallest
    // to the largest, whatever its size depends on.
    void fixedDialogsOfferNoMaximise() {
        kxtest::ScriptedPrompter prompt;
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString() + "/ws/";
        QVERIFY(kx::CreateDir(root));
        kx::TGWide gw(root, dir.path().toStdString() + "/user.ini");
        QVERIFY(gw.InitWorkspace());
        kx::ui::AppState state(gw);
        Workspace ws;
        kx::Settings held;
        const kx::PostCounts counts{};
        using Make = std::function<std::unique_ptr<QDialog>()>;
        // The entries make their dialogs and do not hold them, so each is built just before it is
        // shown and destroyed before the next one. A new dialog of fixed size needs one more entry
        // here.
        const std::pair<const char*, Make> dialogs[] = {
            {"about", [] { return std::make_unique<TAboutBox>(); }},
            {"site entry", [] { return std::make_unique<TSiteEntryFrm>(); }},
            {"mass change", [] { return std::make_unique<kx::ui::TMassChangeFrm>(); }},
            {"match up", [] { return std::make_unique<kx::ui::TMatchUpFrm>(); }},
            {"settings", [&] { return std::make_unique<TSettingsForm>(ws.File(), held); }},
            {"error", [] { return std::make_unique<TErrorForm>(nullptr, "FIRST", "second", QString()); }},
            {"verify", [&] { return std::make_unique<kx::ui::TSubmissionVerifyFrm>("Editor", "Acme", counts); }},
            {"contribute",
             [&] { return std::make_unique<kx::ui::TContributeFrm>(state, "Alpha", [] { return true; }); }},
            {"simtel password", [&] { return std::make_unique<kx::ui::Tsimtellpassfrm>(state); }},
            {"data update", [&] { return std::make_unique<kx::ui::Tgeteng>(state); }},
        };
        for (const auto& [name, make] : dialogs) {
            const std::unique_ptr<QDialog> dialog = make();
            dialog->show();
            // The native window behind windowHandle() exists only after the dialog has been shown,
            // so the flags can be read no earlier.
            QVERIFY2(QTest::qWaitForWindowExposed(dialog.get()), name);
            // What the window system is told, not only what the widget holds.
            const Qt::WindowFlags flags = dialog->windowHandle()->flags();
            // The window types share bits, Qt::Dialog including the bit of Qt::Window, so the type
            // has to be masked out and compared as a whole; testing a single flag would also
            // accept other types.
            QVERIFY2((flags & Qt::WindowType_Mask) == Qt::Dialog, name);
            QVERIFY2(!(flags & Qt::WindowMaximizeButtonHint), name);
            QVERIFY2(!(flags & Qt::WindowMinimizeButtonHint), name);
            QVERIFY2(!(flags & Qt::WindowFullscreenButtonHint), name);
            QVERIFY2(flags & Qt::MSWindowsFixedSizeDialogHint, name);
            // Without the customise hint a system may add its default boxes.
            QVERIFY2(flags & Qt::CustomizeWindowHint, name);
            QVERIFY2(dialog->minimumSize() == dialog->maximumSize(), name);
            // The widget and its native window each keep their own limits. The window system goes
            // by those of the native window, so both pairs are compared.
            QVERIFY2(dialog->windowHandle()->minimumSize() == dialog->windowHandle()->maximumSize(), name);
            dialog->close();
        }
        // Some of these dialogs read the workspace as they open. An error they reported would have
        // gone to the scripted prompter without a sign, so it is looked for here.
        QVERIFY2(prompt.Shown("ERROR").isEmpty(), qPrintable(prompt.Shown("ERROR").join("; ")));
    }

    void noDialogCutsOffItsTexts() {
        Workspace ws;
        kx::Settings held;
        TSettingsForm settings(ws.File(), held);
        kx::Settings servicesHeld;
        // A second settings dialog, because only the current page of a tab widget is visible and
        // each page has to be looked at while it is shown.
        TSettingsForm services(ws.File(), servicesHeld);
        Find<QTabWidget>(&services, "MailSendingPageControl")->setCurrentIndex(1);
        TErrorForm error(nullptr, "COMPANY NAME DUPLICATE",
                         "The company name you entered is already on the list! Choose a "
                         "name that no other company of yours has.",
                         QString());
        TErrorForm instructed(nullptr, "SITE FILE MISSING",
                              "The site definition could not be found.",
                              "Reload the site list and try once more, please.");
        TSiteEntryFrm entry;
        entry.setWindowTitle("New Application Name");
        TAboutBox about;
        const std::pair<QWidget*, const char*> dialogs[] = {
            {&settings, "settings.png"}, {&services, "settings-services.png"}, {&error, "error.png"}, {&instructed, "error2.png"},
            {&entry, "siteentry.png"}, {&about, "about.png"}};
        for (const auto& [dialog, file] : dialogs) {
            const QImage image = ShowAndGrab(dialog, file);
            // For example, a dialog of 400 by 300 at a ratio of 2 gives a picture of 800 by 600.
            QCOMPARE(image.size(), dialog->size() * image.devicePixelRatio());
            // A fixed border: the window cannot be made smaller or larger.
            QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
            // ClippedText names what is cut off, and an empty result means that everything fits.
            // The picture's file name goes in front, so the message tells which dialog is meant.
            const QString clipped = ClippedText(dialog, kFit);
            QVERIFY2(clipped.isEmpty(), qPrintable(QString(file) + ": " + clipped));
            dialog->close();
        }
    }
};

// Makes the program's main: it creates the application object that widgets need and runs the test
// slots. The .moc file is included below because a class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
