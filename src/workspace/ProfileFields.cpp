/*
 * Holds the rule tables for the profile fields and checks proposed values against them before they
 * reach the editor's application. A key is looked up in a table, and its rule then judges the
 * value or cuts it to length. Two helpers turn a release date or an archive path into a list of
 * field changes. They only append to that list and leave the profile alone, so the list must then
 * go through the apply step. That step resolves and checks the whole list first and writes to the
 * editor afterwards.
 */
#include "workspace/ProfileFields.h"

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/TextHelpers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kx {

namespace {

// The rule keeps a pointer into `values`, not a copy, so the array passed in must outlive the
// table.
template <std::size_t N>
constexpr FieldRule Selector(const char* key, const std::array<const char*, N>& values) {
    return {key, KeyFilter::NoChars, kLineFieldLimit, values.data(), N};
}

// Lookups compare the spelling exactly, so "installer" has to stay in lower case here. The array
// size must match the number of entries: with fewer, the rest would have a null key, which the
// comparison in Find cannot take.
const std::array<FieldRule, 37> kAppRules = {{
    {"FILENAME", KeyFilter::None, 16},
    {"8CHAR", KeyFilter::None, 8},
    {"VERSION", KeyFilter::None, kLineFieldLimit},
    {"DAY", KeyFilter::Digits, 2},
    {"MONTH", KeyFilter::Digits, 2},
    {"YEAR", KeyFilter::Digits, 2},
    Selector("PLATFORM", kPlatformValues),
    Selector("DSTATUS", kSubmittedByValues),
    {"SIZE32", KeyFilter::Digits, kLineFieldLimit},
    {"INSTSIZE32", KeyFilter::Digits, kLineFieldLimit},
    {"SIZE16", KeyFilter::Digits, kLineFieldLimit},
    {"INSTSIZE16", KeyFilter::Digits, kLineFieldLimit},
    {"PRICE", KeyFilter::NoDollar, kLineFieldLimit},
    Selector("STATUS", kStatusValues),
    {"EVAL", KeyFilter::None, kLineFieldLimit},
    {"XDATE", KeyFilter::None, kLineFieldLimit},
    {"XDAYS", KeyFilter::None, kLineFieldLimit},
    Selector("installer", kInstallerValues),
    {"APPURL", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL1_32", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL2_32", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL3_32", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL4_32", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL1_16", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL2_16", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL3_16", KeyFilter::NoBlank, kLineFieldLimit},
    {"DL4_16", KeyFilter::NoBlank, kLineFieldLimit},
    {"SHOT", KeyFilter::NoBlank, kLineFieldLimit},
    {"GIF", KeyFilter::NoBlank, kLineFieldLimit},
    {"ICO", KeyFilter::NoBlank, kLineFieldLimit},
    {"PATH", KeyFilter::None, kLineFieldLimit},
    {"ICOPATH", KeyFilter::None, kLineFieldLimit},
    {"GIFPATH", KeyFilter::None, kLineFieldLimit},
    {"SCREENPATH", KeyFilter::None, kLineFieldLimit},
    {"OTHERPATH", KeyFilter::None, kLineFieldLimit},
    {"SHORTDESC", KeyFilter::NoDollar, 46},
    {"SPECREQ", KeyFilter::None, kLineFieldLimit},
}};
// NAME is the selector's text, not an edit field: it is not here.

const std::array<FieldRule, 13> kCompanyRules = {{
    {"BHSID", KeyFilter::None, kLineFieldLimit},
    {"CONTACT", KeyFilter::None, kLineFieldLimit},
    {"CTITLE", KeyFilter::None, kLineFieldLimit},
    {"CEMAIL", KeyFilter::None, kLineFieldLimit},
    {"CPHONE", KeyFilter::None, kLineFieldLimit},
    {"CFAX", KeyFilter::None, kLineFieldLimit},
    {"CADDR", KeyFilter::None, kLineFieldLimit},
    {"CCITY", KeyFilter::None, kLineFieldLimit},
    {"CSTATE", KeyFilter::None, kLineFieldLimit},
    {"CZIP", KeyFilter::None, kLineFieldLimit},
    {"CCOUNTRY", KeyFilter::None, kLineFieldLimit},
    {"CURL", KeyFilter::NoBlank, kLineFieldLimit},
    {"CCMAIL", KeyFilter::NoBlank, kLineFieldLimit},
}};

template <std::size_t N>
const FieldRule* Find(const std::array<FieldRule, N>& rules, std::string_view key) {
    auto it = std::find_if(rules.begin(), rules.end(),
                           [key](const FieldRule& r) { return key == r.key; });
    return it == rules.end() ? nullptr : &*it;
}

// Names a refused character for a message. Blanks and control characters are described in words
// because they would be invisible between quotation marks.
std::string Quoted(char32_t c) {
    if (c == U' ') return "a blank";
    if (c < 0x20 || c == 0x7F) return "a control character";
    if (c < 0x80) return std::string("\"") + static_cast<char>(c) + "\"";
    return "a character that is not a digit";
}

}  // namespace

const FieldRule* ApplicationFieldRule(std::string_view key) { return Find(kAppRules, key); }

// CONAME has no entry in the table, so asking for it gives nullptr just like an unknown key.
const FieldRule* CompanyFieldRule(std::string_view key) { return Find(kCompanyRules, key); }

std::size_t FieldLength(std::string_view text) { return Utf8Length(text); }

// The first broken rule decides the message, in the order choices, line end, filter, length,
// 8-character name. A selector returns before the filter is reached, so its NoChars filter never
// refuses a valid entry.
std::string RefusedBecause(const FieldRule& rule, const std::string& value) {
    const std::string field = std::string("The field ") + rule.key;
    if (rule.choices) {
        std::string entries;
        for (std::size_t k = 0; k < rule.choiceCount; ++k) {
            // The match is exact, including case. An empty value passes only if the list has an
            // empty entry.
            if (value == rule.choices[k]) return {};
            entries += (k ? ", \"" : "\"") + std::string(rule.choices[k]) + "\"";
        }
        return field + " takes one of " + entries + ", not \"" + value + "\".";
    }
    // A one-line field holds no line end, whatever its filter.
    if (value.find_first_of("\r\n") != std::string::npos)
        return field + " holds one line; the value has a line end.";
    // NextChar moves `i` past the character it decodes, so the loop header has no step of its own.
    for (std::size_t i = 0; i < value.size();) {
        const char32_t c = NextChar(value, i);
        if (!FilterKey(rule.filter, c).accept) {
            if (rule.filter == KeyFilter::Digits) return field + " takes digits only, not " + Quoted(c) + ".";
            return field + " does not take " + Quoted(c) + ".";
        }
    }
    if (FieldLength(value) > static_cast<std::size_t>(rule.maxLength))
        return field + " holds at most " + std::to_string(rule.maxLength) + " characters; the value has " +
               std::to_string(FieldLength(value)) + ".";
    // An empty 8CHAR is accepted without the name check, so the field can be cleared.
    if (std::string_view(rule.key) == "8CHAR" && !value.empty()) {
        const Char8Check check = CheckChar8Name(value);
        if (!check.ok) return field + ": " + kChar8Message;
    }
    return {};
}

// Applies the length only; the filter and the choices are not looked at. The kept text is a prefix
// of the value, so comparing byte sizes is enough to tell whether anything was cut.
std::string CutToField(const FieldRule& rule, const std::string& value, bool* cut) {
    std::string kept = Utf8Left(value, static_cast<std::size_t>(rule.maxLength));
    if (cut) *cut = kept.size() < value.size();
    return kept;
}

}  // namespace kx

namespace kx {

namespace {

bool SameKey(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char above 0x7F can
               // be, hence the cast.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Keeps the last two digits: 2007 gives 7 and then "07", 2024 gives "24". Expects a number that is
// not negative.
std::string TwoDigits(int n) {
    std::string s = std::to_string(n % 100);
    return s.size() == 1 ? "0" + s : s;
}

}  // namespace

Status ApplyApplicationChanges(ProfileEditor& editor, const std::vector<FieldChange>& changes,
                               std::vector<std::string>& changed, std::vector<std::string>* changedKeys) {
    struct Resolved {
        const ProfileKey<ApplicationProfile>* key;
        std::string value;
    };
    // Nothing in the editor is touched while this list is being filled, so an error on the last
    // change still leaves the earlier ones unapplied.
    std::vector<Resolved> resolved;
    for (const auto& c : changes) {
        if (SameKey(c.key, "NAME"))
            return Status::Error("The application's name (NAME) is changed in the window, where "
                                 "its files are renamed with it.");
        const ProfileKey<ApplicationProfile>* key = nullptr;
        for (const auto& k : kApplicationKeys)
            if (SameKey(c.key, k.key)) key = &k;
        // Uses the table's spelling, not the caller's, because the rule lookup is exact:
        // "INSTALLER" resolves to "installer" first.
        const FieldRule* rule = key ? ApplicationFieldRule(key->key) : nullptr;
        if (!rule) return Status::Error("The application profile has no field \"" + c.key + "\".");
        // Comparing the resolved entries catches a repeat in another case, such as "version" after
        // "VERSION".
        for (const auto& r : resolved)
            if (r.key == key) return Status::Error("The field " + std::string(key->key) + " is given twice.");
        if (std::string why = RefusedBecause(*rule, c.value); !why.empty()) return Status::Error(why);
        if (const std::string read = ValueAsRead(c.value); read != c.value)
            return Status::Error("The field " + std::string(key->key) + " would read back from the profile file as \"" +
                                 read + "\": the file drops blanks at either end of a value and one pair of "
                                 "enclosing quotation marks.");
        std::string value = c.value;
        if (std::string_view(key->key) == "8CHAR") value = CheckChar8Name(value).value;
        resolved.push_back({key, std::move(value)});
    }
    for (const auto& r : resolved) {
        std::string& field = r.key->field(editor.app);
        // An unchanged value gives no line and does not mark the application as unsaved.
        if (field == r.value) continue;
        // The line has to be built before the assignment below, since `field` refers to the stored
        // value itself.
        changed.push_back(std::string(r.key->key) + ": \"" + field + "\" -> \"" + r.value + "\"");
        if (changedKeys) changedKeys->push_back(r.key->key);
        field = r.value;
        editor.appSaved = false;
    }
    (void)editor.longdatep();  // only refreshing the shown long date
    return Status::Ok();
}

Status ReleaseDateChanges(const std::string& text, const std::tm& today,
                          std::vector<FieldChange>& changes) {
    int y = 0, m = 0, d = 0;
    if (text == "today") {
        // std::tm counts years from 1900 and months from 0, so 124 and 1 mean February 2024.
        y = today.tm_year + 1900;
        m = today.tm_mon + 1;
        d = today.tm_mday;
    } else {
        // Checked for its shape first: substr past the end would throw.
        const std::string_view t = text;
        // "2024-3-05" has nine characters and fails here; month and day need their leading zero.
        const bool shaped = t.size() == 10 && t[4] == '-' && t[7] == '-';
        const auto year = shaped ? ParseDigits(t.substr(0, 4)) : std::nullopt;
        const auto month = shaped ? ParseDigits(t.substr(5, 2)) : std::nullopt;
        const auto day = shaped ? ParseDigits(t.substr(8, 2)) : std::nullopt;
        if (!year || !month || !day)
            return Status::Error("A release date is \"today\" or YYYY-MM-DD, not \"" + text + "\".");
        y = *year;
        m = *month;
        d = *day;
        static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        // The month range is tested before kDays is indexed. The table allows 29 days in February,
        // so the last condition refuses 2023-02-29 and also 1900-02-29, as 1900 is divisible by
        // 100 but not by 400.
        if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap))
            return Status::Error("The calendar has no day " + text + ".");
    }
    // Reached only with a complete date, so an error leaves `changes` as it was. The century is
    // dropped: 2024-03-05 gives "05", "03" and "24".
    changes.push_back({"DAY", TwoDigits(d)});
    changes.push_back({"MONTH", TwoDigits(m)});
    changes.push_back({"YEAR", TwoDigits(y)});
    return Status::Ok();
}

Status ArchiveChanges(const std::string& path, std::vector<FieldChange>& changes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // `ec` from fs::absolute is tested first, because is_regular_file overwrites it.
    if (ec || !fs::is_regular_file(absolute, ec))
        return Status::Error("The archive \"" + path + "\" is not a file.");
    const auto size = fs::file_size(absolute, ec);
    // A file's size can be known even when its content may not be read, so it is also opened once
    // as a test.
    if (ec || !std::ifstream(absolute, std::ios::binary))
        return Status::Error("Unable to read the archive \"" + path + "\".");
    // The name is not measured here. The FILENAME rule holds 16 characters, so
    // ApplyApplicationChanges refuses a longer one.
    changes.push_back({"FILENAME", absolute.filename().string()});
    // Normalising works on the text alone: "/a/b/../c.zip" becomes "/a/c.zip", and symbolic links
    // are not resolved.
    changes.push_back({"PATH", absolute.lexically_normal().string()});
    changes.push_back({"SIZE32", std::to_string(size)});
    return Status::Ok();
}

}  // namespace kx
