// Files: existence, whole-file reads, atomic saves and their temporary
// files, text and list files through the codec, and line splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace kx {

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
// Finishes such a temporary file once it is filled: it gets its permissions
// (those of an existing `path` when `keepMode`, else `mode`), is synced and
// closed. `fd` is closed either way; on failure the temporary file is removed.
[[nodiscard]] Status FinishTempFile(int fd, const std::string& temp, const std::string& path,
                                    unsigned mode = 0644, bool keepMode = true);
// Renames a finished temporary file over `path` and syncs the directory; on
// failure the temporary file is removed.
[[nodiscard]] Status PutTempInPlace(const std::string& temp, const std::string& path);
// Abandons a temporary file: closes `fd` (when not -1) and removes it.
void DiscardTempFile(int fd, const std::string& temp);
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

}  // namespace kx
