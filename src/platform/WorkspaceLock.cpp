#include "platform/WorkspaceLock.h"
#include "platform/TextFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kx {

namespace {

// The holder writes its id just after it takes the lock: a reader that comes
// in between sees an empty file, so it looks a few times.
long ReadHolder(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        char buf[32] = {};
        const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
        if (n > 0) {
            char* end = nullptr;
            const long pid = std::strtol(buf, &end, 10);
            if (end != buf && pid > 0) return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

std::string WithoutSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

std::string WorkspaceInUse(const std::string& dir, long pid) {
    return "The workspace " + WithoutSlash(dir) + " is in use by another Kestrix (process " +
           (pid > 0 ? std::to_string(pid) : std::string("unknown")) + ").";
}

WorkspaceLock::WorkspaceLock(WorkspaceLock&& other) noexcept
    : fd_(other.fd_), busy_(other.busy_), holder_(other.holder_) {
    other.fd_ = -1;
}

WorkspaceLock& WorkspaceLock::operator=(WorkspaceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        busy_ = other.busy_;
        holder_ = other.holder_;
        other.fd_ = -1;
    }
    return *this;
}

Status WorkspaceLock::Acquire(const std::string& dir) {
    Release();
    busy_ = false;
    holder_ = 0;
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kWorkspaceLockFile;
    // No O_TRUNC: the file may hold the id of the process that has the lock.
    // Close-on-exec keeps the lock from living on in programs started from here.
    // The lock is emptied and rewritten, so it must be a file of the
    // workspace's own: never a link, nor a hard link of a file elsewhere, nor
    // a device or FIFO (O_NONBLOCK keeps a FIFO from hanging the open).
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return Status::Error(errno == ELOOP ? LinkRefused(path) : UnableToWrite(path));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        close(fd);
        return Status::Error(UnableToWrite(path) +
                             ": it is not a plain file of its own (remove it and try again)");
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            busy_ = true;
            holder_ = ReadHolder(fd);
            close(fd);
            return Status::Error(WorkspaceInUse(dir, holder_));
        }
        close(fd);
        return Status::Error(UnableToWrite(path));
    }
    const std::string id = std::to_string(static_cast<long>(getpid())) + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
        // Without the id a refused writer could not name the holder.
        close(fd);
        return Status::Error(UnableToWrite(path));
    }
    fd_ = fd;
    return Status::Ok();
}

void WorkspaceLock::Release() {
    if (fd_ < 0) return;
    // The file stays: removing it would let two processes lock two different
    // files of the same name. Emptying it leaves no stale id behind.
    if (ftruncate(fd_, 0) != 0) {
        // Harmless: the next holder rewrites the id.
    }
    close(fd_);
    fd_ = -1;
}

}  // namespace kx
