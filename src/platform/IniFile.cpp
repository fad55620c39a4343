// INI profile files read and written with the Windows profile-file rules, so
// files made by hand or by the Windows program read the same here.
#include "platform/IniFile.h"

#include "platform/Status.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>

#include <unordered_map>
#include <vector>

namespace kx {

namespace {

constexpr std::size_t kMaxValueChars = 1023;

// Plain loops: find_first_not_of would search its set for every byte.
std::string_view TrimBlanksTabs(std::string_view s) {
    std::size_t first = 0, end = s.size();
    while (first < end && (s[first] == ' ' || s[first] == '\t')) ++first;
    while (end > first && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    return s.substr(first, end - first);
}

// The section name when the line is a section header.
std::optional<std::string_view> SectionName(std::string_view line) {
    const auto t = TrimBlanksTabs(line);
    if (!t.starts_with('[')) return std::nullopt;
    auto name = t.substr(1);
    const auto close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    return TrimBlanksTabs(name);
}

// The key name when the line is a key line (not a header, not a comment).
std::optional<std::string_view> KeyName(std::string_view line) {
    const auto t = TrimBlanksTabs(line);
    if (t.starts_with('[') || t.starts_with(';')) return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return TrimBlanksTabs(t.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
    return Utf8Left(WithoutEnclosingQuotes(TrimBlanksTabs(line.substr(line.find('=') + 1))), kMaxValueChars);
}

// A value that itself stands between quotation marks gets one more pair, so
// reading it back drops only that pair: 'Win 95' written reads 'Win 95'.
std::string StoredValue(std::string value) {
    const std::string_view trimmed = TrimBlanksTabs(value);
    if (WithoutEnclosingQuotes(trimmed).size() != trimmed.size()) return "\"" + value + "\"";
    return value;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Hash and equality that ignore ASCII case, so a lookup needs no lower-cased
// copy of the name it looks for.
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        std::size_t h = 14695981039346656037ULL;  // FNV-1a
        for (char c : s) {
            h ^= static_cast<unsigned char>(LowerAscii(c));
            h *= 1099511628211ULL;
        }
        return h;
    }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return EqualsNoCase(a, b);
    }
};
// A name -> the line or position of its first occurrence.
using NoCaseMap = std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEqual>;

// A profile line holds one value: every line break in a name or value
// becomes a space, so a value can never add keys or sections to the file.
std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += ' ';
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Only the first section of a name is ever read or written, and in it only
// the first key of a name: later ones stay in the file as they are.
struct IniFile::Section {
    std::size_t header;
    std::size_t end;                    // the line after its last
    std::vector<std::size_t> keyLines;  // first line of each key name, in file order
    NoCaseMap keys;                     // key name -> line
};

struct IniFile::Index {
    std::vector<Section> sections;  // first of each name, in file order
    NoCaseMap byName;               // section name -> position in sections
};

const IniFile::Index& IniFile::Lookup() const {
    if (index_) return *index_;
    auto index = std::make_shared<Index>();
    Section* current = nullptr;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = SectionName(lines_[i])) {
            if (current) current->end = i;
            const auto [it, added] = index->byName.try_emplace(std::string(*name), index->sections.size());
            current = nullptr;
            if (added) current = &index->sections.emplace_back(Section{i, 0, {}, {}});
            continue;
        }
        if (!current) continue;
        if (const auto key = KeyName(lines_[i]))
            if (current->keys.try_emplace(std::string(*key), i).second) current->keyLines.push_back(i);
    }
    if (current) current->end = lines_.size();
    index_ = std::move(index);
    return *index_;
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
    const Index& index = Lookup();
    const auto it = index.byName.find(section);
    return it == index.byName.end() ? nullptr : &index.sections[it->second];
}

std::size_t IniFile::FindKey(const Section& section, std::string_view key) const {
    const auto it = section.keys.find(key);
    return it == section.keys.end() ? std::string::npos : it->second;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

// The file's text; a missing file reads as empty.
Status IniFile::ReadText(std::string& text) {
    exists_ = true;
    if (ReadTextFile(path_, text)) return Status::Ok();
    text.clear();
    // Asked only after a failed read: most files are there.
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        exists_ = false;
        return Status::Ok();
    }
    return Status::Error(UnableToRead(path_));
}

Status IniFile::Load() {
    lines_.clear();
    partial_ = false;
    Changed();
    std::string text;
    if (Status st = ReadText(text); !st) return st;
    lines_ = SplitLines(text);
    (void)Lookup();  // built once here; the reads that follow only look up
    return Status::Ok();
}

void IniFile::LoadText(std::string_view utf8) {
    lines_ = SplitLines(utf8);
    partial_ = false;
    exists_ = true;
    Changed();
    (void)Lookup();
}

Status IniFile::LoadKeys(std::string_view section, std::span<const std::string_view> keys) {
    lines_.clear();
    partial_ = true;
    Changed();
    std::string text;
    if (Status st = ReadText(text); !st) return st;
    std::vector<bool> found(keys.size(), false);
    bool inside = false;
    ForEachLine(text, [&](std::string_view line) {
        if (const auto name = SectionName(line)) {
            // The first section of the name ends at the next header.
            if (inside) return false;
            inside = EqualsNoCase(*name, section);
            if (inside) lines_.emplace_back(line);
            return true;
        }
        if (!inside) return true;
        if (const auto key = KeyName(line))
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (!found[i] && EqualsNoCase(*key, keys[i])) {
                    found[i] = true;
                    lines_.emplace_back(line);
                    break;
                }
        return true;
    });
    (void)Lookup();
    return Status::Ok();
}

Status IniFile::Save() const {
    // Saving what was read in part would drop the rest of the file.
    if (partial_) return Status::Error(UnableToWrite(path_));
    return SaveFileAtomic(path_, EncodeText(Text()));
}

Status IniFile::SavePrivate() const {
    if (partial_) return Status::Error(UnableToWrite(path_));
    return SavePrivateFileAtomic(path_, EncodeText(Text()));
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    const Section* sec = FindSection(section);
    return sec && FindKey(*sec, key) != std::string::npos;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Section& sec : Lookup().sections) names.emplace_back(*SectionName(lines_[sec.header]));
    return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* sec = FindSection(section))
        for (std::size_t line : sec->keyLines) names.emplace_back(*KeyName(lines_[line]));
    return names;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    const Section* sec = FindSection(section);
    const std::size_t line = sec ? FindKey(*sec, key) : std::string::npos;
    return line == std::string::npos ? std::string(def) : ValueOf(lines_[line]);
}

long IniFile::ReadInteger(std::string_view section, std::string_view key, long def) const {
    return ParseProfileInteger(ReadString(section, key, "")).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view sectionText, std::string_view keyText,
                          std::string_view valueText) {
    const std::string section = OneLine(sectionText);
    const std::string key = OneLine(keyText);
    const std::string value = StoredValue(OneLine(valueText));
    const Section* sec = FindSection(section);
    if (!sec) {
        Changed();
        if (!lines_.empty() && !lines_.back().empty()) lines_.emplace_back();
        lines_.push_back("[" + section + "]");
        lines_.push_back(key + "=" + value);
        return;
    }
    if (const std::size_t k = FindKey(*sec, key); k != std::string::npos) {
        // The file's own spelling of the key stays, as Windows keeps it. The
        // line keeps its place and its key, so the index still holds.
        lines_[k] = std::string(*KeyName(lines_[k])) + "=" + value;
        return;
    }
    std::size_t at = sec->header + 1;
    for (std::size_t i = sec->header + 1; i < sec->end; ++i)
        if (KeyName(lines_[i])) at = i + 1;
    Changed();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + value);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    const Section* sec = FindSection(section);
    if (!sec) return;
    const std::size_t k = FindKey(*sec, key);
    if (k == std::string::npos) return;
    Changed();
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
}

std::string IniFile::Text() const { return JoinLinesCrLf(lines_); }

std::string_view WithoutEnclosingQuotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::optional<long> ParseProfileInteger(std::string_view text) {
    auto t = TrimBlanksTabs(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    unsigned base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;

    const unsigned long limit =
        negative ? static_cast<unsigned long>(LONG_MAX) + 1UL : static_cast<unsigned long>(LONG_MAX);
    unsigned long magnitude = 0;
    for (char c : t) {
        const int d = DigitValue(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        if (magnitude > (limit - static_cast<unsigned long>(d)) / base) return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned long>(d);
    }
    if (!negative) return static_cast<long>(magnitude);
    if (magnitude == static_cast<unsigned long>(LONG_MAX) + 1UL) return LONG_MIN;
    return -static_cast<long>(magnitude);
}

std::string ValueAsRead(std::string_view value) { return ValueOf("=" + OneLine(value)); }

Status WriteProfileString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view value) {
    IniFile ini(path);
    if (Status s = ini.Load(); !s) return s;
    ini.WriteString(section, key, value);
    return ini.Save();
}

}  // namespace kx
