// Saves a picture of every window of the program, filled with a sample
// company and application, for the README. Run under a real display:
//   xvfb-run -a build/tests/kestrix_screenshots docs/screenshots
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "AboutBox.h"
#include "AppInfoPage.h"
#include "ErrorForm.h"
#include "Main.h"
#include "SettingsForm.h"
#include "SiteEntryForm.h"

namespace {

void Save(QWidget* w, const QString& dir, const QString& name) {
    w->show();
    QApplication::processEvents();
    w->grab().save(dir + "/" + name + ".png");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? argv[1] : "docs/screenshots";
    QDir().mkpath(out);
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString() + "/ws/";
    kx::CreateDir(root);
    kx::TGWide gw(root, tmp.path().toStdString() + "/user.ini");
    gw.InitWorkspace();
    kx::ui::AppState state(gw);
    auto& p = gw.Profiles();
    p.NewCompany("Acme Software");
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
    p.SaveCompany();
    p.NewApplication("Acme Editor");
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
    p.SaveApplication();

    kx::ui::TMainFrm window(state);
    window.FormShow();
    window.show();
    auto* inner = window.AppInfo()->PageControl2();
    const char* names[] = {"main-general", "main-locations", "main-description", "main-company"};
    for (int i = 0; i < inner->count(); ++i) {
        inner->setCurrentIndex(i);
        Save(&window, out, names[i]);
    }

    kx::ui::TSettingsForm settings(gw.SettingsStore(), state.settings, &window);
    Save(&settings, out, "settings");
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
    p.companySaved = p.appSaved = true;
    window.close();
    return 0;
}
