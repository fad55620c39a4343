// One row of an application's site list: a site and what the next run does
// with it.
#pragma once

#include <string>

namespace kx {

struct SiteRow {
    std::string site;       // Site
    std::string type;       // Type: "Free"/"All", a blank, "32"/"16"/"16-32"
    std::string submit;     // Submit: "New" or "Update"
    std::string category1;  // Category1: "N/A", "NOT SET!" or a display text
    std::string category2;  // Category2
    std::string h;          // H: "Y"/"N", HTTP post or get
    std::string f;          // F: "Y"/"N", FTP upload
    std::string z;          // Z: "Y"/"N", the upload is a zip file
    std::string e;          // E: "Y"/"N", e-mail
    std::string lastPost;   // Last Post: "Unknown" or a short date
    std::string p;          // P: "Y" posts at the next run, "N" does not

    bool operator==(const SiteRow&) const = default;
};

inline constexpr const char* kCategoryNotApplicable = "N/A";
inline constexpr const char* kCategoryNotSet = "NOT SET!";
inline constexpr const char* kLastPostUnknown = "Unknown";

}  // namespace kx
