// What a run will do for one site, decided once: the run performs it, the
// dry run prints it and the check before a run tries it, so the three say
// the same of every site.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/FtpClient.h"
#include "platform/HttpClient.h"
#include "platform/SmtpClient.h"

namespace kx {

// What the FTP step will do for the current site (computed before acting).
struct FtpPlan {
    std::string host, user, password, remotePath;
    FtpTls tls = FtpTls::WhenOffered;  // the site's encryption
    bool direct = false;         // the archive goes as it is, no zip
    std::string localFile;       // direct: the archive
    std::string archiveName;     // not direct: the Upload archive's name in the files directory
    bool zipFromArchive = false; // not direct: zipped from the archive (else copied, it is a zip)
    std::string remoteName;      // remote path + the name on the server
    // The added text file.
    bool addedTextOk = true;     // false: its script or name failed to expand
    // Not ok: whether its script (or name) failed to expand, and what the
    // expansion said; else the name came out no file name.
    bool addedTextScriptError = false;
    std::string addedTextErrorText;
    std::string addedTextContent, addedTextFileName;
    // The site asks for an added text file that cannot be made: why, in
    // words (the run says it and sends the archive without it); else "".
    std::string addedTextLeftOut;
    bool HasAddedText() const { return addedTextOk && !addedTextFileName.empty() && !addedTextContent.empty(); }
    bool addedTextInZip = false;      // goes into the Upload archive
    bool addedTextSeparate = false;   // goes as a file of its own
};

// What the HTTP step will send.
struct HttpPlan {
    bool noScript = false;
    bool scriptError = false;
    std::string scriptErrorText;
    bool post = true;  // else GET
    std::string url;   // the URL sent to (for GET with the data)
    std::string address;  // the form's address expanded, without the data
    std::string data;  // the form data
    // HTTP_MULTIPART on a post: multipart/form-data of `parts` (text fields
    // and application files, in script order); `data` lists them.
    bool multipart = false;
    std::vector<FormPart> parts;
    std::string formError;  // an application file a field names is not set
    // The page fetched first for the form's hidden fields and cookies,
    // expanded; "" when the site has none.
    std::string formPage;
    // The site's checks of the reply (ReplyRefusal); empty: none.
    std::string successText;
    std::string failureText;
};

// What the e-mail step will send.
struct MailPlan {
    bool noScript = false;
    bool scriptError = false;
    std::string scriptErrorText;
    MailMessage message;
    std::string scriptAttachment;  // the script as it goes in "kxmailscript.tmp", if it does
};

// One step a site could take: "ftp", "http" or "email".
struct PlannedStep {
    std::string step;
    bool taken = false;
    bool setUp = false;   // the site switches it on (taken, or lacking its address)
    std::string leftOut;  // not taken: why
};

// A loaded site's plan, for its row in the site list. Its steps go in this
// order, FTP, HTTP, e-mail; each taken step has its own plan.
struct SitePlan {
    std::size_t row = 0;
    std::string site;
    bool isNew = false;  // posted as new, else as an update
    std::vector<PlannedStep> steps;  // always all three, in order
    std::optional<FtpPlan> ftp;
    std::optional<HttpPlan> http;
    std::optional<MailPlan> mail;
    std::optional<MailPlan> mailCopy;  // the copy to the company contact, if asked for

    bool Any() const { return ftp || http || mail; }
    // The names of the steps taken, in order.
    std::vector<std::string> Taken() const {
        std::vector<std::string> out;
        for (const auto& s : steps)
            if (s.taken) out.push_back(s.step);
        return out;
    }
};

// What the dry run and the check say of a site with no step set up.
inline constexpr const char* kNothingToPost = "nothing to post: no FTP upload, HTTP post or e-mail is set up";

// What the run says of a site whose plan takes no step (also its outcome's
// error): what is missing where a step is set up but lacks its address
// ("no e-mail address for updates"), else that none is set up.
std::string NothingToPostError(const SitePlan& plan);
// What the dry run and the check say of it: kNothingToPost, or what is missing.
std::string NothingToPostReason(const SitePlan& plan);

}  // namespace kx
