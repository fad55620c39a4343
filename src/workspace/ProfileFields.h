// The rules the App Info editor applies to each profile field, by the key it
// is stored under: which characters its key filter drops and how long a value
// it holds. Everything that changes a profile from outside the editor (the
// command line, an imported PAD file) applies the same rules here.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "workspace/Profiles.h"

namespace kx {

// A one-line field holds at most this many characters unless it says less:
// what a profile file gives back of a value, so a longer one would be
// stored and read back cut.
inline constexpr int kLineFieldLimit = 1023;

struct FieldRule {
    const char* key;     // as stored: "VERSION", "installer", "CONAME", ...
    KeyFilter filter;
    int maxLength;       // characters
    // One of the selectors: only an entry of its fixed list can be chosen.
    const char* const* choices = nullptr;
    std::size_t choiceCount = 0;
};

// The rule of an APPINFO key (exact spelling, as kApplicationKeys has it);
// nullptr for a key the application profile does not have.
const FieldRule* ApplicationFieldRule(std::string_view key);
// The rule of a COMPANY key; nullptr for a key the company profile lacks.
const FieldRule* CompanyFieldRule(std::string_view key);

// Why the editor would not take `value` into the field as it stands (a
// character its key filter refuses, more characters than it holds, a
// selector value that is not one of its entries, an 8-character name it
// refuses); empty when it would.
std::string RefusedBecause(const FieldRule& rule, const std::string& value);

// The value as the field holds it after a paste: cut to its length in
// characters (never inside a UTF-8 sequence). `cut` tells whether it was.
std::string CutToField(const FieldRule& rule, const std::string& value, bool* cut = nullptr);

// Characters in a UTF-8 text, as a field counts them (a malformed byte
// counts as one).
std::size_t FieldLength(std::string_view text);

}  // namespace kx

namespace kx {

// A field change by key: "VERSION" and "2.1".
struct FieldChange {
    std::string key;
    std::string value;
};

// Checks every change against the application editor's rules and, only when
// all pass, puts them into the editor's application (the 8-character name
// in lower case, as the field takes it on leaving) and rebuilds the long
// release date. Keys match without regard to case; NAME is refused (a rename
// is the window's). Error: the first refused change, and nothing is changed.
// `changed` receives "KEY: old -> new" for each field whose value changes,
// `changedKeys` (when given) that field's key as kApplicationKeys spells it.
[[nodiscard]] Status ApplyApplicationChanges(ProfileEditor& editor,
                                             const std::vector<FieldChange>& changes,
                                             std::vector<std::string>& changed,
                                             std::vector<std::string>* changedKeys = nullptr);

// DAY, MONTH and YEAR (two digits each) of a release date given as
// "YYYY-MM-DD", or of `today` when the text is "today". Error: a text of
// another form or a day the calendar does not have.
[[nodiscard]] Status ReleaseDateChanges(const std::string& text, const std::tm& today,
                                        std::vector<FieldChange>& changes);

// FILENAME (the file's own name), PATH (its absolute path) and SIZE32 (its
// size in bytes) of an archive. Error: no such regular file, or unreadable.
[[nodiscard]] Status ArchiveChanges(const std::string& path, std::vector<FieldChange>& changes);

}  // namespace kx
