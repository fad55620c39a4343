// The script check: one script expanded as a run would expand it, so the
// user sees the result or the first variable that breaks it.
#pragma once

#include <string>

#include "expansion/ScriptExpansion.h"

namespace kx {

// The text a script check shows: the expansion of `text` in check mode, or
// "Script Error! -> [" + offending name + "]" when it fails.
std::string CheckScriptText(ScriptExpander& expander, const std::string& text);

}  // namespace kx
