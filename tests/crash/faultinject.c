/* A preload library of the crash sweep: it counts the calls a program makes
 * that change files (rename, unlink, fsync, fdatasync, write) and makes the
 * Nth call of one of them kill the process or fail, as a crash or a failing
 * disk would at that very point.
 *
 *   KX_FI_OP      rename | unlink | fsync | fdatasync | write
 *   KX_FI_N       which call of that op (1 is the first); unset: count only
 *   KX_FI_MODE    kill (SIGKILL) | eio | enospc (the call fails, errno set)
 *   KX_FI_COUNTS  file that gets "op count" lines when the process exits
 *   KX_FI_HIT     file that gets "op N mode path" when the call is hit
 *
 * Only calls on files count: writes and syncs of descriptors that are not
 * regular files (the terminal, pipes, sockets) and of fds 0 to 2 pass
 * untouched, so the count does not depend on the output or the network;
 * a rename or unlink of a name that does not exist is not counted either.
 * Each family is caught under every name a program or the C++ library may
 * call it by (renameat2, unlinkat, writev, pwrite, sendfile ...). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

enum { OP_RENAME, OP_UNLINK, OP_FSYNC, OP_FDATASYNC, OP_WRITE, OP_COUNT };
static const char* const kOpNames[OP_COUNT] = {"rename", "unlink", "fsync", "fdatasync", "write"};

enum { MODE_KILL, MODE_EIO, MODE_ENOSPC };

static long counts[OP_COUNT];
static int target_op = -1;
static long target_n = 0;
static int mode = MODE_KILL;
static const char* counts_path;
static const char* hit_path;

/* Writes through the kernel directly, so the library's own records are never
 * counted or hit. */
static void raw_append(const char* path, const char* text) {
    if (!path || !*path) return;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t len = strlen(text);
    while (len > 0) {
        const long n = syscall(SYS_write, fd, text, len);
        if (n <= 0) break;
        text += n;
        len -= (size_t)n;
    }
    syscall(SYS_close, fd);
}

__attribute__((constructor)) static void fi_init(void) {
    const char* op = getenv("KX_FI_OP");
    const char* n = getenv("KX_FI_N");
    const char* m = getenv("KX_FI_MODE");
    counts_path = getenv("KX_FI_COUNTS");
    hit_path = getenv("KX_FI_HIT");
    if (op)
        for (int i = 0; i < OP_COUNT; ++i)
            if (strcmp(op, kOpNames[i]) == 0) target_op = i;
    if (n) target_n = strtol(n, NULL, 10);
    if (m && strcmp(m, "eio") == 0) mode = MODE_EIO;
    if (m && strcmp(m, "enospc") == 0) mode = MODE_ENOSPC;
}

__attribute__((destructor)) static void fi_report(void) {
    if (!counts_path || !*counts_path) return;
    char text[256];
    int len = 0;
    for (int i = 0; i < OP_COUNT; ++i)
        len += snprintf(text + len, sizeof text - (size_t)len, "%s %ld\n", kOpNames[i],
                        __atomic_load_n(&counts[i], __ATOMIC_SEQ_CST));
    raw_append(counts_path, text);
}

static int counts_fd(int fd) {
    if (fd <= 2) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

static void fd_path(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

/* Counts one call of `op`; 0 lets it through, -1 means it fails (errno set).
 * A kill does not return. */
static int fi_hit(int op, const char* what) {
    const long n = __atomic_add_fetch(&counts[op], 1, __ATOMIC_SEQ_CST);
    if (op != target_op || n != target_n) return 0;
    char text[4200];
    static const char* const kModes[] = {"kill", "eio", "enospc"};
    snprintf(text, sizeof text, "%s %ld %s %s\n", kOpNames[op], n, kModes[mode], what);
    raw_append(hit_path, text);
    if (mode == MODE_KILL) {
        kill(getpid(), SIGKILL);
        for (;;) pause();
    }
    errno = mode == MODE_EIO ? EIO : ENOSPC;
    return -1;
}

static int fi_hit_fd(int op, int fd) {
    if (!counts_fd(fd)) return 0;
    char path[4096];
    fd_path(fd, path, sizeof path);
    return fi_hit(op, path);
}

static int fi_hit_paths(int op, int dirfd1, const char* a, int dirfd2, const char* b) {
    /* A name that is not there touches no file: such a call (a cleanup of
     * what may be gone already) fails by itself and is not counted. */
    struct stat st;
    if (a && fstatat(dirfd1, a, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    char what[4100];
    char dir[2048] = "";
    if (a && a[0] != '/' && dirfd1 != AT_FDCWD) fd_path(dirfd1, dir, sizeof dir);
    int len = snprintf(what, sizeof what, "%s%s%s", dir, dir[0] ? "/" : "", a ? a : "");
    if (b) {
        dir[0] = '\0';
        if (b[0] != '/' && dirfd2 != AT_FDCWD) fd_path(dirfd2, dir, sizeof dir);
        snprintf(what + len, sizeof what - (size_t)len, " -> %s%s%s", dir, dir[0] ? "/" : "", b);
    }
    return fi_hit(op, what);
}

#define REAL(name) \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to) {
    REAL(rename);
    if (fi_hit_paths(OP_RENAME, AT_FDCWD, from, AT_FDCWD, to) != 0) return -1;
    return real_rename(from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
    REAL(renameat);
    if (fi_hit_paths(OP_RENAME, fromdir, from, todir, to) != 0) return -1;
    return real_renameat(fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
    REAL(renameat2);
    if (fi_hit_paths(OP_RENAME, fromdir, from, todir, to) != 0) return -1;
    return real_renameat2(fromdir, from, todir, to, flags);
}

int unlink(const char* path) {
    REAL(unlink);
    if (fi_hit_paths(OP_UNLINK, AT_FDCWD, path, AT_FDCWD, NULL) != 0) return -1;
    return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(unlinkat);
    if (fi_hit_paths(OP_UNLINK, dirfd, path, AT_FDCWD, NULL) != 0) return -1;
    return real_unlinkat(dirfd, path, flags);
}

/* remove() reaches unlink inside the C library, where no preload sees it. */
int remove(const char* path) {
    REAL(remove);
    if (fi_hit_paths(OP_UNLINK, AT_FDCWD, path, AT_FDCWD, NULL) != 0) return -1;
    return real_remove(path);
}

int fsync(int fd) {
    REAL(fsync);
    if (fi_hit_fd(OP_FSYNC, fd) != 0) return -1;
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    if (fi_hit_fd(OP_FDATASYNC, fd) != 0) return -1;
    return real_fdatasync(fd);
}

ssize_t write(int fd, const void* buf, size_t count) {
    REAL(write);
    if (fi_hit_fd(OP_WRITE, fd) != 0) return -1;
    return real_write(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    REAL(pwrite);
    if (fi_hit_fd(OP_WRITE, fd) != 0) return -1;
    return real_pwrite(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    REAL(pwrite64);
    if (fi_hit_fd(OP_WRITE, fd) != 0) return -1;
    return real_pwrite64(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
    REAL(writev);
    if (fi_hit_fd(OP_WRITE, fd) != 0) return -1;
    return real_writev(fd, iov, iovcnt);
}

/* std::filesystem::copy_file writes the copy through sendfile. */
ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
    REAL(sendfile);
    if (fi_hit_fd(OP_WRITE, out_fd) != 0) return -1;
    return real_sendfile(out_fd, in_fd, offset, count);
}
