/*
 * Starts the local FTP, HTTP and SMTP servers a run posts to, and builds the workspace, profiles,
 * settings and site rows it reads. A fixture calls OpenWorkspace() first, since NewSite(),
 * SaveSite() and Reload() all work through the gw it creates. OpenWorkspace() and AddAcmeEditor()
 * report a failure as a short text naming the step, while SaveSite() and Reload() assert by
 * themselves.
 */
#include "support/RunWorkspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/TextFiles.h"

namespace kxtest {

namespace {
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

RunServers::RunServers(const std::function<Extra(const std::string& dir)>& more) {
    // An empty std::function throws when called, so the default of no `more` is tested for first.
    // Path() can be used already, because dir_ is declared before the servers.
    const Extra extra = more ? more(Path()) : Extra{};
    for (const auto& d : {FtpRoot(), Spool(), Path() + "refuse/"}) std::filesystem::create_directories(d);
    http = std::make_unique<LocalServer>("http_server.py", std::vector<std::string>{"--log", HttpLog()});
    ftp = std::make_unique<LocalServer>("ftp_server.py", Join({"--root", FtpRoot()}, extra.ftp));
    ftpRefusing = std::make_unique<LocalServer>(
        "ftp_server.py", Join({"--root", Path() + "refuse/", "--refuse-logon"}, extra.ftpRefusing));
    smtp = std::make_unique<LocalServer>("smtp_server.py", Join({"--spool", Spool()}, extra.smtp));
}

std::string TestTag() {
    std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterised test is named like "Sends/0"; as "Sends-0" it stays a single path component.
    std::replace(tag.begin(), tag.end(), '/', '-');
    return tag;
}

void FixClock() {
    setenv("TZ", "UTC", 1);
    tzset();
    // A whole number of days, so the time of day is 00:00:00 until ResetClock().
    kx::SetClock(std::make_shared<kx::FixedClock>(kx::Clock::TimePoint{} + std::chrono::hours(24 * 20000)));
    kx::TheClock().SetFormats("%m/%d/%Y", "%H:%M:%S");
}

void ResetClock() { kx::SetClock(nullptr); }

std::string AddAcmeEditor(kx::TGWide& gw, const std::string& archivePath, const std::string& archiveBytes,
                          const std::function<void(kx::CompanyProfile&)>& company,
                          const std::function<void(kx::ApplicationProfile&)>& app) {
    auto& p = gw.Profiles();
    if (!p.NewCompany("Acme").Done()) return "NewCompany Acme";
    if (company) company(p.company);
    if (!p.SaveCompany()) return "SaveCompany";
    if (!p.NewApplication("Editor").Done()) return "NewApplication Editor";
    auto& a = p.app;
    a.char8Name = "editor";
    a.fileName = "editor.exe";
    a.version = "2.1";
    a.platform = "Windows 95 and NT";
    a.status = "Shareware";
    a.distStatus = "Author";
    WriteBytes(archivePath, archiveBytes);
    a.localPath = archivePath;
    // Runs last, so `app` can override any field set above; a changed localPath does not move the
    // archive already written.
    if (app) app(a);
    if (!p.SaveApplication()) return "SaveApplication";
    return "";
}

kx::Settings RunSettings(const std::string& smtpHostPort) {
    kx::Settings s;
    s.smtp = smtpHostPort;
    s.email = "author@acme.example";
    s.name = "Ann Smith";
    s.httpTimeOut = 10;
    // A second of the wait before a retry lasts a millisecond here.
    s.retryUnitMilliseconds = 1;
    return s;
}

void FtpSettings(kx::SiteSettings& s, const std::string& hostPort, const std::string& dirName) {
    s.useFtpUpload = true;
    s.ftpServer = hostPort;
    s.loginName = "kx";
    s.loginPassword = "secret";
    s.remotePath = "\\" + dirName + "/";
}

std::string RunWorkspace::OpenWorkspace() {
    tag = TestTag();
    if (!kx::CreateDir(root)) return "CreateDir " + root;
    gw = std::make_unique<kx::TGWide>(root, dir / "user.ini");
    if (!gw->InitWorkspace()) return "InitWorkspace: " + gw->InitError;
    list = std::make_unique<kx::TAppSiteList>(*gw);
    return "";
}

kx::SiteDefinition& RunWorkspace::NewSite(const std::string& name) {
    auto& eb = gw->Engines();
    // EXPECT_TRUE, because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(eb.AddSite(name).Done()) << name;
    eb.ClearSite();
    return eb.Current();
}

// A failed ASSERT_TRUE leaves this function alone; the calling test goes on.
void RunWorkspace::SaveSite() { ASSERT_TRUE(gw->Engines().SaveSite()); }

void RunWorkspace::Reload() {
    ASSERT_TRUE(gw->Engines().LoadSiteLists());
    ASSERT_TRUE(gw->Profiles().SelectApplicationIndex(0));
}

}  // namespace kxtest
