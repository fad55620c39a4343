// The site contribution: a site definition the user built is mailed to the
// maker, who may add it to the site data it publishes. The site's settings
// file, category files and scripts go as attachments; the settings file
// goes as a copy without the FTP login password.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engines/EngineBuilder.h"
#include "platform/SmtpClient.h"
#include "platform/Status.h"
#include "platform/Transfer.h"
#include "workspace/Profiles.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kx {

inline constexpr const char* kContributionNoContact =
    "You do not have your company contact info filled in. Please do so now!";
inline constexpr const char* kContributionFailed = "ERROR -> Submission Could Not Be Sent!";
inline constexpr const char* kContributionSent = "Submission Sent. Thank You!";
inline constexpr const char* kSubmissionsDisplayName = "Kestrix Engine Submissions";
// Subject, sender name and sender address are cut to this many characters.
inline constexpr std::size_t kContributionHeaderChars = 255;

// kContributionNoContact when the company has no contact name or the
// contact's address has no "@"; nothing when the contribution may go.
std::optional<std::string> ContributionRefusal(const CompanyProfile& company);

// The site's files that exist, in the order they are attached: settings,
// category lists 1 and 2, then the scripts HTTP new, HTTP update, FTP new,
// e-mail new, e-mail update.
std::vector<std::string> ContributionFiles(const TEngBuild& engines, const std::string& site);

// Writes to `copyPath` the settings file at `settingsPath` with every
// LOGIN_PASSWORD emptied, unless its value is a lone variable such as
// %CONTEMAIL%, which stays. The file itself is not touched.
Status PrepareSettingsCopy(const std::string& settingsPath, const std::string& copyPath);

// The mail; `attachments` are full paths, in order.
MailMessage BuildContribution(const CompanyProfile& company, const std::string& site,
                              const std::vector<std::string>& attachments,
                              const Settings& settings);

// Mails the site through the maker's server (no logon, not the user's
// server). The settings file goes as a copy made in a scratch directory
// under `gw.FilesDir`, named as the site's own, and removed afterwards.
Status SendContribution(TGWide& gw, const CompanyProfile& company, const std::string& site,
                        const Settings& settings, AbortCheck abort = {});

}  // namespace kx
