/*
 * Runs checks and text replacement over the script files of many sites, and locates the line where
 * a single script fails. Both bulk operations walk the sites in the given order through
 * ExistingScriptFiles and stop at the first file error, leaving the results gathered so far in
 * their output arguments. Checks use the expander only for its error fields, which the next
 * expansion overwrites, so they are read straight after each call.
 */
#include "expansion/EngineCheck.h"
#include "platform/TextFiles.h"

namespace kx {

// The names carry percent signs here, while the expander's own table kVariables has them bare and
// in another order. A new variable needs a row in both; a row too few here would compile and leave
// null pointers.
const std::array<VariableListEntry, kVariableCount> kVariableList = {{
    {"%COMPNAME%", "Company Name"},
    {"%COMPURL%", "Company URL"},
    {"%COMPMAIL%", "Company E-Mail"},
    {"%CONTNAME%", "Contact Name"},
    {"%CONTTITLE%", "Contact Title"},
    {"%CONTEMAIL%", "Contact E-Mail"},
    {"%CONTPHONE%", "Contect Telephone"},
    {"%CONTFAX%", "Contact Fax"},
    {"%CONTADDR%", "Contact Address"},
    {"%CONTCITY%", "Contact City"},
    {"%CONTSTATE%", "Contact State/Province"},
    {"%CONTZIP%", "Contact Postal (Zip)"},
    {"%CONTCOUNTRY%", "Contact Country"},
    {"%APPNAME%", "Application Name"},
    {"%8PLUS3%", "8 character filename"},
    {"%APPFILENAME%", "Application Archive Filename"},
    {"%APPVERSION%", "Application Version"},
    {"%APPMONTH%", "Application Release Month"},
    {"%APPDAY%", "Application Release Day"},
    {"%APPYEAR%", "Application Release Year"},
    {"%APPPLAT%", "Application Platform"},
    {"%APPSUBMITBY%", "Application Submitted By"},
    {"%APPSIZE32%", "32 Bit Application File Size"},
    {"%APPINSTSIZE32%", "32 Bit Application Installed Size"},
    {"%APPSIZE16%", "16 Bit Application File Size"},
    {"%APPINSTSIZE16%", "16 Bit Application Installed Size"},
    {"%APPLOCALPATH%", "Full Local Path To File Archive"},
    {"%APPPRICE%", "Application Price"},
    {"%APPSTATUS%", "Application Distribution Status "},
    {"%APPEVAL%", "Application Evaluation Period "},
    {"%APPEXPDATE%", "Application Expiration Date"},
    {"%APPEXPAFTER%", "Application Expires After (Days)"},
    {"%APPREQ%", "Application Special Requirements"},
    {"%APPINSTALL%", "Application Install/Uninstall Support"},
    {"%APPURL%", "Application Info URL"},
    {"%APP32DL1%", "32 Bit Application Download URL #1"},
    {"%APP32DL2%", "32 Bit Application Download URL #2"},
    {"%APP32DL3%", "32 Bit Application Download URL #3"},
    {"%APP32DL4%", "32 Bit Application Download URL #4"},
    {"%APP16DL1%", "16 Bit Application Download URL #1"},
    {"%APP16DL2%", "16 Bit Application Download URL #2"},
    {"%APP16DL3%", "16 Bit Application Download URL #3"},
    {"%APP16DL4%", "16 Bit Application Download URL #4"},
    {"%APPSCREEN%", "Application Screen Shot URL"},
    {"%APPICONGIF%", "Application .GIF Icon URL"},
    {"%APPICONICO%", "Application .ICO Icon URL"},
    {"%APPSHORTDESC%", "Application Short Description"},
    {"%APPLONGDESC%", "Application Long Description"},
    {"%APPNOTES%", "Application Notes To Reviewer"},
    {"%SITENAME%", "Name of site submitting to."},
    {"%SITECAT1%", "Data for Site category #1"},
    {"%SITECAT2%", "Data for Site category #2"},
    {"%CURDATE%", "Current Date"},
    {"%CURDATE_DAY%", "Current Day"},
    {"%CURDATE_MONTH%", "Current Month Num"},
    {"%CURDATE_YEAR%", "Current Year"},
    {"%CURTIME%", "Current Time"},
    {"%CURTIME_HRS%", "Current Hours(2400)"},
    {"%CURTIME_MIN%", "Current Minutes"},
    {"%BHSID%", "ID# For Beverly Hills Software"},
    {"%FBBSDESC%", "8X3 File Name (.Zip) with Short Description"},
}};

// A site whose name is not usable gives an empty list rather than an error, so both bulk
// operations pass over it. The name is tested before any path is built from it.
std::vector<std::string> ExistingScriptFiles(const TEngBuild& engines, const std::string& site) {
    std::vector<std::string> files;
    if (!IsUsableName(site)) return files;
    // The cast relies on ScriptKind running from 0 without gaps up to kScriptKindCount.
    for (std::size_t k = 0; k < kScriptKindCount; ++k) {
        std::string path = engines.ScriptPath(site, static_cast<ScriptKind>(k));
        if (FileExists(path)) files.push_back(std::move(path));
    }
    return files;
}

Status CheckAllScripts(const TEngBuild& engines, const std::vector<std::string>& sites,
                       ScriptExpander& expander, std::vector<ScriptFailure>& failures) {
    // Cleared once at the start, so after a read error the list still holds the failures found
    // before that file.
    failures.clear();
    for (const auto& site : sites) {
        for (const auto& path : ExistingScriptFiles(engines, site)) {
            std::string text;
            if (Status st = ReadTextFile(path, text); !st) return st;
            // The expanded text is dropped. Expansion ends at its first error, so a file adds at
            // most one failure.
            expander.ExpandScript(NormalizeLineBreaks(text), false);
            if (expander.ScriptError) failures.push_back({site, expander.ScriptErrorText, path});
        }
    }
    return Status::Ok();
}

// Reports where the text up to a line first fails, which can be after the line that caused it:
// "50%" alone passes, since a closing sign stands for itself, but with a line after it the sign is
// unclosed, and that next line is reported. On return the expander's error fields belong to the
// last probe, which may have passed.
int FirstFailingLine(ScriptExpander& expander, const std::vector<std::string>& lines) {
    const auto failsThrough = [&](int last) {
        std::string head;
        for (int i = 0; i <= last; ++i) {
            if (i > 0) head += '\n';
            head += lines[static_cast<std::size_t>(i)];
        }
        expander.ExpandScript(head, false);
        return expander.ScriptError;
    };
    int lo = 0;
    int hi = static_cast<int>(lines.size()) - 1;
    // Probing the whole script first establishes what the search needs: the text through hi fails.
    if (hi < 0 || !failsThrough(hi)) return -1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (failsThrough(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

bool MassChangeConfirmed(const std::string& find, const std::string& replace) {
    return !find.empty() && find != replace;
}

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replace) {
    // An empty find text matches at every position without moving on, so the loop below would
    // never end.
    if (find.empty()) return text;
    std::string out;
    std::size_t at = 0;
    // Matches are taken left to right without overlap: replacing "aa" by "b" in "aaa" gives "ba".
    for (std::size_t hit; (hit = text.find(find, at)) != std::string::npos; at = hit + find.size()) {
        out.append(text, at, hit - at);
        out += replace;
    }
    out.append(text, at, std::string::npos);
    return out;
}

Status MassChange(const TEngBuild& engines, const std::vector<std::string>& sites,
                  const std::string& find, const std::string& replace, int& changed) {
    changed = 0;
    // A find text that is empty or equal to the replacement is not an error: nothing is read or
    // written and changed stays 0.
    if (!MassChangeConfirmed(find, replace)) return Status::Ok();
    for (const auto& site : sites) {
        for (const auto& path : ExistingScriptFiles(engines, site)) {
            std::string text;
            if (Status st = ReadTextFile(path, text); !st) return st;
            // Tested before line breaks are normalised, so a file without a match is not rewritten
            // merely for its line endings.
            if (text.find(find) == std::string::npos) continue;
            const std::string replaced = ReplaceAll(NormalizeLineBreaks(text), find, replace);
            // Files are rewritten one by one with no rollback. After an error the earlier ones
            // stay changed, and changed tells how many.
            if (Status st = WriteListFile(path, SplitLines(replaced)); !st) return st;
            ++changed;
        }
    }
    return Status::Ok();
}

}  // namespace kx
