// A whole submission to N sites (FTP upload, HTTP post and e-mail each)
// against the real test servers on 127.0.0.1, beside a bare libcurl loop that
// makes the same transfers: the same FTP commands in the same mode (active or
// passive, as the run's settings say), the same HTTP request, the run's own
// e-mail resent byte for byte. Both sides are warmed up first; then they take
// turns (run, bare, run, bare...) and the medians are printed, wall time and
// this process's CPU time (the servers are other processes) per site.
//
// One site at a time, a third side takes its turn too: the floor, the bare
// loop plus the writes a run cannot leave out (the site list written whole
// and synced before the first site and at the end, one synced journal line
// per site, and the report pages as the run wrote them: as many, as large,
// each site's after its transfers, all synced once at the end). Both ratios
// are printed, run / bare and run / floor.
//
// Several at a time (--jobs J > 1), the bare loop runs on J threads, each
// taking the next site, and the limit is ceil(N / J) times one site's
// transfers alone (the bare loop's median of a few sites one at a time):
// what J at once could take at best. The ratios are run / limit and run /
// bare loop; the process's peak resident memory is printed at the end.
//
// Usage: kestrix_run_bench [options] [N ...]       (default N: 20 200 1000)
//   --reps R             measured turns of each side per N (default 3)
//   --delay-ms D         the servers wait D ms before each reply, as distant
//                        servers would; the bare loop meets the same waits
//   --workspace-dir DIR  put the workspaces and the servers' files under DIR
//                        (default: a new directory in $TMPDIR or /tmp)
//   --jobs J             sites the run posts at once (1 to 32, default 1)
//   --also-one           with J > 1, the run is also timed with 1 at once and
//                        the ratio of the two printed
//   --library L          the workspace holds L sites (at least N), of which
//                        the run posts the first N: the per-site cost should
//                        not grow with the library
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "BenchSupport.h"
#include "run/SubmissionRun.h"

namespace fs = std::filesystem;

namespace {

using kxbench::Must;

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr,
                 "kestrix_run_bench: %s\n"
                 "usage: kestrix_run_bench [--reps R] [--delay-ms D] [--workspace-dir DIR] [--jobs J] [--also-one] [--library L] "
                 "[N ...]\n",
                 why.c_str());
    std::exit(2);
}

struct Options {
    std::vector<int> sites;
    int reps = 3;
    int delayMs = 0;
    int jobs = 1;
    bool alsoOne = false;
    int library = 0;
    std::string workspaceDir;
};

int PositiveArg(const char* text, const char* what, int min) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > 1000000)
        Usage(std::string(what) + " wants a whole number of at least " + std::to_string(min) +
              ", not \"" + text + "\"");
    return static_cast<int>(v);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage(a + " wants a value");
            return argv[++i];
        };
        if (a == "--reps") o.reps = PositiveArg(value(), "--reps", 1);
        else if (a == "--delay-ms") o.delayMs = PositiveArg(value(), "--delay-ms", 0);
        else if (a == "--jobs") o.jobs = PositiveArg(value(), "--jobs", 1);
        else if (a == "--library") o.library = PositiveArg(value(), "--library", 1);
        else if (a == "--workspace-dir") o.workspaceDir = value();
        else if (a == "--also-one") o.alsoOne = true;
        else if (!a.empty() && a[0] == '-') Usage("unknown option " + a);
        else o.sites.push_back(PositiveArg(a.c_str(), "N", 1));
    }
    if (o.sites.empty()) o.sites = {20, 200, 1000};
    return o;
}

// "Sites at once" for the run.
void ApplyJobs(kx::Settings& settings, int jobs) {
    if (jobs < kx::kMinSitesAtOnce || jobs > kx::kMaxSitesAtOnce)
        Usage("--jobs " + std::to_string(jobs) + ": the run posts 1 to " + std::to_string(kx::kMaxSitesAtOnce) + " sites at once");
    settings.sitesAtOnce = jobs;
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Quiet : public kx::RunObserver {};

const std::string kArchive(100 * 1024, 'k');
// Both sides post to this path, so their requests can be compared whole.
const std::string kHttpPath = "/kx/submit";
// What the run's HTTP script expands to, with the line end the stored script
// keeps (checked against the server's log).
const std::string kBody = "name=Editor&version=2.1&desc=A%20small%20editor\r\n";

using kxbench::Servers;
using kxbench::Workspace;

// One workspace with one application and `sites` sites taking all three steps.
Workspace BuildWorkspace(const std::string& dir, int sites, const Servers& srv) {
    return kxbench::BuildWorkspace(dir, sites, kArchive, true, [&](kx::SiteDefinition& site) {
        auto& s = site.settings;
        kxbench::FtpUpload(s, srv, "run/");
        s.useHttpPost = true;
        s.httpNewScriptUrl = "http://" + srv.http.HostPort() + kHttpPath;
        site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%&version=%APPVERSION%&desc=%APPSHORTDESC%";
        s.useEmail = true;
        s.emailToName = "submit@site.example";
        s.emailSubject = "New: %APPNAME% %APPVERSION%";
        site.Script(kx::ScriptKind::EmailNew) = "Name: %APPNAME%\r\nVersion: %APPVERSION%\r\n";
    });
}

// The run's settings: the defaults, with the mail server and sender a user
// must give before any run.
kx::Settings RunSettings(const Servers& srv, int jobs) {
    kx::Settings settings = kxbench::BaseSettings(srv);
    ApplyJobs(settings, jobs);
    return settings;
}

// The files a run wrote that the floor writes too.
struct WriteShape {
    std::vector<std::uintmax_t> sitePages;  // sizes of the sites' own pages
    std::vector<std::uintmax_t> endPages;   // the main page, the Run log page, the summary
    std::uintmax_t siteList = 0;            // bytes of the site list file
};

WriteShape ShapeOf(const kx::TReportsFrm& reports, const std::string& siteList) {
    WriteShape shape;
    for (const auto& e : fs::directory_iterator(reports.RunReportDir)) {
        if (!e.is_regular_file()) continue;
        const std::string p = e.path().string();
        const bool end = p == reports.MainReportPath || p == reports.LogReportPath ||
                         e.path().extension() != ".htm";
        (end ? shape.endPages : shape.sitePages).push_back(e.file_size());
    }
    std::error_code ec;
    shape.siteList = fs::file_size(siteList, ec);
    return shape;
}

// A whole run over a new workspace in `dir` (built before the clock starts,
// removed after it stops); `shape`, when given, gets what it wrote.
Times TimeRun(const std::string& dir, int sites, const Servers& srv, const kx::Settings& settings,
              WriteShape* shape = nullptr, int library = 0) {
    Times t;
    {
        Workspace w = BuildWorkspace(dir, std::max(sites, library), srv);
        // Of a larger library only the first N are marked.
        for (std::size_t i = static_cast<std::size_t>(sites); i < w.list->Rows().size(); ++i)
            w.list->Rows()[i].p = "N";
        Quiet quiet;
        kx::TReportsFrm reports(w.gw->ReportsDir, w.gw->ImagesDir);
        kx::TSubmissionRun run(*w.gw, *w.list, reports, settings, quiet);
        Must(run.Verify().Proceed(), "verify");
        kx::RunResult result;
        t = Measure([&] { result = run.Post(); });
        if (result.failed != 0 || result.succeeded != sites) {
            std::fprintf(stderr, "the run posted %d of %d sites (%d failed); its log:\n", result.succeeded,
                         sites, result.failed);
            for (const auto& line : run.RunLog()) std::fprintf(stderr, "  %s\n", line.c_str());
            std::exit(1);
        }
        if (shape) *shape = ShapeOf(reports, w.gw->Profiles().AppSiteListPath("Editor"));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) std::fprintf(stderr, "note: %s not removed: %s\n", dir.c_str(), ec.message().c_str());
    return t;
}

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

// The same three transfers per site as the run makes, without the run: the
// FTP logon and upload on one connection, in the run's FTP mode; the form
// POST with the run's headers; the run's own message.
// Returns the number of failed transfers.
// The writes are made by `afterSite` (the floor), called after each site's
// transfers; the bare loop itself writes nothing.
int BareSite(const Servers& srv, bool passive, const std::string& mail) {
    std::atomic<int> failures = 0;
    auto perform = [&](CURL* c, const char* what) {
        const CURLcode rc = curl_easy_perform(c);
        if (rc != CURLE_OK) {
            if (failures++ == 0)
                std::fprintf(stderr, "bare loop: %s failed: %s\n", what, curl_easy_strerror(rc));
        }
    };
    const std::string ftpUrl = "ftp://" + srv.ftp.HostPort() + "/bare/editor.exe";
    const std::string httpUrl = "http://" + srv.http.HostPort() + kHttpPath;
    const std::string smtpUrl = "smtp://" + srv.smtp.HostPort();
    {
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERNAME, "kx");
        curl_easy_setopt(c, CURLOPT_PASSWORD, "secret");
        // The sites' default: TLS whenever the server offers it.
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        if (passive) {
            curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
        } else {
            curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
            curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 1L);
        }
        Upload up{&kArchive};
        curl_easy_setopt(c, CURLOPT_URL, ftpUrl.c_str());
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(c, CURLOPT_READDATA, &up);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kArchive.size()));
        curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
        perform(c, "FTP upload");
        curl_easy_cleanup(c);

        c = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_URL, httpUrl.c_str());
        curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kBody.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, kBody.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
        perform(c, "HTTP POST");
        curl_easy_cleanup(c);
        curl_slist_free_all(headers);

        c = curl_easy_init();
        Upload message{&mail};
        curl_slist* rcpt = curl_slist_append(nullptr, "<submit@site.example>");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_URL, smtpUrl.c_str());
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<author@acme.example>");
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(c, CURLOPT_READDATA, &message);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.size()));
        perform(c, "SMTP send");
        curl_slist_free_all(rcpt);
        curl_easy_cleanup(c);
    }
    return failures;
}

int BareLoop(int sites, const Servers& srv, bool passive, const std::string& mail,
             const std::function<void(int)>& afterSite = {}) {
    int failures = 0;
    for (int i = 0; i < sites; ++i) {
        failures += BareSite(srv, passive, mail);
        if (afterSite) afterSite(i);
    }
    return failures;
}

// The bare loop on `threads` threads, each taking the next site.
int BareLoopThreads(int sites, int threads, const Servers& srv, bool passive, const std::string& mail) {
    std::atomic<int> next = 0, failures = 0;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            while (next.fetch_add(1) < sites) failures += BareSite(srv, passive, mail);
        });
    for (auto& t : pool) t.join();
    return failures;
}

// --- the floor's writes, plain POSIX calls

void WriteFileBytes(const std::string& path, std::uintmax_t size, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Must(fd >= 0, "a floor file opens");
    const std::string bytes(static_cast<std::size_t>(size), 'p');
    Must(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "a floor file is written");
    if (sync) Must(::fsync(fd) == 0, "a floor file is synced");
    ::close(fd);
}

void SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    Must(fd >= 0, "a floor path opens for sync");
    Must(::fsync(fd) == 0, "a floor path is synced");
    ::close(fd);
}

// Written whole beside itself, synced, renamed over the old one, the
// directory synced: as every whole-file save is made.
void SaveWhole(const std::string& dir, const std::string& name, std::uintmax_t size) {
    WriteFileBytes(dir + "/" + name + ".tmp", size, true);
    Must(::rename((dir + "/" + name + ".tmp").c_str(), (dir + "/" + name).c_str()) == 0, "a floor rename");
    SyncPath(dir, O_RDONLY | O_DIRECTORY);
}

// The bare loop with the writes a run must make, in `dir` (made before the
// clock starts, removed after).
Times TimeFloor(const std::string& dir, int sites, const Servers& srv, bool passive, const std::string& mail,
                const WriteShape& shape, int& failures) {
    const std::string data = dir + "/data", pages = dir + "/reports";
    fs::create_directories(data);
    fs::create_directories(pages);
    const std::uintmax_t lineBytes = std::max<std::uintmax_t>(1, shape.siteList / std::max(1, sites));
    const std::string line(static_cast<std::size_t>(lineBytes - 1), 'j');
    std::vector<std::string> written;
    std::size_t nextPage = 0;
    Times t = Measure([&] {
        SaveWhole(data, "Editor_SITES.dat", shape.siteList);
        const int journal = ::open((data + "/Editor_SITES.journal").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        Must(journal >= 0, "the floor's journal opens");
        failures = BareLoop(sites, srv, passive, mail, [&](int i) {
            const std::string entry = line + "\n";
            Must(::write(journal, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()),
                 "a journal line is written");
            Must(::fdatasync(journal) == 0, "a journal line is synced");
            // This site's share of the pages, unsynced until the end.
            const std::size_t upTo = shape.sitePages.size() * static_cast<std::size_t>(i + 1) /
                                     static_cast<std::size_t>(sites);
            for (; nextPage < upTo; ++nextPage) {
                written.push_back(pages + "/site" + std::to_string(nextPage) + ".htm");
                WriteFileBytes(written.back(), shape.sitePages[nextPage], false);
            }
        });
        ::close(journal);
        for (std::size_t k = 0; k < shape.endPages.size(); ++k) {
            written.push_back(pages + "/end" + std::to_string(k) + ".htm");
            WriteFileBytes(written.back(), shape.endPages[k], false);
        }
        for (const auto& p : written) SyncPath(p, O_RDONLY);
        SyncPath(pages, O_RDONLY | O_DIRECTORY);
        SaveWhole(data, "Editor_SITES.dat", shape.siteList);
        Must(::unlink((data + "/Editor_SITES.journal").c_str()) == 0, "the floor's journal goes");
    });
    std::error_code ec;
    fs::remove_all(dir, ec);
    return t;
}

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the servers saw of one side's turn, to show both sides made the same
// transfers.
struct Traffic {
    std::map<std::string, int> ftpCommands;  // command word -> count
    std::string lastHttpRequest;             // the server's log line, whole
    std::string lastMail;                    // the newest spooled message
};

struct LogMark {
    std::size_t ftp = 0, http = 0;
};

LogMark Mark(const Servers& srv) {
    return {ReadAll(srv.ftpLog).size(), ReadAll(srv.httpLog).size()};
}

std::string NewestMail(const std::string& spool) {
    std::string newest;
    for (const auto& e : fs::directory_iterator(spool)) {
        const std::string p = e.path().string();
        if (p.size() > 4 && p.compare(p.size() - 4, 4, ".eml") == 0 && p > newest) newest = p;
    }
    return newest.empty() ? std::string() : ReadAll(newest);
}

Traffic Since(const Servers& srv, const LogMark& mark) {
    Traffic t;
    std::istringstream ftp(ReadAll(srv.ftpLog).substr(mark.ftp));
    for (std::string line; std::getline(ftp, line);) {
        // The server marks each control connection with "-- connected".
        std::string word = line.rfind("--", 0) == 0 ? "(connection)" : line.substr(0, line.find(' '));
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!word.empty()) ++t.ftpCommands[word];
    }
    std::istringstream http(ReadAll(srv.httpLog).substr(mark.http));
    for (std::string line; std::getline(http, line);)
        if (!line.empty()) t.lastHttpRequest = line;
    t.lastMail = NewestMail(srv.spool);
    return t;
}

std::string Describe(const std::map<std::string, int>& commands, int sites) {
    std::string out;
    for (const auto& [word, count] : commands) {
        if (!out.empty()) out += ' ';
        out += word;
        if (count != sites)
            out += count % sites == 0 ? " x" + std::to_string(count / sites)
                                      : " (" + std::to_string(count) + " in all)";
    }
    return out;
}

// Says where the two sides' traffic differs; true when it does not.
bool CompareTraffic(const Traffic& run, const Traffic& bare, int sites) {
    bool same = true;
    if (run.ftpCommands != bare.ftpCommands) {
        std::printf("  NOT THE SAME: FTP commands of the run: %s; of the bare loop: %s\n",
                    Describe(run.ftpCommands, sites).c_str(), Describe(bare.ftpCommands, sites).c_str());
        same = false;
    }
    if (run.lastHttpRequest != bare.lastHttpRequest) {
        std::printf("  NOT THE SAME: HTTP request of the run:\n    %s\n  of the bare loop:\n    %s\n",
                    run.lastHttpRequest.c_str(), bare.lastHttpRequest.c_str());
        same = false;
    }
    if (run.lastMail.size() != bare.lastMail.size()) {
        std::printf("  NOT THE SAME: the run's message has %zu bytes, the bare loop's %zu\n",
                    run.lastMail.size(), bare.lastMail.size());
        same = false;
    }
    return same;
}

struct Row {
    int sites = 0;
    Times run, bare;  // medians, whole turn
    Times floor;      // one at a time: the bare loop with the run's writes
    double limit = 0; // several at a time: ceil(N / J) sites alone
};

void PrintRow(const char* label, double wallMs, double cpuMs) {
    std::printf("  %-24s %14.3f %16.3f\n", label, wallMs, cpuMs);
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = ParseOptions(argc, argv);
    kx::NetGlobalInit();

    std::string error;
    const std::string base = kxbench::MakeBaseDir(opt.workspaceDir, "kxrunbench", error);
    if (base.empty()) Usage(error);
    fs::create_directories(base + "/ftp/bare");
    fs::create_directories(base + "/ftp/run");

    std::vector<Row> rows;
    bool allSame = true;
    std::string ftpCommands;  // as the server logged them for the first N
    {
        const Servers srv(base, opt.delayMs);
        const kx::Settings settings = RunSettings(srv, opt.jobs);
        // With TLS when offered, this libcurl's active mode would lose the
        // encryption of the data connection: the run goes passive, and so
        // does the bare loop.
        const curl_version_info_data* curlVersion = curl_version_info(CURLVERSION_NOW);
        const bool activeLosesTls = curlVersion && curlVersion->version_num >= 0x075700 &&
                                    curlVersion->version_num < 0x080000;
        const bool passive = settings.ftpPassiveMode || activeLosesTls;

        std::printf("workspace: %s (file system: %s)\n", base.c_str(), kxbench::FileSystemType(base).c_str());
        std::printf("each site: FTP upload of 100 KB (%s mode), HTTP POST, e-mail; servers on 127.0.0.1",
                    passive ? "passive" : "active");
        if (opt.delayMs > 0) std::printf(", waiting %d ms before each reply", opt.delayMs);
        std::printf("\nsites at once: %d; %d turns of each side per N, alternated, medians shown\n", opt.jobs,
                    opt.reps);
        if (opt.library > 0) std::printf("library: %d sites, of which the first N are posted\n", opt.library);
        std::printf("\n");

        // Warm-up, not counted: the first connections, the file caches, the
        // servers' first requests. The run's message is kept for the bare loop.
        constexpr int kWarmSites = 3;
        (void)TimeRun(base + "/warm", kWarmSites, srv, settings);  // only to warm up
        const std::string mail = NewestMail(srv.spool);
        Must(!mail.empty(), "the run's message in the spool");
        if (BareLoop(kWarmSites, srv, passive, mail) != 0) Must(false, "bare loop warm-up");

        kx::Settings oneAtATime = settings;
        oneAtATime.sitesAtOnce = 1;
        const bool several = opt.jobs > 1;
        // Several at once: one site's transfers alone, the unit of the limit.
        double siteAlone = 0;
        if (several) {
            std::vector<double> alone;
            for (int k = 0; k < 5; ++k) {
                const Times t = Measure([&] { Must(BareSite(srv, passive, mail) == 0, "one bare site"); });
                alone.push_back(t.wall);
            }
            siteAlone = Median(alone);
            std::printf("one site's transfers alone: %.1f ms (median of 5)\n\n", 1000 * siteAlone);
        }
        for (int n : opt.sites) {
            std::vector<double> runWall, runCpu, bareWall, bareCpu, oneWall, oneCpu, floorWall, floorCpu;
            WriteShape shape;
            for (int r = 0; r < opt.reps; ++r) {
                const std::string turn = base + "/n" + std::to_string(n) + "-" + std::to_string(r);
                if (several && opt.alsoOne) {
                    const Times t1 = TimeRun(turn + "-one", n, srv, oneAtATime, nullptr, opt.library);
                    oneWall.push_back(t1.wall);
                    oneCpu.push_back(t1.cpu);
                }
                const LogMark m0 = Mark(srv);
                const Times tr = TimeRun(turn, n, srv, settings, r == 0 ? &shape : nullptr, opt.library);
                const LogMark m1 = Mark(srv);
                const Traffic runTraffic = Since(srv, m0);
                int failures = 0;
                const Times tb = Measure([&] {
                    failures = several ? BareLoopThreads(n, opt.jobs, srv, passive, mail)
                                       : BareLoop(n, srv, passive, mail);
                });
                if (failures != 0) {
                    std::fprintf(stderr, "the bare loop had %d failed transfers\n", failures);
                    return 1;
                }
                if (r == 0 && !CompareTraffic(runTraffic, Since(srv, m1), n)) allSame = false;
                if (!several) {
                    const Times tf = TimeFloor(turn + "-floor", n, srv, passive, mail, shape, failures);
                    if (failures != 0) {
                        std::fprintf(stderr, "the floor had %d failed transfers\n", failures);
                        return 1;
                    }
                    floorWall.push_back(tf.wall);
                    floorCpu.push_back(tf.cpu);
                }
                if (ftpCommands.empty()) ftpCommands = Describe(runTraffic.ftpCommands, n);
                runWall.push_back(tr.wall);
                runCpu.push_back(tr.cpu);
                bareWall.push_back(tb.wall);
                bareCpu.push_back(tb.cpu);
            }
            Row row{n, {Median(runWall), Median(runCpu)}, {Median(bareWall), Median(bareCpu)}, {}, 0};
            if (!several) row.floor = {Median(floorWall), Median(floorCpu)};
            else row.limit = siteAlone * ((n + opt.jobs - 1) / opt.jobs);
            rows.push_back(row);
            std::printf("N = %d sites\n  %-24s %14s %16s\n", n, "", "wall ms/site", "own CPU ms/site");
            PrintRow("submission run", 1000 * row.run.wall / n, 1000 * row.run.cpu / n);
            PrintRow(several ? ("bare loop, " + std::to_string(opt.jobs) + " threads").c_str()
                             : "bare libcurl loop",
                     1000 * row.bare.wall / n, 1000 * row.bare.cpu / n);
            if (!several) {
                PrintRow("floor (bare + writes)", 1000 * row.floor.wall / n, 1000 * row.floor.cpu / n);
                std::printf("  %-24s %14.2f %16.2f\n", "run / floor", row.run.wall / row.floor.wall,
                            row.floor.cpu > 0 ? row.run.cpu / row.floor.cpu : 0.0);
                std::printf("  %-24s %14.2f\n", "floor / bare", row.floor.wall / row.bare.wall);
            } else {
                PrintRow("limit", 1000 * row.limit / n, 0);
                std::printf("  %-24s %14.2f\n", "run / limit", row.run.wall / row.limit);
            }
            std::printf("  %-24s %14.2f %16.2f\n", "run / bare", row.run.wall / row.bare.wall,
                        row.bare.cpu > 0 ? row.run.cpu / row.bare.cpu : 0.0);
            if (several && opt.alsoOne) {
                const double w1 = Median(oneWall), c1 = Median(oneCpu);
                PrintRow("run, 1 site at once", 1000 * w1 / n, 1000 * c1 / n);
                std::printf("  %-24s %14.2f %16.2f\n", ("run, " + std::to_string(opt.jobs) + " / 1 at once").c_str(),
                            row.run.wall / w1, c1 > 0 ? row.run.cpu / c1 : 0.0);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }

    const bool several = opt.jobs > 1;
    std::printf("summary, per site (ms), %d at once:\n%8s %10s %10s %10s %9s %9s %10s %10s\n", opt.jobs, "N",
                "run wall", several ? "bare J thr" : "bare wall", several ? "limit" : "floor wall", "run/bare",
                several ? "run/limit" : "run/floor", "run CPU", "bare CPU");
    for (const Row& r : rows) {
        const double other = several ? r.limit : r.floor.wall;
        std::printf("%8d %10.3f %10.3f %10.3f %9.2f %9.2f %10.3f %10.3f\n", r.sites, 1000 * r.run.wall / r.sites,
                    1000 * r.bare.wall / r.sites, 1000 * other / r.sites, r.run.wall / r.bare.wall,
                    r.run.wall / other, 1000 * r.run.cpu / r.sites, 1000 * r.bare.cpu / r.sites);
    }
    std::printf("peak resident memory of this process: %.1f MB\n", PeakRssMb());
    std::printf("same transfers on both sides (FTP commands, HTTP request, message size): %s\n",
                allSame ? "yes" : "NO, see above");
    std::printf("FTP commands per site, as the server logged the run's: %s\n", ftpCommands.c_str());

    std::error_code ec;
    fs::remove_all(base, ec);
    if (ec) std::fprintf(stderr, "note: %s not removed: %s\n", base.c_str(), ec.message().c_str());
    return allSame ? 0 : 1;
}
