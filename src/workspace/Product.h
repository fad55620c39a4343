// The program's own names and addresses.
#pragma once

// The two home pages are settings of the build (CMake cache variables).
#ifndef KESTRIX_HOME_PAGE
#define KESTRIX_HOME_PAGE "https://www.kestrix.example/"
#endif
#ifndef KESTRIX_MAKER_HOME_PAGE
#define KESTRIX_MAKER_HOME_PAGE "https://www.talvoro.example/"
#endif

namespace kx {

inline constexpr const char* kProductName = "Kestrix";
inline constexpr const char* kMakerName = "Talvoro";
inline constexpr const char* kProductVersion = "2.14";
// The main window's caption.
inline constexpr const char* kMainCaption = "Kestrix 2.14";
// The product's web page (also named in the footer of every submission
// mail) and the maker's.
inline constexpr const char* kProductWebPage = KESTRIX_HOME_PAGE;
inline constexpr const char* kMakerWebPage = KESTRIX_MAKER_HOME_PAGE;

}  // namespace kx
