// Checking every script of every site at once, and one find-and-replace
// over all of them; with the list of the 61 variables as the script tools
// show it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engines/EngineBuilder.h"
#include "expansion/ScriptExpansion.h"

namespace kx {

// The 61 variables in the order the variable picker and the mass change
// list them, with the picker's descriptions.
struct VariableListEntry {
    const char* variable;  // with its percent signs
    const char* description;
};
extern const std::array<VariableListEntry, kVariableCount> kVariableList;

// One failing script: the site, the offending name, the file.
struct ScriptFailure {
    std::string site;
    std::string name;  // what expansion reported (empty for an unclosed "%")
    std::string path;
    // "Error! -> [" + name + "]"
    std::string Error() const { return "Error! -> [" + name + "]"; }
    bool operator==(const ScriptFailure&) const = default;
};

// The five script files of a site, in their order, that exist.
std::vector<std::string> ExistingScriptFiles(const TEngBuild& engines, const std::string& site);

// Expands every existing script file of every site (in `sites` order) in
// check mode with `expander` and returns the failures. A file that cannot be
// read stops the check with its error.
Status CheckAllScripts(const TEngBuild& engines, const std::vector<std::string>& sites,
                       ScriptExpander& expander, std::vector<ScriptFailure>& failures);

// The line (from 0) where a script, given as its lines, stops expanding: the
// first line whose script up to and including it fails. A script that fails
// up to some line fails up to every later one, so the search halves. -1 when
// the whole script expands.
int FirstFailingLine(ScriptExpander& expander, const std::vector<std::string>& lines);

// A mass change goes ahead only with a find text that differs from the
// replacement.
bool MassChangeConfirmed(const std::string& find, const std::string& replace);
// Every occurrence of `find` replaced, scanning on after each inserted text
// (a replacement holding the find text is not replaced again).
std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replace);
// Replaces in every existing script file of every site; a file without an
// occurrence is left untouched. `changed` counts the files rewritten.
Status MassChange(const TEngBuild& engines, const std::vector<std::string>& sites,
                  const std::string& find, const std::string& replace, int& changed);

}  // namespace kx
