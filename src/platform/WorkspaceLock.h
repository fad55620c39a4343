// The lock that keeps a second writer out of a workspace: one lock file in
// the workspace directory, held with flock by the process that changes the
// workspace. The kernel drops the lock when the holder ends, however it ends.
#pragma once

#include <string>

#include "platform/Status.h"

namespace kx {

inline constexpr const char* kWorkspaceLockFile = "kestrix.lock";

class WorkspaceLock {
public:
    WorkspaceLock() = default;
    ~WorkspaceLock() { Release(); }
    WorkspaceLock(const WorkspaceLock&) = delete;
    WorkspaceLock& operator=(const WorkspaceLock&) = delete;
    WorkspaceLock(WorkspaceLock&& other) noexcept;
    WorkspaceLock& operator=(WorkspaceLock&& other) noexcept;

    // Takes the lock of the workspace directory `dir` without waiting and
    // writes this process's id into the lock file. When another process
    // holds it: Busy() is true, Holder() its process id (0 when unknown) and
    // the error "The workspace <dir> is in use by another Kestrix (process
    // <pid>)."; a lock file that cannot be made or opened, or that is a link
    // or anything but a plain file of its own, gives "Unable to write to
    // <path>" and why.
    Status Acquire(const std::string& dir);
    void Release();

    bool Held() const { return fd_ >= 0; }
    bool Busy() const { return busy_; }
    long Holder() const { return holder_; }

private:
    int fd_ = -1;
    bool busy_ = false;
    long holder_ = 0;
};

// "The workspace <dir> is in use by another Kestrix (process <pid>)."
std::string WorkspaceInUse(const std::string& dir, long pid);

}  // namespace kx
