// Moving many files into place so that a kill or a power loss at any point
// leaves either all of the old files or all of the new ones.
//
// The new files are staged beside their targets (on the same file system).
// Before anything moves, every file that will be replaced is kept (a hard
// link, else a copy) and a journal naming every move is written and synced.
// The journal's presence is the commitment: the next start that finds it
// finishes the moves (RecoverFileTransaction); a journal turned to undo takes
// them back instead. Paths in the journal are relative to a base directory,
// so a workspace that was moved or copied in between is still recovered.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace kx {

struct FileMove {
    std::string from;  // the staged new file
    std::string to;    // where it goes
    std::string keep;  // where the file it replaces is kept; empty when none was there
};

struct FileJournal {
    bool undo = false;  // take the moves back instead of finishing them
    std::vector<FileMove> moves;  // paths relative to the base directory
};

// The journal's text, and reading it back. A journal is outside data: a
// path that is absolute, empty, or has an empty, "." or ".." part is refused
// with the reason in `why`.
std::string FormatFileJournal(const FileJournal& journal);
[[nodiscard]] bool ParseFileJournal(std::string_view text, FileJournal& journal, std::string& why);

// The most a journal file may hold; one that is larger is not read.
inline constexpr std::size_t kMaxFileJournalBytes = std::size_t{64} << 20;

class FileTransaction {
public:
    // `base` (with or without its final "/") holds every path of the moves;
    // `journal` is the journal's path, in a directory of its own under base.
    FileTransaction(std::string base, std::string journal);

    // Adds a move of absolute paths under base. `keep` is used only when
    // something is at `to` when the transaction commits.
    void Add(std::string from, std::string to, std::string keep);

    // Keeps each file that will be replaced, syncs the folders of the staged
    // and kept files (the staged files' data must be on disk already) and
    // writes the journal. Nothing has moved when it fails.
    [[nodiscard]] Status Commit();
    // The moves, in the order they were added; `beforeMove` is told the
    // index of each. When one fails, the moves done are taken back and the
    // journal removed; when even that fails, the journal says what the next
    // recovery is to do, and the message says so.
    [[nodiscard]] Status Apply(const std::function<void(std::size_t)>& beforeMove = {});
    // Syncs the folders of the moved files, then removes the journal. Until
    // it has succeeded, the kept files must stay.
    [[nodiscard]] Status Finish();

    const std::vector<FileMove>& Moves() const { return moves_; }
    // After a failed Apply: the undo could not be completed here, and the
    // journal is left for the next recovery.
    bool LeftForRecovery() const { return left_; }
    // The targets the failed undo could not give back.
    const std::vector<std::string>& Stuck() const { return stuck_; }

private:
    std::string base_, journal_;
    std::vector<FileMove> moves_;  // absolute paths
    bool left_ = false;
    std::vector<std::string> stuck_;
};

struct [[nodiscard]] FileRecovery {
    enum class Outcome {
        None,      // no journal: nothing was half done
        Finished,  // every move is done now
        Undone,    // every file is as it was before the transaction
        Failed,    // neither could be reached; the journal and kept files stay
    };
    Outcome outcome = Outcome::None;
    std::size_t moves = 0;  // the journal's moves
    std::string message;    // Failed: why, naming the files
};

// Finishes (or, for a journal turned to undo, takes back) the transaction
// whose journal is at `journal`, with its paths under `base`, and removes
// the journal. A finish that fails part way is turned into an undo.
FileRecovery RecoverFileTransaction(const std::string& base, const std::string& journal);

// One whole file to be written by SaveFilesTogether.
struct FileToSave {
    std::string path;   // absolute, under the base
    std::string bytes;  // as they go on disk
};

// Writes several whole files so that a kill, a power loss or a failed write
// at any point leaves either every old file or every new one. Each new file
// is staged as a temporary file beside its target (data synced), then all of
// them move through a FileTransaction whose journal and kept files are in a
// folder made for it in `stageParent` (named `stagePrefix` and six letters;
// the next start recovers what such a folder holds). A single file is one
// atomic save and needs no journal. A new file gets kNewFileMode less the
// umask; a file it replaces keeps its permissions. Error: the file that
// could not be written, and whether anything changed; `inPlace` (when
// given) tells an error after every new file was in place (a folder that
// could not be synced, a kept file not removed) from one that changed none.
[[nodiscard]] Status SaveFilesTogether(const std::string& base, const std::string& stageParent,
                                       const std::string& stagePrefix, const std::vector<FileToSave>& files,
                                       bool* inPlace = nullptr);

}  // namespace kx
