// The script tools and the report browser driven as a user drives them: the
// engine check and its mass change, the default script editor, the variable
// picker beside a main window, and the report browser, on a real workspace
// in a scratch directory.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "expansion/EngineCheck.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "ui/AppState.h"
#include "ui/DefaultScriptForm.h"
#include "ui/EngineCheckForm.h"
#include "ui/ErrorForm.h"
#include "ui/Help.h"
#include "ui/MassChangeForm.h"
#include "ui/ReportsListForm.h"
#include "ui/VarsForm.h"
#include "workspace/Workspace.h"
// GCC 12 takes the copy of an optional QString in the scripted prompter for
// a read of uninitialised memory; it is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "ScriptedPrompter.h"
#pragma GCC diagnostic pop
#include "support/TestSupport.h"
#include "support/ModalDriver.h"
#include "support/Widgets.h"

using kx::ui::AppState;
using kx::ui::TDefaultScriptFrm;
using kx::ui::TEngineCheckFrm;
using kx::ui::TMassChangeFrm;
using kx::ui::TReportsListFrm;
using kx::ui::TVarsForm;
using Answer = kx::ui::Prompter::Answer;

using kxtest::ClippedText;
using kxtest::Find;
using kxtest::OnModal;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::vector<QUrl> g_opened;
bool RecordUrl(const QUrl& url) {
    g_opened.push_back(url);
    return true;
}
// A desktop without a browser: nothing opens.
bool RefuseUrl(const QUrl& url) {
    g_opened.push_back(url);
    return false;
}
// Installs an opener for one scope; the recording one comes back after it.
struct OpenerScope {
    explicit OpenerScope(kx::ui::UrlOpener opener) { kx::ui::SetUrlOpener(opener); }
    ~OpenerScope() { kx::ui::SetUrlOpener(&RecordUrl); }
    OpenerScope(const OpenerScope&) = delete;
    OpenerScope& operator=(const OpenerScope&) = delete;
};

// A workspace with the sites of "Sites.dat" (site builder order) and the
// given files (path below the workspace → bytes).
struct Desk {
    explicit Desk(const QStringList& sites, const std::map<std::string, std::string>& files = {}) {
        root = dir.path().toStdString() + "/ws/";
        QVERIFY(kx::CreateDir(root));
        std::string list;
        for (const auto& s : sites) {
            list += s.toStdString() + "\r\n";
            kxtest::WriteBytes(root + "sites/" + s.toStdString() + ".ini", "[SETTINGS]\r\n");
        }
        kxtest::WriteBytes(root + "sites/Sites.dat", list);
        for (const auto& [path, bytes] : files) kxtest::WriteBytes(root + path, bytes);
        gw = std::make_unique<kx::TGWide>(root, dir.path().toStdString() + "/user.ini");
        initOk = gw->InitWorkspace();
        state = std::make_unique<AppState>(*gw);
    }

    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<kx::TGWide> gw;
    bool initOk = false;
    std::unique_ptr<AppState> state;

    std::string Script(const std::string& site, const char* end) const {
        return gw->SitesDir + site + end + ".scp";
    }
    std::string Bytes(const std::string& path) const { return kxtest::ReadBytes(path); }
};

// An engine check entry as the user reads it.
QString Entry(const Desk& d, const std::string& site, const std::string& name, const char* end) {
    const QChar sep = TEngineCheckFrm::kColumnSeparator;
    return Q(site) + sep + "Error! -> [" + Q(name) + "]" + sep + Q(d.Script(site, end));
}

// Fills in the mass change dialog once the engine check opens it: the find
// text typed or picked, the replacement picked from its list.
void OnMassChange(const QString& find, const QString& replace, bool* confirmed = nullptr) {
    OnModal([=](QDialog* dlg) {
        auto* form = qobject_cast<TMassChangeFrm*>(dlg);
        QVERIFY(form);
        auto* from = Find<QComboBox>(form, "ComboFrom");
        auto* to = Find<QComboBox>(form, "ComboTo");
        from->lineEdit()->selectAll();
        QTest::keyClicks(from->lineEdit(), find);
        const int pick = to->findText(replace);
        QVERIFY(pick >= 0);
        to->setCurrentIndex(pick);
        QTest::mouseClick(Find<QPushButton>(form, "ReplaceBtn"), Qt::LeftButton);
        if (confirmed) *confirmed = form->Confirmed();
    });
}

// Puts a window on the (offscreen) screen and renders it; KX_GRAB_DIR keeps
// the picture for a look by eye.
void ShowAndGrab(QWidget* window, const QString& file) {
    window->show();
    const QImage image = window->grab().toImage();
    if (qEnvironmentVariableIsSet("KX_GRAB_DIR"))
        image.save(QDir(qEnvironmentVariable("KX_GRAB_DIR")).filePath(file));
}

QStringList ListItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

QStringList ComboItems(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// A stand-in for the main window: a URL field, a script field and a button.
struct MainWindow : QWidget {
    QLineEdit* url = new QLineEdit(this);
    QPlainTextEdit* memo = new QPlainTextEdit(this);
    QPushButton* button = new QPushButton("Save Site", this);
    MainWindow() {
        url->setObjectName("EB_HTTPNewURLEdit");
        auto* box = new QVBoxLayout(this);
        box->addWidget(url);
        box->addWidget(memo);
        box->addWidget(button);
        resize(400, 300);
    }
};

// Brings a window to the front. A tool window counts as active while its
// owner is, so the wait is for the application's own active window.
bool Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// QTest's double click is only the second press: the first comes before.
void DoubleClick(QAbstractItemView* view, const QRect& item) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, item.center());
}

// What of the engine check's list does not show whole without scrolling: a
// column narrower than its header or a cell, or one running past the view.
// "" when every column fits.
QString UnfitColumn(const QTreeWidget* list) {
    const QHeaderView* header = list->header();
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.font = list->font();
    for (int i = 0; i < header->count(); ++i) {
        const QString name = list->headerItem()->text(i);
        int needed = header->sectionSizeHint(i);
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            needed = std::max(needed, list->itemDelegate()->sizeHint(option, list->model()->index(row, i)).width());
        if (header->sectionSize(i) < needed)
            return QString("%1 is %2 wide for %3").arg(name).arg(header->sectionSize(i)).arg(needed);
        if (header->sectionViewportPosition(i) + needed > list->viewport()->width())
            return QString("%1 ends past the view at %2").arg(name).arg(header->sectionViewportPosition(i) + needed);
    }
    return {};
}

// The line of the script the engine check has marked in its memo, and
// whether it is in view.
struct MarkedLine {
    int number = -1;
    QString text;
    bool inView = false;
    bool marked = false;  // highlighted besides the selection
};
MarkedLine Marked(const QPlainTextEdit* memo) {
    const QTextCursor cursor = memo->textCursor();
    MarkedLine out;
    out.number = cursor.blockNumber();
    out.text = cursor.selectedText();
    out.inView = memo->viewport()->rect().contains(memo->cursorRect());
    for (const auto& extra : memo->extraSelections())
        if (extra.cursor.blockNumber() == out.number) out.marked = true;
    return out;
}

// Runs `act` while a watcher closes, and counts, any modal window that opens.
int ModalsDuring(const std::function<void()>& act) {
    int modals = 0;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&modals] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++modals;
            d->done(QDialog::Rejected);
        }
    });
    watch.start();
    act();
    QCoreApplication::processEvents();
    watch.stop();
    return modals;
}

}  // namespace

class ToolsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kx::ui::SetUrlOpener(&RecordUrl); }

    // ---- Engine check

    void engineCheckListsFailingScriptsAndOpensThem() {
        kxtest::ScriptedPrompter prompt;
        Desk d({"Charlie", "alpha", "Bravo"},
               {{"sites/alpha HTTP_NEW.scp", "name=%APPNAME%\r\n"},
                {"sites/alpha FTP_NEW.scp", "Version %APPVERSION\r\nsecond line\r\n"},
                {"sites/alpha EMAIL_UPDATE.scp", "Dear %BOGUS%,\r\n"},
                {"sites/Bravo HTTP_UPDATE.scp", "%appname%"},
                {"sites/Charlie EMAIL_NEW.scp", "By %COMPNAME% on %CURDATE%\r\n"}});
        QVERIFY(d.initOk);
        TEngineCheckFrm form(*d.state);
        QCOMPARE(form.windowTitle(), QString("Engine Checker"));
        QVERIFY(!form.ErrorList()->isEnabled());
        QVERIFY(form.LoadScriptBtn()->isEnabled());
        QVERIFY(form.LoadPanel()->isHidden());
        QCOMPARE(form.ErrorList()->headerItem()->text(0), QString("Site"));
        QCOMPARE(form.ErrorList()->headerItem()->text(1), QString("Error"));
        QCOMPARE(form.ErrorList()->headerItem()->text(2), QString("Script File"));

        QTest::mouseClick(form.BeginCheckBtn(), Qt::LeftButton);
        // Sites in the site builder's order, each site's files in theirs.
        QCOMPARE(form.Entries(), QStringList({Entry(d, "alpha", "", " FTP_NEW"),
                                              Entry(d, "alpha", "BOGUS", " EMAIL_UPDATE"),
                                              Entry(d, "Bravo", "appname", " HTTP_UPDATE")}));
        QVERIFY(prompt.shown.isEmpty());
        QVERIFY(form.ErrorList()->isEnabled());
        for (auto* b : {form.BeginCheckBtn(), form.LoadScriptBtn(), form.ExitBtn()}) QVERIFY(b->isEnabled());
        QVERIFY(form.LoadPanel()->isHidden());
        QCOMPARE(form.LoadPanel()->text(), QString("Checking All Engines. Please Wait..."));
        QVERIFY(!QApplication::overrideCursor());
        // The first entry is selected and its script open.
        QCOMPARE(form.ErrorList()->currentItem(), form.ErrorList()->topLevelItem(0));
        QCOMPARE(form.FileNameEdit()->text(), Q(d.Script("alpha", " FTP_NEW")));
        QCOMPARE(form.EditMemo()->toPlainText(), QString("Version %APPVERSION\nsecond line"));
        QVERIFY(form.FileNameEdit()->isReadOnly());

        // A double-click opens another entry.
        auto* bravo = form.ErrorList()->topLevelItem(2);
        form.ErrorList()->setCurrentItem(bravo);
        const QRect at = form.ErrorList()->visualItemRect(bravo);
        form.show();
        DoubleClick(form.ErrorList(), at);
        QCOMPARE(form.FileNameEdit()->text(), Q(d.Script("Bravo", " HTTP_UPDATE")));
        QCOMPARE(form.EditMemo()->toPlainText(), QString("%appname%"));

        // Save writes the edited lines with CR LF ends and checks nothing.
        form.EditMemo()->setPlainText("%APPNAME%\nversion %APPVERSION%");
        QTest::mouseClick(form.SaveScriptBtn(), Qt::LeftButton);
        QCOMPARE(d.Bytes(d.Script("Bravo", " HTTP_UPDATE")), std::string("%APPNAME%\r\nversion %APPVERSION%\r\n"));
        QCOMPARE(form.Entries().size(), 3);
        QVERIFY(prompt.shown.isEmpty());

        // The next check no longer lists the repaired script.
        QTest::mouseClick(form.BeginCheckBtn(), Qt::LeftButton);
        QCOMPARE(form.Entries(), QStringList({Entry(d, "alpha", "", " FTP_NEW"),
                                              Entry(d, "alpha", "BOGUS", " EMAIL_UPDATE")}));

        // No close box, and Escape does not close it; Exit does.
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(form.windowFlags() & Qt::CustomizeWindowHint);
        QTest::keyClick(form.ErrorList(), Qt::Key_Escape);
        QVERIFY(form.isVisible());
        QTest::mouseClick(form.ExitBtn(), Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    // At its own size the list shows every column whole, and selecting an
    // entry opens its script at the failing line, selected and in view.
    void engineCheckFitsItsColumnsAndShowsTheFailingLine() {
        kxtest::ScriptedPrompter prompt;
        std::string longScript;
        for (int i = 0; i < 120; ++i)
            longScript += (i == 90 ? "bad %NOSUCHNAME% here" : "line " + std::to_string(i) + " %APPNAME%") + "\r\n";
        Desk d({"Shareware Central", "Bravo"},
               {{"sites/Shareware Central HTTP_NEW.scp", longScript},
                {"sites/Bravo FTP_NEW.scp", "USER %APPNAME%\r\nCWD /in\r\nSTOR %APPFILENAME\r\nQUIT\r\n"},
                {"sites/Bravo EMAIL_NEW.scp", "50%\r\n%APPNAME%\r\n"}});
        QVERIFY(d.initOk);
        TEngineCheckFrm form(*d.state);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.BeginCheckBtnClick();
        QCOMPARE(form.Entries().size(), 3);
        QTreeWidget* list = form.ErrorList();
        QVERIFY2(UnfitColumn(list).isEmpty(), qPrintable(UnfitColumn(list)));

        struct Case {
            int row;
            std::string site;
            const char* end;
            int line;
            QString text;
        };
        const Case cases[] = {
            {2, "Shareware Central", " HTTP_NEW", 90, "bad %NOSUCHNAME% here"},
            {0, "Bravo", " FTP_NEW", 2, "STOR %APPFILENAME"},  // a "%" never closed
            {1, "Bravo", " EMAIL_NEW", 1, "%APPNAME%"},        // pairs with the "%" above it
            {2, "Shareware Central", " HTTP_NEW", 90, "bad %NOSUCHNAME% here"},
        };
        for (const Case& c : cases) {
            QTreeWidgetItem* item = list->topLevelItem(c.row);
            const std::string& site = c.site;
            QCOMPARE(item->text(2), Q(d.Script(site, c.end)));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
            QCOMPARE(list->currentItem(), item);
            QCOMPARE(form.FileNameEdit()->text(), Q(d.Script(site, c.end)));
            const MarkedLine marked = Marked(form.EditMemo());
            QCOMPARE(marked.number, c.line);
            QCOMPARE(marked.text, c.text);
            QVERIFY(marked.inView);
            QVERIFY(marked.marked);
        }
        QVERIFY(prompt.shown.isEmpty());
    }

    // Edits not yet saved are not lost by selecting another entry: Cancel
    // stays, No drops them, Yes saves them first.
    void engineCheckAsksBeforeAnotherEntryReplacesEdits() {
        kxtest::ScriptedPrompter prompt;
        Desk d({"Alpha"}, {{"sites/Alpha HTTP_NEW.scp", "a=%ONE%\r\n"},
                           {"sites/Alpha EMAIL_NEW.scp", "b=%TWO%\r\n"}});
        QVERIFY(d.initOk);
        TEngineCheckFrm form(*d.state);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.BeginCheckBtnClick();
        QTreeWidget* list = form.ErrorList();
        QTreeWidgetItem* first = list->topLevelItem(0);
        QTreeWidgetItem* second = list->topLevelItem(1);
        const std::string firstFile = d.Script("Alpha", " HTTP_NEW");
        const auto select = [&](QTreeWidgetItem* item) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        };
        const auto edit = [&] {
            form.EditMemo()->moveCursor(QTextCursor::End);
            QTest::keyClicks(form.EditMemo(), "X");
        };
        const QString question = "ASK: Save the changes to " + Q(firstFile) + "?";

        edit();
        prompt.answers = {kx::ui::Prompter::Answer::Cancel};
        select(second);
        QCOMPARE(prompt.shown, QStringList{question});
        QCOMPARE(list->currentItem(), first);
        QCOMPARE(form.EditMemo()->toPlainText(), QString("a=%ONE%X"));
        QCOMPARE(d.Bytes(firstFile), std::string("a=%ONE%\r\n"));

        prompt.answers = {kx::ui::Prompter::Answer::No};
        select(second);
        QCOMPARE(list->currentItem(), second);
        QCOMPARE(form.EditMemo()->toPlainText(), QString("b=%TWO%"));
        QCOMPARE(d.Bytes(firstFile), std::string("a=%ONE%\r\n"));

        // Nothing edited: no question.
        prompt.shown.clear();
        select(first);
        QVERIFY(prompt.shown.isEmpty());

        edit();
        prompt.answers = {kx::ui::Prompter::Answer::Yes};
        select(second);
        QCOMPARE(prompt.shown, QStringList{question});
        QCOMPARE(d.Bytes(firstFile), std::string("a=%ONE%X\r\n"));
        QCOMPARE(list->currentItem(), second);
        QCOMPARE(form.EditMemo()->toPlainText(), QString("b=%TWO%"));
        QVERIFY(prompt.answers.empty());
    }

    void engineCheckWithoutFailuresOnlySaysSo() {
        kxtest::ScriptedPrompter prompt;
        Desk d({"Alpha", "Empty"}, {{"sites/Alpha HTTP_NEW.scp", "name=%APPNAME%\r\n"},
                                    {"sites/Alpha FTP_NEW.scp", "site %BROKEN%\r\n"}});
        TEngineCheckFrm form(*d.state);
        form.BeginCheckBtnClick();
        QCOMPARE(form.Entries(), QStringList{Entry(d, "Alpha", "BROKEN", " FTP_NEW")});
        QVERIFY(!form.EditMemo()->toPlainText().isEmpty());

        // Repaired outside the dialog: the check finds nothing.
        kxtest::WriteBytes(d.Script("Alpha", " FTP_NEW"), "site %SITENAME%\n");
        form.BeginCheckBtnClick();
        QCOMPARE(prompt.shown, QStringList{"MESSAGE: No Errors found! :)"});
        QVERIFY(form.Entries().isEmpty());
        QVERIFY(form.EditMemo()->toPlainText().isEmpty());
        // Nothing is open, so Save cannot empty the script it showed before.
        QVERIFY(form.FileNameEdit()->text().isEmpty());
        form.SaveScriptBtnClick();
        QCOMPARE(d.Bytes(d.Script("Alpha", " FTP_NEW")), std::string("site %SITENAME%\n"));
        QVERIFY(form.ErrorList()->isEnabled());
        QVERIFY(form.BeginCheckBtn()->isEnabled());
    }

    void engineCheckFileErrorsLeaveTheDialogUsable() {
        kxtest::ScriptedPrompter prompt;
        Desk d({"Alpha"}, {{"sites/Alpha HTTP_NEW.scp", "%ONE%\r\n"},
                           {"sites/Alpha EMAIL_NEW.scp", "%TWO%\r\n"}});
        TEngineCheckFrm form(*d.state);
        form.BeginCheckBtnClick();
        QCOMPARE(form.Entries().size(), 2);

        // The selected script went away: the error, and nothing left to save over.
        const std::string gone = d.Script("Alpha", " EMAIL_NEW");
        QVERIFY(kx::RemoveFile(gone));
        const QString unreadable = "ERROR: The operation could not be completed | " + Q(kx::UnableToRead(gone));
        form.ErrorList()->setCurrentItem(form.ErrorList()->topLevelItem(1));
        QCOMPARE(prompt.Shown("ERROR"), QStringList{unreadable});
        QVERIFY(form.FileNameEdit()->text().isEmpty());
        QVERIFY(form.EditMemo()->toPlainText().isEmpty());
        // Loading it once more says so once more.
        form.LoadScriptBtnClick();
        QCOMPARE(prompt.Shown("ERROR"), QStringList({unreadable, unreadable}));
        QVERIFY(form.FileNameEdit()->text().isEmpty());

        // The open script's place taken by a directory: Save fails visibly.
        form.ErrorList()->setCurrentItem(form.ErrorList()->topLevelItem(0));
        form.LoadScriptBtnClick();
        const std::string blocked = d.Script("Alpha", " HTTP_NEW");
        QVERIFY(kx::RemoveFile(blocked));
        kxtest::WriteBytes(blocked + "/inside", "x");
        prompt.shown.clear();
        form.SaveScriptBtnClick();
        QCOMPARE(prompt.Shown("ERROR"), QStringList{"ERROR: The operation could not be completed | " +
                                                    Q(kx::UnableToWrite(blocked))});
        for (QWidget* w : {static_cast<QWidget*>(form.ErrorList()), static_cast<QWidget*>(form.BeginCheckBtn()),
                           static_cast<QWidget*>(form.LoadScriptBtn()), static_cast<QWidget*>(form.ExitBtn())})
            QVERIFY(w->isEnabled());
        QVERIFY(form.LoadPanel()->isHidden());
        QVERIFY(!QApplication::overrideCursor());
    }

    void massChangeRewritesOnlyScriptsWithTheTextThenChecksAgain() {
        kxtest::ScriptedPrompter prompt;
        Desk d({"Alpha", "Bravo"},
               {{"sites/Alpha HTTP_NEW.scp", "a=%COMPNAME%\r\nb=%COMPNAME%"},
                {"sites/Alpha HTTP_UPDATE.scp", "COMP x COMP\n"},
                {"sites/Alpha EMAIL_NEW.scp", "Dear %CONTNAME%\n"},
                {"sites/Bravo FTP_NEW.scp", "By %COMPNAME% %NOSUCH%\r\n"}});
        const std::string untouched = d.Bytes(d.Script("Alpha", " EMAIL_NEW"));
        const std::string comp = d.Bytes(d.Script("Alpha", " HTTP_UPDATE"));
        TEngineCheckFrm form(*d.state);
        QVERIFY(form.Entries().isEmpty());

        bool confirmed = false;
        OnMassChange("%COMPNAME%", "%CONTNAME%", &confirmed);
        QTest::mouseClick(form.MassChangeBtn(), Qt::LeftButton);
        QVERIFY(confirmed);
        QCOMPARE(d.Bytes(d.Script("Alpha", " HTTP_NEW")), std::string("a=%CONTNAME%\r\nb=%CONTNAME%\r\n"));
        QCOMPARE(d.Bytes(d.Script("Bravo", " FTP_NEW")), std::string("By %CONTNAME% %NOSUCH%\r\n"));
        QCOMPARE(d.Bytes(d.Script("Alpha", " EMAIL_NEW")), untouched);
        QCOMPARE(d.Bytes(d.Script("Alpha", " HTTP_UPDATE")), comp);
        // "Mass Change Done!", then a fresh check with its first script open.
        QCOMPARE(prompt.shown, QStringList{"MESSAGE: Mass Change Done!"});
        QCOMPARE(form.Entries(), QStringList{Entry(d, "Bravo", "NOSUCH", " FTP_NEW")});
        QCOMPARE(form.EditMemo()->toPlainText(), QString("By %CONTNAME% %NOSUCH%"));

        // A typed find text inside its own replacement is replaced once.
        prompt.shown.clear();
        const std::string bravo = d.Bytes(d.Script("Bravo", " FTP_NEW"));
        OnMassChange("COMP", "%COMPNAME%");
        form.MassChangeBtnClick();
        QCOMPARE(d.Bytes(d.Script("Alpha", " HTTP_UPDATE")), std::string("%COMPNAME% x %COMPNAME%\r\n"));
        QCOMPARE(d.Bytes(d.Script("Bravo", " FTP_NEW")), bravo);
        QCOMPARE(prompt.shown, QStringList{"MESSAGE: Mass Change Done!"});
        QCOMPARE(form.Entries(), QStringList{Entry(d, "Bravo", "NOSUCH", " FTP_NEW")});

        // Equal texts or Cancel: no change, no message, no check.
        prompt.shown.clear();
        const std::string before = d.Bytes(d.Script("Alpha", " HTTP_NEW"));
        OnMassChange("%CONTNAME%", "%CONTNAME%", &confirmed);
        form.MassChangeBtnClick();
        QVERIFY(!confirmed);
        OnModal([](QDialog* dlg) { QTest::mouseClick(Find<QPushButton>(dlg, "CancelBtn"), Qt::LeftButton); });
        form.MassChangeBtnClick();
        QCOMPARE(d.Bytes(d.Script("Alpha", " HTTP_NEW")), before);
        QVERIFY(prompt.shown.isEmpty());
        QCOMPARE(form.Entries().size(), 1);
    }

    void massChangeDialogOffersTheVariablesAndPicksOnly() {
        TMassChangeFrm form;
        QCOMPARE(form.windowTitle(), QString("Mass Change In All Scripts"));
        QCOMPARE(Find<QLabel>(&form, "Label1")->text(), QString("Change Any Vars Found of:"));
        QCOMPARE(Find<QLabel>(&form, "Label2")->text(), QString("To:"));
        QCOMPARE(form.ReplaceBtn()->text(), QString("Replace"));
        QCOMPARE(form.CancelBtn()->text(), QString("Cancel"));
        QStringList variables;
        for (const auto& e : kx::kVariableList) variables << QString::fromUtf8(e.variable);
        QCOMPARE(ComboItems(form.ComboFrom()), variables);
        QCOMPARE(ComboItems(form.ComboTo()), variables);
        QCOMPARE(form.FindText(), variables.first());
        QCOMPARE(form.ReplaceText(), variables.first());
        QVERIFY(form.ComboFrom()->isEditable());
        QVERIFY(!form.Confirmed());

        form.show();
        // Typing into the replacement changes nothing; the arrow keys pick.
        form.ComboTo()->setFocus();
        QTest::keyClicks(form.ComboTo(), "%APP");
        QCOMPARE(form.ReplaceText(), variables.first());
        QTest::keyClick(form.ComboTo(), Qt::Key_Down);
        QCOMPARE(form.ReplaceText(), variables.at(1));
        // The find text takes anything typed.
        form.ComboFrom()->lineEdit()->selectAll();
        QTest::keyClicks(form.ComboFrom()->lineEdit(), "COMP");
        QCOMPARE(form.FindText(), QString("COMP"));

        // An empty find text is no change either; Replace still closes.
        form.ComboFrom()->lineEdit()->clear();
        form.ReplaceBtnClick();
        QVERIFY(!form.Confirmed());
        QVERIFY(!form.isVisible());
        QVERIFY(!form.ReplaceBtn()->isEnabled());
        QVERIFY(!form.CancelBtn()->isEnabled());
    }

    // ---- Default scripts

    void defaultScriptEditorLoadsAndSavesEachKind() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        const char* files[] = {"FTP_DEF_SCRIPT.SCP", "EMAIL_DEF_SCRIPT_NEW.SCP", "EMAIL_DEF_SCRIPT_UPDATE.SCP"};
        const char* headings[] = {"Default FTP Script", "Default NEW EMAIL Script", "Default UPDATE EMAIL Script"};
        for (int kind = 0; kind < 3; ++kind) {
            const std::string path = d.gw->DataDir + files[kind];
            kxtest::WriteBytes(path, std::string("kind ") + char('0' + kind) + "\r\n%APPNAME%\n");
            TDefaultScriptFrm form(*d.state, kind);
            QCOMPARE(form.windowTitle(), QString("Default Script:"));
            QCOMPARE(form.HeadLbl()->text(), QString(headings[kind]));
            QCOMPARE(form.Path(), Q(path));
            QCOMPARE(form.DefaultScriptMemo()->toPlainText(), QString("kind %1\n%APPNAME%").arg(kind));
            QCOMPARE(form.SaveBtn()->text(), QString("Save Script"));

            // Closing any other way keeps the file as it was.
            form.show();
            form.DefaultScriptMemo()->setPlainText("discarded");
            QTest::keyClick(form.DefaultScriptMemo(), Qt::Key_Escape);
            QVERIFY(!form.isVisible());
            QCOMPARE(d.Bytes(path), std::string("kind ") + char('0' + kind) + "\r\n%APPNAME%\n");

            form.show();
            form.DefaultScriptMemo()->setPlainText(QString("edited %1\n%COMPNAME%").arg(kind));
            QTest::mouseClick(form.SaveBtn(), Qt::LeftButton);
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QVERIFY(!form.isVisible());
            QCOMPARE(d.Bytes(path), std::string("edited ") + char('0' + kind) + "\r\n%COMPNAME%\r\n");
        }
        QVERIFY(prompt.shown.isEmpty());
        QCOMPARE(TDefaultScriptFrm::KindOf(kx::ScriptKind::FtpNew), 0);
        QCOMPARE(TDefaultScriptFrm::KindOf(kx::ScriptKind::EmailNew), 1);
        QCOMPARE(TDefaultScriptFrm::KindOf(kx::ScriptKind::EmailUpdate), 2);
        QCOMPARE(TDefaultScriptFrm::KindOf(kx::ScriptKind::HttpNew), -1);
    }

    void defaultScriptEditorMissingFileAndWriteFailure() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        const std::string path = d.gw->DataDir + "EMAIL_DEF_SCRIPT_NEW.SCP";
        {
            TDefaultScriptFrm form(*d.state, TDefaultScriptFrm::kEmailNew);
            QCOMPARE(prompt.shown, QStringList{"ERROR: Default Script File Not Found! | "});
            QVERIFY(form.DefaultScriptMemo()->toPlainText().isEmpty());
            // Saving the empty editor makes an empty file.
            form.SaveBtnClick();
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QVERIFY(kxtest::Exists(path));
            QCOMPARE(d.Bytes(path), std::string());
        }
        // A directory in the file's place: not found, and the save fails
        // visibly with the editor still open.
        prompt.shown.clear();
        const std::string blocked = d.gw->DataDir + "FTP_DEF_SCRIPT.SCP";
        kxtest::WriteBytes(blocked + "/inside", "x");
        TDefaultScriptFrm form(*d.state, TDefaultScriptFrm::kFtp);
        form.show();
        form.DefaultScriptMemo()->setPlainText("kept");
        QTest::mouseClick(form.SaveBtn(), Qt::LeftButton);
        QCOMPARE(prompt.shown, QStringList({"ERROR: Default Script File Not Found! | ",
                                            "ERROR: The operation could not be completed | " +
                                                Q(kx::UnableToWrite(blocked))}));
        QVERIFY(form.isVisible());
        QCOMPARE(form.DefaultScriptMemo()->toPlainText(), QString("kept"));
    }

    void defaultScriptIntoASiteAsksFirst() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        const std::string update = d.gw->DataDir + "EMAIL_DEF_SCRIPT_UPDATE.SCP";
        kxtest::WriteBytes(update, "Subject: %APPNAME% %APPVERSION%\r\n\r\nBody\r\n");

        prompt.answers = {Answer::Yes};
        const auto loaded = TDefaultScriptFrm::LoadDefaultScript(*d.state, TDefaultScriptFrm::kEmailUpdate);
        QCOMPARE(prompt.shown, QStringList{"ASK: Sure you want to do this?"});
        QVERIFY(loaded.has_value());
        QCOMPARE(*loaded, QString("Subject: %APPNAME% %APPVERSION%\n\nBody"));

        prompt.shown.clear();
        prompt.answers = {Answer::No};
        QVERIFY(!TDefaultScriptFrm::LoadDefaultScript(*d.state, TDefaultScriptFrm::kEmailUpdate));
        QCOMPARE(prompt.shown, QStringList{"ASK: Sure you want to do this?"});

        // Yes with the file missing: the read error, and nothing to put in.
        prompt.shown.clear();
        prompt.answers = {Answer::Yes};
        QVERIFY(!TDefaultScriptFrm::LoadDefaultScript(*d.state, TDefaultScriptFrm::kFtp));
        QCOMPARE(prompt.shown, QStringList({"ASK: Sure you want to do this?",
                                            "ERROR: The operation could not be completed | " +
                                                Q(kx::UnableToRead(d.gw->DataDir + "FTP_DEF_SCRIPT.SCP"))}));
    }

    // ---- Variable picker

    void variablePickerInsertsAtTheCaretOfTheLastField() {
        MainWindow main;
        TVarsForm vars(&main);  // made hidden at start, before any field is used
        QCOMPARE(vars.windowTitle(), QString("SiteBuilder Variables"));
        QVERIFY(vars.isWindow());
        QCOMPARE(vars.parentWidget(), &main);
        QVERIFY(vars.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(vars.windowType(), Qt::Tool);
        QCOMPARE(vars.windowModality(), Qt::NonModal);
        QVERIFY(!vars.isVisible());
        auto* list = vars.VarListBox();
        QCOMPARE(list->topLevelItemCount(), int(kx::kVariableList.size()));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QCOMPARE(list->topLevelItem(i)->text(0), QString::fromUtf8(kx::kVariableList[i].variable));
            QCOMPARE(list->topLevelItem(i)->text(1), QString::fromUtf8(kx::kVariableList[i].description));
        }
        QCOMPARE(list->columnWidth(0), 125);
        QCOMPARE(list->columnWidth(1), 200);

        QVERIFY(Activate(&main));
        const QString url = "http://example.com/submit?name=&version=1";
        main.url->setText(url);
        main.url->setFocus();
        const int caret = int(url.indexOf("&version"));
        main.url->setCursorPosition(caret);

        QVERIFY(Activate(&vars));
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
        QVERIFY(list->hasFocus());
        auto pick = [list](const char* variable) {
            const auto found = list->findItems(variable, Qt::MatchExactly, 0);
            QCOMPARE(found.size(), 1);
            list->setCurrentItem(found.first());
        };
        pick("%APPNAME%");
        QTest::mouseClick(vars.UseBtn(), Qt::LeftButton);
        const QString once = url.left(caret) + "%APPNAME%" + url.mid(caret);
        QCOMPARE(main.url->text(), once);
        QCOMPARE(main.url->cursorPosition(), caret + int(QString("%APPNAME%").size()));
        QVERIFY(QTest::qWaitFor([&main] { return QApplication::activeWindow() == &main; }));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(main.url));
        QVERIFY(vars.isVisible());  // stays open for more

        // Enter on the list does the same, replacing the field's selection.
        QVERIFY(Activate(&vars));
        main.url->setSelection(0, 4);  // "http"
        pick("%APPURL%");
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(main.url->text(), "%APPURL%" + once.mid(4));

        // A double-click puts it into a multi-line field.
        QVERIFY(Activate(&main));
        main.memo->setPlainText("line one\nline two");
        main.memo->setFocus();
        QTextCursor at = main.memo->textCursor();
        at.setPosition(9);  // start of the second line
        main.memo->setTextCursor(at);
        QVERIFY(Activate(&vars));
        pick("%SITENAME%");
        DoubleClick(list, list->visualItemRect(list->currentItem()));
        QCOMPARE(main.memo->toPlainText(), QString("line one\n%SITENAME%line two"));
        QVERIFY(QTest::qWaitFor([&main] { return QApplication::activeWindow() == &main; }));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(main.memo));

        // With the focus on a button nothing goes in, and the button has
        // the focus back.
        main.button->setFocus();
        const QString urlBefore = main.url->text(), memoBefore = main.memo->toPlainText();
        QVERIFY(Activate(&vars));
        QTest::mouseClick(vars.UseBtn(), Qt::LeftButton);
        QCOMPARE(main.url->text(), urlBefore);
        QCOMPARE(main.memo->toPlainText(), memoBefore);
        QVERIFY(QTest::qWaitFor([&main] { return QApplication::activeWindow() == &main; }));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(main.button));

        // Close only hides; the next show starts at the top of the list again.
        QPointer<TVarsForm> alive(&vars);
        QVERIFY(Activate(&vars));
        pick("%FBBSDESC%");
        QTest::mouseClick(vars.CloseBtn(), Qt::LeftButton);
        QVERIFY(alive);
        QVERIFY(!vars.isVisible());
        // Back in the main window the user asks for the list again.
        QVERIFY(Activate(&main));
        QVERIFY(Activate(&vars));
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
    }

    void variablePickerWithoutAFieldDoesNothing() {
        MainWindow main;
        for (QWidget* w : main.findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
        main.url->setText("unchanged");
        TVarsForm vars(&main);
        QVERIFY(Activate(&main));
        QVERIFY(Activate(&vars));
        QVERIFY(!vars.Target());
        QTest::mouseClick(vars.UseBtn(), Qt::LeftButton);
        QCOMPARE(main.url->text(), QString("unchanged"));
        QVERIFY(main.memo->toPlainText().isEmpty());
        QVERIFY(QApplication::activeWindow() == &vars);
    }

    // ---- Report browser

    void reportBrowserWalksTheTwoLevels() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        const std::string reports = d.gw->ReportsDir;
        kxtest::WriteBytes(reports + "Editor/2024-01-02 0900/MainReport.htm", "<html>2</html>");
        kxtest::WriteBytes(reports + "Editor/2024-01-01 1200/MainReport.htm", "<html>1</html>");
        kxtest::WriteBytes(reports + "Writer/2024-03-01 0800/Log.htm", "<html>log</html>");
        QVERIFY(kx::CreateDir(reports + "Paint"));
        const kx::ReportSets sets(reports);

        TReportsListFrm form(*d.state);
        QCOMPARE(form.windowTitle(), QString("Submission Reports"));
        QVERIFY(!form.NoReports());
        QStringList apps;
        for (const auto& a : sets.Applications()) apps << Q(a);
        QCOMPARE(ListItems(form.RepListBox()), apps);
        QCOMPARE(form.RepListBox()->currentRow(), 0);
        QVERIFY(!form.UpBtn()->isEnabled());
        QVERIFY(!form.InRunLevel());
        const QStringList captions = {form.GoBtn()->text(), form.UpBtn()->text(), form.DeleteBtn()->text(),
                                      form.CancelBtn()->text()};
        QCOMPARE(captions, QStringList({"GO", "UP", "Delete", "Cancel"}));

        // An application without runs: "No Reports Found", still level 1.
        form.RepListBox()->setCurrentRow(int(apps.indexOf("Paint")));
        QTest::mouseClick(form.GoBtn(), Qt::LeftButton);
        QCOMPARE(prompt.shown, QStringList{"MESSAGE: No Reports Found"});
        QVERIFY(!form.InRunLevel());
        QCOMPARE(ListItems(form.RepListBox()), apps);
        QCOMPARE(form.RepListBox()->currentRow(), 0);

        // Level 2 lists the runs, first selected; UP goes back.
        form.RepListBox()->setCurrentRow(int(apps.indexOf("Editor")));
        QTest::mouseClick(form.GoBtn(), Qt::LeftButton);
        QVERIFY(form.InRunLevel());
        QCOMPARE(form.AppDirName(), QString("Editor"));
        QStringList runs;
        for (const auto& r : sets.Runs("Editor")) runs << Q(r);
        QCOMPARE(ListItems(form.RepListBox()), runs);
        QCOMPARE(form.RepListBox()->currentRow(), 0);
        QVERIFY(form.UpBtn()->isEnabled());
        QTest::mouseClick(form.UpBtn(), Qt::LeftButton);
        QVERIFY(!form.InRunLevel());
        QVERIFY(!form.UpBtn()->isEnabled());
        QCOMPARE(ListItems(form.RepListBox()), apps);
        QCOMPARE(form.RepListBox()->currentRow(), 0);

        // GO on a run hands its main page to the browser and closes.
        form.show();
        form.RepListBox()->setCurrentRow(int(apps.indexOf("Editor")));
        QTest::mouseClick(form.GoBtn(), Qt::LeftButton);
        form.RepListBox()->setCurrentRow(1);
        g_opened.clear();
        DoubleClick(form.RepListBox(), form.RepListBox()->visualItemRect(form.RepListBox()->currentItem()));
        QCOMPARE(g_opened.size(), std::size_t(1));
        QCOMPARE(g_opened[0].toLocalFile(), Q(sets.MainPage("Editor", runs[1].toStdString())));
        QVERIFY(!form.isVisible());
        QCOMPARE(prompt.shown.size(), 1);
    }

    // A run killed part-way left no main page: listed "(incomplete)", GO
    // opens its first site page, else its log page; a set with no page at
    // all gets the error box with its directory and the dialog stays.
    void reportBrowserOpensAnIncompleteSetsSitePage() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        const std::string app = d.gw->ReportsDir + "Writer/";
        kxtest::WriteBytes(app + "run 1/MainReport.htm", "<html>main</html>");
        kxtest::WriteBytes(app + "run 2/LogReport.htm", "<html>log</html>");
        kxtest::WriteBytes(app + "run 2/Bravo _HTTP.htm", "<html>b</html>");
        kxtest::WriteBytes(app + "run 2/Alpha _FTP.htm", "<html>a</html>");
        kxtest::WriteBytes(app + "run 3/LogReport.htm", "<html>log</html>");
        QVERIFY(kx::CreateDir(app + "run 4"));
        TReportsListFrm form(*d.state);
        form.show();
        form.GoBtnClick();
        QCOMPARE(ListItems(form.RepListBox()),
                 QStringList({"run 1", "run 2 (incomplete)", "run 3 (incomplete)", "run 4 (incomplete)"}));

        const struct {
            int row;
            std::string page;  // empty: nothing to open
        } cases[] = {{1, "run 2/Alpha _FTP.htm"}, {2, "run 3/LogReport.htm"}, {3, ""}, {0, "run 1/MainReport.htm"}};
        for (const auto& c : cases) {
            g_opened.clear();
            prompt.shown.clear();
            form.show();
            form.RepListBox()->setCurrentRow(c.row);
            form.GoBtnClick();
            if (c.page.empty()) {
                QVERIFY(g_opened.empty());
                QCOMPARE(prompt.shown, QStringList{"ERROR: This report set holds no page to open. | " +
                                                   Q(app + "run 4")});
                QVERIFY(form.isVisible());
            } else {
                QCOMPARE(g_opened.size(), std::size_t(1));
                QCOMPARE(g_opened[0].toLocalFile(), Q(app + c.page));
                QVERIFY(prompt.shown.isEmpty());
                QVERIFY(!form.isVisible());
            }
        }

        // Deleting an incomplete set deletes the run, not a run named with the mark.
        TReportsListFrm again(*d.state);
        again.GoBtnClick();
        again.RepListBox()->setCurrentRow(1);
        prompt.answers = {Answer::Yes};
        again.DeleteBtnClick();
        QVERIFY(!kxtest::Exists(app + "run 2"));
        QCOMPARE(ListItems(again.RepListBox()),
                 QStringList({"run 1", "run 3 (incomplete)", "run 4 (incomplete)"}));
    }

    // A desktop that cannot open the page: the error box names the report
    // and shows its path, the dialog stays open.
    void reportBrowserSaysWhenThePageCannotBeOpened() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        const std::string page = d.gw->ReportsDir + "Editor/run 1/MainReport.htm";
        kxtest::WriteBytes(page, "<html>main</html>");
        OpenerScope refuse(&RefuseUrl);
        TReportsListFrm form(*d.state);
        form.show();
        form.GoBtnClick();
        g_opened.clear();
        form.GoBtnClick();
        QCOMPARE(g_opened.size(), std::size_t(1));
        QCOMPARE(prompt.shown, QStringList{"ERROR: " + kx::ui::OpenFailedFirstLine("the report") + " | " +
                                           QDir::toNativeSeparators(Q(page))});
        QVERIFY(form.isVisible());
    }

    // The one opener every place uses: a file shows as its path, an address
    // as it is; only a refusal brings the error box, and its second line
    // can be selected to copy.
    void openerShowsWhatCouldNotBeOpened() {
        kxtest::ScriptedPrompter prompt;
        const QUrl file = QUrl::fromLocalFile("/tmp/some dir/kestrix.html");
        const QUrl web("https://www.example.com/a page?x=1");
        QVERIFY(kx::ui::OpenOrSay(nullptr, file, "the help"));
        QVERIFY(prompt.shown.isEmpty());
        {
            OpenerScope refuse(&RefuseUrl);
            QVERIFY(!kx::ui::OpenOrSay(nullptr, file, "the help"));
            QVERIFY(!kx::ui::OpenWebAddress(nullptr, web.toString().toStdString(), "the home page"));
        }
        QCOMPARE(prompt.shown,
                 (QStringList{"ERROR: " + kx::ui::OpenFailedFirstLine("the help") + " | /tmp/some dir/kestrix.html",
                              "ERROR: " + kx::ui::OpenFailedFirstLine("the home page") +
                                  " | https://www.example.com/a page?x=1"}));
        QVERIFY(prompt.shown[0].contains("the help"));
        kx::ui::TErrorForm box(nullptr, "first", kx::ui::OpenFailedSecondLine(web), QString());
        QCOMPARE(box.SecondLine()->text(), QString("https://www.example.com/a page?x=1"));
        QVERIFY(box.SecondLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void reportBrowserWithoutReportsOnlySaysSo() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        {
            TReportsListFrm form(*d.state);
            QVERIFY(form.NoReports());
        }
        const int modals = ModalsDuring([&d] { TReportsListFrm::Open(*d.state, nullptr); });
        QCOMPARE(modals, 0);
        QCOMPARE(prompt.shown, QStringList{"MESSAGE: No Reports Found"});

        // With a report the command shows the dialog instead.
        prompt.shown.clear();
        kxtest::WriteBytes(d.gw->ReportsDir + "Editor/run/MainReport.htm", "<html/>");
        QString title;
        OnModal([&title](QDialog* dlg) {
            title = dlg->windowTitle();
            QTest::mouseClick(Find<QPushButton>(dlg, "CancelBtn"), Qt::LeftButton);
        });
        TReportsListFrm::Open(*d.state, nullptr);
        QCOMPARE(title, QString("Submission Reports"));
        QVERIFY(prompt.shown.isEmpty());
    }

    void reportBrowserDeletesRunsAndApplications() {
        kxtest::ScriptedPrompter prompt;
        Desk d({});
        const std::string reports = d.gw->ReportsDir;
        kxtest::WriteBytes(reports + "Editor/run A/MainReport.htm", "a");
        kxtest::WriteBytes(reports + "Editor/run A/Alpha HTTP.htm", "a");
        kxtest::WriteBytes(reports + "Editor/run B/MainReport.htm", "b");
        kxtest::WriteBytes(reports + "Editor/run B/images/logo.gif", "g");
        kxtest::WriteBytes(reports + "Paint/run C/MainReport.htm", "c");
        TReportsListFrm form(*d.state);
        form.show();
        QCOMPARE(ListItems(form.RepListBox()), QStringList({"Editor", "Paint"}));
        form.GoBtnClick();  // Editor
        QCOMPARE(ListItems(form.RepListBox()), QStringList({"run A", "run B"}));

        // No keeps the run.
        prompt.answers = {Answer::No};
        QTest::mouseClick(form.DeleteBtn(), Qt::LeftButton);
        QCOMPARE(prompt.shown, QStringList{"ASK: Delete the selected report?"});
        QVERIFY(kxtest::Exists(reports + "Editor/run A/MainReport.htm"));

        // Yes removes its files and directory; the list comes from disk.
        prompt.answers = {Answer::Yes};
        form.DeleteBtnClick();
        QVERIFY(!QDir(Q(reports + "Editor/run A")).exists());
        QCOMPARE(ListItems(form.RepListBox()), QStringList{"run B"});
        QCOMPARE(form.RepListBox()->currentRow(), 0);
        QVERIFY(form.InRunLevel());

        // A run holding a directory loses its files but stays, now without
        // its main page.
        prompt.answers = {Answer::Yes};
        form.DeleteBtnClick();
        QVERIFY(!kxtest::Exists(reports + "Editor/run B/MainReport.htm"));
        QVERIFY(kxtest::Exists(reports + "Editor/run B/images/logo.gif"));
        QCOMPARE(ListItems(form.RepListBox()), QStringList{"run B (incomplete)"});

        // The last run gone, the browser goes up; the empty application
        // stays and now has no reports.
        QVERIFY(kx::RemoveFile(reports + "Editor/run B/images/logo.gif"));
        QVERIFY(QDir(Q(reports + "Editor/run B")).rmdir("images"));
        prompt.answers = {Answer::Yes};
        form.DeleteBtnClick();
        QVERIFY(!QDir(Q(reports + "Editor/run B")).exists());
        QVERIFY(!form.InRunLevel());
        QVERIFY(!form.UpBtn()->isEnabled());
        QCOMPARE(ListItems(form.RepListBox()), QStringList({"Editor", "Paint"}));
        QCOMPARE(form.RepListBox()->currentRow(), 0);
        prompt.shown.clear();
        form.GoBtnClick();
        QCOMPARE(prompt.shown, QStringList{"MESSAGE: No Reports Found"});

        // Level 1: No keeps the application, Yes removes it with its runs.
        prompt.shown.clear();
        form.RepListBox()->setCurrentRow(1);  // Paint
        prompt.answers = {Answer::No};
        form.DeleteBtnClick();
        QCOMPARE(prompt.shown, QStringList{"ASK: Delete all reports for selected site?"});
        QVERIFY(kxtest::Exists(reports + "Paint/run C/MainReport.htm"));
        prompt.answers = {Answer::Yes};
        form.DeleteBtnClick();
        QVERIFY(!QDir(Q(reports + "Paint")).exists());
        QCOMPARE(ListItems(form.RepListBox()), QStringList{"Editor"});
        QCOMPARE(form.RepListBox()->currentRow(), 0);
        QVERIFY(form.isVisible());

        // Deleting the last application closes the browser.
        prompt.answers = {Answer::Yes};
        form.DeleteBtnClick();
        QVERIFY(!QDir(Q(reports + "Editor")).exists());
        QVERIFY(QDir(Q(reports)).exists());
        QVERIFY(!form.isVisible());
        QVERIFY(prompt.answers.empty());
    }

    // ---- Looks

    void everyWindowShowsItsTextsWhole() {
        kxtest::ScriptedPrompter prompt;
        Desk d({"Alpha"}, {{"sites/Alpha HTTP_NEW.scp", "%NOSUCH%\r\n"},
                           {"data/FTP_DEF_SCRIPT.SCP", "USER %APPNAME%\r\n"},
                           {"reports/Editor/run/MainReport.htm", "<html/>"}});
        TEngineCheckFrm check(*d.state);
        check.BeginCheckBtnClick();
        TMassChangeFrm mass;
        TDefaultScriptFrm def(*d.state, TDefaultScriptFrm::kFtp);
        MainWindow main;
        TVarsForm vars(&main);
        TReportsListFrm reports(*d.state);
        const std::pair<QWidget*, const char*> windows[] = {
            {&check, "engine_check.png"}, {&mass, "mass_change.png"},   {&def, "default_script.png"},
            {&vars, "variables.png"},     {&reports, "reports_list.png"}};
        for (const auto& [window, file] : windows) {
            ShowAndGrab(window, file);
            QVERIFY2(ClippedText(window).isEmpty(), qPrintable(ClippedText(window)));
        }
        QVERIFY(prompt.shown.isEmpty());
    }
};

QTEST_MAIN(ToolsTest)
#include "ToolsTest.moc"
