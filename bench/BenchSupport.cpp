/*
 * Sets up what a benchmark needs before its clock starts: a scratch directory, three local servers
 * that keep their files in it, and a workspace filled with sites. A program first gets a base
 * directory, then starts Servers on it, and then builds workspaces whose sites point at the
 * servers' addresses. A failed workspace step ends the process through Must, while MakeBaseDir
 * hands its error back. Removing the directory is left to the caller.
 */
#include "BenchSupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace kxbench {

std::string MakeBaseDir(std::string parent, const std::string& prefix, std::string& error) {
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp && *tmp ? tmp : "/tmp";
    }
    std::error_code ec;
    fs::create_directories(parent, ec);  // a failure shows in mkdtemp's below
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so on success `pattern` holds the real directory
    // name.
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a directory in " + parent + ": " + std::strerror(errno);
        return "";
    }
    return pattern;
}

std::string FileSystemType(const std::string& dir) {
    std::string quoted = "'";
    // The shell gets the path in single quotes, so a quote inside it must close, escape and reopen
    // them: a'b becomes 'a'\''b'.
    for (char c : dir) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string out;
    if (std::FILE* p = popen(("stat -f -c %T " + quoted + " 2>/dev/null").c_str(), "r")) {
        char buf[128];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        (void)pclose(p);  // an empty answer is reported below
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "unknown" : out;
}

namespace {
std::vector<std::string> WithDelay(std::vector<std::string> args, int delayMs) {
    // With a delay of 0 the option is left out altogether.
    if (delayMs > 0) {
        args.push_back("--delay-ms");
        args.push_back(std::to_string(delayMs));
    }
    return args;
}
// Returns `base` so that it can run inside the first member initializer: the directories then
// exist before any server starts.
const std::string& MadeDirs(const std::string& base) {
    fs::create_directories(base + "/ftp");
    fs::create_directories(base + "/spool");
    return base;
}
}  // namespace

// Members are initialized in the order of their declaration, so the log and spool paths are ready
// when the servers' arguments use them.
Servers::Servers(const std::string& base, int delayMs)
    : ftpLog(MadeDirs(base) + "/ftp-commands.log"),
      httpLog(base + "/http.log"),
      spool(base + "/spool"),
      ftp("ftp_server.py", WithDelay({"--root", base + "/ftp", "--log", ftpLog}, delayMs)),
      http("http_server.py", WithDelay({"--log", httpLog}, delayMs)),
      smtp("smtp_server.py", WithDelay({"--spool", spool}, delayMs)) {}

kx::Settings BaseSettings(const Servers& srv) {
    kx::Settings settings;
    settings.smtp = srv.smtp.HostPort();
    settings.email = "author@acme.example";
    settings.name = "Ann";
    return settings;
}

Workspace BuildWorkspace(const std::string& dir, int sites, const std::string& archive, bool writesListFile,
                         const std::function<void(kx::SiteDefinition&)>& fill) {
    Workspace w;
    const std::string root = dir + "/ws/";
    fs::create_directories(root);
    // Held by pointer, so the reference given to the list stays good when `w` is moved to the
    // caller.
    w.gw = std::make_unique<kx::TGWide>(root, dir + "/user.ini");
    kx::TGWide& gw = *w.gw;
    Must(gw.InitWorkspace(), "workspace");
    w.list = std::make_unique<kx::TAppSiteList>(gw);
    w.list->WritesFile = writesListFile;
    auto& p = gw.Profiles();
    Must(p.NewCompany("Acme").Done(), "new company");
    p.company.email = "ann@acme.example";
    Must(p.SaveCompany(), "save company");
    Must(p.NewApplication("Editor").Done(), "new application");
    p.app.char8Name = "editor";
    p.app.fileName = "editor.exe";
    p.app.version = "2.1";
    p.app.shortDesc = "A small editor";
    {
        // The block closes the stream, so the archive is fully written out before the application
        // is saved with its path.
        std::ofstream f(dir + "/editor.exe", std::ios::binary);
        f.write(archive.data(), static_cast<std::streamsize>(archive.size()));
        Must(static_cast<bool>(f), "write the archive");
    }
    p.app.localPath = dir + "/editor.exe";
    Must(p.SaveApplication(), "save application");
    auto& eb = gw.Engines();
    for (int i = 0; i < sites; ++i) {
        char name[32];
        // Four digits keep names in number order up to 9999: site 7 is "Site 0007".
        std::snprintf(name, sizeof name, "Site %04d", i);
        Must(eb.AddSite(name).Done(), "add site");
        eb.ClearSite();
        // Called between ClearSite and SaveSite, so what it sets is neither wiped nor left
        // unsaved.
        fill(eb.Current());
        Must(eb.SaveSite(), "save site");
    }
    Must(eb.LoadSiteLists(), "site lists");
    Must(p.SelectApplicationIndex(0), "select application");
    return w;
}

// The path lies under the server's root, <base>/ftp, where the programs make the directory
// beforehand: "run/" is <base>/ftp/run.
void FtpUpload(kx::SiteSettings& s, const Servers& srv, const std::string& remotePath) {
    s.useFtpUpload = true;
    s.ftpServer = srv.ftp.HostPort();
    s.loginName = "kx";
    s.loginPassword = "secret";
    s.remotePath = remotePath;
}

}  // namespace kxbench
