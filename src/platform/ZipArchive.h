// Zip archives.
#pragma once

#include <string>
#include <vector>

#include "platform/Status.h"

namespace kx {

// Makes a new archive (an old file of that name is replaced) holding each
// file under its base name.
Status ZipCreate(const std::string& archive, const std::vector<std::string>& files);
// Adds files (under their base names) to an existing archive.
Status ZipAdd(const std::string& archive, const std::vector<std::string>& files);
// The entry names of an archive.
Status ZipList(const std::string& archive, std::vector<std::string>& names);
// Reads one entry's bytes.
Status ZipRead(const std::string& archive, const std::string& name, std::string& bytes);

}  // namespace kx
