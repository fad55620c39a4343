#include "services/SimtelRequest.h"

#include "engines/SiteBuilderRules.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "workspace/Product.h"
#include "workspace/SimtelPassword.h"

namespace kx {

namespace {

// Blanks and line breaks alone are no information Simtel could act on.
bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// The fields are checked before the author box, so a blank form with the box unchecked reports the
// missing fields.
std::optional<std::string> SimtelRequestRefusal(const SimtelRequestInput& in) {
    for (const std::string* field :
         {&in.fullName, &in.replyTo, &in.smtpServer, &in.description, &in.appName})
        if (IsBlank(*field)) return std::string(kSimtelFieldsMissing);
    if (!in.author) return std::string(kSimtelNotAuthor);
    return std::nullopt;
}

bool SimtelNameWarns(char32_t typed) { return typed == U'.' || typed == U'('; }

MailMessage BuildSimtelRequest(const SimtelRequestInput& in, const Settings& settings) {
    MailMessage m;
    m.fromAddress = in.replyTo;
    m.fromComment = in.fullName;
    m.to = settings.simtelMailbox;
    m.subject = "Simtel Upload Request - " + in.appName;
    m.extraHeaders = {"Reply-To: " + in.replyTo, std::string("X-Mailer: ") + kMainCaption};

    std::vector<std::string> lines = {"Application Name: " + in.appName, ""};
    for (auto& line : SplitLines(in.description)) lines.push_back(std::move(line));
    for (const std::string& line :
         {std::string(), std::string("Request for upload instructions by:"), in.fullName, in.replyTo,
          std::string(), std::string("This Kestrix user has indicated that he/she is"),
          std::string("the author or the author's authorized agent."), std::string(),
          std::string(), std::string("=="), std::string("Request processed through Kestrix")})
        lines.push_back(line);
    m.body = JoinLinesCrLf(lines);
    return m;
}

Status SendSimtelRequest(const SimtelRequestInput& in, const Settings& settings, AbortCheck abort) {
    if (auto refusal = SimtelRequestRefusal(in)) return Status::Error(*refusal);
    SmtpOptions options;
    options.server = in.smtpServer;
    if (EqualsNoCase(TrimBlanks(in.smtpServer), TrimBlanks(settings.smtp))) {
        // A logon without the password it needs would only be refused.
        if (SmtpLogonUnreadable(settings)) return Status::Error(UnreadableSmtpPassword());
        options.userName = settings.smtpUserName;
        options.password = settings.smtpPassword;
    }
    options.timeoutSeconds = settings.httpTimeOut;
    options.abort = std::move(abort);
    return SmtpSend(BuildSimtelRequest(in, settings), options, SmtpEvents{});
}

void UnmarkSimtelRows(TAppSiteList& sites) {
    for (auto& row : sites.Rows())
        if (IsSimtelSite(row.site) && row.p == "Y") {
            // The list is marked changed only when a row really flips, so a call that finds no
            // marked Simtel row gives CloseQuestions no new reason to ask.
            row.p = "N";
            sites.SiteListChanged = true;
        }
}

Status StoreSimtelMailSettings(SettingsFile& file, Settings& held, const SimtelRequestInput& in) {
    // The held record changes before the save, so it keeps the new values even when the returned
    // status is an error.
    held.smtp = in.smtpServer;
    held.email = in.replyTo;
    held.name = in.fullName;
    return file.SaveDialogSettings(held);
}

Status AcceptSimtelPassword(TGWide& gw, TAppSiteList& sites, std::string& heldPassword,
                            const std::string& typed) {
    // Empty input leaves the held password and the settings files alone; only the rows in memory
    // change.
    if (typed.empty()) {
        UnmarkSimtelRows(sites);
        return Status::Ok();
    }
    heldPassword = typed;
    return WriteSimtelPassword(gw, typed);
}

}  // namespace kx
