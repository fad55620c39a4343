// The Simtel password dialog and the site contribution dialog, driven as a
// user drives them, mailing to a real SMTP server on 127.0.0.1.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "support/LocalServer.h"
#include "services/Contribution.h"
#include "ui/ContributeForm.h"
// GCC 12 takes the copy of an optional QString in the scripted prompter for
// a read of uninitialised memory; it is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "ScriptedPrompter.h"
#pragma GCC diagnostic pop
#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "session/MainWindowRules.h"
#include "ui/SimtelPassForm.h"
#include "workspace/SimtelPassword.h"
#include "support/ModalDriver.h"
#include "support/ServerLog.h"
#include "support/Widgets.h"

namespace fs = std::filesystem;
using kx::ui::TContributeFrm;
using kx::ui::Tsimtellpassfrm;
using kxtest::LocalServer;
using kxtest::ReadBytes;

namespace QTest {
// QCOMPARE looks up this specialisation to print std::string values, so a failed comparison shows
// both texts and not only that they differ.
template <>
inline char* toString(const std::string& text) {
    // Qt Test releases the result with delete[], so it has to be a separate qstrdup copy. The
    // printed text ends at the first null byte, but the comparison itself still covers the whole
    // string.
    return qstrdup(text.c_str());
}
}  // namespace QTest

using kxtest::ClippedText;
using kxtest::Find;
using kxtest::ModalDriver;

namespace {

// Beside the captions, the fields of these dialogs must keep their size.
const kxtest::FitRules kFit{.fields = true};

// Milliseconds, as an upper limit: the QTRY macros poll while running the event loop and go on as
// soon as the condition holds, so only a failing test waits this long.
constexpr int kMailWait = 30000;
// The server is started with this address as its --reject argument, and the refusal tests set it
// as the mailbox. Both sides must use the same constant, or the mail would be accepted.
constexpr const char* kRefused = "refused@service.example";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The caption of a field: the label whose buddy it is.
QString CaptionOf(const QWidget* window, const QWidget* field) {
    // Goes by the buddy link, not by position or object name. A field that no label claims gives
    // an empty string, so comparing it with the expected caption fails.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == field) return label->text();
    return {};
}

// A workspace with the company Acme, the application Editor, the two
// Simtel sites and another, all marked to post.
struct Workspace {
    // Declaration order matters. root is built from dir, so dir must come first. Destruction runs
    // backwards, so state goes before the gw it was built on, and both go before the folder that
    // holds their files.
    kxtest::TempDir dir;
    std::string root = dir / "ws/";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::ui::AppState> state;
    std::string tag;

    // Returns false at the first step that fails, leaving the rest unset. Callers therefore wrap
    // it in QVERIFY, which ends the test before gw or state is used.
    bool Build(const std::string& smtpHostPort) {
        // All tests share one server and one spool folder, so each test and data row gets
        // mailboxes of its own and counts only its own mails. The row "address without @" of
        // contributionThatCannotGoSaysSo gives the tag
        // "contributionThatCannotGoSaysSo-address-without--". Without a data row, currentDataTag()
        // is null and the function name stands alone.
        tag = QTest::currentTestFunction();
        if (const char* row = QTest::currentDataTag()) tag += std::string("-") + row;
        // Characters other than letters and digits become dashes, because the tag goes into the
        // local part of a mail address. The cast is needed since isalnum is undefined for negative
        // char values.
        for (char& c : tag)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        if (!kx::CreateDir(root)) return false;
        gw = std::make_unique<kx::TGWide>(root, dir / "user.ini");
        if (!gw->InitWorkspace()) return false;
        state = std::make_unique<kx::ui::AppState>(*gw);
        auto& p = gw->Profiles();
        // The company has to exist before its contact and address are filled in and saved. The
        // contribution tests later overwrite these two fields in memory to get the "no contact"
        // answer.
        if (!p.NewCompany("Acme").Done()) return false;
        p.company.contact = "Ann Smith";
        p.company.email = "ann@acme.example";
        if (!p.SaveCompany()) return false;
        // Marks() reports the rows in this order, and kAllMarked and kSimtelOut are written to
        // match it. "Other" is the control: it must keep its "Y" when the two Simtel rows lose
        // theirs.
        for (const char* site : {"Simtel", "Simtel 16bit", "Other"}) {
            kx::SiteRow row;
            row.site = site;
            row.p = "Y";
            state->sites.Rows().push_back(row);
        }
        auto& s = state->settings;
        // Both this and makerSmtp below are set to the local server. The name, address and server
        // set here are also what the password dialog is expected to show on opening.
        s.smtp = smtpHostPort;
        s.email = "ann@acme.example";
        s.name = "Ann Smith";
        s.httpTimeOut = 20;
        s.simtelMailbox = "uploads-" + tag + "@simtel.example";
        s.makerSmtp = smtpHostPort;
        s.submissionsMailbox = "submissions-" + tag + "@kestrix.example";
        return true;
    }

    // The post marks of Simtel, Simtel 16bit and Other.
    QStringList Marks() const {
        QStringList out;
        for (const auto& row : state->sites.Rows()) out << Q(row.p);
        return out;
    }
    // Loads the file from disk on each call, so it shows what was really stored, not what the
    // settings object holds in memory. The two bracketed results tell an unreadable file from an
    // absent key when a comparison fails.
    std::string SettingsFileValue(const char* key) const {
        kx::IniFile ini(gw->SettingsStore().Path());
        if (!ini.Load()) return "<unreadable>";
        return ini.ReadString("SETTINGS", key, "<missing>");
    }
    // The raw bytes, so a test can compare the whole file before and after and also search it for
    // text that must not be there.
    std::string SimtelFile(const char* site) const { return ReadBytes(gw->Engines().SettingsPath(site)); }

    // A site with only an HTTP new script, stored.
    void NewSite(const std::string& name, const std::string& script) {
        // The new site is still the current one on return, and contributeSavesAnUnsavedSiteFirst
        // relies on that when it edits Current() directly. A void helper cannot report failure to
        // QVERIFY, so qFatal ends the whole run instead.
        auto& eb = gw->Engines();
        if (!eb.AddSite(name).Done()) qFatal("cannot add %s", name.c_str());
        eb.ClearSite();
        eb.Current().settings.useHttpPost = true;
        eb.Current().Script(kx::ScriptKind::HttpNew) = script;
        if (!eb.SaveSite()) qFatal("cannot save %s", name.c_str());
    }
};

// Expected results of Marks(), in the row order set by Build: Simtel, Simtel 16bit, Other.
const QStringList kAllMarked = {"Y", "Y", "Y"};
const QStringList kSimtelOut = {"N", "N", "Y"};

}  // namespace

// Qt Test runs the private slots in order: initTestCase starts the one mail server, each test then
// builds a fresh Workspace pointed at it, and cleanupTestCase stops it. A slot ending in _data
// supplies the rows for the slot of the same name without the suffix. Tests share nothing but the
// server and its spool, and the tagged mailboxes keep their mails apart.
class ServiceMailTest : public QObject {
    Q_OBJECT

    kxtest::TempDir* serverDir = nullptr;
    // Stays null when the server cannot be started. cleanupTestCase may still run then, and
    // deleting a null pointer does nothing.
    LocalServer* smtp = nullptr;

    std::string Spool() const { return serverDir->Path() + "spool/"; }
    // The spooled mails to one recipient.
    std::vector<std::string> MailsTo(const std::string& to) const {
        // Returns the full contents of each spooled mail, headers included, and an empty vector
        // when nothing arrived. Callers check the size before they index into it.
        std::vector<std::string> mails;
        for (const auto& eml : kxtest::SpooledMailsTo(Spool(), to)) mails.push_back(ReadBytes(eml));
        return mails;
    }
    // Every test calls this inside QVERIFY before opening a dialog, so a workspace that cannot be
    // built fails the test at that point.
    bool Ready(Workspace& w) { return w.Build(smtp->HostPort()); }

    // The Simtel dialog on the screen with every field filled in.
    static void FillRequest(Tsimtellpassfrm& form) {
        // Sets only what the mail settings do not supply. Name, reply address and server were
        // already filled in from the values Build stored, and tests that need others overwrite
        // them after this call.
        Find<QLineEdit>(&form, "Edit5")->setText("Editor");
        Find<QPlainTextEdit>(&form, "Memo1")->setPlainText("Edits text.\nSmall and fast.");
        Find<QCheckBox>(&form, "authorcheck")->setChecked(true);
    }

private slots:
    void initTestCase() {
        kx::NetGlobalInit();
        serverDir = new kxtest::TempDir;
        // The folder must exist before the server is started, since its path is handed over on the
        // command line.
        fs::create_directories(Spool());
        try {
            smtp = new LocalServer("smtp_server.py", {"--spool", Spool(), "--reject", kRefused});
        } catch (const std::exception& e) {
            // An exception must not leave a test slot, so it becomes a failure with its text. A
            // failure in initTestCase makes Qt Test skip all the test functions, which could not
            // work without the server.
            QFAIL(e.what());
        }
    }

    void cleanupTestCase() {
        // The server goes first, because its spool lies inside the directory deleted next.
        delete smtp;
        delete serverDir;
    }

    // -----------------------------------------------------------------------
    // Simtel password dialog

    void simtelDialogShowsItsTextsAndTheMailSettings() {
        Workspace w;
        QVERIFY(Ready(w));
        Tsimtellpassfrm form(*w.state);
        form.show();
        QCOMPARE(form.windowTitle(), QString("Simtel Password - PLEASE READ!"));
        const std::pair<const char*, QString> texts[] = {
            {"Label1", "You have chosen to post your application to Simtel.  For legal reasons, Simtel requires "
                       "that you first send them an e-mail and read their submission rules in order to gain "
                       "the upload password for their site."},
            {"Label2", "In cooperation with Simtel, we have taken measures to simplify the process.  Please "
                       "enter your e-mail information below and click on the Send button.  A response by Simtel "
                       "will arrive in your e-mail.  Please read it in full and note the FTP Password. "},
            {"Label3", "Once you have the FTP password, you can enter it below and Kestrix will automatically "
                       "post and upload to Simtel from that point forward."},
            {"Label8", "Enter the password below ONLY after you have received the agreement in your e-mail "
                       "with the current Simtel password:"},
            {"Label9", "If you enter an incorrect password in this section, all uploads to Simtel will fail."},
        };
        for (const auto& [name, text] : texts) QCOMPARE(Find<QLabel>(&form, name)->text(), text);
        QCOMPARE(Find<QCheckBox>(&form, "authorcheck")->text(),
                 QString("I am the author of this software or the author's authorized agent"));
        QCOMPARE(Find<QCheckBox>(&form, "okbox")->text(),
                 QString("Click here if you have received the Simtel password and agree to all terms."));
        QCOMPARE(Find<QPushButton>(&form, "Button1")->text(), QString("Send Request to Simtel"));
        QCOMPARE(Find<QPushButton>(&form, "Button2")->text(), QString("Accept Password"));

        // Each field under its caption; the three mail settings filled in.
        const std::tuple<const char*, QString, QString> fields[] = {
            {"Edit1", "Your Full name:", "Ann Smith"},
            {"Edit2", "E-Mail Reply-To Address:", "ann@acme.example"},
            {"Edit3", "SMTP Server:", Q(smtp->HostPort())},
            {"Edit5", "Name of Application you will be uploading:", ""},
        };
        // Edit3 is expected to hold host and port together, as HostPort() gives them. Edit5 starts
        // empty because no setting supplies the application name.
        for (const auto& [name, caption, text] : fields) {
            auto* edit = Find<QLineEdit>(&form, name);
            QCOMPARE(CaptionOf(&form, edit), caption);
            QCOMPARE(edit->text(), text);
        }
        auto* memo = Find<QPlainTextEdit>(&form, "Memo1");
        QCOMPARE(CaptionOf(&form, memo), QString("Brief Description of file you will be uploading:"));
        QVERIFY(memo->toPlainText().isEmpty());
        QVERIFY(!Find<QCheckBox>(&form, "authorcheck")->isChecked());
        QVERIFY(!Find<QCheckBox>(&form, "okbox")->isChecked());
    }

    void simtelHeightFollowsThePasswordBox() {
        Workspace w;
        QVERIFY(Ready(w));
        // The literal numbers pin the two heights, 116 pixels apart. The loop below then checks
        // that the real window takes them.
        QCOMPARE(Tsimtellpassfrm::HeightFor(false), 327);
        QCOMPARE(Tsimtellpassfrm::HeightFor(true), 443);
        Tsimtellpassfrm form(*w.state);
        form.show();
        auto* okbox = Find<QCheckBox>(&form, "okbox");
        const char* passwordPart[] = {"Label8", "Label9", "Edit4", "Button2"};
        const int width = form.width();
        // The box starts unticked, so the first pass clicks nothing and checks the initial state.
        // The second pass ticks it and the third unticks it again, which shows that the window
        // shrinks back and does not only grow.
        for (bool ticked : {false, true, false}) {
            if (okbox->isChecked() != ticked) QTest::mouseClick(okbox, Qt::LeftButton);
            QCOMPARE(okbox->isChecked(), ticked);
            QCOMPARE(form.height(), ticked ? Tsimtellpassfrm::kHeightWithPassword
                                           : Tsimtellpassfrm::kHeightWithoutPassword);
            QCOMPARE(form.width(), width);
            for (const char* name : passwordPart)
                QVERIFY2(Find<QWidget>(&form, name)->isVisible() == ticked, name);
            // Lets pending layout and paint events run, so that ClippedText measures the window at
            // its new height and not halfway through the change.
            QApplication::processEvents();
            const QString clipped = ClippedText(&form, kFit);
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        }
    }

    void simtelNameFieldWarnsButKeepsTheCharacter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("warnings");
        QTest::newRow("plain") << "Ann Smith" << 0;
        QTest::newRow("initial") << "Ann B. Smith" << 1;
        QTest::newRow("parenthesis") << "Ann (Smith)" << 1;
        // Three warnings for two full stops and one opening parenthesis: "A." gives one, "B." the
        // second and "(" the third. The closing parenthesis gives none, as the row above also
        // shows with its single warning.
        QTest::newRow("both, twice") << "A. B. (C)" << 3;
    }
    void simtelNameFieldWarnsButKeepsTheCharacter() {
        QFETCH(QString, typed);
        QFETCH(int, warnings);
        Workspace w;
        QVERIFY(Ready(w));
        kxtest::ScriptedPrompter prompter;
        Tsimtellpassfrm form(*w.state);
        form.show();
        auto* name = Find<QLineEdit>(&form, "Edit1");
        // Removes the preset name so that the field holds only the typed text. The text is typed
        // key by key because the warning is expected once for each offending character.
        name->clear();
        QTest::keyClicks(name, typed);
        QCOMPARE(name->text(), typed);
        QStringList expected;
        for (int i = 0; i < warnings; ++i)
            expected << "MESSAGE: This field should contain your FULL NAME.  You have entered an invalid character.";
        QCOMPARE(prompter.shown, expected);
        // Each warning must also carry the error icon. The prompter lists such texts a second time
        // in `critical`, so equal sizes mean that none came with another icon.
        QCOMPARE(prompter.critical.size(), expected.size());
        // Only that field warns.
        prompter.shown.clear();
        QTest::keyClicks(Find<QLineEdit>(&form, "Edit2"), "a.b(c");
        QVERIFY(prompter.shown.isEmpty());
    }

    void simtelRequestThatCannotGoSaysWhy_data() {
        QTest::addColumn<QString>("emptied");  // a field left empty, or none
        QTest::addColumn<bool>("author");
        QTest::addColumn<QString>("message");
        const QString missing = kx::kSimtelFieldsMissing;
        // Each row empties exactly one field and leaves the others valid, so the message can only
        // come from that field. The object name doubles as the row name.
        for (const char* field : {"Edit1", "Edit2", "Edit3", "Memo1", "Edit5"})
            QTest::newRow(field) << field << true << missing;
        QTest::newRow("not the author") << "" << false << QString(kx::kSimtelNotAuthor);
    }
    void simtelRequestThatCannotGoSaysWhy() {
        QFETCH(QString, emptied);
        QFETCH(bool, author);
        QFETCH(QString, message);
        Workspace w;
        QVERIFY(Ready(w));
        kxtest::ScriptedPrompter prompter;
        Tsimtellpassfrm form(*w.state);
        form.show();
        FillRequest(form);
        Find<QCheckBox>(&form, "authorcheck")->setChecked(author);
        // The two lookups differ by widget type. Memo1 is a plain text edit and the other four are
        // line edits, so in a field row one lookup finds the widget and the other returns null and
        // is skipped.
        if (auto* edit = form.findChild<QLineEdit*>(emptied)) edit->clear();
        if (auto* memo = form.findChild<QPlainTextEdit*>(emptied)) memo->clear();
        QTest::mouseClick(Find<QPushButton>(&form, "Button1"), Qt::LeftButton);
        QCOMPARE(prompter.shown, QStringList{"MESSAGE: " + message});
        QCOMPARE(prompter.critical, QStringList{message});
        // The request must be turned down before any sending starts. The click is therefore
        // checked at once, without a waiting macro, and the dialog stays open for a correction.
        QVERIFY(!form.Sending());
        QVERIFY(form.isVisible());
        QCOMPARE(w.Marks(), kAllMarked);
        QVERIFY(MailsTo(w.state->settings.simtelMailbox).empty());
    }

    void simtelRequestSentTakesSimtelOutAndKeepsTheMailSettings() {
        Workspace w;
        QVERIFY(Ready(w));
        kxtest::ScriptedPrompter prompter;
        Tsimtellpassfrm form(*w.state);
        form.show();
        FillRequest(form);
        // What the user typed over the settings is what is stored.
        Find<QLineEdit>(&form, "Edit1")->setText("Ann B Smith");
        Find<QLineEdit>(&form, "Edit2")->setText("ann.smith@acme.example");
        QTest::mouseClick(Find<QPushButton>(&form, "Button1"), Qt::LeftButton);

        // On its way: nothing to press, and the dialog does not close.
        QVERIFY(form.Sending());
        // These checks need the click to return while the mail is still under way. A send that
        // blocked until the server answered would leave Sending() false here.
        for (const char* name : {"Button1", "Edit1", "okbox", "authorcheck"})
            QVERIFY2(!Find<QWidget>(&form, name)->isEnabled(), name);
        // reject() is what the Escape key calls. It must have no effect during sending, or the
        // dialog would close before its outcome is known.
        form.reject();
        QVERIFY(form.isVisible());

        // The waiting macro runs the event loop, which lets the result of the request reach the
        // dialog. The dialog closes by itself on success, so its disappearance marks the end of
        // the send.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kMailWait);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(prompter.shown, QStringList{"MESSAGE: Message sent successfully to server"});
        QCOMPARE(w.Marks(), kSimtelOut);
        QVERIFY(w.state->sites.SiteListChanged);
        // Checked in memory here and in the settings file below, since either one could be updated
        // without the other.
        QCOMPARE(w.state->settings.name, std::string("Ann B Smith"));
        QCOMPARE(w.state->settings.email, std::string("ann.smith@acme.example"));
        QCOMPARE(w.SettingsFileValue("SMTP"), smtp->HostPort());
        QCOMPARE(w.SettingsFileValue("EMAIL"), std::string("ann.smith@acme.example"));
        QCOMPARE(w.SettingsFileValue("NAME"), std::string("Ann B Smith"));

        const auto mails = MailsTo(w.state->settings.simtelMailbox);
        // QCOMPARE leaves the test on failure, so mails[0] below is read only when exactly one
        // mail arrived.
        QCOMPARE(mails.size(), std::size_t(1));
        // The subject takes its last word from Edit5. The memo text was set with a bare "\n"
        // between its lines and has to arrive with "\r\n", the line ending SMTP requires.
        for (const char* line : {"From: ann.smith@acme.example(Ann B Smith)\r\n",
                                 "Subject: Simtel Upload Request - Editor\r\n",
                                 "Edits text.\r\nSmall and fast.\r\n"})
            QVERIFY2(mails[0].find(line) != std::string::npos, line);
    }

    void simtelRequestRefusedKeepsTheDialogOpen() {
        Workspace w;
        QVERIFY(Ready(w));
        // Set after Ready, because Build fills in the usual tagged mailbox and would overwrite it.
        w.state->settings.simtelMailbox = kRefused;
        // Read before the attempt, so the last check can show that the file was left alone
        // whatever it held to begin with.
        const std::string storedName = w.SettingsFileValue("NAME");
        kxtest::ScriptedPrompter prompter;
        Tsimtellpassfrm form(*w.state);
        form.show();
        FillRequest(form);
        Find<QLineEdit>(&form, "Edit1")->setText("Someone Else");
        QTest::mouseClick(Find<QPushButton>(&form, "Button1"), Qt::LeftButton);
        // Waits for the sending to end, not for the window to vanish as the success test does,
        // because after a refusal the dialog stays open.
        QTRY_VERIFY_WITH_TIMEOUT(!form.Sending(), kMailWait);
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY2(prompter.shown[0].startsWith("ERROR: The operation could not be completed | "),
                 qPrintable(prompter.shown[0]));
        // 550 is the SMTP reply code for a refused mailbox. Finding it in the message shows that
        // the server's own answer reaches the user.
        QVERIFY(prompter.shown[0].contains("550"));
        // Another attempt is possible; nothing was unmarked or stored.
        QVERIFY(form.isVisible());
        QVERIFY(Find<QPushButton>(&form, "Button1")->isEnabled());
        QCOMPARE(w.Marks(), kAllMarked);
        QCOMPARE(w.state->settings.name, std::string("Ann Smith"));
        QCOMPARE(w.SettingsFileValue("NAME"), storedName);
    }

    void simtelSendingCannotBeClosedAndEndsWithItsServer() {
        Workspace w;
        QVERIFY(Ready(w));
        // A server that takes the connection and never answers.
        auto silent = std::make_unique<QTcpServer>();
        // No port is given, so the system picks a free one, and serverPort() below tells which.
        QVERIFY(silent->listen(QHostAddress::LocalHost));
        const std::string server = "127.0.0.1:" + std::to_string(silent->serverPort());
        kxtest::ScriptedPrompter prompter;
        {
            Tsimtellpassfrm form(*w.state);
            form.show();
            FillRequest(form);
            Find<QLineEdit>(&form, "Edit3")->setText(Q(server));
            QTest::mouseClick(Find<QPushButton>(&form, "Button1"), Qt::LeftButton);
            // A pending connection means the client has connected and now waits for a greeting
            // that never comes. Closing the dialog earlier could miss that state.
            QTRY_VERIFY_WITH_TIMEOUT(silent->hasPendingConnections(), kMailWait);
            form.close();
            QVERIFY(form.isVisible());
            QVERIFY(form.Sending());
            // The connection drops: the request fails and the dialog stays.
            silent.reset();
            // Deleting a QTcpServer also deletes the pending sockets it owns, which closes the
            // connection. The waiting request then fails and Sending() turns false.
            QTRY_VERIFY_WITH_TIMEOUT(!form.Sending(), kMailWait);
            QVERIFY(form.isVisible());
            QCOMPARE(prompter.Shown("ERROR: ").size(), 1);
            QCOMPARE(w.Marks(), kAllMarked);
        }
        // A dialog that goes while its request waits stops the request.
        auto again = std::make_unique<QTcpServer>();
        QVERIFY(again->listen(QHostAddress::LocalHost));
        // Held by pointer, not as a local, so that the test can destroy the dialog at a chosen
        // moment while its request is waiting.
        auto form = std::make_unique<Tsimtellpassfrm>(*w.state);
        form->show();
        FillRequest(*form);
        Find<QLineEdit>(form.get(), "Edit3")->setText(QString("127.0.0.1:%1").arg(again->serverPort()));
        QTest::mouseClick(Find<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(again->hasPendingConnections(), kMailWait);
        form.reset();
        // The count is still the 1 from the first half, so destroying the waiting dialog adds no
        // error message. `again` is still alive at this point, so the server did not drop the
        // connection.
        QCOMPARE(prompter.Shown("ERROR: ").size(), 1);
    }

    void simtelPasswordAcceptedOrNot_data() {
        QTest::addColumn<bool>("accept");  // Accept Password, or the close box
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QString>("held");
        // Two separate rules meet in these rows. An empty password takes the Simtel sites out
        // however the dialog ends, while any text keeps them marked. The password itself is held
        // only when it was accepted: "up-load" followed by the close box leaves the marks at Y, Y,
        // Y but holds nothing.
        QTest::newRow("accept empty") << true << "" << kSimtelOut << "";
        QTest::newRow("accept password") << true << "up-load" << kAllMarked << "up-load";
        QTest::newRow("close empty") << false << "" << kSimtelOut << "";
        QTest::newRow("close with text") << false << "up-load" << kAllMarked << "";
    }
    void simtelPasswordAcceptedOrNot() {
        QFETCH(bool, accept);
        QFETCH(QString, password);
        QFETCH(QStringList, marks);
        QFETCH(QString, held);
        Workspace w;
        QVERIFY(Ready(w));
        // Gives Simtel a settings file with an unrelated entry, which must survive when a password
        // is added. Simtel 16bit gets no file, so an accepted password has to create one and any
        // other ending must not.
        kxtest::WriteBytes(w.gw->Engines().SettingsPath("Simtel"), "[SETTINGS]\r\nLOGIN_NAME=anonymous\r\n");
        const std::string simtelBefore = w.SimtelFile("Simtel");
        kxtest::ScriptedPrompter prompter;
        Tsimtellpassfrm form(*w.state);
        form.show();
        // Ticking the box comes first, because the password field and its button are hidden until
        // then.
        QTest::mouseClick(Find<QCheckBox>(&form, "okbox"), Qt::LeftButton);
        QTest::keyClicks(Find<QLineEdit>(&form, "Edit4"), password);
        if (accept)
            QTest::mouseClick(Find<QPushButton>(&form, "Button2"), Qt::LeftButton);
        else
            form.close();
        QVERIFY(!form.isVisible());
        QVERIFY(prompter.shown.isEmpty());
        QCOMPARE(w.Marks(), marks);
        QCOMPARE(Q(w.state->simtelPassword), held);
        if (held.isEmpty()) {
            QCOMPARE(w.SimtelFile("Simtel"), simtelBefore);
            QVERIFY(!kxtest::Exists(w.gw->Engines().SettingsPath("Simtel 16bit")));
        } else {
            // The password must read back as typed, while the files may hold it only in the ENC1:
            // form and never as plain text.
            QCOMPARE(kx::ReadSimtelPassword(*w.gw), held.toStdString());
            for (const char* site : {"Simtel", "Simtel 16bit"}) {
                QVERIFY2(w.SimtelFile(site).find("LOGIN_PASSWORD=ENC1:") != std::string::npos, site);
                QVERIFY2(w.SimtelFile(site).find("up-load") == std::string::npos, site);
            }
            QVERIFY(w.SimtelFile("Simtel").find("LOGIN_NAME=anonymous\r\n") != std::string::npos);
        }
    }

    void simtelDialogForTheRunIsModalAndLeavesSimtelOutWhenClosed() {
        Workspace w;
        QVERIFY(Ready(w));
        kxtest::ScriptedPrompter prompter;
        QWidget owner;
        owner.show();
        QString title;
        bool modal = false;
        // ShowForRun returns only after its dialog has closed, so the code that closes it must be
        // in place before the call. The title and the modal flag are taken while the window is
        // open and compared afterwards.
        ModalDriver driver([&](QWidget* dialog) {
            title = dialog->windowTitle();
            modal = dialog->isModal();
            dialog->close();
        });
        Tsimtellpassfrm::ShowForRun(*w.state, &owner);
        QCOMPARE(driver.opened, 1);
        QCOMPARE(title, QString("Simtel Password - PLEASE READ!"));
        QVERIFY(modal);
        QCOMPARE(w.Marks(), kSimtelOut);
        // No dialog may be left behind as a child of the owner, or one would pile up with each
        // run.
        QVERIFY(owner.findChildren<Tsimtellpassfrm*>().isEmpty());
    }

    // -----------------------------------------------------------------------
    // Site contribution

    void contributeDialogShowsItsTexts() {
        Workspace w;
        QVERIFY(Ready(w));
        TContributeFrm form(*w.state, "Widget Hub", [] { return true; });
        form.show();
        QCOMPARE(form.windowTitle(), QString("Contribute Engine to Talvoro:"));
        QCOMPARE(Find<QLabel>(&form, "Label1")->text(),
                 QString("  If the current site was added directly by you as a new site and you would like to "
                         "contribute the site and its engine data to Talvoro for addition into future updates "
                         "then we welcome your submission."));
        QCOMPARE(Find<QLabel>(&form, "Label2")->text(),
                 QString("  Click the \"Submit\" button below to submit your new added site. The data files "
                         "for the added site will be sent via email to Talvoro."));
        auto* submit = Find<QPushButton>(&form, "SubmitBtn");
        QCOMPARE(submit->text(), QString("Submit"));
        QVERIFY(submit->isDefault());
        QCOMPARE(Find<QPushButton>(&form, "CancelBtn")->text(), QString("Cancel"));
        auto* panel = Find<QLabel>(&form, "Panel1");
        QCOMPARE(panel->text(), QString("Sending Submission. Please Wait..."));
        // The panel exists from the start but is hidden. It appears in place of the two texts only
        // while a submission is being sent.
        QVERIFY(!panel->isVisible());
        // No close box.
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(form.windowFlags().testFlag(Qt::CustomizeWindowHint));
        const QString clipped = ClippedText(&form, kFit);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
    }

    void contributionSentHidesTheContributeButton() {
        Workspace w;
        QVERIFY(Ready(w));
        w.NewSite("Widget Hub", "name=%APPNAME%");
        kxtest::ScriptedPrompter prompter;
        QWidget owner;
        // The dialog is handed the owner and not this button, yet the button must be hidden once
        // the submission has gone. The object name is set to the one the dialog's own window would
        // use, so keep it as it is.
        auto* contributeBtn = new QPushButton("Contribute!", &owner);
        contributeBtn->setObjectName("ContributeBtn");
        owner.show();
        TContributeFrm form(*w.state, "Widget Hub", [] { return true; }, &owner);
        // The spy has to be connected before the click, since it counts only the signals emitted
        // after it was made.
        QSignalSpy contributed(&form, &TContributeFrm::contributed);
        form.show();
        QTest::mouseClick(Find<QPushButton>(&form, "SubmitBtn"), Qt::LeftButton);

        // On its way: the panel in place of the texts, nothing to press.
        QVERIFY(form.Sending());
        QVERIFY(Find<QLabel>(&form, "Panel1")->isVisible());
        QVERIFY(!Find<QLabel>(&form, "Label1")->isVisible());
        QVERIFY(!Find<QLabel>(&form, "Label2")->isVisible());
        QVERIFY(!Find<QPushButton>(&form, "SubmitBtn")->isEnabled());
        QVERIFY(!Find<QPushButton>(&form, "CancelBtn")->isEnabled());
        // Measured again here because the panel has taken the place of the texts, a layout that
        // the test of the idle dialog does not cover.
        QVERIFY2(ClippedText(&form, kFit).isEmpty(), qPrintable(ClippedText(&form, kFit)));
        form.reject();
        QVERIFY(form.isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kMailWait);
        QCOMPARE(prompter.shown, (QStringList{"BEEP", "MESSAGE: Submission Sent. Thank You!"}));
        QVERIFY(prompter.critical.isEmpty());  // good news keeps the information icon
        QVERIFY(!form.SendFailed());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(contributed.count(), 1);
        // isHidden() is true only when the button itself was hidden, whereas isVisible() would
        // also be false if just its owner were not shown.
        QVERIFY(contributeBtn->isHidden());
        const auto mails = MailsTo(w.state->settings.submissionsMailbox);
        QCOMPARE(mails.size(), std::size_t(1));
        QVERIFY(mails[0].find("Subject: New Site Submission for: Widget Hub\r\n") != std::string::npos);
        // NewSite stores a single HTTP new script, and it travels as an attachment named after the
        // site and the kind of script.
        QVERIFY(mails[0].find("filename=\"Widget Hub HTTP_NEW.scp\"") != std::string::npos);
    }

    void contributionThatCannotGoSaysSo_data() {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("mailbox");  // empty: the usual one
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("failed");  // SendFailed afterwards
        // Shared by the first two rows: a missing contact name and an address without "@" give the
        // same answer. SendFailed() stays false for both and is true only for the row in which the
        // server refuses the mail.
        const QStringList noContact = {"BEEP", "MESSAGE: " + QString(kx::kContributionNoContact)};
        QTest::newRow("no contact name") << "" << "ann@acme.example" << "" << noContact << false;
        QTest::newRow("address without @") << "Ann Smith" << "ann.acme.example" << "" << noContact << false;
        QTest::newRow("refused") << "Ann Smith" << "ann@acme.example" << kRefused
                                 << QStringList{"BEEP", "MESSAGE: ERROR -> Submission Could Not Be Sent!"} << true;
    }
    void contributionThatCannotGoSaysSo() {
        QFETCH(QString, contact);
        QFETCH(QString, email);
        QFETCH(QString, mailbox);
        QFETCH(QStringList, shown);
        QFETCH(bool, failed);
        Workspace w;
        QVERIFY(Ready(w));
        w.NewSite("Widget Hub", "name=%APPNAME%");
        w.gw->Profiles().company.contact = contact.toStdString();
        w.gw->Profiles().company.email = email.toStdString();
        // An empty cell keeps the tagged mailbox from Build. Only the "refused" row replaces it,
        // with the address the server was told to reject.
        if (!mailbox.isEmpty()) w.state->settings.submissionsMailbox = mailbox.toStdString();
        kxtest::ScriptedPrompter prompter;
        QWidget owner;
        auto* contributeBtn = new QPushButton("Contribute!", &owner);
        contributeBtn->setObjectName("ContributeBtn");
        owner.show();
        TContributeFrm form(*w.state, "Widget Hub", [] { return true; }, &owner);
        form.show();
        QTest::mouseClick(Find<QPushButton>(&form, "SubmitBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kMailWait);
        QCOMPARE(prompter.shown, shown);
        // Strips the nine characters of "MESSAGE: " to get the bare text: "MESSAGE: ERROR ->
        // Submission Could Not Be Sent!" becomes "ERROR -> Submission Could Not Be Sent!". The
        // beep is not a message, so `critical` holds one entry.
        QCOMPARE(prompter.critical, QStringList{shown.last().mid(QString("MESSAGE: ").size())});
        QCOMPARE(form.SendFailed(), failed);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        // After a failure the button must stay, so the user can try again.
        QVERIFY(contributeBtn->isVisible());
        QVERIFY(MailsTo(w.state->settings.submissionsMailbox).empty());
    }

    void contributionCancelledSendsNothing() {
        Workspace w;
        QVERIFY(Ready(w));
        w.NewSite("Widget Hub", "name=%APPNAME%");
        kxtest::ScriptedPrompter prompter;
        TContributeFrm form(*w.state, "Widget Hub", [] { return true; });
        form.show();
        QTest::mouseClick(Find<QPushButton>(&form, "CancelBtn"), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(prompter.shown.isEmpty());
        QVERIFY(MailsTo(w.state->settings.submissionsMailbox).empty());
    }

    void contributeSavesAnUnsavedSiteFirst_data() {
        QTest::addColumn<bool>("saved");      // EngineSaved before
        QTest::addColumn<bool>("saveWorks");  // the page's save succeeds
        QTest::addColumn<int>("saves");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("mailedScript");  // the script the mail holds
        // The stored script and the page differ on purpose, so the mail shows which one was sent.
        // A site that counts as saved goes out as "name=stored", without the edit. An unsaved one
        // is stored first and goes out as "name=on the page". When the save fails, no dialog opens
        // and nothing is mailed.
        QTest::newRow("saved") << true << true << 0 << true << "name=stored";
        QTest::newRow("unsaved") << false << true << 1 << true << "name=on the page";
        QTest::newRow("save fails") << false << false << 1 << false << "";
    }
    void contributeSavesAnUnsavedSiteFirst() {
        QFETCH(bool, saved);
        QFETCH(bool, saveWorks);
        QFETCH(int, saves);
        QFETCH(bool, dialog);
        QFETCH(QString, mailedScript);
        Workspace w;
        QVERIFY(Ready(w));
        w.NewSite("Widget Hub", "name=stored");
        // The page shows an edit not yet stored.
        auto& eb = w.gw->Engines();
        // Changes only the copy in memory. The script file still says "name=stored" until saveSite
        // runs.
        eb.Current().Script(kx::ScriptKind::HttpNew) = "name=on the page";
        w.state->engineSaved = saved;
        int saveCalls = 0;
        // Stands in for the page's own save. The call is counted before anything can fail, so the
        // "save fails" row still expects 1. The flag is set only after the site has really been
        // stored.
        auto saveSite = [&] {
            ++saveCalls;
            if (!saveWorks) return false;
            if (!eb.SaveSite()) return false;
            w.state->engineSaved = true;
            return true;
        };
        kxtest::ScriptedPrompter prompter;
        QWidget owner;
        owner.show();
        // -1 means the dialog was never shown. The driver records the number of saves at the
        // moment it opens, which later proves that the save came before the dialog and not after
        // it.
        int savesWhenShown = -1;
        ModalDriver driver([&](QWidget* shown) {
            savesWhenShown = saveCalls;
            QTest::mouseClick(Find<QPushButton>(shown, "SubmitBtn"), Qt::LeftButton);
            // The driver runs inside the blocking Contribute call, so it must wait until the
            // dialog has closed. A failed wait leaves only this lambda, not the test function.
            QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), kMailWait);
        });
        TContributeFrm::Contribute(*w.state, "Widget Hub", saveSite, &owner);
        QCOMPARE(saveCalls, saves);
        QCOMPARE(driver.opened, dialog ? 1 : 0);
        const auto mails = MailsTo(w.state->settings.submissionsMailbox);
        // With no dialog there is no mail to look into, so the row ends here, before mails[0]
        // would be read from an empty vector.
        if (!dialog) {
            QVERIFY(mails.empty());
            return;
        }
        QCOMPARE(savesWhenShown, saves);
        QCOMPARE(prompter.shown, (QStringList{"BEEP", "MESSAGE: Submission Sent. Thank You!"}));
        QCOMPARE(mails.size(), std::size_t(1));
        // The stored script is what went, base64-encoded on one line.
        const std::string script = ReadBytes(eb.ScriptPath("Widget Hub", kx::ScriptKind::HttpNew));
        QVERIFY2(script.find(mailedScript.toStdString()) != std::string::npos, script.c_str());
        // toBase64() puts in no line breaks, so finding the whole result followed directly by
        // "\r\n" shows that the mail does not wrap it. The comparison uses the file's bytes, not
        // the text in memory.
        const QByteArray encoded = QByteArray::fromStdString(script).toBase64();
        QVERIFY2(mails[0].find(encoded.toStdString() + "\r\n") != std::string::npos, encoded.constData());
        QVERIFY(owner.findChildren<TContributeFrm*>().isEmpty());
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ServiceMailTest)
#include "ServiceMailTest.moc"
