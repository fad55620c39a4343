// Saves a picture of every window of the program, filled with a sample
// company and application, for the README. Run under a real display:
//   xvfb-run -a build/tests/kestrix_screenshots docs/screenshots
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include "support/LocalServer.h"
#include "platform/TextFiles.h"
#include "ui/AboutBox.h"
#include "ui/AppInfoPage.h"
#include "ui/ErrorForm.h"
#include "ui/MainWindow.h"
#include "ui/PreflightForm.h"
#include "ui/Prompter.h"
#include "ui/SettingsForm.h"
#include "ui/SiteBuilderPage.h"
#include "ui/SiteEntryForm.h"
#include "ui/SitesPage.h"
#include "ui/SubmitPage.h"

namespace {

// Answers the questions of the pictured run: cancel it, and do not open
// its report.
class Answers : public kx::ui::Prompter {
public:
    // Does nothing and returns at once. There is nobody at the screen to close a modal box, so one
    // that opened here would hold up the whole run.
    void ShowError(QWidget*, const QString&, const QString&, const QString&) override {}
    void Message(QWidget*, const QString&, bool, Icon) override {}
    Answer AskYesNo(QWidget*, const QString& text) override {
        // The question is known by its opening words, so this text must follow the wording in the
        // program. If the two differ, the cancel question gets No, and the loop in main that waits
        // for Posting() to turn false lasts until the run ends by itself.
        return text.startsWith("Sure you want to cancel") ? Answer::Yes : Answer::No;
    }
    Answer AskYesNoCancel(QWidget*, const QString&) override { return Answer::No; }
    std::optional<QString> AskName(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> OpenFile(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    void Beep() override {}
};

// Events are processed between show() and grab() so that pending layout and paint work is done
// before the picture is taken. The widget stays visible afterwards; callers hide it when it should
// not remain on screen.
void Save(QWidget* w, const QString& dir, const QString& name) {
    w->show();
    QApplication::processEvents();
    w->grab().save(dir + "/" + name + ".png");
}

}  // namespace

// The pictures are worthless when their workspace is not what they show.
template <class R>
void Must(const R& r, const char* what) {
    // The explicit cast lets R be a plain bool or a result type whose conversion to bool is
    // explicit. A false value ends the program with status 1, so no later picture is taken from a
    // half-built workspace.
    if (!static_cast<bool>(r)) {
        std::fprintf(stderr, "screenshot set-up failed: %s\n", what);
        std::exit(1);
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? argv[1] : "docs/screenshots";
    QDir().mkpath(out);
    // Declared ahead of the workspaces, the server and the windows, so it is destroyed after them
    // and its files exist for as long as they are in use.
    QTemporaryDir tmp;
    {
        // The first start in an empty workspace, with its checklist.
        const std::string empty = tmp.path().toStdString() + "/empty/";
        Must(kx::CreateDir(empty), "empty workspace directory");
        kx::TGWide gw(empty, tmp.path().toStdString() + "/empty-user.ini");
        Must(gw.InitWorkspace(), "empty workspace");
        kx::ui::AppState state(gw);
        Answers answers;
        // The prompter is held by pointer and this object is local to the block, so it is set back
        // to nullptr before the block ends.
        kx::ui::SetPrompter(&answers);
        kx::ui::TMainFrm window(state);
        window.FormShow();
        Save(&window, out, "first-start");
        window.hide();
        kx::ui::SetPrompter(nullptr);
    }
    const std::string root = tmp.path().toStdString() + "/ws/";
    Must(kx::CreateDir(root), "workspace directory");
    kx::TGWide gw(root, tmp.path().toStdString() + "/user.ini");
    Must(gw.InitWorkspace(), "workspace");
    kx::ui::AppState state(gw);
    auto& p = gw.Profiles();
    Must(p.NewCompany("Acme Software").Done(), "new company");
    // A reference, not a copy: the assignments below change the record inside p, which
    // SaveCompany() then stores without taking an argument. The application record a works the
    // same way with SaveApplication().
    auto& c = p.company;
    c.contact = "Ann Smith";
    c.title = "Author";
    c.email = "ann@acme.example";
    c.phone = "+1 555 0100";
    c.address = "12 Harbour Road";
    c.city = "Springfield";
    c.state = "OR";
    c.zip = "97477";
    c.country = "US";
    c.homePage = "https://acme.example/";
    c.companyEmail = "sales@acme.example";
    Must(p.SaveCompany(), "save company");
    Must(p.NewApplication("Acme Editor").Done(), "new application");
    auto& a = p.app;
    a.fileName = "acmeedit.zip";
    a.char8Name = "acmeedit";
    a.version = "2.1";
    a.day = "05";
    a.month = "3";
    a.year = "26";
    a.size32 = "1572864";
    a.instSize32 = "4194304";
    a.price = "19.95";
    a.eval = "30 days";
    a.appUrl = "https://acme.example/editor/";
    a.dl32[0] = "https://acme.example/files/acmeedit.zip";
    a.shortDesc = "A small, fast text editor";
    a.longDesc = "Acme Editor opens large files in a blink, highlights the syntax of forty "
                 "languages and never loses a keystroke.";
    a.notes = "A key for reviewers is in the archive.";
    a.specReq = "None";
    a.localPath = tmp.path().toStdString() + "/acmeedit.zip";
    {
        // The local path must name a real file. The inner block closes it at its end, which
        // flushes the two bytes to disk before the application is saved.
        QFile f(QString::fromStdString(a.localPath));
        f.open(QIODevice::WriteOnly);
        f.write("PK");
    }
    Must(p.SaveApplication(), "save application");

    // A few sites; they post to a local server that answers slowly, so the
    // Submit page can be pictured in the middle of a run.
    kxtest::LocalServer http("http_server.py", {"--log", tmp.path().toStdString() + "/http.log"});
    auto& eb = gw.Engines();
    const char* sites[] = {"Download Planet", "Freeware Corner", "Shareware Junction", "Utility Vault"};
    for (int i = 0; i < 4; ++i) {
        Must(eb.AddSite(sites[i]).Done(), "add site");
        eb.ClearSite();
        auto& site = eb.Current();
        auto& st = site.settings;
        st.sitesWebUrl = "https://download.example/";
        st.useCat1 = true;
        // Each entry is a value, then a quote and an angle bracket, then the label. The label part
        // of the second entry, Text Editors, is what the site rows are given as their category
        // further down.
        site.categories1 = {"12\">Utilities", "13\">Text Editors", "14\">Games"};
        st.useHttpPost = true;
        st.httpNewScriptUrl = "http://" + http.HostPort() + "/drip/600";
        site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%&version=%APPVERSION%&cat=%SITECAT1%";
        // Mail is on for even indexes: Download Planet (0) and Shareware Junction (2) use both
        // form and mail, the other two the form only.
        st.useEmail = i % 2 == 0;
        st.emailToName = "submit@download.example";
        st.emailSubject = "New: %APPNAME% %APPVERSION%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\nVersion: %APPVERSION%\r\n";
        Must(eb.SaveSite(), "save site");
    }
    Must(eb.LoadSiteLists(), "site lists");
    Must(p.SelectApplicationIndex(0), "select application");
    // Rows are taken by reference so the category stays in the list, which the next call saves
    // under the application's name.
    for (auto& row : state.sites.Rows()) row.category1 = "Text Editors";
    Must(state.sites.SaveAppSiteList(p.app.name), "site list");
    // The lambda is called on the spot to build the settings in one expression. The mail server is
    // a loopback address, so the sample run addresses no outside mail host.
    Must(kx::SettingsFile(gw.ProgramDir, gw.Secrets()).SaveDialogSettings([] {
        kx::Settings s;
        s.smtp = "127.0.0.1:9";
        s.email = "ann@acme.example";
        s.name = "Ann Smith";
        return s;
    }()), "settings");

    kx::ui::TMainFrm window(state);
    window.FormShow();
    window.show();
    auto* inner = window.AppInfo()->PageControl2();
    const char* names[] = {"main-general", "main-locations", "main-description", "main-company"};
    // The tab index picks the file name, so the control may have at most four tabs, in the order
    // of names. A new tab needs a new entry.
    for (int i = 0; i < inner->count(); ++i) {
        inner->setCurrentIndex(i);
        Save(&window, out, names[i]);
    }

    auto* pages = window.PageControl1();
    pages->setCurrentIndex(1);
    window.Sites()->SelectRow(1);
    Save(&window, out, "sites");
    pages->setCurrentIndex(3);
    window.SiteBuilder()->SelectSite("Download Planet");
    Save(&window, out, "sitebuilder");
    window.SiteBuilder()->PageControl3()->setCurrentIndex(1);
    Save(&window, out, "sitebuilder-http");

    // The Submit page while a run goes on.
    pages->setCurrentIndex(2);
    auto* submit = window.Submit();
    // Accepts whatever counts it is handed, and stays in place for the second run too.
    submit->verifyHandler = [](const kx::PostCounts&) { return true; };
    submit->submitBtnClick();
    QElapsedTimer waited;
    waited.start();
    auto* bytes = submit->findChild<QLabel*>("httpbytes");
    // Since app.exec() is never called, this loop delivers the events itself. It ends when the
    // label shows 20000 or more, or after 20 seconds. A missing label or a text that is not a
    // number counts as not there yet.
    while (waited.elapsed() < 20000 && (!bytes || bytes->text().toLongLong() < 20000)) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    Save(&window, out, "submit-running");
    Answers answers;
    // Installed before the cancel click, which asks for confirmation.
    kx::ui::SetPrompter(&answers);
    submit->cancelClick();
    // The run must be over before the sites are edited and submitted again.
    while (submit->Posting()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    // A whole run to its end, against a server that answers at once: its
    // summary line stays in the Run log.
    for (const char* name : sites) {
        // One site is current at a time, so each is loaded, changed through Current() and saved
        // before the next.
        Must(eb.LoadSite(name), "load site");
        eb.Current().settings.httpNewScriptUrl = "http://" + http.HostPort() + "/ok";
        eb.Current().settings.useEmail = false;
        Must(eb.SaveSite(), "save site again");
    }
    submit->submitBtnClick();
    // Restarted so that this run gets its own full 20 seconds, not what the first wait left over.
    waited.restart();
    while (waited.elapsed() < 20000 && submit->Posting()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    Save(&window, out, "submit-done");
    kx::ui::SetPrompter(nullptr);

    // Check Sites on the same list, now updates, one site's form address gone.
    for (const char* name : sites) {
        Must(eb.LoadSite(name), "load site");
        auto& site = eb.Current();
        // This compares pointers, not text, which works because name is copied from the same
        // array. Utility Vault, the fourth entry, gets /status/404 and the other three get /ok.
        site.settings.httpUpdateScriptUrl =
            "http://" + http.HostPort() + (name == sites[3] ? "/status/404" : "/ok");
        site.Script(kx::ScriptKind::HttpUpdate) = "name=%APPNAME%&version=%APPVERSION%";
        Must(eb.SaveSite(), "save site once more");
    }
    for (auto& row : state.sites.Rows()) row.p = "Y";
    {
        kx::ui::TPreflightFrm check(state, &window);
        bool checked = false;
        // Connected before show(), so that a check that finishes early is still noticed by the
        // loop below.
        QObject::connect(&check, &kx::ui::TPreflightFrm::checkDone, [&] { checked = true; });
        check.show();
        waited.restart();
        while (waited.elapsed() < 20000 && !checked) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        Save(&check, out, "check-sites");
        check.hide();
    }
    // This form and the dialogs after it are locals with the main window as parent. Being declared
    // later, they are destroyed first, so the window never deletes them.
    kx::ui::TSettingsForm settings(gw.SettingsStore(), state.settings, &window);
    Save(&settings, out, "settings");
    // Found by object name, which must stay the same in the form.
    settings.findChild<QTabWidget*>("MailSendingPageControl")->setCurrentIndex(1);
    Save(&settings, out, "settings-services");
    settings.hide();
    kx::ui::TErrorForm error(&window, "COMPANY NAME DUPLICATE",
                             "The company name you entered is already on the list!", "");
    Save(&error, out, "error");
    error.hide();
    kx::ui::TSiteEntryFrm entry(&window);
    entry.setWindowTitle("New Application Name");
    Save(&entry, out, "name-entry");
    entry.hide();
    kx::ui::TAboutBox about(&window);
    Save(&about, out, "about");
    about.hide();
    // Both records are marked as saved before close(), as no Answers object is installed any more
    // to reply to a question about unsaved changes.
    p.companySaved = p.appSaved = true;
    window.close();
    return 0;
}
