// The BHS account dialogs driven as a user drives them, against a stand-in
// BHS server on 127.0.0.1 (tests/servers/bhs_server.py) that logs every
// request it gets.
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LocalServer.h"
#include "platform/TextFiles.h"
#include "platform/Transfer.h"
#include "services/BhsAccount.h"
#include "ui/AppState.h"
#include "ui/BhsForm.h"
#include "ui/BhsNewAccountForm.h"
#include "workspace/Workspace.h"
// GCC 12 takes the copy of an optional QString in the scripted prompter for
// a read of uninitialised memory; it is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "ScriptedPrompter.h"
#pragma GCC diagnostic pop
#include "support/TestSupport.h"
#include "support/ModalDriver.h"
#include "support/ServerLog.h"
#include "support/Widgets.h"

using kx::ui::AppState;
using kx::ui::TBHSFrm;
using kx::ui::TBHSNewAccountFrm;
using Answer = kx::ui::Prompter::Answer;

using kxtest::ClippedText;
using kxtest::OnModal;

namespace {

// The bytes are read as UTF-8, so a name such as "Caf\xC3\xA9" comes out with one accented letter
// instead of two stray characters.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// What BHS lists in these tests: names with "&" and letters beyond ASCII.
const std::vector<kx::BhsAccount> kAccounts = {
    {"1234", "Alpha Soft"},
    {"2071", "Smith & Sons Software"},
    {"2215", "Caf\xC3\xA9 Logiciel"},
    {"3302", "S\xC3\xB8ren Datateknik ApS"},
};

// The expected lines are made by the program's own AccountEntryText. A comparison with them
// therefore checks which accounts are listed and in what order, not how one entry is worded.
QStringList ExpectedEntries(const std::vector<kx::BhsAccount>& accounts) {
    QStringList out;
    for (const auto& a : accounts) out << Q(kx::AccountEntryText(a));
    return out;
}

// A workspace in a scratch directory with one company in the editor.
struct Desk {
    Desk() {
        root = dir.path().toStdString() + "/ws/";
        // A failing QVERIFY records the failure and returns, but from this constructor only, so
        // the test body would go on with gw and state still null. That is why the tests check
        // initOk straight after making a Desk, before they touch company() or state.
        QVERIFY(kx::CreateDir(root));
        gw = std::make_unique<kx::TGWide>(root, dir.path().toStdString() + "/user.ini");
        initOk = gw->InitWorkspace();
        state = std::make_unique<AppState>(*gw);
        kx::CompanyProfile& c = company();
        c.name = "Alpha Soft";
        c.contact = "Ann Smith";
        c.address = "12 Elm Street";
        c.city = "Springfield";
        c.state = "OR";
        // The form shows state and country in one field: "OR" and "USA" here become "OR/USA" in
        // the new account request.
        c.country = "USA";
        c.zip = "97477";
        c.phone = "+1 541 555 0100";
        c.companyEmail = "sales@alpha.example";
        c.homePage = "http://www.alpha.example/";
        // Set last, as the baseline for saved(). The tests then write to company() directly, which
        // leaves this flag alone, so a false value afterwards means that the dialog itself marked
        // the company as changed.
        state->profiles().companySaved = true;
    }

    kx::CompanyProfile& company() { return state->profiles().company; }
    bool saved() const { return state->profiles().companySaved; }

    // Members are destroyed in reverse order: the state goes before the workspace it was built
    // from, and the scratch directory is removed last, when nothing here uses it any more. Keep
    // dir first and state after gw.
    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<kx::TGWide> gw;
    bool initOk = false;
    std::unique_ptr<AppState> state;
};

// The stand-in server listing kAccounts (unless told otherwise), with the
// settings of a desk pointed at it.
struct Bhs {
    // The desk must be fully built, since its settings are written here. Tests make this object
    // before they open a form, so the form finds the local address in the settings.
    explicit Bhs(Desk& desk, std::vector<std::string> args = {}) {
        const std::string accounts = dir.filePath("accounts.txt").toStdString();
        std::string text;
        // One account per line, ID and name split by a tab, as in "1234", tab, "Alpha Soft". The
        // names go out as the UTF-8 bytes held in kAccounts.
        for (const auto& a : kAccounts) text += a.id + "\t" + a.name + "\n";
        kxtest::WriteBytes(accounts, text);
        // The defaults go in front and the caller's arguments follow. A test that passes its own
        // "--accounts" thus has it after this one, which the row with no accounts relies on to
        // replace the list.
        args.insert(args.begin(), {"--log", log().toStdString(), "--accounts", accounts});
        server = std::make_unique<kxtest::LocalServer>("bhs_server.py", args);
        desk.state->settings.bhsServer = "http://" + server->HostPort();
    }

    QString log() const { return dir.filePath("requests.log"); }
    // The logged requests, their fields as the server decoded them (latin-1).
    QList<QJsonObject> Requests() const {
        // The log file is read afresh on each call, so the result is a snapshot. Call again after
        // further clicks rather than keeping an old list.
        QList<QJsonObject> out;
        for (const kxtest::LogEntry& entry : kxtest::ReadServerLog(log().toStdString())) {
            QJsonObject request;
            // Latin-1 gives each byte exactly one character, so no byte of a request is lost or
            // merged before it is compared.
            for (const auto& [key, value] : entry.values)
                request[Q(key)] = QString::fromLatin1(value.data(), qsizetype(value.size()));
            out << request;
        }
        return out;
    }

    // Declared before the server so that it outlives it: the server object is destroyed first, and
    // then the directory with the account list and the log.
    QTemporaryDir dir;
    std::unique_ptr<kxtest::LocalServer> server;
};

// Waits for the reply to reach the window. The limit only keeps a broken
// build from hanging; the local server answers at once.
template <class T, class Signal>
bool WaitForSignal(T* window, Signal signal) {
    // The spy sees only signals emitted after this line. Call this right after the click that
    // starts the request, before anything else runs the event loop, or the signal may already be
    // gone and the wait runs its full 30 seconds and returns false.
    QSignalSpy spy(window, signal);
    return spy.wait(30000);
}

// For requests that get no reply and so have no finishing signal to wait for. It polls the log
// while the event loop keeps running. Any entry satisfies it, so it can tell the first request to
// a server but not a later one.
bool WaitForRequestLogged(const Bhs& bhs) {
    return QTest::qWaitFor([&bhs] { return !bhs.Requests().isEmpty(); }, 30000);
}

// QTest's double click is only the second press: the first comes before.
void DoubleClick(QTreeWidget* list, QTreeWidgetItem* item) {
    // visualItemRect is in viewport coordinates, which is why the clicks go to the viewport and
    // not to the tree widget itself.
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Rows follow the order of kAccounts, so the same number picks the item here and the expected ID
// in kAccounts[row].
void ClickRow(QTreeWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(row)).center());
}

// Every status text the line may show, at its widest.
QStringList StatusTexts(bool newAccount) {
    // 2147483647 is the largest 32-bit int. Its ten digits make the progress text as long as a
    // byte count of that type can.
    return {kx::kBhsConnecting, kx::kBhsParsing, kx::kBhsConnectionError,
            newAccount ? kx::kBhsSendingData : kx::kBhsSendingQuery,
            Q(newAccount ? kx::BhsNewAccountProgress(2147483647) : kx::BhsListProgress(2147483647))};
}

// Keeps the part before the first " | ", so "ERROR: Could not connect to BHS! | some detail" is
// compared without its detail. Tests that care about the detail look at prompt.shown instead.
QStringList Errors(const kxtest::ScriptedPrompter& prompt) {
    QStringList out;
    for (const QString& e : prompt.Shown("ERROR: ")) out << e.section(" | ", 0, 0);
    return out;
}

}  // namespace

// Each test builds its own prompter, desk and, where needed, server, so no test depends on what
// another left behind. The prompter is declared first and is not handed to the forms; it holds the
// answers to give and records what was shown. A slot ending in _data supplies the rows for the
// slot of the same name.
class BhsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the first test, so the network set-up is done before any
    // form sends a request.
    void initTestCase() { kx::NetGlobalInit(); }

    // ---- The BHS ID# button

    void idButtonDependsOnTheCompany_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bhsId");
        QTest::addColumn<QStringList>("shown");
        // The dialog column says whether the BHS window should open at all. With a missing name or
        // an ID already present, the button ends in a single prompt.
        QTest::addColumn<bool>("dialog");
        QTest::newRow("no company name") << "" << "" << QStringList{"ERROR: You first need to define a company name! | "}
                                         << false;
        QTest::newRow("an ID already") << "Alpha Soft" << "4711" << QStringList{"MESSAGE: Your BHS ID# is: 4711"}
                                       << false;
        QTest::newRow("no ID yet") << "Alpha Soft" << "" << QStringList{} << true;
    }

    void idButtonDependsOnTheCompany() {
        QFETCH(QString, name);
        QFETCH(QString, bhsId);
        QFETCH(QStringList, shown);
        QFETCH(bool, dialog);
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        d.company().name = name.toStdString();
        d.company().bhsId = bhsId.toStdString();

        // Any BHS window that opens is looked at and cancelled at once, so a
        // window that should not have come cannot hang the test.
        int opened = 0;
        QStringList texts;
        // Each starting value is the opposite of what the checks below expect, so they cannot pass
        // on values that the timer never filled in.
        bool useSelectedEnabled = true, listShown = false, panelShown = true;
        QTimer watch;
        // BHSIDBtnClick does not return while its window is open, so the test can act only from
        // inside the window's event loop. A zero interval fires on each pass of that loop.
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Null when no modal window is up, or when it is of another type; the next tick then
            // looks again.
            auto* f = qobject_cast<TBHSFrm*>(QApplication::activeModalWidget());
            if (!f) return;
            ++opened;
            // The texts are copied out before Cancel is clicked, because the window may no longer
            // exist once BHSIDBtnClick returns.
            texts = QStringList{f->windowTitle(), f->findChild<QLabel*>("Label1")->text(), f->BrowseBtn()->text(),
                                f->GetNewAccountBtn()->text(), f->UseSelectedBtn()->text(),
                                f->CancelBtn()->text(), f->Statlbl()->text()};
            useSelectedEnabled = f->UseSelectedBtn()->isEnabled();
            listShown = f->AccountList()->isVisible();
            panelShown = f->PleaseWaitPanel()->isVisible();
            QTest::mouseClick(f->CancelBtn(), Qt::LeftButton);
        });
        watch.start();
        TBHSFrm::BHSIDBtnClick(*d.state, nullptr);
        watch.stop();

        // A window that ignored Cancel would be met again on the next tick and push the count past
        // 1.
        QCOMPARE(opened, dialog ? 1 : 0);
        if (dialog) {
            QCOMPARE(texts, (QStringList{"Beverly Hills Software ID",
                                         "If you already have an account set up with Beverly Hills Software, "
                                         "click the Browse button. If you need a new account set up with them, "
                                         "simply click the \"Get New Account\" button.",
                                         "Browse Accounts", "Get New Account", "Use Selected", "Cancel",
                                         "(Connecting to BHS Server)"}));
            QVERIFY(!useSelectedEnabled);
            QVERIFY(listShown);
            QVERIFY(!panelShown);
        }
        // This is the complete record in order. In the "no ID yet" row it must be empty, so
        // opening the window and cancelling it brings up no prompt.
        QCOMPARE(prompt.shown, shown);
        QCOMPARE(Q(d.company().bhsId), bhsId);
        QVERIFY(d.saved());
    }

    // ---- Browse Accounts

    void browseListsTheAccountsOfTheServer() {
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        Bhs bhs(d);
        TBHSFrm form(*d.state);
        form.show();

        // Not connected: nothing is sent.
        prompt.answers = {Answer::No};
        QTest::mouseClick(form.BrowseBtn(), Qt::LeftButton);
        QCOMPARE(prompt.Shown("ASK: "), QStringList{"ASK: Are you currently connected to the Internet?"});
        QVERIFY(!form.Busy());
        QVERIFY(!form.PleaseWaitPanel()->isVisible());
        // Gives a request that was started by mistake a chance to get going before the log is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(bhs.Requests().isEmpty());

        // The same form browses twice. The number of the round is also the number of requests
        // expected in the log, which keeps growing: 1 after the first, 2 after the second.
        for (int round = 1; round <= 2; ++round) {
            prompt.answers = {Answer::Yes};
            QTest::mouseClick(form.BrowseBtn(), Qt::LeftButton);
            // The wait panel stands in for the list until the reply is read.
            QVERIFY(form.Busy());
            QVERIFY(form.PleaseWaitPanel()->isVisible());
            QVERIFY(!form.AccountList()->isVisible());
            QVERIFY(!form.BrowseBtn()->isEnabled());
            QVERIFY(!form.GetNewAccountBtn()->isEnabled());
            QCOMPARE(form.Statlbl()->text(), "(Connecting to BHS Server)");
            QCOMPARE(form.findChild<QLabel*>("PleaseWaitCaption")->text(), "Getting BHS Accounts. Please wait...");
            QVERIFY(WaitForSignal(&form, &TBHSFrm::browseFinished));

            // A second browse lists the accounts once, not twice.
            QCOMPARE(form.Entries(), ExpectedEntries(kAccounts));
            // The first entry is selected without a click, which is why Use Selected is enabled
            // straight away.
            QCOMPARE(form.AccountList()->currentItem(), form.AccountList()->topLevelItem(0));
            QVERIFY(form.AccountList()->currentItem()->isSelected());
            QVERIFY(form.UseSelectedBtn()->isEnabled());
            QVERIFY(form.AccountList()->isVisible());
            QVERIFY(!form.PleaseWaitPanel()->isVisible());
            QVERIFY(form.BrowseBtn()->isEnabled());
            QVERIFY(form.GetNewAccountBtn()->isEnabled());
            // The status line keeps the last step it reached; success does not clear it.
            QCOMPARE(form.Statlbl()->text(), "(Parsing Data From BHS)");
            QVERIFY(form.isVisible());
            QCOMPARE(bhs.Requests().size(), round);
        }
        for (const QJsonObject& r : bhs.Requests()) {
            QCOMPARE(r["method"].toString(), "GET");
            QCOMPARE(r["path"].toString(), "/additem1.asp");
        }
        QVERIFY(Errors(prompt).isEmpty());

        // A double-click shows the entry's ID.
        DoubleClick(form.AccountList(), form.AccountList()->topLevelItem(1));
        // Item 1 is "Smith & Sons Software", so the message must read "Id = 2071". A double-click
        // only shows the ID: the company's own stays empty and the profile stays saved.
        QCOMPARE(prompt.Shown("MESSAGE: "), QStringList{"MESSAGE: Id = " + Q(kAccounts[1].id)});
        QCOMPARE(d.company().bhsId, "");
        QVERIFY(d.saved());
    }

    // ---- Use Selected

    void useSelectedTakesTheChosenAccountsId_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("asked");
        // The yes column is the outcome, not just the answer: it is true where the ID is taken,
        // also in the rows where no question comes up.
        QTest::addColumn<bool>("yes");
        QTest::newRow("same name") << "Smith & Sons Software" << 1 << false << true;
        QTest::newRow("name differing in case only") << "SMITH & sons SOFTWARE" << 1 << false << true;
        QTest::newRow("other name, taken") << "Alpha Soft" << 2 << true << true;
        QTest::newRow("other name, declined") << "Alpha Soft" << 2 << true << false;
        // Case is ignored for plain ASCII letters only. "CAF" matches "Caf", but the capital and
        // the small accented e count as different letters, so the question is asked.
        QTest::newRow("accented capitals are not a case difference")
            << "CAF\u00C9 LOGICIEL" << 2 << true << true;
    }

    void useSelectedTakesTheChosenAccountsId() {
        QFETCH(QString, company);
        QFETCH(int, row);
        QFETCH(bool, asked);
        QFETCH(bool, yes);
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        d.company().name = company.toStdString();
        Bhs bhs(d);
        TBHSFrm form(*d.state);
        form.show();
        prompt.answers = {Answer::Yes};
        QTest::mouseClick(form.BrowseBtn(), Qt::LeftButton);
        QVERIFY(WaitForSignal(&form, &TBHSFrm::browseFinished));
        // Drops the question that Browse asked, so that what is recorded from here on belongs to
        // Use Selected.
        prompt.shown.clear();

        ClickRow(form.AccountList(), row);
        if (asked) prompt.answers = {yes ? Answer::Yes : Answer::No};
        QTest::mouseClick(form.UseSelectedBtn(), Qt::LeftButton);

        const QString question =
            "ASK: The name you selected does not exactly match the name in your Kestrix company field. "
            "Do you still want to use the selected BHS company for the ID?";
        QCOMPARE(prompt.Shown("ASK: "), asked ? QStringList{question} : QStringList{});
        if (yes) {
            QCOMPARE(prompt.Shown("MESSAGE: "), QStringList{"MESSAGE: Your BHS ID# is: " + Q(kAccounts[row].id)});
            QCOMPARE(d.company().bhsId, kAccounts[row].id);
            // Taking the ID changes the company, so it must now count as unsaved. Where the user
            // declines, nothing changes and the window stays open for another choice.
            QVERIFY(!d.saved());
            QVERIFY(!form.isVisible());
            QCOMPARE(form.result(), int(QDialog::Accepted));
        } else {
            QVERIFY(prompt.Shown("MESSAGE: ").isEmpty());
            QCOMPARE(d.company().bhsId, "");
            QVERIFY(d.saved());
            QVERIFY(form.isVisible());
        }
        // Only the ID is taken over. In the row "other name, taken" the company gets 2215 but is
        // still called "Alpha Soft".
        QCOMPARE(d.company().name, company.toStdString());
        QVERIFY(Errors(prompt).isEmpty());
    }

    // ---- Get New Account

    void newAccountRequestGivesTheCompanyItsId() {
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        d.company().name = "Zeta & Co = Games";
        d.company().homePage.clear();
        Bhs bhs(d, {"--new-id", "8842"});

        QStringList fieldsSeen;
        QStringList fieldsSent;
        // Each handler has to be set before the click that opens its window, because that call
        // returns only when the window has closed. Hence the nesting: the outer handler sets the
        // inner one, then clicks Get New Account. The captured locals stay valid, as all this runs
        // within BHSIDBtnClick below.
        OnModal<TBHSFrm>([&](TBHSFrm* f) {
            OnModal<TBHSNewAccountFrm>([&](TBHSNewAccountFrm* n) {
                QCOMPARE(n->windowTitle(), "Get New BHS Account:");
                QVERIFY(!n->StatPanel()->isVisible());
                QCOMPARE(n->findChild<QLabel*>("NoteLbl")->text(),
                         "  Please make any changes as needed then click on the \"Request Account\" button to "
                         "request your new account!");
                QCOMPARE(n->findChild<QLabel*>("StatPanelCaption")->text(),
                         "Requesting BHS Account.   Please Wait...");
                for (QLineEdit* e : {n->CompanyNameEdit(), n->Address1Edit(), n->Address2Edit(), n->CityEdit(),
                                     n->StateCountryEdit(), n->ZipCodeEdit(), n->PhoneEdit(), n->EmailEdit(),
                                     n->FTPEdit(), n->WebEdit()})
                    fieldsSeen << e->text();
                // The user corrects the phone number before sending.
                n->PhoneEdit()->selectAll();
                // The old number was selected first, so typing replaces it instead of adding to
                // it.
                QTest::keyClicks(n->PhoneEdit(), "+1 541 555 0199");
                prompt.answers = {Answer::Yes};
                QTest::mouseClick(n->RequestAccountBtn(), Qt::LeftButton);
                QVERIFY(n->Busy());
                QVERIFY(n->StatPanel()->isVisible());
                // Read while the request is still under way, to see what the form put into the
                // optional fields once it was sent.
                for (QLineEdit* e : {n->Address2Edit(), n->FTPEdit(), n->WebEdit()}) fieldsSent << e->text();
                QVERIFY(WaitForSignal(n, &TBHSNewAccountFrm::requestFinished));
                QCOMPARE(n->NewAccountId(), "8842");
            });
            QTest::mouseClick(f->GetNewAccountBtn(), Qt::LeftButton);
        });
        TBHSFrm::BHSIDBtnClick(*d.state, nullptr);

        QCOMPARE(fieldsSeen, (QStringList{"Zeta & Co = Games", "12 Elm Street", "", "Springfield", "OR/USA", "97477",
                                          "+1 541 555 0100", "sales@alpha.example", "", ""}));
        // The stand-ins for empty fields stay in sight.
        QCOMPARE(fieldsSent, (QStringList{" ", "none", "none"}));
        // Comparing the whole record also proves that no error was shown and that the question
        // came before the ID.
        QCOMPARE(prompt.shown, (QStringList{"ASK: Are you currently connected to the Internet?",
                                            "MESSAGE: Your BHS ID# is: 8842"}));
        QCOMPARE(d.company().bhsId, "8842");
        QVERIFY(!d.saved());

        const auto requests = bhs.Requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0]["method"].toString(), "POST");
        QCOMPARE(requests[0]["path"].toString(), "/additem2.asp");
        QCOMPARE(requests[0]["content_type"].toString(), "application/x-www-form-urlencoded");
        // Spaces go out as %20, not "+", and a real "+" as %2B, so the corrected phone number
        // becomes "%2B1%20541%20555%200199". The "&" and "=" of the name turn into %26 and %3D and
        // cannot split the field. The single space standing in for the second address line arrives
        // as "Address2=%20".
        QCOMPARE(requests[0]["body"].toString(),
                 "name=Zeta%20%26%20Co%20%3D%20Games&Address1=12%20Elm%20Street&Address2=%20&City=Springfield&"
                 "State=OR%2FUSA&Zipcode=97477&phone=%2B1%20541%20555%200199&email=sales%40alpha.example&"
                 "FTPSite=none&WebSite=none&add=%20Submit");
    }

    void requestAccountNeedsEveryRequiredField_data() {
        QTest::addColumn<QString>("edit");
        // These are the object names of the edits, which the test looks up with findChild, so
        // renaming a widget means renaming it here. Address2Edit, FTPEdit and WebEdit are left out
        // because they may be empty.
        for (const char* edit : {"CompanyNameEdit", "Address1Edit", "CityEdit", "StateCountryEdit", "ZipCodeEdit",
                                 "PhoneEdit", "EmailEdit"})
            QTest::newRow(edit) << edit;
    }

    void requestAccountNeedsEveryRequiredField() {
        QFETCH(QString, edit);
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        Bhs bhs(d);
        TBHSNewAccountFrm form(*d.state);
        form.show();
        // The desk fills every required field, so the one cleared here is the sole reason for the
        // refusal.
        form.findChild<QLineEdit*>(edit)->clear();
        QTest::mouseClick(form.RequestAccountBtn(), Qt::LeftButton);

        // Refused before the question; the form stays as it was.
        QCOMPARE(prompt.shown, QStringList{"ERROR: You must fill in all fields! | "});
        QVERIFY(form.isVisible());
        QVERIFY(!form.Busy());
        QVERIFY(!form.StatPanel()->isVisible());
        QCOMPARE(form.Address2Edit()->text(), "");
        QCOMPARE(form.FTPEdit()->text(), "");
        QCOMPARE(form.NewAccountId(), "");
        QCoreApplication::processEvents();
        QVERIFY(bhs.Requests().isEmpty());
    }

    void requestAccountStaysOpenWhenNotConnected() {
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        Bhs bhs(d);
        TBHSNewAccountFrm form(*d.state);
        form.show();
        prompt.answers = {Answer::No};
        QTest::mouseClick(form.RequestAccountBtn(), Qt::LeftButton);
        // The desk's data passes the check for required fields, so the question is reached;
        // answering No then leaves the form open and its fields as they were.
        QCOMPARE(prompt.shown, QStringList{"ASK: Are you currently connected to the Internet?"});
        QVERIFY(form.isVisible());
        QVERIFY(!form.Busy());
        QVERIFY(!form.StatPanel()->isVisible());
        QCOMPARE(form.Address2Edit()->text(), "");
        QCoreApplication::processEvents();
        QVERIFY(bhs.Requests().isEmpty());
    }

    void cancellingTheNewAccountFormEndsTheDialog() {
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        Bhs bhs(d);
        TBHSFrm form(*d.state);
        form.show();
        // Set before the click, which blocks until the new account form has closed.
        OnModal<TBHSNewAccountFrm>(
            [](TBHSNewAccountFrm* n) { QTest::mouseClick(n->CancelBtn(), Qt::LeftButton); });
        QTest::mouseClick(form.GetNewAccountBtn(), Qt::LeftButton);

        // Leaving the form without an ID counts as a failed assignment, even though the user chose
        // to cancel, and it closes the first window as well. No question appears, since Request
        // Account was not clicked.
        QCOMPARE(prompt.shown, QStringList{"ERROR: Could not assign BHS account at this time! | "});
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(d.company().bhsId, "");
        QVERIFY(d.saved());
        QVERIFY(bhs.Requests().isEmpty());
    }

    // ---- Failures

    void failuresAreReportedAndTheWindowsRecover_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("newAccount");
        QTest::addColumn<QStringList>("errors");
        // For a new account, an empty status means that the line is not checked; the account list
        // compares it in each row.
        QTest::addColumn<QString>("status");
        const QString connect = "ERROR: Could not connect to BHS!";
        const QString assign = "ERROR: Could not assign BHS account at this time!";
        QTest::newRow("list: server error") << QStringList{"--fail", "500"} << false << QStringList{connect}
                                            << "(Connection Error)";
        QTest::newRow("list: connection dropped") << QStringList{"--fail", "drop"} << false
                                                  << QStringList{connect} << "(Connection Error)";
        // The server does answer here, but with no accounts. That is reported with the same
        // connection error, while the status line shows that parsing was reached.
        QTest::newRow("list: no accounts listed") << QStringList{"--accounts", "/dev/null"} << false
                                                  << QStringList{connect} << "(Parsing Data From BHS)";
        // Two errors in this order: first the request fails, then the first window finds that it
        // got no ID.
        QTest::newRow("new account: server error") << QStringList{"--fail", "500"} << true
                                                   << QStringList{connect, assign} << "(Connection Error)";
        QTest::newRow("new account: connection dropped") << QStringList{"--fail", "drop"} << true
                                                         << QStringList{connect, assign} << "(Connection Error)";
        // The server answers but gives no ID, so there is no connection error, only the failed
        // assignment.
        QTest::newRow("new account: refused") << QStringList{"--new-id", ""} << true << QStringList{assign}
                                              << "";
    }

    void failuresAreReportedAndTheWindowsRecover() {
        QFETCH(QStringList, args);
        QFETCH(bool, newAccount);
        QFETCH(QStringList, errors);
        QFETCH(QString, status);
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        std::vector<std::string> serverArgs;
        for (const QString& a : args) serverArgs.push_back(a.toStdString());
        Bhs bhs(d, serverArgs);
        TBHSFrm form(*d.state);
        form.show();
        prompt.answers = {Answer::Yes};

        if (newAccount) {
            OnModal<TBHSNewAccountFrm>([&](TBHSNewAccountFrm* n) {
                QTest::mouseClick(n->RequestAccountBtn(), Qt::LeftButton);
                QVERIFY(WaitForSignal(n, &TBHSNewAccountFrm::requestFinished));
                // Whatever happened, the form can be used again.
                QVERIFY(!n->Busy());
                QVERIFY(n->RequestAccountBtn()->isEnabled());
                QVERIFY(n->CompanyNameEdit()->isEnabled());
                if (!status.isEmpty()) QCOMPARE(n->Statlbl()->text(), status);
                QCOMPARE(n->NewAccountId(), "");
            });
            QTest::mouseClick(form.GetNewAccountBtn(), Qt::LeftButton);
        } else {
            QTest::mouseClick(form.BrowseBtn(), Qt::LeftButton);
            QVERIFY(WaitForSignal(&form, &TBHSFrm::browseFinished));
            QCOMPARE(form.Statlbl()->text(), status);
            QVERIFY(!form.PleaseWaitPanel()->isVisible());
            // The form has closed by now, so isVisible would be false for any child. isVisibleTo
            // asks whether the list would show if the form did, which proves that it was put back
            // in place of the wait panel.
            QVERIFY(form.AccountList()->isVisibleTo(&form));
            QVERIFY(form.BrowseBtn()->isEnabled());
            QVERIFY(form.GetNewAccountBtn()->isEnabled());
            QVERIFY(!form.UseSelectedBtn()->isEnabled());
        }

        QCOMPARE(Errors(prompt), errors);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!form.Busy());
        // Exactly one request: a failure is not retried behind the user's back.
        QCOMPARE(bhs.Requests().size(), 1);
        QCOMPARE(d.company().bhsId, "");
        QVERIFY(d.saved());
    }

    // Cancel answers while the server holds a request open, and the request
    // it gave up on reports nothing afterwards.
    void cancelWhileTheServerIsSilent_data() {
        QTest::addColumn<bool>("newAccount");
        QTest::newRow("account list") << false;
        QTest::newRow("new account") << true;
    }

    void cancelWhileTheServerIsSilent() {
        QFETCH(bool, newAccount);
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        Bhs bhs(d, {"--fail", "hang"});
        // On the heap so that the test can destroy the form before its end and then look for late
        // signals or prompts.
        auto form = std::make_unique<TBHSFrm>(*d.state);
        form->show();
        prompt.answers = {Answer::Yes};
        bool finished = false;

        if (newAccount) {
            OnModal<TBHSNewAccountFrm>([&](TBHSNewAccountFrm* n) {
                QObject::connect(n, &TBHSNewAccountFrm::requestFinished, [&] { finished = true; });
                QTest::mouseClick(n->RequestAccountBtn(), Qt::LeftButton);
                // Once the request is in the log, the server holds it, so Cancel meets a request
                // in progress and not one that has yet to leave. The events are processed next so
                // that the status line can catch up.
                QVERIFY(WaitForRequestLogged(bhs));
                QCoreApplication::processEvents();
                QVERIFY(n->Busy());
                // The form has gone out; its upload may have been counted already.
                const QString status = n->Statlbl()->text();
                QVERIFY2(status == "(Sending Data To BHS Server)" || status.endsWith(" bytes"), qPrintable(status));
                QTest::mouseClick(n->CancelBtn(), Qt::LeftButton);
                // The window closes at once, while the request may take a little longer to end.
                // Busy is therefore waited for separately.
                QVERIFY(!n->isVisible());
                // The aborted request ends without a word.
                QVERIFY(QTest::qWaitFor([n] { return !n->Busy(); }, 30000));
                QVERIFY(!finished);
            });
            QTest::mouseClick(form->GetNewAccountBtn(), Qt::LeftButton);
            // Just the failed assignment: a request the user gave up is not reported as a
            // connection error.
            QCOMPARE(Errors(prompt), QStringList{"ERROR: Could not assign BHS account at this time!"});
        } else {
            QObject::connect(form.get(), &TBHSFrm::browseFinished, [&] { finished = true; });
            QTest::mouseClick(form->BrowseBtn(), Qt::LeftButton);
            QVERIFY(WaitForRequestLogged(bhs));
            QCoreApplication::processEvents();
            QVERIFY(form->Busy());
            QCOMPARE(form->Statlbl()->text(), "Sending Query");
            QTest::mouseClick(form->CancelBtn(), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&form] { return !form->Busy(); }, 30000));
            // Cancelling the account list shows no error at all, unlike cancelling a new account.
            QVERIFY(Errors(prompt).isEmpty());
        }
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Rejected));
        // Destroying the form and then running the event loop would bring out anything still
        // queued. The checks after it want no finishing signal and no further prompt.
        form.reset();
        QCoreApplication::processEvents();
        QVERIFY(!finished);
        QCOMPARE(prompt.Shown("ERROR: ").size(), newAccount ? 1 : 0);
        QVERIFY(prompt.Shown("MESSAGE: ").isEmpty());
        QCOMPARE(d.company().bhsId, "");
    }

    // ---- Layout

    void noTextIsCutOff() {
        kxtest::ScriptedPrompter prompt;
        Desk d;
        QVERIFY(d.initOk);
        d.company().name = "Alpha Soft";
        // A server that holds its requests open keeps the wait panels up, so no reply can replace
        // the status texts while they are measured.
        Bhs bhs(d, {"--fail", "hang"});

        TBHSFrm form(*d.state);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // An empty result means that no text was found cut off; otherwise the failure message
        // shows what ClippedText returned.
        QCOMPARE(ClippedText(&form), QString());
        prompt.answers = {Answer::Yes};
        QTest::mouseClick(form.BrowseBtn(), Qt::LeftButton);
        QVERIFY(form.PleaseWaitPanel()->isVisible());
        for (const QString& text : StatusTexts(false)) {
            // The texts are set directly, since most of them cannot be reached with a silent
            // server. Processing events afterwards lets the layout settle before it is measured.
            form.Statlbl()->setText(text);
            QCoreApplication::processEvents();
            QCOMPARE(ClippedText(&form), QString());
        }
        QTest::mouseClick(form.CancelBtn(), Qt::LeftButton);

        TBHSNewAccountFrm newForm(*d.state);
        newForm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&newForm));
        QCOMPARE(ClippedText(&newForm), QString());
        prompt.answers = {Answer::Yes};
        QTest::mouseClick(newForm.RequestAccountBtn(), Qt::LeftButton);
        QVERIFY(newForm.StatPanel()->isVisible());
        for (const QString& text : StatusTexts(true)) {
            newForm.Statlbl()->setText(text);
            QCoreApplication::processEvents();
            QCOMPARE(ClippedText(&newForm), QString());
        }
        QTest::mouseClick(newForm.CancelBtn(), Qt::LeftButton);
        QVERIFY(Errors(prompt).isEmpty());
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(BhsTest)
#include "BhsTest.moc"
