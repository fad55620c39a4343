#include "platform/FileCase.h"
#include "platform/TextHelpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <iostream>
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

// A directory's names by their fold, each group in byte order.
struct Listing {
    timespec mtime{};
    // False when the directory changed so shortly before it was listed that
    // a later change could leave the same time stamp: such a listing is
    // used for the lookup that made it and read again next time.
    bool trusted = false;
    std::unordered_map<std::string, std::vector<std::string>> byFold;
};

// Time stamps of some file systems are coarse (a kernel tick, or seconds):
// a listing is trusted only once its directory has been still this long.
constexpr long kStillSeconds = 2;

struct Resolver {
    std::mutex mutex;
    std::unordered_map<std::string, Listing> listings;  // by directory, ending with "/"
    std::set<std::pair<std::string, std::string>> told;  // directory, name
    FileCaseNoticeSink sink;

    // False when the directory cannot be read.
    bool List(const std::string& dir, Listing& listing) {
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0) return false;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        DIR* d = ::opendir(dir.c_str());
        if (!d) return false;
        listing = Listing{};
        listing.mtime = st.st_mtim;
        listing.trusted = now.tv_sec - st.st_mtim.tv_sec > kStillSeconds;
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
    // stale: one whose directory has the same time stamp, was trusted, and
    // whose answer still exists.
    std::vector<std::string> Candidates(const std::string& dir, const std::string& fold) {
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0) return {};
        auto it = listings.find(dir);
        const bool fresh = it != listings.end() && it->second.trusted &&
                           it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
                           it->second.mtime.tv_nsec == st.st_mtim.tv_nsec;
        if (fresh) {
            auto found = it->second.byFold.find(fold);
            if (found == it->second.byFold.end()) return {};
            if (Exists(dir + found->second.front())) return found->second;
        }
        Listing listing;
        if (!List(dir, listing)) return {};
        auto found = listing.byFold.find(fold);
        std::vector<std::string> names =
            found == listing.byFold.end() ? std::vector<std::string>{} : found->second;
        listings[dir] = std::move(listing);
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

void SetFileCaseNoticeSink(FileCaseNoticeSink sink) {
    Resolver& r = TheResolver();
    std::lock_guard lock(r.mutex);
    r.sink = std::move(sink);
}

}  // namespace kx
