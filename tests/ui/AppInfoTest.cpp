// The App Info page driven as a user drives it: keys, clicks, the name and
// question dialogs answered by a scripted prompter, on a real workspace in a
// scratch directory.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ScriptedPrompter.h"
#include "platform/TextFiles.h"
#include "ui/AppInfoPage.h"
#include "ui/AppState.h"
#include "ui/ElidedText.h"
#include "workspace/Profiles.h"
#include "workspace/Workspace.h"
#include "support/Widgets.h"

using kx::ui::AppState;
using kx::ui::ChecklistPlace;
using kx::ui::TAppInfoPage;
using Answer = kx::ui::Prompter::Answer;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// N is deduced from the array, so a fixed list of whatever length can be compared with a
// selector's entries, order included.
template <std::size_t N>
QStringList ToList(const std::array<const char*, N>& values) {
    QStringList out;
    for (const char* v : values) out << QString::fromUtf8(v);
    return out;
}

// The first-start checklist's steps in order, and where each one leads.
const std::pair<const char*, ChecklistPlace> kSteps[] = {
    {"ChecklistCompany", ChecklistPlace::Company},
    {"ChecklistApplication", ChecklistPlace::Application},
    {"ChecklistSites", ChecklistPlace::UpdateDataFiles},
    {"ChecklistMail", ChecklistPlace::MailSettings},
    {"ChecklistSubmit", ChecklistPlace::Submit},
};

QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// A workspace with its page, as the program holds them.
struct Desk {
    explicit Desk(const QString& dir)
        : root(dir.toStdString() + "/ws/"), made(kx::CreateDir(root)),
          gw(std::make_unique<kx::TGWide>(root, (dir + "/user.ini").toStdString())),
          initOk(gw->InitWorkspace()), state(std::make_unique<AppState>(*gw)),
          page(std::make_unique<TAppInfoPage>(*state)) {
        // The same size at which everySubPageFitsItsAreaWithoutClipping() measures the page. It
        // has to be shown, since the tests click into it and check isVisible().
        page->resize(760, 500);
        page->show();
    }

    // The order of these members matters. Each is built from those above it: the directory, the
    // workspace in it, the prepared workspace, the state, the page. Destruction runs the other
    // way, so the page goes before the state and the state before the workspace. made and initOk
    // keep the results of two steps for init() to check.
    std::string root;
    bool made;
    std::unique_ptr<kx::TGWide> gw;
    bool initOk;
    std::unique_ptr<AppState> state;
    std::unique_ptr<TAppInfoPage> page;

    kx::ProfileEditor& pe() { return gw->Profiles(); }
    // The ticked steps of the checklist, by the box each one shows.
    QStringList Ticked() const {
        QStringList out;
        for (const auto& [name, place] : kSteps) {
            const QString text = get<QPushButton>(name)->text();
            // U+2611 is the ticked box and U+2610 the empty one. A button that shows neither adds
            // a line such as "ChecklistMail shows no box", so the comparison with the expected
            // steps fails and says why.
            if (text.startsWith(QChar(0x2611)))
                out << name;
            else if (!text.startsWith(QChar(0x2610)))
                out << QString(name) + " shows no box";
        }
        return out;
    }
    // A field can hold the keyboard focus only in an active window, and hasFocus() is checked by
    // eightCharacterNameIsCheckedOnLeaving(). False when the window does not become active in
    // time.
    bool Activate() const {
        page->activateWindow();
        return QTest::qWaitForWindowActive(page.get());
    }

    // Find() ends the run on a wrong name or type, so callers use the result without a null check.
    template <typename T = QWidget>
    T* get(const char* name) const {
        return kxtest::Find<T>(page.get(), QString::fromLatin1(name));
    }
    QLineEdit* line(const char* name) const { return get<QLineEdit>(name); }
    QComboBox* combo(const char* name) const { return get<QComboBox>(name); }

    // The sub-page that holds a control, brought to the front with a click
    // on its tab.
    void ShowSheetOf(QWidget* w) const {
        QTabWidget* tabs = page->PageControl2();
        // Looks for the sub-page that contains `w` at this moment, which matters for AppName, as
        // it changes its place. A control outside the tabs, such as a checklist button, matches no
        // sub-page and leaves the current one in front.
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(w)) {
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                                  tabs->tabBar()->tabRect(i).center());
                return;
            }
        }
    }
    void Click(const char* button) const {
        auto* b = get<QAbstractButton>(button);
        // Brings the button's sub-page up first, so a test can name a button on another tab than
        // the one shown.
        ShowSheetOf(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Clicks into a field, goes to the end of its text and types.
    void Type(QWidget* field, const QString& text) const {
        ShowSheetOf(field);
        QTest::mouseClick(field, Qt::LeftButton);
        // The click puts the cursor wherever it lands. In a text box End goes just to the end of
        // the line, so Ctrl+End is needed there to append to the whole text.
        if (qobject_cast<QPlainTextEdit*>(field))
            QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        else
            QTest::keyClick(field, Qt::Key_End);
        // Sent key by key, so the page's key filters see each character as they would from a user.
        QTest::keyClicks(field, text);
    }
    void Type(const char* field, const QString& text) const { Type(get(field), text); }
    // Types into a field and leaves it with Tab.
    void TypeAndLeave(const char* field, const QString& text) const {
        Type(field, text);
        // Tab takes the focus away, and that is what sets off the check of the 8 character name
        // and the update of the release date.
        QTest::keyClick(get(field), Qt::Key_Tab);
    }
    void ClearField(const char* field) const {
        // Typing an empty text still shows the sub-page and focuses the field, which the two keys
        // after it rely on.
        Type(field, "");
        QTest::keyClick(get(field), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(get(field), Qt::Key_Delete);
    }
};

}  // namespace

// QtTest runs each private slot as a test of its own, apart from init(), cleanup() and the _data
// slot. A test acts through the widgets and then looks in up to three places: the field, the
// record behind pe(), and a second Desk over the same directory, which shows what was really
// stored.
class AppInfoTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    // Answers the page's dialogs from its queues names, answers and files, and notes in `shown`
    // what was asked or said. Desk is not given it, and a second Desk in the same test reports to
    // it as well.
    std::unique_ptr<kxtest::ScriptedPrompter> prompt_;
    std::unique_ptr<Desk> desk_;

    Desk& d() { return *desk_; }
    kxtest::ScriptedPrompter& p() { return *prompt_; }

    // A company and an application made with the buttons.
    void MakeCompanyAndApp(const QString& company, const QString& app) {
        // The name is queued before the click, because the dialog is answered while the click is
        // still being handled. The company comes first, so the application is made with it
        // selected.
        p().names.push_back(company);
        d().Click("NewCompanyBtn");
        p().names.push_back(app);
        d().Click("NewAppBtn");
    }
    // Opens the same scratch directory again, so the new desk knows just what was written to disk.
    std::unique_ptr<Desk> Reopen() { return std::make_unique<Desk>(tmp_->path()); }

private slots:
    // Runs before each test function, and each data row, so no file or queued answer passes from
    // one test to the next. A failed QVERIFY returns from here, and QtTest then skips the test
    // function.
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        prompt_ = std::make_unique<kxtest::ScriptedPrompter>();
        desk_ = std::make_unique<Desk>(tmp_->path());
        QVERIFY(d().made);
        QVERIFY2(d().initOk, d().gw->InitError.c_str());
        QVERIFY(d().Activate());
    }

    void cleanup() {
        // The desk goes first, while its prompter is still there; the directory goes last, once no
        // workspace uses it.
        desk_.reset();
        prompt_.reset();
        tmp_.reset();
    }

    void controlsCarryTheirNamesCaptionsAndLimits() {
        QTabWidget* tabs = d().page->PageControl2();
        QCOMPARE(tabs->objectName(), QString("PageControl2"));
        const QStringList sheets = {"TabSheet5", "TabSheet6", "notes", "CompanyInfoSheet"};
        const QStringList titles = {"General", "Locations", "Description", "Company Information"};
        // A mismatch returns from the test here, which keeps the indexing of sheets and titles
        // below in range.
        QCOMPARE(tabs->count(), sheets.size());
        for (int i = 0; i < tabs->count(); ++i) {
            QCOMPARE(tabs->widget(i)->objectName(), sheets[i]);
            QCOMPARE(tabs->tabText(i), titles[i]);
        }

        // Every field with its caption beside it, its sub-page and length limit.
        struct Field {
            const char* name;
            const char* caption;
            const char* sheet;
            int maxLength;
        };
        // The limit a plain QLineEdit has by default stands for a field on which the page sets
        // none.
        const int none = QLineEdit().maxLength();
        const Field fields[] = {
            {"filename", "Application Archive Filename:", "TabSheet5", 16},
            {"char8name", "8 Character Name:", "TabSheet5", 8},
            {"version", "Version", "TabSheet5", none},
            {"day", "Day", "TabSheet5", 2},
            {"month", "Release Month:", "TabSheet5", 2},
            {"year", "Year", "TabSheet5", 2},
            {"bytesize32", "32 Bit File Size", "TabSheet5", none},
            {"instsize32", "Installed Size", "TabSheet5", none},
            {"bytesize16", "16 Bit File Size", "TabSheet5", none},
            {"instsize16", "Installed Size", "TabSheet5", none},
            {"price", "Price: $", "TabSheet5", none},
            {"eval", "Evaluation Period", "TabSheet5", none},
            {"expiredate", "Expiration Date (day-month-year):", "TabSheet5", none},
            {"expireafter", "Expires After:", "TabSheet5", none},
            {"specreq", "Special Requirements:", "TabSheet5", none},
            {"appurl", "Application Info URL", "TabSheet6", none},
            {"dl1_32", "URL#1", "TabSheet6", none},
            {"dl4_32", "URL#4", "TabSheet6", none},
            {"dl1_16", "URL#1", "TabSheet6", none},
            {"dl4_16", "URL#4", "TabSheet6", none},
            {"screenshot", "URL Location of ScreenShot", "TabSheet6", none},
            {"URLGifEdit", "URL Location of .GIF Icon", "TabSheet6", none},
            {"URLIcoEdit", "URL Location of .ICO Icon", "TabSheet6", none},
            {"localpath", "Full Local Path to File Archive", "TabSheet6", none},
            {"IcoFileEdit", ".Ico Icon:", "TabSheet6", none},
            {"GifFileEdit", "Gif Icon:", "TabSheet6", none},
            {"ScreenShotEdit", "Screen Shot:", "TabSheet6", none},
            {"OtherFileEdit", "Other File:", "TabSheet6", none},
            {"shortdesc", "Short Description:", "notes", 46},
            {"conname", "Contact Name:", "CompanyInfoSheet", none},
            {"contitle", "Contact Title:", "CompanyInfoSheet", none},
            {"conmail", "Contact E-Mail:", "CompanyInfoSheet", none},
            {"conphone", "Contact Phone:", "CompanyInfoSheet", none},
            {"confax", "Contact Fax:", "CompanyInfoSheet", none},
            {"conaddr", "Contact Address:", "CompanyInfoSheet", none},
            {"concity", "Contact City:", "CompanyInfoSheet", none},
            {"constate", "Contact State/Province:", "CompanyInfoSheet", none},
            {"conzip", "Postal (Zip):", "CompanyInfoSheet", none},
            {"concountry", "Contact Country:", "CompanyInfoSheet", none},
            {"pubpage", "Company Home Page:", "CompanyInfoSheet", none},
            {"pubmail", "Company E-Mail:", "CompanyInfoSheet", none},
        };
        const auto labels = d().page->findChildren<QLabel*>();
        // A label's buddy is the control it belongs to, so a caption is found by that link and not
        // by its position. This also keeps apart fields with the same caption, such as the two
        // called "Installed Size". A field without a label gives an empty text and fails the
        // comparison.
        auto captionOf = [&](QWidget* w) {
            for (QLabel* l : labels)
                if (l->buddy() == w) return l->text();
            return QString();
        };
        for (const Field& f : fields) {
            QLineEdit* e = d().line(f.name);
            QCOMPARE(captionOf(e), QString(f.caption));
            QCOMPARE(e->maxLength(), f.maxLength);
            QVERIFY2(d().get(f.sheet)->isAncestorOf(e), f.name);
        }
        for (const char* multi : {"longdesc", "NotesToReviewer"})
            QVERIFY(d().get(multi)->inherits("QPlainTextEdit"));

        // The selectors offer their fixed lists and nothing can be typed in.
        struct Selector {
            const char* name;
            const char* caption;
            QStringList values;
        };
        const Selector selectors[] = {
            {"platforms", "Platform(s)", ToList(kx::kPlatformValues)},
            {"status", "Status", ToList(kx::kStatusValues)},
            {"installer", "Install/Uninstall", ToList(kx::kInstallerValues)},
            {"diststatus", "Submitted By:", ToList(kx::kSubmittedByValues)},
        };
        for (const Selector& s : selectors) {
            QComboBox* box = d().combo(s.name);
            QVERIFY(!box->isEditable());
            // Compares the whole list, so a missing, extra or misplaced entry fails.
            QCOMPARE(Items(box), s.values);
            QCOMPARE(captionOf(box), QString(s.caption));
        }
        QVERIFY(!d().combo("AppName")->isEditable());
        QVERIFY(!d().combo("compname")->isEditable());
        QCOMPARE(captionOf(d().combo("compname")), QString("Company Name:"));
        QVERIFY(d().get("CompanyInfoSheet")->isAncestorOf(d().combo("compname")));

        // One Save Application button on every sub-page; New and Delete on
        // the application sub-pages.
        const char* perSheet[][4] = {
            {"TabSheet5", "SaveAppBtn", "NewAppBtn", "DeleteAppBtn"},
            {"TabSheet6", "TransparentButton3", "TransparentButton1", "TransparentButton2"},
            {"notes", "TransparentButton6", "TransparentButton4", "TransparentButton5"},
            {"CompanyInfoSheet", "TransparentButton7", nullptr, nullptr},
        };
        // Column 0 is the sub-page, column 1 its save button, columns 2 and 3 its New and Delete
        // buttons. A null in column 2 marks a sub-page that has neither.
        for (const auto& row : perSheet) {
            QWidget* sheet = d().get(row[0]);
            QVERIFY(sheet->isAncestorOf(d().get(row[1])));
            QCOMPARE(d().get<QAbstractButton>(row[1])->text(), QString("Save Application"));
            if (row[2]) {
                QVERIFY(sheet->isAncestorOf(d().get(row[2])));
                QVERIFY(sheet->isAncestorOf(d().get(row[3])));
            }
        }
        for (const char* b : {"NewCompanyBtn", "DeleteCompanyBtn", "SaveCompanyBtn"})
            QVERIFY(d().get("CompanyInfoSheet")->isAncestorOf(d().get(b)));
        for (const char* b : {"LocalPathbrowsebtn", "IciFileBrowse", "GifFileBrowse",
                              "ScreenShotBrowse", "OtherFileBrowse"})
            QVERIFY(d().get("TabSheet6")->isAncestorOf(d().get(b)));

        // The special requirements start from the editor's default.
        QCOMPARE(d().line("specreq")->text(), Q(kx::ApplicationProfile{}.specReq));
        // The comparison above would also hold if both texts were empty, so the default is checked
        // to have some content. Once an application is created the field starts empty instead, as
        // newApplicationAsksAgainOnDuplicateAndKeepsTheSelectors() expects.
        QVERIFY(!d().line("specreq")->text().isEmpty());
        QVERIFY(d().get<QLabel>("ldatel")->text().isEmpty());
    }

    void applicationSelectorFollowsTheApplicationSubPages() {
        // There is one AppName box for three sub-pages, so it has to move to whichever of them
        // becomes current. The pointer stays good through the moves, and just the parent is
        // checked again.
        QComboBox* appName = d().combo("AppName");
        for (const char* sheet : {"TabSheet5", "TabSheet6", "notes"}) {
            d().page->PageControl2()->setCurrentWidget(d().get(sheet));
            QVERIFY2(d().get(sheet)->isAncestorOf(appName), sheet);
            QVERIFY2(appName->isVisible(), sheet);
        }
        d().page->ShowCompanyInfo();
        QCOMPARE(d().page->PageControl2()->currentWidget(), d().get("CompanyInfoSheet"));
        // Company Information is the one sub-page without the application selector; it shows the
        // company selector instead.
        QVERIFY(!appName->isVisible());
        QVERIFY(d().combo("compname")->isVisible());
    }

    void newCompanyAsksAgainOnDuplicateAndStopsOnBlank() {
        // The first click takes "Acme". The second takes "Acme" again, is refused, asks once more
        // within the same click and takes "Beta". That makes three name prompts and one error for
        // two clicks, and leaves the queue empty.
        p().names = {QString("Acme"), QString("Acme"), QString("Beta")};
        d().Click("NewCompanyBtn");
        QCOMPARE(Items(d().combo("compname")), QStringList{"Acme"});
        QCOMPARE(d().combo("compname")->currentText(), QString("Acme"));
        // No save button was clicked, so creating the company must have written its file by
        // itself.
        QVERIFY(QFile::exists(Q(d().pe().CompanyPath("Acme"))));

        d().Click("NewCompanyBtn");
        QCOMPARE(p().Shown("ERROR: "),
                 QStringList{"ERROR: COMPANY NAME DUPLICATE | The company name you entered is "
                             "already on the list!"});
        QCOMPARE(p().Shown("NAME: ").size(), 3);
        QVERIFY(p().Shown("NAME: ").filter("New Company Name").size() == 3);
        QCOMPARE(Items(d().combo("compname")), (QStringList{"Acme", "Beta"}));
        QCOMPARE(d().combo("compname")->currentText(), QString("Beta"));
        QVERIFY(p().names.empty());

        // Blanks only, or Cancel: nothing is created and nothing is said.
        p().shown.clear();
        // One entry for each click: blanks, then std::nullopt for Cancel. Comparing the whole of
        // `shown` with two prompts proves that neither click brought up an error or asked again.
        p().names = {QString("   "), std::nullopt};
        d().Click("NewCompanyBtn");
        d().Click("NewCompanyBtn");
        QCOMPARE(Items(d().combo("compname")), (QStringList{"Acme", "Beta"}));
        QCOMPARE(p().shown, (QStringList{"NAME: New Company Name", "NAME: New Company Name"}));
        QCOMPARE(d().pe().Companies().size(), std::size_t(2));

        // Delete Company asks first; No keeps it.
        p().answers = {Answer::No, Answer::Yes};
        d().Click("DeleteCompanyBtn");
        QCOMPARE(Items(d().combo("compname")), (QStringList{"Acme", "Beta"}));
        d().Click("DeleteCompanyBtn");
        QCOMPARE(p().Shown("ASK: "),
                 (QStringList{"ASK: Delete This Company ?", "ASK: Delete This Company ?"}));
        QCOMPARE(Items(d().combo("compname")), QStringList{"Acme"});
        // The deleted company was the one on show, so the selector has to fall back to the one
        // that is left.
        QCOMPARE(d().combo("compname")->currentText(), QString("Acme"));
    }

    void newApplicationAsksAgainOnDuplicateAndKeepsTheSelectors() {
        // Counts from before the first creation: one signal for Editor and one for Viewer. The
        // refused duplicate and the blank name add none.
        QSignalSpy changed(d().page.get(), &TAppInfoPage::applicationChanged);
        p().names.push_back(QString("Acme"));
        d().Click("NewCompanyBtn");
        // Shared out over three clicks: "Editor" for the first, the duplicate and then the blank
        // for the second, "Viewer" for the third. With "Acme" before them that makes the five name
        // prompts counted at the end.
        p().names = {QString("Editor"), QString("Editor"), QString("   "), QString("Viewer")};
        d().Click("NewAppBtn");
        QCOMPARE(Items(d().combo("AppName")), QStringList{"Editor"});
        QCOMPARE(changed.count(), 1);
        // The new application starts empty, special requirements included.
        QVERIFY(d().line("specreq")->text().isEmpty());

        // A choice of the application shown before carries over to the next.
        QComboBox* platforms = d().combo("platforms");
        d().ShowSheetOf(platforms);
        const QString before = platforms->currentText();
        // Goes up, or down from the first entry, so the choice differs from `before` wherever the
        // box started, provided the list has two entries.
        QTest::keyClick(platforms, platforms->currentIndex() > 0 ? Qt::Key_Up : Qt::Key_Down);
        const QString chosen = platforms->currentText();
        QVERIFY(chosen != before);

        // The changed choice is an unsaved edit of Editor: each New
        // Application asks about it first; No leaves it to the new one.
        p().answers = {Answer::No, Answer::No};
        d().Click("TransparentButton1");  // New Application on Locations
        QCOMPARE(p().Shown("ERROR: "),
                 QStringList{"ERROR: APP NAME DUPLICATE | The App name you entered is already on "
                             "the list!"});
        // The blank name ends the loop: nothing more is created.
        QCOMPARE(Items(d().combo("AppName")), QStringList{"Editor"});
        QCOMPARE(changed.count(), 1);
        d().Click("TransparentButton4");  // New Application on Description
        QCOMPARE(Items(d().combo("AppName")), (QStringList{"Editor", "Viewer"}));
        QCOMPARE(d().combo("AppName")->currentText(), QString("Viewer"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(platforms->currentText(), chosen);
        QCOMPARE(p().Shown("NAME: ").size(), 5);
        QCOMPARE(p().Shown("ASK: "), (QStringList{"ASK: Would you like to save Editor?",
                                                  "ASK: Would you like to save Editor?"}));
        QVERIFY(p().names.empty());

        // Stored at once with the company selected.
        Desk again(tmp_->path());
        QCOMPARE(Items(again.combo("AppName")), (QStringList{"Editor", "Viewer"}));
        QTest::keyClick(again.combo("AppName"), Qt::Key_End);
        QCOMPARE(again.combo("AppName")->currentText(), QString("Viewer"));
        QCOMPARE(again.combo("platforms")->currentText(), chosen);
        QCOMPARE(again.combo("compname")->currentText(), QString("Acme"));
    }

    void typedFieldsAreSavedAndComeBackInAFreshWorkspace() {
        MakeCompanyAndApp("Acme", "Editor");
        // The texts keep to the page's own rules, so each field must show exactly what was typed:
        // digits in the size fields, no blanks in the addresses, no dollar sign, and nothing over
        // a limit ("editor10.zip" is 12 characters of 16). The 8 character name is in lower case
        // already, because leaving the field would change capitals.
        const std::pair<const char*, QString> typed[] = {
            {"filename", "editor10.zip"},     {"char8name", "editor"},
            {"version", "1.0 beta"},          {"bytesize32", "123456"},
            {"instsize32", "456789"},         {"bytesize16", "1234"},
            {"instsize16", "5678"},           {"price", "19.95"},
            {"eval", "30 days"},              {"expiredate", "01-02-99"},
            {"expireafter", "30"},            {"appurl", "http://acme.example/editor"},
            {"dl1_32", "http://acme.example/e32.zip"},
            {"dl4_16", "ftp://acme.example/e16.zip"},
            {"screenshot", "http://acme.example/shot.gif"},
            {"URLGifEdit", "http://acme.example/i.gif"},
            {"URLIcoEdit", "http://acme.example/i.ico"},
            {"localpath", "/home/me/editor10.zip"},
            {"IcoFileEdit", "/home/me/e.ico"},  {"GifFileEdit", "/home/me/e.gif"},
            {"ScreenShotEdit", "/home/me/s.gif"}, {"OtherFileEdit", "/home/me/readme.txt"},
            {"shortdesc", "A small text editor"}, {"specreq", "VGA, 8 MB RAM"},
            {"conname", "Ann Smith"},         {"contitle", "Owner"},
            {"conmail", "ann@acme.example"},  {"conphone", "555-0100"},
            {"confax", "555-0101"},           {"conaddr", "1 Main Street"},
            {"concity", "Springfield"},       {"constate", "IL"},
            {"conzip", "62701"},              {"concountry", "US"},
            {"pubpage", "http://acme.example"}, {"pubmail", "sales@acme.example"},
        };
        for (const auto& [name, text] : typed) {
            d().Type(name, text);
            QCOMPARE(d().line(name)->text(), text);
        }
        auto* longdesc = d().get<QPlainTextEdit>("longdesc");
        d().Type(longdesc, "First line.");
        QTest::keyClick(longdesc, Qt::Key_Return);
        QTest::keyClicks(longdesc, "Second line.");
        d().Type("NotesToReviewer", "Please look at the macros.");
        // The edits are in the record before anything is saved.
        QCOMPARE(Q(d().pe().app.version), QString("1.0 beta"));
        QCOMPARE(Q(d().pe().company.contact), QString("Ann Smith"));
        // The record parts its lines with CR LF, while the text box gives them back with a plain
        // line feed. That is why the same two lines are spelled differently here and after
        // reopening.
        QCOMPARE(Q(d().pe().app.longDesc).split("\r\n"),
                 (QStringList{"First line.", "Second line."}));

        QComboBox* status = d().combo("status");
        d().ShowSheetOf(status);
        QTest::keyClick(status, Qt::Key_Home);
        // The expected status is read from the box, so the test does not depend on the wording of
        // the list.
        const QString statusChosen = status->currentText();
        QCOMPARE(Q(d().pe().app.status), statusChosen);

        // Just Save Application is clicked, yet the contact fields are expected back in the new
        // desk too, so this one save has to be enough for them.
        d().Click("SaveAppBtn");
        QVERIFY(p().Shown("ERROR: ").isEmpty());

        Desk again(tmp_->path());
        QTest::keyClick(again.combo("AppName"), Qt::Key_Home);  // the first is shown already
        QCOMPARE(again.combo("AppName")->currentText(), QString("Editor"));
        QCOMPARE(again.combo("compname")->currentText(), QString("Acme"));
        for (const auto& [name, text] : typed) QCOMPARE(again.line(name)->text(), text);
        QCOMPARE(again.get<QPlainTextEdit>("longdesc")->toPlainText(),
                 QString("First line.\nSecond line."));
        QCOMPARE(again.get<QPlainTextEdit>("NotesToReviewer")->toPlainText(),
                 QString("Please look at the macros."));
        QCOMPARE(again.combo("status")->currentText(), statusChosen);
        QVERIFY(p().Shown("ERROR: ").isEmpty());
    }

    void everySaveApplicationButtonStoresAndSaveCompanyStoresTheCompany() {
        MakeCompanyAndApp("Acme", "Editor");
        for (const char* button :
             {"SaveAppBtn", "TransparentButton3", "TransparentButton6", "TransparentButton7"}) {
            d().ClearField("version");
            // The text names the button, so the result of an earlier round cannot pass for this
            // one's. The check that follows makes sure there is an unsaved edit before the click.
            d().Type("version", QString("saved by %1").arg(button));
            QVERIFY(!d().pe().appSaved);
            d().Click(button);
            QVERIFY2(d().pe().appSaved, button);

            // A new desk in each round reads the file again; looking at the open page would just
            // show the edit still in memory.
            Desk again(tmp_->path());
            QTest::keyClick(again.combo("AppName"), Qt::Key_Home);
            QCOMPARE(again.line("version")->text(), QString("saved by %1").arg(button));
        }

        d().Type("conname", "Bob Jones");
        QVERIFY(!d().pe().companySaved);
        d().Click("SaveCompanyBtn");
        QVERIFY(d().pe().companySaved);
        Desk again(tmp_->path());
        QTest::keyClick(again.combo("compname"), Qt::Key_Home);
        QCOMPARE(again.combo("compname")->currentText(), QString("Acme"));
        QCOMPARE(again.line("conname")->text(), QString("Bob Jones"));
    }

    void savesAreConfirmedInAStatusMessage() {
        // Set up before anything is created, so it would also catch a message from the New
        // buttons. The exact list compared at the end shows that they send none.
        QSignalSpy status(d().page.get(), &TAppInfoPage::statusMessage);
        // Nothing to save yet: nothing is said.
        d().Click("SaveCompanyBtn");
        d().Click("SaveAppBtn");
        QCOMPARE(status.size(), 0);

        MakeCompanyAndApp("Acme", "Editor");
        d().Type("conname", "Ann Smith");
        d().Click("SaveCompanyBtn");
        QVERIFY(d().pe().companySaved);
        d().Type("version", "1.0");
        d().Click("TransparentButton6");
        QVERIFY(d().pe().appSaved);
        QStringList said;
        // A spy keeps the arguments of each signal as a list, and the message is the first of
        // them.
        for (const auto& args : status) said << args[0].toString();
        QCOMPARE(said, (QStringList{"Company saved.", "Application saved."}));
        QVERIFY(p().Shown("ERROR: ").isEmpty());
    }

    void keyFiltersDropRefusedKeys() {
        MakeCompanyAndApp("Acme", "Editor");
        // Drops the name prompts of MakeCompanyAndApp(), since `shown` is compared as a whole from
        // here on.
        p().shown.clear();

        // Digits only, with a beep for anything else; backspace still works.
        d().Type("bytesize32", "1a2");
        QCOMPARE(d().line("bytesize32")->text(), QString("12"));
        QCOMPARE(p().shown, QStringList{"BEEP"});
        QTest::keyClick(d().line("bytesize32"), Qt::Key_Backspace);
        QCOMPARE(d().line("bytesize32")->text(), QString("1"));
        for (const char* digits : {"day", "month", "year", "instsize32", "bytesize16",
                                   "instsize16"}) {
            p().shown.clear();
            d().Type(digits, "x");
            // These fields are empty in a new application, so a single refused key must leave them
            // empty, with exactly one beep each.
            QVERIFY2(d().line(digits)->text().isEmpty(), digits);
            QCOMPARE(p().shown, QStringList{"BEEP"});
        }

        // The dollar sign and blanks are dropped without a sound.
        p().shown.clear();
        d().Type("price", "1$5");
        QCOMPARE(d().line("price")->text(), QString("15"));
        // The description loses just the dollar sign and keeps its blank. The address fields below
        // drop blanks as well.
        d().Type("shortdesc", "Costs $5");
        QCOMPARE(d().line("shortdesc")->text(), QString("Costs 5"));
        d().Type("longdesc", "Only $9");
        QCOMPARE(d().get<QPlainTextEdit>("longdesc")->toPlainText(), QString("Only 9"));
        d().Type("NotesToReviewer", "$x");
        QCOMPARE(d().get<QPlainTextEdit>("NotesToReviewer")->toPlainText(), QString("x"));
        for (const char* url : {"appurl", "dl2_32", "dl3_16", "screenshot", "URLGifEdit",
                                "URLIcoEdit", "pubpage", "pubmail"}) {
            d().Type(url, "a b");
            QCOMPARE(d().line(url)->text(), QString("ab"));
        }
        // Other fields take every key.
        d().Type("version", "1 $");
        QCOMPARE(d().line("version")->text(), QString("1 $"));
        QVERIFY(p().shown.isEmpty());

        // Pasted text may not bring in what the keys refuse.
        QClipboard* clip = QGuiApplication::clipboard();
        // A line edit refuses a paste as a whole when it holds a character its keys refuse: "3x4"
        // leaves the "1" alone, while "34" is added to give "134". The long description takes the
        // paste and drops just the dollar sign, so "Only 9" and " and $7" become "Only 9 and 7".
        clip->setText("3x4");
        QTest::keyClick(d().line("bytesize32"), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(d().line("bytesize32")->text(), QString("1"));
        clip->setText("34");
        QTest::keyClick(d().line("bytesize32"), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(d().line("bytesize32")->text(), QString("134"));
        clip->setText("http://x y");
        QTest::keyClick(d().line("appurl"), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(d().line("appurl")->text(), QString("ab"));
        clip->setText(" and $7");
        auto* longdesc = d().get<QPlainTextEdit>("longdesc");
        QTest::keyClick(longdesc, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(longdesc, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(longdesc->toPlainText(), QString("Only 9 and 7"));
        // The pasted text has to reach the record in its filtered form too, not just the box.
        QCOMPARE(Q(d().pe().app.longDesc), QString("Only 9 and 7"));

        // The selectors change only by choosing an entry.
        QComboBox* appName = d().combo("AppName");
        d().ShowSheetOf(appName);
        const int before = appName->currentIndex();
        // A plain QComboBox that is not editable jumps to an entry beginning with the typed
        // letter. Here letters and blanks must leave the choice alone, as switching applications
        // by a stray key would load another record.
        QTest::keyClicks(appName, "e ");
        QCOMPARE(appName->currentIndex(), before);
        QComboBox* platforms = d().combo("platforms");
        const QString platform = platforms->currentText();
        QTest::keyClicks(platforms, "w");
        QCOMPARE(platforms->currentText(), platform);
    }

    void eightCharacterNameIsCheckedOnLeaving() {
        MakeCompanyAndApp("Acme", "Editor");
        p().shown.clear();
        QLineEdit* field = d().line("char8name");

        // The blank inside the name is refused when the field is left. One message comes up, field
        // and record are both emptied, and the focus returns to the field.
        d().TypeAndLeave("char8name", "my app");
        QCOMPARE(p().shown, QStringList{"MESSAGE: " + QString(kx::kChar8Message)});
        QCOMPARE(p().critical, QStringList{kx::kChar8Message});  // a refusal: the error icon
        QVERIFY(field->text().isEmpty());
        QVERIFY(d().pe().app.char8Name.empty());
        QVERIFY(field->hasFocus());

        p().shown.clear();
        // Typed straight into the field without a click, which works because the refusal put the
        // focus back there. A valid name is turned to lower case on leaving, in the field and in
        // the record.
        QTest::keyClicks(field, "MyApp");
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(field->text(), QString("myapp"));
        QCOMPARE(Q(d().pe().app.char8Name), QString("myapp"));
        QVERIFY(!field->hasFocus());

        d().ClearField("char8name");
        d().TypeAndLeave("char8name", "my_app");
        QCOMPARE(field->text(), QString("my_app"));
        // The dot, the slash and both parentheses are refused, while the underscore just before
        // was accepted. ClearField() comes first, so that each name is judged by itself.
        for (const char* refused : {"a.b", "a/b", "a(b", "a)b"}) {
            d().ClearField("char8name");
            d().TypeAndLeave("char8name", refused);
            QVERIFY2(field->text().isEmpty(), refused);
        }
        // `shown` was cleared after the first refusal, so the four messages belong to the four
        // names of the loop.
        QCOMPARE(p().Shown("MESSAGE: ").size(), 4);
    }

    void releaseDateIsShownOnLeavingTheDateFields() {
        MakeCompanyAndApp("Acme", "Editor");
        auto* ldatel = d().get<QLabel>("ldatel");
        // The label grows with the parts known so far: year "99" gives "1999", month "1" makes it
        // "Jan-1999" and day "05" makes it "05-Jan-1999". Each part is added only when its field
        // is left.
        d().Type("year", "99");
        QVERIFY(ldatel->text().isEmpty());  // not before the field is left
        QTest::keyClick(d().line("year"), Qt::Key_Tab);
        QCOMPARE(ldatel->text(), QString("1999"));
        d().TypeAndLeave("month", "1");
        QCOMPARE(ldatel->text(), QString("Jan-1999"));
        d().TypeAndLeave("day", "05");
        QCOMPARE(ldatel->text(), QString("05-Jan-1999"));
        QCOMPARE(ldatel->text(), Q(d().pe().longDate));
        QVERIFY(p().shown.filter("BEEP").isEmpty());

        // A saved date comes back with its long form.
        d().Click("SaveAppBtn");
        Desk again(tmp_->path());
        // Home settles on the first application, whose stored date parts are then spelled out
        // without a date field being entered or left.
        QTest::keyClick(again.combo("AppName"), Qt::Key_Home);
        QCOMPARE(again.get<QLabel>("ldatel")->text(), QString("05-Jan-1999"));
    }

    void switchingApplicationsAsksAboutUnsavedEdits() {
        MakeCompanyAndApp("Acme", "Editor");
        // Gives the two applications different texts: Editor has version 1.0 and a short
        // description, Viewer has 2.5 and none. The empty description then shows that switching
        // clears a field and does not leave the old text standing.
        d().Type("version", "1.0");
        d().Type("shortdesc", "An editor");
        d().Click("SaveAppBtn");
        p().names.push_back(QString("Viewer"));
        d().Click("NewAppBtn");
        d().Type("version", "2.5");
        d().Click("SaveAppBtn");

        QSignalSpy changed(d().page.get(), &TAppInfoPage::applicationChanged);
        p().shown.clear();
        QComboBox* appName = d().combo("AppName");
        d().ShowSheetOf(d().line("shortdesc"));  // the selector is on every application sub-page
        QVERIFY(appName->isVisible());
        QTest::keyClick(appName, Qt::Key_Up);
        QCOMPARE(appName->currentText(), QString("Editor"));
        QCOMPARE(d().line("version")->text(), QString("1.0"));
        QCOMPARE(d().line("shortdesc")->text(), QString("An editor"));
        QCOMPARE(Q(d().pe().currentAppName), QString("Editor"));
        QCOMPARE(changed.count(), 1);

        QVERIFY(p().shown.isEmpty());  // nothing was unsaved

        // An unsaved edit is asked about first. Cancel stays on Editor with
        // the edit, the selector back on it; No drops it; Yes stores it.
        d().Type("version", "x");
        // Typing goes to the end of the field, so the edit makes "1.0x". After Cancel the text and
        // the selector both have to be back on Editor, and no applicationChanged is sent.
        p().answers = {Answer::Cancel};
        QTest::keyClick(appName, Qt::Key_Down);
        QCOMPARE(appName->currentText(), QString("Editor"));
        QCOMPARE(d().line("version")->text(), QString("1.0x"));
        QCOMPARE(changed.count(), 1);
        p().answers = {Answer::No};
        QTest::keyClick(appName, Qt::Key_Down);
        QCOMPARE(appName->currentText(), QString("Viewer"));
        QCOMPARE(d().line("version")->text(), QString("2.5"));
        QVERIFY(d().line("shortdesc")->text().isEmpty());
        QCOMPARE(changed.count(), 2);
        // Back to Editor: it was dropped, and the loaded one asks nothing.
        QTest::keyClick(appName, Qt::Key_Up);
        QCOMPARE(d().line("version")->text(), QString("1.0"));
        // Turns the stored "1.0" into "1.01". Yes saves this before Viewer is loaded, so it is
        // there again when Editor is chosen once more.
        d().Type("version", "1");
        p().answers = {Answer::Yes};
        QTest::keyClick(appName, Qt::Key_Down);
        QCOMPARE(appName->currentText(), QString("Viewer"));
        QTest::keyClick(appName, Qt::Key_Up);
        QCOMPARE(d().line("version")->text(), QString("1.01"));
        // Three questions, each about Editor, the application being left and not the one chosen.
        // Going back from Viewer, which had no edits, adds none.
        QCOMPARE(p().Shown("ASK: "), QStringList(3, "ASK: Would you like to save Editor?"));
        QVERIFY(p().answers.empty());
    }

    // Choosing another company asks about the company's unsaved edits
    // first, as closing would; Cancel keeps the company and its edit.
    void switchingCompaniesAsksAboutUnsavedEdits() {
        MakeCompanyAndApp("Acme", "Editor");
        p().names.push_back(QString("Beta"));
        d().Click("NewCompanyBtn");
        QComboBox* compName = d().combo("compname");
        QCOMPARE(compName->currentText(), QString("Beta"));
        d().ShowSheetOf(d().line("conname"));
        d().Type("conname", "Bo");
        p().shown.clear();
        p().answers = {Answer::Cancel};
        // Home chooses Acme, the first company, and End chooses Beta again. Cancel has to undo
        // this choice in the selector as well as keep the typed contact.
        QTest::keyClick(compName, Qt::Key_Home);
        QCOMPARE(compName->currentText(), QString("Beta"));
        QCOMPARE(d().line("conname")->text(), QString("Bo"));
        // Yes saves Bo to Beta before Acme is loaded. Acme has no contact, so the field is empty
        // until End brings Beta and its stored contact back.
        p().answers = {Answer::Yes};
        QTest::keyClick(compName, Qt::Key_Home);
        QCOMPARE(compName->currentText(), QString("Acme"));
        QVERIFY(d().line("conname")->text().isEmpty());
        QVERIFY(d().pe().companySaved);
        QTest::keyClick(compName, Qt::Key_End);
        QCOMPARE(d().line("conname")->text(), QString("Bo"));
        // One question for the cancelled move and one for the saved one. The return from Acme to
        // Beta asks nothing, since nothing was edited there.
        QCOMPARE(p().Shown("ASK: "), QStringList(2, "ASK: Would you like to save Changed Company Info?"));
    }

    void deleteApplicationAsksAndHonoursTheAnswer() {
        MakeCompanyAndApp("Acme", "Editor");
        d().Type("version", "1.0");
        d().Click("SaveAppBtn");
        p().names.push_back(QString("Viewer"));
        d().Click("NewAppBtn");
        QCOMPARE(d().combo("AppName")->currentText(), QString("Viewer"));

        QSignalSpy changed(d().page.get(), &TAppInfoPage::applicationChanged);
        p().shown.clear();
        // One answer for each of two different Delete Application buttons, so the test also shows
        // that both lead to the same question.
        p().answers = {Answer::No, Answer::Yes};
        d().Click("DeleteAppBtn");
        QCOMPARE(Items(d().combo("AppName")), (QStringList{"Editor", "Viewer"}));
        QCOMPARE(changed.count(), 0);
        d().Click("TransparentButton5");  // Delete Application on Description
        QCOMPARE(p().shown,
                 (QStringList{"ASK: Delete This Application ?", "ASK: Delete This Application ?"}));
        // The first remaining application is shown.
        QCOMPARE(Items(d().combo("AppName")), QStringList{"Editor"});
        QCOMPARE(d().combo("AppName")->currentText(), QString("Editor"));
        QCOMPARE(d().line("version")->text(), QString("1.0"));
        QCOMPARE(changed.count(), 1);

        // The last one gone, the editor is empty.
        p().answers = {Answer::Yes};
        d().Click("TransparentButton2");  // Delete Application on Locations
        QVERIFY(Items(d().combo("AppName")).isEmpty());
        QVERIFY(d().line("version")->text().isEmpty());
        // The signal is sent for the last application too, so whoever listens learns that none is
        // left.
        QCOMPARE(changed.count(), 2);
        QVERIFY(p().answers.empty());

        // With no application there is nothing to ask about.
        d().Click("DeleteAppBtn");
        // The three questions are the No and the two deletions; the last click had no application
        // to delete and asked nothing.
        QCOMPARE(p().Shown("ASK: ").size(), 3);
    }

    void loadingMarksNothingWhileUserEditsDo() {
        // An application and company written by other means, with values
        // outside the lists and a dollar sign the keys could not type.
        const QString data = QString::fromStdString(d().gw->DataDir);
        const QString companies = QString::fromStdString(d().gw->CompaniesDir);
        auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(data + "Applications.dat", "Legacy\r\n");
        write(data + "Legacy.dat",
              "[COMPANY]\r\nCONAME=Old Co\r\n[APPINFO]\r\nPLATFORM=Amiga\r\nSTATUS=Shareware\r\n"
              "PRICE=$5\r\nVERSION=3\r\n");
        write(companies + "companies.dat", "Old Co\r\n");
        // CONTACT stands in the company's own file and not in Legacy.dat, so the "Carl" expected
        // below shows that choosing an application loads its company's record too.
        write(companies + "Old Co.dat", "[COMPANY]\r\nCONAME=Old Co\r\nCONTACT=Carl\r\n");
        // The desk from init() was built before these files existed, so a new one is opened to
        // read them.
        desk_.reset();
        desk_ = Reopen();

        QSignalSpy changed(d().page.get(), &TAppInfoPage::applicationChanged);
        d().page->SelectApplication(0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(d().combo("platforms")->currentText(), QString("Amiga"));
        QCOMPARE(d().combo("status")->currentText(), QString("Shareware"));
        QCOMPARE(d().line("price")->text(), QString("$5"));
        QCOMPARE(d().line("conname")->text(), QString("Carl"));
        QCOMPARE(d().combo("compname")->currentText(), QString("Old Co"));
        // Loading fills the fields from code, which changes their text much as typing does.
        // Neither SelectApplication() nor RefreshFromCore() may take that for an edit, or the user
        // would be asked to save something never touched.
        QVERIFY(d().pe().appSaved);
        QVERIFY(d().pe().companySaved);
        d().page->RefreshFromCore();
        QVERIFY(d().pe().appSaved);
        QVERIFY(d().pe().companySaved);

        // The stored dollar sign stays; only typed ones are refused.
        QVERIFY(d().Activate());
        // Typed after the stored "$5": the 0 is taken and the new dollar sign dropped, which
        // leaves "$50".
        d().Type("price", "0$");
        QCOMPARE(d().line("price")->text(), QString("$50"));
        QVERIFY(!d().pe().appSaved);
        // The two saved flags are separate: an edit of the price leaves the company's alone, and
        // the contact typed next clears the company's.
        QVERIFY(d().pe().companySaved);
        QCOMPARE(Q(d().pe().app.price), QString("$50"));

        d().Type("conname", "ine");
        QVERIFY(!d().pe().companySaved);
        QCOMPARE(d().line("conname")->text(), QString("Carline"));
        QCOMPARE(Q(d().pe().company.contact), d().line("conname")->text());
        // The Save Application button of the Company Information page has to settle both edits,
        // the price and the contact.
        d().Click("TransparentButton7");
        QVERIFY(d().pe().appSaved);
        QVERIFY(d().pe().companySaved);

        // A choice and the special requirements are application edits too.
        QComboBox* installer = d().combo("installer");
        d().ShowSheetOf(installer);
        QTest::keyClick(installer, Qt::Key_Home);
        QVERIFY(!d().pe().appSaved);
        QCOMPARE(Q(d().pe().app.installer), installer->currentText());
        d().Click("SaveAppBtn");
        d().Type("specreq", "!");
        QVERIFY(!d().pe().appSaved);
        QCOMPARE(Q(d().pe().app.specReq), d().line("specreq")->text());
        QVERIFY(p().Shown("ASK: ").isEmpty());
    }

    void browseButtonsAskWithTheirTitlesAndFillTheField() {
        MakeCompanyAndApp("Acme", "Editor");
        struct Browse {
            const char* button;
            const char* field;
            const char* shown;
        };
        // The recorded line holds the dialog's title, its file filter, which has a bar of its own,
        // and a last part that is empty for the two buttons that accept any file.
        const Browse browses[] = {
            {"LocalPathbrowsebtn", "localpath", "OPEN: Select your program | Programs|*.ZIP;*.EXE | EXE"},
            {"IciFileBrowse", "IcoFileEdit", "OPEN: Select Icon File | Icons|*.ICO | ICO"},
            {"GifFileBrowse", "GifFileEdit", "OPEN: Select Gif File | Gifs|*.GIF | GIF"},
            {"ScreenShotBrowse", "ScreenShotEdit", "OPEN: Select File | ScreenShots|*.* | "},
            {"OtherFileBrowse", "OtherFileEdit", "OPEN: Select File | Files|*.* | "},
        };
        d().Click("SaveAppBtn");
        for (const Browse& b : browses) {
            const QString file = QDir(tmp_->path()).filePath(QString(b.field) + ".chosen");
            p().shown.clear();
            // One file for two clicks. The first click takes it; the second finds the queue empty,
            // and that counts as Cancel.
            p().files.push_back(file);
            d().Click(b.button);
            QCOMPARE(p().shown, QStringList{b.shown});
            QCOMPARE(d().line(b.field)->text(), file);
            QVERIFY(!d().pe().appSaved);

            // Cancel leaves the field as it is.
            d().Click(b.button);
            QCOMPARE(d().line(b.field)->text(), file);
        }
        // The record has to follow a chosen file as it follows typed text, since it is the record
        // that gets saved.
        QCOMPARE(Q(d().pe().app.localPath), QDir(tmp_->path()).filePath("localpath.chosen"));
        QCOMPARE(Q(d().pe().app.otherPath), QDir(tmp_->path()).filePath("OtherFileEdit.chosen"));
    }

    void firstStartChecklistTicksItsStepsAsTheyAreDone() {
        QWidget* checklist = d().get("StartChecklist");
        QVERIFY(checklist->isVisible());
        QVERIFY(checklist->geometry().bottom() < d().page->PageControl2()->geometry().top());
        QCOMPARE(d().Ticked(), QStringList());

        p().names.push_back("Acme");
        d().Click("NewCompanyBtn");
        // The New buttons update the list by themselves, so RefreshChecklist() is not called for
        // the first two steps.
        QCOMPARE(d().Ticked(), QStringList{"ChecklistCompany"});
        p().names.push_back("Editor");
        d().Click("NewAppBtn");
        QCOMPARE(d().Ticked(), (QStringList{"ChecklistCompany", "ChecklistApplication"}));
        QVERIFY(checklist->isVisible());

        // A site saved and the mail settings set reach the list through the
        // refresh the main window calls after the site builder and the
        // settings dialog.
        QCOMPARE(d().gw->Engines().AddSite("Alpha Files").outcome, kx::NameOutcome::Done);
        d().page->RefreshChecklist();
        QCOMPARE(d().Ticked(),
                 (QStringList{"ChecklistCompany", "ChecklistApplication", "ChecklistSites"}));
        QVERIFY(checklist->isVisible());
        kx::Settings& settings = d().state->settings;
        settings.smtp = "mail.acme.example";
        settings.email = "ann@acme.example";
        d().page->RefreshChecklist();
        QVERIFY(checklist->isVisible());  // the name is still missing
        // The mail step needs the server, the address and the name. With it the whole list goes
        // away: company, application, site and mail settings are enough, and nothing has been
        // submitted at this point.
        settings.name = "Ann Smith";
        d().page->RefreshChecklist();
        QVERIFY(!checklist->isVisible());

        // A full workspace opened afresh shows the page without the list.
        Desk again(tmp_->path());
        // The settings were changed in memory in the first desk's state, so they are copied over
        // to give the new desk the same full setup.
        again.state->settings = settings;
        again.page->RefreshChecklist();
        QVERIFY(!again.get("StartChecklist")->isVisible());
        QVERIFY(again.page->PageControl2()->isVisible());
        QVERIFY(p().Shown("ERROR: ").isEmpty());
    }

    void checklistStepsLeadToTheirPlacesAndHideHides() {
        QSignalSpy places(d().page.get(), &TAppInfoPage::placeRequested);
        std::vector<ChecklistPlace> expected;
        for (const auto& [name, place] : kSteps) {
            // Clicked directly and not through Click(), because the checklist stands above the
            // tabs and belongs to no sub-page.
            QTest::mouseClick(d().get<QPushButton>(name), Qt::LeftButton);
            expected.push_back(place);
        }
        // The sites step's other ways: an archive file, a site of one's own.
        QTest::mouseClick(d().get<QPushButton>("ChecklistSitesFile"), Qt::LeftButton);
        expected.push_back(ChecklistPlace::InstallDataFile);
        QTest::mouseClick(d().get<QPushButton>("ChecklistNewSite"), Qt::LeftButton);
        expected.push_back(ChecklistPlace::SiteBuilder);
        // Comparing the counts first keeps the indexing of both lists in range in the loop that
        // follows.
        QCOMPARE(places.size(), int(expected.size()));
        for (int i = 0; i < places.size(); ++i)
            QCOMPARE(places[i][0].value<ChecklistPlace>(), expected[std::size_t(i)]);
        // The page itself only names the place; it asks nothing.
        QVERIFY(p().shown.isEmpty());

        QTest::mouseClick(d().get<QPushButton>("ChecklistHideBtn"), Qt::LeftButton);
        QVERIFY(!d().get("StartChecklist")->isVisible());
        // Hiding has to last: neither finishing two steps nor a refresh may bring the list back
        // while steps are still open.
        MakeCompanyAndApp("Acme", "Editor");
        d().page->RefreshChecklist();
        QVERIFY(!d().get("StartChecklist")->isVisible());
    }

    // QtTest pairs this by name with the slot without "_data" and runs that slot once for each
    // row, with init() and cleanup() around each run.
    void limitedFieldsShowTheRoomLeftAndSayWhenTextIsCut_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("limit");
        QTest::newRow("8 character name") << "char8name" << 8;
        QTest::newRow("archive file name") << "filename" << 16;
        QTest::newRow("short description") << "shortdesc" << 46;
    }

    void limitedFieldsShowTheRoomLeftAndSayWhenTextIsCut() {
        QFETCH(QString, field);
        QFETCH(int, limit);
        MakeCompanyAndApp("Acme", "Editor");
        const QByteArray name = field.toLatin1();
        QLineEdit* edit = d().line(name.constData());
        // The two helper labels are found by the field's name with an ending, such as
        // "char8nameLeft" for the room left and "char8nameCut" for the note.
        QLabel* left = d().get<QLabel>((name + "Left").constData());
        QLabel* note = d().get<QLabel>((name + "Cut").constData());
        const auto leftText = [](int n) { return QString("%1 left").arg(n); };
        QCOMPARE(left->text(), leftText(limit));

        d().Type(edit, "abc");
        QCOMPARE(left->text(), leftText(limit - 3));
        QVERIFY(left->isVisible());
        // Typing up to the limit and one key more: the key is not taken,
        // nothing was cut.
        QTest::keyClicks(edit, QString(limit - 3, QLatin1Char('x')) + "y");
        // With the limit of 8, "abc" leaves room for five. Five x fill the field and the y is
        // refused, so the size is 8 and the room 0. A key that is not taken must not bring up the
        // note.
        QCOMPARE(edit->text().size(), limit);
        QCOMPARE(left->text(), leftText(0));
        QVERIFY(!note->isVisible());

        // A paste that does not fit is cut, and the field says so.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        // Three characters more than fit. For the limit of 8 that is eight p and "qrs", of which
        // just the p may stay, so the cut is shown to fall at the end of the text.
        QGuiApplication::clipboard()->setText(QString(limit, QLatin1Char('p')) + "qrs");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString(limit, QLatin1Char('p')));
        QCOMPARE(left->text(), leftText(0));
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("The text was cut to %1 characters.").arg(limit));
        // Room made again: the note goes.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(!note->isVisible());
        QCOMPARE(left->text(), leftText(1));
    }

    // A stored line whose categories cannot be told apart (both chosen, one
    // holding the list separator) is said when the application is loaded.
    void siteListLinesThatCannotBeReadWholeAreSaid() {
        MakeCompanyAndApp("Acme", "Editor");
        const std::string root = d().root;
        QVERIFY(kx::SaveFileAtomic(root + "sites/Alpha.ini", "[SETTINGS]\r\nUSE_CAT1=1\r\nUSE_CAT2=1\r\n"));
        QVERIFY(kx::WriteListFile(root + "sites/Sites.dat", {"Alpha"}));
        // The byte 0xB1 parts the fields of a line. The first category is meant to be "A" and "B"
        // with that byte between them, so the line has one part too many to tell the two
        // categories apart. The literal is broken before A, B and 1 because a hex escape takes in
        // every hex digit that follows it.
        QVERIFY(kx::SaveFileAtomic(root + "data/Editor_SITES.dat",
                                   "Alpha\xB1Update\xB1Games\xB1" "A\xB1" "B\xB1" "1/2/03\xB1Y\r\n"));
        Desk again(tmp_->path());
        // Cleared after the second desk is up, so that just the messages of choosing the
        // application are counted.
        p().shown.clear();
        again.page->SelectApplication(0);
        const QStringList errors = p().Shown("ERROR: ");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("ERROR: The site list was not read whole | ") && errors[0].contains("Alpha"),
                 qPrintable(errors[0]));
        // Said once: the list now asks for both categories again.
        again.page->SelectApplication(0);
        QCOMPARE(p().Shown("ERROR: ").size(), 1);
        QCOMPARE(Q(again.state->sites.Rows().at(0).category1), QString("NOT SET!"));
    }

    void storedValuesLongerThanTheirFieldsAreCutVisibly() {
        MakeCompanyAndApp("Acme", "Editor");
        // Set in the record and not typed, since the fields would not let such texts in. Of
        // "longname12" the field keeps 8 characters, of the 50 d it keeps 46, and of the year
        // "1999" it keeps "19".
        d().pe().app.char8Name = "longname12";
        d().pe().app.shortDesc = QString(50, QLatin1Char('d')).toStdString();
        d().pe().app.year = "1999";
        d().pe().app.version = "2.0";
        QVERIFY(d().pe().SaveApplication());

        Desk again(tmp_->path());
        again.page->SelectApplication(0);
        QCOMPARE(again.line("char8name")->text(), QString("longname"));
        QCOMPARE(again.line("shortdesc")->text(), QString(46, QLatin1Char('d')));
        QCOMPARE(again.line("year")->text(), QString("19"));
        const std::pair<const char*, const char*> notes[] = {
            {"char8nameCut", "The text was cut to 8 characters."},
            {"shortdescCut", "The text was cut to 46 characters."},
            {"dateCut", "The text was cut to 2 characters."},
        };
        for (const auto& [name, text] : notes) {
            QLabel* note = again.get<QLabel>(name);
            // A widget on a hidden sub-page never counts as visible, so the sub-page of the note
            // is brought up before the check.
            again.ShowSheetOf(note);
            QVERIFY2(note->isVisible(), name);
            QCOMPARE(note->text(), QString(text));
        }
        // The archive file name was not too long, and a note there would show that the fields
        // share one state.
        QVERIFY(!again.get("filenameCut")->isVisible());
        // What a run would send is what the fields show, and the change is
        // not yet stored: the file keeps its text until the user saves.
        QCOMPARE(Q(again.pe().app.char8Name), QString("longname"));
        QCOMPARE(Q(again.pe().app.version), QString("2.0"));
        QVERIFY(!again.pe().appSaved);
        QVERIFY(p().Shown("ERROR: ").isEmpty());
    }

    // A name longer than its selector is cut at its end with an ellipsis,
    // never in the middle of a letter, and shown whole in the tool tip.
    void longNamesAreElidedAndShownWholeInTheTip() {
        const QString company = "The Exceedingly Long-Winded Name of a Small Software Company from "
                                "the Far North Country Limited";
        const QString app = "An Application Whose Name Goes On and On Well Past Every Field "
                            "It Is Ever Shown In";
        MakeCompanyAndApp(company, "Short");
        p().names.push_back(app);
        d().Click("NewAppBtn");
        // Narrower than the usual 760, so that neither of the two long names can fit its selector.
        d().page->resize(700, 500);
        const std::pair<const char*, QString> cases[] = {{"compname", company}, {"AppName", app}};
        for (const auto& [selector, name] : cases) {
            auto* box = dynamic_cast<kx::ui::ElidingComboBox*>(d().combo(selector));
            QVERIFY2(box, selector);
            d().ShowSheetOf(box);
            QCOMPARE(box->currentText(), name);
            const QString shown = box->ShownText();
            // U+2026 is the ellipsis. chopped(1) takes it off, and what is left has to be the
            // beginning of the name; a text cut in the middle would fail here.
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY2(name.startsWith(shown.chopped(1)), qPrintable(shown));
            QCOMPARE(box->toolTip(), name);
        }
        // A name that fits has no tip; one that fits once the page is wide
        // enough loses it.
        QComboBox* appName = d().combo("AppName");
        d().ShowSheetOf(appName);
        QTest::keyClick(appName, Qt::Key_Home);
        QCOMPARE(appName->currentText(), QString("Short"));
        QVERIFY(appName->toolTip().isEmpty());
        // Back to the long name, so the tip has to be set again before widening the page can be
        // seen to remove it.
        QTest::keyClick(appName, Qt::Key_End);
        QCOMPARE(appName->toolTip(), app);
        d().page->resize(1900, 500);
        // The new width reaches the box through the event loop, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(appName->toolTip().isEmpty());
    }

    void pathFieldsShowTheirWholeTextAsTip() {
        MakeCompanyAndApp("Acme", "Editor");
        const QString path = "/home/me/projects/editor/release/2026/setup/editor-2.14-full.zip";
        for (const char* name : {"localpath", "IcoFileEdit", "ScreenShotEdit", "appurl", "dl1_32"}) {
            QLineEdit* edit = d().line(name);
            // The path holds no blanks, so the address fields among these take it as it is.
            d().Type(edit, path);
            QCOMPARE(edit->toolTip(), edit->text());
            QVERIFY(!edit->toolTip().isEmpty());
        }
        // Price keeps its own tip.
        QCOMPARE(d().line("price")->toolTip(), QString("US dollars; 0.00 for freeware"));
    }

    void everySubPageFitsItsAreaWithoutClipping() {
        MakeCompanyAndApp("Acme Software Corporation", "Editor");
        // Fills the release date label with its full form, so that the check covers the label at
        // its longest and not while it is empty.
        d().TypeAndLeave("day", "28");
        d().TypeAndLeave("month", "12");
        d().TypeAndLeave("year", "99");
        // A window cannot be made smaller than its layout's minimum, so this has to hold before
        // the resize below can really give 760 by 500.
        QVERIFY(d().page->minimumSizeHint().width() <= 760);
        QVERIFY(d().page->minimumSizeHint().height() <= 500);
        d().page->resize(760, 500);
        QTabWidget* tabs = d().page->PageControl2();
        QVERIFY(tabs->tabBar()->sizeHint().width() <= tabs->tabBar()->width());
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Changing the tab posts layout requests; delivering them now means that the picture
            // and the fit check see the final positions.
            QCoreApplication::sendPostedEvents();
            const QPixmap shot = d().page->grab();
            QCOMPARE(shot.size(), QSize(760, 500));
            // When the variable is set, one picture of each sub-page is saved in the folder it
            // names, for looking at by eye. The test result does not depend on it.
            if (qEnvironmentVariableIsSet("KX_APPINFO_SHOTS"))
                shot.save(QString("%1/appinfo-%2.png")
                              .arg(qEnvironmentVariable("KX_APPINFO_SHOTS"))
                              .arg(tabs->widget(i)->objectName()));
            const QStringList clipped = kxtest::ClippedCaptions(d().page.get());
            QVERIFY2(clipped.isEmpty(), qPrintable(tabs->widget(i)->objectName() + ": " + clipped.join("; ")));
            int labels = 0;
            // Each visible label adds one. Without any, the fit check above could pass simply
            // because it had nothing to measure.
            for (QLabel* label : d().page->findChildren<QLabel*>()) labels += label->isVisible();
            QVERIFY(labels > 0);
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AppInfoTest)
#include "AppInfoTest.moc"
