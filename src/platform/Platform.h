// The small platform layer every other part of Kestrix stands on: text files
// in the Windows code page, INI profile files, atomic saves, the per-user
// settings store, the clock and the protection of stored secrets.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// ---------------------------------------------------------------------------
// Results

// The outcome of an operation that touches files: ok, or the message to show.
struct [[nodiscard]] Status {
    bool ok = true;
    std::string message;

    static Status Ok() { return {}; }
    static Status Error(std::string msg) { return {false, std::move(msg)}; }
    explicit operator bool() const { return ok; }
};

// "Unable to write to %s" with the path in place of %s.
std::string UnableToWrite(const std::string& path);
// "Unable to read %s" with the path in place of %s.
std::string UnableToRead(const std::string& path);

// ---------------------------------------------------------------------------
// Text codec. Text in memory is UTF-8; files on disk are Windows-1252 unless
// they start with a UTF-8 byte order mark.

// Bytes from disk to UTF-8: a leading UTF-8 BOM is dropped and the rest taken
// as UTF-8; otherwise every byte is read as Windows-1252.
std::string DecodeText(std::string_view bytes);

// UTF-8 to bytes for disk: Windows-1252 when every character has a place in
// it, else UTF-8 behind a byte order mark, so nothing typed is ever lost.
std::string EncodeText(std::string_view utf8);

// True when every character of the UTF-8 text has a Windows-1252 byte.
bool FitsWindows1252(std::string_view utf8);

// True when the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut-off sequence.
bool IsWellFormedUtf8(std::string_view bytes);

// Number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);
// The first `count` characters of a UTF-8 text.
std::string Utf8Left(std::string_view utf8, std::size_t count);

// ---------------------------------------------------------------------------
// Strings

// Blanks are space characters only; tabs and line breaks stay.
std::string TrimLeadingBlanks(std::string_view text);
std::string TrimTrailingBlanks(std::string_view text);
std::string TrimBlanks(std::string_view text);

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 comparing without regard to ASCII letter case.
int CompareNoCase(std::string_view a, std::string_view b);
// An address the program may hand to the desktop's browser: "http://" or
// "https://" (any letter case) with a host, and no control characters.
// Anything else ("file:", "javascript:", a path, a bare "www.") is not.
bool IsWebAddress(std::string_view text);

// ---------------------------------------------------------------------------
// Files

bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);
// Creates one directory level; true when it exists afterwards.
[[nodiscard]] bool CreateDir(const std::string& path);
// Removes a file; true when it is gone afterwards (a missing file is fine).
[[nodiscard]] bool RemoveFile(const std::string& path);
// True when a file can be created in the directory.
bool DirectoryWritable(const std::string& dir);

// Reads a whole file as bytes. A missing file is an error too.
Status ReadFileBytes(const std::string& path, std::string& bytes);

// Writes a whole file through a temporary file in the same directory that is
// renamed over the old one, so a crash never leaves half a file. `mode` is
// the permission of a new file (an existing file keeps its own).
Status SaveFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);
// The same for a file only its owner may read: mode 0600 after every write,
// whatever mode the file had.
Status SavePrivateFileAtomic(const std::string& path, std::string_view bytes);

// Creates (mode 0600) the temporary file that a whole-file write fills and
// renames over `path`: "." + name + ".kxtmp-" + process id + "-" + six
// letters or digits, in the same directory. Returns the open descriptor and
// sets `temp` to its path, or returns -1.
int CreateTempBeside(const std::string& path, std::string& temp);
// Removes the temporary files of that form in `dir` (not below it) whose
// process no longer exists, left by a write that was killed. Nothing else is
// touched. Error: the files that could not be removed, or the unreadable dir.
[[nodiscard]] Status RemoveStaleTempFiles(const std::string& dir);

// Reads a text file through the codec.
Status ReadTextFile(const std::string& path, std::string& utf8);
// Writes a text file through the codec, atomically.
Status WriteTextFile(const std::string& path, std::string_view utf8, unsigned mode = 0644);

// Splits text into lines: CR LF, a lone CR or a lone LF ends a line; an empty
// line is an entry; a final line end adds no entry; an empty text has none.
std::vector<std::string> SplitLines(std::string_view text);
// Every line followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);
// Turns every lone CR or LF into CR LF.
std::string NormalizeLineBreaks(std::string_view text);

// List files: one entry per line (see SplitLines), written with CR LF.
Status ReadListFile(const std::string& path, std::vector<std::string>& lines);
Status WriteListFile(const std::string& path, const std::vector<std::string>& lines);

// ---------------------------------------------------------------------------
// INI profile files with the Windows profile-file rules: section and key
// names match without regard to case; a missing file or key gives the
// caller's default; numbers are decimal or "0x"/"0X" hexadecimal and text
// that is not a number gives the default; values are read up to 1023
// characters, without surrounding blanks and without one pair of enclosing
// quotation marks; booleans are "1"/"0" read as a non-zero number. Writing a
// key replaces it in place or appends it to its section and keeps every other
// line of the file, comments included. A line break in a written section,
// key or value becomes a space: one key is always one line.
//
// The object reads the file once and holds its lines; writes change the
// lines in memory and Save() stores the whole file atomically.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path);

    // Reads the file. A missing file is not an error (it reads as empty);
    // a file that exists but cannot be read is.
    Status Load();
    // Stores every line, CR LF line ends. Error: "Unable to write to %s".
    Status Save() const;

    const std::string& Path() const { return path_; }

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
    // Where each section and key stands, built at the first lookup and
    // dropped by every write, so reading many keys stays linear.
    struct Index;
    const Index& Lookup() const;
    void Changed() { index_.reset(); }

    std::string path_;
    std::vector<std::string> lines_;
    mutable std::shared_ptr<const Index> index_;
};

// Reads a number the way profile files do: optional sign, decimal digits or
// "0x"/"0X" and hexadecimal digits; anything else (or nothing) is no number.
std::optional<long> ParseProfileInteger(std::string_view text);

// One-shot helpers that open, write one key and save.
Status WriteProfileString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view value);

// ---------------------------------------------------------------------------
// The per-user settings store: an INI file per user
// ($XDG_CONFIG_HOME/Talvoro/Kestrix.ini, default ~/.config/...), section
// "NewSettings", file mode 0600.
class UserSettingsStore {
public:
    static constexpr const char* kSection = "NewSettings";

    // The store at its standard place.
    UserSettingsStore();
    // The store in a given file (tests).
    explicit UserSettingsStore(std::string path);

    static std::string DefaultPath();
    const std::string& Path() const { return path_; }

    std::string ReadString(std::string_view name, std::string_view def = "") const;
    // Writes one value and stores the file; creates its directory if needed.
    Status WriteString(std::string_view name, std::string_view value);

private:
    std::string path_;
};

// ---------------------------------------------------------------------------
// Clock and the user's date and time formats. Tests fix both.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const;

    // strftime patterns of the short date and the long time. Taken from the
    // user's LC_TIME on first use unless set.
    std::string ShortDateFormat() const;
    std::string LongTimeFormat() const;
    void SetFormats(std::string shortDate, std::string longTime);

    std::string FormatShortDate(TimePoint t) const;
    std::string FormatLongTime(TimePoint t) const;
    std::string Format(TimePoint t, const std::string& pattern) const;
    std::tm LocalTime(TimePoint t) const;

private:
    mutable std::string shortDate_;
    mutable std::string longTime_;
};

// A clock that always tells the same time (tests, dry runs).
class FixedClock : public Clock {
public:
    explicit FixedClock(TimePoint t) : t_(t) {}
    TimePoint Now() const override { return t_; }
    void Set(TimePoint t) { t_ = t; }

private:
    TimePoint t_;
};

// The program's clock; tests may replace it.
Clock& TheClock();
void SetClock(std::shared_ptr<Clock> clock);

// ---------------------------------------------------------------------------
// Protection of stored secrets: authenticated encryption (AES-256-GCM) with
// a random key kept in the per-user settings store. A protected value is
// "ENC1:" followed by base64 of nonce, ciphertext and tag.
class SecretBox {
public:
    static constexpr const char* kPrefix = "ENC1:";
    static constexpr const char* kKeyName = "SecretKey";

    explicit SecretBox(UserSettingsStore& store);

    // Protects a text. An empty text stays empty. Fails only when no key can
    // be kept.
    Status Protect(std::string_view plain, std::string& out);
    // Reveals a stored value: a protected value is decrypted (an error when it
    // was tampered with or the key is gone); any other value is plain text
    // written by an older copy and returned as it is.
    Status Reveal(std::string_view stored, std::string& out);

    static bool IsProtected(std::string_view stored);

private:
    Status Key(std::string& key, bool create);
    UserSettingsStore& store_;
};

}  // namespace kx
