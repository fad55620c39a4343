// The Site Builder page driven as a user drives it: typing, clicks, the name
// dialog and questions answered by a scripted prompter, the Field
// Translations and Script Check dialogs, on a real workspace in a scratch
// directory.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

#include "ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "engines/SiteBuilderRules.h"
#include "expansion/EngineCheck.h"
#include "platform/IniFile.h"
#include "platform/TextFiles.h"
#include "run/SubmissionRun.h"
#include "ui/AppState.h"
#include "ui/DefaultScriptForm.h"
#include "ui/ScriptCheckForm.h"
#include "ui/SiteBuilderPage.h"
#include "workspace/SimtelPassword.h"
#include "workspace/Workspace.h"
#include "support/ModalDriver.h"
#include "support/SshServer.h"
#include "support/Widgets.h"

using kx::AddedTextMode;
using kx::ScriptKind;
using kx::ui::AppState;
using kx::ui::TSiteBuilderPage;
using Answer = kx::ui::Prompter::Answer;

// Tests a page by feeding it real files and real input events, then looking for the result in
// three places: the widgets, the engineSaved flag of AppState, and the bytes on disk after Save
// Site is clicked. Each test makes a ScriptedPrompter first and a Desk second, so the page is gone
// before the prompter is. Answers and names are queued before the click that asks for them, and a
// handler for a modal dialog is set before the click that opens it. Declaring ScriptKind as a
// metatype lets a test take it out of a recorded signal with value<ScriptKind>().
Q_DECLARE_METATYPE(kx::ScriptKind)

using kxtest::OnModal;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not end in a null character, so its length is passed along; reading up to a
// terminator could run past the end of the view.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Entries keep the order of the box, so comparing the result with a list checks the sorting as
// well as the contents.
QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// A site as its files hold it before the program starts.
struct SiteFile {
    // Becomes both a line of sites/Sites.dat and the stem of the settings file: "Beta" gives
    // sites/Beta.ini. Script and category files in the map below have to repeat the same stem to
    // belong to the site.
    std::string name;
    std::string settings;                           // lines of the [SETTINGS] section, CR LF ends
    // Paths are relative to the workspace root, and the bytes are written unchanged, so line ends
    // must be spelled out. The empty default lets a test give just a name and settings.
    std::map<std::string, std::string> files = {};  // other files: sites/ or cat/ path → bytes
};

// Every group switched on, so every field takes typing.
const std::string kAllGroupsOn =
    "USE_CAT1=1\r\nUSE_CAT2=1\r\nUSE_HTTP_POST=1\r\nUSE_FTP_UPLOAD=1\r\nUSE_EMAIL=1\r\n";

// A workspace with a company and an application, its sites, and the page
// over it at the size of the main window's page area.
struct Desk {
    // The files are laid down before the workspace is opened over them, and the page is built
    // last, on a state that is ready. A test that adds files afterwards has to reload the lists
    // itself, as siteListsAndSelection does with User_Sites.dat.
    explicit Desk(std::initializer_list<SiteFile> sites = {}) {
        root = dir.path().toStdString() + "/ws/";
        QVERIFY(kx::CreateDir(root));
        std::string list;
        for (const auto& s : sites) {
            list += s.name + "\r\n";
            // The settings are appended right behind the section header, so a line without its own
            // CR LF would run into whatever a test adds after it.
            kxtest::WriteBytes(root + "sites/" + s.name + ".ini", "[SETTINGS]\r\n" + s.settings);
            for (const auto& [path, bytes] : s.files) kxtest::WriteBytes(root + path, bytes);
        }
        // Written even when there are no sites; the list is then an empty file. The names stand in
        // the order the test gave them, not sorted.
        kxtest::WriteBytes(root + "sites/Sites.dat", list);
        kxtest::WriteBytes(root + "data/Applications.dat", "Editor\r\n");
        // The file's stem is the name listed in Applications.dat, so the two must be changed
        // together.
        kxtest::WriteBytes(root + "data/Editor.dat",
                           "[COMPANY]\r\nCONAME=Acme Tools\r\n[APPINFO]\r\nPLATFORM=Windows 95\r\n"
                           "STATUS=Shareware\r\n");
        gw = std::make_unique<kx::TGWide>(root, dir.path().toStdString() + "/user.ini");
        // Kept rather than checked here; the first test verifies it once for the common setup.
        initOk = gw->InitWorkspace();
        state = std::make_unique<AppState>(*gw);
        // Set directly in the loaded state, where the script tests look it up again when they work
        // out the text they expect.
        state->profiles().company.name = "Acme Tools";
        page = std::make_unique<TSiteBuilderPage>(*state);
        // Clicks are sent to points worked out from real geometry, so the page needs a size and
        // must be shown before a helper can use it.
        page->resize(780, 560);
        page->show();
    }

    // The order of these members matters, since they are destroyed from the bottom up: the page
    // goes before the state it refers to, the state before the workspace it refers to, and the
    // scratch directory is removed last, when nothing above it is in use.
    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<kx::TGWide> gw;
    bool initOk = false;
    std::unique_ptr<AppState> state;
    std::unique_ptr<TSiteBuilderPage> page;

    kx::TEngBuild& eb() { return gw->Engines(); }
    // The record being edited, not the file. Tests read it to see what typing did before a save;
    // for what reached the disk they use Stored() or ReadBytes().
    kx::SiteDefinition& site() { return eb().Current(); }

    template <typename T = QWidget>
    T* get(const QString& name) const {
        return kxtest::Find<T>(page.get(), name);
    }
    QLineEdit* line(const QString& name) const { return get<QLineEdit>(name); }
    QPlainTextEdit* memo(const QString& name) const { return get<QPlainTextEdit>(name); }
    QComboBox* sites() const { return get<QComboBox>("EB_SiteNameCombo"); }

    // The sub-page that holds a control, brought to the front with a click
    // on its tab.
    void ShowSheetOf(QWidget* w) const {
        // A control on a sheet at the back is not visible, so it could not be clicked as a user
        // would. A control that lies on no sheet matches none of them, and the sheet in front
        // stays where it is.
        QTabWidget* tabs = page->PageControl3();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(w))
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                                  tabs->tabBar()->tabRect(i).center());
    }
    // A click on a button, a check box's or radio button's caption included.
    void Click(const QString& name) const {
        auto* b = get<QAbstractButton>(name);
        ShowSheetOf(b);
        // Qt takes a click on a check box or radio button just over its indicator and caption,
        // while a layout may stretch the widget far beyond them. Half of the smaller width stays
        // on the caption: with a hint of 120 in a widget 400 wide, the click lands at 60 and not
        // in the blank at 200.
        const QPoint at = b->isCheckable() ? QPoint(std::min(b->sizeHint().width(), b->width()) / 2,
                                                    b->height() / 2)
                                           : b->rect().center();
        QTest::mouseClick(b, Qt::LeftButton, {}, at);
    }
    // Clicks into a field, goes to the end of its text and types.
    void Type(const QString& name, const QString& text) const {
        QWidget* field = get(name);
        ShowSheetOf(field);
        QTest::mouseClick(field, Qt::LeftButton);
        // In a text of several lines, End alone stops at the end of the current line; Ctrl+End
        // reaches the end of the whole text.
        if (qobject_cast<QPlainTextEdit*>(field))
            QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        else
            QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, text);
    }
    // Types lines, each ended with the Enter key but the last.
    void TypeLines(const QString& name, const QStringList& lines) const {
        for (int i = 0; i < lines.size(); ++i) {
            if (i) QTest::keyClick(get(name), Qt::Key_Return);
            Type(name, lines[i]);
        }
    }
    void Replace(const QString& name, const QString& text) const {
        // Typing an empty text serves to bring the sheet to the front and put the focus in the
        // field, which Ctrl+A then needs.
        Type(name, "");
        QTest::keyClick(get(name), Qt::Key_A, Qt::ControlModifier);
        // Typed characters replace the selection, but an empty text sends no key at all and would
        // leave the old contents selected, so Delete has to remove them.
        if (text.isEmpty())
            QTest::keyClick(get(name), Qt::Key_Delete);
        else
            QTest::keyClicks(get(name), text);
    }

    std::string SitePath(const std::string& file) const { return root + "sites/" + file; }
    // A stored settings value, "<missing>" for a key the file does not hold.
    QString Stored(const std::string& site, const char* key) const {
        // Loads the file anew on each call, so the result is what was written and not what the
        // page still holds. The two marker texts keep three cases apart that would otherwise look
        // alike: no readable file, no such key, and a key with an empty value.
        kx::IniFile ini(SitePath(site + ".ini"));
        if (!ini.Load()) return "<unreadable>";
        return Q(ini.ReadString(kx::kSiteSettingsSection, key, "<missing>"));
    }
    // The three radio buttons stand for the choice under "Added Text File:". "none" is a
    // legitimate result, as a site may be loaded without a mode, and some tests expect it.
    QString ShownMode() const {
        for (const char* name : {"EB_AddFileToUploadChk", "EB_IncludeInZipChk", "EB_AddedTextBoth"})
            if (get<QRadioButton>(name)->isChecked()) return name;
        return "none";
    }
};

// The text a Test Script button shows, read from its dialog.
QString ScriptCheckShown(const Desk& d, const QString& button) {
    QString shown;
    // The handler is set up first because the click below does not return until the dialog has
    // been closed. It presses OK itself, so by the time Click() returns, the captured text is
    // filled in.
    OnModal([&shown](QDialog* dlg) {
        auto* memo = dlg->findChild<QPlainTextEdit*>("ScriptMemo");
        auto* ok = dlg->findChild<QPushButton*>("Button1");
        QVERIFY(memo && ok);
        QCOMPARE(dlg->windowTitle(), QString("Script Check"));
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(ok->text(), QString("OK"));
        // toPlainText() separates lines with "\n", so callers expect "\n" here although the script
        // files hold CR LF.
        shown = memo->toPlainText();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    d.Click(button);
    return shown;
}

// Each entry begins with the blank that follows the site name, so it can be appended as it is:
// "Beta" + " FTP_NEW.scp". Together they are the five scripts a site can have; FTP has one for new
// submissions and none for updates.
const std::array<const char*, 5> kScriptFileEnds = {
    " HTTP_NEW.scp", " HTTP_UPDATE.scp", " FTP_NEW.scp", " EMAIL_NEW.scp", " EMAIL_UPDATE.scp"};

}  // namespace

// Qt Test runs the private slots as test functions and calls a slot with the suffix _data first to
// fill the table for the function of the same name. Each test builds its own workspace, so the
// tests don't depend on their order and one can be run alone.
class SiteBuilderTest : public QObject {
    Q_OBJECT

private slots:
    // Pins down the object names, captions and labels of the page. The other tests find controls
    // by these names, so a renamed control is best put right here first.
    void subPagesControlsAndCaptions() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.initOk);
        QTabWidget* tabs = d.page->PageControl3();
        QStringList sheets, titles;
        for (int i = 0; i < tabs->count(); ++i) {
            sheets << tabs->widget(i)->objectName();
            titles << tabs->tabText(i);
        }
        // Both lists are compared in tab order, so swapping two sheets fails even when names and
        // titles still match.
        QCOMPARE(sheets, (QStringList{"TabSheet2", "TabSheet10", "TabSheet11", "TabSheet12"}));
        QCOMPARE(titles, (QStringList{"Details", "HTTP Post", "FTP Upload", "E-mail"}));

        // Buttons, check boxes and radio buttons by their captions; "&&"
        // shows as a single "&".
        const std::map<QString, QString> captions = {
            {"EB_UseCatagory1", "Use Primary Category Selections"},
            {"EB_UseCatagory2", "Use Secondary Category Selections"},
            {"EB_TypeFreeRadio", "Freeware Only"},
            {"EB_TypeShareRadio", "Freeware && Shareware"},
            {"EB_32BitOnly", "32 Bit Only"},
            {"EB_16BitOnly", "16 Bit Only"},
            {"EB_3216Bit", "Both"},
            {"EB_UseHTTPPostChk", "Site Uses HTTP"},
            {"EB_PostType_POST", "Post"},
            {"EB_PostType_GET", "Get"},
            {"EB_MatchUpFields", "Field Translations"},
            {"EB_HTTPNew_ScriptCheck", "Test Script"},
            {"EB_HTTPUpdate_ScriptCheck", "Test Script"},
            {"EB_UseFTPUploadChk", "Site Uses FTP Uploads"},
            {"EB_UseZipFileChk", "Site requires ZIP file"},
            {"EB_Use8x3FileName", "Site Requires 8 + 3 Filename"},
            {"EB_AddFileToUploadChk", "Add to Upload"},
            {"EB_IncludeInZipChk", "Include in Zip"},
            {"EB_AddedTextBoth", "Both"},
            {"EB_FTPScriptCheck", "Test Script"},
            {"Eb_FTPScriptDefaultBtn", "Default Script"},
            {"EB_UseEmail", "Use E-Mail Submission"},
            {"EB_AttachIco", "Attach .Ico"},
            {"EB_AttachGif", "Attach .Gif"},
            {"EB_AttachScreenShot", "Attach Screen Shot"},
            {"EB_AttachOther", "Attach Other File"},
            {"EB_AttachAppToEmail", "Attach Application"},
            {"EB_SendEmailCopy", "Send Copy To Company Contact"},
            {"EB_AttachScript", "Send Script As Attachment"},
            {"EB_EMailNew_ScriptCheck", "Test Script"},
            {"EB_EMailUpdate_ScriptCheck", "Test Script"},
            {"Eb_MailNewScriptDefaultBtn", "Default Script"},
            {"Eb_MailUpdateScriptDefaultBtn", "Default Script"},
            {"EB_BytesRadio", "Bytes"},
            {"EB_KBytesRadio", "Kbytes"},
            {"EB_MBytesRadio", "Mbytes"},
            {"EB_AddNewSiteBtn", "New Site"},
            {"EB_UpdateSiteBtn", "Save Site"},
            {"EB_DeleteSiteBtn", "Delete Site"},
            {"ContributeBtn", "Contribute!"},
        };
        for (const auto& [name, caption] : captions)
            QCOMPARE(d.get<QAbstractButton>(name)->text(), caption);

        // Fields by the labels that name them.
        const std::map<QString, QStringList> labelled = {
            {"Site Name:", {"EB_SiteNameCombo"}},
            {"Site's Web Page:", {"EB_SitesWebUrlEdit"}},
            {"Post URL:", {"EB_HTTP_NewScriptURLEdit", "EB_HTTP_UpdateScriptURLEdit"}},
            {"New Script:", {"EB_NewSubmissionMemo"}},
            {"Update Script:", {"EB_UpdateSubmissionMemo"}},
            {"FTP Server:", {"EB_FTPServerEdit"}},
            {"Remote Path:", {"EB_RemotePathEdit"}},
            {"Login name:", {"EB_LoginNameEdit"}},
            {"Login Password:", {"EB_LoginPasswordEdit"}},
            {"Filename:", {"EB_FileName"}},
            {"E-Mail New Submissions to:", {"EB_EmailToEdit"}},
            {"E-Mail Updates to:", {"EB_EmailToEdit_Update"}},
            {"Subject:", {"EB_EmailSubjectEdit", "EB_EmailSubjectEdit_Update"}},
        };
        // Labels with the same text are gathered in one list, in the order findChildren() meets
        // them. "Subject:" therefore has to lead to the field for new submissions first and the
        // one for updates second.
        std::map<QString, QStringList> found;
        for (auto* label : d.page->findChildren<QLabel*>())
            if (label->buddy()) found[label->text()] << label->buddy()->objectName();
        // Looking up a text no label carries gives an empty list, so a missing or reworded label
        // fails the comparison instead of being passed over.
        for (const auto& [text, fields] : labelled) QCOMPARE(found[text], fields);

        // The group boxes that title the choices.
        QStringList groups;
        for (auto* g : d.page->findChildren<QGroupBox*>()) groups << g->title();
        for (const char* title : {"Site Accepts:", "Site Accepts Operating Systems of:", "Method:",
                                  "Added Text File:", "Byte Format"})
            QVERIFY2(groups.contains(title), title);
        // The name is tied to its title because requestsForLaterTools opens the contribution menu
        // on GroupBox3.
        QCOMPARE(d.get<QGroupBox>("GroupBox3")->title(), QString("Byte Format"));

        QVERIFY(!d.sites()->isEditable());
        QCOMPARE(d.line("EB_LoginPasswordEdit")->echoMode(), QLineEdit::Password);
        // isHidden() is the right question here: a control on a sheet at the back is not visible
        // either, but isHidden() is true just for one that was hidden itself.
        QVERIFY(d.get<QComboBox>("EB_UserSiteNameCombo")->isHidden());
        QVERIFY(d.get<QComboBox>("EB_TalvoroSiteNameCombo")->isHidden());
        QVERIFY(d.get("ContributeBtn")->isHidden());

        // Every check box and radio button runs a rule when clicked.
        for (auto* b : d.page->findChildren<QAbstractButton*>())
            if (b->isCheckable())
                QVERIFY2(kx::RuleOfClick(b->objectName().toStdString()).has_value(),
                         qPrintable(b->objectName()));
    }

    // Follows the choice of a site from the filled list to the question about unsaved edits. The
    // site names mix upper and lower case on purpose.
    void siteListsAndSelection() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"beta", "SITES_WEB_URL=http://beta.test\r\n"},
                {"Alpha", "SITES_WEB_URL=http://alpha.test\r\n"}});
        // Written after the workspace was opened, so the lists must be loaded again and then
        // handed to the page; either step alone would leave "Mine" out of the box.
        kxtest::WriteBytes(d.SitePath("User_Sites.dat"), "Mine\r\n");
        QVERIFY(d.eb().LoadSiteLists());
        d.page->RefreshSiteList();
        // The files list beta before Alpha, so the box sorts, and it sorts without regard to case:
        // by character codes "beta" would come after "Mine". The box joins the two lists that the
        // hidden boxes below keep apart.
        QCOMPARE(Items(d.sites()), (QStringList{"Alpha", "beta", "Mine"}));
        QCOMPARE(Items(d.get<QComboBox>("EB_UserSiteNameCombo")), QStringList{"Mine"});
        QCOMPARE(Items(d.get<QComboBox>("EB_TalvoroSiteNameCombo")),
                 (QStringList{"Alpha", "beta"}));
        // No site loaded yet: nothing to edit or save.
        QCOMPARE(d.sites()->currentIndex(), -1);
        QVERIFY(!d.get("TabSheet10")->isEnabled());
        QVERIFY(!d.get("EB_UpdateSiteBtn")->isEnabled());
        QVERIFY(d.get("EB_AddNewSiteBtn")->isEnabled());

        QVERIFY(!d.page->SelectSite("Gamma"));
        // Sorting ignores case but finding does not: "BETA" is refused although "beta" is there.
        QVERIFY(!d.page->SelectSite("BETA"));
        QVERIFY(d.page->SelectSite("beta"));
        QCOMPARE(d.sites()->currentText(), QString("beta"));
        QCOMPARE(d.line("EB_SitesWebUrlEdit")->text(), QString("http://beta.test"));
        QVERIFY(d.get("TabSheet10")->isEnabled());
        QVERIFY(d.state->engineSaved);

        // Picking another entry asks about the unsaved edit first: Cancel
        // stays on the site with its edit, No drops it, Yes saves it.
        d.Type("EB_SitesWebUrlEdit", "/edited");
        QVERIFY(!d.state->engineSaved);
        prompt.answers = {Answer::Cancel};
        // Index 0 is "Alpha". The box has already moved when the question comes up, so after
        // Cancel the page has to set it back; otherwise it would name one site while the fields
        // show another.
        d.sites()->setCurrentIndex(0);
        QCOMPARE(Q(d.site().name), QString("beta"));
        QCOMPARE(d.sites()->currentText(), QString("beta"));
        QCOMPARE(d.line("EB_SitesWebUrlEdit")->text(), QString("http://beta.test/edited"));
        QVERIFY(!d.state->engineSaved);
        prompt.answers = {Answer::No};
        d.sites()->setCurrentIndex(0);
        QCOMPARE(Q(d.site().name), QString("Alpha"));
        QCOMPARE(d.line("EB_SitesWebUrlEdit")->text(), QString("http://alpha.test"));
        QVERIFY(d.state->engineSaved);
        // Read from the file, to show that the edit dropped with No did not get there on the way.
        QCOMPARE(d.Stored("beta", "SITES_WEB_URL"), QString("http://beta.test"));
        d.Type("EB_SitesWebUrlEdit", "/kept");
        prompt.answers = {Answer::Yes};
        // The same question is asked when the choice is made through ChooseSite() instead of the
        // box. After Yes the edit belongs in Alpha's file, although beta is the site shown by
        // then.
        QVERIFY(d.page->ChooseSite("beta"));
        QCOMPARE(d.Stored("Alpha", "SITES_WEB_URL"), QString("http://alpha.test/kept"));
        QCOMPARE(d.line("EB_SitesWebUrlEdit")->text(), QString("http://beta.test"));
        QVERIFY(d.state->engineSaved);
        // One question each for Cancel, No and Yes, in the same words.
        QCOMPARE(prompt.Shown("ASK"),
                 QStringList(3, "ASK: Would you like to save Added/Changed Engine Info?"));
        // Nothing unsaved: the next choice asks nothing.
        QVERIFY(d.page->ChooseSite("Alpha"));
        QCOMPARE(prompt.Shown("ASK").size(), 3);
        QVERIFY(d.page->SelectSite("beta"));
        prompt.shown.clear();
    }

    // A new site lives in two stages: its settings and its entry in the user's list are written at
    // once, while its row in the site grid and the siteSaved signal wait for Save Site.
    void newSiteIsStoredAtOnceAndSaveGivesItARow() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", "", {}}});
        QVERIFY(d.page->SelectSite("Beta"));
        // The rows have to be loaded before the new site is made, or the -1 looked for further
        // down would merely mean that the grid was still empty.
        QVERIFY(d.state->sites.LoadAppSiteList());
        QSignalSpy saved(d.page.get(), &TSiteBuilderPage::siteSaved);

        // The blanks around the name are cut off before it is used, so both the list and the file
        // name get "Alpha".
        prompt.names = {QString("  Alpha  ")};
        d.Click("EB_AddNewSiteBtn");
        QCOMPARE(prompt.shown, QStringList{"NAME: New Site Name:"});
        QCOMPARE(Items(d.sites()), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(d.sites()->currentText(), QString("Alpha"));
        QVERIFY(d.get("ContributeBtn")->isVisible());
        // Though it is already stored, the new site counts as unsaved, so leaving it would still
        // bring up the question.
        QVERIFY(!d.state->engineSaved);
        // Sites made by the user are listed here and not in Sites.dat.
        QCOMPARE(kxtest::ReadBytes(d.SitePath("User_Sites.dat")), std::string("Alpha\r\n"));
        // Stored with the values of a new site, shown as such.
        QCOMPARE(d.Stored("Alpha", "ADD_FILE_TO_ZIP"), QString("1"));
        QCOMPARE(d.ShownMode(), QString("EB_AddFileToUploadChk"));
        QVERIFY(d.get<QRadioButton>("EB_3216Bit")->isChecked());
        // Scripts that are empty get no file, so none of the five exists for a site with nothing
        // typed into it.
        for (const char* end : kScriptFileEnds)
            QVERIFY(!kxtest::Exists(d.SitePath(std::string("Alpha") + end)));
        // The site grid learns of it with Save Site.
        QCOMPARE(d.state->sites.FindRow("Alpha"), -1);
        QCOMPARE(saved.count(), 0);

        QSignalSpy status(d.page.get(), &TSiteBuilderPage::statusMessage);
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(saved.count(), 1);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QString("Site \"Alpha\" saved."));
        QVERIFY(d.state->engineSaved);
        const int row = d.state->sites.FindRow("Alpha");
        QVERIFY(row >= 0);
        const kx::SiteRow& r = d.state->sites.Rows()[row];
        QCOMPARE(Q(r.submit), QString("New"));
        QCOMPARE(Q(r.lastPost), QString(kx::kLastPostUnknown));
        QCOMPARE(Q(r.p), QString("Y"));

        // Another selection hides the contribution button again.
        QVERIFY(d.page->SelectSite("Beta"));
        QVERIFY(d.get("ContributeBtn")->isHidden());
    }

    // Walks a table that pairs each control with the key it writes. All rows are entered first and
    // saved with one click, so a control that disturbs the key of another is caught too.
    void everyControlWritesItsKey() {
        kxtest::ScriptedPrompter prompt;
        // The ZIP box has to be on: without it the choice "Both" in the table would fall back to
        // "Add to Upload", as zipRules shows.
        Desk d({{"Beta", kAllGroupsOn + "USE_ZIP_FILE=1\r\nADD_FILE_TO_ZIP=1\r\n"}});
        QVERIFY(d.page->SelectSite("Beta"));
        // A password reaches the file protected, so it is read back through
        // the store; a lone variable (below) stays as typed.
        d.Type("EB_LoginPasswordEdit", "s3cret");
        d.Click("EB_UpdateSiteBtn");
        // ReadSettingsOf() gives the password in the clear again, while the line in the file must
        // differ from what was typed. Checking both shows that it was protected and can still be
        // recovered.
        QCOMPARE(Q(d.eb().ReadSettingsOf("Beta").loginPassword), QString("s3cret"));
        QVERIFY(d.Stored("Beta", "LOGIN_PASSWORD") != "s3cret");
        // The table types another password into the same field, and Type() appends, so the first
        // one has to go.
        d.Replace("EB_LoginPasswordEdit", "");

        enum How { Text, Tick, Choose };
        // For a Tick row the stored value is the one after a single click, so it depends on the
        // start: boxes the site has no key for go to "1", while the group boxes, on from the
        // beginning, go to "0". For a Choose row it is the number kept for that choice.
        const struct {
            const char* control;
            How how;
            const char* typed;
            const char* key;
            const char* stored;
        } rows[] = {
            {"EB_SitesWebUrlEdit", Text, "http://beta.test", "SITES_WEB_URL", "http://beta.test"},
            {"EB_HTTP_NewScriptURLEdit", Text, "http://beta.test/new", "HTTP_NEW_SCRIPT_URL",
             "http://beta.test/new"},
            {"EB_HTTP_UpdateScriptURLEdit", Text, "http://beta.test/up", "HTTP_UPDATE_SCRIPT_URL",
             "http://beta.test/up"},
            {"EB_HTTP_FormPageURLEdit", Text, "http://beta.test/form", "HTTP_FORM_PAGE_URL",
             "http://beta.test/form"},
            {"EB_FTPServerEdit", Text, "ftp.beta.test", "FTP_SERVER", "ftp.beta.test"},
            {"EB_RemotePathEdit", Text, "/incoming", "REMOTE_PATH", "/incoming"},
            {"EB_LoginNameEdit", Text, "anonymous", "LOGIN_NAME", "anonymous"},
            {"EB_LoginPasswordEdit", Text, "%CONTEMAIL%", "LOGIN_PASSWORD", "%CONTEMAIL%"},
            {"EB_FileName", Text, "%APPNAME%.TXT", "FTP_FILENAME", "%APPNAME%.TXT"},
            {"EB_EmailToEdit", Text, "new@beta.test", "EMAIL_TONAME", "new@beta.test"},
            {"EB_EmailSubjectEdit", Text, "New: %APPNAME%", "EMAIL_SUBJECT", "New: %APPNAME%"},
            {"EB_EmailToEdit_Update", Text, "up@beta.test", "EMAIL_TONAME_UPDATE", "up@beta.test"},
            {"EB_EmailSubjectEdit_Update", Text, "Update", "EMAIL_SUBJECT_UPDATE", "Update"},
            {"EB_Use8x3FileName", Tick, "", "USE_8X3_FILENAME", "1"},
            {"EB_AttachIco", Tick, "", "EMAIL_ATTACH_ICO", "1"},
            {"EB_AttachGif", Tick, "", "EMAIL_ATTACH_GIF", "1"},
            {"EB_AttachScreenShot", Tick, "", "EMAIL_ATTACH_SCREEN", "1"},
            {"EB_AttachOther", Tick, "", "EMAIL_ATTACH_OTHER", "1"},
            {"EB_AttachAppToEmail", Tick, "", "EMAIL_ATTACH_APPLICATION", "1"},
            {"EB_SendEmailCopy", Tick, "", "EMAIL_SEND_COPY", "1"},
            {"EB_AttachScript", Tick, "", "EMAIL_ATTACH_SCRIPT", "1"},
            {"EB_TypeFreeRadio", Choose, "", "SITE_TYPE", "1"},
            {"EB_16BitOnly", Choose, "", "SITE_SYSTEM", "2"},
            {"EB_PostType_GET", Choose, "", "HTTP_POST_TYPE", "2"},
            {"EB_MBytesRadio", Choose, "", "BYTE_FORMAT", "3"},
            {"EB_AddedTextBoth", Choose, "", "ADDED_TEXT_BOTH", "1"},
            // The group boxes last, as they disable the controls above.
            {"EB_UseCatagory1", Tick, "", "USE_CAT1", "0"},
            {"EB_UseCatagory2", Tick, "", "USE_CAT2", "0"},
            {"EB_UseHTTPPostChk", Tick, "", "USE_HTTP_POST", "0"},
            {"EB_UseFTPUploadChk", Tick, "", "USE_FTP_UPLOAD", "0"},
            {"EB_UseEmail", Tick, "", "USE_EMAIL", "0"},
        };
        for (const auto& r : rows) {
            if (r.how == Text)
                d.Type(r.control, r.typed);
            else
                d.Click(r.control);
        }
        d.Click("EB_UpdateSiteBtn");
        for (const auto& r : rows) QCOMPARE(d.Stored("Beta", r.key), QString(r.stored));
        // This mode was on at the start, and no row names its key. Choosing "Both" must have
        // turned it off, since the three modes exclude one another.
        QCOMPARE(d.Stored("Beta", "ADD_FILE_TO_ZIP"), QString("0"));
    }

    // Covers the texts that live in files of their own rather than in the settings: category lists
    // under cat/ and scripts under sites/. Each memo line is stored with CR LF, the last one
    // included.
    void categoriesAndScriptsReachTheirFiles() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta",
                 kAllGroupsOn,
                 {{"sites/Beta EMAIL_NEW.scp", "Old line 1\r\nOld line 2\r\n"},
                  {"cat/Beta Cat2.cat", "1\">Old\r\n"}}}});
        QVERIFY(d.page->SelectSite("Beta"));
        // A file's script shows without its final line end.
        QCOMPARE(d.memo("EB_Email_NewSubmissionScriptMemo")->toPlainText(),
                 QString("Old line 1\nOld line 2"));
        QCOMPARE(d.memo("EB_CatagoriesMemo2")->toPlainText(), QString("1\">Old"));

        d.TypeLines("EB_CatagoriesMemo1", {"12\">Utilities", "13\">Games"});
        d.Replace("EB_CatagoriesMemo2", "");
        d.Type("EB_NewSubmissionMemo", "name=%APPNAME%&ver=%APPVERSION%");
        d.TypeLines("EB_FileScriptMemo", {"Program: %APPNAME%", "By: %COMPNAME%"});
        d.TypeLines("EB_Email_NewSubmissionScriptMemo", {"", "Line 3"});
        d.Click("EB_UpdateSiteBtn");

        QCOMPARE(kxtest::ReadBytes(d.root + "cat/Beta Cat1.cat"),
                 std::string("12\">Utilities\r\n13\">Games\r\n"));
        QVERIFY(!kxtest::Exists(d.root + "cat/Beta Cat2.cat"));  // emptied list
        QCOMPARE(kxtest::ReadBytes(d.SitePath("Beta HTTP_NEW.scp")),
                 std::string("name=%APPNAME%&ver=%APPVERSION%\r\n"));
        QCOMPARE(kxtest::ReadBytes(d.SitePath("Beta FTP_NEW.scp")),
                 std::string("Program: %APPNAME%\r\nBy: %COMPNAME%\r\n"));
        QCOMPARE(kxtest::ReadBytes(d.SitePath("Beta EMAIL_NEW.scp")),
                 std::string("Old line 1\r\nOld line 2\r\nLine 3\r\n"));
        // Nothing was typed into this memo and there was no file before, so saving must not leave
        // an empty one behind.
        QVERIFY(!kxtest::Exists(d.SitePath("Beta HTTP_UPDATE.scp")));

        // What was saved comes back as it was typed.
        QVERIFY(d.page->SelectSite("Beta"));
        QCOMPARE(d.memo("EB_CatagoriesMemo1")->toPlainText(),
                 QString("12\">Utilities\n13\">Games"));
        QCOMPARE(d.memo("EB_FileScriptMemo")->toPlainText(),
                 QString("Program: %APPNAME%\nBy: %COMPNAME%"));
    }

    // Pairs each script memo with the script it edits and says whether Enter breaks the line
    // there. The kind travels as an int and is cast back by the test.
    void enterKey_data() {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("breaks");
        QTest::newRow("HTTP new") << "EB_NewSubmissionMemo" << int(ScriptKind::HttpNew) << false;
        QTest::newRow("HTTP update")
            << "EB_UpdateSubmissionMemo" << int(ScriptKind::HttpUpdate) << false;
        QTest::newRow("FTP") << "EB_FileScriptMemo" << int(ScriptKind::FtpNew) << true;
        QTest::newRow("e-mail new")
            << "EB_Email_NewSubmissionScriptMemo" << int(ScriptKind::EmailNew) << true;
        QTest::newRow("e-mail update")
            << "EB_Email_UpdateSubmissionScriptMemo" << int(ScriptKind::EmailUpdate) << true;
    }
    // The two HTTP scripts are one line by nature, so their memos swallow Enter; the FTP and
    // e-mail memos keep it.
    void enterKey() {
        QFETCH(QString, memo);
        QFETCH(int, kind);
        QFETCH(bool, breaks);
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));
        d.Type(memo, "a=1");
        QTest::keyClick(d.get(memo), Qt::Key_Return);
        // The keypad's Enter and Shift+Return reach the editor as different keys from plain
        // Return, so a filter that knows just one of them would let a break through in an HTTP
        // script.
        QTest::keyClick(d.get(memo), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(d.get(memo), Qt::Key_Return, Qt::ShiftModifier);
        d.Type(memo, "b=2");
        // The record is the file's text: its last line ends too.
        const QString expected = breaks ? "a=1\r\n\r\n\r\nb=2\r\n" : "a=1b=2\r\n";
        // Read from the record with no save in between: typing reaches it at once.
        QCOMPARE(Q(d.site().Script(static_cast<ScriptKind>(kind))), expected);
    }

    // Each row gives the keys a site starts with, the clicks made, the radio button that must then
    // be on, and what the three mode keys must hold after saving. The last column, "add", is
    // ADD_FILE_TO_ZIP, the key of "Add to Upload".
    void zipRules_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("include");
        QTest::addColumn<QString>("both");
        QTest::addColumn<QString>("add");
        // The four starts combine the ZIP box on or off with "Add to Upload" set or no mode set at
        // all.
        const QString noZip = "USE_ZIP_FILE=0\r\nADD_FILE_TO_ZIP=1\r\n";
        const QString zip = "USE_ZIP_FILE=1\r\nADD_FILE_TO_ZIP=1\r\n";
        const QString zipNoMode = "USE_ZIP_FILE=1\r\nADD_FILE_TO_ZIP=0\r\n";
        const QString noZipNoMode = "USE_ZIP_FILE=0\r\nADD_FILE_TO_ZIP=0\r\n";
        // Without a ZIP file there is nothing to include the text in, so the choice jumps back to
        // "Add to Upload". The next row shows the same for "Both".
        QTest::newRow("include, not zipped")
            << noZip << QStringList{"EB_IncludeInZipChk"} << "EB_AddFileToUploadChk"
            << "0"
            << "0"
            << "1";
        QTest::newRow("both, not zipped")
            << noZip << QStringList{"EB_AddedTextBoth"} << "EB_AddFileToUploadChk"
            << "0"
            << "0"
            << "1";
        QTest::newRow("include, zipped")
            << zip << QStringList{"EB_IncludeInZipChk"} << "EB_IncludeInZipChk"
            << "1"
            << "0"
            << "0";
        QTest::newRow("both, zipped")
            << zip << QStringList{"EB_AddedTextBoth"} << "EB_AddedTextBoth"
            << "0"
            << "1"
            << "0";
        // The first click is accepted, since the ZIP box is still on; the second takes the ZIP
        // file away, and the mode that needed it falls back. The stored keys go from both=1 to
        // add=1.
        QTest::newRow("both, then zip unchecked")
            << zip << QStringList{"EB_AddedTextBoth", "EB_UseZipFileChk"} << "EB_AddFileToUploadChk"
            << "0"
            << "0"
            << "1";
        // The click has nothing to do with the mode, yet it fills in the missing one: the rule
        // runs on clicks elsewhere on the page too. With the ZIP box on, as in the next row, a
        // missing mode stays missing.
        QTest::newRow("get without a mode, not zipped")
            << noZipNoMode << QStringList{"EB_PostType_GET"} << "EB_AddFileToUploadChk"
            << "0"
            << "0"
            << "1";
        QTest::newRow("get without a mode, zipped")
            << zipNoMode << QStringList{"EB_PostType_GET"} << "none"
            << "0"
            << "0"
            << "0";
        // Turning the ZIP box on widens the choice but does not change it.
        QTest::newRow("zip checked keeps the mode")
            << noZip << QStringList{"EB_UseZipFileChk"} << "EB_AddFileToUploadChk"
            << "0"
            << "0"
            << "1";
    }
    // Plays the clicks of one row, then compares the button shown with the keys stored, so the
    // screen and the file cannot drift apart unnoticed.
    void zipRules() {
        QFETCH(QString, keys);
        QFETCH(QStringList, clicks);
        QFETCH(QString, shown);
        QFETCH(QString, include);
        QFETCH(QString, both);
        QFETCH(QString, add);
        kxtest::ScriptedPrompter prompt;
        // The group switches come first because the ZIP box and the modes belong to FTP and take
        // no clicks while that group is off.
        Desk d({{"Beta", kAllGroupsOn + keys.toStdString()}});
        QVERIFY(d.page->SelectSite("Beta"));
        QVERIFY(d.state->engineSaved);
        for (const QString& c : clicks) d.Click(c);
        QVERIFY(!d.state->engineSaved);
        QCOMPARE(d.ShownMode(), shown);
        d.Click("EB_UpdateSiteBtn");
        // The rows don't state a value for the ZIP key; it is enough that the file agrees with the
        // box on screen.
        QCOMPARE(d.Stored("Beta", "USE_ZIP_FILE"),
                 d.get<QCheckBox>("EB_UseZipFileChk")->isChecked() ? QString("1") : QString("0"));
        QCOMPARE(d.Stored("Beta", "INCLUDE_IN_ZIP"), include);
        QCOMPARE(d.Stored("Beta", "ADDED_TEXT_BOTH"), both);
        QCOMPARE(d.Stored("Beta", "ADD_FILE_TO_ZIP"), add);
    }

    // The same fallback as in zipRules, but met on loading: the file itself asks for a mode that
    // does not go with its ZIP setting.
    void loadedSiteShowsTheModeItRunsWith_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("add");
        QTest::addColumn<QString>("include");
        QTest::addColumn<QString>("both");
        QTest::newRow("include without zip") << "USE_ZIP_FILE=0\r\nINCLUDE_IN_ZIP=1\r\n"
                                             << "EB_AddFileToUploadChk"
                                             << "1"
                                             << "0"
                                             << "0";
        QTest::newRow("both without zip") << "USE_ZIP_FILE=0\r\nADDED_TEXT_BOTH=1\r\n"
                                          << "EB_AddFileToUploadChk"
                                          << "1"
                                          << "0"
                                          << "0";
        QTest::newRow("include with zip") << "USE_ZIP_FILE=1\r\nINCLUDE_IN_ZIP=1\r\n"
                                          << "EB_IncludeInZipChk"
                                          << "0"
                                          << "1"
                                          << "0";
        // Loading leaves a missing mode alone, unlike the click on "Get" in zipRules, which fills
        // in "Add to Upload" from the same start.
        QTest::newRow("no mode") << "USE_ZIP_FILE=0\r\n"
                                 << "none"
                                 << "0"
                                 << "0"
                                 << "0";
    }
    // For "include without zip" the site goes from INCLUDE_IN_ZIP=1 on disk to "Add to Upload" on
    // screen, and Save Site then writes 1, 0, 0 for add, include and both.
    void loadedSiteShowsTheModeItRunsWith() {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QString, add);
        QFETCH(QString, include);
        QFETCH(QString, both);
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", keys.toStdString()}});
        QVERIFY(d.page->SelectSite("Beta"));
        QCOMPARE(d.ShownMode(), shown);
        // Putting the mode right while loading is not an edit by the user, so it must not cause a
        // question about saving.
        QVERIFY(d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "ADD_FILE_TO_ZIP"), add);
        QCOMPARE(d.Stored("Beta", "INCLUDE_IN_ZIP"), include);
        QCOMPARE(d.Stored("Beta", "ADDED_TEXT_BOTH"), both);
    }

    // The rows come from kEnableGroups, so a group added there is tested without a change here.
    // newRow() takes a C string, so the names in that table must end in a null character.
    void enableRules_data() {
        QTest::addColumn<QString>("box");
        for (const auto& g : kx::kEnableGroups) QTest::newRow(g.checkBox.data()) << Q(g.checkBox);
    }
    // Switches one group off and on again and looks at the controls of the whole table both times,
    // so a box that reaches into a neighbouring group is noticed.
    void enableRules() {
        QFETCH(QString, box);
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));
        auto enabledOf = [&d](const kx::EnableGroup& g) {
            QList<bool> out;
            for (std::string_view c : g.controls) out << d.get(Q(c))->isEnabled();
            return out;
        };
        // The site starts with the groups on, so the first click turns the box off and the second
        // turns it on.
        for (bool on : {false, true}) {
            d.Click(box);
            QCOMPARE(d.get<QCheckBox>(box)->isChecked(), on);
            QVERIFY(!d.state->engineSaved);
            for (const auto& g : kx::kEnableGroups) {
                // Controls of other groups are expected to stay enabled; those of the clicked box
                // follow it. This works only as long as no control is listed in two groups, since
                // it would then be expected on and off at once.
                const bool expected = Q(g.checkBox) != box || on;
                QCOMPARE(enabledOf(g), QList<bool>(qsizetype(g.controls.size()), expected));
            }
        }
        // The URLs, the method and the translations never depend on a box.
        for (const char* always :
             {"EB_HTTP_NewScriptURLEdit", "EB_HTTP_UpdateScriptURLEdit", "EB_PostType_POST",
              "EB_PostType_GET", "EB_MatchUpFields", "EB_HTTPNew_ScriptCheck"})
            QVERIFY2(d.get(always)->isEnabled(), always);
    }

    // The default scripts line their values up with blanks: every field
    // that shows a script keeps those columns.
    void scriptTextsAreShownInAFixedWidthFont() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));
        // Compares eight wide letters, eight narrow ones and eight blanks. Blanks are measured as
        // well because they are what lines up the columns.
        const auto keepsColumns = [](const QWidget* w) {
            const QFontMetrics m = w->fontMetrics();
            const int wide = m.horizontalAdvance("MMMMMMMM");
            return m.horizontalAdvance("iiiiiiii") == wide && m.horizontalAdvance("        ") == wide;
        };
        // On a machine whose ordinary font were fixed-width this would prove nothing.
        QVERIFY(!keepsColumns(d.memo("EB_CatagoriesMemo1")));
        for (const char* script : {"EB_NewSubmissionMemo", "EB_UpdateSubmissionMemo", "EB_FileScriptMemo",
                                   "EB_Email_NewSubmissionScriptMemo", "EB_Email_UpdateSubmissionScriptMemo"})
            QVERIFY2(keepsColumns(d.memo(script)), script);
        // The two forms are made without being shown; the font can be read from the memo as it
        // stands.
        kx::ui::TDefaultScriptFrm editor(*d.state, kx::ui::TDefaultScriptFrm::kEmailNew);
        QVERIFY(keepsColumns(kxtest::Find<QPlainTextEdit>(&editor, "DefaultScriptMemo")));
        kx::ui::TScriptCheckFrm check;
        QVERIFY(keepsColumns(kxtest::Find<QPlainTextEdit>(&check, "ScriptMemo")));
    }

    // Test Script and Default Script of the e-mail page work on the e-mail
    // scripts: off while the box leaves those off.
    void mailScriptButtonsFollowUseEmail() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));
        const char* buttons[] = {"EB_EMailNew_ScriptCheck", "EB_EMailUpdate_ScriptCheck",
                                 "Eb_MailNewScriptDefaultBtn", "Eb_MailUpdateScriptDefaultBtn"};
        // The box is on at the start and on again after the loop, which the clicks below count on.
        for (bool on : {false, true}) {
            d.Click("EB_UseEmail");
            QCOMPARE(d.get<QCheckBox>("EB_UseEmail")->isChecked(), on);
            for (const char* b : buttons) QVERIFY2(d.get(b)->isEnabled() == on, b);
        }
        // Off, the button loads no default into the script.
        QSignalSpy requested(d.page.get(), &TSiteBuilderPage::defaultScriptRequested);
        d.Click("EB_UseEmail");
        // A click on a disabled button does nothing, so no request may arrive. The same click with
        // the box on, further down, gives exactly one, which proves that the spy and the click
        // work and that the zero means something.
        d.Click("Eb_MailNewScriptDefaultBtn");
        QCOMPARE(requested.count(), 0);
        d.Click("EB_UseEmail");
        d.Click("Eb_MailNewScriptDefaultBtn");
        QCOMPARE(requested.count(), 1);
    }

    // Here the groups are set by loading a site, without a click on their boxes.
    void aSelectedSiteShowsItsGroupsEnabledOrNot() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Off", ""}, {"On", kAllGroupsOn}});
        // "Off" comes round a second time so that both changes are seen, from disabled to enabled
        // and back; going through each site once would miss controls left enabled by the one
        // before.
        for (const char* site : {"Off", "On", "Off"}) {
            QVERIFY(d.page->SelectSite(site));
            // Taken again after each selection, so the expected state comes from the site now
            // shown. GroupChecked() decides it from the settings, which spares the test an
            // assumption about keys the "Off" site does not have.
            const auto& s = d.site().settings;
            for (const auto& g : kx::kEnableGroups)
                for (std::string_view c : g.controls)
                    QVERIFY2(d.get(Q(c))->isEnabled() == kx::GroupChecked(s, g.checkBox),
                             qPrintable(QString(site) + " " + Q(c)));
        }
    }

    // Switching FTP off greys the fields out but throws nothing away: the values stay on screen,
    // and saving writes them again with just USE_FTP_UPLOAD changed to 0. A user can switch it
    // back on and carry on.
    void uncheckedFtpKeepsAndSavesItsValues() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta",
                 "USE_FTP_UPLOAD=1\r\nUSE_ZIP_FILE=1\r\nFTP_SERVER=ftp.beta.test\r\n"
                 "REMOTE_PATH=/in\r\nLOGIN_NAME=anon\r\nFTP_FILENAME=%APPNAME%.TXT\r\n",
                 {{"sites/Beta FTP_NEW.scp", "About %APPNAME%\r\n"}}}});
        QVERIFY(d.page->SelectSite("Beta"));
        d.Click("EB_UseFTPUploadChk");
        for (std::string_view c : kx::kFtpControls) QVERIFY2(!d.get(Q(c))->isEnabled(), c.data());
        QCOMPARE(d.line("EB_FTPServerEdit")->text(), QString("ftp.beta.test"));
        // Disabled but still checked: the box shows the site's value, not whether the value is in
        // use at the moment.
        QVERIFY(d.get<QCheckBox>("EB_UseZipFileChk")->isChecked());
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "USE_FTP_UPLOAD"), QString("0"));
        QCOMPARE(d.Stored("Beta", "USE_ZIP_FILE"), QString("1"));
        QCOMPARE(d.Stored("Beta", "FTP_SERVER"), QString("ftp.beta.test"));
        QCOMPARE(d.Stored("Beta", "REMOTE_PATH"), QString("/in"));
        QCOMPARE(d.Stored("Beta", "LOGIN_NAME"), QString("anon"));
        QCOMPARE(d.Stored("Beta", "FTP_FILENAME"), QString("%APPNAME%.TXT"));
        QCOMPARE(kxtest::ReadBytes(d.SitePath("Beta FTP_NEW.scp")),
                 std::string("About %APPNAME%\r\n"));
    }

    // "follows" tells whether the password typed for the site is also copied to simtelPassword in
    // the state. Two named sites share that copy; a site of another name leaves it alone.
    void simtelPassword_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("follows");
        QTest::newRow("Simtel") << QString(kx::kSimtelSite) << true;
        QTest::newRow("Simtel 16bit") << QString(kx::kSimtel16Site) << true;
        QTest::newRow("another site") << "Other" << false;
    }
    void simtelPassword() {
        QFETCH(QString, site);
        QFETCH(bool, follows);
        kxtest::ScriptedPrompter prompt;
        // The three sites have the same settings, so a difference in the result can come from
        // nothing but the name.
        Desk d({{"Other", "USE_FTP_UPLOAD=1\r\nLOGIN_PASSWORD=%CONTEMAIL%\r\n"},
                {kx::kSimtelSite, "USE_FTP_UPLOAD=1\r\nLOGIN_PASSWORD=%CONTEMAIL%\r\n"},
                {kx::kSimtel16Site, "USE_FTP_UPLOAD=1\r\nLOGIN_PASSWORD=%CONTEMAIL%\r\n"}});
        // A value none of the files holds, so that a copy made merely by selecting the site would
        // show at once.
        d.state->simtelPassword = "held";
        QVERIFY(d.page->SelectSite(site));
        // Only looking at a site changes nothing the close would write.
        QCOMPARE(Q(d.state->simtelPassword), QString("held"));
        d.Replace("EB_LoginPasswordEdit", "typed");
        QCOMPARE(Q(d.state->simtelPassword), follows ? QString("typed") : QString("held"));
        // Any later edit keeps them in step.
        d.Type("EB_FTPServerEdit", "x");
        QCOMPARE(Q(d.state->simtelPassword), follows ? QString("typed") : QString("held"));
    }

    void newSiteAsksAgainUntilANameIsUsable() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", "", {}}});
        QVERIFY(d.page->SelectSite("Beta"));
        // The queue is used from the front, one entry for each name dialog. The last entry,
        // std::nullopt, stands for a dialog that was cancelled and is what ends the loop.
        prompt.names = {QString("Beta"), QString("   "), QString("a/b"), std::nullopt};
        d.Click("EB_AddNewSiteBtn");
        // Four dialogs and two errors: "Beta" is a duplicate and gives an error, the blanks give
        // none, "a/b" is not a valid name and gives an error, and the fourth dialog is cancelled.
        // A "/" could not stand in a name that becomes part of a file path.
        QCOMPARE(prompt.shown.size(), 6);
        QCOMPARE(
            prompt.shown.mid(0, 3),
            (QStringList{
                "NAME: New Site Name:",
                "ERROR: SITE NAME DUPLICATE | The site name you entered is already on the list!",
                "NAME: New Site Name:"}));
        // Blanks only: asked again without a word.
        QCOMPARE(prompt.shown[3], QString("NAME: New Site Name:"));
        QVERIFY(prompt.shown[4].startsWith("ERROR: " + QString(kx::kInvalidNameTitle) + " | "));
        QCOMPARE(prompt.shown[5], QString("NAME: New Site Name:"));
        QCOMPARE(Items(d.sites()), QStringList{"Beta"});
        QCOMPARE(d.sites()->currentText(), QString("Beta"));
        QVERIFY(d.get("ContributeBtn")->isHidden());
        QVERIFY(d.state->engineSaved);

        // Ok with an empty field ends the command as well; another letter
        // case is another name.
        prompt.shown.clear();
        // One entry for each of the two clicks below. An empty name ends the command after a
        // single dialog, whereas the three blanks above led to another one.
        prompt.names = {QString(""), QString("BETA")};
        d.Click("EB_AddNewSiteBtn");
        QCOMPARE(prompt.shown, QStringList{"NAME: New Site Name:"});
        d.Click("EB_AddNewSiteBtn");
        QCOMPARE(Items(d.sites()), (QStringList{"Beta", "BETA"}));
        QCOMPARE(d.sites()->currentText(), QString("BETA"));
    }

    // Deletes the middle one of three sites, then the rest, down to an empty list.
    void deleteSite() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Alpha", "SITES_WEB_URL=http://alpha.test\r\n"},
                {"Beta",
                 kAllGroupsOn,
                 {{"sites/Beta HTTP_NEW.scp", "a=1\r\n"}, {"cat/Beta Cat1.cat", "1\">One\r\n"}}},
                {"Gamma", ""}});
        QVERIFY(d.page->SelectSite("Beta"));
        // Leaves an unsaved edit. Deleting must not ask about saving it, which the exact list of
        // prompts below shows: the one question is whether to delete.
        d.Type("EB_SitesWebUrlEdit", "edited");

        prompt.answers = {Answer::No};
        d.Click("EB_DeleteSiteBtn");
        QCOMPARE(prompt.shown, QStringList{"ASK: Delete This Site ?"});
        QVERIFY(kxtest::Exists(d.SitePath("Beta.ini")));
        QCOMPARE(Items(d.sites()).size(), 3);

        prompt.answers = {Answer::Yes};
        d.Click("EB_DeleteSiteBtn");
        // The settings, the scripts and the categories go together; a file left behind would turn
        // up again in a new site of the same name.
        for (const std::string& file : {d.SitePath("Beta.ini"), d.SitePath("Beta HTTP_NEW.scp"),
                                        d.root + "cat/Beta Cat1.cat"})
            QVERIFY2(!kxtest::Exists(file), file.c_str());
        QCOMPARE(kxtest::ReadBytes(d.SitePath("Sites.dat")), std::string("Alpha\r\nGamma\r\n"));
        QCOMPARE(Items(d.sites()), (QStringList{"Alpha", "Gamma"}));
        // The page moves on to a site that is left, loads its fields and counts as saved, so the
        // edit of the deleted site is gone with it.
        QCOMPARE(d.sites()->currentText(), QString("Alpha"));
        QCOMPARE(d.line("EB_SitesWebUrlEdit")->text(), QString("http://alpha.test"));
        QVERIFY(d.state->engineSaved);

        // The last site gone, nothing is left to edit, save or delete.
        prompt.answers = {Answer::Yes, Answer::Yes};
        d.Click("EB_DeleteSiteBtn");
        d.Click("EB_DeleteSiteBtn");
        QVERIFY(Items(d.sites()).isEmpty());
        QCOMPARE(kxtest::ReadBytes(d.SitePath("Sites.dat")), std::string());
        QVERIFY(!d.get("TabSheet11")->isEnabled());
        QVERIFY(!d.get("EB_UpdateSiteBtn")->isEnabled());
        QVERIFY(!d.get("EB_DeleteSiteBtn")->isEnabled());
        QVERIFY(d.get("EB_AddNewSiteBtn")->isEnabled());
        prompt.shown.clear();
        // A disabled button would swallow a click, so the handlers are called directly. They must
        // do nothing by themselves when no site is loaded: no prompt, and no file written.
        d.page->EB_UpdateSiteBtnClick();
        d.page->EB_DeleteSiteBtnClick();
        QVERIFY(prompt.shown.isEmpty());
        QVERIFY(!kxtest::Exists(d.SitePath("Gamma.ini")));
    }

    // Opens the Field Translations dialog three times: Ok without a change, Ok after a change, and
    // Escape after changes.
    void fieldTranslations() {
        kxtest::ScriptedPrompter prompt;
        std::string emptied = "USE_HTTP_POST=1\r\n";
        // The keys are there but empty, which is not the same as missing: an empty translation has
        // to stay empty and not be filled with the standard word of its label.
        for (const auto& k : kx::kFieldTranslationKeys) emptied += std::string(k.key) + "=\r\n";
        Desk d({{"Beta", emptied}});
        QVERIFY(d.page->SelectSite("Beta"));

        OnModal([](QDialog* dlg) {
            QCOMPARE(dlg->windowTitle(), QString("Field Translations"));
            QStringList labels, texts;
            for (const auto& k : kx::kFieldTranslationKeys) {
                // The edit for a translation carries the settings key as its object name, so the
                // table of keys is enough to find it.
                auto* edit = dlg->findChild<QLineEdit*>(k.key);
                QVERIFY2(edit, k.key);
                texts << edit->text();
                for (auto* label : dlg->findChildren<QLabel*>())
                    if (label->buddy() == edit) labels << label->text();
            }
            QStringList values;
            for (const auto& k : kx::kFieldTranslationKeys) values << QString(k.value) + ":";
            QCOMPARE(labels, values);
            // The standard words appear in the labels alone; the edits show the empty values the
            // file gave.
            QCOMPARE(texts, QStringList(qsizetype(kx::kFieldTranslationCount), QString()));
            auto* ok = dlg->findChild<QPushButton*>("OkBtn");
            QCOMPARE(ok->text(), QString("&Ok"));
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        d.Click("EB_MatchUpFields");
        // Ok with nothing changed leaves the record as it was and is not an edit, so the site
        // still counts as saved.
        for (const auto& t : d.site().settings.translations) QCOMPARE(Q(t), QString());
        QVERIFY(d.state->engineSaved);

        // A change confirmed with Ok is an edit of the site: closing or
        // choosing another site would ask about it.
        OnModal([](QDialog* dlg) {
            QTest::keyClicks(dlg->findChild<QLineEdit*>("MUF_Dealer"), "Reseller");
            QTest::mouseClick(dlg->findChild<QPushButton*>("OkBtn"), Qt::LeftButton);
        });
        d.Click("EB_MatchUpFields");
        QVERIFY(!d.state->engineSaved);
        // Index 6 is the seventh entry, the place where the text from MUF_Dealer lands. The number
        // depends on the order of the translations, so a key put in before it would shift it.
        QCOMPARE(Q(d.site().settings.translations[6]), QString("Reseller"));
        d.Click("EB_UpdateSiteBtn");
        QVERIFY(d.state->engineSaved);
        QCOMPARE(d.Stored("Beta", "MUF_Dealer"), QString("Reseller"));

        // Closed with Escape, the fields still become the translations, as
        // an edit of the site.
        OnModal([](QDialog* dlg) {
            QLineEdit* dealer = dlg->findChild<QLineEdit*>("MUF_Dealer");
            // Emptying one field and filling another shows that Escape carries over removals as
            // well as new text.
            dealer->clear();
            auto* author = dlg->findChild<QLineEdit*>("MUF_Author");
            QTest::keyClicks(author, "Programmer");
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        d.Click("EB_MatchUpFields");
        QVERIFY(!d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        // Goes through the complete set: MUF_Author holds "Programmer" and the others are empty,
        // MUF_Dealer among them. They compare equal to "" and not to "<missing>", so an emptied
        // translation keeps its key in the file.
        for (const auto& k : kx::kFieldTranslationKeys)
            QCOMPARE(d.Stored("Beta", k.key),
                     QString(std::string_view(k.key) == "MUF_Author" ? "Programmer" : ""));
    }

    // "lines" matches the memos that accept Enter, as in enterKey; the part of the test with two
    // lines would fail for the HTTP scripts.
    void scriptCheck_data() {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("lines");  // the memo takes line breaks
        QTest::newRow("HTTP new") << "EB_NewSubmissionMemo"
                                  << "EB_HTTPNew_ScriptCheck" << false;
        QTest::newRow("HTTP update") << "EB_UpdateSubmissionMemo"
                                     << "EB_HTTPUpdate_ScriptCheck" << false;
        QTest::newRow("FTP") << "EB_FileScriptMemo"
                             << "EB_FTPScriptCheck" << true;
        QTest::newRow("e-mail new") << "EB_Email_NewSubmissionScriptMemo"
                                    << "EB_EMailNew_ScriptCheck" << true;
        QTest::newRow("e-mail update") << "EB_Email_UpdateSubmissionScriptMemo"
                                       << "EB_EMailUpdate_ScriptCheck" << true;
    }
    void scriptCheck() {
        QFETCH(QString, memo);
        QFETCH(QString, button);
        QFETCH(bool, lines);
        kxtest::ScriptedPrompter prompt;
        std::map<std::string, std::string> files;
        // The saved scripts hold a variable that appears in none of the expected results, so a
        // button that read the file instead of the memo would give itself away.
        for (const char* end : kScriptFileEnds)
            files[std::string("sites/Beta") + end] = "%SAVEDFILE%\r\n";
        Desk d({{"Beta", kAllGroupsOn, files}});
        QVERIFY(d.page->SelectSite("Beta"));
        const QString company = Q(d.state->profiles().company.name);

        // The text on screen, not the saved file, as Save Site will write
        // it: its last line ended.
        d.Replace(memo, "by %COMPNAME% for %SITENAME%");
        // With the company name from the Desk this is "by Acme Tools for Beta" and a line end that
        // was not typed.
        QCOMPARE(ScriptCheckShown(d, button), "by " + company + " for Beta\n");
        d.Replace(memo, "%COMPNAME% %NOSUCHVAR%");
        // One unknown name replaces the whole output, the part already expanded included, and the
        // message puts that name in brackets.
        QCOMPARE(ScriptCheckShown(d, button), QString("Script Error! -> [NOSUCHVAR]"));
        if (lines) {
            d.Replace(memo, "");
            d.TypeLines(memo, {"first %COMPNAME%", "second"});
            QCOMPARE(ScriptCheckShown(d, button), "first " + company + "\nsecond\n");
        }
        // Checked before the save below on purpose: in the FTP row that save has a script but no
        // Filename, which brings up a message.
        QVERIFY(prompt.shown.isEmpty());
        // A "%" that ends the editor's text is followed by a line end in the
        // file: Test Script refuses it as the engine check of the saved
        // site does.
        d.Replace(memo, "rate=50%");
        const QString shown = ScriptCheckShown(d, button);
        QVERIFY2(shown.startsWith("Script Error!"), qPrintable(shown));
        d.Click("EB_UpdateSiteBtn");
        // Built after the save from the same company, application and site the page works with, so
        // both checks expand the script with the same values.
        kx::ScriptExpander expander(
            {d.state->profiles().company, d.state->profiles().app, d.site()});
        std::vector<kx::ScriptFailure> failures;
        // The return value says that the check could be carried out; what it found is in the list.
        // For the "%" at the end of the text the list must not be empty.
        QVERIFY(kx::CheckAllScripts(d.gw->Engines(), {"Beta"}, expander, failures));
        QVERIFY2(!failures.empty(), "the engine check passed what Test Script refused");
    }

    // One control of each sort, as their edits may reach the flag by different ways: a line, a
    // memo, a radio button, a check box. An empty "typed" column makes the test click instead of
    // type.
    void engineSavedFollowsEditsAndSaves_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");  // empty: a click
        QTest::newRow("line") << "EB_EmailSubjectEdit"
                              << "s";
        QTest::newRow("password") << "EB_LoginPasswordEdit"
                                  << "p";
        QTest::newRow("categories") << "EB_CatagoriesMemo1"
                                    << "c";
        QTest::newRow("script") << "EB_UpdateSubmissionMemo"
                                << "u=1";
        QTest::newRow("site type") << "EB_TypeFreeRadio"
                                   << "";
        QTest::newRow("system") << "EB_32BitOnly"
                                << "";
        QTest::newRow("post") << "EB_PostType_GET"
                              << "";
        QTest::newRow("8+3") << "EB_Use8x3FileName"
                             << "";
        QTest::newRow("zip") << "EB_UseZipFileChk"
                             << "";
        QTest::newRow("attach") << "EB_AttachOther"
                                << "";
        QTest::newRow("group") << "EB_UseEmail"
                               << "";
        QTest::newRow("bytes") << "EB_KBytesRadio"
                               << "";
    }
    void engineSavedFollowsEditsAndSaves() {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        // Lowered by hand first, so that the true value found after SelectSite() must have been
        // set by loading the site and is not left over from the start.
        d.state->engineSaved = false;
        QVERIFY(d.page->SelectSite("Beta"));
        QVERIFY(d.state->engineSaved);
        if (typed.isEmpty())
            d.Click(control);
        else
            d.Type(control, typed);
        QVERIFY(!d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        QVERIFY(d.state->engineSaved);
    }

    // The page hands some work to others through signals. The test checks that each signal comes
    // once and carries the right script kind, field or site name.
    void requestsForLaterTools() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));

        QSignalSpy defaults(d.page.get(), &TSiteBuilderPage::defaultScriptRequested);
        const std::pair<const char*, ScriptKind> buttons[] = {
            {"Eb_FTPScriptDefaultBtn", ScriptKind::FtpNew},
            {"Eb_MailNewScriptDefaultBtn", ScriptKind::EmailNew},
            {"Eb_MailUpdateScriptDefaultBtn", ScriptKind::EmailUpdate},
        };
        for (const auto& [name, kind] : buttons) {
            d.Click(name);
            QCOMPARE(defaults.count(), 1);
            // takeFirst() also empties the spy, so the count of 1 is right for the next button as
            // well.
            QCOMPARE(defaults.takeFirst().at(0).value<ScriptKind>(), kind);
        }

        // "Variable List" on each field that may hold variables names it,
        // beside the field's own editing items, which still work.
        QSignalSpy variables(d.page.get(), &TSiteBuilderPage::variableListRequested);
        for (const char* name :
             {"EB_NewSubmissionMemo", "EB_UpdateSubmissionMemo", "EB_HTTP_NewScriptURLEdit",
              "EB_HTTP_UpdateScriptURLEdit", "EB_RemotePathEdit", "EB_LoginNameEdit",
              "EB_LoginPasswordEdit", "EB_FileScriptMemo", "EB_FileName", "EB_EmailSubjectEdit",
              "EB_Email_NewSubmissionScriptMemo", "EB_Email_UpdateSubmissionScriptMemo",
              "EB_EmailSubjectEdit_Update"}) {
            QWidget* field = d.get(name);
            d.ShowSheetOf(field);
            // A memo is a scroll area, and its viewport is the widget under the mouse, so the
            // context menu event has to be sent there; a line edit takes it directly.
            auto* area = qobject_cast<QAbstractScrollArea*>(field);
            QWidget* target = area ? area->viewport() : field;
            auto* line = qobject_cast<QLineEdit*>(field);
            auto* text = qobject_cast<QPlainTextEdit*>(field);
            QVERIFY2(line || text, name);
            // Setting the text as a whole clears the undo history in both kinds of field. The "!"
            // typed next is then the one edit that Undo can take back.
            if (line) line->setText("one two"), line->deselect();
            if (text) text->setPlainText("one\ntwo");
            field->setFocus();
            QTest::keyClicks(field, "!");  // an edit to undo
            QVERIFY2((line ? line->text() : text->toPlainText()).contains('!'), name);
            auto openMenu = [&] {
                // Gives back the menu only if it is showing. The menu stays open while the test
                // goes on, so it is hidden by hand after use, and opened again for the next item.
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                        target->mapToGlobal(QPoint(4, 4)));
                QApplication::sendEvent(target, &event);
                auto* menu = d.page->findChild<QMenu*>("PopupMenu1");
                return menu && menu->isVisible() ? menu : nullptr;
            };
            QMenu* menu = openMenu();
            QVERIFY2(menu, name);
            // An item as it reads, without its accelerator and key.
            auto plain = [](const QAction* a) { return a->text().section('\t', 0, 0).remove('&'); };
            QStringList items;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) items << plain(a);
            for (const char* standard : {"Undo", "Cut", "Copy", "Paste", "Select All"})
                QVERIFY2(items.contains(standard), qPrintable(QString(name) + ": " + items.join(", ")));
            QCOMPARE(items.first(), QString("Variable List"));
            QAction* item = menu->findChild<QAction*>("Mnu_Script");
            QVERIFY(item);
            QCOMPARE(item->text(), QString("Variable List"));
            item->trigger();
            menu->hide();
            QCOMPARE(variables.count(), 1);
            // The signal names the field the menu was opened on, so the receiver knows where a
            // chosen variable belongs.
            QCOMPARE(variables.takeFirst().at(0).value<QWidget*>(), field);

            auto choose = [&](const QString& caption) {
                QMenu* again = openMenu();
                QVERIFY2(again, name);
                QAction* chosen = nullptr;
                for (QAction* a : again->actions())
                    if (plain(a) == caption) chosen = a;
                // An item that is there but disabled would do nothing when triggered. Undo is
                // enabled here because of the typed "!".
                QVERIFY2(chosen && chosen->isEnabled(), qPrintable(caption));
                chosen->trigger();
                again->hide();
            };
            choose("Undo");
            QVERIFY2(!(line ? line->text() : text->toPlainText()).contains('!'), name);
            // Puts the field back to a known text, so the selection compared below does not depend
            // on how far Undo went.
            if (line) line->setText("one two");
            if (text) text->setPlainText("one\ntwo");
            choose("Select All");
            // QTextCursor gives the break between two paragraphs as U+2029 and not as a newline,
            // so the expected text of a memo has to contain that character.
            QCOMPARE(line ? line->selectedText() : text->textCursor().selectedText(),
                     line ? QString("one two") : QString("one") + QChar(0x2029) + "two");
        }
        // This field is not in the list above; it keeps the ordinary context menu.
        QCOMPARE(d.get("EB_FTPServerEdit")->contextMenuPolicy(), Qt::DefaultContextMenu);

        // Contribution: the Byte Format group's menu, and the button after
        // New Site.
        QSignalSpy contribute(d.page.get(), &TSiteBuilderPage::contributeRequested);
        auto* group = d.get("GroupBox3");
        auto* contributeMenu = d.page->findChild<QMenu*>("ContributePopupMenu");
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                group->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(group, &event);
        QVERIFY(contributeMenu->isVisible());
        QAction* contributeItem = contributeMenu->findChild<QAction*>("Mnu_Contribute");
        // The blank at the start belongs to the caption and must match.
        QCOMPARE(contributeItem->text(), QString(" Contribute Site To Talvoro"));
        contributeItem->trigger();
        contributeMenu->hide();
        // The fields typed into above are unsaved edits of Beta: New Site
        // asks about them before the new site takes their place.
        QVERIFY(!d.state->engineSaved);
        // With No the edits of Beta are dropped, and the command then goes on to ask for the name
        // of the new site.
        prompt.answers = {Answer::No};
        prompt.names = {QString("Alpha")};
        d.Click("EB_AddNewSiteBtn");
        QCOMPARE(prompt.Shown("ASK"),
                 QStringList{"ASK: Would you like to save Added/Changed Engine Info?"});
        d.Click("ContributeBtn");
        // One request from the menu while Beta was shown and one from the button with Alpha; each
        // carries the site that was current at that moment.
        QCOMPARE(contribute.count(), 2);
        QCOMPARE(contribute.at(0).at(0).toString(), QString("Beta"));
        QCOMPARE(contribute.at(1).at(0).toString(), QString("Alpha"));
    }

    // Every caption fits its control and every control the page area.
    // A site whose files cannot all be read is not shown half read, and
    // nothing can be saved over its files.
    void siteThatCannotBeReadIsNotOfferedForSaving() {
        kxtest::ScriptedPrompter prompt;
        std::map<std::string, std::string> files;
        // Each file gets a text of its own, for example "script FTP_NEW.scp", so the comparison at
        // the end would also notice two files swapped.
        for (const char* end : kScriptFileEnds)
            files[std::string("sites/Alpha") + end] = std::string("script") + end + "\r\n";
        Desk d({{"Alpha", kAllGroupsOn, files}, {"Beta", kAllGroupsOn}});
        // A file every read of fails, even for root: a link to the test's
        // own memory.
        const std::string blocked = d.SitePath("Alpha EMAIL_NEW.scp");
        // The ordinary file has to make room first, since symlink() fails when the name is taken.
        // Taking away read permission would not do, as root may read the file all the same.
        QVERIFY(kx::RemoveFile(blocked));
        QVERIFY(::symlink("/proc/self/mem", blocked.c_str()) == 0);
        // Taken off the list because the loop at the end reads the listed files back, and this one
        // can no longer be read.
        files.erase("sites/Alpha EMAIL_NEW.scp");

        QVERIFY(d.page->SelectSite("Beta"));
        // Returns true although the site could not be loaded: the result says that the name is on
        // the list, while the trouble with the file goes to the prompter.
        QVERIFY(d.page->SelectSite("Alpha"));
        QCOMPARE(prompt.Shown("ERROR"),
                 QStringList{"ERROR: The operation could not be completed | " + Q(kx::UnableToRead(blocked))});
        // Beta was shown before, so an empty selection, a disabled button and an empty memo mean
        // that the page let go of the old site and did not keep parts of the new one.
        QCOMPARE(d.sites()->currentIndex(), -1);
        QVERIFY(!d.get<QPushButton>("EB_UpdateSiteBtn")->isEnabled());
        QVERIFY(!d.get("TabSheet10")->isEnabled());
        QCOMPARE(d.memo("EB_NewSubmissionMemo")->toPlainText(), QString());

        // Called directly because the button is disabled. Nothing may be written, and the count
        // below shows that no second error comes up.
        d.page->EB_UpdateSiteBtnClick();
        for (const auto& [path, bytes] : files) QCOMPARE(kxtest::ReadBytes(d.root + path), bytes);
        QCOMPARE(prompt.Shown("ERROR").size(), 1);

        // Another site still loads and saves.
        QVERIFY(d.page->SelectSite("Beta"));
        QCOMPARE(d.sites()->currentText(), QString("Beta"));
        QVERIFY(d.get<QPushButton>("EB_UpdateSiteBtn")->isEnabled());
    }

    // A login password stored under another account's key: said once, kept
    // through saves, replaced by what the user types.
    void unreadablePasswordIsToldOnceAndKept() {
        kxtest::ScriptedPrompter prompt;
        kxtest::TempDir elsewhere;
        // A separate settings file in another directory gives this box a key of its own, so what
        // it seals cannot be opened with the settings of the workspace under test.
        kx::UserSettingsStore otherStore(elsewhere / "Kestrix.ini");
        kx::SecretBox otherBox(otherStore);
        std::string sealed;
        QVERIFY(otherBox.Protect("s3cret", sealed).ok);
        Desk d({{"Gamma", "USE_FTP_UPLOAD=1\r\nLOGIN_PASSWORD=" + sealed + "\r\n"},
                {"Other", "USE_FTP_UPLOAD=1\r\n"}});
        // Built for "Gamma" by the same function the page's notice comes from, so the test follows
        // a change in the wording.
        const QString told = "ERROR: A stored password cannot be read | " +
                             Q(kx::UnreadableLoginPasswordNotice("Gamma"));

        QVERIFY(d.page->SelectSite("Gamma"));
        QCOMPARE(prompt.Shown("ERROR"), QStringList{told});
        QCOMPARE(d.line("EB_LoginPasswordEdit")->text(), QString());
        QVERIFY(!d.line("EB_LoginPasswordEdit")->placeholderText().isEmpty());
        // Leaving and coming back reads the password again and fails again, but the notice must
        // not be repeated.
        QVERIFY(d.page->SelectSite("Other"));
        QVERIFY(d.page->SelectSite("Gamma"));
        QCOMPARE(prompt.Shown("ERROR"), QStringList{told});

        d.Type("EB_FTPServerEdit", "ftp.gamma.test");
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Gamma", "FTP_SERVER"), QString("ftp.gamma.test"));
        // An unrelated edit is saved while the password field is empty on screen. The sealed text
        // must be written back byte for byte; storing the empty field instead would lose a
        // password that is still good under its own key.
        QCOMPARE(d.Stored("Gamma", "LOGIN_PASSWORD"), Q(sealed));

        // Typing a password replaces the one that could not be read, and the hint in the field
        // goes away. After the save it can be read back like one the page stored itself.
        d.Type("EB_LoginPasswordEdit", "fresh");
        QVERIFY(d.line("EB_LoginPasswordEdit")->placeholderText().isEmpty());
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(Q(d.eb().ReadSettingsOf("Gamma").loginPassword), QString("fresh"));
        QCOMPARE(prompt.Shown("ERROR"), QStringList{told});
    }

    // "when offered" is the default and is stored by having no FTP_TLS key; the other two choices
    // are written out by name.
    void ftpEncryptionChoice() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}, {"Never", kAllGroupsOn + "FTP_TLS=never\r\n"}});
        auto* tls = d.get<QComboBox>("EB_FtpTlsCombo");
        QCOMPARE(Items(tls), (QStringList{"when offered", "required", "never"}));
        QVERIFY(d.page->SelectSite("Never"));
        QCOMPARE(tls->currentText(), QString("never"));
        // Coming from a site with "never", the box has to go back to the default for a site that
        // says nothing.
        QVERIFY(d.page->SelectSite("Beta"));
        QCOMPARE(tls->currentText(), QString("when offered"));

        d.ShowSheetOf(tls);
        tls->setFocus();
        QTest::keyClick(tls, Qt::Key_Down);
        QCOMPARE(tls->currentText(), QString("required"));
        QVERIFY(!d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "FTP_TLS"), QString("required"));

        QTest::keyClick(tls, Qt::Key_Up);
        d.Click("EB_UpdateSiteBtn");
        // Back at the default, the key is taken out of the file again instead of being written
        // with the default's name.
        QCOMPARE(d.Stored("Beta", "FTP_TLS"), QString("<missing>"));
        // The choice follows "Site Uses FTP Uploads" as the other FTP fields do.
        QVERIFY(tls->isEnabled());
        d.Click("EB_UseFTPUploadChk");
        QVERIFY(!tls->isEnabled());
        d.Click("EB_UseFTPUploadChk");
        // SSH has no TLS choice: off while the server is an sftp:// one, the
        // stored choice kept for when it is FTP again.
        d.Replace("EB_FTPServerEdit", "sftp://files.beta.test");
        QVERIFY(!tls->isEnabled());
        d.Replace("EB_FTPServerEdit", "ftp.beta.test");
        QVERIFY(tls->isEnabled());
        // Capital letters and a port still make it an SFTP server. The site is saved like this and
        // loaded again below, to show that the box is set by loading too and not just by typing.
        d.Replace("EB_FTPServerEdit", "SFTP://files.beta.test:2222");
        d.Click("EB_UpdateSiteBtn");
        QVERIFY(d.page->SelectSite("Never"));
        QVERIFY(tls->isEnabled());
        QVERIFY(d.page->SelectSite("Beta"));
        QVERIFY(!tls->isEnabled());
    }

    // Against a real sshd on 127.0.0.1 (see support/SshServer.h: root only).
    void trustHostKeyShowsTheFingerprintAndAsks() {
        kxtest::SshServer server;
        if (!server.Available()) QSKIP(server.WhyNot().c_str());
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Secure", "USE_FTP_UPLOAD=1\r\nFTP_SERVER=" + server.Url() + "\r\n"},
                {"Plain", "USE_FTP_UPLOAD=1\r\nFTP_SERVER=ftp.plain.test\r\n"}});
        const std::string knownHosts = d.root + "known_hosts";
        auto* button = d.get<QPushButton>("EB_TrustHostKeyBtn");
        QCOMPARE(button->text(), QString("Trust Host Key..."));
        // The answer comes after the click has returned, so the test keeps the event loop running
        // until something new was shown and the button is enabled again, which marks the end of
        // the work. The count from before the click is passed in, since old prompts stay in the
        // list.
        auto clickAndWait = [&](int shownBefore) {
            d.Click("EB_TrustHostKeyBtn");
            QTRY_VERIFY_WITH_TIMEOUT(prompt.shown.size() > shownBefore && button->isEnabled(), 30000);
        };

        QVERIFY(d.page->SelectSite("Plain"));
        // No wait is needed for a plain FTP server: it is refused before a connection is tried, so
        // the error is there when the click returns.
        d.Click("EB_TrustHostKeyBtn");
        QCOMPARE(prompt.Shown("ERROR").size(), 1);
        QVERIFY(prompt.Shown("ERROR")[0].startsWith("ERROR: NOT AN SFTP SERVER"));

        QVERIFY(d.page->SelectSite("Secure"));
        // Said No: the key is shown with its fingerprint and not written down.
        prompt.answers = {Answer::No};
        clickAndWait(int(prompt.shown.size()));
        const QStringList asked = prompt.Shown("ASK");
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains("ssh-ed25519 " + Q(server.Fingerprint())), qPrintable(asked[0]));
        QVERIFY(!kxtest::Exists(knownHosts));

        prompt.answers = {Answer::Yes};
        clickAndWait(int(prompt.shown.size()));
        // rfind() with position 0 tests the beginning of the text: host in brackets, port, then
        // the type of key. The brackets with the port belong to the known_hosts format for a port
        // other than the standard one.
        QVERIFY(kxtest::ReadBytes(knownHosts).rfind("[127.0.0.1]:" + std::to_string(server.Port()) + " ssh-ed25519 ", 0) == 0);
        // No answer is queued for this click, as a key that is already known leads to a message
        // and not to a question.
        clickAndWait(int(prompt.shown.size()));
        QVERIFY2(prompt.shown.last().startsWith("MESSAGE: ") && prompt.shown.last().contains("already trusted"),
                 qPrintable(prompt.shown.last()));

        // A new key on the same server is told as changed and never taken.
        const std::string trusted = kxtest::ReadBytes(knownHosts);
        QVERIFY(server.ChangeHostKey());
        clickAndWait(int(prompt.shown.size()));
        QVERIFY2(prompt.shown.last().startsWith("ERROR: HOST KEY CHANGED"), qPrintable(prompt.shown.last()));
        // The file must be the same byte for byte, so the old key was neither replaced nor joined
        // by the new one.
        QCOMPARE(kxtest::ReadBytes(knownHosts), trusted);
        // Both answers were used, one by each question.
        QVERIFY(prompt.answers.empty());
    }

    // The texts a reply is checked for: shown per site, an edit that asks
    // to be saved, stored as typed, and gone from the file once emptied;
    // the site's scripts and field translations stay as they were.
    void replyCheckFields() {
        kxtest::ScriptedPrompter prompt;
        // The translation and the script are there to be left alone: the test edits neither and
        // compares them again after the save.
        Desk d({{"Beta", kAllGroupsOn + "MUF_Windows95=Win95\r\n", {{"sites/Beta HTTP_NEW.scp", "a=%APPNAME%\r\n"}}},
                {"Checked", kAllGroupsOn + "HTTP_SUCCESS_TEXT=Thank you\r\n"}});
        std::map<QString, QString> labelled;
        for (auto* label : d.page->findChildren<QLabel*>())
            if (label->buddy()) labelled[label->text()] = label->buddy()->objectName();
        QCOMPARE(labelled["Reply must contain:"], QString("EB_HTTP_SuccessTextEdit"));
        QCOMPARE(labelled["Reply must not contain:"], QString("EB_HTTP_FailureTextEdit"));
        QVERIFY(d.page->SelectSite("Checked"));
        QCOMPARE(d.line("EB_HTTP_SuccessTextEdit")->text(), QString("Thank you"));
        // Selected after a site that has a text, so the empty fields show that the old text was
        // cleared and not carried over.
        QVERIFY(d.page->SelectSite("Beta"));
        QCOMPARE(d.line("EB_HTTP_SuccessTextEdit")->text(), QString());
        QCOMPARE(d.line("EB_HTTP_FailureTextEdit")->text(), QString());
        QVERIFY(d.get("EB_HTTP_FailureTextEdit")->isEnabled());
        const QString script = d.memo("EB_NewSubmissionMemo")->toPlainText();

        d.Type("EB_HTTP_FailureTextEdit", "Error: ");
        d.line("EB_HTTP_FailureTextEdit")->insert(QString::fromUtf8("\u00E9chec"));  // keyClicks takes ASCII only
        QVERIFY(!d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        QVERIFY(d.state->engineSaved);
        QCOMPARE(d.Stored("Beta", "HTTP_FAILURE_TEXT"), QString("Error: \u00E9chec"));
        // A text that is empty has no key at all. This differs from the field translations, where
        // an empty one keeps its key.
        QCOMPARE(d.Stored("Beta", "HTTP_SUCCESS_TEXT"), QString("<missing>"));
        QCOMPARE(d.Stored("Beta", "MUF_Windows95"), QString("Win95"));
        QCOMPARE(d.memo("EB_NewSubmissionMemo")->toPlainText(), script);
        QCOMPARE(kxtest::ReadBytes(d.SitePath("Beta HTTP_NEW.scp")), std::string("a=%APPNAME%\r\n"));

        d.Replace("EB_HTTP_FailureTextEdit", "");
        QVERIFY(!d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "HTTP_FAILURE_TEXT"), QString("<missing>"));
        QVERIFY(d.page->SelectSite("Checked"));
        QCOMPARE(d.line("EB_HTTP_SuccessTextEdit")->text(), QString("Thank you"));
    }

    // Works like the TLS choice: "Windows-1252" is the default and is stored as no key, and
    // "UTF-8" is written by name.
    void httpCharsetChoice() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}, {"Utf", kAllGroupsOn + "HTTP_CHARSET=UTF-8\r\n"}});
        auto* charset = d.get<QComboBox>("EB_HttpCharsetCombo");
        QCOMPARE(Items(charset), (QStringList{"Windows-1252", "UTF-8"}));
        QVERIFY(d.page->SelectSite("Utf"));
        QCOMPARE(charset->currentText(), QString("UTF-8"));
        QVERIFY(d.page->SelectSite("Beta"));
        QCOMPARE(charset->currentText(), QString("Windows-1252"));

        d.ShowSheetOf(charset);
        charset->setFocus();
        QTest::keyClick(charset, Qt::Key_Down);
        QCOMPARE(charset->currentText(), QString("UTF-8"));
        QVERIFY(!d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "HTTP_CHARSET"), QString("UTF-8"));

        QTest::keyClick(charset, Qt::Key_Up);
        // Choosing the default again removes the key, and the other site, looked at afterwards,
        // keeps its own.
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "HTTP_CHARSET"), QString("<missing>"));
        QVERIFY(d.page->SelectSite("Utf"));
        QCOMPARE(charset->currentText(), QString("UTF-8"));
    }

    // Off is stored by leaving the key out, not as "0" the way the group boxes do, so the last
    // check expects "<missing>".
    void formWithFilesChoice() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}, {"Files", kAllGroupsOn + "HTTP_MULTIPART=1\r\n"}});
        auto* box = d.get<QCheckBox>("EB_HttpMultipartChk");
        QCOMPARE(box->text(), QString("Send as a form with files"));
        QVERIFY(d.page->SelectSite("Files"));
        QVERIFY(box->isChecked());
        QVERIFY(d.page->SelectSite("Beta"));
        QVERIFY(!box->isChecked());
        d.Click("EB_HttpMultipartChk");
        QVERIFY(!d.state->engineSaved);
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "HTTP_MULTIPART"), QString("1"));
        d.Click("EB_HttpMultipartChk");
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "HTTP_MULTIPART"), QString("<missing>"));
    }

    void fileNameSuggestionIsWrittenOnlyWhenAsked() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));
        // An empty Filename looks empty: nothing grey that reads as a value.
        QCOMPARE(d.line("EB_FileName")->text(), QString());
        QCOMPARE(d.line("EB_FileName")->placeholderText(), QString());
        QCOMPARE(d.get<QAbstractButton>("EB_FileNameSuggestBtn")->text(),
                 QString("Use %APPNAME%.TXT"));
        d.Click("EB_FileNameSuggestBtn");
        QCOMPARE(d.line("EB_FileName")->text(), QString("%APPNAME%.TXT"));
        QVERIFY(!d.state->engineSaved);
        // A Filename without a script would bring up a message on saving. With a script typed in,
        // the check below can ask for no prompts at all.
        d.Type("EB_FileScriptMemo", "Name: %APPNAME%");
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(d.Stored("Beta", "FTP_FILENAME"), QString("%APPNAME%.TXT"));
        QVERIFY(prompt.shown.isEmpty());
    }

    // The added text file needs both a script and a name. Each row fills in one of the two and
    // gives a piece of the message that names the missing one.
    void saveSiteWarnsOfAnAddedTextFileThatCannotGoOut_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("warning");
        QTest::newRow("script without name")
            << "EB_FileScriptMemo" << "Name: %APPNAME%" << "script but no Filename";
        QTest::newRow("name without script")
            << "EB_FileName" << "info.txt" << "Filename \"info.txt\" but no script";
    }
    void saveSiteWarnsOfAnAddedTextFileThatCannotGoOut() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, warning);
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));
        d.Type(field, typed);
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(prompt.shown.size(), 1);
        QVERIFY2(prompt.shown[0].startsWith("MESSAGE: The site \"Beta\"") &&
                     prompt.shown[0].contains(warning),
                 qPrintable(prompt.shown[0]));
        // Told, and saved all the same.
        QVERIFY(d.state->engineSaved);
        // When the name was not typed, the key is in the file with an empty value, hence "" and
        // not "<missing>".
        QCOMPARE(d.Stored("Beta", "FTP_FILENAME"), field == "EB_FileName" ? typed : QString());
        std::string script;
        // An empty script has no file, so the file is read just in the row that typed one; in the
        // other row the text stays empty, as expected below.
        if (field == "EB_FileScriptMemo")
            QVERIFY(kx::ReadFileBytes(d.eb().ScriptPath("Beta", ScriptKind::FtpNew), script));
        // Saving ends the last line with CR LF, and trimmed() takes it off again for the
        // comparison.
        QCOMPARE(Q(script).trimmed(), field == "EB_FileScriptMemo" ? typed : QString());
    }

    // The answer travels as an int and is cast back in the test. "stored" is what the path must be
    // after that answer.
    void saveSiteOffersTheFinalSlashOfTheRemotePath_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("stored");
        QTest::newRow("yes") << int(Answer::Yes) << "incoming/";
        QTest::newRow("no") << int(Answer::No) << "incoming";
    }
    void saveSiteOffersTheFinalSlashOfTheRemotePath() {
        QFETCH(int, answer);
        QFETCH(QString, stored);
        kxtest::ScriptedPrompter prompt;
        Desk d({{"Beta", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("Beta"));
        d.Type("EB_RemotePathEdit", "incoming");
        prompt.answers = {Answer(answer)};
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(prompt.Shown("ASK:").size(), 1);
        // The path and the file name are simply joined, so "incoming" and "file.zip" would make
        // "incomingfile.zip". The question shows this result beside the path with the slash it
        // offers.
        QVERIFY2(prompt.shown[0].contains("\"incomingfile.zip\"") &&
                     prompt.shown[0].contains("\"incoming/\"?"),
                 qPrintable(prompt.shown[0]));
        QCOMPARE(d.Stored("Beta", "REMOTE_PATH"), stored);
        // The field has to follow what was stored; with the old text left in it, the next save
        // would ask again.
        QCOMPARE(d.line("EB_RemotePathEdit")->text(), stored);
        QVERIFY(d.state->engineSaved);
        // A path that ends in "/" is not asked about again.
        d.Type("EB_RemotePathEdit", "/");
        d.Click("EB_UpdateSiteBtn");
        QCOMPARE(prompt.Shown("ASK:").size(), 1);
    }

    // The long site name and the contribution button, which shows only after a new site is made,
    // fill the page as far as it goes.
    void nothingClipped() {
        kxtest::ScriptedPrompter prompt;
        Desk d({{"A site with a rather long name for a site", kAllGroupsOn}});
        QVERIFY(d.page->SelectSite("A site with a rather long name for a site"));
        prompt.names = {QString("Alpha")};
        d.Click("EB_AddNewSiteBtn");  // shows ContributeBtn too
        QTabWidget* tabs = d.page->PageControl3();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Rendering the page into an image makes Qt finish the layout of the sheet just
            // brought forward, so the sizes checked next are the final ones.
            QVERIFY(!d.page->grab().isNull());
            const QStringList clipped = kxtest::ClippedCaptions(d.page.get());
            QVERIFY2(clipped.isEmpty(), qPrintable(tabs->tabText(i) + ": " + clipped.join("; ")));
            // Counts the visible labels and buttons, adding one for each. Without it a sheet that
            // showed nothing would pass, having no clipped captions either.
            int checked = 0;
            for (QWidget* w : d.page->findChildren<QWidget*>())
                checked += w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w));
            QVERIFY(checked > 5);
        }
    }
};

// Makes the QApplication that widgets need and runs the slots of the class. The class is declared
// in a source file and not in a header, so its generated moc code has to be included below.
QTEST_MAIN(SiteBuilderTest)
#include "SiteBuilderTest.moc"
