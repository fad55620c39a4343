// The crash sweep: kestrix-cli's writing commands (update-data, set,
// import-pad, submit one site at a time and three at once) run under the
// fault-injection preload, which makes the Nth rename, unlink, fsync,
// fdatasync or write of files kill the process or fail with EIO or ENOSPC. One clean run counts each call; the sweep then
// takes N over that range and, after every kill or failure, starts the
// program again and checks what that start finds:
//   - every tracked file holds its old bytes, or every one its new bytes
//     (the fixtures mark old and new apart), none missing, none left over;
//   - every site row is there with its history;
//   - an injected failure gives a non-zero exit and a message naming the
//     file; a killed or failed run is never reported as done;
//   - after a run is finished again, every site was posted once; only the
//     sites in flight at a kill (one per job) or the one whose outcome
//     could not be recorded may have been posted twice.
// Each case is one command, one call and one mode; every broken rule is
// reported with the N that broke it. Cases named in sweep_pending.txt still
// break a rule and are skipped unless KX_CRASH_SWEEP=all.
#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LocalServer.h"
#include "support/TestSupport.h"

extern char** environ;

namespace fs = std::filesystem;
using kxtest::ReadBytes;
using kxtest::WriteBytes;

namespace {

const char* const kOps[] = {"rename", "unlink", "fsync", "fdatasync", "write"};
const char* const kModes[] = {"kill", "eio", "enospc"};

// The most values of N one case tries (an even spread from the first call
// to the last); KX_CRASH_SWEEP_MAX raises or lowers it.
int MaxPoints() {
    if (const char* v = std::getenv("KX_CRASH_SWEEP_MAX"); v && std::atoi(v) > 0) return std::atoi(v);
    return 48;
}

// 1..count when it is small, else `max` points spread over it, both ends in.
std::vector<long> Points(long count, int max) {
    std::vector<long> points;
    if (count <= max) {
        for (long n = 1; n <= count; ++n) points.push_back(n);
        return points;
    }
    for (int i = 0; i < max; ++i) {
        const long n = 1 + (count - 1) * i / (max - 1);
        if (points.empty() || points.back() != n) points.push_back(n);
    }
    return points;
}

struct Outcome {
    bool exited = false;
    int code = -1;    // when exited
    int signal = 0;   // when killed
    bool hung = false;
    std::string out, err;

    std::string Describe() const {
        if (hung) return "hung (killed after 60 s)";
        if (exited) return "exit " + std::to_string(code);
        return "signal " + std::to_string(signal);
    }
};

// Runs kestrix-cli with `env` added to the test's environment, its output
// into files of `scratch`. A run that hangs is killed and said to.
Outcome RunCli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& scratch) {
    const std::string outPath = scratch + "cli.out", errPath = scratch + "cli.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("KESTRIX_WORKSPACE");
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KX_CLI));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execve(KX_CLI, argv.data(), environ);
        ::_exit(127);
    }
    Outcome o;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            o.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!o.hung && WIFEXITED(status)) {
        o.exited = true;
        o.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        o.signal = WTERMSIG(status);
    }
    o.out = ReadBytes(outPath);
    o.err = ReadBytes(errPath);
    return o;
}

// Every file and folder under the tracked folders of a workspace (relative
// path → bytes, a folder as "name/" → "").
using Snapshot = std::map<std::string, std::string>;
Snapshot Take(const std::string& ws, const std::vector<std::string>& dirs) {
    Snapshot snap;
    for (const auto& d : dirs) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(ws + d, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            const std::string rel = fs::relative(it->path(), ws).string();
            // The downloaded archive waits for the next update, which
            // empties its folder before anything else.
            if (rel == "sites/updates/kxsites.zip") continue;
            if (it->is_directory()) snap[rel + "/"] = "";
            else snap[rel] = ReadBytes(it->path().string());
        }
    }
    return snap;
}

// "" when `now` is wholly `before` or wholly `after`; else what breaks that.
std::string OldOrNew(const Snapshot& before, const Snapshot& after, const Snapshot& now) {
    std::set<std::string> paths;
    for (const auto* s : {&before, &after, &now})
        for (const auto& [p, b] : *s) paths.insert(p);
    std::vector<std::string> asOld, asNew, missing, extra, neither;
    bool allOld = true, allNew = true;
    for (const auto& p : paths) {
        const auto o = before.find(p), n = after.find(p), c = now.find(p);
        const bool isOld = (o == before.end()) ? c == now.end() : c != now.end() && c->second == o->second;
        const bool isNew = (n == after.end()) ? c == now.end() : c != now.end() && c->second == n->second;
        allOld = allOld && isOld;
        allNew = allNew && isNew;
        if (isOld && isNew) continue;
        if (isOld) asOld.push_back(p);
        else if (isNew) asNew.push_back(p);
        else if (c == now.end()) missing.push_back(p);
        else if (o == before.end() && n == after.end()) extra.push_back(p);
        else neither.push_back(p);
    }
    if (allOld || allNew) return "";
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& p : v) s += (s.empty() ? "" : ", ") + p;
        return s;
    };
    std::string why;
    if (!missing.empty()) why += "\n    missing: " + list(missing);
    if (!extra.empty()) why += "\n    left behind: " + list(extra);
    if (!neither.empty()) why += "\n    neither old nor new: " + list(neither);
    if (!asOld.empty() && !asNew.empty())
        why += "\n    a mix: old " + list(asOld) + "; new " + list(asNew);
    else if (why.empty())
        why += "\n    changed: " + list(asOld.empty() ? asNew : asOld);
    return why;
}

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr) << path;
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0) << zip_strerror(za);
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

constexpr int kSites = 4;
std::string SiteName(int i) { return "Site" + std::to_string(i); }

// A site list whose rows carry history: a lost row loses it.
std::string ListWithHistory() {
    std::string list;
    for (int i = 1; i <= kSites; ++i)
        list += SiteName(i) + "\xB1Update\xB1N/A\xB1N/A\xB1" + "12/0" + std::to_string(i) + "/2026\xB1N\r\n";
    return list;
}

// The company and application every fixture starts from.
void SeedProfiles(const std::string& ws, const std::string& archive) {
    WriteBytes(ws + "companies/companies.dat", "Acme\r\n");
    WriteBytes(ws + "companies/Acme.dat", "[COMPANY]\r\nCONAME=Acme\r\nCONTACT=Ann\r\n");
    WriteBytes(ws + "data/Applications.dat", "Editor\r\n");
    WriteBytes(ws + "data/Editor.dat",
               "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nNAME=Editor\r\nVERSION=1.0\r\nPRICE=10\r\n"
               "PLATFORM=Windows 95\r\nSTATUS=Shareware\r\n8CHAR=editor\r\nDSTATUS=Author\r\nPATH=" +
                   archive + "\r\n");
    WriteBytes(ws + "data/Editor.lds", "An editor, the old description.\r\n");
    WriteBytes(ws + "data/Editor_SITES.dat", ListWithHistory());
}

// The site definitions of one generation ("old" in the workspace, "new" in
// the update archive): each file says which it is.
std::vector<std::pair<std::string, std::string>> SiteFiles(const std::string& gen, int sites,
                                                           const std::string& url) {
    std::vector<std::pair<std::string, std::string>> files;
    std::string names;
    for (int i = 1; i <= sites; ++i) {
        const std::string s = SiteName(i);
        names += s + "\r\n";
        files.push_back({"sites/" + s + ".ini", "[SETTINGS]\r\n; " + gen + "\r\nUSE_HTTP_POST=1\r\n"
                                                "HTTP_NEW_SCRIPT_URL=" + url + "/" + s + "\r\n"});
        files.push_back({"sites/" + s + " HTTP_NEW.scp", "name=%APPNAME%&gen=" + gen + "\r\n"});
        files.push_back({"cat/" + s + " Cat1.cat", "Text " + gen + "\r\nEditors " + gen + "\r\n"});
    }
    files.insert(files.begin(), {"sites/Sites.dat", names});
    return files;
}

struct Case {
    std::string command;  // update_data, set, import_pad, submit
    std::string op, mode;
    std::string Name() const { return command + "_" + op + "_" + mode; }
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.Name(); }

// The name a message would give for a path the preload hit: a temporary
// file (".NAME.kxtmp-PID-XXXXXX") stands for the file it becomes.
std::string NameForMessage(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    const auto mark = name.rfind(".kxtmp-");
    if (!name.empty() && name[0] == '.' && mark != std::string::npos && mark > 1) name = name.substr(1, mark - 1);
    return name;
}

class CrashSweep : public testing::TestWithParam<Case> {
protected:
    kxtest::TempDir dir;
    std::string tmpl = dir / "template/";
    std::unique_ptr<kxtest::LocalServer> server;
    std::string httpLog = dir / "http.log";
    std::vector<std::string> args;
    std::vector<std::string> tracked = {"sites", "cat", "data", "companies"};
    // The next start: the site list as the program shows it.
    std::vector<std::string> nextArgs = {"sitelist", "Editor"};
    // The per-user settings every run starts from, and the copy a run uses.
    std::string tmplConfig = dir / "config/";
    std::string config = tmplConfig;

    bool FirstStart() const { return GetParam().command == "first_start"; }

    bool Posts() const { return GetParam().command.starts_with("submit"); }
    int sites = kSites;  // the sites of the application's list
    int jobs = 1;        // posted at the same time

    std::map<std::string, std::string> BaseEnv() const {
        std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config},
                                                  {"KESTRIX_NO_KEYRING", "1"}};
        // In a sanitized build the sanitizer's runtime comes after the
        // preload, which it would refuse.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
        return env;
    }

    // The workspace of one run: a copy of the template, its sites posting to
    // addresses of their own (`tag`) so the server's log tells runs apart.
    std::string Fresh(const std::string& name, const std::string& tag) {
        const std::string ws = dir / (name + "/");
        std::error_code ec;
        fs::remove_all(ws, ec);
        fs::copy(tmpl, ws, fs::copy_options::recursive, ec);
        EXPECT_FALSE(ec) << ec.message();
        config = dir / (name + "-config/");
        fs::remove_all(config, ec);
        fs::copy(tmplConfig, config, fs::copy_options::recursive, ec);
        EXPECT_FALSE(ec) << ec.message();
        if (Posts())
            for (const auto& [path, bytes] : SiteFiles("old", sites, "http://" + server->HostPort() + "/" + tag))
                if (path.ends_with(".ini")) WriteBytes(ws + path, bytes);
        return ws;
    }

    std::vector<std::string> Args(const std::string& ws) const {
        std::vector<std::string> a = {"--workspace", ws};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    }

    Outcome NextStart(const std::string& ws) {
        std::vector<std::string> a = {"--workspace", ws};
        a.insert(a.end(), nextArgs.begin(), nextArgs.end());
        return RunCli(a, BaseEnv(), dir.Path());
    }

    void SetUp() override {
        const std::string& command = GetParam().command;
        const std::string pending = ReadBytes(KX_SWEEP_PENDING);
        const char* all = std::getenv("KX_CRASH_SWEEP");
        if (!(all && std::string(all) == "all")) {
            std::istringstream in(pending);
            for (std::string line; std::getline(in, line);)
                if (line == GetParam().Name())
                    GTEST_SKIP() << GetParam().Name()
                                 << " still breaks a rule (sweep_pending.txt); KX_CRASH_SWEEP=all runs it";
        }
        fs::create_directories(tmplConfig);
        fs::create_directories(tmpl);
        if (FirstStart()) {
            // A new workspace filled with the installed files; the command
            // itself only reads.
            args = nextArgs = {"sites"};
            tracked = {""};
            return;
        }
        for (const char* d : {"sites", "cat", "data", "companies"}) fs::create_directories(tmpl + d);
        WriteBytes(dir / "editor.zip", "archive");
        SeedProfiles(tmpl, dir / "editor.zip");
        WriteBytes(tmpl + "settings.dat",
                   "[SETTINGS]\r\nSMTP=127.0.0.1:9\r\nEMAIL=me@acme.example\r\nNAME=Me\r\nResetToNoPost=1\r\n");
        for (const auto& [path, bytes] : SiteFiles("old", kSites, "http://127.0.0.1:9/none"))
            WriteBytes(tmpl + path, bytes);

        if (command == "update_data") {
            // The update brings every file anew, and one site more.
            const std::string www = dir / "www/";
            fs::create_directories(www);
            std::vector<std::pair<std::string, std::string>> entries;
            for (auto [path, bytes] : SiteFiles("new", kSites + 1, "http://127.0.0.1:9/none"))
                entries.push_back({path.substr(path.find('/') + 1), bytes});
            MakeZip(www + "kxsites.zip", entries);
            server = std::make_unique<kxtest::LocalServer>("file_server.py", std::vector<std::string>{"--root", www});
            args = {"update-data", "http://" + server->HostPort() + "/kxsites.zip"};
        } else if (command == "set") {
            args = {"set", "Editor", "VERSION=2.0", "PRICE=20", "--released", "2026-12-05"};
        } else if (command == "import_pad") {
            WriteBytes(dir / "in.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n"
                       "<MASTER_PAD_VERSION_INFO><MASTER_PAD_VERSION>3.11</MASTER_PAD_VERSION></MASTER_PAD_VERSION_INFO>\n"
                       "<Company_Info><Company_Name>Acme</Company_Name>"
                       "<Contact_Info><Contact_First_Name>Grace</Contact_First_Name></Contact_Info></Company_Info>\n"
                       "<Program_Info><Program_Name>Editor</Program_Name><Program_Version>2.0</Program_Version>"
                       "</Program_Info>\n</XML_DIZ_INFO>\n");
            args = {"import-pad", dir / "in.xml", "--yes"};
        } else {
            if (command == "submit_jobs") {
                sites = 6;
                jobs = 3;
                for (const auto& [path, bytes] : SiteFiles("old", sites, "http://127.0.0.1:9/none"))
                    WriteBytes(tmpl + path, bytes);
            }
            WriteBytes(tmpl + "data/Editor_SITES.dat", [this] {
                std::string list;
                for (int i = 1; i <= sites; ++i) list += SiteName(i) + "\xB1New\xB1N/A\xB1N/A\xB1Unknown\xB1Y\r\n";
                return list;
            }());
            server = std::make_unique<kxtest::LocalServer>("http_server.py", std::vector<std::string>{"--log", httpLog});
            args = {"submit", "Editor", "--jobs", std::to_string(jobs)};
        }
        // The first start's own work (seeding, one-time conversions) is done
        // once here, so the sweep cuts only the command.
        const Outcome first = NextStart(tmpl);
        ASSERT_EQ(first.code, 0) << first.err;
    }

    // Rows of `sitelist` output.
    static std::vector<std::string> Rows(const std::string& out) { return kxtest::Lines(out); }

    // How many posts of run `tag` the server received per site.
    std::map<std::string, int> Received(const std::string& tag) const {
        std::map<std::string, int> count;
        std::istringstream in(ReadBytes(httpLog));
        const std::string mark = "\"path\": \"/" + tag + "/";
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(mark);
            if (at == std::string::npos) continue;
            const auto from = at + mark.size();
            ++count[line.substr(from, line.find('"', from) - from)];
        }
        return count;
    }
};

TEST_P(CrashSweep, NextStartFindsOldOrNewAndNothingLostOrDoubled) {
    const Case& c = GetParam();
    const std::string preload = KX_FAULTINJECT;

    // The clean run: how many calls of the op there are, and the new state.
    const std::string countWs = Fresh("count", "count");
    const Snapshot oldState = Take(countWs, tracked);
    const Outcome before = FirstStart() ? Outcome{} : NextStart(countWs);
    if (!FirstStart()) {
        ASSERT_EQ(before.code, 0) << before.err;
    }
    auto env = BaseEnv();
    env["LD_PRELOAD"] = preload;
    env["KX_FI_COUNTS"] = dir / "counts";
    const Outcome clean = RunCli(Args(countWs), env, dir.Path());
    ASSERT_EQ(clean.code, 0) << clean.out << clean.err;
    long count = -1;
    {
        std::istringstream in(ReadBytes(dir / "counts"));
        for (std::string op; in >> op;) {
            long n = 0;
            in >> n;
            if (op == c.op) count = n;
        }
    }
    ASSERT_GE(count, 0) << "the preload reported no counts";
    const Outcome afterClean = NextStart(countWs);
    ASSERT_EQ(afterClean.code, 0) << afterClean.err;
    const Snapshot newState = Take(countWs, tracked);
    if (!Posts()) {
        ASSERT_NE(oldState, newState) << "the clean run changed nothing the sweep could tell apart";
    }
    if (count == 0) GTEST_SKIP() << c.command << " makes no " << c.op << " call on a file";

    int reached = 0;
    std::vector<std::string> broken;
    for (const long n : Points(count, MaxPoints())) {
        const std::string label = c.command + " " + c.op + " #" + std::to_string(n) + " " + c.mode;
        auto fail = [&](const std::string& rule, const std::string& detail) {
            broken.push_back(label + ": " + rule);
            ADD_FAILURE() << label << ": " << rule << detail;
        };
        const std::string tag = "n" + std::to_string(n);
        const std::string ws = Fresh("run", tag);
        std::error_code ec;
        fs::remove(dir / "hit", ec);
        auto fenv = BaseEnv();
        fenv["LD_PRELOAD"] = preload;
        fenv["KX_FI_OP"] = c.op;
        fenv["KX_FI_N"] = std::to_string(n);
        fenv["KX_FI_MODE"] = c.mode;
        fenv["KX_FI_HIT"] = dir / "hit";
        const Outcome run = RunCli(Args(ws), fenv, dir.Path());
        const std::string hit = ReadBytes(dir / "hit");
        if (run.hung) fail("the run hung", "\n" + hit);
        if (hit.empty()) {
            // Fewer calls this time (a retry or a timing path not taken):
            // nothing was injected, so the run must simply have worked.
            if (run.code != 0) fail("a run without a fault failed", "\n" + run.err);
            continue;
        }
        ++reached;
        const std::string where = hit.substr(0, hit.find('\n'));
        if (c.mode == "kill") {
            if (run.exited || run.signal != SIGKILL)
                fail("the process outlived its kill (" + run.Describe() + ")", "\n" + where);
        } else if (run.exited && run.code == 0) {
            fail("a failure reported as success (exit 0)", "\n    at " + where + "\n    stderr: " + run.err);
        } else {
            // The message names the file: its name, or the other one of a rename.
            // "op N mode PATH" or "op N mode FROM -> TO"; paths may hold spaces.
            const std::string paths = where.substr(where.find(" " + c.mode + " ") + c.mode.size() + 2);
            const auto arrow = paths.find(" -> ");
            bool named = run.err.find(NameForMessage(paths.substr(0, arrow))) != std::string::npos;
            if (arrow != std::string::npos && run.err.find(NameForMessage(paths.substr(arrow + 4))) != std::string::npos)
                named = true;
            if (!named) fail("the failure's message names no file", "\n    at " + where + "\n    stderr: " + run.err);
        }

        const Outcome next = NextStart(ws);
        if (next.code != 0) {
            fail("the next start failed (" + next.Describe() + ")", "\n    after " + where + "\n    " + next.err);
            continue;
        }
        if (!Posts()) {
            if (next.out != before.out && next.out != afterClean.out)
                fail("site rows changed", "\n    after " + where + "\n    before:\n" + before.out + "    now:\n" + next.out);
            const std::string why = OldOrNew(oldState, newState, Take(ws, tracked));
            if (!why.empty()) fail("not wholly old or wholly new", "\n    after " + where + why);
            continue;
        }

        // A run: every row is there, as it was or as posted, and a posted
        // row only for a post the server received.
        const auto received = Received(tag);
        const auto rows = Rows(next.out);
        if (rows.size() != static_cast<std::size_t>(sites)) fail("a site row lost", "\n    after " + where + "\n" + next.out);
        for (const auto& row : rows) {
            const std::string site = row.substr(0, row.find('\t'));
            if (row.find("\tUpdate\t") != std::string::npos && !received.contains(site))
                fail("an outcome for a post never received: " + site, "\n    after " + where);
        }
        // Finished by a run of its own, each site was posted once; only
        // those in flight at a kill (one per job), or the one whose outcome
        // could not be recorded, may have gone twice.
        const Outcome rerun = RunCli(Args(ws), BaseEnv(), dir.Path());
        const bool nothingLeft = rerun.code == 2 && (rerun.out + rerun.err).find("You do not have any sites set to post!") != std::string::npos;
        if (rerun.code != 0 && !nothingLeft) fail("the run after it failed (" + rerun.Describe() + ")", "\n    after " + where + "\n    " + rerun.err);
        const auto total = Received(tag);
        int twice = 0;
        for (int i = 1; i <= sites; ++i) {
            const auto it = total.find(SiteName(i));
            const int times = it == total.end() ? 0 : it->second;
            if (times == 0) fail("never posted: " + SiteName(i), "\n    after " + where);
            if (times > 2) fail(SiteName(i) + " posted " + std::to_string(times) + " times", "\n    after " + where);
            if (times == 2) ++twice;
        }
        if (twice > (c.mode == "kill" ? jobs : 1)) fail(std::to_string(twice) + " sites posted twice", "\n    after " + where);
        const Outcome last = NextStart(ws);
        for (const auto& row : Rows(last.out))
            if (row.find("\tUpdate\t") == std::string::npos)
                fail("a row not posted after the run finished: " + row, "\n    after " + where);
    }
    EXPECT_GT(reached, 0) << "no sweep point was reached";
    std::cout << c.Name() << ": " << count << " calls, " << reached << " points hit, " << broken.size()
              << " broken" << std::endl;
}

// The preload itself, on a small program whose calls are known: only calls
// on files count, the Nth call fails or kills, and the hit names its file.
struct ProbeRun {
    int status = 0;
    std::string err;
};
ProbeRun Probe(const std::string& dir, const std::map<std::string, std::string>& env) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        const int err = ::open((dir + "probe.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) ::dup2(err, 2);
        ::execl("/usr/bin/python3", "python3", "-I", "-S", "-B", (dir + "probe.py").c_str(), dir.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ProbeRun r;
    ::waitpid(pid, &r.status, 0);
    r.err = ReadBytes(dir + "probe.err");
    return r;
}

TEST(FaultInjection, CountsOnlyCallsOnFilesAndHitsTheNth) {
    kxtest::TempDir dir;
    // One call of each op on the file f, a write to a pipe that must not
    // count, and an unlink of a name already gone that touches nothing.
    WriteBytes(dir / "probe.py",
               "import os, sys\n"
               "d = sys.argv[1]\n"
               "r, w = os.pipe()\n"
               "os.write(w, b'to a pipe')\n"
               "fd = os.open(d + 'f', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)\n"
               "os.write(fd, b'abc')\n"
               "os.fsync(fd)\n"
               "os.fdatasync(fd)\n"
               "os.close(fd)\n"
               "os.rename(d + 'f', d + 'g')\n"
               "os.unlink(d + 'g')\n"
               "try:\n"
               "    os.unlink(d + 'g')\n"
               "except FileNotFoundError:\n"
               "    pass\n");
    const std::string preload = KX_FAULTINJECT;
    const ProbeRun counted = Probe(dir.Path(), {{"LD_PRELOAD", preload}, {"KX_FI_COUNTS", dir / "counts"}});
    ASSERT_TRUE(WIFEXITED(counted.status) && WEXITSTATUS(counted.status) == 0) << counted.err;
    EXPECT_EQ(ReadBytes(dir / "counts"), "rename 1\nunlink 1\nfsync 1\nfdatasync 1\nwrite 1\n");

    struct Row {
        const char* op;
        const char* mode;
        const char* file;   // the file the hit names
        const char* error;  // what the program is told, or nullptr for a kill
    };
    for (const Row& row : {Row{"write", "enospc", "f", "No space left on device"}, Row{"fsync", "eio", "f", "Input/output error"},
                           Row{"fdatasync", "eio", "f", "Input/output error"}, Row{"rename", "eio", "g", "Input/output error"},
                           Row{"unlink", "enospc", "g", "No space left on device"}, Row{"write", "kill", "f", nullptr},
                           Row{"unlink", "kill", "g", nullptr}}) {
        SCOPED_TRACE(std::string(row.op) + " " + row.mode);
        std::error_code ec;
        fs::remove(dir / "hit", ec);
        const ProbeRun run = Probe(dir.Path(), {{"LD_PRELOAD", preload}, {"KX_FI_OP", row.op}, {"KX_FI_N", "1"},
                                                {"KX_FI_MODE", row.mode}, {"KX_FI_HIT", dir / "hit"}});
        const std::string hit = ReadBytes(dir / "hit");
        EXPECT_EQ(hit.rfind(std::string(row.op) + " 1 " + row.mode + " ", 0), 0u) << hit;
        EXPECT_NE(hit.find(dir / row.file), std::string::npos) << hit;
        if (row.error) {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
            EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
        } else {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;
        }
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const char* command : {"first_start", "update_data", "set", "import_pad", "submit", "submit_jobs"})
        for (const char* op : kOps)
            for (const char* mode : kModes) cases.push_back({command, op, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cli, CrashSweep, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.Name(); });

}  // namespace
