// The rules the App Info editor applies to each profile field, by the key it
// is stored under: which characters its key filter drops and how long a value
// it holds. Everything that changes a profile from outside the editor (the
// command line, an imported PAD file) applies the same rules here.
#pragma once

#include <string>
#include <string_view>

#include "workspace/Profiles.h"

namespace kx {

// A one-line field holds at most this many characters unless it says less.
inline constexpr int kLineFieldLimit = 32767;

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
