// Loaded with LD_PRELOAD into a program under test: while
// KX_FAIL_DIR_FSYNC is set, fsync of a directory fails with EIO, as on a
// disk that is failing; every other fsync is the system's.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int fsync(int fd) {
    struct stat st{};
    if (std::getenv("KX_FAIL_DIR_FSYNC") && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
