#include "engines/SiteBuilderRules.h"

#include <algorithm>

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
    return true;
}

bool ControlEnabled(const SiteSettings& s, std::string_view control) {
    for (const auto& group : kEnableGroups)
        if (std::find(group.controls.begin(), group.controls.end(), control) !=
            group.controls.end())
            return GroupChecked(s, group.checkBox);
    return true;
}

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

bool ScriptDropsEnter(ScriptKind kind) {
    return kind == ScriptKind::HttpNew || kind == ScriptKind::HttpUpdate;
}

std::string ScriptFromEditorText(std::string_view text) { return NormalizeLineBreaks(text); }

std::string EditorTextOfScript(std::string_view script) {
    return EditorTextOfCategories(SplitLines(script));
}

std::vector<std::string> CategoriesFromEditorText(std::string_view text) {
    return SplitLines(text);
}

std::string EditorTextOfCategories(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace kx
