// Files: existence, whole-file reads, atomic saves and their temporary
// files, text and list files through the codec, and line splitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace kx {

bool FileExists(const std::string& path);       // a regular file
// A file's size and last change, to tell whether it changed since it was
// last read; nothing when it cannot be looked at (never throws).
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one directory level (permissions as the umask allows); true when
// it exists afterwards.
[[nodiscard]] bool CreateDir(const std::string& path);
// Removes a file; true when it is gone afterwards (a missing file is fine).
[[nodiscard]] bool RemoveFile(const std::string& path);
// True when a file can be created in the directory.
bool DirectoryWritable(const std::string& dir);

// The most any file is read whole: past it a file is refused with a message
// that names it, so one huge file cannot take all memory.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t{16} << 20;

// Writes all of `bytes` to `fd`, again after an interrupted or partial
// write; false on an error.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

// Reads a whole file as bytes. A missing file is an error too, and so is one
// of more than `limit` bytes ("... is larger than N MiB").
Status ReadFileBytes(const std::string& path, std::string& bytes,
                     std::size_t limit = kMaxWholeFileBytes);

// Whether `path` is a file this process can open to read; the error is why,
// in words: the system's ("No such file or directory", "Permission denied"),
// "it is a folder" or "it is not a regular file".
[[nodiscard]] Status CheckReadableFile(const std::string& path);

// The permissions a new file gets: 0666 as the process's umask allows, as
// every other program creates its files.
inline constexpr unsigned kNewFileMode = 0666;
// The process's umask, read once (reading it must not change it).
unsigned ProcessUmask();

// "Unable to write to <path>: it is a symbolic link ..." - the program never
// writes, empties or deletes through a link, which could lead out of the
// workspace.
std::string LinkRefused(const std::string& path);

// When an atomic save waits for the disk. Now: the file and its directory
// are synced before the save returns. Later: the rename still never leaves
// half a file, but the data reaches the disk when the caller syncs it
// (SyncFiles), so many files can be written and synced once. A save that
// replaces an existing file syncs its data before the rename either way.
enum class SaveSync { Now, Later };

// Writes a whole file through a temporary file in the same directory that is
// renamed over the old one, so a crash never leaves half a file. `mode` is
// the permission of a new file, less the umask (an existing file keeps its
// own). A link in the file's place is replaced, never written through.
Status SaveFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = kNewFileMode,
                      SaveSync sync = SaveSync::Now);
// The same for a file only its owner may read: mode 0600 after every write,
// whatever mode the file had.
Status SavePrivateFileAtomic(const std::string& path, std::string_view bytes);

// Creates (mode 0600) the temporary file that a whole-file write fills and
// renames over `path`: "." + name + ".kxtmp-" + process id + "-" + six
// letters or digits, in the same directory. Returns the open descriptor and
// sets `temp` to its path, or returns -1.
int CreateTempBeside(const std::string& path, std::string& temp);
// Finishes such a temporary file once it is filled: it gets its permissions
// (those of an existing regular file `path` when `keepMode`, else `mode`
// less the umask), is synced (unless SaveSync::Later and `path` is not there
// yet) and closed. `fd` is closed either way; on failure the temporary file
// is removed.
[[nodiscard]] Status FinishTempFile(int fd, const std::string& temp, const std::string& path,
                                    unsigned mode = kNewFileMode, bool keepMode = true,
                                    SaveSync sync = SaveSync::Now);
// Renames a finished temporary file over `path` and syncs the directory
// (SaveSync::Later: the caller syncs it); on failure the temporary file is
// removed. A directory that cannot be synced is an error too: the file is in
// place, but might not survive a power loss.
[[nodiscard]] Status PutTempInPlace(const std::string& temp, const std::string& path,
                                    SaveSync sync = SaveSync::Now);
// Copies a file, streamed, through a temporary file beside `to` that is
// synced and renamed into place, so a full disk never leaves a file cut
// short. With `replace` false an existing `to` is kept, and one that another
// process makes meanwhile counts as done. A new file gets kNewFileMode less
// the umask; a file it replaces keeps its permissions.
[[nodiscard]] Status CopyFileAtomic(const std::string& from, const std::string& to, bool replace);
// True when both files exist and hold the same bytes.
bool SameFileContents(const std::string& a, const std::string& b);

// Deletes every entry of `dir` that is not a directory (a link entry is
// removed itself, never its target). `dir` must lie inside `root`: every
// part of the path below `root` must be a real directory, not a link, or
// nothing is deleted and the error names the link. A missing `dir` is fine.
[[nodiscard]] Status DeleteFilesInDir(const std::string& root, const std::string& dir);
// Removes the empty directory `dir` inside `root`, under the same rule.
// True when it is gone afterwards.
[[nodiscard]] Status RemoveEmptyDir(const std::string& root, const std::string& dir);

// Removes the folder `dir` with everything in it, never through a link (a
// link inside is removed itself). A missing `dir` is fine. Every entry is
// tried; error: "Unable to delete" and the paths that stayed.
[[nodiscard]] Status RemoveDirTree(const std::string& dir);

// Abandons a temporary file: closes `fd` (when not -1) and removes it.
void DiscardTempFile(int fd, const std::string& temp);
// Removes the temporary files of that form in `dir` (not below it) whose
// process no longer exists, left by a write that was killed. Nothing else is
// touched. Error: the files that could not be removed, or the unreadable dir.
[[nodiscard]] Status RemoveStaleTempFiles(const std::string& dir);

// Syncs files saved with SaveSync::Later, then the directories that hold
// them (so their renames last too). Every path is tried; error: "Unable to
// write to" the first that failed.
[[nodiscard]] Status SyncFiles(const std::vector<std::string>& files,
                               const std::vector<std::string>& dirs);

// Appends one line (`line` plus "\n", in one write) to a file and syncs its
// data before returning, so the line survives a crash once this returns Ok.
// A file that is not there yet is created (kNewFileMode less the umask) and
// its directory synced too; a link in its place is refused. A last line left without its "\n" by an append that was cut
// short is cut off first, so the new line always stands on a line of its
// own. `line` must not hold "\n" or "\r". Error: "Unable to write to" path.
[[nodiscard]] Status AppendLineDurably(const std::string& path, std::string_view line);

// Makes sure the next `bytes` appended to a file find room on the disk: the
// space after its end is allocated without changing its size (or, where the
// file system cannot, written and cut off again, which at least proves it
// free). A file that is not there yet is created empty (mode 0644) and its
// directory synced. Error: "Unable to write to" path, the disk being full
// or the file unwritable.
[[nodiscard]] Status ReserveAppendSpace(const std::string& path, std::size_t bytes);

// Reads a text file through the codec.
Status ReadTextFile(const std::string& path, std::string& utf8);
// Writes a text file through the codec, atomically.
Status WriteTextFile(const std::string& path, std::string_view utf8, unsigned mode = kNewFileMode,
                     SaveSync sync = SaveSync::Now);

// Splits text into lines: CR LF, a lone CR or a lone LF ends a line; an empty
// line is an entry; a final line end adds no entry; an empty text has none.
std::vector<std::string> SplitLines(std::string_view text);
// The same lines handed to `f` one by one, as views into `text`; `f` returns
// false to stop early.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        // A plain loop: find_first_of would search its set for every byte.
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        if (end == text.size()) {
            (void)f(text.substr(start));  // a last line without a line end
            return;
        }
        if (!f(text.substr(start, end - start))) return;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}
// Every line followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);
// Turns every lone CR or LF into CR LF.
std::string NormalizeLineBreaks(std::string_view text);

// List files: one entry per line (see SplitLines), written with CR LF.
Status ReadListFile(const std::string& path, std::vector<std::string>& lines);
Status WriteListFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace kx
