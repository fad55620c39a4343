/*
 * Turns one check-mode expansion into display text, reading the expander's error fields straight
 * after the call.
 */
#include "expansion/ScriptCheck.h"

namespace kx {

std::string CheckScriptText(ScriptExpander& expander, const std::string& text) {
    std::string expanded = expander.ExpandScript(text, false);
    if (expander.ScriptError) return "Script Error! -> [" + expander.ScriptErrorText + "]";
    return expanded;
}

}  // namespace kx
