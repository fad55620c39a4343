#include "engines/SiteBuilderRules.h"

#include <algorithm>

#include "platform/SshHostKeys.h"
#include "platform/TextFiles.h"

namespace kx {

std::optional<ClickRule> RuleOfClick(std::string_view control) {
    for (const auto& entry : kClickRules)
        if (entry.control == control) return entry.rule;
    return std::nullopt;
}

bool GroupChecked(const SiteSettings& s, std::string_view checkBox) {
    if (checkBox == "EB_UseCatagory1") return s.useCat1;
    if (checkBox == "EB_UseCatagory2") return s.useCat2;
    if (checkBox == "EB_UseHTTPPostChk") return s.useHttpPost;
    if (checkBox == "EB_UseFTPUploadChk") return s.useFtpUpload;
    if (checkBox == "EB_UseEmail") return s.useEmail;
    // A box without a line above counts as checked, so a new entry in kEnableGroups needs its own
    // line here or its controls stay enabled.
    return true;
}

bool ControlEnabled(const SiteSettings& s, std::string_view control) {
    // SSH is always encrypted: the TLS choice is a plain FTP server's alone.
    if (control == "EB_FtpTlsCombo" && IsSftpServer(s.ftpServer)) return false;
    for (const auto& group : kEnableGroups)
        if (std::find(group.controls.begin(), group.controls.end(), control) !=
            group.controls.end())
            return GroupChecked(s, group.checkBox);
    return true;
}

// Without the zip requirement every mode is replaced, even no mode, whereas ModeShownForLoadedSite
// replaces only the two that need a zip.
AddedTextMode ModeAfterZipRule(AddedTextMode mode, bool useZipFile) {
    return useZipFile ? mode : AddedTextMode::AddToUpload;
}

AddedTextMode ModeShownForLoadedSite(const SiteSettings& s) {
    const bool needsZip =
        s.addedTextMode == AddedTextMode::IncludeInZip || s.addedTextMode == AddedTextMode::Both;
    return needsZip && !s.useZipFile ? AddedTextMode::AddToUpload : s.addedTextMode;
}

bool IsSimtelSite(std::string_view site) {
    return std::find(kSimtelSiteNames.begin(), kSimtelSiteNames.end(), site) !=
           kSimtelSiteNames.end();
}

std::string HeldSimtelPassword(std::string_view site, std::string_view login,
                               std::string_view held) {
    return std::string(IsSimtelSite(site) ? login : held);
}

namespace {

bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> AddedTextFileWarning(const SiteDefinition& site) {
    const SiteSettings& s = site.settings;
    if (!s.useFtpUpload) return std::nullopt;
    const bool script = !Blank(site.Script(ScriptKind::FtpNew));
    const bool name = !Blank(s.ftpFileName);
    // Equal means both are filled or both are blank, and neither case calls for a warning.
    if (script == name) return std::nullopt;
    if (script)
        return "The site \"" + site.name +
               "\" has an added text file script but no Filename: the text file is not uploaded.";
    return "The site \"" + site.name + "\" has the added text Filename \"" + s.ftpFileName +
           "\" but no script: the text file is not uploaded.";
}

std::optional<std::string> RemotePathQuestion(const SiteDefinition& site) {
    const std::string& path = site.settings.remotePath;
    // The empty test must come before back(), which is undefined on an empty string.
    if (!site.settings.useFtpUpload || path.empty() || path.back() == '/') return std::nullopt;
    return "The Remote Path \"" + path + "\" does not end in \"/\": the upload would be stored as \"" +
           path + "file.zip\", not in the folder \"" + path + "\".\n\nAdd \"/\" to make it \"" +
           RemotePathWithSlash(path) + "\"?";
}

// An empty path becomes "/", and a path already ending in "/" comes back unchanged.
std::string RemotePathWithSlash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

bool ScriptDropsEnter(ScriptKind kind) {
    return kind == ScriptKind::HttpNew || kind == ScriptKind::HttpUpdate;
}

std::string ScriptFromEditorText(std::string_view text) {
    // Exactly what Save Site writes: every line ended with CR LF.
    return JoinLinesCrLf(SplitLines(text));
}

std::string EditorTextOfScript(std::string_view script) {
    return EditorTextOfCategories(SplitLines(script));
}

std::vector<std::string> CategoriesFromEditorText(std::string_view text) {
    return SplitLines(text);
}

std::string EditorTextOfCategories(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The break goes before each line but the first, so "a" and "b" give "a\nb" with no break
        // at the end.
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace kx
