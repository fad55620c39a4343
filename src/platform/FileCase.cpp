#include "platform/FileCase.h"
#include "platform/TextHelpers.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kx {

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::int64_t Nanos(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

std::int64_t NowNanos(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return Nanos(now);
}

// What tells a directory's state: every create, rename or delete of an
// entry sets both time stamps. Both are compared: a tool that restores the
// modification time cannot restore the change time.
struct Stamps {
    timespec mtime{}, ctime{};
    bool operator==(const Stamps& o) const { return Same(mtime, o.mtime) && Same(ctime, o.ctime); }
    std::int64_t Older() const { return std::min(Nanos(mtime), Nanos(ctime)); }
};

struct DirKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const DirKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool StatDir(const std::string& dir, DirKey& key, Stamps& stamps) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    key = {st.st_dev, st.st_ino};
    stamps = {st.st_mtim, st.st_ctim};
    return true;
}

// How long after a directory's last change a later change might still get
// the same time stamps. The local file systems that keep nanoseconds stamp
// with the kernel's coarse clock, so a change one tick later shows; any
// other (seconds, two-second stamps, a server's clock) gets two seconds.
std::int64_t StillNanos(const std::string& dir, const Stamps& stamps) {
    constexpr std::int64_t kCoarse = std::int64_t{2} * 1000000000;
    if (stamps.mtime.tv_nsec == 0 && stamps.ctime.tv_nsec == 0) return kCoarse;
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0) return kCoarse;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0xCA451A4E:  // bcachefs
        case 0x794C7630:  // overlayfs, stamped by the local file system below
            break;
        default: return kCoarse;
    }
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return kCoarse;
    return 2 * Nanos(tick) + 1000000;
}

// A directory's names by their fold, each group in byte order.
struct Listing {
    Stamps stamps;
    // False when the directory changed so shortly before it was listed that
    // a later change could leave the same time stamps: such a listing is
    // used for the lookup that made it and read again next time.
    bool trusted = false;
    std::int64_t stillNanos = 0;
    std::int64_t readAt = 0;  // monotonic
    // The program's own changes went into it since it was read: the time
    // stamps are the ones our last change left, and a change by someone
    // else in the same clock tick would not have moved them.
    bool ownSinceRead = false;
    std::unordered_map<std::string, std::vector<std::string>> byFold;

    void Put(const std::string& name, bool there) {
        std::vector<std::string>& names = byFold[FoldCase(name)];
        const auto at = std::lower_bound(names.begin(), names.end(), name);
        const bool has = at != names.end() && *at == name;
        if (there && !has) names.insert(at, name);
        if (!there && has) names.erase(at);
        if (names.empty()) byFold.erase(FoldCase(name));
    }
};

// Own changes are trusted at once; a listing kept through them is read
// again once they are this old, which bounds how long a change by someone
// else within the same clock tick as ours can go unseen.
constexpr std::int64_t kConfirmNanos = 1000000000;

struct Resolver {
    std::mutex mutex;
    std::map<DirKey, Listing> listings;
    std::set<std::pair<std::string, std::string>> told;  // directory, name
    FileCaseNoticeSink sink;
    FileCaseCounts counts;

    // False when the directory cannot be read.
    bool List(const std::string& dir, Listing& listing) {
        DirKey key{};
        Stamps stamps;
        if (!StatDir(dir, key, stamps)) return false;
        const std::int64_t now = NowNanos(CLOCK_REALTIME);
        DIR* d = ::opendir(dir.c_str());
        if (!d) return false;
        ++counts.listings;
        listing = Listing{};
        listing.stamps = stamps;
        listing.stillNanos = StillNanos(dir, stamps);
        listing.trusted = now - stamps.Older() > listing.stillNanos;
        listing.readAt = NowNanos(CLOCK_MONOTONIC);
        while (const dirent* e = ::readdir(d)) {
            const std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            listing.byFold[FoldCase(n)].emplace_back(n);
        }
        ::closedir(d);
        for (auto& [fold, names] : listing.byFold) std::sort(names.begin(), names.end());
        return true;
    }

    // The names of `dir` that fold like `name`, from a listing that is not
    // stale: one whose directory has the same time stamps, was trusted, and
    // whose answer still exists.
    std::vector<std::string> Candidates(const std::string& dir, const std::string& fold) {
        DirKey key{};
        Stamps stamps;
        if (!StatDir(dir, key, stamps)) return {};
        auto it = listings.find(key);
        bool confirm = false;
        if (it != listings.end() && it->second.trusted && it->second.stamps == stamps) {
            const Listing& kept = it->second;
            confirm = kept.ownSinceRead && NowNanos(CLOCK_MONOTONIC) - kept.readAt >= kConfirmNanos &&
                      NowNanos(CLOCK_REALTIME) - kept.stamps.Older() > kept.stillNanos;
            if (!confirm) {
                auto found = kept.byFold.find(fold);
                if (found == kept.byFold.end()) return {};
                if (Exists(dir + found->second.front())) return found->second;
            }
        }
        Listing listing;
        if (!List(dir, listing)) return {};
        if (confirm) ++counts.confirmations;
        auto found = listing.byFold.find(fold);
        std::vector<std::string> names =
            found == listing.byFold.end() ? std::vector<std::string>{} : found->second;
        listings[key] = std::move(listing);
        return names;
    }
};

Resolver& TheResolver() {
    static Resolver r;
    return r;
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::string ResolveCase(const std::string& dir, const std::string& name) {
    return ResolveCase(dir, name, nullptr);
}

TakenName TakenByOtherListed(const std::vector<std::string>& listed, const std::string& name,
                             std::string suffix) {
    return [&listed, name, suffix = std::move(suffix)](std::string_view entry) {
        if (entry.size() < suffix.size()) return false;
        const std::string_view stem = entry.substr(0, entry.size() - suffix.size());
        return stem != name && EqualsFoldCase(entry.substr(stem.size()), suffix) &&
               std::find(listed.begin(), listed.end(), stem) != listed.end();
    };
}

std::string ResolveCase(const std::string& dirIn, const std::string& nameIn, const TakenName& taken) {
    const std::string dir = WithSlash(dirIn);
    const bool isDir = !nameIn.empty() && nameIn.back() == '/';
    const std::string name = isDir ? nameIn.substr(0, nameIn.size() - 1) : nameIn;
    const std::string tail = isDir ? "/" : "";
    if (name.empty() || name == "." || name == ".." || Exists(dir + name))
        return dir + name + tail;

    Resolver& r = TheResolver();
    std::string notice;
    std::string chosen;
    {
        std::lock_guard lock(r.mutex);
        std::vector<std::string> names = r.Candidates(dir.empty() ? "./" : dir, FoldCase(name));
        if (taken) std::erase_if(names, [&](const std::string& n) { return taken(n); });
        if (names.empty()) return dir + name + tail;
        chosen = names.front();
        if (names.size() > 1 && r.told.emplace(dir, name).second) {
            notice = "several files in " + dir + " match \"" + name +
                     "\" without regard to letter case (";
            for (std::size_t i = 0; i < names.size(); ++i)
                notice += (i ? ", \"" : "\"") + names[i] + "\"";
            notice += "); using \"" + chosen + "\"";
        }
    }
    if (!notice.empty()) {
        FileCaseNoticeSink sink;
        {
            std::lock_guard lock(r.mutex);
            sink = r.sink;
        }
        if (sink)
            sink(notice);
        else
            std::cerr << notice << "\n";
    }
    return dir + chosen + tail;
}

std::string ResolveCasePath(const std::string& base, std::string_view relative) {
    std::string path = base;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        const bool last = end == std::string_view::npos;
        if (last) end = relative.size();
        std::string part(relative.substr(start, end - start));
        if (!part.empty()) path = ResolveCase(path, last ? part : part + "/");
        start = end + 1;
    }
    return path;
}

void ChangeEntries(std::initializer_list<std::string_view> paths, const std::function<void()>& change) {
    Resolver& r = TheResolver();
    std::lock_guard lock(r.mutex);
    if (r.listings.empty()) {
        change();
        return;
    }
    // Each entry's directory and name; a listing is kept only when nobody
    // changed its directory since it recorded the time stamps.
    struct Touched {
        std::string_view path;
        std::string dir;
        DirKey key{};
        bool kept = false;
    };
    const auto split = [](std::string_view pathIn, std::string& dir, std::string& name) {
        std::string path(pathIn);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const auto slash = path.rfind('/');
        dir = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    };
    std::vector<Touched> touched;
    for (std::string_view path : paths) {
        Touched t;
        t.path = path;
        std::string name;
        split(path, t.dir, name);
        Stamps stamps;
        if (name.empty() || !StatDir(t.dir, t.key, stamps)) continue;
        auto it = r.listings.find(t.key);
        if (it == r.listings.end()) continue;
        t.kept = it->second.stamps == stamps;
        if (!t.kept) r.listings.erase(it);
        touched.push_back(std::move(t));
    }
    change();
    const int err = errno;  // what the change's own calls left, for its caller
    for (const Touched& t : touched) {
        auto it = r.listings.find(t.key);
        if (!t.kept || it == r.listings.end()) continue;
        // Split again: the change may have filled in the name (a temporary
        // file's random part).
        std::string dir, name;
        split(t.path, dir, name);
        DirKey key{};
        Stamps stamps;
        if (name.empty() || !StatDir(dir, key, stamps) || key.dev != t.key.dev || key.ino != t.key.ino) {
            r.listings.erase(it);
            continue;
        }
        // As the file system has it now, whatever the change did.
        it->second.Put(name, Exists(dir + name));
        it->second.stamps = stamps;
        it->second.ownSinceRead = true;
    }
    errno = err;
}

FileCaseCounts FileCaseStats() {
    Resolver& r = TheResolver();
    std::lock_guard lock(r.mutex);
    return r.counts;
}

void SetFileCaseNoticeSink(FileCaseNoticeSink sink) {
    Resolver& r = TheResolver();
    std::lock_guard lock(r.mutex);
    r.sink = std::move(sink);
}

}  // namespace kx
