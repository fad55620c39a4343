// The host key check of an SFTP handle: libcurl reads the known-hosts file
// and hands each connection's key to the watch, which records what it saw
// and lets the connection go on only for a known key. Private to
// platform/: only its .cpp files include this header.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/SshHostKeys.h"

namespace kx {

struct SshHostWatch {
    SshHostKey key;
    bool refuseAll = false;  // only look at the key: never log on
};

// Sets the known-hosts file and the key check on `curl`; `watch` must live
// while the handle connects.
void WatchSshHostKey(CURL* curl, const std::string& knownHosts, SshHostWatch& watch);

}  // namespace kx
