// The Simtel upload password as the two Simtel site definitions hold it
// (protected, in LOGIN_PASSWORD of each site's settings file).
#pragma once

#include <string>

#include "workspace/Workspace.h"

namespace kx {

// The two site definitions that share the Simtel upload password.
inline constexpr const char* kSimtelSite = "Simtel";
inline constexpr const char* kSimtel16Site = "Simtel 16bit";

// The Simtel upload password as the Simtel site definitions hold it. A
// stored password that cannot be read on this computer reads as empty, and
// `notice` (when given) gets what the user is to be told about it.
std::string ReadSimtelPassword(TGWide& gw, std::string* notice = nullptr);
// Writes it into both Simtel site definitions (protected), creating them
// when missing. An empty password leaves a stored one that cannot be read
// here as it is: only a new password replaces it.
Status WriteSimtelPassword(TGWide& gw, const std::string& password);
// The Simtel upload password in the form the site definitions store it
// (protected), for writing into Simtel definitions that are not in place yet.
Status ProtectSimtelPassword(TGWide& gw, const std::string& password, std::string& stored);
// The password as the Simtel site definitions store it now (protected, or
// one this computer cannot read), empty when neither holds one.
std::string StoredSimtelPassword(TGWide& gw);
// Writes a password so protected into the site settings file at `path`.
Status WriteStoredSimtelPassword(const std::string& path, const std::string& stored);
// True for the settings file name of either Simtel site, in any letter case.
bool IsSimtelSettingsFile(const std::string& fileName);
std::string UnreadableSimtelPassword();

}  // namespace kx
