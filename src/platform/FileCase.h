// File names without regard to letter case. A workspace copied from Windows
// names its files as Windows matched them: "sites.dat" for "Sites.dat", a
// "Data/" directory for "data/". Every file the program finds by a name it
// built goes through ResolveCase, so such a copy is used as it is and a save
// rewrites the file that is there instead of writing a twin beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextHelpers.h"

namespace kx {

// Two names are the same file name when they fold alike (FoldCase of
// platform/TextHelpers.h, the folding every comparison of names uses).

// The path of the entry of `dir` whose name is `name` without regard to
// letter case: `name` itself when it exists (one stat, nothing listed); else
// the entry whose name folds the same; among several of those the first in
// byte order, and the choice is told once per directory and name through the
// notice sink. With no such entry: `dir` + `name`, the name a new file takes.
// `dir` may end with "/" or not; a `name` that ends with "/" names a
// directory and the result ends with "/" too.
std::string ResolveCase(const std::string& dir, const std::string& name);
// The same, passing over the entries `taken` says belong to something else:
// in a list that holds both "acme" and "Acme", "acme.dat" is not the file of
// "Acme", whose first save then makes "Acme.dat".
using TakenName = std::function<bool(std::string_view entry)>;
std::string ResolveCase(const std::string& dir, const std::string& name, const TakenName& taken);
// A TakenName for list files: an entry is taken when it is exactly another
// listed name followed by `suffix` (the list must outlive the result).
TakenName TakenByOtherListed(const std::vector<std::string>& listed, const std::string& name,
                             std::string suffix);
// The same for each part of a relative path ("sites/updates/") under `base`,
// which is taken as it is.
std::string ResolveCasePath(const std::string& base, std::string_view relative);

// A directory is listed once and its listing kept: it answers as long as
// the directory's time stamps (change and modification) stay as they were
// after the listing or after the program's own last change in it. The
// program's own creates, renames and deletes go through ChangeEntries, which
// puts them into the listing, so only a change made by someone else makes a
// lookup list the directory again. A fresh listing is trusted once its
// directory has been still for a tick of the kernel's clock on the local
// file systems that keep nanosecond stamps, two seconds elsewhere.
//
// Runs `change`, a create, rename or delete of the entries at `paths`, so
// that the kept listings of their directories learn of it: a listing whose
// directory still has the time stamps it recorded takes each entry as the
// change left it (there or gone) and the directory's new time stamps; any
// other listing of those directories is dropped and read again when needed.
// The paths are read again after `change`, so one whose name the change fills
// in (a temporary file's random part) counts as it ended up. `change` runs
// under the lookup's lock: it must not call ResolveCase. errno is left as
// `change` left it.
void ChangeEntries(std::initializer_list<std::string_view> paths, const std::function<void()>& change);

// Counts of directory listings since the process started, for tests and
// benchmarks: `listings` is every directory read; `confirmations` the part
// of it that re-reads a listing kept through the program's own changes, done
// once those changes are a second old, to catch a change by someone else
// that fell into the same tick of the file system's clock as one of ours
// and so left the time stamps as we recorded them.
struct FileCaseCounts {
    std::uint64_t listings = 0;
    std::uint64_t confirmations = 0;
};
FileCaseCounts FileCaseStats();

// Where the choice between several names is told; the front ends install
// one. Without one it goes to stderr. May be called from any thread.
using FileCaseNoticeSink = std::function<void(const std::string&)>;
void SetFileCaseNoticeSink(FileCaseNoticeSink sink);

}  // namespace kx
