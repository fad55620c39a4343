// A save whose folder cannot be synced to disk is reported, not passed for
// done: this program's own fsync stands in for the system's and fails for
// folders (or for files) while a test asks it to.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "support/TestSupport.h"
#include "platform/IniFile.h"
#include "platform/TextFiles.h"

using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {
// Says which kind of descriptor the fsync below refuses. With None it passes each call on to the
// system.
enum class FailSync { None, Folders, Files };
// Shared by the whole test program, since fsync has a fixed signature and can take no extra
// argument. It must be back at None before another test saves a file.
FailSync g_fail = FailSync::None;
}  // namespace

extern "C" int fsync(int fd) {
    struct stat st{};
    // One comparison serves both modes. For a folder S_ISDIR is true and matches Folders; for a
    // file it is false and matches when the mode is Files. If fstat fails, the real call reports
    // the bad descriptor.
    if (g_fail != FailSync::None && ::fstat(fd, &st) == 0 &&
        S_ISDIR(st.st_mode) == (g_fail == FailSync::Folders)) {
        errno = EIO;
        return -1;
    }
    // Goes to the kernel directly, because calling fsync by name here would call this function
    // again without end.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// The destructor sets None rather than the former value, so these scopes must not be nested.
struct ScopedFailSync {
    explicit ScopedFailSync(FailSync f) { g_fail = f; }
    ~ScopedFailSync() { g_fail = FailSync::None; }
};

}  // namespace

TEST(DirectorySync, AFolderThatCannotBeSyncedFailsTheSaveThatNeedsIt) {
    struct Case {
        const char* name;
        std::function<kx::Status(const std::string& path)> save;
    };
    const Case cases[] = {
        {"atomic save", [](auto& p) { return kx::SaveFileAtomic(p, "new"); }},
        {"list file", [](auto& p) { return kx::WriteListFile(p, {"new"}); }},
        {"profile file", [](auto& p) {
             kx::IniFile ini(p);
             ini.WriteString("S", "K", "new");
             return ini.Save();
         }},
        {"private file", [](auto& p) { return kx::SavePrivateFileAtomic(p, "new"); }},
        {"durable append to a new file", [](auto& p) {
             (void)kx::RemoveFile(p);
             // With the file gone the append has to create it, and a new name is what makes the
             // folder need a sync.
             return kx::AppendLineDurably(p, "new");
         }},
        {"copy", [](auto& p) {
             WriteBytes(p + ".src", "new");
             (void)kx::RemoveFile(p);
             return kx::CopyFileAtomic(p + ".src", p, false);
         }},
        {"later sync of the folder", [](auto& p) {
             if (kx::Status st = kx::SaveFileAtomic(p, "new", kx::kNewFileMode, kx::SaveSync::Later); !st)
                 return st;
             // The folder is the path up to its last slash, so "/tmp/a/file.dat" gives "/tmp/a".
             return kx::SyncFiles({p}, {p.substr(0, p.rfind('/'))});
         }},
    };
    for (const auto& c : cases) {
        TempDir d;
        const std::string path = d / "file.dat";
        WriteBytes(path, "old");
        kx::Status st;
        {
            // Ends with the inner block, so the second save below runs with the real sync.
            ScopedFailSync fail(FailSync::Folders);
            st = c.save(path);
        }
        EXPECT_FALSE(st) << c.name;
        EXPECT_NE(st.message.find("Unable to write to"), std::string::npos) << c.name << ": " << st.message;
        // Without the failure the same save passes: the failure was the sync's.
        EXPECT_TRUE(c.save(path)) << c.name;
    }
}

TEST(DirectorySync, AFileThatCannotBeSyncedKeepsTheOldOne) {
    TempDir d;
    const std::string path = d / "file.dat";
    WriteBytes(path, "old");
    ScopedFailSync fail(FailSync::Files);
    EXPECT_FALSE(kx::SaveFileAtomic(path, "new"));
    EXPECT_EQ(ReadBytes(path), "old");
}
