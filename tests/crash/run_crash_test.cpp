// Submission runs killed at random moments: kestrix-cli posts an application
// to 30 sites on the local HTTP server and is killed with SIGKILL after a
// random 5 to 300 ms, round after round. The next start (a fresh load of the
// workspace) must then show every outcome the run had recorded, and no
// outcome of a post the server never received; the site list file must be
// whole, and loading it again must change nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/TextFiles.h"
#include "sitelist/AppSiteList.h"
#include "support/LocalServer.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

namespace fs = std::filesystem;
using kxtest::ReadBytes;
using kxtest::WriteBytes;

namespace {

constexpr int kSites = 30;
constexpr int kRounds = 20;

std::string SiteName(int i) { return (i < 10 ? "Site0" : "Site") + std::to_string(i); }

// Every site marked to post, as new.
std::string FreshList() {
    std::string list;
    for (int i = 1; i <= kSites; ++i) list += SiteName(i) + "\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n";
    return list;
}

// Starts kestrix-cli submit with its output to `out`; returns its pid.
pid_t StartSubmit(const std::string& ws, const std::string& config, const std::string& out) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ::execl(KX_CLI, KX_CLI, "--workspace", ws.c_str(), "submit", "Editor", static_cast<char*>(nullptr));
    ::_exit(127);
}

// The sites named by complete lines of the journal (a torn last line was
// never recorded).
std::set<std::string> JournaledSites(const std::string& journal) {
    std::set<std::string> sites;
    if (!kxtest::Exists(journal)) return sites;
    const std::string bytes = ReadBytes(journal);
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = bytes.substr(start, end - start);
        sites.insert(line.substr(0, line.find('\t')));
    }
    return sites;
}

// The sites whose post of this round the server received.
std::set<std::string> ReceivedSites(const std::string& log, const std::string& round) {
    std::set<std::string> sites;
    std::istringstream in(ReadBytes(log));
    const std::string mark = "\"path\": \"/" + round + "/";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(mark);
        if (at == std::string::npos) continue;
        const auto from = at + mark.size();
        sites.insert(line.substr(from, line.find('"', from) - from));
    }
    return sites;
}

// A fresh start's load of the application: the rows, or a failure.
kx::Status LoadAsTheNextStart(const std::string& ws, const std::string& config,
                              std::vector<kx::SiteRow>& rows) {
    kx::TGWide gw(ws, config + "/Talvoro/Kestrix.ini");
    if (!gw.InitWorkspace()) return kx::Status::Error(gw.InitError);
    kx::TAppSiteList list(gw);
    kx::Status st = gw.Profiles().SelectApplicationIndex(0);
    rows = list.Rows();
    return st;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto pos = line.find('\xB1', start);
        fields.push_back(line.substr(start, pos == std::string::npos ? pos : pos - start));
        if (pos == std::string::npos) return fields;
        start = pos + 1;
    }
}

}  // namespace

TEST(RunCrash, KilledRunsLoseNoOutcomeAndInventNone) {
    kxtest::TempDir dir;
    const std::string ws = dir / "ws/";
    const std::string config = dir / "config";
    const std::string httpLog = dir / "http.log";
    // A short wait per reply keeps a run going long enough to be cut in
    // every part: before, between and during the posts, and at the end.
    kxtest::LocalServer http("http_server.py", {"--log", httpLog, "--delay-ms", "8"});

    for (const char* d : {"", "sites", "data", "companies"}) ASSERT_TRUE(kx::CreateDir(ws + d)) << d;
    ASSERT_TRUE(kx::CreateDir(config));
    WriteBytes(ws + "companies/companies.dat", "Acme\r\n");
    WriteBytes(ws + "companies/Acme.dat", "[COMPANY]\r\nCONAME=Acme\r\nCONTACT=Ann\r\n");
    WriteBytes(ws + "data/Applications.dat", "Editor\r\n");
    WriteBytes(dir / "editor.zip", "archive");
    WriteBytes(ws + "data/Editor.dat",
               "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\n"
               "STATUS=Shareware\r\n8CHAR=editor\r\nDSTATUS=Author\r\nPATH=" + (dir / "editor.zip") + "\r\n");
    WriteBytes(ws + "settings.dat",
               "[SETTINGS]\r\nSMTP=127.0.0.1:9\r\nEMAIL=me@acme.example\r\nNAME=Me\r\nResetToNoPost=1\r\n");
    std::string names;
    for (int i = 1; i <= kSites; ++i) {
        names += SiteName(i) + "\r\n";
        WriteBytes(ws + "sites/" + SiteName(i) + " HTTP_NEW.scp", "name=%APPNAME%\r\n");
    }
    WriteBytes(ws + "sites/Sites.dat", names);
    const std::string listPath = ws + "data/Editor_SITES.dat";
    const std::string journal = ws + "data/Editor_SITES.journal";

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMs(5, 300);
    int cutShort = 0;  // rounds killed with part of the sites recorded
    for (int round = 1; round <= kRounds; ++round) {
        const std::string tag = "r" + std::to_string(round);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + tag);
        // Each round posts to its own addresses, so the server's log tells
        // the rounds apart.
        for (int i = 1; i <= kSites; ++i)
            WriteBytes(ws + "sites/" + SiteName(i) + ".ini",
                       "[SETTINGS]\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://" + http.HostPort() + "/" +
                           tag + "/" + SiteName(i) + "\r\n");
        WriteBytes(listPath, FreshList());

        const pid_t cli = StartSubmit(ws, config, dir / "cli.out");
        ASSERT_GT(cli, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        ::kill(cli, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(cli, &status, 0), cli);
        // Done before the kill, it must have ended well.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << ReadBytes(dir / "cli.out");
        }

        const std::set<std::string> recorded = JournaledSites(journal);
        const std::set<std::string> received = ReceivedSites(httpLog, tag);
        if (!recorded.empty() && static_cast<int>(recorded.size()) < kSites) ++cutShort;

        std::vector<kx::SiteRow> rows;
        const kx::Status loaded = LoadAsTheNextStart(ws, config, rows);
        ASSERT_TRUE(loaded) << loaded.message;
        EXPECT_FALSE(kxtest::Exists(journal));

        // The file is whole: the same sites in the same order, six fields each.
        const std::string file = ReadBytes(listPath);
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(file.substr(start, end - start));
        EXPECT_EQ(start, file.size()) << "a line without its end:\n" << file;
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kSites)) << file;
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSites));
        for (int i = 0; i < kSites; ++i) {
            const auto f = Fields(lines[i]);
            ASSERT_EQ(f.size(), 6u) << lines[i];
            EXPECT_EQ(f[0], SiteName(i + 1));
            EXPECT_EQ(f[0], rows[i].site);
            const bool posted = f[1] == "Update";
            // An outcome only for a post the server received ...
            if (posted) {
                EXPECT_TRUE(received.contains(f[0])) << f[0] << " recorded but never received";
                EXPECT_EQ(f[5], "N") << lines[i];
                EXPECT_NE(f[4], "Unknown") << lines[i];
            } else {
                EXPECT_EQ(lines[i], SiteName(i + 1) + "\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y") << lines[i];
            }
            // ... and every outcome the run had recorded.
            if (recorded.contains(f[0])) {
                EXPECT_TRUE(posted) << f[0] << " recorded, then lost";
            }
        }

        // A second start finds nothing more to apply.
        ASSERT_TRUE(LoadAsTheNextStart(ws, config, rows));
        EXPECT_EQ(ReadBytes(listPath), file);
    }
    std::cout << "seed " << seed << ": " << cutShort << " of " << kRounds
              << " rounds killed with part of the sites recorded" << std::endl;
}
