// The check of N sites (FTP logon and directory, HTTP HEAD, the mail
// server) against the real test servers on 127.0.0.1, each waiting before
// every reply as distant servers would: eight sites at once against one
// after another. Prints both wall times (medians) and their ratio.
//
// Usage: kestrix_preflight_bench [--sites N] [--delay-ms D] [--reps R] [--workspace-dir DIR]
//        (defaults: 50 sites, 200 ms, 3 turns of each, a new directory in $TMPDIR or /tmp)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Transfer.h"
#include "run/Preflight.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr,
                 "kestrix_preflight_bench: %s\n"
                 "usage: kestrix_preflight_bench [--sites N] [--delay-ms D] [--reps R] [--workspace-dir DIR]\n",
                 why.c_str());
    std::exit(2);
}

int NumberArg(const char* text, const char* option, int least) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || v < least || v > 100000) Usage(std::string("bad value for ") + option);
    return static_cast<int>(v);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using kxbench::Servers;
using kxbench::Workspace;

// One application and `sites` sites, each with FTP, HTTP and e-mail, all marked.
Workspace BuildWorkspace(const std::string& dir, int sites, const Servers& srv) {
    Workspace w = kxbench::BuildWorkspace(dir, sites, "MZ-editor", false, [&](kx::SiteDefinition& site) {
        auto& s = site.settings;
        kxbench::FtpUpload(s, srv, "incoming/");
        s.useHttpPost = true;
        s.httpNewScriptUrl = "http://" + srv.http.HostPort() + "/kx/submit";
        site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%&version=%APPVERSION%";
        s.useEmail = true;
        s.emailToName = "submit@site.example";
        s.emailSubject = "New: %APPNAME%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\n";
    });
    for (auto& row : w.list->Rows()) row.p = "Y";
    return w;
}

// One whole check, `jobs` sites at a time; every line must pass.
double TimeCheck(Workspace& w, const Servers& srv, int jobs, int sites) {
    const kx::Settings settings = kxbench::BaseSettings(srv);
    kx::Preflight preflight(*w.gw, *w.list, settings, "");
    std::vector<std::string> failed;
    const auto t0 = std::chrono::steady_clock::now();
    const kx::PreflightResult r = preflight.CheckAll(jobs, [&](const kx::PreflightLine& line) {
        if (!line.ok) failed.push_back(kx::PreflightLineText(line));
    });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.AllPassed() || r.sites != sites) {
        std::fprintf(stderr, "the check passed %d of %d sites:\n", r.sites - r.sitesFailed, sites);
        for (const auto& line : failed) std::fprintf(stderr, "  %s\n", line.c_str());
        std::exit(1);
    }
    return wall;
}

}  // namespace

int main(int argc, char** argv) {
    int sites = 50, delayMs = 200, reps = 3;
    std::string parent;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--sites") sites = NumberArg(value(), "--sites", 1);
        else if (a == "--delay-ms") delayMs = NumberArg(value(), "--delay-ms", 0);
        else if (a == "--reps") reps = NumberArg(value(), "--reps", 1);
        else if (a == "--workspace-dir") parent = value();
        else Usage("unknown option " + a);
    }
    kx::NetGlobalInit();
    std::string error;
    const std::string base = kxbench::MakeBaseDir(parent, "kxpreflightbench", error);
    if (base.empty()) Usage(error);
    fs::create_directories(base + "/ftp/incoming");

    std::vector<double> eight, one;
    {
        const Servers srv(base, delayMs);
        Workspace w = BuildWorkspace(base, sites, srv);

        std::printf("workspace: %s (file system: %s)\n", base.c_str(), kxbench::FileSystemType(base).c_str());
        std::printf("%d sites, each FTP logon + directory, HTTP HEAD, the mail server once; servers on "
                    "127.0.0.1 waiting %d ms before each reply; %d turns of each, alternated, medians\n\n",
                    sites, delayMs, reps);
        (void)TimeCheck(w, srv, kx::kDefaultPreflightJobs, sites);  // warm-up, not counted
        for (int r = 0; r < reps; ++r) {
            eight.push_back(TimeCheck(w, srv, kx::kDefaultPreflightJobs, sites));
            one.push_back(TimeCheck(w, srv, 1, sites));
        }
    }
    const double par = Median(eight), seq = Median(one);
    std::printf("  %-24s %10.2f s  (%.0f ms/site)\n", "8 at once", par, 1000 * par / sites);
    std::printf("  %-24s %10.2f s  (%.0f ms/site)\n", "one after another", seq, 1000 * seq / sites);
    std::printf("  %-24s %10.3f\n", "8 at once / one by one", par / seq);
    std::error_code ec;
    fs::remove_all(base, ec);
    if (ec) std::fprintf(stderr, "note: %s not removed: %s\n", base.c_str(), ec.message().c_str());
    return 0;
}
