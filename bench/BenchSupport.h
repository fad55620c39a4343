// What the benchmark programs share: stopping on a failed set-up, a scratch
// directory, the local test servers and a workspace with many sites.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "LocalServer.h"
#include "engines/SiteDefinition.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kxbench {

// A benchmark whose set-up fails measures nothing: stop with the reason.
template <class R>
void Must(const R& r, const char* what) {
    if (!static_cast<bool>(r)) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
        std::exit(1);
    }
}

// A new directory "<parent>/<prefix>-XXXXXX"; parent "" is $TMPDIR or /tmp.
// "" with `error` set when it cannot be made.
std::string MakeBaseDir(std::string parent, const std::string& prefix, std::string& error);

// The file system type as `stat -f -c %T` names it (tmpfs, ext2/ext3, overlayfs...).
std::string FileSystemType(const std::string& dir);

// The FTP, HTTP and SMTP test servers with their files under `base` (ftp/,
// ftp-commands.log, http.log, spool/), each waiting `delayMs` before every reply.
struct Servers {
    Servers(const std::string& base, int delayMs);
    std::string ftpLog, httpLog, spool;
    kxtest::LocalServer ftp, http, smtp;
};

// The defaults, with the mail server and sender a user must give before any run.
kx::Settings BaseSettings(const Servers& srv);

// One application, Editor of Acme, its archive `archive`, and `sites` sites
// named "Site 0000"... that `fill` sets up, saved and loaded into the list
// (which keeps its file or, without `writesListFile`, leaves it alone).
struct Workspace {
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::TAppSiteList> list;
};
Workspace BuildWorkspace(const std::string& dir, int sites, const std::string& archive, bool writesListFile,
                         const std::function<void(kx::SiteDefinition&)>& fill);

// FTP logon as the test servers take it, into `remotePath`.
void FtpUpload(kx::SiteSettings& s, const Servers& srv, const std::string& remotePath);

}  // namespace kxbench
