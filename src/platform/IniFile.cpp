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

namespace kx {

namespace {

constexpr std::size_t kMaxValueChars = 1023;

std::string_view TrimBlanksTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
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
    auto v = TrimBlanksTabs(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return Utf8Left(v, kMaxValueChars);
}

// The first matching section: its header line and the line after its last.
struct Range {
    std::size_t header;
    std::size_t end;
};

std::optional<Range> FindSection(const std::vector<std::string>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name || !EqualsNoCase(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end])) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, const Range& r,
                                   std::string_view key) {
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        const auto name = KeyName(lines[i]);
        if (name && EqualsNoCase(*name, key)) return i;
    }
    return std::nullopt;
}

bool ContainsNoCase(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names)
        if (EqualsNoCase(n, name)) return true;
    return false;
}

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

struct IniFile::Index {
    struct Section {
        std::size_t header;
        std::size_t end;
        std::unordered_map<std::string, std::size_t> keys;  // lower-case key -> line
    };
    std::unordered_map<std::string, Section> sections;  // lower-case name -> first section
};

const IniFile::Index& IniFile::Lookup() const {
    if (index_) return *index_;
    auto index = std::make_shared<Index>();
    Index::Section* current = nullptr;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = SectionName(lines_[i])) {
            if (current) current->end = i;
            auto [it, added] = index->sections.try_emplace(AsciiLower(*name), Index::Section{i, 0, {}});
            // A repeated section is never read: the first one wins.
            current = added ? &it->second : nullptr;
            continue;
        }
        if (!current) continue;
        if (const auto key = KeyName(lines_[i])) current->keys.try_emplace(AsciiLower(*key), i);
    }
    if (current) current->end = lines_.size();
    index_ = std::move(index);
    return *index_;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

Status IniFile::Load() {
    lines_.clear();
    Changed();
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return Status::Ok();
    std::string text;
    if (!ReadTextFile(path_, text)) return Status::Error(UnableToRead(path_));
    lines_ = SplitLines(text);
    return Status::Ok();
}

Status IniFile::Save() const {
    if (!SaveFileAtomic(path_, EncodeText(Text()))) return Status::Error(UnableToWrite(path_));
    return Status::Ok();
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(lines_, section).has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    const auto r = FindSection(lines_, section);
    return r && FindKey(lines_, *r, key);
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& line : lines_) {
        const auto name = SectionName(line);
        if (name && !ContainsNoCase(names, *name)) names.emplace_back(*name);
    }
    return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> names;
    const auto r = FindSection(lines_, section);
    if (!r) return names;
    for (std::size_t i = r->header + 1; i < r->end; ++i) {
        const auto name = KeyName(lines_[i]);
        if (name && !ContainsNoCase(names, *name)) names.emplace_back(*name);
    }
    return names;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    const Index& index = Lookup();
    const auto sec = index.sections.find(AsciiLower(section));
    if (sec == index.sections.end()) return std::string(def);
    const auto k = sec->second.keys.find(AsciiLower(key));
    if (k == sec->second.keys.end()) return std::string(def);
    return ValueOf(lines_[k->second]);
}

long IniFile::ReadInteger(std::string_view section, std::string_view key, long def) const {
    return ParseProfileInteger(ReadString(section, key, "")).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view sectionText, std::string_view keyText,
                          std::string_view valueText) {
    Changed();
    const std::string section = OneLine(sectionText);
    const std::string key = OneLine(keyText);
    const std::string value = OneLine(valueText);
    const auto r = FindSection(lines_, section);
    if (!r) {
        if (!lines_.empty() && !lines_.back().empty()) lines_.emplace_back();
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + std::string(value));
        return;
    }
    if (const auto k = FindKey(lines_, *r, key)) {
        // The file's own spelling of the key stays, as Windows keeps it.
        lines_[*k] = std::string(*KeyName(lines_[*k])) + "=" + std::string(value);
        return;
    }
    std::size_t at = r->header + 1;
    for (std::size_t i = r->header + 1; i < r->end; ++i)
        if (KeyName(lines_[i])) at = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::string(key) + "=" + std::string(value));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    Changed();
    const auto r = FindSection(lines_, section);
    if (!r) return;
    if (const auto k = FindKey(lines_, *r, key))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*k));
}

std::string IniFile::Text() const { return JoinLinesCrLf(lines_); }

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

Status WriteProfileString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view value) {
    IniFile ini(path);
    if (Status s = ini.Load(); !s) return s;
    ini.WriteString(section, key, value);
    return ini.Save();
}

}  // namespace kx
