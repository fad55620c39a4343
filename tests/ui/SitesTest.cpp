// The Sites page driven as a user drives it: the grid and its counts, the
// panel of the selected site, the post mark and its refusal, the All
// buttons, the context menu, the arrows, Save Changes, Go to URL, grid lines
// and the way to the site builder.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "platform/Clock.h"
#include "platform/TextFiles.h"
#include "ui/Help.h"
#include "ui/SitesPage.h"
#include "support/Widgets.h"

using kx::ui::Prompter;

namespace {

// URLs handed to RecordUrl, in order. It is a namespace-level list because the opener is installed
// as a plain function, which has no object to keep it in; cleanup() empties it between tests.
std::vector<QUrl> g_opened;
// Stands in for the desktop's browser: it notes the address and reports success, so no test starts
// a real program.
bool RecordUrl(const QUrl& url) {
    g_opened.push_back(url);
    return true;
}

// What the Workspace constructor writes to disk for one site. StandardSites() fills it by
// position, so the order of the fields is part of its use: {"Delta Free", 1, 3} sets name, type
// and system and leaves every flag false and every text empty.
struct SiteSetup {
    std::string name;
    int type = 2;    // SITE_TYPE: 1 Free
    int system = 3;  // SITE_SYSTEM: 1 32-bit, 2 16-bit, 3 both
    bool cat1 = false, cat2 = false, http = false, ftp = false, zip = false, email = false;
    std::string url = "";  // SITES_WEB_URL
    std::string cats1 = "";  // lines of "<name> Cat1.cat", none when empty
    std::string cats2 = "";
};

// In name order: a site for everyone with a primary category list, a
// 32-bit-only site with both lists, a freeware-only site, a site whose
// category file is missing, and a 16-bit-only site. "Cobalt Ghost" is
// listed but has no settings file, so it has no row.
std::vector<SiteSetup> StandardSites() {
    // In the category texts, the part after "> is what the combo boxes later show, so 10">Games
    // becomes "Games". Epsilon turns cat1 on but gives no list, which is how it comes to use a
    // category whose file does not exist.
    return {
        {"Alpha Files", 2, 3, true, false, true, false, false, false,
         "https://alpha.example/submit",
         "10\">Games\r\n20\">Tools\r\n30\">Utilities\r\n", ""},
        {"Beta Downloads", 2, 1, true, true, false, true, true, false, "HTTP://www.beta.example",
         "1\">Business\r\n2\">Home\r\n", "1\">Windows\r\n2\">DOS\r\n"},
        {"Delta Free", 1, 3},
        {"Epsilon", 2, 3, true},
        {"Gamma 16", 2, 2, false, false, false, false, false, true},
    };
}

// Must stay in step with StandardSites(): tests compare the grid's Site column and the site count
// with it.
const QStringList kStandardOrder = {"Alpha Files", "Beta Downloads", "Delta Free", "Epsilon",
                                    "Gamma 16"};

// The byte between the fields of a line in the stored site list. Tests use it both to write such a
// line and to recognise one the program wrote.
const char kSep = '\xB1';

// A workspace with the given sites and two applications, Editor (Windows 95,
// shareware) and Legacy (Windows 3.1, shareware), and the page over it.
struct Workspace {
    // The order of these members matters. They are destroyed in reverse, so the page goes before
    // the state it was built on, the state before the TGWide it was built on, and the temporary
    // directory is removed last, when nothing above it is left.
    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::ui::AppState> state;
    std::unique_ptr<kx::ui::TSitesPage> page;

    // Writes the files first and builds the objects over them afterwards. editorSites is the raw
    // text of Editor's stored site list; when it is empty no such file is written, and the program
    // has to make the list itself.
    explicit Workspace(const std::vector<SiteSetup>& sites = StandardSites(),
                       const std::string& editorSites = "") {
        root = dir.path().toStdString() + "/ws/";
        QVERIFY(kx::CreateDir(root));
        std::string list;
        for (const auto& s : sites) {
            list += s.name + "\r\n";
            // Gives the 1 or 0 in which the settings file holds a yes or no.
            auto flag = [](bool b) { return b ? "1" : "0"; };
            std::string ini = "[SETTINGS]\r\nSITE_TYPE=" + std::to_string(s.type) +
                              "\r\nSITE_SYSTEM=" + std::to_string(s.system) +
                              "\r\nUSE_CAT1=" + flag(s.cat1) + "\r\nUSE_CAT2=" + flag(s.cat2) +
                              "\r\nUSE_HTTP_POST=" + flag(s.http) +
                              "\r\nUSE_FTP_UPLOAD=" + flag(s.ftp) +
                              "\r\nUSE_ZIP_FILE=" + flag(s.zip) + "\r\nUSE_EMAIL=" + flag(s.email) +
                              "\r\n";
            // Without an address the key is left out altogether rather than written empty, which
            // gives the tests a site with no URL defined.
            if (!s.url.empty()) ini += "SITES_WEB_URL=" + s.url + "\r\n";
            kxtest::WriteBytes(root + "sites/" + s.name + ".ini", ini);
            // An empty list writes no file. Together with USE_CAT1=1 this makes a site that asks
            // for a category but offers none.
            if (!s.cats1.empty()) kxtest::WriteBytes(root + "cat/" + s.name + " Cat1.cat", s.cats1);
            if (!s.cats2.empty()) kxtest::WriteBytes(root + "cat/" + s.name + " Cat2.cat", s.cats2);
        }
        // The extra name has no .ini file. In name order it falls between Beta Downloads and Delta
        // Free, so from Delta on a grid row and a position in the full list of names differ by
        // one. Code that mixes up the two shows the wrong site.
        kxtest::WriteBytes(root + "sites/Sites.dat", list + "Cobalt Ghost\r\n");
        // The order of these lines gives the indexes that Load() takes: 0 is Editor, 1 is Legacy.
        kxtest::WriteBytes(root + "data/Applications.dat", "Editor\r\nLegacy\r\n");
        kxtest::WriteBytes(root + "data/Editor.dat",
                           "[APPINFO]\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n");
        kxtest::WriteBytes(root + "data/Legacy.dat",
                           "[APPINFO]\r\nPLATFORM=Windows 3.1\r\nSTATUS=Shareware\r\n");
        // Has to be on disk before Load() selects Editor, since that is when the tests expect the
        // stored choices to show.
        if (!editorSites.empty()) kxtest::WriteBytes(SiteListFile(), editorSites);

        // The user's own settings go into the temporary directory too, beside the workspace, so a
        // test run leaves none behind.
        gw = std::make_unique<kx::TGWide>(root, dir.path().toStdString() + "/user.ini");
        // The workspace is set up after all files are written and before the state and the page
        // are built on it.
        QVERIFY(gw->InitWorkspace());
        state = std::make_unique<kx::ui::AppState>(*gw);
        page = std::make_unique<kx::ui::TSitesPage>(*state);
        // The size that captionsFitWithoutClipping() measures against. The page is really shown
        // because the checks with isVisible() hold only for widgets whose parents are on show.
        page->resize(780, 560);
        page->show();
    }

    // Selects an application by its line in Applications.dat and then redraws the grid for it.
    // Each test calls this before it looks at rows or cells; a test that changes the files
    // afterwards calls it again.
    void Load(int application) {
        QVERIFY(state->profiles().SelectApplicationIndex(application));
        page->RefreshGrid();
    }

    // The stored list of Editor, that is of application 0. It says nothing about Legacy.
    std::string SiteListFile() const { return root + "data/Editor_SITES.dat"; }
    kx::TAppSiteList& sites() { return state->sites; }
    // The live rows, not a copy. A test that changes them directly bypasses the page, so it must
    // call RefreshGrid() before it reads the grid again.
    std::vector<kx::SiteRow>& rows() { return state->sites.Rows(); }
    QTableWidget* grid() { return page->SiteGrid(); }

    // Looks a widget or action up by its object name below the page, which makes those names part
    // of what the tests hold fixed.
    template <class T>
    T* Find(const char* name) {
        return kxtest::Find<T>(page.get(), name);
    }
    QLabel* Label(const char* name) { return Find<QLabel>(name); }
    QComboBox* Combo(const char* name) { return Find<QComboBox>(name); }

    // The row number of a site, negative when it has no row. The same number serves for rows() and
    // for the grid, which relies on the two having the same order;
    // gridShowsEveryRowWithItsCounts() checks that they do.
    int Index(const QString& site) { return sites().FindRow(site.toStdString()); }
    kx::SiteRow& Row(const QString& site) {
        const int i = Index(site);
        // Ends the whole run on a mistyped site name, since a reference has to refer to something
        // and a negative index would read outside the vector.
        if (i < 0) qFatal("no row %s", qPrintable(site));
        return rows()[static_cast<std::size_t>(i)];
    }
    void Select(const QString& site) { page->SelectRow(Index(site)); }
    // Gives -1 both when nothing is selected and when more than one row is, so a comparison with a
    // row number also proves that the selection is single.
    int SelectedRow() {
        const auto selected = grid()->selectionModel()->selectedRows();
        return selected.size() == 1 ? selected.first().row() : -1;
    }

    // The grid column under a caption, top to bottom.
    int Column(const QString& caption) {
        // Finds the column by its heading, so tests that read cells do not depend on the column
        // order. An unknown caption ends the run; qFatal does not return, so no value is needed
        // after it.
        for (int c = 0; c < grid()->columnCount(); ++c)
            if (grid()->horizontalHeaderItem(c)->text() == caption) return c;
        qFatal("no column %s", qPrintable(caption));
    }
    QStringList GridColumn(const QString& caption) {
        QStringList out;
        const int c = Column(caption);
        for (int r = 0; r < grid()->rowCount(); ++r) out << grid()->item(r, c)->text();
        return out;
    }
    QString Cell(const QString& site, const QString& caption) {
        // Index() is used here as a grid row, so the grid must have been refreshed since the rows
        // last changed.
        return grid()->item(Index(site), Column(caption))->text();
    }
    // How many rows the next run would post, counted from the rows.
    QString MarkedRows() {
        // Adds a truth value per row, so a row counts as 1 when it is both marked Y and compatible
        // with the selected application. This is worked out apart from the page's own count, and
        // returned as text because it is compared with a label.
        int n = 0;
        for (const auto& r : rows()) n += r.p == "Y" && sites().IsSiteCompatible(r);
        return QString::number(n);
    }
};

QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The grid columns and the row field each one shows.
const std::pair<const char*, std::string kx::SiteRow::*> kGridFields[] = {
    {"Site", &kx::SiteRow::site},         {"Type", &kx::SiteRow::type},
    {"Submit", &kx::SiteRow::submit},     {"Category1", &kx::SiteRow::category1},
    {"Category2", &kx::SiteRow::category2}, {"H", &kx::SiteRow::h},
    {"F", &kx::SiteRow::f},               {"Z", &kx::SiteRow::z},
    {"E", &kx::SiteRow::e},               {"Last Post", &kx::SiteRow::lastPost},
    {"P", &kx::SiteRow::p},
};

// The background a category box is expected to have while it is disabled; one in use is white.
const QColor kSilver(0xC0, 0xC0, 0xC0);

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. Each test builds its own prompter and Workspace, so the URL list and the
// clock are what could leak from one to the next, and cleanup() resets both. The prompter is
// declared before the Workspace, so it is there while the page is built and outlives it.
class SitesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so no test can reach the real opener.
    void initTestCase() { kx::ui::SetUrlOpener(&RecordUrl); }
    // Runs after each test and after each data row, even when a check failed half way, so the
    // fixed clock of the context menu test does not stay behind.
    void cleanup() {
        g_opened.clear();
        kx::SetClock(nullptr);
    }

    void gridShowsEveryRowWithItsCounts() {
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(0);
        auto* grid = ws.grid();
        QCOMPARE(grid->objectName(), QString("SiteGrid"));
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(grid->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

        // Caption, least width and whether the text is centred, in the order the columns must
        // appear.
        const std::tuple<QString, int, bool> columns[] = {
            {"Site", 120, false},     {"Type", 70, false}, {"Submit", 48, false},
            {"Category1", 70, false}, {"Category2", 70, true}, {"H", 20, true},
            {"F", 20, true},          {"Z", 20, true},     {"E", 20, true},
            {"Last Post", 80, false}, {"P", 19, true},
        };
        QCOMPARE(grid->columnCount(), int(std::size(columns)));
        for (int c = 0; c < grid->columnCount(); ++c) {
            const auto& [caption, width, centred] = columns[c];
            QCOMPARE(grid->horizontalHeaderItem(c)->text(), caption);
            // At least the classic width; wider only where the font needs it.
            QVERIFY2(grid->columnWidth(c) >= width, qPrintable(caption));
            // The alignment is a set of flags, so the horizontal centre bit is tested alone and
            // the vertical alignment does not matter.
            for (int r = 0; r < grid->rowCount(); ++r)
                QCOMPARE(bool(grid->item(r, c)->textAlignment() & Qt::AlignHCenter), centred);
        }
        // Every one-letter caption says what it stands for.
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString caption = grid->horizontalHeaderItem(c)->text();
            const QString tip = grid->horizontalHeaderItem(c)->toolTip();
            // The caption, colon and blank take three characters, so a tip of more than ten has at
            // least eight characters of explanation after them.
            if (caption.size() == 1)
                QVERIFY2(tip.startsWith(caption + ": ") && tip.size() > 10, qPrintable(caption));
        }

        // A row per installed site, in name order, showing its fields.
        QCOMPARE(ws.GridColumn("Site"), kStandardOrder);
        QCOMPARE(grid->rowCount(), int(ws.rows().size()));
        // Reads each row through a pointer to its field and compares a whole column at once, so a
        // swapped column or a row in the wrong place shows up.
        for (const auto& [caption, field] : kGridFields) {
            QStringList expected;
            for (const auto& r : ws.rows()) expected << QString::fromStdString(r.*field);
            QCOMPARE(ws.GridColumn(caption), expected);
        }
        // The comparison above would pass even if the rows themselves were wrong, so some values
        // are fixed here. Beta has type 2 and system 1, giving "All 32"; Delta has type 1 and
        // system 3, giving "Free 16-32".
        QCOMPARE(ws.Cell("Beta Downloads", "Type"), QString("All 32"));
        QCOMPARE(ws.Cell("Delta Free", "Type"), QString("Free 16-32"));
        QCOMPARE(ws.Cell("Beta Downloads", "Z"), QString("Y"));

        QCOMPARE(ws.Label("SiteGridCountLbl")->text(), QString::number(kStandardOrder.size()));
        // With Editor selected this is 3: Alpha, Beta and Epsilon are marked and compatible.
        QCOMPARE(ws.Label("TotalToPostLbl")->text(), ws.MarkedRows());
        // The freeware-only and the 16-bit site are not posted.
        QCOMPARE(ws.GridColumn("P"), (QStringList{"Y", "Y", "N", "Y", "N"}));
        // Loading selects the first row by itself, so the panel has a site to show from the start.
        QCOMPARE(ws.SelectedRow(), 0);
        QVERIFY(prompt.shown.isEmpty());
    }

    void panelShowsTheSelectedSite_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("asNew");
        QTest::addColumn<bool>("post");
        QTest::addColumn<QStringList>("cat1");
        QTest::addColumn<QString>("cat1Shown");
        QTest::addColumn<QStringList>("cat2");
        QTest::addColumn<QString>("cat2Shown");
        QTest::addColumn<bool>("blocksRun");  // posted alone, the check before a run refuses it
        const QStringList none;
        // Stored: Update, Games, N/A, P N.
        QTest::newRow("stored row") << "Alpha Files" << false << false
                                    << QStringList{"Games", "Tools", "Utilities"} << "Games"
                                    << none << "" << false;
        // NOT SET! shows the first entry of each list, yet stays NOT SET!.
        QTest::newRow("not set") << "Beta Downloads" << true << true
                                 << QStringList{"Business", "Home"} << "Business"
                                 << QStringList{"Windows", "DOS"} << "Windows" << true;
        // Epsilon needs a primary category but has no entries to choose from. Its box is empty and
        // disabled, yet the row stays NOT SET! and still stops a run.
        QTest::newRow("no category file") << "Epsilon" << true << true << none << "" << none << ""
                                          << true;
        // A 16-bit site under a Windows 95 application starts with the mark off, so there is
        // nothing to post and the missing choice check has nothing to refuse.
        QTest::newRow("incompatible") << "Gamma 16" << true << false << none << "" << none << ""
                                      << false;
    }

    void panelShowsTheSelectedSite() {
        QFETCH(QString, site);
        QFETCH(bool, asNew);
        QFETCH(bool, post);
        QFETCH(QStringList, cat1);
        QFETCH(QString, cat1Shown);
        QFETCH(QStringList, cat2);
        QFETCH(QString, cat2Shown);
        QFETCH(bool, blocksRun);
        kxtest::ScriptedPrompter prompt;
        // One stored line: site, submit type, first category, second category, last post date and
        // post mark. Only Alpha has one, so the other sites show what a row without stored choices
        // starts with, such as New and a post mark where the site is compatible.
        const std::string stored = std::string("Alpha Files") + kSep + "Update" + kSep + "Games" +
                                   kSep + "N/A" + kSep + "12/01/98" + kSep + "N\r\n";
        Workspace ws(StandardSites(), stored);
        ws.Load(0);
        // Through the grid's own selection, as a click makes it.
        ws.grid()->selectRow(ws.Index(site));

        QCOMPARE(ws.Find<QRadioButton>("SubmitNewRadio")->isChecked(), asNew);
        QCOMPARE(ws.Find<QRadioButton>("SubmitUpdateRadio")->isChecked(), !asNew);
        QCOMPARE(ws.Find<QCheckBox>("DoPostCheckBox")->isChecked(), post);
        const std::tuple<const char*, const char*, QStringList, QString> lists[] = {
            {"CatCombo1", "Cat1Label", cat1, cat1Shown},
            {"CatCombo2", "Cat2Label", cat2, cat2Shown},
        };
        for (const auto& [combo, label, entries, shown] : lists) {
            QComboBox* box = ws.Combo(combo);
            // One condition drives four things on the panel: the box, its label, its colour and
            // its entries must agree. The entries keep the order of the file, so "Windows" stays
            // before "DOS".
            const bool inUse = !entries.isEmpty();
            QCOMPARE(Items(box), entries);
            QCOMPARE(box->currentText(), shown);
            QCOMPARE(box->isEnabled(), inUse);
            QCOMPARE(ws.Label(label)->isEnabled(), inUse);
            QCOMPARE(box->palette().color(QPalette::Button), inUse ? QColor(Qt::white) : kSilver);
        }
        // Showing an entry does not choose it: the row still needs its choice.
        QVERIFY(!ws.sites().SiteListChanged);
        // Takes the mark off the other rows so the check can only stop at this site. In the
        // Epsilon case, Beta is also marked with its categories unset and could otherwise be the
        // row reported.
        for (auto& r : ws.rows())
            if (QString::fromStdString(r.site) != site) r.p = "N";
        // Passing true makes the check look at the categories as well; allButtonsAskFirst() passes
        // false and gets through with categories unset.
        const auto check = ws.sites().CountSitesToPost(true);
        QCOMPARE(check.outcome == kx::CountResult::Outcome::CategoryNotSet, blocksRun);
        if (blocksRun) QCOMPARE(check.row, ws.Index(site));
        QVERIFY(prompt.shown.isEmpty());
    }

    void postMarkCategoriesAndSubmitType() {
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(0);
        auto* post = ws.Find<QCheckBox>("DoPostCheckBox");
        auto* total = ws.Label("TotalToPostLbl");

        // Incompatible sites refuse the mark and stay unposted.
        for (const QString site : {"Gamma 16", "Delta Free"}) {
            // Emptied on each pass because the whole list is compared below. The critical list is
            // not emptied, so only its last entry is looked at.
            prompt.shown.clear();
            ws.Select(site);
            const QString before = total->text();
            QVERIFY(!post->isChecked());
            // The click turns the box on before the page can refuse, so the page has to turn it
            // off again as well as leave the row alone. Both are checked after the message.
            post->click();
            QCOMPARE(prompt.shown,
                     QStringList{"MESSAGE: Cannot change post to yes. Applications \"Platform\" or "
                                 "\"Status\" is not compatable with engines settings!"});
            QCOMPARE(prompt.critical.last(), QString(kx::kCannotPostIncompatible));
            QVERIFY(!post->isChecked());
            QCOMPARE(ws.Row(site).p, std::string("N"));
            QCOMPARE(ws.Cell(site, "P"), QString("N"));
            QCOMPARE(total->text(), before);
            QVERIFY(!ws.sites().SiteListChanged);
        }

        // A compatible site takes the mark off and on; the count follows.
        prompt.shown.clear();
        ws.Select("Epsilon");
        // Starts at 3 (Alpha, Beta, Epsilon), goes to 2 when Epsilon is unmarked and back to 3
        // when it is marked again.
        const int before = total->text().toInt();
        post->click();
        QCOMPARE(ws.Row("Epsilon").p, std::string("N"));
        QCOMPARE(ws.Cell("Epsilon", "P"), QString("N"));
        QCOMPARE(total->text(), QString::number(before - 1));
        QCOMPARE(total->text(), ws.MarkedRows());
        QVERIFY(ws.sites().SiteListChanged);
        post->click();
        QCOMPARE(ws.Row("Epsilon").p, std::string("Y"));
        QCOMPARE(total->text(), QString::number(before));

        // The submit type follows the buttons without asking to be saved.
        ws.sites().SiteListChanged = false;
        ws.Find<QRadioButton>("SubmitUpdateRadio")->click();
        QCOMPARE(ws.Row("Epsilon").submit, std::string("Update"));
        QCOMPARE(ws.Cell("Epsilon", "Submit"), QString("Update"));
        ws.Find<QRadioButton>("SubmitNewRadio")->click();
        QCOMPARE(ws.Row("Epsilon").submit, std::string("New"));
        QVERIFY(!ws.sites().SiteListChanged);

        // A category is taken only when the user chooses it.
        ws.Select("Beta Downloads");
        auto* cat1 = ws.Combo("CatCombo1");
        auto* cat2 = ws.Combo("CatCombo2");
        // A combo box normally jumps to the entry whose text is typed, which here would pick
        // "Home" without a deliberate choice. The page must keep such keys from changing the row.
        QTest::keyClicks(cat1, "Home");  // typing chooses nothing
        QCOMPARE(cat1->currentText(), QString("Business"));
        QCOMPARE(ws.Row("Beta Downloads").category1, std::string("NOT SET!"));
        QVERIFY(!ws.sites().SiteListChanged);
        // The arrow keys do count as a choice. The box already shows "Business", its first entry,
        // so Down moves to "Home" and stores it.
        QTest::keyClick(cat1, Qt::Key_Down);
        QCOMPARE(ws.Row("Beta Downloads").category1, std::string("Home"));
        QCOMPARE(ws.Cell("Beta Downloads", "Category1"), QString("Home"));
        QVERIFY(ws.sites().SiteListChanged);
        // "Business" was on show from the beginning, but only now, after being chosen by coming
        // back to it, is it stored in the row.
        QTest::keyClick(cat1, Qt::Key_Up);
        QCOMPARE(ws.Row("Beta Downloads").category1, std::string("Business"));
        QTest::keyClick(cat2, Qt::Key_Down);
        QCOMPARE(ws.Row("Beta Downloads").category2, std::string("DOS"));
        QCOMPARE(ws.Cell("Beta Downloads", "Category2"), QString("DOS"));
        // Choosing the second category must not disturb the first.
        QCOMPARE(ws.Row("Beta Downloads").category1, std::string("Business"));
        // With both chosen the check before a run lets this site through.
        for (const char* open : {"Alpha Files", "Epsilon"}) ws.Row(open).p = "N";
        const auto check = ws.sites().CountSitesToPost(true);
        QCOMPARE(check.outcome, kx::CountResult::Outcome::Proceed);
        QCOMPARE(check.counts.total, 1);
        QVERIFY(prompt.shown.isEmpty());
    }

    void allButtonsAskFirst_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("application");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("expected");  // in name order; empty: unchanged

        // Kept empty on purpose: for the answer No the test compares with the cells it read before
        // the click, not with this list.
        const QStringList unchanged;
        QTest::newRow("new") << "AllToNewBtn" << 0 << true
                             << "Sure you want to change all to \"New\"?" << "Submit"
                             << QStringList{"New", "New", "New", "New", "New"};
        QTest::newRow("update") << "AllToUpdateBtn" << 0 << true
                                << "Sure you want to change all to \"Update\"?" << "Submit"
                                << QStringList{"Update", "Update", "Update", "Update", "Update"};
        // Asking for all means all that are compatible: Delta and Gamma stay at N, and no refusal
        // message appears for them.
        QTest::newRow("post") << "AllToPostBtn" << 0 << true
                              << "Sure you want to change all to \"Post\"?" << "P"
                              << QStringList{"Y", "Y", "N", "Y", "N"};
        // A Windows 3.1 application leaves the 32-bit-only site at N.
        QTest::newRow("post 3.1") << "AllToPostBtn" << 1 << true
                                  << "Sure you want to change all to \"Post\"?" << "P"
                                  << QStringList{"Y", "N", "N", "Y", "Y"};
        // Taking marks off needs no compatibility, so each row ends at N.
        QTest::newRow("no post") << "AllToNoPostBtn" << 0 << true
                                 << "Sure you want to change all to \"No Post\"?" << "P"
                                 << QStringList{"N", "N", "N", "N", "N"};
        QTest::newRow("new, no") << "AllToNewBtn" << 0 << false
                                 << "Sure you want to change all to \"New\"?" << "Submit"
                                 << unchanged;
        QTest::newRow("post, no") << "AllToPostBtn" << 0 << false
                                  << "Sure you want to change all to \"Post\"?" << "P" << unchanged;
        QTest::newRow("no post, no") << "AllToNoPostBtn" << 0 << false
                                     << "Sure you want to change all to \"No Post\"?" << "P"
                                     << unchanged;
    }

    void allButtonsAskFirst() {
        QFETCH(QString, button);
        QFETCH(int, application);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(QString, column);
        QFETCH(QStringList, expected);
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(application);
        // Every row starts opposite to the change, so each reached row shows it.
        const bool toNew = button == "AllToNewBtn";
        const bool toPost = button == "AllToPostBtn";
        for (auto& r : ws.rows()) {
            r.submit = toNew ? "Update" : "New";
            r.p = !toPost && ws.sites().IsSiteCompatible(r) ? "Y" : "N";
        }
        // Passing false leaves the categories out of the check. That is needed here, as Beta and
        // Epsilon are marked in most cases while their categories are NOT SET!. It proceeds with
        // no row marked too, which is how the AllToPostBtn cases begin.
        QVERIFY(ws.sites().CountSitesToPost(false).Proceed());
        // The rows were changed behind the page's back, so the grid is redrawn before the old
        // column is read; otherwise "before" would hold cells that no longer match the rows.
        ws.page->RefreshGrid();
        const QStringList before = ws.GridColumn(column);

        // The answer must be in place before the click, because the question is put and answered
        // while click() runs.
        prompt.answers = {yes ? Prompter::Answer::Yes : Prompter::Answer::No};
        ws.Find<QPushButton>(qPrintable(button))->click();
        QCOMPARE(prompt.shown, QStringList{"ASK: " + question});
        QCOMPARE(ws.GridColumn(column), yes ? expected : before);
        // Collects the same column from the rows, so a change that reached the grid but not the
        // data, or the other way round, is caught.
        QStringList fromRows;
        for (const auto& r : ws.rows())
            fromRows << QString::fromStdString(column == "P" ? r.p : r.submit);
        QCOMPARE(fromRows, ws.GridColumn(column));
        // Changing rows directly does not set the flag, so after a No it must still be false, and
        // after a Yes it was the button that set it.
        QCOMPARE(ws.sites().SiteListChanged, yes);
        QCOMPARE(ws.Label("TotalToPostLbl")->text(), ws.MarkedRows());
        // The panel follows the selected row's new state.
        const int selected = ws.SelectedRow();
        // Checked before the number is used as an index, since SelectedRow() can give -1.
        QVERIFY(selected >= 0);
        const kx::SiteRow& row = ws.rows()[std::size_t(selected)];
        QCOMPARE(ws.Find<QCheckBox>("DoPostCheckBox")->isChecked(), row.p == "Y");
        QCOMPARE(ws.Find<QRadioButton>("SubmitNewRadio")->isChecked(), row.submit == "New");
        QCOMPARE(ws.Find<QRadioButton>("SubmitUpdateRadio")->isChecked(), row.submit == "Update");
    }

    void contextMenuTogglesAndCaptions() {
        kxtest::ScriptedPrompter prompt;
        // Noon of 4 March 2005, the same day in every time zone.
        auto clock = std::make_shared<kx::FixedClock>(
            kx::Clock::TimePoint{std::chrono::seconds(1109937600)});
        // Fixes how dates are written, so that the "now" of the menu is exactly 03/04/2005
        // whatever the machine's own format.
        clock->SetFormats("%m/%d/%Y", "%H:%M:%S");
        kx::SetClock(clock);
        Workspace ws;
        ws.Load(0);
        auto* menu = ws.Find<QMenu>("SiteGridPopupMenu");
        QStringList names;
        for (QAction* a : menu->actions()) names << a->objectName();
        // The names are compared as one list, so the order of the entries counts as well, with the
        // separator N4 between the changes to a row and the ways out of the page.
        QCOMPARE(names,
                 (QStringList{"SG_PopUp_ToPost", "SG_PopUp_AsPost", "SG_PopUp_ChangePostDate", "N4",
                              "SG_PopUp_GoToSiteBuilder", "SG_PopUp_GoToURL"}));
        QVERIFY(ws.Find<QAction>("N4")->isSeparator());
        QCOMPARE(ws.Find<QAction>("SG_PopUp_GoToSiteBuilder")->text(),
                 QString("View in Site Builder"));
        QCOMPARE(ws.Find<QAction>("SG_PopUp_GoToURL")->text(), QString("Go To Sites URL"));

        // Refreshes the captions first, as opening the menu does, and then reads the three that
        // vary. Each says what a click will do, not what the row holds now: a row marked Y reads
        // "Set Post To NO".
        auto captions = [&] {
            ws.page->UpdatePopupCaptions();
            return QStringList{ws.Find<QAction>("SG_PopUp_ToPost")->text(),
                               ws.Find<QAction>("SG_PopUp_AsPost")->text(),
                               ws.Find<QAction>("SG_PopUp_ChangePostDate")->text()};
        };
        ws.Select("Epsilon");  // New, Unknown, P Y
        QCOMPARE(captions(), (QStringList{"Set Post To NO", "Set as Post UPDATE",
                                          "Set Last Post Date To NOW"}));

        // The command is a toggle. With no date known it stores today's, and with a date present
        // it goes back to "Unknown", so two triggers end where they began.
        ws.Find<QAction>("SG_PopUp_ChangePostDate")->trigger();
        QCOMPARE(ws.Row("Epsilon").lastPost, std::string("03/04/2005"));
        QCOMPARE(ws.Cell("Epsilon", "Last Post"), QString("03/04/2005"));
        QVERIFY(ws.sites().SiteListChanged);
        QCOMPARE(captions()[2], QString("Set Last Post Date To Unknown"));
        ws.Find<QAction>("SG_PopUp_ChangePostDate")->trigger();
        QCOMPARE(ws.Row("Epsilon").lastPost, std::string("Unknown"));
        QCOMPARE(captions()[2], QString("Set Last Post Date To NOW"));

        // The date change has set the flag, so it is cleared to show that changing the submit type
        // from the menu sets it as well.
        ws.sites().SiteListChanged = false;
        ws.Find<QAction>("SG_PopUp_AsPost")->trigger();
        QCOMPARE(ws.Row("Epsilon").submit, std::string("Update"));
        QVERIFY(ws.Find<QRadioButton>("SubmitUpdateRadio")->isChecked());
        QVERIFY(ws.sites().SiteListChanged);
        QCOMPARE(captions()[1], QString("Set as Post NEW"));

        const QString total = ws.Label("TotalToPostLbl")->text();
        ws.Find<QAction>("SG_PopUp_ToPost")->trigger();
        QCOMPARE(ws.Row("Epsilon").p, std::string("N"));
        QVERIFY(!ws.Find<QCheckBox>("DoPostCheckBox")->isChecked());
        // Epsilon was compatible and marked, so unmarking it lowers the count by exactly one.
        QCOMPARE(ws.Label("TotalToPostLbl")->text(), QString::number(total.toInt() - 1));
        QCOMPARE(captions()[0], QString("Set Post To YES"));

        // The menu's own post mark is refused like the box; it still counts
        // as an edit.
        ws.Select("Gamma 16");
        ws.sites().SiteListChanged = false;
        ws.Find<QAction>("SG_PopUp_ToPost")->trigger();
        QCOMPARE(prompt.Shown("MESSAGE"),
                 QStringList{"MESSAGE: " + QString(kx::kCannotPostIncompatible)});
        QCOMPARE(prompt.critical.last(), QString(kx::kCannotPostIncompatible));
        QCOMPARE(ws.Row("Gamma 16").p, std::string("N"));
        QVERIFY(!ws.Find<QCheckBox>("DoPostCheckBox")->isChecked());
        QVERIFY(ws.sites().SiteListChanged);

        // Opening the menu sets the captions for the row under it.
        ws.Select("Epsilon");
        // A text that cannot come from the page, so a right caption afterwards proves that the
        // opening menu set it. The row is at N by now, hence "Set Post To YES".
        ws.Find<QAction>("SG_PopUp_ToPost")->setText("stale");
        // popup() shows the menu and returns at once, where exec() would wait for a choice and
        // hold up the test.
        menu->popup(ws.grid()->viewport()->mapToGlobal(QPoint(5, 5)));
        QCOMPARE(ws.Find<QAction>("SG_PopUp_ToPost")->text(), QString("Set Post To YES"));
        // Closes the menu before the page under it is destroyed.
        menu->hide();
    }

    void arrowsWrapAround_data() {
        QTest::addColumn<int>("sites");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("arrow");
        QTest::addColumn<int>("expected");
        QTest::newRow("down") << 5 << 1 << "SiteGridDownBtn" << 2;
        QTest::newRow("up") << 5 << 3 << "SiteGridUpBtn" << 2;
        // Five sites give rows 0 to 4, so one step down from 4 lands on 0, and one step up from 0
        // lands on 4.
        QTest::newRow("down from last") << 5 << 4 << "SiteGridDownBtn" << 0;
        QTest::newRow("up from first") << 5 << 0 << "SiteGridUpBtn" << 4;
        // With a single row the step wraps onto itself: the selection must stay on row 0 and not
        // be lost.
        QTest::newRow("one row down") << 1 << 0 << "SiteGridDownBtn" << 0;
        QTest::newRow("one row up") << 1 << 0 << "SiteGridUpBtn" << 0;
    }

    void arrowsWrapAround() {
        QFETCH(int, sites);
        QFETCH(int, start);
        QFETCH(QString, arrow);
        QFETCH(int, expected);
        kxtest::ScriptedPrompter prompt;
        auto setups = StandardSites();
        // Keeps the first sites of the standard set: 5 leaves them all, 1 leaves Alpha Files
        // alone.
        setups.resize(static_cast<std::size_t>(sites));
        Workspace ws(setups);
        ws.Load(0);
        ws.page->SelectRow(start);
        QCOMPARE(ws.SelectedRow(), start);
        ws.Find<QToolButton>(qPrintable(arrow))->click();
        QCOMPARE(ws.SelectedRow(), expected);
        // The selected row and the current row are separate things in a Qt table. Keys start from
        // the current one, so both must move together.
        QCOMPARE(ws.grid()->currentRow(), expected);
        // The panel follows the selection.
        const auto& row = ws.rows()[static_cast<std::size_t>(expected)];
        // The targets differ enough to show a stale panel: row 0, Alpha, is marked and has a
        // primary category, while row 2, Delta, and row 4, Gamma, have neither.
        QCOMPARE(ws.Find<QCheckBox>("DoPostCheckBox")->isChecked(), row.p == "Y");
        QCOMPARE(ws.Combo("CatCombo1")->isEnabled(),
                 kx::CategoryChoicesOf(ws.gw->Engines(), row, 1).enabled);
    }

    void saveChangesWritesTheSiteList() {
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(0);
        // The Workspace wrote no list for Editor, so this file was made when the application was
        // loaded.
        const std::string built = kxtest::ReadBytes(ws.SiteListFile());
        // The line ends with a separator, so the post mark is the one character that follows it
        // and the same text can be matched with Y or with N.
        const std::string line = std::string("Epsilon") + kSep + "New" + kSep + "NOT SET!" + kSep +
                                 "N/A" + kSep + "Unknown" + kSep;
        QVERIFY(built.find(line + "Y\r\n") != std::string::npos);

        ws.Select("Epsilon");
        ws.Find<QCheckBox>("DoPostCheckBox")->click();
        QCOMPARE(kxtest::ReadBytes(ws.SiteListFile()), built);  // only in memory so far
        // Epsilon's category is still NOT SET!. That stops a run but not a save, so no message is
        // expected.
        ws.Find<QPushButton>("AppSiteChangeBtn")->click();
        std::string expected = built;
        // Replaces the line's text plus one character, the mark. All other bytes of the file must
        // come back exactly as they were.
        expected.replace(built.find(line + "Y"), line.size() + 1, line + "N");
        QCOMPARE(kxtest::ReadBytes(ws.SiteListFile()), expected);
        QVERIFY(!ws.sites().SiteListChanged);
        QVERIFY(prompt.shown.isEmpty());
    }

    void goToUrlOpensTheSitePage() {
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(0);
        ws.Select("Alpha Files");
        ws.Find<QPushButton>("AppSiteGoUrlBtn")->click();
        // The scheme may be in capitals.
        const QRect beta =
            ws.grid()->visualItemRect(ws.grid()->item(ws.Index("Beta Downloads"), 0));
        // QTest's double click is only the second press: the first comes before.
        QTest::mouseClick(ws.grid()->viewport(), Qt::LeftButton, {}, beta.center());
        QTest::mouseDClick(ws.grid()->viewport(), Qt::LeftButton, {}, beta.center());
        QCOMPARE(ws.SelectedRow(), ws.Index("Beta Downloads"));
        // The double click has selected Beta, so the menu command opens the same address again.
        // That is why it appears twice below.
        ws.Find<QAction>("SG_PopUp_GoToURL")->trigger();
        QCOMPARE(g_opened, (std::vector<QUrl>{QUrl("https://alpha.example/submit"),
                                              QUrl("http://www.beta.example"),
                                              QUrl("http://www.beta.example")}));
        QVERIFY(prompt.shown.isEmpty());

        // No address, or no settings file any more: a message instead.
        g_opened.clear();
        ws.Select("Gamma 16");
        ws.Find<QPushButton>("AppSiteGoUrlBtn")->click();
        // Alpha opened its page a moment ago and its row is still in the grid. The message
        // expected now shows that the address is looked up in the file at each click and not
        // remembered.
        QVERIFY(kx::RemoveFile(ws.root + "sites/Alpha Files.ini"));
        ws.Select("Alpha Files");
        ws.Find<QPushButton>("AppSiteGoUrlBtn")->click();
        QCOMPARE(prompt.shown, QStringList(2, "MESSAGE: No URL defined for this site!"));
        QCOMPARE(prompt.critical.count(kx::kNoUrlDefined), 2);
        QVERIFY(g_opened.empty());
    }

    // A site file's address reaches the browser only when it is a web
    // address; a path would become a file:// link the desktop runs.
    void goToUrlOpensOnlyWebAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("program path") << "/usr/bin/xterm";
        QTest::newRow("file link") << "file:///usr/bin/xterm";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("ftp") << "ftp://files.example/";
        // An address without a scheme is refused as it stands; nothing completes it to http.
        QTest::newRow("no scheme") << "www.site.example";
        // The scheme alone would pass, but there is no host between the second and the third
        // slash, and the rest is a path.
        QTest::newRow("no host") << "http:///usr/bin/xterm";
    }
    void goToUrlOpensOnlyWebAddresses() {
        QFETCH(QString, address);
        kxtest::ScriptedPrompter prompt;
        // Type 2 and system 3 by default, so the address is the one unusual thing about this site.
        SiteSetup odd{"Odd Site"};
        odd.url = address.toStdString();
        Workspace ws({odd});
        ws.Load(0);
        ws.Select("Odd Site");
        // The button and the menu command are both tried, so the refusal is expected twice.
        ws.Find<QPushButton>("AppSiteGoUrlBtn")->click();
        ws.Find<QAction>("SG_PopUp_GoToURL")->trigger();
        QVERIFY(g_opened.empty());
        QCOMPARE(prompt.shown, QStringList(2, "MESSAGE: " + kx::ui::NotWebAddressText(odd.url)));
        QCOMPARE(prompt.critical, QStringList(2, kx::ui::NotWebAddressText(odd.url)));
        // The checks above use the same function that makes the message, so they cannot tell
        // whether its wording is right. This one looks for the quoted address itself.
        QVERIFY(prompt.shown.first().contains("\"" + address + "\" is not a web address"));
    }

    void gridLinesAreStoredAtOnce() {
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(0);
        auto* check = ws.Find<QCheckBox>("UseGridLinesChk");
        QCOMPARE(check->text(), QString("Use Grid Lines"));
        // Reads the file afresh on each call, so it sees what is on disk and not what the program
        // holds in memory. It tells a file that cannot be read from a key that is not there.
        auto stored = [&] {
            kx::IniFile ini(ws.root + "settings.dat");
            if (!ini.Load()) return QString("unreadable");
            if (!ini.ValueExists("SETTINGS", "UseGridLines")) return QString("missing");
            return QString::fromStdString(ini.ReadString("SETTINGS", "UseGridLines", ""));
        };
        QCOMPARE(stored(), QString("missing"));
        // The box starts unticked, so the first click turns the lines on and the second turns them
        // off. The box, the grid, the settings in memory and the file must all follow without a
        // press on Save Changes.
        for (const bool on : {true, false}) {
            check->click();
            QCOMPARE(check->isChecked(), on);
            QCOMPARE(ws.grid()->showGrid(), on);
            QCOMPARE(ws.state->settings.useGridLines, on);
            QCOMPARE(stored(), QString(on ? "1" : "0"));
        }
        // A page over settings that have the lines on shows them.
        ws.state->settings.useGridLines = true;
        kx::ui::TSitesPage other(*ws.state);
        other.RefreshGrid();
        QVERIFY(other.SiteGrid()->showGrid());
        QVERIFY(other.findChild<QCheckBox*>("UseGridLinesChk")->isChecked());
        QVERIFY(prompt.shown.isEmpty());
    }

    void siteBuilderFromEnterAndMenu() {
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(0);
        // The page does not open the site builder itself but sends this signal with the name of
        // the site, so the signals are what the test collects.
        QSignalSpy spy(ws.page.get(), &kx::ui::TSitesPage::viewInSiteBuilder);
        // Delta comes after the listed site without settings, which has no row.
        ws.Select("Delta Free");
        // Key_Return is the main key and Key_Enter the one on the number pad. Qt reports them as
        // different keys, so each is tried.
        QTest::keyClick(ws.grid(), Qt::Key_Return);
        ws.Select("Gamma 16");
        QTest::keyClick(ws.grid(), Qt::Key_Enter);
        ws.Select("Beta Downloads");
        ws.Find<QAction>("SG_PopUp_GoToSiteBuilder")->trigger();
        QStringList sites;
        for (const auto& args : spy) sites << args.at(0).toString();
        QCOMPARE(sites, (QStringList{"Delta Free", "Gamma 16", "Beta Downloads"}));
        QVERIFY(prompt.shown.isEmpty());
    }

    void withoutSitesNothingHappens() {
        kxtest::ScriptedPrompter prompt;
        // The type is spelled out so that an empty list is passed in, in place of the default
        // StandardSites().
        Workspace ws(std::vector<SiteSetup>{});
        ws.Load(0);
        QCOMPARE(ws.grid()->rowCount(), 0);
        QCOMPARE(ws.Label("SiteGridCountLbl")->text(), QString("0"));
        QCOMPARE(ws.Label("TotalToPostLbl")->text(), QString("0"));
        QVERIFY(!ws.Find<QCheckBox>("DoPostCheckBox")->isEnabled());
        QVERIFY(!ws.Find<QRadioButton>("SubmitNewRadio")->isChecked());
        QVERIFY(!ws.Find<QRadioButton>("SubmitUpdateRadio")->isChecked());
        QVERIFY(!ws.Combo("CatCombo1")->isEnabled());
        // With no row, each of these must return quietly. In particular the All buttons must not
        // put their question, as no answer is scripted.
        for (const char* name : {"AllToNewBtn", "AllToUpdateBtn", "AllToPostBtn", "AllToNoPostBtn",
                                 "AppSiteChangeBtn", "AppSiteGoUrlBtn"})
            ws.Find<QPushButton>(name)->click();
        for (const char* name : {"SiteGridUpBtn", "SiteGridDownBtn"})
            ws.Find<QToolButton>(name)->click();
        for (const char* name : {"SG_PopUp_ToPost", "SG_PopUp_AsPost", "SG_PopUp_ChangePostDate",
                                 "SG_PopUp_GoToURL", "SG_PopUp_GoToSiteBuilder"})
            ws.Find<QAction>(name)->trigger();
        QVERIFY(prompt.shown.isEmpty());
        QVERIFY(g_opened.empty());
        // Neither loading the application nor pressing Save Changes makes a list file when there
        // are no sites.
        QVERIFY(!kxtest::Exists(ws.SiteListFile()));
        QVERIFY(!ws.sites().SiteListChanged);
    }

    void emptyGridSaysHowToGetSites() {
        kxtest::ScriptedPrompter prompt;
        // No site at all: only the name of one without its files is listed.
        Workspace ws(std::vector<SiteSetup>{});
        ws.Load(0);
        QLabel* note = ws.Label("NoSitesNote");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("No site definitions yet. Use Update Data Files in the File "
                                       "menu, or New Site in the Site Builder."));
        // The whole note has to lie inside the visible part of the grid, or its end would be cut
        // off.
        QVERIFY(ws.grid()->viewport()->rect().contains(note->geometry()));
        QVERIFY(kxtest::ClippedCaptions(ws.page.get()).isEmpty());

        // A site arrives (as after an update or a saved new site): the grid
        // shows it and the note goes.
        kxtest::WriteBytes(ws.root + "sites/Alpha Files.ini",
                           "[SETTINGS]\r\nSITE_TYPE=2\r\nSITE_SYSTEM=3\r\n");
        kxtest::WriteBytes(ws.root + "sites/Sites.dat", "Alpha Files\r\n");
        // The files were written behind the program's back, so the site lists are read again
        // first; Load() then builds the rows from them.
        QVERIFY(ws.gw->Engines().LoadSiteLists());
        ws.Load(0);
        QCOMPARE(ws.GridColumn("Site"), QStringList{"Alpha Files"});
        QVERIFY(!note->isVisible());
        QVERIFY(prompt.shown.isEmpty());
    }

    void captionsFitWithoutClipping() {
        kxtest::ScriptedPrompter prompt;
        Workspace ws;
        ws.Load(0);
        // If the page needed more room than this, its contents would be squeezed or the window
        // would grow, so the least size is checked before the texts.
        QVERIFY(ws.page->minimumSizeHint().width() <= 780);
        QVERIFY(ws.page->minimumSizeHint().height() <= 560);
        QCOMPARE(ws.page->size(), QSize(780, 560));
        ws.page->grab();  // lays everything out
        const std::pair<const char*, const char*> captions[] = {
            {"DoPostCheckBox", "Submit to this software site as"},
            {"SubmitNewRadio", "a NEW first time submission"},
            {"SubmitUpdateRadio", "an UPDATE to an Existing Listing"},
            {"Cat1Label", "Primary Category:"},
            {"Cat2Label", "Secondary Category:"},
            {"AllToNewBtn", "All \"New\""},
            {"AllToUpdateBtn", "All \"Update\""},
            {"AllToPostBtn", "All \"Post\""},
            {"AllToNoPostBtn", "All \"No Post\""},
            {"AppSiteChangeBtn", "Save Changes"},
            {"AppSiteGoUrlBtn", "Go to URL"},
        };
        for (const auto& [name, text] : captions) {
            // Finds the buttons, check boxes and radio buttons. The two category captions are
            // plain labels, so the search gives null for them and the text is taken from the
            // label.
            auto* w = ws.page->findChild<QAbstractButton*>(name);
            const QString shown = w ? w->text() : ws.Label(name)->text();
            QCOMPARE(shown, QString(text));
        }
        const QStringList clipped = kxtest::ClippedCaptions(ws.page.get());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
        // Guards the check above, which would also pass if no caption were visible at all. At
        // least as many visible captions must be found as the table lists, which is 11.
        int checked = 0;
        for (QWidget* w : ws.page->findChildren<QWidget*>())
            checked += w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) ||
                                          qobject_cast<QRadioButton*>(w) || qobject_cast<QPushButton*>(w));
        QVERIFY(checked >= int(std::size(captions)));
        // No column caption and no value of the grid is cut short (the
        // category texts of a site's own lists aside, which have a tip).
        auto* grid = ws.grid();
        // Sets the rows directly to the wider text, so the redraw below measures the Submit column
        // in its worst case.
        for (auto& r : ws.rows()) r.submit = "Update";  // the longer of the two
        ws.Find<QCheckBox>("UseGridLinesChk")->click();  // the lines take a pixel
        ws.page->RefreshGrid();
        QVERIFY(grid->showGrid());
        // The margin on both sides of a column heading, taken from the current style so the check
        // holds with any look.
        const int headPad = 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr,
                                                           grid->horizontalHeader());
        // Qt leaves the focus margin plus one pixel on each side of a cell's text, and the grid
        // line takes one more. With a margin of 2 that makes 2 * (2 + 1) + 1 = 7 pixels.
        const int cellPad =
            2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
        // Headings and cells may have different fonts, so each is measured with its own.
        const QFontMetrics head(grid->horizontalHeader()->font());
        const QFontMetrics cell(grid->font());
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString caption = grid->horizontalHeaderItem(c)->text();
            QVERIFY2(head.horizontalAdvance(caption) + headPad <= grid->columnWidth(c),
                     qPrintable(caption));
            for (int r = 0; r < grid->rowCount(); ++r) {
                const QString text = grid->item(r, c)->text();
                // The sites here were loaded without stored choices, so the category cells hold
                // "NOT SET!" or "N/A" and can be held to the same rule as the rest.
                QVERIFY2(cell.horizontalAdvance(text) + cellPad < grid->columnWidth(c),
                         qPrintable(text));
            }
        }
        // Columns may grow to fit the font, but the grid itself must not reach past the edge of
        // the page.
        QVERIFY(grid->geometry().right() < ws.page->width());
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the test slots in the
// order they are declared.
QTEST_MAIN(SitesTest)
#include "SitesTest.moc"
