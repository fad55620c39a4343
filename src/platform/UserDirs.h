// The folders that belong to the user running the program: the home folder
// and a private folder for per-session files such as sockets.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/Status.h"

namespace kx {

// $HOME when it names a folder; else the home the password database gives
// the user; empty when neither is known.
std::string HomeDirectory();

// The name of a user for messages: the login name, else "user N".
std::string UserName(uid_t uid);

// A private folder for the user's per-session files: $XDG_RUNTIME_DIR when
// it is a folder of the user's own that nobody else may enter (0700); else
// $TMPDIR (default /tmp) + "/kestrix-UID", made 0700 when missing. A folder
// that is a link, belongs to someone else or lets others in is refused:
// another user may have made it first to catch what is put there.
struct PrivateDir {
    std::string path;     // ends without "/"; empty when refused
    std::string problem;  // why no private folder could be had, for the user
};
[[nodiscard]] PrivateDir UserRuntimeDir();

// Ok when `path` is a folder that belongs to the user and that no other user
// may write in; the error names the path and its owner.
Status CheckPrivateFolder(const std::string& path);

}  // namespace kx
