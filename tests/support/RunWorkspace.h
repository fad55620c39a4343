// What the tests of whole runs share: the local FTP, HTTP and SMTP servers
// a run posts to, and a scratch workspace with the company Acme and its
// application Editor. Apart from TestSupport.h because it needs the
// workspace and site list layers.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LocalServer.h"
#include "support/TestSupport.h"
#include "engines/SiteDefinition.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kxtest {

// The servers of a suite, their files in one scratch directory: ftp/ the
// FTP root, refuse/ the root of a server that refuses every logon, spool/
// the mails, http.log the HTTP requests. `extra` adds arguments per server
// (it is given the servers' directory, for paths in it).
class RunServers {
public:
    struct Extra {
        std::vector<std::string> ftp, ftpRefusing, smtp;
    };
    explicit RunServers(const std::function<Extra(const std::string& dir)>& extra = nullptr);

    std::string Path() const { return dir_.Path(); }
    std::string FtpRoot() const { return dir_.Path() + "ftp/"; }
    std::string Spool() const { return dir_.Path() + "spool/"; }
    std::string HttpLog() const { return dir_.Path() + "http.log"; }

private:
    TempDir dir_;  // first: it outlives the servers

public:
    std::unique_ptr<LocalServer> http, ftp, ftpRefusing, smtp;
};

// The name of the running test, fit for a path ("/" of a parameter made "-"):
// each test's own remote directory, URL path and recipients.
std::string TestTag();

// Runs the next tests with a fixed clock (day 20000 of the epoch, UTC,
// US short date); ResetClock() gives the system's back.
void FixClock();
void ResetClock();

// Adds the company Acme and its application Editor to `gw` and saves both:
// the fields every run needs, the archive written at `archivePath` with
// `archiveBytes`, then what `company` and `app` set. "" or what failed.
std::string AddAcmeEditor(kx::TGWide& gw, const std::string& archivePath, const std::string& archiveBytes,
                          const std::function<void(kx::CompanyProfile&)>& company,
                          const std::function<void(kx::ApplicationProfile&)>& app);

// The settings a run needs to mail through `smtpHostPort`.
kx::Settings RunSettings(const std::string& smtpHostPort);

// FTP upload to `hostPort` into the remote directory `dirName`.
void FtpSettings(kx::SiteSettings& s, const std::string& hostPort, const std::string& dirName);

// A fixture's share: a fresh workspace per test with its site list. Mix it
// into a gtest fixture and call OpenWorkspace() in SetUp().
class RunWorkspace {
protected:
    TempDir dir;
    std::string root = dir / "ws/";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::TAppSiteList> list;
    kx::Settings settings;
    std::string archivePath = dir / "src/editor.exe";
    std::string tag;  // unique per test: remote directory, URL path, recipients

    // Sets `tag`, creates and prepares the workspace and its list. "" or what failed.
    std::string OpenWorkspace();
    // A new site, cleared, to fill in and then SaveSite().
    kx::SiteDefinition& NewSite(const std::string& name);
    void SaveSite();
    // Rebuilds the rows from the saved sites and the list file.
    void Reload();
};

}  // namespace kxtest
