// A whole submission to N sites (FTP upload, HTTP post and e-mail each)
// against real servers on 127.0.0.1, beside the same transfers made by a bare
// libcurl loop. Prints wall seconds per site and this process's CPU time per
// site for both, so the run's own overhead shows.
//
// Usage: kestrix_run_bench [N]   (default 200)
#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "LocalServer.h"
#include "run/SubmissionRun.h"

namespace fs = std::filesystem;

namespace {

// A benchmark whose set-up fails measures nothing: stop with the reason.
template <class R>
void Must(const R& r, const char* what) {
    if (!static_cast<bool>(r)) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
        std::exit(1);
    }
}


struct Times {
    double wall = 0;
    double cpu = 0;
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <typename F>
Times Measure(F&& f) {
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    f();
    Times t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    t.cpu = CpuSeconds() - c0;
    return t;
}

class Quiet : public kx::RunObserver {};

const std::string kArchive(100 * 1024, 'k');
const std::string kBody = "name=Editor&version=2.1&desc=A%20small%20editor";
const std::string kMail =
    "From: <author@acme.example>\r\nTo: <submit@site.example>\r\nSubject: New: Editor 2.1\r\n\r\n"
    "Name: Editor\r\nVersion: 2.1\r\n";

struct Upload {
    const std::string* data;
    std::size_t at = 0;
};

size_t ReadUpload(char* buf, size_t size, size_t n, void* p) {
    auto* u = static_cast<Upload*>(p);
    const size_t len = std::min(size * n, u->data->size() - u->at);
    std::memcpy(buf, u->data->data() + u->at, len);
    u->at += len;
    return len;
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// The same three transfers per site, each on a fresh handle, without the run.
void BareLoop(int sites, const kxtest::LocalServer& ftp, const kxtest::LocalServer& http,
              const kxtest::LocalServer& smtp) {
    for (int i = 0; i < sites; ++i) {
        CURL* c = curl_easy_init();
        Upload up{&kArchive};
        const std::string ftpUrl = "ftp://" + ftp.HostPort() + "/bare/editor" + std::to_string(i) + ".exe";
        curl_easy_setopt(c, CURLOPT_URL, ftpUrl.c_str());
        curl_easy_setopt(c, CURLOPT_USERNAME, "kx");
        curl_easy_setopt(c, CURLOPT_PASSWORD, "secret");
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(c, CURLOPT_READDATA, &up);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kArchive.size()));
        curl_easy_perform(c);
        curl_easy_cleanup(c);

        c = curl_easy_init();
        const std::string url = "http://" + http.HostPort() + "/bare/submit";
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, kBody.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_perform(c);
        curl_easy_cleanup(c);

        c = curl_easy_init();
        const std::string smtpUrl = "smtp://" + smtp.HostPort();
        Upload mail{&kMail};
        curl_slist* rcpt = curl_slist_append(nullptr, "<submit@site.example>");
        curl_easy_setopt(c, CURLOPT_URL, smtpUrl.c_str());
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<author@acme.example>");
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(c, CURLOPT_READDATA, &mail);
        curl_easy_perform(c);
        curl_slist_free_all(rcpt);
        curl_easy_cleanup(c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int sites = argc > 1 ? std::atoi(argv[1]) : 200;
    kx::NetGlobalInit();
    char pattern[] = "/tmp/kxrunbench-XXXXXX";
    const std::string base = std::string(mkdtemp(pattern)) + "/";
    fs::create_directories(base + "ftp/bare");
    fs::create_directories(base + "ftp/run");
    fs::create_directories(base + "spool");
    int rc = 0;
    {
        kxtest::LocalServer ftp("ftp_server.py", {"--root", base + "ftp"});
        kxtest::LocalServer http("http_server.py", {"--log", base + "http.log"});
        kxtest::LocalServer smtp("smtp_server.py", {"--spool", base + "spool"});

        // The workspace: one application, N sites taking all three steps.
        const std::string root = base + "ws/";
        fs::create_directories(root);
        kx::TGWide gw(root, base + "user.ini");
        Must(gw.InitWorkspace(), "workspace");
        kx::TAppSiteList list(gw);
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
            std::FILE* f = std::fopen((base + "editor.exe").c_str(), "wb");
            std::fwrite(kArchive.data(), 1, kArchive.size(), f);
            std::fclose(f);
        }
        p.app.localPath = base + "editor.exe";
        Must(p.SaveApplication(), "save application");
        auto& eb = gw.Engines();
        for (int i = 0; i < sites; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Site %04d", i);
            Must(eb.AddSite(name).Done(), "add site");
            eb.ClearSite();
            auto& site = eb.Current();
            auto& s = site.settings;
            s.useFtpUpload = true;
            s.ftpServer = ftp.HostPort();
            s.loginName = "kx";
            s.loginPassword = "secret";
            s.remotePath = "run/";
            s.useHttpPost = true;
            s.httpNewScriptUrl = "http://" + http.HostPort() + "/run/submit";
            site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%&version=%APPVERSION%&desc=%APPSHORTDESC%";
            s.useEmail = true;
            s.emailToName = "submit@site.example";
            s.emailSubject = "New: %APPNAME% %APPVERSION%";
            site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\nVersion: %APPVERSION%\r\n";
            Must(eb.SaveSite(), "save site");
        }
        Must(eb.LoadSiteLists(), "site lists");
        Must(p.SelectApplicationIndex(0), "select application");

        kx::Settings settings;
        settings.smtp = smtp.HostPort();
        settings.email = "author@acme.example";
        settings.name = "Ann";
        Quiet quiet;
        kx::TReportsFrm reports(gw.ReportsDir, gw.ImagesDir);
        kx::TSubmissionRun run(gw, list, reports, settings, quiet);
        Must(run.Verify().Proceed(), "verify");
        kx::RunResult result;
        const Times runTimes = Measure([&] { result = run.Post(); });
        const Times bare = Measure([&] { BareLoop(sites, ftp, http, smtp); });

        std::printf("sites: %d (FTP 100 KB + HTTP POST + e-mail each), succeeded %d, failed %d\n",
                    sites, result.succeeded, result.failed);
        std::printf("%-22s %14s %16s\n", "", "wall s/site", "own CPU ms/site");
        std::printf("%-22s %14.4f %16.3f\n", "submission run", runTimes.wall / sites,
                    1000 * runTimes.cpu / sites);
        std::printf("%-22s %14.4f %16.3f\n", "bare libcurl loop", bare.wall / sites,
                    1000 * bare.cpu / sites);
        rc = result.failed == 0 ? 0 : 1;
    }
    fs::remove_all(base);
    return rc;
}
