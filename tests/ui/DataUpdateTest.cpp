// The site data update dialog driven as a user drives it, against a
// static-file server on 127.0.0.1 (tests/servers/file_server.py): a whole
// update with the dialog's display, refused downloads that keep it open,
// closing it during an update, the restart after it, and its layout.
#include <QApplication>
#include <QLCDNumber>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/LocalServer.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/ZipArchive.h"
#include "ui/AppState.h"
#include "ui/DataUpdateForm.h"
#include "workspace/Settings.h"
#include "workspace/SimtelPassword.h"
#include "workspace/Workspace.h"
// GCC 12 takes the copy of an optional QString in the scripted prompter for
// a read of uninitialised memory; it is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "ScriptedPrompter.h"
#pragma GCC diagnostic pop
#include "support/TestSupport.h"
#include "support/Widgets.h"

namespace fs = std::filesystem;
using kx::ui::AppState;
using kx::ui::Tgeteng;
using kxtest::LocalServer;
using kxtest::ReadBytes;
using kxtest::WriteBytes;

using kxtest::ClippedCaptions;

namespace {

// In milliseconds. It serves as the limit for the waits on an update and as the delay after which
// a stuck modal dialog is rejected, so a hang turns into a failed test.
constexpr int kRunWait = 30000;

// Reads the bytes as UTF-8, which is what fromStdString expects.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A workspace with a site and its category file, and the file server over
// a directory that holds a good archive, an error page and the first half
// of the archive.
struct Workspace {
    // Declared first because www and log are built from it. Members are destroyed in reverse
    // order, so the server goes before the state, the state before the gw it was built on, and the
    // directory last of all.
    kxtest::TempDir dir;
    std::string www = dir / "www/";
    std::string log = dir / "requests.log";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LocalServer> server;
    // Kept as a member because Installed compares the installed file with it byte for byte. Build
    // adds lines until it holds at least 400000 bytes; the number in each line jumps about (0,
    // 7919, 15838, ..., and 2944 for i = 13, where 102947 wraps at 100003), so the text does not
    // compress to almost nothing.
    std::string script;

    // Has to succeed before any other method is used: gw, state and server are null until it has
    // run. It returns false at the first step that fails, and the tests stop there through
    // QVERIFY.
    bool Build() {
        fs::create_directories(www);
        if (!kx::CreateDir(dir / "ws/")) return false;
        gw = std::make_unique<kx::TGWide>(dir / "ws/", dir / "user.ini");
        if (!gw->InitWorkspace()) return false;
        state = std::make_unique<AppState>(*gw);
        // The old contents differ from the ones packed below, so a test can tell a replaced file
        // from one left alone. There is no old script, so its mere presence shows that something
        // was copied.
        WriteBytes(gw->SitesDir + "X.ini", "old settings");
        WriteBytes(gw->CategoriesDir + "X Cat1.cat", "old categories");

        // Big enough to arrive in several pieces.
        for (int i = 0; script.size() < 400000; ++i) script += "Line " + std::to_string(i * 7919 % 100003) + "\r\n";
        WriteBytes(dir / "pack/X.ini", "new settings");
        WriteBytes(dir / "pack/X HTTP_NEW.scp", script);
        WriteBytes(dir / "pack/X Cat1.cat", "new categories");
        // The entries are stored by base name, so the category file lies beside the other two in
        // the archive. The update itself has to sort it into CategoriesDir, which Installed
        // checks.
        if (!kx::ZipCreate(www + "kxsites.zip",
                           {dir / "pack/X.ini", dir / "pack/X HTTP_NEW.scp", dir / "pack/X Cat1.cat"}))
            return false;
        WriteBytes(www + "page.zip", "<html><body>Not here</body></html>\r\n");
        const std::string whole = ReadBytes(www + "kxsites.zip");
        // A zip archive keeps its directory of entries at the end, so the first half has none and
        // cannot be opened, although the file itself downloads completely.
        WriteBytes(www + "half.zip", whole.substr(0, whole.size() / 2));
        WriteBytes(dir / "left-out/kxsites.zip.bak", "named like the archive");
        // A readable archive whose single entry is one the update leaves out. It separates
        // "nothing to copy" from "not an archive".
        if (!kx::ZipCreate(www + "excluded.zip", {dir / "left-out/kxsites.zip.bak"})) return false;

        // Started after the files are in place. It serves www as its root and writes the log that
        // Requests counts.
        server = std::make_unique<LocalServer>("file_server.py",
                                               std::vector<std::string>{"--root", www, "--log", log});
        // Url asks the server for its port, so this cannot move above the line that creates the
        // server.
        state->settings.updateUrl = Url("/kxsites.zip");
        state->settings.httpTimeOut = 20;
        return true;
    }

    // The path must begin with a slash, since nothing is put between it and the port. Only valid
    // after Build.
    std::string Url(const std::string& path) const { return "http://" + server->HostPort() + path; }

    // Counts the lines of the server's log, one per request. A log that does not exist yet fails
    // the first getline and gives 0, so tests that expect no request can call this too.
    int Requests() const {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }

    // True only when all three files carry the new contents and the category file was not also
    // dropped into SitesDir.
    bool Installed() const {
        return ReadBytes(gw->SitesDir + "X.ini") == "new settings" &&
               ReadBytes(gw->SitesDir + "X HTTP_NEW.scp") == script &&
               ReadBytes(gw->CategoriesDir + "X Cat1.cat") == "new categories" &&
               !fs::exists(gw->SitesDir + "X Cat1.cat");
    }
    // The counterpart of Installed. When only some of the three files have been replaced, neither
    // of the two holds, so a half-finished copy fails whichever one a test asks for.
    bool Untouched() const {
        return ReadBytes(gw->SitesDir + "X.ini") == "old settings" &&
               !fs::exists(gw->SitesDir + "X HTTP_NEW.scp") &&
               ReadBytes(gw->CategoriesDir + "X Cat1.cat") == "old categories";
    }
    // Looks at the top level only and accepts subdirectories; one plain file makes it false. The
    // directory itself must exist, or the iterator throws.
    bool UpdateDirEmpty() const {
        for (const auto& e : fs::directory_iterator(gw->UpdatesDir))
            if (!e.is_directory()) return false;
        return true;
    }
};

// An archive of entries stored under exactly the names given (libzip's
// helpers here take files by their base names), written with Python's
// zipfile.
bool ZipExactly(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
    // With -c, Python's sys.argv[0] is "-c", so the archive is argv[1] and the pairs start at 2:
    // argv[2] is the first name, argv[3] its contents. No shell is involved, so blanks, tabs and
    // backslashes in names arrive unchanged. A Python that cannot be started or that raises an
    // error gives a nonzero result, hence false.
    QStringList args{"-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "    for i in range(2, len(sys.argv), 2): z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                     Q(archive)};
    for (const auto& [name, bytes] : entries) args << Q(name) << Q(bytes);
    return QProcess::execute("/usr/bin/python3", args) == 0;
}

QStringList ListItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

// Each test builds its own Workspace, so no files, settings or request counts carry over. The
// prompter is created before the dialog because the dialog's constructor can already report an
// error; it records every box in shown and answers file dialogs from files.
class DataUpdateTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the network setup is done before any
    // dialog starts a download.
    void initTestCase() { kx::NetGlobalInit(); }

    void startUpdateDownloadsInstallsAndCloses() {
        Workspace w;
        QVERIFY(w.Build());
        WriteBytes(w.gw->UpdatesDir + "Leftover.ini", "from an earlier update");
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        // Checked before the dialog is shown or started: constructing it is what clears the
        // directory. A file left there could otherwise be copied into the workspace along with the
        // new data.
        QVERIFY(!fs::exists(w.gw->UpdatesDir + "Leftover.ini"));
        dialog.show();

        QCOMPARE(dialog.windowTitle(), QString("Update Data Files"));
        QCOMPARE(dialog.Label4()->text(), QString("Status:"));
        QCOMPARE(dialog.Label3()->text(), QString("% Complete"));
        QCOMPARE(dialog.Button1()->text(), QString("Start Update"));
        QCOMPARE(dialog.Percent()->digitCount(), 3);
        QCOMPARE(dialog.Percent()->intValue(), 0);
        QCOMPARE(dialog.Url(), Q(w.Url("/kxsites.zip")));
        QCOMPARE(dialog.DiskFile(), Q(w.gw->UpdatesDir + "kxsites.zip"));

        QTest::mouseClick(dialog.Button1(), Qt::LeftButton);
        // These checks come straight after the click, before the test runs the event loop again,
        // so they see the dialog with its update still under way.
        QVERIFY(dialog.Busy());
        QVERIFY(!dialog.Button1()->isEnabled());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        // A second start while one runs is refused.
        dialog.Button1Click();

        // The macro runs the event loop while it waits. A plain sleep would not do, because the
        // dialog could not take in the update's progress or its end.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpdateDone(), kRunWait);
        QCOMPARE(prompter.shown, QStringList{"MESSAGE: Data File Update Complete"});
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Percent()->intValue(), 100);
        QCOMPARE(dialog.Label4()->text(), QString("Data Update Complete"));
        QVERIFY(!dialog.Busy());
        // Override cursors form a stack, so null means that each one set has been restored. A
        // refused second start that had set another would show up here.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(w.Installed());
        QVERIFY(w.UpdateDirEmpty());
        QVERIFY(!fs::exists(w.gw->SitesDir + "Leftover.ini"));
        // The second Button1Click above would have left a second line in the log had it started a
        // download.
        QCOMPARE(w.Requests(), 1);
    }

    // Qt Test pairs this with the test of the same name and runs that once per row. The cause is
    // only a part of the expected error text.
    void refusedDownloadKeepsTheDialogOpen_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cause");
        QTest::newRow("status 404") << "/status/404" << "HTTP status 404";
        QTest::newRow("error page") << "/page.zip" << "not a valid site data archive";
        QTest::newRow("half an archive") << "/half.zip" << "not a valid site data archive";
        // Here the transfer itself breaks off, so the error is about the download. The half
        // archive above arrives whole and is refused only when it is opened.
        QTest::newRow("cut download") << "/cut/kxsites.zip" << "could not be downloaded";
        QTest::newRow("nothing to copy") << "/excluded.zip" << "leave out every file";
    }

    void refusedDownloadKeepsTheDialogOpen() {
        QFETCH(QString, path);
        QFETCH(QString, cause);
        Workspace w;
        QVERIFY(w.Build());
        w.state->settings.updateUrl = w.Url(path.toStdString());
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        dialog.show();

        dialog.Button1Click();
        // Waits for Busy to drop rather than for UpdateDone, which stays false after a refusal and
        // would only run into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), kRunWait);
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY2(prompter.shown[0].startsWith("ERROR: ") && prompter.shown[0].contains(cause),
                 qPrintable(prompter.shown[0]));
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.UpdateDone());
        QVERIFY(dialog.Button1()->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(w.Untouched());
        QVERIFY(w.UpdateDirEmpty());

        // The user may try again, and this time it works.
        w.state->settings.updateUrl = w.Url("/kxsites.zip");
        // The address was changed while the dialog was open; a start reads the setting afresh, so
        // no new dialog is needed.
        QTest::mouseClick(dialog.Button1(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpdateDone(), kRunWait);
        // The list was not cleared, so the first entry is still the error and the second is the
        // message from the retry.
        QCOMPARE(prompter.shown.size(), 2);
        QCOMPARE(prompter.shown[1], QString("MESSAGE: Data File Update Complete"));
        QVERIFY(w.Installed());
    }

    // Install from File takes an archive on this computer the way Start
    // Update takes a download: the same install, no request, the picked
    // file left as it was. Cancel in the file dialog does nothing; a file
    // that is no archive is refused with the dialog kept open.
    void installFromAFileTheUserPicked() {
        Workspace w;
        QVERIFY(w.Build());
        const std::string picked = w.dir / "My Files/sites backup.zip";
        fs::create_directories(w.dir / "My Files");
        fs::copy_file(w.www + "kxsites.zip", picked);
        // Read before the install, to be compared at the end: the update empties its own directory
        // but must not move, change or delete the user's file.
        const std::string bytes = ReadBytes(picked);
        WriteBytes(w.dir / "My Files/notes.zip", "not an archive");
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        dialog.show();
        QVERIFY(dialog.FileBtn()->isVisible());
        QVERIFY(dialog.FileBtn()->isEnabled());

        // An empty optional plays the part of Cancel. The request for a file is still recorded, as
        // the OPEN line with title, filters and default suffix.
        prompter.files.push_back(std::nullopt);
        QTest::mouseClick(dialog.FileBtn(), Qt::LeftButton);
        QVERIFY(!dialog.Busy());
        QCOMPARE(prompter.shown,
                 QStringList{"OPEN: Install Site Data Archive | Site data archives (*.zip);;All files (*) | zip"});
        QVERIFY(w.Untouched());

        prompter.shown.clear();
        prompter.files.push_back(Q(w.dir / "My Files/notes.zip"));
        QTest::mouseClick(dialog.FileBtn(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), kRunWait);
        // One entry for the file dialog and one for the error.
        QCOMPARE(prompter.shown.size(), 2);
        QVERIFY2(prompter.shown[1].startsWith("ERROR: ") && prompter.shown[1].contains("not a valid site data archive"),
                 qPrintable(prompter.shown[1]));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.FileBtn()->isEnabled());
        QVERIFY(w.Untouched());

        prompter.shown.clear();
        prompter.files.push_back(Q(picked));
        QTest::mouseClick(dialog.FileBtn(), Qt::LeftButton);
        QVERIFY(dialog.Busy());
        QVERIFY(!dialog.FileBtn()->isEnabled());
        QVERIFY(!dialog.Button1()->isEnabled());
        QCOMPARE(dialog.FromLabel()->text(), Q("From: " + picked));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpdateDone(), kRunWait);
        QCOMPARE(prompter.Shown("MESSAGE"), QStringList{"MESSAGE: Data File Update Complete"});
        QVERIFY(prompter.Shown("ERROR").isEmpty());
        QVERIFY(!dialog.isVisible());
        QVERIFY(w.Installed());
        QVERIFY(w.UpdateDirEmpty());
        QCOMPARE(ReadBytes(picked), bytes);
        // Nothing was asked of the server in any of the three attempts, although updateUrl pointed
        // at a good archive all along.
        QCOMPARE(w.Requests(), 0);
    }

    // The entries an update passes over are listed in the dialog, which
    // stays open after the install to show them; Close ends it as an
    // installed update. A refused archive lists its entries too.
    void passedOverEntriesAreListed_data() {
        QTest::addColumn<bool>("installs");
        QTest::newRow("installed") << true;
        QTest::newRow("refused") << false;
    }

    void passedOverEntriesAreListed() {
        QFETCH(bool, installs);
        Workspace w;
        QVERIFY(w.Build());
        // Each name leads out of the directory it would be unpacked in. In "sub/../../evil.ini"
        // one step goes down and two go up, which ends one level above the start. The last uses a
        // backslash as separator and holds a real tab.
        std::vector<std::pair<std::string, std::string>> entries = {
            {"../evil.ini", "out"}, {"sub/../../evil.ini", "out"}, {"..\\tab\tname.ini", "out"}};
        // With this entry there is something left to install. Without it every entry is passed
        // over and the archive is refused.
        if (installs) entries.push_back({"X.ini", "new settings"});
        const std::string archive = w.dir / "hostile.zip";
        QVERIFY(ZipExactly(archive, entries));
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        dialog.show();
        QVERIFY(!dialog.PassedOverList()->isVisible());
        const int heightBefore = dialog.height();

        prompter.files.push_back(Q(archive));
        dialog.FileBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), kRunWait);

        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.PassedOverList()->isVisible());
        // The names appear in archive order and as stored, except that the tab is written out as
        // the four characters \x09, so a control character cannot disturb the list.
        QCOMPARE(ListItems(dialog.PassedOverList()),
                 (QStringList{"../evil.ini", "sub/../../evil.ini", "..\\tab\\x09name.ini"}));
        QVERIFY(dialog.height() > heightBefore);
        QVERIFY2(ClippedCaptions(&dialog).isEmpty(), qPrintable(ClippedCaptions(&dialog).join("; ")));
        QVERIFY(!fs::exists(w.dir / "evil.ini"));
        if (!installs) {
            QVERIFY(!dialog.UpdateDone());
            QVERIFY(prompter.Shown("ERROR").size() == 1);
            QVERIFY(dialog.Button1()->isVisible() && dialog.Button1()->isEnabled());
            QVERIFY(!dialog.CloseBtn()->isVisible());
            QVERIFY(w.Untouched());
            // The next attempt starts with an empty list.
            w.state->settings.updateUrl = w.Url("/kxsites.zip");
            dialog.Button1Click();
            // Checked without waiting: the old list goes as soon as the next start is made, not
            // when its download ends.
            QVERIFY(!dialog.PassedOverList()->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(dialog.UpdateDone(), kRunWait);
            // Nothing was passed over this time, so the dialog closes by itself. The installed row
            // below has names to show and stays open until Close is pressed.
            QVERIFY(!dialog.isVisible());
            return;
        }
        QVERIFY(dialog.UpdateDone());
        QCOMPARE(prompter.shown, (QStringList{"OPEN: Install Site Data Archive | Site data archives (*.zip);;All "
                                              "files (*) | zip",
                                              "MESSAGE: Data File Update Complete"}));
        QCOMPARE(ReadBytes(w.gw->SitesDir + "X.ini"), std::string("new settings"));
        // Nothing more to start before the restart.
        QVERIFY(!dialog.Button1()->isVisible());
        QVERIFY(!dialog.FileBtn()->isVisible());
        QVERIFY(dialog.CloseBtn()->isVisible());
        QTest::mouseClick(dialog.CloseBtn(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The new Simtel definitions carry the password the window holds.
    void theSimtelPasswordTheWindowHoldsIsKept() {
        Workspace w;
        QVERIFY(w.Build());
        // Carries no password, so one found after the update can only have come from the window's
        // state.
        const std::string fresh = "[SETTINGS]\r\nFTP_HOST=new.example\r\n";
        WriteBytes(w.dir / "simtel/Simtel.ini", fresh);
        WriteBytes(w.dir / "simtel/Simtel 16bit.ini", fresh);
        QVERIFY(kx::ZipCreate(w.www + "simtel.zip", {w.dir / "simtel/Simtel.ini", w.dir / "simtel/Simtel 16bit.ini"}));
        w.state->settings.updateUrl = w.Url("/simtel.zip");
        w.state->simtelPassword = "hunter2";
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        dialog.show();

        dialog.Button1Click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpdateDone(), kRunWait);
        QCOMPARE(prompter.shown, QStringList{"MESSAGE: Data File Update Complete"});
        QCOMPARE(Q(kx::ReadSimtelPassword(*w.gw)), QString("hunter2"));
        // Shows that the definitions really were replaced; otherwise the password might be there
        // only because the old files had been left alone.
        QVERIFY(ReadBytes(w.gw->SitesDir + "Simtel 16bit.ini").find("FTP_HOST=new.example") != std::string::npos);
    }

    // Closing stops the update: the dialog goes without an error box, and
    // the workspace holds either the old data or the whole new one.
    void closingDuringAnUpdateStopsIt() {
        Workspace w;
        QVERIFY(w.Build());
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        dialog.show();

        dialog.Button1Click();
        // Called with no event handling since the start, so the update is stopped while it is
        // still running. The dialog may stay visible until the work has wound up, which is why the
        // next line waits.
        dialog.reject();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kRunWait);
        QVERIFY(!dialog.Busy());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(prompter.Shown("ERROR").isEmpty());
        // How far the update gets before the stop takes hold depends on timing, so both outcomes
        // are accepted, each with its own full check of the workspace.
        if (dialog.UpdateDone()) {
            QVERIFY(w.Installed());
        } else {
            QVERIFY(w.Untouched());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        QVERIFY(w.UpdateDirEmpty());
    }

    void runAsksForTheRestartOnlyAfterAnUpdate_data() {
        QTest::addColumn<bool>("update");
        QTest::newRow("updated") << true;
        QTest::newRow("closed without updating") << false;
    }

    void runAsksForTheRestartOnlyAfterAnUpdate() {
        QFETCH(bool, update);
        Workspace w;
        QVERIFY(w.Build());
        kxtest::ScriptedPrompter prompter;
        QPointer<Tgeteng> shown;
        // Run blocks in the dialog's own event loop, so the test acts on the dialog from a timer.
        // This looks for it every 10 ms until it is the active modal widget. It is a named
        // std::function because it has to pass itself to the next timer.
        std::function<void()> act = [&] {
            shown = qobject_cast<Tgeteng*>(QApplication::activeModalWidget());
            if (!shown) {
                QTimer::singleShot(10, qApp, act);
                return;
            }
            // Never left hanging, whatever goes wrong.
            QTimer::singleShot(kRunWait, shown.data(), [&shown] { shown->done(QDialog::Rejected); });
            if (update) shown->Button1Click();
            else shown->reject();
        };
        // Queued before Run is called, since nothing after that call executes until the dialog has
        // closed. The timer fires once an event loop runs.
        QTimer::singleShot(0, qApp, act);

        const bool restart = Tgeteng::Run(*w.state, nullptr);

        QCOMPARE(restart, update);
        if (update) {
            // The beep and the restart message follow the dialog's own message. Without an update
            // none of the three appears.
            QCOMPARE(prompter.shown, (QStringList{"MESSAGE: Data File Update Complete", "BEEP",
                                                  "MESSAGE: You must now restart Kestrix!"}));
            QVERIFY(w.Installed());
        } else {
            QVERIFY(prompter.shown.isEmpty());
            QVERIFY(w.Untouched());
        }
    }

    // Opened to pick a file (the first-start checklist's way), the dialog
    // asks for the archive at once, installs it and asks for the restart.
    void runWithAFileToPickInstallsItAndAsksForTheRestart() {
        Workspace w;
        QVERIFY(w.Build());
        kxtest::ScriptedPrompter prompter;
        // Filled before Run, because the dialog asks for the file as soon as it opens.
        prompter.files = {Q(w.www + "kxsites.zip")};
        // Never left hanging; gone with the test.
        QObject guard;
        // The guard is destroyed when the test returns and takes the timer with it. Otherwise the
        // lambda, which rejects whichever modal dialog is active when it fires, could close one
        // that belongs to a later test.
        QTimer::singleShot(kRunWait, &guard, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(QDialog::Rejected);
        });

        const bool restart = Tgeteng::Run(*w.state, nullptr, true);

        QVERIFY(restart);
        QCOMPARE(prompter.shown,
                 (QStringList{"OPEN: Install Site Data Archive | Site data archives (*.zip);;All files (*) | zip",
                              "MESSAGE: Data File Update Complete", "BEEP",
                              "MESSAGE: You must now restart Kestrix!"}));
        QVERIFY(w.Installed());
        QCOMPARE(w.Requests(), 0);
    }

    // A PORT that is no port is named when the dialog opens; the update then
    // goes without the proxy.
    void badProxyPortIsReportedAndTheUpdateGoesDirect() {
        Workspace w;
        QVERIFY(w.Build());
        w.state->settings.proxy = "127.0.0.1";
        // Begins with digits on purpose: a parser that stops at the first bad character would take
        // it for 80.
        w.state->settings.port = "80a";
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        // The error is there before show or any start, so it comes from the constructor.
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY2(prompter.shown[0].startsWith("ERROR: ") && prompter.shown[0].contains("\"80a\""),
                 qPrintable(prompter.shown[0]));
        dialog.show();
        dialog.Button1Click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.UpdateDone(), kRunWait);
        QVERIFY(w.Installed());
        QCOMPARE(w.Requests(), 1);
    }

    // The dialog names the address it downloads from, as selectable text,
    // and is wide enough for that line and for its caption in a title bar.
    void showsWhereTheDataComesFrom_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("maker's server") << Q(kx::Settings().updateUrl);
        // The data function runs before the test builds its server, so the port is not known yet.
        // The empty string tells the test to fill in the local address itself.
        QTest::newRow("local server") << QString();
    }

    void showsWhereTheDataComesFrom() {
        QFETCH(QString, url);
        Workspace w;
        QVERIFY(w.Build());
        if (!url.isEmpty()) w.state->settings.updateUrl = url.toStdString();
        else url = Q(w.Url("/kxsites.zip"));
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QLabel* from = dialog.FromLabel();
        QVERIFY(from->isVisible());
        QCOMPARE(from->text(), "From: " + url);
        QVERIFY(from->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY2(ClippedCaptions(&dialog).isEmpty(), qPrintable(ClippedCaptions(&dialog).join("; ")));
        // A title bar shows the caption in a larger bold font beside an icon
        // and a close box.
        QFont bold = dialog.font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        const QFontMetrics title(bold);
        // The caption's width in a bold font 1.2 times the dialog's size, plus three line heights
        // and 32 pixels for the icon, close box and margins. A caption 150 pixels wide at a height
        // of 18 needs 150 + 54 + 32 = 236.
        QVERIFY2(dialog.width() >= title.horizontalAdvance(dialog.windowTitle()) + 3 * title.height() + 32,
                 qPrintable(QString::number(dialog.width())));
        // Equal limits mean a fixed size: the user cannot widen the dialog to read a cut-off line,
        // so it has to fit from the start.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

        // The address the next start uses is the one shown.
        w.state->settings.updateUrl = w.Url("/status/404");
        // The setting now points at the local server in both rows, so the default address is
        // displayed but never contacted. The 404 ends the run without an install.
        dialog.Button1Click();
        QCOMPARE(from->text(), Q("From: " + w.Url("/status/404")));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), kRunWait);
    }

    void everyStatusLineFits() {
        Workspace w;
        QVERIFY(w.Build());
        kxtest::ScriptedPrompter prompter;
        Tgeteng dialog(*w.state);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(ClippedCaptions(&dialog).isEmpty(), qPrintable(ClippedCaptions(&dialog).join("; ")));
        // The texts are put into the label directly, without an update, so lines that would flash
        // past or need a huge download are measured too.
        for (const char* text :
             {"Connecting to Talvoro Server", "Received 2097151K of 2097151K", "Unzipping Data Files...",
              "Copy Data Files...", "Copying Sites.Dat...", "Cleaning UpDate Directory...",
              "Deleting Archive...", "Data Update Complete"}) {
            dialog.Label4()->setText(text);
            // Checked after each text, since a later, shorter one would hide that an earlier one
            // was cut off.
            QVERIFY2(ClippedCaptions(&dialog).isEmpty(), qPrintable(ClippedCaptions(&dialog).join("; ")));
        }
        dialog.Percent()->display(100);
        // checkOverflow returns true when a value needs more digits than the display has; 100
        // needs all three.
        QVERIFY(!dialog.Percent()->checkOverflow(100));
    }
};

QTEST_MAIN(DataUpdateTest)
#include "DataUpdateTest.moc"
