// Expansion of scripts: every %NAME% of a script is replaced by the value of
// that variable, taken from the company and application in the editor (edits
// not yet saved included), the current site, the site row being posted and
// the clock.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engines/EngineBuilder.h"
#include "platform/Clock.h"
#include "sitelist/SiteRow.h"
#include "workspace/Profiles.h"

namespace kx {

// What expansion reads. `row` is the site row being posted: needed in run
// mode for the category variables, unused in check mode.
struct ExpansionSources {
    const CompanyProfile& company;
    const ApplicationProfile& app;
    const SiteDefinition& site;
    const SiteRow* row = nullptr;
    const Clock& clock = TheClock();
};

// The 61 variable names with a one-line description each, in table order.
struct VariableInfo {
    const char* name;
    const char* description;
};
inline constexpr std::size_t kVariableCount = 61;
extern const std::array<VariableInfo, kVariableCount> kVariables;

class ScriptExpander {
public:
    explicit ScriptExpander(ExpansionSources sources) : src_(sources) {}

    // Run mode (`forRun` true) or check mode. On success the expanded text
    // and ScriptError false; on failure the input unchanged, ScriptError true
    // and ScriptErrorText the offending name ("%UNKNOWN%" for a category
    // that cannot be found, empty for a "%" that is never closed).
    std::string ExpandScript(std::string_view text, bool forRun);
    // The value of one variable; sets the error state for an unknown name or
    // a category that cannot be found.
    std::string ExpandVariable(std::string_view name, bool forRun);

    bool ScriptError = false;
    std::string ScriptErrorText;

    // How ExpandScript writes each inserted value: as it is, or encoded as a
    // form field value (for HTTP scripts and URLs, so a value holding "&",
    // "=", "+" or "%" cannot change the form a site receives). A form field
    // value is percent-encoded from the bytes of the site's HTTP character
    // set: Windows-1252 (a character it lacks keeps its UTF-8 bytes) or UTF-8.
    enum class ValueEncoding { AsIs, FormField };
    ValueEncoding Encoding = ValueEncoding::AsIs;

private:
    std::string Category(int list, bool forRun);
    // Appends the value of one variable to `out`, so a script's values go
    // straight into its result; false (with the error state set) on error.
    bool AppendVariable(std::string_view name, bool forRun, std::string& out);
    ExpansionSources src_;
};

// A failed expansion's ScriptErrorText in words a user can act on: the
// unknown variable, the category that cannot be found, or a "%" that starts
// no variable. Never empty.
std::string ScriptErrorWords(const std::string& errorText);

}  // namespace kx
