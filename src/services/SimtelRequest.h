// The Simtel upload request: Simtel hands out its FTP upload password only
// to an author who has mailed it a request. The mail, the rows of a run that
// go without Simtel, and the password once the user has it.
#pragma once

#include <optional>
#include <string>

#include "platform/SmtpClient.h"
#include "platform/Status.h"
#include "platform/Transfer.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kx {

inline constexpr const char* kSimtelFieldsMissing =
    "You must enter valid information in all fields.  If any of your information is not valid, "
    "Simtel will reject your request.";
inline constexpr const char* kSimtelNotAuthor =
    "You did not check the Author checkbox.  If you are not the author or the author's "
    "authorized agent, you cannot upload to Simtel.";
inline constexpr const char* kSimtelNameWarning =
    "This field should contain your FULL NAME.  You have entered an invalid character.";
inline constexpr const char* kSimtelRequestSent = "Message sent successfully to server";

// What the user fills in for the request.
struct SimtelRequestInput {
    std::string fullName;     // Edit1
    std::string replyTo;      // Edit2, the requester's address
    std::string smtpServer;   // Edit3
    std::string appName;      // Edit5
    std::string description;  // Memo1, any number of lines
    bool author = false;      // authorcheck
};

// The first reason the request cannot go, in the order the fields are
// checked; nothing when it can.
std::optional<std::string> SimtelRequestRefusal(const SimtelRequestInput& in);

// A character typed into the full name field that earns kSimtelNameWarning
// (it is entered all the same).
bool SimtelNameWarns(char32_t typed);

// The request as Simtel expects it. The From header is the address directly
// followed by the name in parentheses, so the name is the address's comment
// (encoded as every header is) and the display name stays empty.
MailMessage BuildSimtelRequest(const SimtelRequestInput& in, const Settings& settings);

// Mails the request through the server the user gave. The stored mail logon
// goes with it only when that server is the one of the settings, so it never
// reaches a server it was not meant for.
Status SendSimtelRequest(const SimtelRequestInput& in, const Settings& settings,
                         AbortCheck abort = {});

// Every row of "Simtel" or "Simtel 16bit" marked "Y" becomes "N"; the list
// is then marked changed.
void UnmarkSimtelRows(TAppSiteList& sites);

// After a request was sent: the three mail settings the dialog shows are
// taken into the held record and stored as the settings dialog stores them.
Status StoreSimtelMailSettings(SettingsFile& file, Settings& held, const SimtelRequestInput& in);

// "Accept Password". Empty: the Simtel rows leave the run. Otherwise the
// held password becomes `typed` and is written (protected) into both Simtel
// site settings files.
Status AcceptSimtelPassword(TGWide& gw, TAppSiteList& sites, std::string& heldPassword,
                            const std::string& typed);

}  // namespace kx
