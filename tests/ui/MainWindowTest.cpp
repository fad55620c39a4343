// The main window driven as a user drives it: first start, page guards, the
// menus, help, and the questions at close.
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTableWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QScreen>
#include <QTreeWidget>
#include <QTest>

#include "ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "ui/AppInfoPage.h"
#include "ui/Help.h"
#include "ui/MainWindow.h"
#include "ui/SiteBuilderPage.h"
#include "ui/SitesPage.h"
#include "ui/SubmitPage.h"
#include "ui/VarsForm.h"
#include "workspace/Product.h"
#include "support/Widgets.h"
#include "support/ModalDriver.h"

using kx::ui::Prompter;

namespace {

// Shared by the tests and not reset between them, so a test that counts opened addresses clears it
// first. The addresses stand in the order they were opened.
std::vector<QUrl> g_opened;
// Takes the place of the real opener, so no browser starts. It reports success each time, so no
// test here sees an address that fails to open.
bool RecordUrl(const QUrl& url) {
    g_opened.push_back(url);
    return true;
}

// A workspace directory with its own per-user store, and the main window
// over it, shown as at start.
struct Program {
    // The order of these members matters: they are destroyed from the last to the first. The
    // window goes before the state it was built on, the state before its TGWide, and the directory
    // is removed last, when nothing uses its files any more.
    QTemporaryDir dir;
    // Ends with a slash, so the tests append a relative name such as "data/Editor.dat" directly.
    std::string root;
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::ui::AppState> state;
    std::unique_ptr<kx::ui::TMainFrm> window;

    // `prepare` gets the workspace root after the directory exists and before anything reads it,
    // so the files it writes are found by the first start. Without it the workspace starts out
    // empty, as for a new user.
    explicit Program(const std::function<void(const std::string&)>& prepare = {}) {
        root = dir.path().toStdString() + "/ws/";
        QVERIFY(kx::CreateDir(root));
        if (prepare) prepare(root);
        Start();
    }
    // `on`: the screen the window opens on, the first one if none.
    void Start(QScreen* on = nullptr) {
        // On a second call the old window and state still refer to the old TGWide, so both must go
        // before `gw` is replaced. The old window is destroyed here without close(), so a test
        // that wants the steps of a close calls close() itself first.
        window.reset();
        state.reset();
        // Start passes the same root and the same user.ini every time, so a second call acts as a
        // restart that finds what the last session left. The file lies beside ws/, not in it: two
        // Program objects therefore act as two accounts, even when one gets a copy of the other's
        // workspace files.
        gw = std::make_unique<kx::TGWide>(root, dir.path().toStdString() + "/user.ini");
        QVERIFY(gw->InitWorkspace());
        state = std::make_unique<kx::ui::AppState>(*gw);
        window = std::make_unique<kx::ui::TMainFrm>(*state);
        // Chosen before FormShow and show, so that the window already belongs to this screen when
        // its size and place are worked out.
        if (on) window->setScreen(on);
        window->FormShow();
        window->show();
    }
    kx::ProfileEditor& profiles() { return state->profiles(); }
    // Gives the object name and not the index, so the tests that ask which sub-page is in front do
    // not depend on the order of the inner tabs.
    QString AppInfoSubPage() const {
        return window->AppInfo()->PageControl2()->currentWidget()->objectName();
    }
};

void WriteFile(const std::string& path, const std::string& bytes) { kxtest::WriteBytes(path, bytes); }

}  // namespace

// Qt Test runs the private slots in the order they are declared. A test that opens a window
// declares its ScriptedPrompter before its Program: the prompter is there when the program starts,
// and it is destroyed after the window. Answers are queued in the prompter before the step that
// asks, because the question comes up while that step is still running.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, and the opener stays in place for the whole run.
    void initTestCase() { kx::ui::SetUrlOpener(&RecordUrl); }

    void captionSizeAndPages() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        QCOMPARE(p.window->windowTitle(), QString("Kestrix 2.14"));
        // The per-user store is new here and holds no kept size, so this is the size of a first
        // start.
        QCOMPARE(p.window->size(), QSize(kx::ui::TMainFrm::kWidth, kx::ui::TMainFrm::kHeight));
        // The first size is the smallest; the window may grow.
        QCOMPARE(p.window->minimumSize(), QSize(kx::ui::TMainFrm::kWidth, kx::ui::TMainFrm::kHeight));
        // Strictly greater on purpose: a window of fixed size has its maximum equal to its minimum
        // and would fail here.
        QVERIFY(p.window->maximumWidth() > kx::ui::TMainFrm::kWidth);
        QVERIFY(p.window->maximumHeight() > kx::ui::TMainFrm::kHeight);
        QStringList tabs;
        for (int i = 0; i < p.window->PageControl1()->count(); ++i) tabs << p.window->PageControl1()->tabText(i);
        // The extra parentheses keep the commas of the list from splitting the macro's arguments.
        // The order counts beyond this test: the others reach the pages by index, 0 for App Info,
        // 1 for Sites, 2 for Submit and 3 for Site Builder.
        QCOMPARE(tabs, (QStringList{"App Info", "Sites", "Submit", "Site Builder"}));
        QStringList sub;
        auto* inner = p.window->AppInfo()->PageControl2();
        for (int i = 0; i < inner->count(); ++i) sub << inner->tabText(i);
        QCOMPARE(sub, (QStringList{"General", "Locations", "Description", "Company Information"}));
        // The start shows App Info on its Company Information sub-page.
        QCOMPARE(p.window->PageControl1()->currentIndex(), 0);
        QCOMPARE(p.AppInfoSubPage(), QString("CompanyInfoSheet"));
    }

    void menusInOrder() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        QStringList menus;
        for (QAction* a : p.window->menuBar()->actions()) menus << a->text();
        QCOMPARE(menus, (QStringList{"&File", "&Help"}));
        // Writes a separator as "-", so that one list comparison covers the captions, their order
        // and the places of the separators.
        auto items = [](QMenu* m) {
            QStringList out;
            for (QAction* a : m->actions()) out << (a->isSeparator() ? "-" : a->text());
            return out;
        };
        // Found by object name, so the lookup does not depend on the caption. The actions used
        // below are named in the same way.
        auto* file = p.window->findChild<QMenu*>("filepd");
        QCOMPARE(items(file), (QStringList{"&Settings", "&View Reports", "&Import PAD File...",
                                           "&Export PAD File...", "Export Password Key...",
                                           "Import Password Key...", "-", "&Update Data Files", "-",
                                           "Default FTP Script", "Default Email Scripts", "-", "E&xit"}));
        QCOMPARE(items(p.window->findChild<QMenu*>("Mnu_DefaultEMAILScripts")), (QStringList{"New", "Update"}));
        QCOMPARE(items(p.window->findChild<QMenu*>("Mnu_Help")),
                 (QStringList{"&Help", "Kestrix Home Page", "Talvoro Home Page", "&About"}));
        // The same keys select all in a text field. Which of the two wins is tested in
        // ctrlASelectsInATextFieldAndOpensAboutElsewhere.
        QCOMPARE(p.window->Action("About2")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));

        // The home pages open the addresses of the settings; a placeholder
        // one is not opened, and the user hears where to set it.
        g_opened.clear();
        // Changed in memory after the window was built, so the menu actions must read the address
        // when they are triggered and not keep an earlier copy.
        p.state->settings.homePage = "https://kestrix.test/";
        // The blanks at both ends are part of the test: the address must reach the opener without
        // them.
        p.state->settings.makerHomePage = " https://talvoro.test/about ";
        p.window->Action("KestrixHomePage1")->trigger();
        p.window->Action("TalvoroHomePage1")->trigger();
        QCOMPARE(g_opened.size(), std::size_t(2));
        QCOMPARE(g_opened[0], QUrl("https://kestrix.test/"));
        QCOMPARE(g_opened[1], QUrl("https://talvoro.test/about"));
        QVERIFY(prompt.Shown("MESSAGE").isEmpty());
        p.state->settings.homePage = "https://www.kestrix.example/";
        p.window->Action("KestrixHomePage1")->trigger();
        // Still the two addresses from before, so the third trigger opened nothing.
        QCOMPARE(g_opened.size(), std::size_t(2));
        QCOMPARE(prompt.Shown("MESSAGE"),
                 QStringList{"MESSAGE: The home page address https://www.kestrix.example/ is a placeholder that "
                             "leads nowhere: enter the address under File, Settings, Services."});
    }

    void firstStartAsksForTheCompany() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        QVERIFY(p.profiles().Companies().empty());
        // Queued before the page change, since the message and the question for the name both come
        // up inside setCurrentIndex.
        prompt.names = {QString("Acme")};
        p.window->PageControl1()->setCurrentIndex(1);  // Sites
        QCOMPARE(prompt.Shown("MESSAGE"),
                 QStringList{"MESSAGE: You have not entered your company info. Please do so now!"});
        // A critical message is recorded twice: in `shown` with its "MESSAGE: " prefix, and in
        // `critical` as bare text.
        QCOMPARE(prompt.critical, QStringList{"You have not entered your company info. Please do so now!"});
        QCOMPARE(prompt.Shown("NAME"), QStringList{"NAME: New Company Name"});
        QCOMPARE(p.window->PageControl1()->currentIndex(), 0);
        QCOMPARE(p.AppInfoSubPage(), QString("CompanyInfoSheet"));
        // The new company is listed at once, though it is not saved yet: the close at the end of
        // this test still asks about it.
        QCOMPARE(p.profiles().Companies(), (std::vector<std::string>{"Acme"}));

        // With a company but no application, Sites sends the user back.
        prompt.shown.clear();
        p.window->PageControl1()->setCurrentIndex(1);
        QCOMPARE(prompt.Shown("MESSAGE"),
                 QStringList{"MESSAGE: You have not entered or selected an application yet. Please do so now!"});
        // Only `shown` was cleared above. `critical` still holds the message about the company, so
        // the new one is the last entry.
        QCOMPARE(prompt.critical.last(),
                 QString("You have not entered or selected an application yet. Please do so now!"));
        QCOMPARE(p.window->PageControl1()->currentIndex(), 0);
        prompt.answers = {Prompter::Answer::No};  // the unsaved company at close
        QVERIFY(p.window->close());
    }

    void windowSizeIsKeptAndGrowsThePages() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        auto* grid = p.window->findChild<QTableWidget*>("SiteGrid");
        auto* runLog = p.window->findChild<QListWidget*>("log");
        QVERIFY(grid && runLog);
        // Each page laid out in front (the page guards do not matter here).
        auto measure = [&p](QWidget* w, int page) {
            // Without a company the page guard would turn Sites back to App Info and ask for a
            // name. With the signals of the tab widget blocked the page still changes, but nobody
            // hears of it. The blocker ends with the lambda, so the guards work again after each
            // measurement.
            QSignalBlocker quiet(p.window->PageControl1());
            p.window->PageControl1()->setCurrentIndex(page);
            // A page that was behind has not been laid out for the current window size. The grab
            // forces the layout, so that size() below is the real one and not a leftover.
            p.window->grab();
            return w->size();
        };
        // Both sizes are taken before the resize, each with its own page in front.
        const QSize gridBefore = measure(grid, 1), logBefore = measure(runLog, 2);
        p.window->resize(1000, 760);
        const QSize gridAfter = measure(grid, 1), logAfter = measure(runLog, 2);
        // The Sites grid and the Run log take the room.
        QVERIFY(gridAfter.width() > gridBefore.width() && gridAfter.height() > gridBefore.height());
        QVERIFY(logAfter.width() > logBefore.width() && logAfter.height() > logBefore.height());
        // Called only for its side effect: App Info is in front again before the close.
        measure(grid, 0);
        QVERIFY(p.window->close());
        // A restart over the same per-user store, which must bring back the 1000 by 760 of the
        // closed window.
        p.Start();
        QCOMPARE(p.window->size(), QSize(1000, 760));
        // A kept size below the smallest comes back as the smallest.
        QVERIFY(p.gw->Store().WriteString(kx::ui::TMainFrm::kWidthKey, "300"));
        p.Start();
        // Width and height are limited separately: 300 is raised to kWidth, while the height of
        // 760 is large enough and stays.
        QCOMPARE(p.window->size(), QSize(kx::ui::TMainFrm::kWidth, 760));
    }

    void noPageChangeWhilePosting() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        // Only the state of posting is switched on. No run is started, so nothing is sent and
        // nothing ends the state but the second call below.
        p.window->SetPosting(true);
        // The other tabs show as unavailable; the page in front stays usable.
        auto* tabs = p.window->PageControl1();
        QVERIFY(tabs->isTabEnabled(0));
        // Starts at 1, since page 0 is in front and must stay enabled.
        for (int i = 1; i < tabs->count(); ++i) QVERIFY(!tabs->isTabEnabled(i));
        QVERIFY(prompt.Shown("MESSAGE").isEmpty());
        // From the keyboard the change is refused in words.
        QApplication::setActiveWindow(p.window.get());
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        // QTabWidget passes over disabled tabs on Ctrl+Tab, so the index would stay 0 even if
        // nobody handled the key. The message checked below is what proves that the window answers
        // it.
        QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(prompt.Shown("MESSAGE"), QStringList{"MESSAGE: Tab Change Not Allowed While Posting!"});
        QCOMPARE(prompt.critical, QStringList{"Tab Change Not Allowed While Posting!"});
        // A change made by the program is turned back as well.
        tabs->setCurrentIndex(2);
        // The change is undone before setCurrentIndex returns: the index is read straight after
        // it, with no wait for events.
        QCOMPARE(tabs->currentIndex(), 0);
        // Disabling the menu's own action shuts the whole menu, so its entries need no check of
        // their own.
        QVERIFY(!p.window->findChild<QMenu*>("filepd")->menuAction()->isEnabled());
        QVERIFY(!p.window->findChild<QMenu*>("Mnu_Help")->menuAction()->isEnabled());
        p.window->SetPosting(false);
        for (int i = 0; i < tabs->count(); ++i) QVERIFY(tabs->isTabEnabled(i));
        p.window->PageControl1()->setCurrentIndex(2);
        // There is no company in this workspace either, yet Submit stays in front. The guard that
        // turns Sites back in firstStartAsksForTheCompany does not turn this page back.
        QCOMPARE(p.window->PageControl1()->currentIndex(), 2);
        QVERIFY(p.window->findChild<QMenu*>("filepd")->menuAction()->isEnabled());
    }

    void checklistStepsOpenTheirPlaces() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        using kx::ui::ChecklistPlace;
        // Step 1 asks for the new company's name, on Company Information.
        prompt.names = {QString("Acme")};
        // Emitted by hand in place of a click in the checklist. The window handles it before emit
        // returns, so the results can be checked on the next line.
        emit p.window->AppInfo()->placeRequested(ChecklistPlace::Company);
        QCOMPARE(prompt.Shown("NAME"), QStringList{"NAME: New Company Name"});
        QCOMPARE(p.AppInfoSubPage(), QString("CompanyInfoSheet"));
        QCOMPARE(p.profiles().Companies(), (std::vector<std::string>{"Acme"}));
        // Step 4 opens the Settings dialog.
        QString opened;
        // Set up before the signal, because the dialog runs its own event loop and emit returns
        // only once the dialog is closed. The callback works inside that loop, and its reject() is
        // what lets the test go on.
        kxtest::OnModal([&opened](QDialog* d) {
            opened = d->metaObject()->className();
            d->reject();
        });
        emit p.window->AppInfo()->placeRequested(ChecklistPlace::MailSettings);
        QCOMPARE(opened, QString("kx::ui::TSettingsForm"));
        // Step 3 opens Update Data Files, to download; its "from a file" asks
        // for the archive file at once (Cancel there leaves the dialog open).
        for (const auto place : {ChecklistPlace::UpdateDataFiles, ChecklistPlace::InstallDataFile}) {
            // The two places share one dialog and differ in the file question: UpdateDataFiles
            // must end with no OPEN entry, InstallDataFile with exactly one.
            const bool pick = place == ChecklistPlace::InstallDataFile;
            prompt.shown.clear();
            // An empty optional is Cancel in the file dialog. In the download round nothing asks
            // for a file, so it stays unused.
            prompt.files = {std::nullopt};
            opened.clear();
            bool stillOpen = false;
            kxtest::OnModal([&](QDialog* d) {
                opened = d->metaObject()->className();
                // The dialog may ask for the file a moment after it is up, so this waits for the
                // entry. Closing the dialog at once could come before the question.
                if (pick) QTRY_COMPARE(prompt.Shown("OPEN").size(), 1);
                // Read before reject(), since afterwards the dialog is hidden in either case. It
                // shows that Cancel in the file question did not close the dialog too.
                stillOpen = d->isVisible();
                d->reject();
            });
            emit p.window->AppInfo()->placeRequested(place);
            QCOMPARE(opened, QString("kx::ui::Tgeteng"));
            QVERIFY(stillOpen);
            QCOMPARE(prompt.Shown("OPEN").size(), pick ? 1 : 0);
            QVERIFY(p.window->isVisible());
        }
    }

    void saveConfirmationsShowInTheStatusBar() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        // No site is saved here. The test covers only the way from the page's signal to the status
        // bar.
        emit p.window->SiteBuilder()->statusMessage("Site \"Alpha\" saved.");
        QCOMPARE(p.window->statusBar()->currentMessage(), QString("Site \"Alpha\" saved."));
    }

    // Ctrl+A in any text field of the window, read-only ones too, selects
    // its text; with the focus elsewhere it opens About.
    void ctrlASelectsInATextFieldAndOpensAboutElsewhere_data() {
        // Qt Test calls this function first and then runs the test once for each row. `selects`
        // states the expected result: true means the text is selected and About stays shut, false
        // means About opens.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("selects");
        QTest::newRow("line edit") << "line" << false << true;
        QTest::newRow("read-only line edit") << "line" << true << true;
        QTest::newRow("plain text edit") << "plain" << false << true;
        QTest::newRow("read-only plain text edit") << "plain" << true << true;
        QTest::newRow("text edit") << "rich" << false << true;
        QTest::newRow("read-only text edit") << "rich" << true << true;
        QTest::newRow("editable combo box") << "combo" << false << true;
        QTest::newRow("button") << "button" << false << false;
        QTest::newRow("list") << "list" << false << false;
    }
    void ctrlASelectsInATextFieldAndOpensAboutElsewhere() {
        QFETCH(QString, kind);
        QFETCH(bool, readOnly);
        QFETCH(bool, selects);
        kxtest::ScriptedPrompter prompt;
        Program p;
        QApplication::setActiveWindow(p.window.get());
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        QWidget* page = p.window->AppInfo();
        const QString text = "some text";
        QWidget* field = nullptr;
        // Stays empty for the button and the list, which have no text selection. The check after
        // the key press is skipped for them.
        std::function<QString()> selected;
        if (kind == "line") {
            // The new widgets are children of the page, which owns and deletes them. The raw
            // pointers, also those held by the lambdas, are good for as long as `p` lives.
            auto* w = new QLineEdit(text, page);
            w->setReadOnly(readOnly);
            selected = [w] { return w->selectedText(); };
            field = w;
        } else if (kind == "plain") {
            auto* w = new QPlainTextEdit(text, page);
            w->setReadOnly(readOnly);
            selected = [w] { return w->textCursor().selectedText(); };
            field = w;
        } else if (kind == "rich") {
            auto* w = new QTextEdit(text, page);
            w->setReadOnly(readOnly);
            selected = [w] { return w->textCursor().selectedText(); };
            field = w;
        } else if (kind == "combo") {
            // In an editable combo box the focus and the key go to the combo box, while the text
            // and its selection belong to the line edit inside. The selection is therefore read
            // from there.
            auto* w = new QComboBox(page);
            w->setEditable(true);
            w->setEditText(text);
            // Nothing may be selected before the key press, or the check at the end would pass
            // without it.
            w->lineEdit()->deselect();
            selected = [w] { return w->lineEdit()->selectedText(); };
            field = w;
        } else if (kind == "button") {
            field = new QPushButton(text, page);
        } else {
            auto* w = new QListWidget(page);
            w->addItem(text);
            field = w;
        }
        // A read-only field takes the focus from the keyboard as well.
        field->setFocusPolicy(Qt::StrongFocus);
        // A child added to a parent that is already visible stays hidden until it is shown, and a
        // hidden widget cannot take the focus.
        field->show();
        // Without a reason given, setFocus() does not select the text, as moving into a line edit
        // with Tab would. A selection found later comes from Ctrl+A.
        field->setFocus();
        QVERIFY(QTest::qWaitFor([field] { return field->hasFocus(); }));
        int abouts = 0;
        // Set up before the key press, since an open About box blocks until it is closed. The
        // driver rejects whichever dialog comes, so that the test cannot hang, but counts only
        // AboutBox.
        kxtest::ModalDriver about([&abouts](QWidget* d) {
            if (d->objectName() == "AboutBox") ++abouts;
            static_cast<QDialog*>(d)->reject();
        });
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::qWait(50);  // a box that would come, comes now
        // Exactly one box for the button and the list: a key handled twice would count 2 and fail.
        QCOMPARE(abouts, selects ? 0 : 1);
        if (selected) QCOMPARE(selected(), text);
        if (kind == "line" && !readOnly) {
            // The typing after it replaces the selection, in the field.
            QTest::keyClicks(field, "new");
            // With the selection in place "new" replaces "some text". Had Ctrl+A only looked as if
            // it worked, the old text would still be there beside the typed one.
            QCOMPARE(static_cast<QLineEdit*>(field)->text(), QString("new"));
        }
    }

    void startShowsTheLastApplicationAndKeepsTheSimtelPassword() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "data/Applications.dat", "Editor\r\nmyapp\r\nViewer\r\n");
            WriteFile(root + "data/myapp.dat", "[APPINFO]\r\nVERSION=3.0\r\n");
            // The kept name is in capitals and the list has "myapp", so the match ignores case.
            // From then on the program uses the spelling of the list, which is also what the close
            // writes back.
            WriteFile(root + "settings.dat", "[SETTINGS]\r\nLastAppLoaded=MYAPP\r\n");
            WriteFile(root + "sites/Simtel.ini", "[SETTINGS]\r\nLOGIN_PASSWORD=upload-pw\r\n");
        });
        QCOMPARE(p.profiles().app.name, std::string("myapp"));
        QCOMPARE(p.profiles().app.version, std::string("3.0"));
        QVERIFY(p.profiles().appSaved);
        QVERIFY(p.profiles().companySaved);
        QCOMPARE(p.state->simtelPassword, std::string("upload-pw"));

        p.state->simtelPassword = "new-pw";
        // No answers are queued: the profile was just loaded and counts as saved, so the close has
        // nothing to ask.
        QVERIFY(p.window->close());
        const std::string ini = kxtest::ReadBytes(p.root + "settings.dat");
        QVERIFY(ini.find("LastAppLoaded=myapp") != std::string::npos);
        // Written into both Simtel definitions, protected.
        for (const char* f : {"sites/Simtel.ini", "sites/Simtel 16bit.ini"}) {
            // `prepare` wrote only the first of these files. After the close both must hold the
            // password.
            const std::string text = kxtest::ReadBytes(p.root + f);
            QVERIFY2(text.find("LOGIN_PASSWORD=ENC1:") != std::string::npos, f);
            QVERIFY2(text.find("new-pw") == std::string::npos, f);
        }
        p.Start();
        // The protected form can be read again by a start with the same per-user store, which
        // completes the round trip.
        QCOMPARE(p.state->simtelPassword, std::string("new-pw"));
    }

    void closeAsksInOrderAndCancelKeepsTheWindow() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "companies/companies.dat", "Acme\r\n");
            WriteFile(root + "data/Applications.dat", "Editor\r\n");
            WriteFile(root + "data/Editor.dat", "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=1\r\n");
        });
        // Puts all four kinds of change back to unsaved before each attempt. Three flags say
        // "saved" and are cleared, while SiteListChanged says "changed" and is set.
        auto unsaved = [&] {
            p.profiles().companySaved = false;
            p.profiles().appSaved = false;
            p.state->sites.SiteListChanged = true;
            p.state->engineSaved = false;
        };
        const QStringList questions = {
            "ASK: Would you like to save Changed Company Info?", "ASK: Would you like to save Editor?",
            "ASK: Would you like to save Site Engine Info?",
            "ASK: Would you like to save Added/Changed Engine Info?"};
        // Each round answers No until question number `cancelAt` and Cancel there. With cancelAt =
        // 2 the answers are No, No, Cancel, and exactly the first three questions may appear: none
        // after a Cancel.
        for (int cancelAt = 0; cancelAt < 4; ++cancelAt) {
            unsaved();
            prompt.shown.clear();
            prompt.answers.assign(cancelAt, Prompter::Answer::No);
            prompt.answers.push_back(Prompter::Answer::Cancel);
            // close() returns false when the window refuses the close event.
            QVERIFY(!p.window->close());
            QVERIFY(p.window->isVisible());
            QCOMPARE(prompt.Shown("ASK"), questions.mid(0, cancelAt + 1));
        }
        // Yes saves: the edited version reaches the file.
        unsaved();
        p.profiles().app.version = "2";
        prompt.shown.clear();
        // Only the question about the application gets Yes. A No leaves that change unsaved, but
        // the close still goes on to the next question.
        prompt.answers = {Prompter::Answer::No, Prompter::Answer::Yes, Prompter::Answer::No,
                          Prompter::Answer::No};
        QVERIFY(p.window->close());
        QCOMPARE(prompt.Shown("ASK"), questions);
        // The line end is part of the search, so a value that merely begins with 2 would not
        // match.
        QVERIFY(kxtest::ReadBytes(p.root + "data/Editor.dat").find("VERSION=2\r\n") != std::string::npos);
    }

    // Update Data Files ends the program without questions, so it asks the
    // close's questions before it opens: Cancel opens no update, Yes saves.
    void updateDataFilesAsksBeforeItOpens() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "companies/companies.dat", "Acme\r\n");
            WriteFile(root + "data/Applications.dat", "Editor\r\n");
            WriteFile(root + "data/Editor.dat", "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=1\r\n");
        });
        // Only the company and the application are unsaved, so just two of the four questions of
        // the close come up.
        p.profiles().companySaved = false;
        p.profiles().appSaved = false;
        p.profiles().app.version = "2";
        const QStringList questions = {"ASK: Would you like to save Changed Company Info?",
                                       "ASK: Would you like to save Editor?"};
        {
            // Counts the dialogs that open. Each of the two blocks has its own driver, so the
            // second count starts at 0 and the first driver is gone by then.
            kxtest::ModalDriver update([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
            prompt.answers = {Prompter::Answer::No, Prompter::Answer::Cancel};
            p.window->Action("Mnu_UpdateDataFiles")->trigger();
            QCOMPARE(prompt.Shown("ASK"), questions);
            QCOMPARE(update.opened, 0);
            // Cancel at the second question leaves the application unsaved. The company got a No
            // and also stays unsaved, which is why the next block is asked both questions again.
            QVERIFY(!p.profiles().appSaved);
        }
        {
            kxtest::ModalDriver update([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
            prompt.shown.clear();
            prompt.answers = {Prompter::Answer::Yes, Prompter::Answer::Yes};
            p.window->Action("Mnu_UpdateDataFiles")->trigger();
            QCOMPARE(prompt.Shown("ASK"), questions);
            QCOMPARE(update.opened, 1);
            // The saving belongs to the questions and not to the update: the dialog was rejected,
            // and both profiles are saved all the same.
            QVERIFY(p.profiles().companySaved && p.profiles().appSaved);
            QVERIFY(kxtest::ReadBytes(p.root + "data/Editor.dat").find("VERSION=2\r\n") != std::string::npos);
        }
        // Closed without an update: the program goes on.
        QVERIFY(p.window->isVisible());
        // With restartPending set the window would close without asking, as
        // restartPendingClosesWithoutQuestions shows. A dialog closed without an update must not
        // leave it set.
        QVERIFY(!p.state->restartPending);
    }

    // Delete Site rebuilds the Sites page's grid: the deleted site is gone
    // from the rows a run would post to.
    void deleteSiteTakesItsRowOffTheGrid() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "companies/companies.dat", "Acme\r\n");
            WriteFile(root + "data/Applications.dat", "Editor\r\n");
            WriteFile(root + "data/Editor.dat", "[COMPANY]\r\nCONAME=Acme\r\n");
            WriteFile(root + "sites/Sites.dat", "Alpha\r\nBravo\r\n");
            for (const char* site : {"Alpha", "Bravo"})
                WriteFile(root + "sites/" + site + ".ini", "[SETTINGS]\r\nSITE_TYPE=2\r\nSITE_SYSTEM=3\r\n");
        });
        // Reads the first column afresh at each call, so the same lambda serves before and after
        // the deletion.
        auto gridSites = [&] {
            QStringList out;
            const QTableWidget* grid = p.window->Sites()->SiteGrid();
            for (int r = 0; r < grid->rowCount(); ++r) out << grid->item(r, 0)->text();
            return out;
        };
        QCOMPARE(gridSites(), (QStringList{"Alpha", "Bravo"}));
        p.window->PageControl1()->setCurrentIndex(3);
        // Chosen explicitly, so that the second site is the one deleted and the first must remain.
        QVERIFY(p.window->SiteBuilder()->SelectSite("Bravo"));
        prompt.answers = {Prompter::Answer::Yes};
        p.window->SiteBuilder()->EB_DeleteSiteBtnClick();
        QCOMPARE(prompt.Shown("ASK"), QStringList{"ASK: Delete This Site ?"});
        QCOMPARE(gridSites(), QStringList{"Alpha"});
        // The rows of the state and the count of posts have to follow the grid, from two sites
        // down to one. A grid redrawn alone would not pass.
        QCOMPARE(p.state->sites.Rows().size(), std::size_t(1));
        QCOMPARE(p.state->sites.postCounts.total, 1);
        QVERIFY(prompt.Shown("ERROR").isEmpty());
    }

    // File, Import PAD File: a question before an existing profile changes
    // (No changes nothing), the summary after, the page showing the result;
    // Export PAD File writes what the page shows and names its problems.
    void importAndExportAPadFile() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "companies/companies.dat", "Acme\r\n");
            // CTITLE here and PRICE in the application's file do not occur in the PAD file. They
            // are there to show that an import changes the fields it brings and keeps the others.
            WriteFile(root + "companies/Acme.dat", "[COMPANY]\r\nCONAME=Acme\r\nCTITLE=Boss\r\n");
            WriteFile(root + "data/Applications.dat", "Editor\r\n");
            WriteFile(root + "data/Editor.dat", "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=1\r\nPRICE=9\r\n");
        });
        const std::string pad = p.dir.path().toStdString() + "/editor.xml";
        WriteFile(pad, "<?xml version=\"1.0\"?><XML_DIZ_INFO><Company_Info><Company_Name>Acme</Company_Name>"
                       "<Country>Norway</Country></Company_Info><Program_Info><Program_Name>Editor</Program_Name>"
                       "<Program_Version>2.0</Program_Version><Program_Language>English</Program_Language>"
                       "</Program_Info></XML_DIZ_INFO>");
        // Looked up once and read again after the import, so the page must fill this same field
        // and not build a new one.
        auto* version = p.window->AppInfo()->findChild<QLineEdit*>("version");
        QVERIFY(version);
        QCOMPARE(version->text(), QString("1"));

        // Unsaved edits are asked about first, as at the close.
        p.profiles().appSaved = false;
        prompt.files = {QString::fromStdString(pad)};
        // The first No refuses to save the pending edits, the second refuses the import itself.
        prompt.answers = {Prompter::Answer::No, Prompter::Answer::No};
        p.window->Action("Mnu_ImportPad")->trigger();
        QCOMPARE(prompt.Shown("OPEN").size(), 1);
        QStringList asked = prompt.Shown("ASK");
        QCOMPARE(asked.size(), 2);
        // Takes the question about saving off the list, which leaves the question about the import
        // at index 0.
        QCOMPARE(asked.takeFirst(), QString("ASK: Would you like to save Editor?"));
        // The question lists each change with its old and new value. The company's file has no
        // country yet, so the old value shows as "".
        QVERIFY2(asked[0].contains("Company \"Acme\": CCOUNTRY \"\" -> \"Norway\"") &&
                     asked[0].contains("Application \"Editor\": VERSION \"1\" -> \"2.0\""),
                 qPrintable(asked[0]));
        QVERIFY(kxtest::ReadBytes(p.root + "data/Editor.dat").find("VERSION=1\r\n") != std::string::npos);
        QVERIFY(prompt.Shown("MESSAGE").isEmpty());

        prompt.shown.clear();
        prompt.files = {QString::fromStdString(pad)};
        prompt.answers = {Prompter::Answer::No, Prompter::Answer::Yes};  // the edits still unsaved
        p.window->Action("Mnu_ImportPad")->trigger();
        QCOMPARE(version->text(), QString("2.0"));
        // The import saves the application itself, so the edits marked unsaved before it are no
        // longer pending.
        QVERIFY(p.profiles().appSaved);
        const std::string app = kxtest::ReadBytes(p.root + "data/Editor.dat");
        // The version is replaced and the price survives, so the import merges into the file.
        QVERIFY(app.find("VERSION=2.0\r\n") != std::string::npos && app.find("PRICE=9\r\n") != std::string::npos);
        const std::string company = kxtest::ReadBytes(p.root + "companies/Acme.dat");
        QVERIFY(company.find("CCOUNTRY=Norway\r\n") != std::string::npos &&
                company.find("CTITLE=Boss\r\n") != std::string::npos);
        const QStringList summary = prompt.Shown("MESSAGE");
        QCOMPARE(summary.size(), 1);
        QVERIFY2(summary[0].contains("Saved the application \"Editor\".") &&
                     summary[0].contains("Program_Info/Program_Language \"English\""),
                 qPrintable(summary[0]));

        // Export: the problems of the format named, the file written anyway.
        prompt.shown.clear();
        const std::string out = p.dir.path().toStdString() + "/out.xml";
        prompt.files = {QString::fromStdString(out)};
        p.window->Action("Mnu_ExportPad")->trigger();
        QCOMPARE(prompt.Shown("SAVE").size(), 1);
        QVERIFY(kxtest::ReadBytes(out).find("<Program_Version>2.0</Program_Version>") != std::string::npos);
        const QStringList problems = prompt.Shown("MESSAGE");
        QCOMPARE(problems.size(), 1);
        // One message carries both facts: the file was written, and a field that the format
        // requires is empty. A problem is reported but does not stop the export.
        QVERIFY2(problems[0].contains("was written") && problems[0].contains("Char_Desc_45: required, but empty"),
                 qPrintable(problems[0]));
        // Cancel in the save dialog writes nothing and says nothing.
        prompt.shown.clear();
        // No file name is queued for this second export, which the prompter answers as Cancel.
        p.window->Action("Mnu_ExportPad")->trigger();
        QCOMPARE(prompt.Shown("MESSAGE").size(), 0);
    }

    void passwordKeyTravelsThroughTheFileMenu() {
        kxtest::ScriptedPrompter prompt;
        // This account writes the password and the key; `b` below is the other one. Each has its
        // own user.ini, and a protected password depends on it.
        Program a;
        kx::Settings s;
        s.smtpUserName = "kx";
        s.smtpPassword = "m4il";
        QVERIFY(a.gw->SettingsStore().SaveSmtpLogon(s));
        const QString pass = "a long passphrase";
        const std::string key = a.dir.path().toStdString() + "/kestrix.key";
        // Two passphrases that differ write nothing.
        prompt.files = {QString::fromStdString(key)};
        // The export asks for the passphrase twice, so two answers are queued for each attempt.
        prompt.passphrases = {pass, pass + "!"};
        a.window->Action("Mnu_ExportKey")->trigger();
        QCOMPARE(prompt.Shown("ERROR").size(), 1);
        QVERIFY(!kxtest::Exists(key));
        prompt.files = {QString::fromStdString(key)};
        prompt.passphrases = {pass, pass};
        a.window->Action("Mnu_ExportKey")->trigger();
        QVERIFY(kxtest::Exists(key));
        // Two exports with two passphrase questions each. `shown` was not cleared in between, so
        // the count covers the refused attempt as well.
        QCOMPARE(prompt.Shown("PASSPHRASE").size(), 4);

        // The settings copied to another account: unreadable until the key comes.
        prompt.shown.clear();
        const std::string settingsFile = a.root + "settings.dat";
        // Copies only the settings file, not the per-user store of the first account. The copy
        // happens in `prepare`, so the first start of `b` already meets a password it cannot read.
        Program b([&](const std::string& root) { WriteFile(root + "settings.dat", kxtest::ReadBytes(settingsFile)); });
        // The start reports the unreadable password once and goes on with an empty one.
        QCOMPARE(prompt.Shown("ERROR").size(), 1);
        QCOMPARE(b.state->settings.smtpPassword, std::string());
        prompt.shown.clear();
        prompt.files = {QString::fromStdString(key)};
        // An import asks only once, because a wrong passphrase shows itself by not opening the key
        // file.
        prompt.passphrases = {QString("not it at all")};
        b.window->Action("Mnu_ImportKey")->trigger();
        QCOMPARE(prompt.Shown("ERROR").size(), 1);
        QVERIFY2(prompt.shown.join("\n").contains("The passphrase does not open this key file"),
                 qPrintable(prompt.shown.join("\n")));
        prompt.files = {QString::fromStdString(key)};
        prompt.passphrases = {pass};
        b.window->Action("Mnu_ImportKey")->trigger();
        // The password can be used in the running program at once, without a restart, and the mark
        // that it could not be read is cleared.
        QCOMPARE(b.state->settings.smtpPassword, std::string("m4il"));
        QVERIFY(b.state->settings.smtpPasswordUnreadable.empty());
        const QStringList done = prompt.Shown("MESSAGE");
        // The refused import before this one was reported as an error, so the single message
        // belongs to the import that worked.
        QCOMPARE(done.size(), 1);
        QVERIFY2(done[0].contains("is imported"), qPrintable(done[0]));
    }

    void secondStartBringsTheWindowBack() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        p.window->showMinimized();
        QVERIFY(p.window->isMinimized());
        // Called directly in place of a real second start, so no other process is needed.
        p.window->ActivateMessage();
        QVERIFY(!p.window->isMinimized());
        QVERIFY(p.window->isVisible());
    }

    void restartPendingClosesWithoutQuestions() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        // This would normally bring up a question at the close. The pending restart has to
        // suppress it.
        p.profiles().companySaved = false;
        p.state->restartPending = true;
        QVERIFY(p.window->close());
        QVERIFY(prompt.Shown("ASK").isEmpty());
        // A close during a restart writes no settings either, whereas the ordinary close in
        // startShowsTheLastApplicationAndKeepsTheSimtelPassword does write settings.dat.
        QVERIFY(!kxtest::Exists(p.root + "settings.dat"));
    }

    void helpOpensTheSectionOfThePage() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "companies/companies.dat", "Acme\r\n");
        });
        struct Case {
            int page;
            // Null for a page without sub-pages, where only the page decides the section.
            const char* sub;
            int context;
        };
        p.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        const Case cases[] = {{0, "TabSheet5", 1001}, {0, "TabSheet6", 1002}, {0, "notes", 1003},
                              {0, "CompanyInfoSheet", 1000}, {2, nullptr, 1005}};
        for (const auto& c : cases) {
            p.window->PageControl1()->setCurrentIndex(c.page);
            if (c.sub) {
                auto* inner = p.window->AppInfo()->PageControl2();
                inner->setCurrentWidget(inner->findChild<QWidget*>(c.sub));
            }
            // Cleared for each case, so the count of 1 below means that this key press opened
            // exactly one address.
            g_opened.clear();
            // Sent to the window itself and not to a field, so the section can only come from the
            // page in front.
            QTest::keyClick(p.window.get(), Qt::Key_F1);
            QCOMPARE(g_opened.size(), std::size_t(1));
            // The section is named in the fragment of the address: context 1001 gives "ctx1001".
            QCOMPARE(g_opened[0].fragment(), QString("ctx%1").arg(c.context));
            QVERIFY(g_opened[0].isLocalFile());
            // The shipped page, never the workspace's copy, which an upgrade
            // leaves stale.
            QCOMPARE(QFileInfo(g_opened[0].toLocalFile()).canonicalFilePath(),
                     QFileInfo(KX_RESOURCE_HELP).canonicalFilePath());
        }
        // Every context has its section in the help file the program ships.
        const std::string help = kxtest::ReadBytes(KX_RESOURCE_HELP);
        // Covers all ten contexts from 1000 to 1009, more than the five opened above. For 1000 the
        // help file must contain id="ctx1000".
        for (int ctx = 1000; ctx <= 1009; ++ctx)
            QVERIFY2(help.find("id=\"ctx" + std::to_string(ctx) + "\"") != std::string::npos,
                     qPrintable(QString::number(ctx)));
    }

    // A size kept on a large screen comes back there as kept, centred; on a
    // small screen the whole window, frame and all, fits its free area.
    void aKeptSizeFitsTheScreenItOpensOn() {
        kxtest::ScriptedPrompter prompt;
        const QList<QScreen*> screens = QGuiApplication::screens();
        // The two screens come from the configuration that main() sets, the large one first.
        QCOMPARE(screens.size(), 2);
        Program p;
        QVERIFY(p.gw->Store().WriteString(kx::ui::TMainFrm::kWidthKey, "1250"));
        QVERIFY(p.gw->Store().WriteString(kx::ui::TMainFrm::kHeightKey, "950"));
        struct Case {
            QScreen* screen;
            QSize size;  // none: fitted
        };
        // QSize() is invalid, which marks the case where the kept size is too large and has to be
        // fitted. The first round closes at 1250 by 950, so the second still starts from that
        // size.
        for (const Case& c : {Case{screens[0], QSize(1250, 950)}, Case{screens[1], QSize()}}) {
            p.Start(c.screen);
            const QRect area = c.screen->availableGeometry();
            QVERIFY(QTest::qWaitForWindowExposed(p.window.get()));
            // The frame can get its final place a little after the window is shown, so this check
            // is repeated until it holds or the time runs out.
            QTRY_VERIFY2(area.contains(p.window->frameGeometry()),
                         qPrintable(c.screen->name() + ": " + QVariant(p.window->frameGeometry()).toString()));
            QCOMPARE(p.window->screen(), c.screen);
            if (c.size.isValid()) {
                QCOMPARE(p.window->size(), c.size);
                // Adds the horizontal and the vertical distance between the two centres: 10 across
                // and 20 down make 30, which passes.
                QVERIFY((p.window->frameGeometry().center() - area.center()).manhattanLength() <= 40);
            } else {
                // As large as the screen allows.
                QVERIFY(p.window->frameGeometry().width() > area.width() - 40);
                // Together with the containment check above this leaves a narrow band. On a free
                // area 700 high the frame must be more than 640 and at most 700.
                QVERIFY(p.window->frameGeometry().height() > area.height() - 60);
            }
            QVERIFY(p.window->close());
        }
    }

    // "Variable List" shows the picker beside the window, on the screen, in
    // front with the keyboard in its list; asked for again while open
    // behind the window, it comes forward.
    void variableListOpensThePickerInFront() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "sites/Sites.dat", "Alpha\r\n");
            WriteFile(root + "sites/Alpha.ini", "[SETTINGS]\r\nREMOTE_PATH=/in\r\n");
        });
        QApplication::setActiveWindow(p.window.get());
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        p.window->PageControl1()->setCurrentIndex(3);  // Site Builder
        auto* field = p.window->findChild<QLineEdit*>("EB_SitesWebUrlEdit");
        // The field can be used only while a site is shown, so this also proves that the first
        // visit has selected one.
        QVERIFY(field && field->isEnabled());
        auto* vars = p.window->VarsForm();
        auto* list = vars->VarListBox();
        // Passes the field along with the request; it is the one that the chosen variable goes
        // into.
        auto ask = [&] { emit p.window->SiteBuilder()->variableListRequested(field); };
        const QString first = list->topLevelItem(0)->text(0);
        // The first round opens the picker. In the second it is already open behind the main
        // window and has to come forward with the focus in its list.
        for (int round = 0; round < 2; ++round) {
            ask();
            // A window becomes active only after some events, hence the retry. The casts give both
            // sides of the comparison the same type.
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(vars));
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
            const QRect area = p.window->screen()->availableGeometry();
            // QRect::right() is the last column inside the rectangle, left + width - 1. A window
            // at 100 that is 800 wide ends at 899, so a picker at right() + 1 = 900 touches it
            // without a gap or an overlap.
            const QRect main = p.window->frameGeometry(), picker = vars->frameGeometry();
            QVERIFY2(area.contains(picker), qPrintable(QVariant(picker).toString()));
            // Room on the right of the centred window: the picker is there.
            QCOMPARE(picker.left(), main.right() + 1);
            QCOMPARE(picker.top(), main.top());
            // Enter, typed into the window in front, takes the first variable.
            field->setText("/in/");
            // Sent to the window and not to the list, so Qt passes it to whichever widget has the
            // focus. It works only if the list really has it.
            QTest::keyClick(vars->windowHandle(), Qt::Key_Return);
            // setText leaves the cursor at the end, so the variable is inserted after "/in/".
            QCOMPARE(field->text(), "/in/" + first);
            // Choosing a variable gives the main window the keyboard back and leaves the picker
            // open, which is the state the second round needs.
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(p.window.get()));
        }
        QVERIFY(vars->isVisible());
        // Opened again with no room on the right, it goes left of the window.
        vars->CloseBtnClick();
        const QRect area = p.window->screen()->availableGeometry();
        // Leaves one free column on the right: with area.right() at 1599 and a frame 900 wide the
        // window starts at 699 and ends at 1598.
        p.window->move(area.right() - p.window->frameGeometry().width(), area.top() + 10);
        QTRY_VERIFY(p.window->frameGeometry().right() >= area.right() - 1);
        ask();
        QTRY_VERIFY(vars->isVisible());
        // The mirror of the check above: the picker's last column lies just before the window's
        // first.
        QCOMPARE(vars->frameGeometry().right(), p.window->frameGeometry().left() - 1);
        QVERIFY(area.contains(vars->frameGeometry()));
    }

    // A run loads each site it posts into the site store. A Site Builder not
    // visited before shows the first site on its first visit all the same;
    // one that showed a site shows it again as stored, so its edits go there.
    void siteBuilderAfterARun() {
        kxtest::ScriptedPrompter prompt;
        Program p([](const std::string& root) {
            WriteFile(root + "sites/Sites.dat", "Alpha\r\nBeta\r\n");
            WriteFile(root + "sites/Alpha.ini", "[SETTINGS]\r\nREMOTE_PATH=/alpha\r\n");
            WriteFile(root + "sites/Beta.ini", "[SETTINGS]\r\nREMOTE_PATH=/beta\r\n");
        });
        // The run and the page share this one store. A run that loads a site therefore also
        // changes the site that the page would edit.
        auto& engines = p.gw->Engines();
        auto* field = p.window->findChild<QLineEdit*>("EB_RemotePathEdit");
        auto* selector = p.window->findChild<QComboBox*>("EB_SiteNameCombo");
        QVERIFY(field && selector);
        // The run, before the page was ever shown, ended on Beta.
        QVERIFY(engines.LoadSite("Beta"));
        // Loading a site and then emitting this signal plays the part of a whole run; nothing is
        // posted.
        emit p.window->Submit()->runFinished();
        p.window->PageControl1()->setCurrentIndex(3);
        QCOMPARE(selector->currentText(), QString("Alpha"));
        QVERIFY(p.window->findChild<QLineEdit*>("EB_SitesWebUrlEdit")->isEnabled());
        QCOMPARE(field->text(), QString("/alpha"));
        // The store has to follow the page. If it stayed on Beta, edits made under the name Alpha
        // would go into Beta.
        QCOMPARE(engines.CurrentName(), std::string("Alpha"));
        // Another run ends on Beta while the page shows Alpha.
        QVERIFY(engines.LoadSite("Beta"));
        emit p.window->Submit()->runFinished();
        // The page was in front this time, so no page change helps: runFinished alone brings the
        // store back to the site shown.
        QCOMPARE(engines.CurrentName(), std::string("Alpha"));
        QCOMPARE(engines.Current().settings.remotePath, std::string("/alpha"));
        QCOMPARE(selector->currentText(), QString("Alpha"));
        // Loading the site again is not an edit and must not lead to a question at the close.
        QVERIFY(p.state->engineSaved);
        // A run that never loaded a site (cancelled at once) keeps the
        // page's unsaved edit.
        field->setText("/edited");
        // Setting the field's text from code is not typing, so the store and the saved flag are
        // put by hand into the state that a user's edit leaves behind.
        engines.Current().settings.remotePath = "/edited";
        p.state->engineSaved = false;
        // The store still holds Alpha, the site the page shows, so nothing may be loaded again.
        // Doing so would bring back "/alpha" and lose the edit.
        emit p.window->Submit()->runFinished();
        QCOMPARE(engines.Current().settings.remotePath, std::string("/edited"));
        QCOMPARE(field->text(), QString("/edited"));
        QVERIFY(!p.state->engineSaved);
    }

    void nothingIsClipped() {
        kxtest::ScriptedPrompter prompt;
        Program p;
        p.window->grab();  // lays everything out at the fixed size
        auto* inner = p.window->AppInfo()->PageControl2();
        for (int page = 0; page < inner->count(); ++page) {
            inner->setCurrentIndex(page);
            // Each sub-page is laid out only when it is in front, so the grab comes after the
            // switch and before the captions are measured.
            p.window->grab();
            const QStringList clipped = kxtest::ClippedCaptions(p.window.get());
            // Joins all the clipped captions of the sub-page into the failure text, so one run
            // shows them together.
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
        }
    }
};

// Written out instead of using Qt's ready-made main macro, because the platform has to be chosen
// before the application object exists.
int main(int argc, char** argv) {
    // Two screens side by side, a large one first and a small one: a window
    // kept at a size that suits the first must fit the second.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KX_TEST_SCREENS);
    // Reads QT_QPA_PLATFORM while it is constructed. Set any later, the variable would have no
    // effect and the second screen would be missing.
    QApplication app(argc, argv);
    MainWindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowTest.moc"
