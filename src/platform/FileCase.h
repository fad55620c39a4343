// File names without regard to letter case. A workspace copied from Windows
// names its files as Windows matched them: "sites.dat" for "Sites.dat", a
// "Data/" directory for "data/". Every file the program finds by a name it
// built goes through ResolveCase, so such a copy is used as it is and a save
// rewrites the file that is there instead of writing a twin beside it.
#pragma once

#include <functional>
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

// Where the choice between several names is told; the front ends install
// one. Without one it goes to stderr. May be called from any thread.
using FileCaseNoticeSink = std::function<void(const std::string&)>;
void SetFileCaseNoticeSink(FileCaseNoticeSink sink);

}  // namespace kx
