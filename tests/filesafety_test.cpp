// What the program writes, empties or deletes in a workspace: never through
// a planted link, new files with the umask's permissions (password files for
// their owner alone), whole-file reads with a cap, and seeding that never
// leaves a file cut short; and the last resort when something throws anyway.
#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"
#include "platform/IniFile.h"
#include "platform/LastResort.h"
#include "platform/TextFiles.h"
#include "platform/WorkspaceLock.h"
#include "platform/ZipArchive.h"
#include "reports/ReportSets.h"
#include "services/DataUpdate.h"
#include "workspace/Workspace.h"

namespace fs = std::filesystem;
using kxtest::Exists;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool IsLink(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The id of a process that has ended.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Sets the umask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

// Each place that writes, empties or deletes, with a link planted where it
// works: the link's target (a file and a folder outside the workspace) keeps
// every byte, and the operation is refused or replaces the link itself.
TEST(Links, NothingIsWrittenEmptiedOrDeletedThroughALink) {
    struct Case {
        const char* name;
        std::function<void(const std::string& ws, const std::string& out)> plant;
        std::function<kx::Status(const std::string& ws)> act;
        bool ok;                 // the operation succeeds (by replacing the link)
        const char* replaced;    // then this path is a plain file, no link
    };
    const auto link = [](const std::string& target, const std::string& at) {
        fs::create_directories(fs::path(at).parent_path());
        fs::create_symlink(target, at);
    };
    const Case cases[] = {
        {"durable append to a linked journal",
         [&](auto& ws, auto& out) { link(out + "file.txt", ws + "data/journal"); },
         [](auto& ws) { return kx::AppendLineDurably(ws + "data/journal", "a line"); }, false, ""},
        {"lock file that is a link",
         [&](auto& ws, auto& out) { link(out + "file.txt", ws + kx::kWorkspaceLockFile); },
         [](auto& ws) {
             kx::WorkspaceLock lock;
             return lock.Acquire(ws);
         },
         false, ""},
        {"lock file that is a hard link of a file outside",
         [](auto& ws, auto& out) { fs::create_hard_link(out + "file.txt", ws + kx::kWorkspaceLockFile); },
         [](auto& ws) {
             kx::WorkspaceLock lock;
             return lock.Acquire(ws);
         },
         false, ""},
        {"lock file that is a dangling link",
         [&](auto& ws, auto& out) { link(out + "new-file", ws + kx::kWorkspaceLockFile); },
         [](auto& ws) {
             kx::WorkspaceLock lock;
             return lock.Acquire(ws);
         },
         false, ""},
        {"update directory that is a link",
         [&](auto& ws, auto& out) { link(out + "folder", ws + "sites/updates"); },
         [](auto& ws) {
             kx::TGWide gw(ws);
             gw.CreateWorkspaceDirs();
             return kx::CleanUpdateDir(gw);
         },
         false, ""},
        {"sites directory that is a link, above the update directory",
         [&](auto& ws, auto& out) {
             fs::create_directories(out + "folder/updates");
             WriteBytes(out + "folder/updates/keep.dat", "outside");
             link(out + "folder", ws + "sites");
         },
         [](auto& ws) { return kx::DeleteFilesInDir(ws, ws + "sites/updates/"); }, false, ""},
        {"report set that is a link",
         [&](auto& ws, auto& out) { link(out + "folder", ws + "reports/Editor/2026-01-01-00-00-00-00"); },
         [](auto& ws) {
             return kx::ReportSets(ws + "reports/").DeleteRun("Editor", "2026-01-01-00-00-00-00");
         },
         false, ""},
        {"application's report folder that is a link",
         [&](auto& ws, auto& out) {
             fs::create_directories(out + "folder/2026-01-01-00-00-00-00");
             WriteBytes(out + "folder/2026-01-01-00-00-00-00/MainReport.htm", "outside");
             link(out + "folder", ws + "reports/Editor");
         },
         [](auto& ws) { return kx::ReportSets(ws + "reports/").DeleteApplication("Editor"); }, false, ""},
        {"stale temporary files in a linked folder",
         [&](auto& ws, auto& out) {
             WriteBytes(out + "folder/.keep.dat.kxtmp-" + std::to_string(DeadPid()) + "-abc123", "outside");
             link(out + "folder", ws + "data");
         },
         [](auto& ws) { return kx::RemoveStaleTempFiles(ws + "data/"); }, true, ""},
        {"atomic save over a link replaces the link",
         [&](auto& ws, auto& out) { link(out + "file.txt", ws + "settings.dat"); },
         [](auto& ws) { return kx::SaveFileAtomic(ws + "settings.dat", "mine"); }, true, "settings.dat"},
        {"copy over a link replaces the link",
         [&](auto& ws, auto& out) {
             WriteBytes(ws + "source.jpg", "image");
             link(out + "file.txt", ws + "images/kxsr.jpg");
         },
         [](auto& ws) { return kx::CopyFileAtomic(ws + "source.jpg", ws + "images/kxsr.jpg", true); }, true,
         "images/kxsr.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string ws = d / "ws/", out = d / "outside/";
        fs::create_directories(ws);
        WriteBytes(out + "file.txt", "outside");
        WriteBytes(out + "folder/keep.dat", "outside");
        fs::create_directories(out + "folder/sub");
        c.plant(ws, out);
        const std::vector<std::string> before = Names(out + "folder");
        const kx::Status st = c.act(ws);
        EXPECT_EQ(st.ok, c.ok) << st.message;
        if (!c.ok) {
            EXPECT_NE(st.message, "");
        }
        EXPECT_EQ(ReadBytes(out + "file.txt"), "outside");
        EXPECT_EQ(ReadBytes(out + "folder/keep.dat"), "outside");
        EXPECT_EQ(Names(out + "folder"), before);
        EXPECT_FALSE(Exists(out + "new-file"));
        if (*c.replaced) {
            EXPECT_FALSE(IsLink(ws + c.replaced));
        }
    }
}

// The lock is refused with words that say what is wrong and what to do.
TEST(Links, ALockFileThatIsNoPlainFileIsRefusedAndSaysWhy) {
    TempDir d;
    WriteBytes(d / "elsewhere", "precious");
    fs::create_symlink(d / "elsewhere", d / kx::kWorkspaceLockFile);
    kx::WorkspaceLock lock;
    const kx::Status st = lock.Acquire(d.Path());
    EXPECT_FALSE(st);
    EXPECT_FALSE(lock.Busy());
    EXPECT_NE(st.message.find(d / kx::kWorkspaceLockFile), std::string::npos) << st.message;
    EXPECT_NE(st.message.find("link"), std::string::npos) << st.message;

    fs::remove(d / kx::kWorkspaceLockFile);
    ASSERT_EQ(::mkfifo((d / kx::kWorkspaceLockFile).c_str(), 0600), 0);
    const kx::Status fifo = lock.Acquire(d.Path());  // must not hang, must not take it
    EXPECT_FALSE(fifo);
    EXPECT_NE(fifo.message.find("not a plain file"), std::string::npos) << fifo.message;
}

// Deleting the files of a folder below the workspace: plain files and link
// entries (the links themselves) go, folders stay, the link's target stays.
TEST(Links, DeletingAFoldersFilesRemovesLinkEntriesNotTheirTargets) {
    TempDir d;
    WriteBytes(d / "outside.txt", "outside");
    WriteBytes(d / "ws/sites/updates/kxsites.zip", "zip");
    WriteBytes(d / "ws/sites/updates/.kx-stage.abc123/new/x", "stage");
    fs::create_symlink(d / "outside.txt", d / "ws/sites/updates/planted");
    ASSERT_TRUE(kx::DeleteFilesInDir(d / "ws/", d / "ws/sites/updates/"));
    EXPECT_EQ(Names(d / "ws/sites/updates"), std::vector<std::string>{".kx-stage.abc123"});
    EXPECT_EQ(ReadBytes(d / "outside.txt"), "outside");
    EXPECT_TRUE(kx::DeleteFilesInDir(d / "ws/", d / "ws/no/such/dir/"));  // nothing to delete
    EXPECT_FALSE(kx::DeleteFilesInDir(d / "ws/", d.Path()));              // not inside the workspace
    EXPECT_FALSE(kx::DeleteFilesInDir(d / "ws/", d / "ws/sites/../../"));
    EXPECT_TRUE(Exists(d / "outside.txt"));
}

// A new file gets 0666 less the umask, as any program's; a file that holds a
// password gets 0600 whatever it had; an existing file keeps its mode.
TEST(Modes, NewFilesTakeTheUmaskAndPasswordFilesAreTheOwnersAlone) {
    struct Writer {
        const char* name;
        std::function<kx::Status(const std::string& path)> write;
    };
    const Writer writers[] = {
        {"atomic save", [](auto& p) { return kx::SaveFileAtomic(p, "x"); }},
        {"text file", [](auto& p) { return kx::WriteTextFile(p, "x"); }},
        {"list file", [](auto& p) { return kx::WriteListFile(p, {"x"}); }},
        {"durable append", [](auto& p) { return kx::AppendLineDurably(p, "x"); }},
        {"profile file", [](auto& p) {
             kx::IniFile ini(p);
             ini.WriteString("S", "K", "V");
             return ini.Save();
         }},
        {"streamed copy", [](auto& p) {
             WriteBytes(p + ".src", "x");
             return kx::CopyFileAtomic(p + ".src", p, false);
         }},
    };
    for (const mode_t mask : {022u, 027u, 002u, 077u}) {
        ScopedUmask scoped(mask);
        for (const auto& w : writers) {
            TempDir d;
            const std::string path = d / "file";
            ASSERT_TRUE(w.write(path)) << w.name;
            EXPECT_EQ(ModeOf(path), 0666u & ~mask) << w.name << " umask " << std::oct << mask;
        }
        TempDir d;
        {
            kx::WorkspaceLock lock;
            ASSERT_TRUE(lock.Acquire(d.Path()));
        }
        EXPECT_EQ(ModeOf(d / kx::kWorkspaceLockFile), 0666u & ~mask) << "lock, umask " << std::oct << mask;
        ASSERT_TRUE(kx::SaveFileAtomic(d / "private", "open"));
        ASSERT_TRUE(kx::SavePrivateFileAtomic(d / "private", "secret"));
        EXPECT_EQ(ModeOf(d / "private"), 0600u);
        kx::IniFile simtel(d / "simtel.ini");
        simtel.WriteString("SETTINGS", "LOGIN_PASSWORD", "sealed");
        ASSERT_TRUE(simtel.Save());
        ASSERT_TRUE(simtel.SavePrivate());
        EXPECT_EQ(ModeOf(d / "simtel.ini"), 0600u);
    }
    TempDir d;
    WriteBytes(d / "kept", "old");
    ASSERT_EQ(::chmod((d / "kept").c_str(), 0640), 0);
    ASSERT_TRUE(kx::SaveFileAtomic(d / "kept", "new"));
    EXPECT_EQ(ModeOf(d / "kept"), 0640u);
}

// Every reader of whole files meets the cap, with the file named; a source
// that never ends (a device) is stopped at it too.
TEST(Limits, WholeFileReadsAreRefusedPastTheCap) {
    TempDir d;
    struct Case {
        const char* name;
        off_t size;
        bool ok;
    };
    const Case cases[] = {
        {"empty", 0, true},
        {"exactly at the cap", static_cast<off_t>(kx::kMaxWholeFileBytes), true},
        {"one byte past it", static_cast<off_t>(kx::kMaxWholeFileBytes) + 1, false},
        {"a gigabyte", off_t{1} << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d / "Sites.dat";
        WriteBytes(path, "");
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);  // sparse: no disk space used
        std::string bytes;
        const kx::Status st = kx::ReadFileBytes(path, bytes);
        EXPECT_EQ(st.ok, c.ok) << st.message;
        if (c.ok) {
            EXPECT_EQ(bytes.size(), static_cast<std::size_t>(c.size));
            continue;
        }
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(st.message.find(path), std::string::npos) << st.message;
        EXPECT_NE(st.message.find("16 MiB"), std::string::npos) << st.message;
        std::vector<std::string> lines;
        const kx::Status list = kx::ReadListFile(path, lines);
        EXPECT_FALSE(list);
        EXPECT_NE(list.message.find(path), std::string::npos) << list.message;
        kx::IniFile ini(path);
        EXPECT_FALSE(ini.Load());
    }
    std::string bytes;
    const kx::Status endless = kx::ReadFileBytes("/dev/zero", bytes, 1 << 20);
    EXPECT_FALSE(endless);
    EXPECT_NE(endless.message.find("/dev/zero"), std::string::npos) << endless.message;

    // An archive entry read whole: the same cap, past its own size checks.
    const std::string big = d / "big.txt";
    WriteBytes(big, "");
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kx::kMaxWholeFileBytes) + 1), 0);
    ASSERT_TRUE(kx::ZipCreate(d / "big.zip", {big}));
    const kx::Status entry = kx::ZipRead(d / "big.zip", "big.txt", bytes);
    EXPECT_FALSE(entry);
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(entry.message.find("big.txt"), std::string::npos) << entry.message;
}

// Copies go through a temporary file: one cut short by a full disk leaves
// no file at all (seeding tries again next time), and a name that is taken
// is kept as it is unless the copy replaces.
TEST(Seeding, ACopyCutShortLeavesNoFileAndATakenNameIsKept) {
    TempDir d;
    const std::string big(256 * 1024, 'x');
    WriteBytes(d / "res/images/kxsr.jpg", big);
    WriteBytes(d / "res/help/kestrix.html", "help");
    fs::create_directories(d / "ws/images");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;  // a disk that fills after 4 KiB
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const kx::Status cut = kx::SeedWorkspace(d / "ws/", d / "res/");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(cut);
    EXPECT_NE(cut.message.find(d / "ws/images/kxsr.jpg"), std::string::npos) << cut.message;
    EXPECT_FALSE(Exists(d / "ws/images/kxsr.jpg"));
    EXPECT_EQ(ReadBytes(d / "ws/help/kestrix.html"), "help");  // the others are still copied
    EXPECT_EQ(Names(d / "ws/images"), std::vector<std::string>{});

    ASSERT_TRUE(kx::SeedWorkspace(d / "ws/", d / "res/"));
    EXPECT_EQ(ReadBytes(d / "ws/images/kxsr.jpg"), big);

    WriteBytes(d / "ws/taken", "theirs");
    WriteBytes(d / "res/taken", "ours");
    EXPECT_TRUE(kx::CopyFileAtomic(d / "res/taken", d / "ws/taken", false));
    EXPECT_EQ(ReadBytes(d / "ws/taken"), "theirs");
    EXPECT_TRUE(kx::CopyFileAtomic(d / "res/taken", d / "ws/taken", true));
    EXPECT_EQ(ReadBytes(d / "ws/taken"), "ours");
    EXPECT_FALSE(kx::CopyFileAtomic(d / "res/missing", d / "ws/other", false));
    EXPECT_FALSE(Exists(d / "ws/other"));
}

// The program's own files that nobody edits (report images, help) come back
// when they differ from the installed ones; what the user edits (default
// scripts, site data) is never overwritten.
TEST(Seeding, TheProgramsOwnFilesAreRestoredAndTheUsersAreNot) {
    TempDir d;
    WriteBytes(d / "res/images/kxsr.jpg", "the picture");
    WriteBytes(d / "res/images/back.jpg", "the background");
    WriteBytes(d / "res/help/kestrix.html", "<p>help</p>");
    WriteBytes(d / "res/data/FTP_DEF_SCRIPT.SCP", "default script");
    WriteBytes(d / "ws/images/KXSR.JPG", "");             // cut short, a Windows copy's spelling
    WriteBytes(d / "ws/images/back.jpg", "the backgro");  // cut short
    WriteBytes(d / "ws/help/kestrix.html", "<p>help</p>");
    WriteBytes(d / "ws/data/FTP_DEF_SCRIPT.SCP", "my own script");
    ASSERT_TRUE(kx::RestoreProgramFiles(d / "ws/", d / "res/"));
    EXPECT_EQ(ReadBytes(d / "ws/images/KXSR.JPG"), "the picture");
    EXPECT_FALSE(Exists(d / "ws/images/kxsr.jpg")) << "no twin beside the Windows spelling";
    EXPECT_EQ(ReadBytes(d / "ws/images/back.jpg"), "the background");
    EXPECT_EQ(ReadBytes(d / "ws/help/kestrix.html"), "<p>help</p>");
    EXPECT_EQ(ReadBytes(d / "ws/data/FTP_DEF_SCRIPT.SCP"), "my own script");
}

// A copy killed half way leaves its temporary file in a seeded folder; the
// next seeding removes such leftovers from every folder it fills, whether it
// copies anything there or not, and keeps those of a live process.
TEST(Seeding, LeftoversOfAKilledCopyGoFromEveryFolderItSeeds) {
    TempDir d;
    WriteBytes(d / "res/help/kestrix.html", "<p>help</p>");
    WriteBytes(d / "res/images/back.jpg", "the background");
    WriteBytes(d / "ws/images/back.jpg", "the background");  // nothing to copy here
    const std::string dead = std::to_string(DeadPid()), own = std::to_string(::getpid());
    const std::string stale[] = {"help/.kestrix.html.kxtmp-" + dead + "-Ab12Cd",
                                 "images/.back.jpg.kxtmp-" + dead + "-Ef34Gh"};
    const std::string live = "help/.kestrix.html.kxtmp-" + own + "-Ij56Kl";
    for (const auto& rel : stale) WriteBytes(d / ("ws/" + rel), "<p>he");
    WriteBytes(d / ("ws/" + live), "<p>he");
    ASSERT_TRUE(kx::SeedWorkspace(d / "ws/", d / "res/"));
    for (const auto& rel : stale) EXPECT_FALSE(Exists(d / ("ws/" + rel))) << rel;
    EXPECT_TRUE(Exists(d / ("ws/" + live)));
    EXPECT_EQ(ReadBytes(d / "ws/help/kestrix.html"), "<p>help</p>");
}

// A folder tree goes whole without following a link out of it; what cannot be
// removed (here: a folder the user may not change) is named, and everything
// else is still removed.
TEST(Files, RemovingAFolderTreeFollowsNoLinkAndNamesWhatStays) {
    TempDir d;
    WriteBytes(d / "outside/keep", "theirs");
    WriteBytes(d / "tree/a/b/f", "x");
    WriteBytes(d / "tree/g", "x");
    ASSERT_EQ(::symlink((d / "outside").c_str(), (d / "tree/a/link").c_str()), 0);
    ASSERT_TRUE(kx::RemoveDirTree(d / "tree/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(d / "tree")));
    EXPECT_EQ(ReadBytes(d / "outside/keep"), "theirs");
    EXPECT_TRUE(kx::RemoveDirTree(d / "tree/")) << "a folder already gone is no failure";

    // As root every removal would succeed: the fault is tried as nobody.
    WriteBytes(d / "tree/locked/f", "x");
    WriteBytes(d / "tree/g", "x");
    ASSERT_EQ(::chmod(d.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((d / "tree").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((d / "tree/locked").c_str(), 0555), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const kx::Status st = kx::RemoveDirTree(d / "tree");
        if (::write(out[1], st.message.data(), st.message.size()) < 0) ::_exit(3);
        ::_exit(st ? 0 : 1);
    }
    ::close(out[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(message, "Unable to delete " + (d / "tree/locked/f"));
    EXPECT_FALSE(Exists(d / "tree/g")) << "the other entries are removed all the same";
    EXPECT_TRUE(Exists(d / "tree/locked/f"));
    ASSERT_EQ(::chmod((d / "tree/locked").c_str(), 0755), 0);
}

// A folder named as the workspace: empty, missing or already a workspace is
// fine; a folder of other files (a home folder) is refused with the way out.
TEST(NamedWorkspace, AFolderOfOtherFilesIsRefusedWithTheWayOut) {
    TempDir d;
    fs::create_directories(d / "empty");
    WriteBytes(d / "home/.bashrc", "alias x=y");
    WriteBytes(d / "home/notes.txt", "notes");
    WriteBytes(d / "homeish/data", "a file named data is no workspace folder");
    WriteBytes(d / "windows/Sites/Sites.dat", "Maker\r\n");
    WriteBytes(d / "used/reports/x", "");
    struct Case {
        std::string dir;
        bool ok;
    };
    const Case cases[] = {
        {d / "empty/", true},  {d / "missing/", true}, {d / "windows/", true},
        {d / "used", true},    {d / "home/", false},   {d / "homeish/", false},
    };
    for (const auto& c : cases) {
        const kx::Status st = kx::CheckNamedWorkspace(c.dir);
        EXPECT_EQ(st.ok, c.ok) << c.dir << ": " << st.message;
        if (c.ok) continue;
        EXPECT_NE(st.message.find("mkdir"), std::string::npos) << st.message;
        EXPECT_NE(st.message.find(c.dir + "data"), std::string::npos) << st.message;
    }
    EXPECT_EQ(Names(d / "home"), (std::vector<std::string>{".bashrc", "notes.txt"}));
}

TEST(LastResort, NamesTheExceptionByTypeAndText) {
    struct Case {
        std::exception_ptr e;
        std::string text;  // the description holds this
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::invalid_argument("stoi")), "std::invalid_argument: stoi"},
        {std::make_exception_ptr(std::bad_alloc()), "out of memory (std::bad_alloc)"},
        {std::make_exception_ptr(fs::filesystem_error("cannot list", fs::path("/ws/images"),
                                                      std::make_error_code(std::errc::permission_denied))),
         "filesystem_error: filesystem error: cannot list: Permission denied [/ws/images]"},
        {std::make_exception_ptr(42), "an exception of unknown type"},
    };
    for (const auto& c : cases) {
        const std::string described = kx::DescribeException(c.e);
        EXPECT_NE(described.find(c.text), std::string::npos) << described;
    }
}

// An exception that escapes a thread ends the process with status 1 and
// its name on stderr: no abort, no core.
TEST(LastResort, AnEscapedExceptionEndsWithStatusOneAndItsName) {
    TempDir d;
    const std::string err = d / "stderr";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        kx::InstallLastResortHandler("probe");
        std::thread([] { throw std::runtime_error("the disk went away"); }).join();
        ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(err),
              "probe: an unexpected error ended the program: std::runtime_error: the disk went away\n");
}

// Whether a file can be read, with the reason in words; a permission fault
// is tried as nobody, since root reads anything.
TEST(ReadableFile, SaysWhyAFileCannotBeRead) {
    TempDir d;
    WriteBytes(d / "plain", "x");
    WriteBytes(d / "locked", "x");
    ASSERT_EQ(::chmod((d / "locked").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(d.Path().c_str(), 0755), 0);
    fs::create_directories(d / "folder");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
    const struct {
        const char* name;
        const char* says;  // "" for readable
    } cases[] = {
        {"plain", ""},
        {"missing", "No such file or directory"},
        {"folder", "it is a folder"},
        {"fifo", "it is not a regular file"},
    };
    for (const auto& c : cases) {
        const kx::Status st = kx::CheckReadableFile(d / c.name);
        EXPECT_EQ(st.ok, *c.says == '\0') << c.name;
        EXPECT_EQ(st.message, c.says) << c.name;
    }

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const kx::Status locked = kx::CheckReadableFile(d / "locked");
        const kx::Status plain = kx::CheckReadableFile(d / "plain");
        const std::string said = locked.message + "|" + (plain ? "ok" : plain.message);
        if (::write(out[1], said.data(), said.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(said, "Permission denied|ok");
}
