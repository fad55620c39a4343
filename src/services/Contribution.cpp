#include "services/Contribution.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <stdlib.h>
#include <unistd.h>

#include <string_view>

namespace kx {

namespace {

constexpr std::string_view kPasswordKey = "LOGIN_PASSWORD";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view TrimBlanksTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// A value that is one variable and nothing else: the run fills it in, so
// it gives nothing away.
bool IsLoneVariable(std::string_view v) {
    // "%%" is too short to hold a name and fails here. "%A%B%" passes this line but fails the
    // next, because of the "%" inside.
    if (v.size() < 3 || v.front() != '%' || v.back() != '%') return false;
    return v.substr(1, v.size() - 2).find('%') == std::string_view::npos;
}

// One line without its line end: the same line, or the password line with
// its value left out.
std::string RedactLine(std::string_view line) {
    std::string_view body = line;
    if (body.substr(0, kUtf8Bom.size()) == kUtf8Bom) body.remove_prefix(kUtf8Bom.size());
    const auto eq = body.find('=');
    if (eq == std::string_view::npos || !EqualsNoCase(TrimBlanksTabs(body.substr(0, eq)), kPasswordKey))
        return std::string(line);
    const std::string_view value = WithoutEnclosingQuotes(TrimBlanksTabs(body.substr(eq + 1)));
    if (IsLoneVariable(value)) return std::string(line);
    return std::string(line.substr(0, line.size() - body.size() + eq + 1));
}

// A private directory for the copy, so nothing else in FilesDir can be
// taken for it or overwritten by it; gone with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& parent) {
        std::string templ = parent + "contribution-XXXXXX";
        // mkdtemp writes the final name into templ and gives access to the owner only. If it
        // fails, path_ stays empty and Ok() is false.
        if (mkdtemp(templ.data())) path_ = templ + "/";
    }
    // An early return already carries its own error, and a copy left in the
    // files directory holds no password.
    ~ScratchDir() { (void)Remove(); }

    // The copies and the directory; an error names what stays.
    Status Remove() {
        // An empty path_ means nothing is left to remove, so the destructor does nothing after an
        // explicit call.
        if (path_.empty()) return Status::Ok();
        std::string stays;
        for (const auto& file : files_)
            if (!RemoveFile(file)) stays += " " + file;
        files_.clear();
        // rmdir takes only an empty directory, so when a copy stays, this failure merely follows
        // from it and only the copy is named.
        if (::rmdir(path_.c_str()) != 0 && stays.empty()) stays = " " + path_;
        path_.clear();
        if (stays.empty()) return Status::Ok();
        return Status::Error("Unable to delete" + stays);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string Add(const std::string& name) {
        files_.push_back(path_ + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> ContributionRefusal(const CompanyProfile& company) {
    if (company.contact.empty() || company.email.find('@') == std::string::npos)
        return std::string(kContributionNoContact);
    return std::nullopt;
}

std::vector<std::string> ContributionFiles(const TEngBuild& engines, const std::string& site) {
    const std::vector<std::string> candidates = {
        engines.SettingsPath(site),
        engines.CategoryPath(site, 1),
        engines.CategoryPath(site, 2),
        engines.ScriptPath(site, ScriptKind::HttpNew),
        engines.ScriptPath(site, ScriptKind::HttpUpdate),
        engines.ScriptPath(site, ScriptKind::FtpNew),
        engines.ScriptPath(site, ScriptKind::EmailNew),
        engines.ScriptPath(site, ScriptKind::EmailUpdate),
    };
    std::vector<std::string> files;
    for (const auto& path : candidates)
        if (FileExists(path)) files.push_back(path);
    return files;
}

Status PrepareSettingsCopy(const std::string& settingsPath, const std::string& copyPath) {
    std::string bytes;
    if (Status st = ReadFileBytes(settingsPath, bytes); !st) return st;
    // Line by line on the bytes, so every other line goes exactly as stored.
    std::string copy;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        std::size_t next = end;
        // For "A\r\nB" end is 1 and next is 3, so both characters are copied as one line end; a
        // lone CR or LF moves next by 1. After the last line next equals end and nothing is added.
        if (next < bytes.size()) next += bytes.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        copy += RedactLine(std::string_view(bytes).substr(pos, end - pos));
        copy.append(bytes, end, next - end);
        pos = next;
    }
    if (!SaveFileAtomic(copyPath, copy, 0600)) return Status::Error(UnableToWrite(copyPath));
    return Status::Ok();
}

MailMessage BuildContribution(const CompanyProfile& company, const std::string& site,
                              const std::vector<std::string>& attachments,
                              const Settings& settings) {
    MailMessage m;
    const std::string line = "New Site Submission for: " + site;
    // The cut is for the header only; the body carries the whole line, so a long site name can
    // still be read there.
    m.subject = Utf8Left(line, kContributionHeaderChars);
    m.fromName = Utf8Left(company.contact, kContributionHeaderChars);
    m.fromAddress = Utf8Left(company.email, kContributionHeaderChars);
    m.to = settings.submissionsMailbox;
    m.toName = kSubmissionsDisplayName;
    m.body = JoinLinesCrLf({line});
    m.attachments = attachments;
    return m;
}

Status SendContribution(TGWide& gw, const CompanyProfile& company, const std::string& site,
                        const Settings& settings, AbortCheck abort) {
    if (auto refusal = ContributionRefusal(company)) return Status::Error(*refusal);
    std::vector<std::string> files = ContributionFiles(gw.Engines(), site);

    ScratchDir scratch(gw.FilesDir);
    const std::string settingsPath = gw.Engines().SettingsPath(site);
    // If the settings file does not exist, the front is some other file and no copy is needed.
    if (!files.empty() && files.front() == settingsPath) {
        // The original never goes out: without a copy there is no mail.
        if (!scratch.Ok()) return Status::Error(UnableToWrite(gw.FilesDir));
        const std::string copy = scratch.Add(BaseName(settingsPath));
        if (Status st = PrepareSettingsCopy(settingsPath, copy); !st) return st;
        files.front() = copy;
    }

    SmtpOptions options;
    options.server = settings.makerSmtp;
    options.timeoutSeconds = settings.httpTimeOut;
    options.abort = std::move(abort);
    const Status sent = SmtpSend(BuildContribution(company, site, files, settings), options, SmtpEvents{});
    // The copy has to exist until SmtpSend returns. Remove is called here because the destructor
    // drops its error: after a failed send both messages are joined, after a good one the text
    // says that the site did go.
    if (Status removed = scratch.Remove(); !removed) {
        if (!sent) return Status::Error(sent.message + " " + removed.message);
        return Status::Error("The site was sent, but its temporary copy was not removed: " + removed.message);
    }
    return sent;
}

}  // namespace kx
