// Saves the files of a workspace over and over, each save carrying its
// generation as "#g<number>#" in every value it writes (the second save of
// the settings file "#l<number>#"), so a checker can
// tell an old file, a new file and a torn one apart. The crash test kills it
// at random moments.
//
//   crash_driver WORKSPACE USERSTORE FIRST COUNT
// Saves generations FIRST, FIRST+1, ... (COUNT of them, or without end when
// COUNT is 0). Prints "ready" once the workspace is open, before the first
// save. Exit 0 when done, 1 with a message when a save fails.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace {

using namespace kx;

std::string Marker(long long gen) { return "#g" + std::to_string(gen) + "#"; }

[[noreturn]] void Fail(const std::string& what) {
    std::cerr << "crash_driver: " << what << std::endl;
    std::exit(1);
}

void Check(const Status& st, const char* step) {
    if (!st) Fail(std::string(step) + ": " + st.message);
}

void FillCompany(CompanyProfile& c, const std::string& m) {
    for (const auto& k : kCompanyKeys)
        if (std::string_view(k.key) != "CONAME") k.field(c) = std::string(k.key) + m;
}

void FillApplication(ApplicationProfile& a, const std::string& m) {
    for (const auto& k : kApplicationKeys)
        if (&k.field(a) != &a.name) k.field(a) = std::string(k.key) + m;
    a.longDesc = "first line " + m + "\r\nsecond line " + m + "\r\nthird " + m;
    a.notes = "note " + m + "\r\nmore " + m;
}

void FillSite(SiteDefinition& site, const std::string& m) {
    SiteSettings& s = site.settings;
    for (std::string* field : {&s.sitesWebUrl, &s.httpNewScriptUrl, &s.httpUpdateScriptUrl, &s.ftpServer,
                               &s.loginName, &s.remotePath, &s.ftpFileName, &s.emailToName,
                               &s.emailSubject, &s.emailToNameUpdate, &s.emailSubjectUpdate})
        *field = "v" + m;
    s.useCat1 = s.useCat2 = true;
    site.categories1 = {"1\">One " + m, "2\">Two " + m, "3\">Three " + m};
    site.categories2 = {"a\">Alpha " + m, "b\">Beta " + m};
    for (auto& script : site.scripts) script = "Name=%APPNAME% " + m + "\r\nVersion=%APPVERSION% " + m;
}

void FillRows(std::vector<SiteRow>& rows, const std::string& m) {
    rows.clear();
    for (const char* site : {"CrashSite", "Second Site", "Third Site"}) {
        SiteRow r;
        r.site = site;
        r.submit = "New";
        r.category1 = "One " + m;
        r.category2 = "Alpha " + m;
        r.lastPost = "Post " + m;
        r.p = "Y";
        rows.push_back(std::move(r));
    }
}

void FillSettings(Settings& s, const std::string& m) {
    s.smtp = "smtp" + m;
    s.email = "mail" + m;
    s.name = "name" + m;
    s.proxy = "proxy" + m;
    s.proxyUserName = "user" + m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) Fail("usage: crash_driver WORKSPACE USERSTORE FIRST COUNT");
    const long long first = std::atoll(argv[3]);
    const long long count = std::atoll(argv[4]);

    TGWide gw(argv[1], argv[2]);
    gw.CreateWorkspaceDirs();
    if (!gw.CreateEngines()) Fail(gw.InitError);
    ProfileEditor& profiles = gw.Profiles();
    TEngBuild& engines = gw.Engines();
    TAppSiteList sites(gw);
    Settings settings;
    Check(gw.SettingsStore().LoadSettings(settings), "load settings");

    Check(engines.LoadSiteLists(), "load site lists");
    const NameResult added = engines.AddSite("CrashSite");
    if (!added.Done() && added.outcome != NameOutcome::Duplicate) Fail("add site: " + added.text);
    engines.Current().name = "CrashSite";
    profiles.company.name = "CrashCo";
    profiles.app.name = "CrashApp";

    std::cout << "ready" << std::endl;

    for (long long gen = first; count == 0 || gen < first + count; ++gen) {
        const std::string m = Marker(gen);
        FillCompany(profiles.company, m);
        Check(profiles.SaveCompany(), "save company");
        FillApplication(profiles.app, m);
        Check(profiles.SaveApplication(), "save application");
        FillSite(engines.Current(), m);
        Check(engines.SaveSite(), "save site");
        Check(engines.SaveSiteLists(), "save site lists");
        FillRows(sites.Rows(), m);
        Check(sites.SaveAppSiteList("CrashApp"), "save site list");
        FillSettings(settings, m);
        Check(gw.SettingsStore().SaveDialogSettings(settings), "save settings");
        // A second save of the same file: its own marker letter, since the
        // file holds the last generation's value between the two saves.
        Check(gw.SettingsStore().SaveSettings("CrashApp#l" + std::to_string(gen) + "#"),
              "save last application");
    }
    return 0;
}
