// The program's own names and addresses.
#pragma once

// The version and the two home pages are settings of the build.
#include "workspace/BuildConfig.h"

namespace kx {

inline constexpr const char* kProductName = "Kestrix";
inline constexpr const char* kMakerName = "Talvoro";
inline constexpr const char* kProductVersion = KESTRIX_VERSION;
// The main window's caption.
inline constexpr const char* kMainCaption = "Kestrix " KESTRIX_VERSION;
// The product's web page (also named in the footer of every submission
// mail) and the maker's.
inline constexpr const char* kProductWebPage = KESTRIX_HOME_PAGE;
inline constexpr const char* kMakerWebPage = KESTRIX_MAKER_HOME_PAGE;

}  // namespace kx
