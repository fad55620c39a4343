// The program's own names and addresses.
#pragma once

namespace kx {

inline constexpr const char* kProductName = "Kestrix";
inline constexpr const char* kMakerName = "Talvoro";
inline constexpr const char* kProductVersion = "1.0";
// The main window's caption.
inline constexpr const char* kMainCaption = "Kestrix";
// The product's web page, named in the footer of every submission mail.
inline constexpr const char* kProductWebPage = "https://www.kestrix.example/";

}  // namespace kx
