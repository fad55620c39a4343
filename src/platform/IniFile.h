// INI profile files with the Windows profile-file rules: section and key
// names match without regard to case; a missing file or key gives the
// caller's default; numbers are decimal or "0x"/"0X" hexadecimal and text
// that is not a number gives the default; values are read up to 1023
// characters, without surrounding blanks and without one pair of enclosing
// quotation marks, double or single; booleans are "1"/"0" read as a non-zero
// number. Writing a key replaces it in place or appends it to its section
// and keeps every other line of the file, comments included. A line break in
// a written section, key or value becomes a space: one key is always one
// line. A written value that stands between quotation marks is written
// between one more pair of double ones, so it reads back as written.
//
// The object reads the file once and holds its lines; writes change the
// lines in memory and Save() stores the whole file atomically.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace kx {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path);

    // Reads the file. A missing file is not an error (it reads as empty);
    // a file that exists but cannot be read is.
    Status Load();
    // Reads only the first section named `section` and in it the lines of
    // `keys` (the first of each name), for taking a few keys from many
    // files: those keys then read as after Load(), every other key as
    // missing. A file read this way is never saved.
    Status LoadKeys(std::string_view section, std::span<const std::string_view> keys);
    // Takes `utf8` as the file's content, as Load would read it from a file
    // that exists (for a save not yet on disk); Save still writes to Path().
    void LoadText(std::string_view utf8);
    // Stores every line, CR LF line ends. Error: "Unable to write to %s".
    Status Save() const;
    // The same for a file that holds a password: only its owner may read it
    // (mode 0600), whatever mode it had.
    Status SavePrivate() const;

    const std::string& Path() const { return path_; }
    // The file was there when it was last read (a missing one reads as empty).
    bool Existed() const { return exists_; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The section names in file order.
    std::vector<std::string> Sections() const;
    // The key names of a section in file order.
    std::vector<std::string> Keys(std::string_view section) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    long ReadInteger(std::string_view section, std::string_view key, long def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, long value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Removes a key; no-op when it is not there.
    void DeleteKey(std::string_view section, std::string_view key);

    // The file's content as it would be saved (UTF-8, CR LF line ends).
    std::string Text() const;

private:
    // Where each section and key stands, built when the file is parsed and
    // again after a write, so a lookup neither scans nor copies lines.
    struct Index;
    struct Section;
    const Index& Lookup() const;
    const Section* FindSection(std::string_view section) const;
    // The line of the key, or npos.
    std::size_t FindKey(const Section& section, std::string_view key) const;
    void Changed() { index_.reset(); }

    Status ReadText(std::string& text);

    std::string path_;
    std::vector<std::string> lines_;
    bool partial_ = false;  // read by LoadKeys
    bool exists_ = false;   // the file was there when it was read
    mutable std::shared_ptr<const Index> index_;
};

// A value without one pair of quotation marks, double or single, enclosing
// it whole (the value as read is trimmed first).
std::string_view WithoutEnclosingQuotes(std::string_view value);

// Reads a number the way profile files do: optional sign, decimal digits or
// "0x"/"0X" and hexadecimal digits; anything else (or nothing) is no number.
std::optional<long> ParseProfileInteger(std::string_view text);

// The value a key written with `value` reads back as: one line, without
// surrounding blanks and one pair of enclosing quotation marks, cut to 1023
// characters. Where it differs, the file cannot hold the value as given.
std::string ValueAsRead(std::string_view value);

// One-shot helpers that open, write one key and save.
Status WriteProfileString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view value);

}  // namespace kx
