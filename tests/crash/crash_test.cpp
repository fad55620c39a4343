// Saves killed at random moments: a driver saves the profiles, the site
// definition, the site lists and the settings of a workspace in a loop and
// is killed with SIGKILL after a random 1 to 30 ms, fifty times. After each
// kill every file must be whole: it reads, and holds one generation (the old
// or a newer one), every value of it, never a torn mix or an empty file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "platform/TextFiles.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace fs = std::filesystem;
using namespace kx;

namespace {

// Per file and marker letter: how many markers, and their generation.
struct Markers {
    std::size_t count = 0;
    long long gen = -1;
    bool operator==(const Markers&) const = default;
};
using FileMarkers = std::map<char, Markers>;
struct Snapshot {
    std::map<std::string, FileMarkers> files;     // relative path -> markers
    std::map<std::string, std::string> unmarked;  // files without markers -> text
    int tempFiles = 0;                           // temporaries left by a killed save
    std::vector<std::string> problems;           // files that are not whole
};

// Reads every file of the workspace; a file whose markers of one letter
// disagree is torn and named in `problems`.
Snapshot Take(const std::string& ws) {
    Snapshot snap;
    static const std::regex kMarker("#([a-z])([0-9]+)#");
    for (const auto& entry : fs::recursive_directory_iterator(ws)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), ws).string();
        // A temporary file, or one in the folder a save of several files
        // keeps its journal and the replaced files in (the next start
        // clears it): neither is a file of the workspace's own.
        if (entry.path().filename().string().starts_with(".") || rel.find("/.kx-save.") != std::string::npos) {
            ++snap.tempFiles;
            continue;
        }
        std::string text;
        if (const Status read = ReadTextFile(entry.path().string(), text); !read) {
            snap.problems.push_back(read.message);
            continue;
        }
        // An emptied file loses its markers and shows as a changed unmarked
        // file (the maker's site list is empty on purpose).
        FileMarkers markers;
        for (std::sregex_iterator it(text.begin(), text.end(), kMarker), end; it != end; ++it) {
            Markers& m = markers[(*it)[1].str()[0]];
            const long long gen = std::stoll((*it)[2].str());
            if (m.count > 0 && m.gen != gen)
                snap.problems.push_back(rel + " mixes generations " + std::to_string(m.gen) + " and " +
                                        std::to_string(gen) + ":\n" + text);
            m.gen = gen;
            ++m.count;
        }
        if (markers.empty())
            snap.unmarked[rel] = text;
        else
            snap.files[rel] = markers;
    }
    return snap;
}

// What is wrong with the workspace `now` after a kill of a driver that
// started at generation `first`: the files of `base`, each with all its
// values, each as old as in `last` or of the killed run.
std::vector<std::string> Compare(const Snapshot& base, const Snapshot& last, const Snapshot& now,
                                 long long first, long long span) {
    std::vector<std::string> problems = now.problems;
    for (const auto& [rel, text] : base.unmarked) {
        const auto it = now.unmarked.find(rel);
        if (it == now.unmarked.end() || it->second != text) problems.push_back(rel + " changed or went");
    }
    for (const auto& [rel, markers] : now.unmarked)
        if (!base.unmarked.contains(rel)) problems.push_back(rel + " lost its values or is new");
    for (const auto& [rel, baseMarkers] : base.files) {
        const auto it = now.files.find(rel);
        if (it == now.files.end()) {
            problems.push_back(rel + " went or lost every value");
            continue;
        }
        for (const auto& [letter, b] : baseMarkers) {
            const auto m = it->second.find(letter);
            if (m == it->second.end() || m->second.count != b.count) {
                problems.push_back(rel + " lost values");
                continue;
            }
            const long long old = last.files.at(rel).at(letter).gen;
            const long long gen = m->second.gen;
            if (gen != old && (gen < first || gen >= first + span))
                problems.push_back(rel + ": generation " + std::to_string(gen) + " after " +
                                   std::to_string(old));
        }
    }
    for (const auto& [rel, markers] : now.files)
        if (!base.files.contains(rel)) problems.push_back(rel + " is new");
    return problems;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The core's own readers take every file the driver writes.
void ExpectReadable(const std::string& ws, const std::string& store) {
    TGWide gw(ws, store);
    gw.CreateWorkspaceDirs();
    ASSERT_TRUE(gw.CreateEngines());
    ProfileEditor& profiles = gw.Profiles();
    ASSERT_TRUE(profiles.LoadCompany("CrashCo").ok);
    EXPECT_NE(profiles.company.contact.find("#g"), std::string::npos);
    ASSERT_TRUE(profiles.LoadApplication("CrashApp").ok);
    EXPECT_NE(profiles.app.version.find("#g"), std::string::npos);
    EXPECT_NE(profiles.app.longDesc.find("#g"), std::string::npos);
    TEngBuild& engines = gw.Engines();
    ASSERT_TRUE(engines.LoadSiteLists().ok);
    ASSERT_TRUE(engines.LoadSite("CrashSite").ok);
    EXPECT_NE(engines.Current().settings.sitesWebUrl.find("#g"), std::string::npos);
    EXPECT_EQ(engines.Current().categories1.size(), 3u);
    EXPECT_NE(engines.Current().Script(ScriptKind::EmailUpdate).find("#g"), std::string::npos);
    Settings s;
    ASSERT_TRUE(gw.SettingsStore().LoadSettings(s).ok);
    EXPECT_NE(s.proxyUserName.find("#g"), std::string::npos);
    EXPECT_NE(s.lastAppLoaded.find("#l"), std::string::npos);
    std::vector<std::string> rows;
    ASSERT_TRUE(ReadListFile(profiles.AppSiteListPath("CrashApp"), rows).ok);
    EXPECT_EQ(rows.size(), 3u);
}

class Driver {
public:
    // Starts the driver and waits for its "ready".
    Driver(const std::string& ws, const std::string& store, long long first, long long count) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string f = std::to_string(first), c = std::to_string(count);
            ::execl(KX_CRASH_DRIVER, KX_CRASH_DRIVER, ws.c_str(), store.c_str(), f.c_str(), c.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        std::string got;
        char c;
        while (got.find('\n') == std::string::npos && ::read(out_, &c, 1) == 1) got += c;
        ready_ = got == "ready\n";
    }
    ~Driver() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    bool Ready() const { return ready_; }
    void Kill() const { ::kill(pid_, SIGKILL); }
    // The wait status.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ready_ = false;
    bool reaped_ = false;
};

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kx-crash-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One whole round of saves at generation `first`, run to its end.
::testing::AssertionResult SaveRoundToTheEnd(const std::string& ws, const std::string& store,
                                             long long first) {
    Driver d(ws, store, first, 1);
    if (!d.Ready()) return ::testing::AssertionFailure() << "the driver did not start";
    const int status = d.Wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the driver failed (status " << status << ")";
    return ::testing::AssertionSuccess();
}

constexpr long long kRoundSpan = 1000000;  // generations a round can reach

TEST(CrashTest, SavesKilledAtRandomMomentsLeaveEveryFileWhole) {
    TempDir dir;
    const std::string ws = dir.path + "/ws/", store = dir.path + "/user.ini";
    ASSERT_TRUE(fs::create_directory(ws));

    // A first whole generation: every file there, the counts to hold to.
    ASSERT_TRUE(SaveRoundToTheEnd(ws, store, 1));
    const Snapshot base = Take(ws);
    ASSERT_TRUE(base.problems.empty()) << Join(base.problems);
    ASSERT_EQ(base.files.size(), 14u);  // company, application (3), site (8), site list, settings
    ExpectReadable(ws, store);

    std::random_device seedSource;
    const unsigned seed = std::getenv("KX_CRASH_SEED") ? std::stoul(std::getenv("KX_CRASH_SEED"))
                                                       : seedSource();
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMs(1, 30);

    Snapshot last = base;
    int torn = 0;  // kills that left some files old and others new
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        const long long first = round * kRoundSpan;
        {
            Driver d(ws, store, first, 0);
            ASSERT_TRUE(d.Ready());
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
            d.Kill();
            const int status = d.Wait();
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the driver stopped by itself (status " << status << ")";
        }
        const Snapshot now = Take(ws);
        const std::vector<std::string> problems = Compare(base, last, now, first, kRoundSpan);
        ASSERT_TRUE(problems.empty()) << Join(problems);
        std::set<long long> gens;
        for (const auto& [rel, markers] : now.files)
            for (const auto& [letter, m] : markers) gens.insert(m.gen);
        if (gens.size() > 1) ++torn;
        ExpectReadable(ws, store);
        ASSERT_FALSE(::testing::Test::HasFailure());
        last = now;
    }
    RecordProperty("kills_between_files", torn);
    RecordProperty("temp_files_left", last.tempFiles);

    // After every kill the workspace still saves whole.
    const long long final = 99 * kRoundSpan;
    ASSERT_TRUE(SaveRoundToTheEnd(ws, store, final));
    const Snapshot end = Take(ws);
    ASSERT_TRUE(end.problems.empty()) << Join(end.problems);
    for (const auto& [rel, markers] : end.files)
        for (const auto& [letter, m] : markers) EXPECT_EQ(m.gen, final) << rel;
    ExpectReadable(ws, store);
}

// The check itself sees what a save that is not atomic leaves behind when it
// is killed: half a file, an empty file, a file with old and new values.
TEST(CrashTest, CheckFindsFilesThatAreNotWhole) {
    TempDir dir;
    const std::string ws = dir.path + "/ws/", store = dir.path + "/user.ini";
    ASSERT_TRUE(fs::create_directory(ws));
    ASSERT_TRUE(SaveRoundToTheEnd(ws, store, 1));
    const Snapshot base = Take(ws);
    ASSERT_TRUE(base.problems.empty()) << Join(base.problems);

    struct Damage {
        const char* what;
        const char* file;
        std::function<std::string(const std::string&)> change;
    };
    const Damage damages[] = {
        {"half written", "companies/CrashCo.dat",
         [](const std::string& b) { return b.substr(0, b.size() / 2); }},
        {"emptied", "data/CrashApp_SITES.dat", [](const std::string&) { return std::string(); }},
        {"old and new values", "settings.dat",
         [](std::string b) { return b.replace(b.find("#g1#"), 4, "#g1000001#"); }},
        {"emptied list", "sites/User_Sites.dat", [](const std::string&) { return std::string(); }},
        {"an older generation", "sites/CrashSite.ini",
         [](std::string b) {
             for (std::size_t at; (at = b.find("#g1#")) != std::string::npos;) b.replace(at, 4, "#g0#");
             return b;
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const std::string path = ws + d.file;
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes).ok);
        ASSERT_TRUE(SaveFileAtomic(path, d.change(bytes)).ok);
        EXPECT_FALSE(Compare(base, base, Take(ws), kRoundSpan, kRoundSpan).empty());
        ASSERT_TRUE(SaveFileAtomic(path, bytes).ok);
        EXPECT_TRUE(Compare(base, base, Take(ws), kRoundSpan, kRoundSpan).empty());
    }
}

}  // namespace
