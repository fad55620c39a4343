// The user's own folders.
#include "platform/UserDirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

std::string UserName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
    return "user " + std::to_string(uid);
}

namespace {

std::string Octal(unsigned mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", mode);
    return buf;
}

std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

Status CheckPrivateFolder(const std::string& path) {
    struct stat st{};
    // lstat: a link could be turned to another folder at any moment.
    if (::lstat(path.c_str(), &st) != 0)
        return Status::Error(path + " cannot be used: " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return Status::Error(path + " is a link, not a folder of your own");
    if (!S_ISDIR(st.st_mode)) return Status::Error(path + " is not a folder");
    if (st.st_uid != ::geteuid())
        return Status::Error(path + " belongs to " + UserName(st.st_uid) + ", not to you");
    if ((st.st_mode & 077) != 0)
        return Status::Error(path + " is open to other users (mode " + Octal(st.st_mode & 07777) +
                             ", not 0700)");
    return Status::Ok();
}

PrivateDir UserRuntimeDir() {
    std::string runtimeProblem;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        const std::string dir = Trimmed(xdg);
        Status st = CheckPrivateFolder(dir);
        if (st) return {dir, {}};
        runtimeProblem = "XDG_RUNTIME_DIR " + st.message + "; ";
    }
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') base = Trimmed(tmp);
    const std::string dir = base + "/kestrix-" + std::to_string(::geteuid());
    // Made by this user or found: either way it must be private now.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {{}, runtimeProblem + dir + " cannot be made: " + std::strerror(errno)};
    if (Status st = CheckPrivateFolder(dir); !st) return {{}, runtimeProblem + st.message};
    return {dir, {}};
}

}  // namespace kx
