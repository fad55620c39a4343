// The Submit page driven as a user drives it, with whole runs against real
// FTP, HTTP and SMTP servers on 127.0.0.1: the checks and questions before a
// run, the page filled while the worker posts, Skip and Cancel in the middle
// of a transfer, printing the log, and the verification dialog.
#include <QAbstractButton>
#include <QClipboard>
#include <QTableWidget>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "support/LocalServer.h"
#include "support/RunWorkspace.h"
#include "ui/Help.h"
#include "workspace/Product.h"
// GCC 12 takes the copy of an optional QString in the scripted prompter for
// a read of uninitialised memory; it is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "ScriptedPrompter.h"
#pragma GCC diagnostic pop
#include "support/ServerLog.h"
#include "support/TestSupport.h"
#include "platform/TextFiles.h"
#include "reports/ReportWriter.h"
#include "ui/SettingsForm.h"
#include "ui/SubmissionVerifyForm.h"
#include "ui/MainWindow.h"
#include "ui/SubmitPage.h"
#include "ui/PreflightForm.h"
#include "support/ModalDriver.h"
#include "support/Widgets.h"

namespace fs = std::filesystem;
using kx::ui::Prompter;
using kx::ui::TLamp;
using kx::ui::TSubmitPage;
using kx::ui::TSubmissionVerifyFrm;
using kxtest::LocalServer;

namespace QTest {
// QCOMPARE calls toString to print the two values when they differ, and this specialisation makes
// it show the text of a std::string. The test library releases the result with delete[], so it has
// to come from qstrdup, which allocates with new[], and not from malloc or from c_str() itself. It
// must stand before the first QCOMPARE of two strings.
template <>
inline char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
}  // namespace QTest

using kxtest::ClippedCaptions;
using kxtest::OnModal;

namespace {

// The upper limit in milliseconds for each wait on a run. The QTRY macros return as soon as their
// condition holds, so a generous limit costs time only when a test fails.
constexpr int kRunWait = 30000;

// Both openers below are plain functions with no object of their own to write to, so the URLs they
// are given are kept here. The list lives across tests; init() empties it before each one.
std::vector<QUrl> g_opened;
bool RecordUrl(const QUrl& url) {
    g_opened.push_back(url);
    return true;
}
// A desktop without a browser.
bool RefuseUrl(const QUrl& url) {
    // The URL is noted although it is refused, so a test can tell a failed opening from one that
    // was not tried.
    g_opened.push_back(url);
    return false;
}

// A scripted prompter that notes what the Run log shows when the report is
// offered: its last line and whether that line is in view.
struct RunEndWatcher : kxtest::ScriptedPrompter {
    QListWidget* log = nullptr;
    QString lastLine;
    bool lastInView = false;
    // The log is read before the scripted answer is returned, while the run is still waiting on
    // the question. Each question overwrites the notes, so after a run they describe the last one
    // asked. With no log set, or an empty one, the notes keep their old values.
    Answer AskYesNo(QWidget* parent, const QString& text) override {
        if (log && log->count() > 0) {
            lastLine = log->item(log->count() - 1)->text();
            // QRect::contains takes the whole rectangle of the line, so a last line that is only
            // half scrolled into the viewport counts as out of view.
            lastInView = log->viewport()->rect().contains(log->visualItemRect(log->item(log->count() - 1)));
        }
        return ScriptedPrompter::AskYesNo(parent, text);
    }
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

QStringList Lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

QStringList ToList(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& l : lines) out << Q(l);
    return out;
}

// The byte count that "Bytes Transfered: N" shows, or -1.
qint64 FtpBytes(const QLabel* status) {
    const QString prefix = "Bytes Transfered: ";
    // "Idle" gives -1 and "Bytes Transfered: 40960" gives 40960, so a test that waits for a value
    // above 0 passes neither on the resting label nor on a transfer that has not moved a byte yet.
    if (!status->text().startsWith(prefix)) return -1;
    return status->text().mid(prefix.size()).toLongLong();
}

// Counts the showings of a widget.
class ShowCounter : public QObject {
public:
    int shown = 0;

protected:
    // Sees the events of a widget only after installEventFilter has been called on it. Returning
    // false lets every event go on to the widget, so counting does not change how it behaves.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shown;
        return false;
    }
};

// A workspace with the company Acme and the application Editor, complete
// and stored, the mail settings pointing at the local SMTP server, and the
// Submit page over it.
struct Workspace {
    // The order of these members matters. The paths below are built from dir, so it must be
    // initialised first, and destruction runs backwards: the page goes before the state it was
    // built on, the state before gw, and the directory last, when nothing uses its files any more.
    kxtest::TempDir dir;
    std::string root = dir / "ws/";
    // Keeps the tests apart on the servers they share: it goes into every URL path, remote
    // directory and mail address, so one test can find its own traffic in a common log or spool.
    // It is empty until Build has run.
    std::string tag;
    std::string archivePath = dir / "src/editor.exe";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::ui::AppState> state;
    std::unique_ptr<TSubmitPage> page;
    std::vector<kx::PostCounts> verified;  // what the verification was shown
    std::function<bool(const kx::PostCounts&)> dialogVerify;  // the page's own

    // Returns false at the first step that fails, which the callers turn into a test failure
    // through Ready. On success the page is visible and uses the stored application, but has no
    // sites yet; those come from NewSite and SaveSite, followed by Reload.
    bool Build(const std::string& smtpHostPort) {
        // The name of the running test function, so Build has to be called from inside a test. In
        // pageAtRest the tag is "pageAtRest". It is set before the profiles are added because the
        // contact address is made from it.
        tag = QTest::currentTestFunction();
        if (!kx::CreateDir(root)) return false;
        gw = std::make_unique<kx::TGWide>(root, dir / "user.ini");
        if (!gw->InitWorkspace()) return false;
        state = std::make_unique<kx::ui::AppState>(*gw);
        const std::string added = kxtest::AddAcmeEditor(
            *gw, archivePath, std::string(4096, 'e'),
            [&](kx::CompanyProfile& c) {
                c.contact = "Ann Smith";
                c.email = "ann-" + tag + "@acme.example";
            },
            [](kx::ApplicationProfile& a) {
                a.shortDesc = "A small editor";
                a.longDesc = "An editor.";
            });
        // AddAcmeEditor reports by text: an empty string means the company and application were
        // added, anything else is the reason they were not.
        if (!added.empty()) {
            qWarning("workspace: %s", added.c_str());
            return false;
        }
        // With the mail server, address and name all filled in, submitting goes straight on;
        // settingsUntilTheMailSenderIsSet clears the server to bring up the settings dialog that
        // this avoids.
        state->settings.smtp = smtpHostPort;
        state->settings.email = "author@acme.example";
        state->settings.name = "Ann Smith";
        state->settings.ftpRetries = 0;
        state->settings.httpTimeOut = 20;
        page = std::make_unique<TSubmitPage>(*state);
        // The page's own handler is copied before it is replaced, so that
        // defaultVerificationIsTheDialog can put it back. The replacement records the counts and
        // agrees at once, since a modal dialog would hold up every other test. It captures this,
        // so the Workspace must stay where it was built.
        dialogVerify = page->verifyHandler;
        page->verifyHandler = [this](const kx::PostCounts& c) {
            verified.push_back(c);
            return true;
        };
        // This is the area the page gets in the main window, the same 780 by 560 that pageAtRest
        // checks the minimum size against. The page is really shown because the tests ask for
        // visibility, clipping and scroll ranges, which depend on a laid out window.
        page->setFixedSize(780, 560);
        page->show();
        return true;
    }

    // Adds a site and hands back the definition the engines object is editing, not a copy of it.
    // Fill it in and call SaveSite before the next NewSite, which clears that same definition. A
    // failure ends the whole test program through qFatal, so callers need no check.
    kx::SiteDefinition& NewSite(const std::string& name) {
        auto& eb = gw->Engines();
        if (!eb.AddSite(name).Done()) qFatal("cannot add site %s", name.c_str());
        eb.ClearSite();
        return eb.Current();
    }
    void SaveSite() {
        if (!gw->Engines().SaveSite()) qFatal("cannot save a site");
    }
    // Builds the rows from the stored sites.
    bool Reload() {
        // The site lists are loaded first and the application is selected second; if the loading
        // fails the selection is not tried. A test must call this after its last SaveSite and
        // before it looks at rows or submits.
        return gw->Engines().LoadSiteLists() && gw->Profiles().SelectApplicationIndex(0);
    }
    // Returns a copy, so a row taken before a run can be compared with the row after it. A site
    // that has no row gives a default constructed one instead of an index outside the list.
    kx::SiteRow Row(const std::string& site) const {
        const int i = state->sites.FindRow(site);
        return i >= 0 ? state->sites.Rows()[i] : kx::SiteRow{};
    }

    template <class T = QWidget>
    T* Find(const char* name) const {
        return kxtest::Find<T>(page.get(), name);
    }
    QLabel* Label(const char* name) const { return Find<QLabel>(name); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    TLamp* Lamp(const char* name) const { return Find<TLamp>(name); }
    QListWidget* List(const char* name) const { return Find<QListWidget>(name); }
    int Digits(const char* name) const { return Find<QLCDNumber>(name)->intValue(); }

    // Which of the six buttons can be pressed, by name.
    QStringList Enabled() const {
        // The names come out in the fixed order of the loop, whatever the layout of the page, so
        // the result can be compared directly with the two lists below. At rest it gives
        // submitBtn, ViewReport, print and exitb.
        QStringList out;
        for (const char* name : {"submitBtn", "skip", "cancel", "ViewReport", "print", "exitb"})
            if (Button(name)->isEnabled()) out << name;
        return out;
    }
};

// The two lists split the six buttons between them: four can be pressed at rest, the other two
// while a run posts, and no button is in both. Their order has to match the loop in Enabled, as
// QStringList compares position by position.
const QStringList kAtRest = {"submitBtn", "ViewReport", "print", "exitb"};
const QStringList kWhilePosting = {"skip", "cancel"};

}  // namespace

class SubmitTest : public QObject {
    Q_OBJECT

    kxtest::TempDir* serverDir = nullptr;
    // One server of each kind serves all the tests: initTestCase starts them and cleanupTestCase
    // deletes them. They stay null until started, and if one fails to start the ones after it
    // remain null, which delete accepts.
    LocalServer* http = nullptr;
    LocalServer* ftp = nullptr;
    LocalServer* ftpSlow = nullptr;
    LocalServer* smtp = nullptr;

    std::string FtpRoot() const { return serverDir->Path() + "ftp/"; }
    std::string SlowRoot() const { return serverDir->Path() + "slowftp/"; }
    std::string HttpLog() const { return serverDir->Path() + "http.log"; }
    std::string Url(const Workspace& w, const std::string& path) const {
        return "http://" + http->HostPort() + "/" + w.tag + path;
    }
    // The HTTP requests that reached this test's paths.
    std::vector<std::string> Requests(const Workspace& w) const {
        // Reads the server's log afresh on each call, one request to a line, and keeps the lines
        // with this test's tag. The slash on both sides of the tag keeps out a test whose name
        // merely begins or ends the same way.
        std::vector<std::string> out;
        std::istringstream in(kxtest::ReadBytes(HttpLog()));
        for (std::string line; std::getline(in, line);)
            if (Contains(line, "/" + w.tag + "/")) out.push_back(line);
        return out;
    }
    // The server is a parameter so that the same site can be made against the normal FTP server or
    // the slow one. The password set here is the word that runFillsThePageAndEndsAtRest searches
    // the FTP trace for.
    void FtpSite(Workspace& w, const std::string& name, LocalServer* server) {
        auto& s = w.NewSite(name).settings;
        s.useFtpUpload = true;
        s.ftpServer = server->HostPort();
        s.loginName = "kx";
        s.loginPassword = "secret";
        // Written with a leading backslash and a closing slash on purpose: the run log shows the
        // upload as the tag, a slash and editor.exe, so the path has been normalised by then. It
        // names the directory that Ready creates under the server's root.
        s.remotePath = "\\" + w.tag + "/";
        w.SaveSite();
    }
    // The path decides how the local server behaves, for instance "/status/404" for an error
    // answer or "/drip/300" for a reply that arrives in small pieces. Paths such as "/never" mark
    // sites that no request should reach.
    void HttpSite(Workspace& w, const std::string& name, const std::string& path) {
        auto& site = w.NewSite(name);
        site.settings.useHttpPost = true;
        site.settings.httpNewScriptUrl = Url(w, path);
        site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%";
        w.SaveSite();
    }
    // The address should contain the test's tag, because all mails land in one spool directory and
    // are looked up there by recipient.
    void MailSite(Workspace& w, const std::string& name, const std::string& to) {
        auto& site = w.NewSite(name);
        site.settings.useEmail = true;
        site.settings.emailToName = to;
        site.settings.emailSubject = "New: %APPNAME%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
        w.SaveSite();
    }
    // Build comes first because it sets the tag that names the directories. They are made under
    // both FTP roots, whichever server the test uses, so an upload finds its remote directory and
    // a test may ask whether it is still empty.
    bool Ready(Workspace& w) {
        if (!w.Build(smtp->HostPort())) return false;
        fs::create_directories(FtpRoot() + w.tag);
        fs::create_directories(SlowRoot() + w.tag);
        return true;
    }

private slots:
    // Runs once before all the tests. The network library is initialised before anything uses it,
    // and the URL opener is replaced so that no test starts a real browser.
    void initTestCase() {
        kx::NetGlobalInit();
        kx::ui::SetUrlOpener(&RecordUrl);
        serverDir = new kxtest::TempDir;
        for (const auto& d : {FtpRoot(), SlowRoot(), serverDir->Path() + "spool/"})
            fs::create_directories(d);
        try {
            http = new LocalServer("http_server.py", {"--log", HttpLog()});
            ftp = new LocalServer("ftp_server.py", {"--root", FtpRoot()});
            // Same script as the server above but with its own root and the slow switch, which
            // gives a test time to act while an upload is under way.
            ftpSlow = new LocalServer("ftp_server.py", {"--root", SlowRoot(), "--slow"});
            smtp = new LocalServer("smtp_server.py", {"--spool", serverDir->Path() + "spool/"});
        } catch (const std::exception& e) {
            // A server that does not start is reported as a failure with its own text, where an
            // exception leaving the slot would end the program without a test result.
            QFAIL(e.what());
        }
    }

    void cleanupTestCase() {
        // The servers go before the directory, since their log, roots and spool lie inside it.
        delete http;
        delete ftp;
        delete ftpSlow;
        delete smtp;
        delete serverDir;
    }

    void init() { g_opened.clear(); }

    // Check Sites: a line per site and step in list order, the summary, and
    // the table copied as TAB-separated text; nothing reaches a server.
    void checkSitesShowsEachStepAndSendsNothing() {
        Workspace w;
        QVERIFY(Ready(w));
        FtpSite(w, "Alpha FTP", ftp);
        HttpSite(w, "Bravo HTTP", "/status/404");
        MailSite(w, "Charlie Mail", "submit-" + w.tag + "@charlie.example");
        HttpSite(w, "Delta HTTP", "/form");
        QVERIFY(w.Reload());
        QString copied;
        QStringList results;
        // The handler has to be registered before the click, because the click opens a modal
        // dialog and does not return until it is closed. The handler runs meanwhile inside the
        // dialog's event loop, so copied and results are filled by the time the click returns.
        kxtest::OnModal([&](kx::ui::TPreflightFrm* form) {
            QCOMPARE(form->windowTitle(), QString("Check Sites"));
            // The sites are checked while the dialog is already up, so the table is complete only
            // when the summary line reports the number checked.
            QTRY_VERIFY_WITH_TIMEOUT(form->Summary()->text().contains("checked"), kRunWait);
            // Column 0 holds the site and column 2 the outcome. Column 1, the transport, is left
            // out here but shows in the copied text further down.
            for (int r = 0; r < form->Table()->rowCount(); ++r)
                results << form->Table()->item(r, 0)->text() + " | " + form->Table()->item(r, 2)->text();
            form->CopyBtn()->click();
            copied = QApplication::clipboard()->text();
            form->CloseBtn()->click();
        });
        w.Button("checkSites")->click();
        QCOMPARE(results, (QStringList{"Alpha FTP | OK", "Bravo HTTP | HTTP status 404 Not Found",
                                       "Charlie Mail | OK", "Delta HTTP | OK"}));
        QCOMPARE(copied, QString("Alpha FTP\tFTP\tOK\n"
                                 "Bravo HTTP\tHTTP\tHTTP status 404 Not Found\n"
                                 "Charlie Mail\tEMAIL\tOK\n"
                                 "Delta HTTP\tHTTP\tOK\n"
                                 "4 sites checked: 3 passed, 1 failed.\n"));
        // A HEAD request asks for the headers only, so no form is posted. Two requests are
        // expected because two of the four sites use HTTP; the FTP and mail sites must leave the
        // upload directory and the spool without anything from this test.
        for (const auto& request : Requests(w)) QVERIFY2(Contains(request, "\"method\": \"HEAD\""), request.c_str());
        QCOMPARE(Requests(w).size(), std::size_t(2));
        QVERIFY(fs::is_empty(FtpRoot() + w.tag));
        QVERIFY(kxtest::SpooledMailsTo(serverDir->Path() + "spool/", "submit-" + w.tag + "@charlie.example").empty());
    }

    // Closing the dialog while a server keeps the check waiting ends the
    // check: the dialog goes and the page is usable again.
    void checkSitesIsCancelledByClosing() {
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Slow HTTP", "/slow/60");
        QVERIFY(w.Reload());
        bool wasChecking = false;
        kxtest::OnModal([&](kx::ui::TPreflightFrm* form) {
            // Read before the close, to show that the check was still waiting on the slow server
            // and that the close really interrupted it. Without this the test would also pass for
            // a check that had already ended.
            wasChecking = form->Checking();
            form->CloseBtn()->click();
        });
        w.Button("checkSites")->click();
        QVERIFY(wasChecking);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(w.Button("checkSites")->isEnabled());
    }

    // While a run posts the button is off, and the check is refused.
    void checkSitesIsOffWhilePosting() {
        Workspace w;
        QVERIFY(Ready(w));
        kxtest::ScriptedPrompter prompt;
        // The only question in this run is whether to view the report at its end, so one answer is
        // enough.
        prompt.answers = {Prompter::Answer::No};
        HttpSite(w, "Bravo HTTP", "/submit");
        QVERIFY(w.Reload());
        QVERIFY(w.Button("checkSites")->isEnabled());
        w.page->submitBtnClick();
        QVERIFY(w.page->Posting());
        QVERIFY(!w.Button("checkSites")->isEnabled());
        w.page->checkSitesClick();  // refused: no dialog comes up to hang the test
        QTRY_VERIFY_WITH_TIMEOUT(!w.page->Posting(), kRunWait);
        QVERIFY(w.Button("checkSites")->isEnabled());
    }

    void verificationDialogShowsTheRunToCome() {
        // Every count different, so a value under the wrong caption shows.
        const kx::PostCounts counts{7, 3, 4, 2, 5, 1, 6};
        TSubmissionVerifyFrm form("Editor", "Acme Software", counts);
        form.show();
        // Rendering the form to a pixmap makes Qt finish the layout, so the geometry compared
        // below is final.
        form.grab();
        QCOMPARE(form.windowTitle(), QString("Submission Verification:"));
        // A label that does not exist comes back as "<missing ...>" with its name, so the
        // comparison fails with a readable message instead of following a null pointer.
        auto text = [&form](const char* name) {
            auto* label = form.findChild<QLabel*>(name);
            return label ? label->text() : QString("<missing %1>").arg(name);
        };
        QCOMPARE(text("HeadingLbl"), QString("Submission Verification"));
        QCOMPARE(text("InfoLbl"),
                 QString("  Kestrix will submit using the settings you have chosen on the \"Sites\" tab page."));
        QCOMPARE(text("AppNameLbl"), QString("Editor"));
        QCOMPARE(text("CompanyNameLbl"), QString("Acme Software"));

        // Captions are looked up by their text and values by their object name. The two searches
        // know nothing of each other, so only the position check in the loop ties a number to the
        // words it stands beside.
        struct Shown {
            const char* caption;
            const char* value;
            int count;
        };
        const Shown shown[] = {{"Total Sites:", "TotalSitesLbl", counts.total},
                               {"New:", "NewLbl", counts.newCount},
                               {"Update:", "UpdateLbl", counts.update},
                               {"HTTP:", "HttpLbl", counts.http},
                               {"FTP:", "FtpLbl", counts.ftp},
                               {"FTP w/Zips:", "FtpZipLbl", counts.ftpZip},
                               {"EMAIL:", "EmailLbl", counts.email}};
        for (const auto& s : shown) {
            QLabel* caption = nullptr;
            for (QLabel* l : form.findChildren<QLabel*>())
                if (l->text() == s.caption) caption = l;
            QVERIFY2(caption, s.caption);
            auto* value = form.findChild<QLabel*>(s.value);
            QVERIFY2(value, s.value);
            QCOMPARE(value->text(), QString::number(s.count));
            // The value stands on its caption's line, right of it.
            const QRect c = caption->geometry();
            const QRect v = value->geometry();
            // QRect::right() is the last pixel inside the rectangle: a caption at x 10 that is 60
            // wide ends at 69, and its value must begin at 70 or later. The centres may differ by
            // two pixels, which leaves room for labels of slightly different height.
            QVERIFY2(v.left() > c.right() && qAbs(v.center().y() - c.center().y()) <= 2, s.caption);
        }
        QVERIFY2(ClippedCaptions(&form).isEmpty(), qPrintable(ClippedCaptions(&form).join("; ")));

        auto* start = form.findChild<QPushButton*>("StartBtn");
        auto* cancel = form.findChild<QPushButton*>("CancelBtn");
        QVERIFY(start && cancel);
        QCOMPARE(start->text(), QString("Start Submission"));
        QCOMPARE(cancel->text(), QString("Cancel "));
        QVERIFY(start->isDefault());
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));

        // A second dialog, because the first has already been closed with its result. Its company
        // name is short enough to fit, so the tool tip must stay empty, the opposite of the long
        // name below.
        TSubmissionVerifyFrm again("Editor", "Acme Software", counts);
        again.show();
        QTest::mouseClick(again.findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
        QCOMPARE(again.result(), int(QDialog::Rejected));
        QVERIFY(again.findChild<QLabel*>("CompanyNameLbl")->toolTip().isEmpty());

        // A long name does not stretch the dialog: it is cut at its end and
        // shown whole in the tool tip.
        const QString company = QString("Exceedingly Long Company Name ").repeated(6).trimmed();
        // The name is 30 characters repeated six times, 179 after the last blank is trimmed, far
        // wider than the dialog should become.
        TSubmissionVerifyFrm wide("Editor", company, counts);
        wide.show();
        auto* label = wide.findChild<QLabel*>("CompanyNameLbl");
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        // With the ellipsis taken off, what remains must be the beginning of the real name, so the
        // text was cut at its end and not in the middle.
        QVERIFY(company.startsWith(label->text().chopped(1)));
        QCOMPARE(label->toolTip(), company);
        // Measured in the label's own font: the whole dialog must be narrower than the full name
        // would be on one line, which shows that the name did not set the width.
        QVERIFY2(wide.width() < label->fontMetrics().horizontalAdvance(company),
                 qPrintable(QString::number(wide.width())));
        QVERIFY2(ClippedCaptions(&wide).isEmpty(), qPrintable(ClippedCaptions(&wide).join("; ")));
    }

    void pageAtRest() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha", "/a");
        HttpSite(w, "Bravo", "/b");
        QVERIFY(w.Reload());
        w.page->grab();

        QCOMPARE(w.Label("currentsite")->text(), QString());
        for (const char* name : {"httpstatus", "ftpstatus", "mailstatus"})
            QCOMPARE(w.Label(name)->text(), QString("Idle"));
        for (const char* name : {"httpled", "ftpled", "mailled"}) {
            QVERIFY2(!w.Lamp(name)->property("lit").toBool(), name);
            QVERIFY2(!w.Lamp(name)->property("blinking").toBool(), name);
        }
        for (const char* name : {"SitesToPostdgt", "SitesProcesseddgt"})
            QCOMPARE(w.Find<QLCDNumber>(name)->digitCount(), 3);
        // The page itself is shown, so a false here means that the bar is hidden in its own right;
        // it comes up only while a mail is sent, as the full run checks.
        QVERIFY(!w.Find<QProgressBar>("ProgressBar1")->isVisible());
        QCOMPARE(w.Find<QProgressBar>("ProgressBar1")->maximum(), 100);
        QVERIFY(w.Label("httpbytes"));
        QCOMPARE(w.List("log")->count(), 0);
        QCOMPARE(w.List("ftplist")->count(), 0);

        QStringList captions;
        for (const char* name : {"submitBtn", "skip", "cancel", "ViewReport", "print", "exitb"})
            captions << w.Button(name)->text();
        QCOMPARE(captions, (QStringList{"Save/Submit", "Skip", "Cancel", "View Reports", "Print Log", "Exit"}));
        QCOMPARE(w.Enabled(), kAtRest);
        QVERIFY(!w.page->Posting());

        // The counters follow the last count of the sites to post.
        QVERIFY(w.state->sites.CountSitesToPost(false).Proceed());
        // The page does not count for itself: it shows the postCounts left by the call above, so
        // the count has to come before the update.
        w.page->UpdateCounts();
        QCOMPARE(w.Digits("SitesToPostdgt"), w.state->sites.postCounts.total);
        QVERIFY(w.state->sites.postCounts.total > 0);
        QCOMPARE(w.Digits("SitesProcesseddgt"), 0);
        QCOMPARE(w.Find<QProgressBar>("PostStatus")->maximum(), w.state->sites.postCounts.total);
        QCOMPARE(w.Find<QProgressBar>("PostStatus")->value(), 0);

        // The buttons that belong to the main window only ask for it.
        QSignalSpy reports(w.page.get(), &TSubmitPage::viewReportsRequested);
        QSignalSpy exits(w.page.get(), &TSubmitPage::exitRequested);
        QTest::mouseClick(w.Button("ViewReport"), Qt::LeftButton);
        QTest::mouseClick(w.Button("exitb"), Qt::LeftButton);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(exits.count(), 1);

        // Nothing to print yet.
        QTest::mouseClick(w.Button("print"), Qt::LeftButton);
        // The prompter records each box twice: shown holds it with its kind in front, and critical
        // holds the bare text of those that came with the error icon.
        QCOMPARE(prompt.shown, QStringList{"MESSAGE: You do not have a log to print."});
        QCOMPARE(prompt.critical, QStringList{"You do not have a log to print."});

        // Everything fits the page area of the main window.
        QVERIFY(w.page->minimumSizeHint().width() <= 780);
        QVERIFY(w.page->minimumSizeHint().height() <= 560);
        QVERIFY2(ClippedCaptions(w.page.get()).isEmpty(), qPrintable(ClippedCaptions(w.page.get()).join("; ")));
    }

    void lampsBlinkOnlyWhileLitAndBlinking() {
        TLamp lamp(Qt::green);
        lamp.show();
        QVERIFY(!lamp.Glowing());
        // The first argument lights the lamp and the second makes it blink. A lamp that is lit
        // without blinking glows steadily.
        lamp.Set(true, false);
        QVERIFY(lamp.Glowing());
        lamp.Set(true, true);
        QVERIFY(lamp.property("lit").toBool());
        QVERIFY(lamp.property("blinking").toBool());
        // The starting phase is not assumed. Waiting for the glow to change and then to come back
        // covers a full blink, so a lamp that switches just once does not pass.
        const bool first = lamp.Glowing();
        QTRY_VERIFY(lamp.Glowing() != first);
        QTRY_VERIFY(lamp.Glowing() == first);
        lamp.Set(false, false);
        QVERIFY(!lamp.Glowing());
        QVERIFY(!lamp.property("lit").toBool());
    }

    void runFillsThePageAndEndsAtRest() {
        RunEndWatcher prompt;
        Workspace w;
        QVERIFY(Ready(w));
        // The log list belongs to the page, which exists only after Ready, so the watcher is
        // pointed at it here and not where it is declared.
        prompt.log = w.List("log");
        FtpSite(w, "Alpha FTP", ftp);
        HttpSite(w, "Bravo HTTP", "/submit");
        MailSite(w, "Charlie Mail", "submit-" + w.tag + "@charlie.example");
        // Enough sites for a log longer than its list.
        const int more = 24;
        // Counting from 100 gives names of equal length, "Delta 100" to "Delta 123", each used
        // once.
        for (int i = 0; i < more; ++i) HttpSite(w, "Delta " + std::to_string(100 + i), "/more");
        QVERIFY(w.Reload());
        const int rows = static_cast<int>(w.state->sites.Rows().size());
        QCOMPARE(rows, 3 + more);

        // The spies and the event filter are in place before the run starts, as they only record
        // what happens after they are attached. The filter object is declared after the workspace
        // and so is destroyed before the bar it watches.
        QSignalSpy posting(w.page.get(), &TSubmitPage::postingChanged);
        QSignalSpy finished(w.page.get(), &TSubmitPage::runFinished);
        ShowCounter mailBar;
        w.Find<QProgressBar>("ProgressBar1")->installEventFilter(&mailBar);
        prompt.answers = {Prompter::Answer::No};

        // Starts the worker and returns, so the checks straight after it see the page in its
        // posting state. The events that would move it on are not handled until the QTRY wait
        // below runs the event loop.
        w.page->submitBtnClick();
        // Back at once, the worker posting.
        QVERIFY(w.page->Posting());
        QVERIFY(w.state->postingInProgress);
        QCOMPARE(w.Enabled(), kWhilePosting);
        QCOMPARE(posting.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!w.page->Posting(), kRunWait);

        // The verification saw every site to post: one of each transport, all new.
        QCOMPARE(w.verified.size(), std::size_t(1));
        // With 24 extra sites this is 27 in total, 27 new, 0 updates, 25 HTTP, 1 FTP, 0 FTP with
        // zips and 1 e-mail. The transports add up to the total again: 25 + 1 + 0 + 1 = 27.
        QCOMPARE(w.verified[0], (kx::PostCounts{rows, rows, 0, 1 + more, 1, 0, 1}));

        // The Run log as the run kept it, every line in order.
        const QStringList log = Lines(w.List("log"));
        // Nothing clears the visible list at the end of a run, and it must match the copy the page
        // keeps, line for line and in the same order.
        QCOMPARE(log, ToList(w.page->LastRunLog()));
        QVERIFY(log.contains("Completed HTTP Post to: Bravo HTTP"));
        QVERIFY(log.contains("Charlie Mail E-Mailed Information."));
        QVERIFY(log.contains("Uploaded " + Q(w.tag) + "/editor.exe to Alpha FTP"));
        // Scrolled to the newest line.
        auto* logList = w.List("log");
        QVERIFY(logList->verticalScrollBar()->maximum() > 0);  // longer than the list
        const QRect last = logList->visualItemRect(logList->item(logList->count() - 1));
        QVERIFY(logList->viewport()->rect().contains(last));

        // The FTP trace of the FTP site, without its password.
        const QStringList trace = Lines(w.List("ftplist"));
        // The PASS command stays in the trace with its argument masked, so the log still shows
        // that the login took place. The loop below makes sure that the password does not turn up
        // in another line either.
        QVERIFY(trace.contains("CLIENT: PASS ****"));
        for (const auto& line : trace) QVERIFY2(!line.contains("secret"), qPrintable(line));

        // At rest again.
        QCOMPARE(w.Digits("SitesToPostdgt"), 0);
        QCOMPARE(w.Digits("SitesProcesseddgt"), 0);
        QCOMPARE(w.Find<QProgressBar>("PostStatus")->value(), 0);
        QCOMPARE(w.Label("currentsite")->text(), QString());
        for (const char* name : {"httpstatus", "ftpstatus", "mailstatus"})
            QCOMPARE(w.Label(name)->text(), QString("Idle"));
        for (const char* name : {"httpled", "ftpled", "mailled"}) {
            QVERIFY2(!w.Lamp(name)->Lit(), name);
            QVERIFY2(!w.Lamp(name)->Blinking(), name);
        }
        // The mail's progress bar came up for the mail and went again.
        QVERIFY(mailBar.shown > 0);
        QVERIFY(!w.Find<QProgressBar>("ProgressBar1")->isVisible());
        QCOMPARE(w.Enabled(), kAtRest);
        QVERIFY(!w.state->postingInProgress);
        QCOMPARE(posting.count(), 2);
        // Each spy entry holds the arguments of one signal: true when posting began and false when
        // it ended, with nothing in between.
        QCOMPARE(posting[0][0].toBool(), true);
        QCOMPARE(posting[1][0].toBool(), false);
        QCOMPARE(finished.count(), 1);

        // The report offered, declined: nothing opened. While it was asked
        // the counters were back at nought, and the Run log ended with the
        // outcome, in view.
        QCOMPARE(prompt.Shown("ASK"), QStringList{"ASK: Submission Process Done. View Report?"});
        QVERIFY(g_opened.empty());
        // For this run the line reads "Done: 27 posted, 0 failed, 0 skipped." It must already be
        // in the list when the report is offered, not be added after the answer.
        QCOMPARE(prompt.lastLine, QString("Done: %1 posted, 0 failed, 0 skipped.").arg(rows));
        QVERIFY(prompt.lastInView);
        QVERIFY(!w.page->LastResult().cancelled);
        QCOMPARE(w.page->LastResult().succeeded, rows);
        QVERIFY(kxtest::Exists(w.page->LastResult().mainReportPath));
        // A site that was posted loses its mark, so submitting again at once would not send the
        // same sites twice.
        for (const auto& r : w.state->sites.Rows()) QCOMPARE(r.p, std::string("N"));
        QVERIFY(kxtest::Exists(FtpRoot() + w.tag + "/editor.exe"));

        // Print Log: a PDF file with the lines; a long log runs onto more pages.
        QTemporaryDir out;
        // Prints into a PDF file, so no printer is needed. The printer lives only inside the
        // lambda, so the file is finished before anyone reads it. The result of PrintLog is passed
        // on to the caller.
        auto printTo = [&](const QString& name) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(out.filePath(name));
            return w.page->PrintLog(&printer);
        };
        auto pages = [&](const QString& name) {
            QFile f(out.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) return -1;
            const QByteArray pdf = f.readAll();
            // Each page is an object of type /Page, while the node that holds them together is of
            // type /Pages. Asking for a line end, a blank or a closing bracket right after the
            // word counts the pages and leaves that node out. A file that cannot be opened gives
            // -1, which no check accepts.
            return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                                    pdf.count("/Type /Page>") + pdf.count("/Type /Page "));
        };
        QVERIFY(printTo("short.pdf"));
        QVERIFY(QFileInfo(out.filePath("short.pdf")).size() > 0);
        QCOMPARE(pages("short.pdf"), 1);
        // The lines go straight into the list widget, past the run's own log, so the longer PDF
        // also shows that printing takes what the list holds.
        for (int i = 0; i < 400; ++i) logList->addItem(QString("line %1").arg(i));
        QVERIFY(printTo("long.pdf"));
        QVERIFY(pages("long.pdf") > 1);
    }

    void skipInTheMiddleOfATransferGoesOnWithTheNextSite() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        {
            // This site has two steps, an HTTP post and a mail, so that a skip in the first can be
            // seen to drop the rest of the site and not just the transfer under way.
            auto& site = w.NewSite("Alpha Dripping");
            site.settings.useHttpPost = true;
            site.settings.httpNewScriptUrl = Url(w, "/drip/300");
            site.settings.useEmail = true;
            site.settings.emailToName = "after-skip-" + w.tag + "@x.example";
            site.Script(kx::ScriptKind::HttpNew) = "a=1";
            site.Script(kx::ScriptKind::EmailNew) = "body";
            w.SaveSite();
        }
        HttpSite(w, "Bravo After", "/after");
        QVERIFY(w.Reload());
        const kx::SiteRow before = w.Row("Alpha Dripping");
        prompt.answers = {Prompter::Answer::Yes};

        w.page->submitBtnClick();
        // Bytes have to be arriving before Skip is pressed, otherwise the skip could fall before
        // the transfer and the test would check something else.
        QTRY_VERIFY_WITH_TIMEOUT(w.Label("httpbytes")->text().toLongLong() > 0, kRunWait);
        QCOMPARE(w.Label("currentsite")->text(), QString("Alpha Dripping"));
        QVERIFY(w.Label("httpstatus")->text().contains("Alpha Dripping"));
        auto* lamp = w.Lamp("httpled");
        // Only the lamp of the transport in use may be lit. The change of glow awaited below shows
        // that the event loop keeps running while the worker is busy.
        QVERIFY(lamp->Lit() && lamp->Blinking());
        QVERIFY(!w.Lamp("ftpled")->Lit() && !w.Lamp("mailled")->Lit());
        const bool glow = lamp->Glowing();
        QTRY_VERIFY(lamp->Glowing() != glow);
        QCOMPARE(w.Digits("SitesToPostdgt"), 2);
        QCOMPARE(w.Digits("SitesProcesseddgt"), 0);
        QVERIFY2(ClippedCaptions(w.page.get()).isEmpty(), qPrintable(ClippedCaptions(w.page.get()).join("; ")));
        // Mid-run the set already has its main page, saying the run is not
        // complete; the end rewrites it.
        const std::string mainPage = w.state->reports.MainReportPath;
        // The marker text is looked for twice in the same file: present here while the run goes
        // on, and gone after the end. The path is kept so that the end can be shown to rewrite
        // this page and not to make another.
        QVERIFY(kxtest::ReadBytes(mainPage).find(kx::TReportsFrm::kNotCompleted) != std::string::npos);

        w.page->skipClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.page->Posting(), kRunWait);

        const QStringList log = Lines(w.List("log"));
        QCOMPARE(log, ToList(w.page->LastRunLog()));
        // The line must appear once, not once for each step of the site.
        QCOMPARE(log.count("SKIPPED -> Alpha Dripping"), 1);
        QVERIFY(log.contains("Completed HTTP Post to: Bravo After"));
        // The skipped site's mail never went and its row is as it was.
        QCOMPARE(w.Row("Alpha Dripping"), before);
        QCOMPARE(w.page->LastResult().succeeded, 1);
        // A site cut short by Skip counts as failed, because work on it had begun. The skipped
        // figure is for sites the run never reached, as the Cancel test shows, so the result here
        // is 1 posted, 1 failed, 0 skipped.
        QCOMPARE(w.page->LastResult().failed, 1);
        QCOMPARE(log.last(), QString("Done: 1 posted, 1 failed, 0 skipped."));
        QCOMPARE(w.page->LastResult().mainReportPath, mainPage);
        QVERIFY(kxtest::ReadBytes(mainPage).find(kx::TReportsFrm::kNotCompleted) == std::string::npos);
        // Skip asks nothing; the report was wanted and opened.
        QCOMPARE(prompt.Shown("ASK"), QStringList{"ASK: Submission Process Done. View Report?"});
        QCOMPARE(g_opened.size(), std::size_t(1));
        QCOMPARE(g_opened[0], QUrl::fromLocalFile(Q(w.page->LastResult().mainReportPath)));
        QVERIFY(kxtest::Exists(w.page->LastResult().mainReportPath));
        QCOMPARE(w.Enabled(), kAtRest);
    }

    // A trace line longer than the FTP log is wide reads whole: in its tool
    // tip, and by scrolling the list as far as the line goes.
    void longFtpTraceLinesReadWhole() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        const std::string deep = "incoming-" + std::string(180, 'd');
        fs::create_directories(FtpRoot() + w.tag + "/" + deep);
        FtpSite(w, "Alpha FTP", ftp);
        // FtpSite has already stored the site, and it is still the current definition, so it can
        // be changed and stored once more. This has to happen before Reload, which builds the rows
        // from what is stored. The directory name is 189 characters long and was created on the
        // server beforehand.
        w.gw->Engines().Current().settings.remotePath = "\\" + w.tag + "/" + deep + "/";
        w.SaveSite();
        QVERIFY(w.Reload());
        prompt.answers = {Prompter::Answer::No};

        w.page->submitBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.page->Posting(), kRunWait);
        QVERIFY(Lines(w.List("log")).contains("Uploaded " + Q(w.tag + "/" + deep) + "/editor.exe to Alpha FTP"));

        // Both the Run log and the FTP trace show the long line whole.
        for (const char* name : {"log", "ftplist"}) {
            QListWidget* list = w.List(name);
            const QListWidgetItem* deepLine = nullptr;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().contains(Q(deep))) deepLine = list->item(i);
            QVERIFY2(deepLine, name);
            const int needed = list->fontMetrics().horizontalAdvance(deepLine->text());
            // A precondition of the test: if the line fitted the viewport, the tool tip and scroll
            // checks below would prove nothing.
            QVERIFY2(needed > list->viewport()->width(), name);
            QCOMPARE(deepLine->toolTip(), deepLine->text());
            // The furthest pixel that can be brought into view is the scroll maximum plus the
            // viewport's width. For a line of 1200 pixels in a viewport of 300 the scroll bar must
            // therefore reach at least 900.
            QVERIFY2(list->horizontalScrollBar()->maximum() + list->viewport()->width() >= needed,
                     qPrintable(QString("%1 scrolls to %2 of %3")
                                    .arg(name)
                                    .arg(list->horizontalScrollBar()->maximum() + list->viewport()->width())
                                    .arg(needed)));
        }
    }

    void aRunThatCannotKeepItsRecordSaysSo() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha", "/a");
        QVERIFY(w.Reload());
        // A file stands where the report directory goes, and a directory
        // where the site list file is renamed to (either stops root too).
        const std::string reports = w.root + "reports/Editor";
        const std::string list = w.root + "data/Editor_SITES.dat";
        // A plain file under the name of the directory makes it impossible to create the report
        // directory. Both obstacles are put up after Reload, so the workspace loads normally and
        // only the run meets them.
        kxtest::WriteBytes(reports, "in the way");
        fs::remove(list);
        // The subdirectory keeps the directory from being empty, and a file cannot be renamed over
        // a directory that has something in it.
        fs::create_directories(list + "/x");

        w.page->submitBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.page->Posting(), kRunWait);
        // Nothing is posted whose outcome could not be kept.
        QVERIFY(Requests(w).empty());
        QVERIFY(w.page->LastResult().cancelled);
        const QStringList errors = prompt.Shown("ERROR");
        // Two separate boxes in a fixed order: the site list that stopped the run comes first, the
        // report that could not be written second. Each names the path that failed.
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[0].contains(Q("The site list could not be stored, so the run ended there: "
                                      "Unable to write to " + list)),
                 qPrintable(errors[0]));
        QVERIFY2(errors[1].contains(Q("The report could not be written: Unable to write to " + reports)),
                 qPrintable(errors[1]));
        // No report is offered that is not there.
        QVERIFY(prompt.Shown("ASK").isEmpty());
        QVERIFY(g_opened.empty());
        QCOMPARE(w.Enabled(), kAtRest);
    }

    void cancelInTheMiddleOfATransferEndsTheRun() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        // Replaces the 4096 byte archive with one of 3,145,728 bytes before the run reads it.
        // Together with the slow server this leaves time to refuse one cancel, watch the upload go
        // on and then cancel again.
        kxtest::WriteBytes(w.archivePath, std::string(3 * 1024 * 1024, 'x'));
        FtpSite(w, "Alpha Slow", ftpSlow);
        HttpSite(w, "Bravo Later", "/later");
        QVERIFY(w.Reload());
        const kx::SiteRow later = w.Row("Bravo Later");
        QSignalSpy posting(w.page.get(), &TSubmitPage::postingChanged);

        w.page->submitBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(FtpBytes(w.Label("ftpstatus")) > 0, kRunWait);
        QVERIFY(w.Lamp("ftpled")->Lit() && w.Lamp("ftpled")->Blinking());

        // No: the upload goes on.
        prompt.answers = {Prompter::Answer::No};
        w.page->cancelClick();
        const qint64 seen = FtpBytes(w.Label("ftpstatus"));
        // The count was read after the question had been answered, so another 40000 bytes can only
        // come from an upload that went on after No.
        QTRY_VERIFY_WITH_TIMEOUT(FtpBytes(w.Label("ftpstatus")) > seen + 40000, kRunWait);
        QVERIFY(w.page->Posting());

        // Yes: the run ends with this site, the later one untouched.
        prompt.answers = {Prompter::Answer::Yes, Prompter::Answer::No};
        // The first answer agrees to the cancel and the second declines the report, which is
        // offered after a cancelled run as well.
        w.page->cancelClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.page->Posting(), kRunWait);
        QCOMPARE(prompt.Shown("ASK"), (QStringList{"ASK: Sure you want to cancel all posts?",
                                                   "ASK: Sure you want to cancel all posts?",
                                                   "ASK: Submission Process Done. View Report?"}));
        const auto& result = w.page->LastResult();
        // The upload that was cut off counts as failed and the site behind it as skipped, so the
        // two sites are fully accounted for: 0 + 1 + 1 = 2.
        QVERIFY(result.cancelled);
        QCOMPARE(result.failed, 1);
        QCOMPARE(result.succeeded, 0);
        QCOMPARE(result.skipped, 1);  // the site the run never came to
        QCOMPARE(Lines(w.List("log")).last(), QString("Done: 0 posted, 1 failed, 1 skipped."));
        QVERIFY(Requests(w).empty());
        QCOMPARE(w.Row("Bravo Later"), later);
        QVERIFY(kxtest::Exists(result.mainReportPath));
        QCOMPARE(Lines(w.List("log")), ToList(w.page->LastRunLog()));
        QVERIFY(w.List("ftplist")->count() > 0);
        QCOMPARE(w.Digits("SitesToPostdgt"), 0);
        QCOMPARE(w.Label("currentsite")->text(), QString());
        QCOMPARE(w.Enabled(), kAtRest);
        QCOMPARE(posting.count(), 2);
        QVERIFY(g_opened.empty());
    }

    // Yes to "View Report?" on a desktop that cannot open it: the error box
    // names the report and shows its path.
    void aReportThatCannotBeOpenedIsShownAsItsPath() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha", "/a");
        QVERIFY(w.Reload());
        kx::ui::SetUrlOpener(&RefuseUrl);
        prompt.answers = {Prompter::Answer::Yes};
        w.page->submitBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.page->Posting(), kRunWait);
        // Put back before the comparisons, because a failing one leaves the function at once and
        // the tests after this one expect the recording opener.
        kx::ui::SetUrlOpener(&RecordUrl);
        const QString path = Q(w.page->LastResult().mainReportPath);
        QVERIFY(!path.isEmpty());
        // One entry means that opening was tried exactly once and not repeated after the refusal.
        QCOMPARE(g_opened, std::vector<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(prompt.Shown("ERROR"),
                 QStringList{"ERROR: " + kx::ui::OpenFailedFirstLine("the report") + " | " +
                             QDir::toNativeSeparators(path)});
    }

    // Closing the window while a run posts asks Cancel's question, never a
    // save question: No keeps the window and the run; Yes cancels the run,
    // its report is offered, and only then come the save questions and the
    // close.
    void closingTheWindowMidRunAsksToCancelFirst() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha Dripping", "/drip/300");
        HttpSite(w, "Bravo Later", "/later");
        QVERIFY(w.Reload());
        w.page.reset();  // the window has a Submit page of its own
        // Built on the state that the workspace owns, so it is declared after the workspace and is
        // destroyed before it.
        kx::ui::TMainFrm window(*w.state);
        TSubmitPage* page = window.Submit();
        // The window's page is a new one with the dialog as its verification, so it needs a
        // handler of its own; the one set in Build went with the old page.
        page->verifyHandler = [](const kx::PostCounts&) { return true; };
        window.show();
        const auto bytes = [page] { return kxtest::Find<QLabel>(page, "httpbytes")->text().toLongLong(); };

        // The application stays marked as unsaved because both save questions are answered No.
        // That is why the same question stands twice in the list below, once from the start of the
        // run and once from the closing window.
        w.state->profiles().appSaved = false;
        prompt.answers = {Prompter::Answer::No};  // the run's own save question
        page->submitBtnClick();
        QVERIFY(page->Posting());
        QTRY_VERIFY_WITH_TIMEOUT(bytes() > 0, kRunWait);

        prompt.answers = {Prompter::Answer::No};
        // close() returns false when the window turns the close down. The byte count that goes on
        // growing afterwards shows that the run was left alone too.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        const qint64 seen = bytes();
        QTRY_VERIFY_WITH_TIMEOUT(bytes() > seen, kRunWait);
        QVERIFY(page->Posting());

        prompt.answers = {Prompter::Answer::Yes};
        // Even after Yes the window stays for the moment, since the run has to wind up first. It
        // closes by itself later, which is what the wait for it to become invisible relies on.
        QVERIFY(!window.close());
        // Asked once: a second close while the run ends only says so.
        QVERIFY(!window.close());
        QCOMPARE(window.statusBar()->currentMessage(), QString(kx::kClosingAfterRun));
        // One answer for the report and one for the save question. Both are asked during the wait
        // below, after the worker has ended, so they are set before that wait begins.
        prompt.answers = {Prompter::Answer::No, Prompter::Answer::No};
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kRunWait);
        QCOMPARE(prompt.Shown("ASK"), (QStringList{"ASK: Would you like to save Editor?",
                                                   "ASK: Sure you want to cancel all posts?",
                                                   "ASK: Sure you want to cancel all posts?",
                                                   "ASK: Submission Process Done. View Report?",
                                                   "ASK: Would you like to save Editor?"}));
        QVERIFY(page->LastResult().cancelled);
        QCOMPARE(page->LastResult().skipped, 1);  // the site the run never came to
        for (const auto& request : Requests(w)) QVERIFY2(!Contains(request, "/later"), request.c_str());
        QVERIFY(!w.state->postingInProgress);
    }

    void closingThePageMidRunStopsTheWorker() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha Dripping", "/drip/300");
        QVERIFY(w.Reload());
        w.page->submitBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.Label("httpbytes")->text().toLongLong() > 0, kRunWait);
        // Destroys the page with the transfer still going. The checks after it do not wait, so the
        // destructor has to stop the worker and see the report written before it returns, and it
        // must do so without asking anything.
        w.page.reset();
        // The worker is gone and the report of the cut-short run is written.
        QVERIFY(!w.state->postingInProgress);
        QVERIFY(kxtest::Exists(w.state->reports.MainReportPath));
        QVERIFY(prompt.Shown("ASK").isEmpty());
    }

    void refusalsStartNoRun() {
        // One refusal each: prepare spoils a ready workspace in a single way, shown lists exactly
        // the boxes expected, and name labels the failure messages.
        struct Case {
            const char* name;
            std::function<void(Workspace&)> prepare;
            QStringList shown;
            // The row the Sites page is asked to show; none: no switch.
            std::function<int(const Workspace&)> sitesRow;
        };
        const Case cases[] = {
            {"profile incomplete",
             [](Workspace& w) {
                 w.gw->Profiles().app.char8Name.clear();
                 w.gw->Profiles().appSaved = false;  // the check comes before the save question
             },
             {"MESSAGE: The 8 Character Filename for this app is blank."}, nullptr},
            {"invalid icon path",
             [](Workspace& w) { w.gw->Profiles().app.icoPath = w.dir / "no-such.ico"; },
             {"MESSAGE: You have selected an invalid path for the Ico file."}, nullptr},
            {"category not set",
             [this](Workspace& w) {
                 // This case adds a site, so it needs a Reload of its own to give it a row. The
                 // category is switched on but not set, which is what the run must object to.
                 auto& site = w.NewSite("Bravo Categories");
                 site.settings.useHttpPost = true;
                 site.settings.useCat1 = true;
                 site.settings.httpNewScriptUrl = Url(w, "/never");
                 w.SaveSite();
                 if (!w.Reload()) qFatal("reload");
             },
             {"MESSAGE: You have a site set to post against that needs a category set. Please set before posting!"},
             [](const Workspace& w) { return w.state->sites.FindRow("Bravo Categories"); }},
            {"nothing marked",
             [](Workspace& w) {
                 // Clears the marks in the rows in memory only. A Reload after this would build
                 // the rows again from the stored sites.
                 for (auto& r : w.state->sites.Rows()) r.p = "N";
             },
             {"MESSAGE: You do not have any sites set to post!"},
             [](const Workspace&) { return 0; }},  // the first row
        };
        for (const auto& c : cases) {
            kxtest::ScriptedPrompter prompt;
            Workspace w;
            QVERIFY(Ready(w));
            HttpSite(w, "Alpha", "/never");
            HttpSite(w, "Charlie", "/never");
            QVERIFY(w.Reload());
            // Runs after Reload so that the changes made in memory are still there when the button
            // is pressed. Every case has a fresh workspace, so no change carries over to the next.
            c.prepare(w);
            QSignalSpy posting(w.page.get(), &TSubmitPage::postingChanged);
            QSignalSpy sites(w.page.get(), &TSubmitPage::showSitesPage);
            w.page->submitBtnClick();
            QVERIFY2(!w.page->Posting(), c.name);
            QCOMPARE(prompt.shown, c.shown);
            // Every refusal shows the error icon.
            QCOMPARE(prompt.critical.size(), prompt.Shown("MESSAGE: ").size());
            QVERIFY2(w.verified.empty(), c.name);
            QCOMPARE(posting.count(), 0);
            QCOMPARE(w.Enabled(), kAtRest);
            // An empty std::function converts to false, which is how the first two cases say that
            // the page must not ask for the Sites page.
            if (!c.sitesRow) {
                QCOMPARE(sites.count(), 0);
            } else {
                QCOMPARE(sites.count(), 1);
                QCOMPARE(sites[0][0].toInt(), c.sitesRow(w));
                QVERIFY2(c.sitesRow(w) >= 0, c.name);
            }
            QVERIFY(Requests(w).empty());
        }
    }

    void saveQuestionsBeforeTheRun() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha", "/never");
        QVERIFY(w.Reload());
        int siteSaves = 0;
        // Stands in for the window's Save Site: it counts the calls and reports success, so the
        // test can see when the run wants a site saved without having a Sites page.
        w.page->saveSiteHandler = [&] {
            ++siteSaves;
            return true;
        };
        auto& p = w.gw->Profiles();
        // Marks all three as changed. It is called again for each round because a saved part is no
        // longer asked about.
        auto unsaved = [&] {
            p.appSaved = false;
            p.companySaved = false;
            w.state->engineSaved = false;
        };
        const QStringList questions = {"ASK: Would you like to save Editor?",
                                       "ASK: Would you like to save Changed Company Info?",
                                       "ASK: Would you like to save Added/Changed Engine Info?"};

        // Cancel at any of them: no run, nothing saved.
        for (int cancelAt = 0; cancelAt < 3; ++cancelAt) {
            unsaved();
            prompt.shown.clear();
            // Builds the answers for one round. With cancelAt 1 they are No and then Cancel, so
            // the first two questions are asked and the third must not come.
            prompt.answers.assign(cancelAt, Prompter::Answer::No);
            prompt.answers.push_back(Prompter::Answer::Cancel);
            w.page->submitBtnClick();
            QCOMPARE(prompt.Shown("ASK"), questions.mid(0, cancelAt + 1));
            QVERIFY(w.verified.empty());
            QCOMPARE(siteSaves, 0);
        }

        // Yes saves (the edit reaches the file), No goes on without saving;
        // then the verification, which says no.
        unsaved();
        p.app.version = "3.0";
        p.company.contact = "Bob Jones";
        prompt.shown.clear();
        // The answers belong to the application, the company and the site in that order: the new
        // version must reach the file, the new contact must stay unsaved, and the site handler
        // must be called once.
        prompt.answers = {Prompter::Answer::Yes, Prompter::Answer::No, Prompter::Answer::Yes};
        // Declining the verification ends the attempt after the save questions, so they can be
        // tested without anything being posted.
        w.page->verifyHandler = [&w](const kx::PostCounts& c) {
            w.verified.push_back(c);
            return false;
        };
        w.page->submitBtnClick();
        QCOMPARE(prompt.Shown("ASK"), questions);
        QVERIFY(Contains(kxtest::ReadBytes(w.root + "data/Editor.dat"), "VERSION=3.0"));
        QVERIFY(!p.companySaved);
        QCOMPARE(siteSaves, 1);
        QCOMPARE(w.verified.size(), std::size_t(1));
        QVERIFY(!w.page->Posting());

        // A Save Site that fails keeps the run from starting.
        w.verified.clear();
        // Only the site is left unsaved, so there is a single question, and its Yes leads to the
        // handler that fails. Verification must then not be reached.
        p.appSaved = true;
        p.companySaved = true;
        w.state->engineSaved = false;
        w.page->saveSiteHandler = [] { return false; };
        prompt.answers = {Prompter::Answer::Yes};
        w.page->submitBtnClick();
        QVERIFY(w.verified.empty());
        QVERIFY(!w.page->Posting());
    }

    void defaultVerificationIsTheDialog() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha", "/never");
        QVERIFY(w.Reload());
        // The page's own verification: the dialog over the page.
        w.page->verifyHandler = w.dialogVerify;
        QString app, company, total;
        bool seen = false;
        OnModal([&](TSubmissionVerifyFrm* form) {
            seen = true;
            // The texts are copied while the dialog is open, because the form may be gone once the
            // click on the submit button has returned. The comparisons follow outside, where a
            // failure ends the test itself.
            app = form->findChild<QLabel*>("AppNameLbl")->text();
            company = form->findChild<QLabel*>("CompanyNameLbl")->text();
            total = form->findChild<QLabel*>("TotalSitesLbl")->text();
            QTest::mouseClick(form->CancelBtn(), Qt::LeftButton);
        });
        w.page->submitBtnClick();
        QVERIFY(seen);
        QCOMPARE(app, QString("Editor"));
        QCOMPARE(company, QString("Acme"));
        QCOMPARE(total, QString::number(w.state->sites.postCounts.total));
        QVERIFY(!w.page->Posting());
        QVERIFY(Requests(w).empty());
    }

    void settingsUntilTheMailSenderIsSet() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        HttpSite(w, "Alpha", "/never");
        QVERIFY(w.Reload());
        w.state->settings.smtp.clear();
        // Declines, so a filled recorder means that the settings were accepted and the run got as
        // far as its verification, without any site being posted.
        w.page->verifyHandler = [&w](const kx::PostCounts& c) {
            w.verified.push_back(c);
            return false;
        };

        int shown = 0;
        // Fills the mail sender and stores it; `then` waits for the next showing.
        auto fill = [&shown](const QString& smtp, std::function<void(QWidget*)> then) {
            // The returned handler runs later, when a dialog appears, so it holds its own copies
            // of the text and of the next handler. Only the counter is shared with the test. Its
            // parameter w is the dialog and hides the workspace of the same name.
            return [&shown, smtp, then](QWidget* w) {
                auto* form = qobject_cast<kx::ui::TSettingsForm*>(w);
                QVERIFY(form);
                ++shown;
                form->findChild<QLineEdit*>("smtpedit")->setText(smtp);
                form->findChild<QLineEdit*>("emailedit")->setText("author@acme.example");
                form->findChild<QLineEdit*>("nameedit")->setText("Ann Smith");
                // The next handler is registered before OK is pressed, because the following
                // dialog may come up as soon as this one has closed.
                if (then) OnModal(then);
                QTest::mouseClick(form->findChild<QPushButton*>("OkBtn"), Qt::LeftButton);
            };
        };

        // Cancelled with the server still empty: the run is given up, and
        // both the dialog and the Run log say why.
        QString reason, clipped = "not shown";
        OnModal([&](kx::ui::TSettingsForm* form) {
            ++shown;
            reason = form->Reason();
            clipped = kxtest::ClippedText(form);
            QTest::mouseClick(form->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
        });
        w.page->submitBtnClick();
        QCOMPARE(shown, 1);
        QCOMPARE(reason, QString("Enter your mail server, e-mail address and name to send submissions."));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        QVERIFY(w.verified.empty());
        // The reason is given in the dialog itself and in one line of the Run log, so no message
        // box may appear as well.
        QVERIFY(prompt.shown.isEmpty());
        QCOMPARE(w.page->findChild<QListWidget*>("log")->count(), 1);
        QVERIFY(w.page->findChild<QListWidget*>("log")->item(0)->text().startsWith(
            "Nothing was submitted: the mail server, e-mail address and name are not set"));

        // Stored without a server: asked again; stored with it: on to the run.
        w.state->settings.smtp.clear();
        shown = 0;
        const QString server = Q(smtp->HostPort());
        // The handlers are nested: the first showing stores an empty server, which is not enough,
        // and the second stores the real one. The count of two below shows that the question is
        // repeated until the sender is complete.
        OnModal(fill("", fill(server, nullptr)));
        w.page->submitBtnClick();
        QCOMPARE(shown, 2);
        QCOMPARE(Q(w.state->settings.smtp), server);
        QCOMPARE(w.verified.size(), std::size_t(1));
        QVERIFY(Contains(kxtest::ReadBytes(w.root + "settings.dat"), "SMTP=" + smtp->HostPort()));
    }

    void simtelRowsWithoutAPassword() {
        kxtest::ScriptedPrompter prompt;
        Workspace w;
        QVERIFY(Ready(w));
        // Two of the names belong to the Simtel group and one does not, so the test can see that
        // only the first two are affected.
        for (const char* name : {"Simtel", "Simtel 16bit", "Other"}) HttpSite(w, name, "/never");
        QVERIFY(w.Reload());
        w.page->verifyHandler = [&w](const kx::PostCounts& c) {
            w.verified.push_back(c);
            return false;
        };

        // No password, no request dialog: the Simtel rows are left out.
        w.page->submitBtnClick();
        // The run goes on without these sites and is not refused: their marks are cleared, the
        // third keeps its own, and the verification counts 1 site.
        QCOMPARE(prompt.shown,
                 QStringList{"MESSAGE: No Simtel upload password is set: the Simtel sites are left out of this run."});
        QCOMPARE(w.Row("Simtel").p, std::string("N"));
        QCOMPARE(w.Row("Simtel 16bit").p, std::string("N"));
        QCOMPARE(w.Row("Other").p, std::string("Y"));
        QCOMPARE(w.verified.size(), std::size_t(1));
        QCOMPARE(w.verified[0].total, 1);

        // With the request dialog it is asked instead.
        for (const char* name : {"Simtel", "Simtel 16bit"}) w.state->sites.Rows()[w.state->sites.FindRow(name)].p = "Y";
        prompt.shown.clear();
        int requests = 0;
        // Takes the place of the password dialog. It stores a password as a user would by typing
        // one, so the rows stay marked and the message about leaving them out does not appear.
        w.page->simtelRequestHandler = [&] {
            ++requests;
            w.state->simtelPassword = "typed-pw";
        };
        w.page->submitBtnClick();
        QCOMPARE(requests, 1);
        QVERIFY(prompt.shown.isEmpty());
        QCOMPARE(w.Row("Simtel").p, std::string("Y"));

        // With a password nothing is asked and both definitions hold it.
        w.state->simtelPassword = "upload-pw";
        w.page->submitBtnClick();
        // Still 1 from the round before, so a password that is already set is used without another
        // request.
        QCOMPARE(requests, 1);
        QVERIFY(prompt.shown.isEmpty());
        for (const char* name : {"Simtel", "Simtel 16bit"}) {
            // Loading makes the stored site the current definition, so the password is read from
            // what was saved and not from a value left in memory by the run.
            QVERIFY(w.gw->Engines().LoadSite(name));
            QCOMPARE(w.gw->Engines().Current().settings.loginPassword, std::string("upload-pw"));
        }
    }
};

// Provides main with a QApplication and runs the private slots of the class. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SubmitTest)
#include "SubmitTest.moc"
