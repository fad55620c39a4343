// Journalled moves of files. Every step is one rename (or a link made before
// the journal exists), so each move is either done or not, and both the
// finish and the undo can be run again after a kill part way through them.
#include "platform/FileTransaction.h"

#include "platform/FileCase.h"
#include "platform/TextFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

// A rename the file-name lookup hears of, so its listings stay kept.
bool Move(const std::string& from, const std::string& to) {
    // Apply builds its message from errno after a false return. ChangeEntries leaves errno as
    // rename set it, so nothing that could change it may be added after that call.
    bool moved = false;
    ChangeEntries({from, to}, [&] { moved = ::rename(from.c_str(), to.c_str()) == 0; });
    return moved;
}

// ParseFileJournal compares these words with whole lines, so changing one makes a journal already
// on disk unreadable to the next recovery.
constexpr std::string_view kHeader = "kestrix file moves 1";
constexpr std::string_view kForward = "forward";
constexpr std::string_view kUndo = "undo";
constexpr std::string_view kEnd = "end";

// An empty `dir` becomes "/". The final slash lets Commit compare whole folder names: with "/ws/"
// as base, "/ws2/a" does not pass as a path below "/ws".
std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result can be handed to
// SyncFiles as a folder in all three cases.
std::string DirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// lstat looks at the name itself, so a symbolic link counts as present even when what it points to
// is gone. Forward and Back move names, not what links lead to.
bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Tabs, line ends, other control bytes and "%" as "%XX", so any file name
// fits on its line.
std::string Encode(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: as a signed char, a UTF-8 byte such as 0xC3 would be negative,
    // pass the test for control bytes and give a wrong index into `hex`. A tab becomes "%09" and
    // "%" becomes "%25"; bytes from 0x80 up are written as they are.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Takes the uppercase digits that Encode writes; "%2f" is therefore refused, while "%2F" is read.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Decode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            // Encode writes no raw control byte, so one found here means the text did not come
            // from it.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
            out += c;
            continue;
        }
        // Both digits must be inside the text. In "a%09" the "%" is at 1 and 1 + 2 = 3 is below
        // the size 4, so it is read; in "%0" 0 + 2 reaches the size 2 and it is refused.
        if (i + 2 >= text.size()) return false;
        const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// A path below the base: relative, each part a real name.
bool RelativeOk(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // The bound is `<=` so that a path ending in "/" is refused: for "a/" the second round starts
    // at 2, the size, and finds an empty part. For "a/b" the last round sets `start` to 4 and the
    // loop ends. A NUL, which Decode can produce from "%00", is refused because the system calls
    // would cut the path there.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return false;
        start = slash + 1;
    }
    return true;
}

// The first folder of `paths` that could not be synced; empty when all were.
std::string SyncFolders(const std::vector<std::string>& paths) {
    // A set, so that many files in one folder cost one sync of it.
    std::set<std::string> dirs;
    for (const auto& p : paths) dirs.insert(DirOf(p));
    for (const auto& d : dirs)
        if (!SyncFiles({}, {d})) return d;
    return "";
}

Status WriteJournal(const std::string& path, const FileJournal& journal) {
    // The save is atomic, so when Apply or a recovery replaces a forward journal with an undo, a
    // reader finds one of the two whole, not a mixture.
    if (Status st = SaveFileAtomic(path, FormatFileJournal(journal), 0600); !st) return st;
    // The rename into its name must be on disk before a file moves.
    return SyncFiles({}, {DirOf(path)});
}

Status RemoveJournal(const std::string& path) {
    bool gone = false;
    // A journal already gone counts as removed, so a recovery can repeat this step. The sync that
    // follows puts the deletion on disk; without it a power loss could bring the journal back.
    ChangeEntries({path}, [&] { gone = ::unlink(path.c_str()) == 0 || errno == ENOENT; });
    if (!gone) return Status::Error("Unable to delete " + path);
    return SyncFiles({}, {DirOf(path)});
}

// Every move not yet done, done: the targets that could not be reached.
std::vector<std::string> Forward(const std::vector<FileMove>& moves) {
    std::vector<std::string> failed;
    // A rename takes the staged name away, so a missing `from` means the move was done before and
    // is skipped. A failure does not stop the loop: the remaining moves are still tried.
    for (const auto& m : moves)
        if (Exists(m.from) && !Move(m.from, m.to)) failed.push_back(m.to);
    return failed;
}

// Newest first, every move taken back: a replaced file from where it was
// kept, a new file back to where it was staged.
std::vector<std::string> Back(const std::vector<FileMove>& moves) {
    std::vector<std::string> failed;
    // The order matters when moves share a path: after x to t and then t to u, t must come back
    // from u before it can return to x.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const FileMove& m = *it;
        if (!m.keep.empty()) {
            // The rename puts the old file over the new one, whose staged copy is then gone. A
            // missing `keep` means this was already done. If the move never happened and `keep` is
            // a hard link to the file still at `to`, rename succeeds and changes nothing.
            if (Exists(m.keep) && !Move(m.keep, m.to)) failed.push_back(m.to);
        } else if (!Exists(m.from) && Exists(m.to)) {
            if (!Move(m.to, m.from)) failed.push_back(m.to);
        }
    }
    return failed;
}

// True when every folder on the way from `base` to `path` is a real folder:
// a link there could lead a move out of the base.
bool NoLinkOnTheWay(const std::string& base, const std::string& rel) {
    // For "sites/updates/a.dat" this checks "sites" and then "sites/updates" below `base`. The
    // last part is not checked, because rename acts on a link there itself and does not follow it.
    for (auto slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        struct stat st{};
        const std::string folder = base + rel.substr(0, slash);
        if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;  // nothing to follow
        if (!S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

std::vector<std::string> Targets(const std::vector<FileMove>& moves) {
    std::vector<std::string> out;
    for (const auto& m : moves) out.push_back(m.to);
    return out;
}

std::string Listed(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// A hard link to the file at `to`, or a copy of it where links cannot be
// made; the link of a symbolic link is of the link itself.
Status KeepFile(const std::string& to, const std::string& keep, const struct stat& st) {
    bool cleared = false, linked = false;
    ChangeEntries({keep}, [&] {
        // linkat refuses a name that exists, so an earlier file at `keep` has to go first. A link
        // is enough to keep the old content: the later rename gives the name `to` to another file
        // and leaves this one untouched.
        cleared = ::unlink(keep.c_str()) == 0 || errno == ENOENT;
        linked = cleared && ::linkat(AT_FDCWD, to.c_str(), AT_FDCWD, keep.c_str(), 0) == 0;
    });
    if (!cleared) return Status::Error(UnableToWrite(keep));
    if (linked) return Status::Ok();
    // The copy below reads bytes, which would follow a symbolic link or could wait on a pipe, so
    // anything but a regular file is an error here.
    if (!S_ISREG(st.st_mode)) return Status::Error(UnableToWrite(keep));
    std::string bytes;
    if (Status rd = ReadFileBytes(to, bytes); !rd) return rd;
    return SaveFileAtomic(keep, bytes, st.st_mode & 07777);
}

}  // namespace

std::string FormatFileJournal(const FileJournal& journal) {
    std::string out(kHeader);
    out += '\n';
    out += journal.undo ? kUndo : kForward;
    out += '\n';
    // An empty `keep` still gets its tab, so a line has exactly two: "a.tmp", tab, "a.dat", tab,
    // line end. Encode leaves no tab inside a path, which is what makes the split in
    // ParseFileJournal certain.
    for (const auto& m : journal.moves) out += Encode(m.from) + '\t' + Encode(m.to) + '\t' + Encode(m.keep) + '\n';
    out += kEnd;
    out += '\n';
    return out;
}

bool ParseFileJournal(std::string_view text, FileJournal& journal, std::string& why) {
    // After a false return `journal` may already hold the direction and some of the moves, so
    // callers must not act on it.
    journal = {};
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (nl == std::string_view::npos) {
            why = "its last line is cut short";
            return false;
        }
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    // Three lines are the least: header, direction and end. Such a journal has no moves and is
    // accepted.
    if (lines.size() < 3 || lines[0] != kHeader) {
        why = "it is not a journal of file moves";
        return false;
    }
    if (lines[1] != kForward && lines[1] != kUndo) {
        why = "its direction is neither \"forward\" nor \"undo\"";
        return false;
    }
    if (lines.back() != kEnd) {
        why = "its end is missing";
        return false;
    }
    journal.undo = lines[1] == kUndo;
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto a = line.find('\t');
        // Without a first tab `b` becomes npos as well, so the check below refuses the line before
        // `a` is used in arithmetic.
        const auto b = a == std::string_view::npos ? a : line.find('\t', a + 1);
        if (b == std::string_view::npos || line.find('\t', b + 1) != std::string_view::npos) {
            why = "line " + std::to_string(i + 1) + " is not three paths";
            return false;
        }
        FileMove m;
        // For "a", tab, "b", tab the tabs are at 1 and 3: `from` is "a", `to` is the one byte at
        // 2, and `keep` starts at 4, the end, and is empty. Only `keep` may be empty.
        if (!Decode(line.substr(0, a), m.from) || !Decode(line.substr(a + 1, b - a - 1), m.to) ||
            !Decode(line.substr(b + 1), m.keep) || !RelativeOk(m.from) || !RelativeOk(m.to) ||
            (!m.keep.empty() && !RelativeOk(m.keep)) || m.from == m.to) {
            why = "line " + std::to_string(i + 1) + " names a path outside its directory";
            return false;
        }
        journal.moves.push_back(std::move(m));
    }
    return true;
}

FileTransaction::FileTransaction(std::string base, std::string journal)
    : base_(WithSlash(std::move(base))), journal_(std::move(journal)) {}

// Nothing is checked until Commit. The order of the calls is the order of the moves and gives the
// index that `beforeMove` receives.
void FileTransaction::Add(std::string from, std::string to, std::string keep) {
    moves_.push_back({std::move(from), std::move(to), std::move(keep)});
}

Status FileTransaction::Commit() {
    FileJournal journal;
    std::vector<std::string> folders;
    auto relative = [this](const std::string& path, std::string& rel) {
        // `base_` ends with "/", so "/ws/a/b" under "/ws/" becomes "a/b". A path like "/ws/../b"
        // has the right start but is refused by RelativeOk.
        if (path.compare(0, base_.size(), base_) != 0) return false;
        rel = path.substr(base_.size());
        return RelativeOk(rel);
    };
    for (auto& m : moves_) {
        struct stat st{};
        // A directory in the way is not replaced: its move fails and is undone.
        if (::lstat(m.to.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            if (m.keep.empty()) return Status::Error(UnableToWrite(m.to) + ": the file there has nowhere to be kept.");
            if (Status kept = KeepFile(m.to, m.keep, st); !kept) return kept;
            folders.push_back(m.keep);
        } else {
            // Cleared in `moves_` itself, because Apply's undo and Back take an empty `keep` to
            // mean that the target was new and must go back to `from`.
            m.keep.clear();
        }
        FileMove rel;
        if (!relative(m.from, rel.from) || !relative(m.to, rel.to) || (!m.keep.empty() && !relative(m.keep, rel.keep)))
            return Status::Error(UnableToWrite(m.to) + ": it is not inside " + base_);
        folders.push_back(m.from);
        journal.moves.push_back(std::move(rel));
    }
    // The names must be on disk before a journal mentions them: recovery reads a missing `from` as
    // a move already done and a missing `keep` as an old file already given back.
    if (const std::string failed = SyncFolders(folders); !failed.empty())
        return Status::Error(UnableToWrite(failed));
    return WriteJournal(journal_, journal);
}

// Needs a successful Commit first: it has written the journal, settled which moves have a `keep`,
// and checked that the paths begin with `base_`.
Status FileTransaction::Apply(const std::function<void(std::size_t)>& beforeMove) {
    left_ = false;
    stuck_.clear();
    for (std::size_t i = 0; i < moves_.size(); ++i) {
        if (beforeMove) beforeMove(i);
        const FileMove& m = moves_[i];
        if (Move(m.from, m.to)) continue;
        // Copied at once, since building the message below may change errno.
        const int err = errno;
        std::string why = UnableToWrite(m.to);
        why += err == EISDIR || err == ENOTEMPTY || err == EEXIST ? ": a directory of that name is in the way."
                                                                  : std::string(": ") + std::strerror(err) + ".";
        // Holds the moves before the failed one: when move 2 fails, these are moves 0 and 1. The
        // failed move and those after it have changed nothing.
        const std::vector<FileMove> done(moves_.begin(), moves_.begin() + static_cast<std::ptrdiff_t>(i));
        FileJournal undo;
        undo.undo = true;
        for (const auto& d : done) {
            // Cutting by length is right because Commit compared the prefix: with "/ws/", four
            // bytes, "/ws/a.dat" becomes "a.dat".
            FileMove rel{d.from.substr(base_.size()), d.to.substr(base_.size()),
                         d.keep.empty() ? "" : d.keep.substr(base_.size())};
            undo.moves.push_back(std::move(rel));
        }
        // The undo is written down first, so a kill while it runs still
        // ends in the old files and not in a finish of the rest.
        if (Status st = WriteJournal(journal_, undo); !st) {
            // Either journal may be at the path now, as the write can fail before or after its
            // rename. Nothing is taken back here, so the files moved so far are all reported as
            // stuck.
            left_ = true;
            stuck_ = Targets(done);
            return Status::Error(why);
        }
        stuck_ = Back(done);
        if (!stuck_.empty()) {
            // The undo journal stays, and the next recovery runs Back again, which passes over the
            // files already given back.
            left_ = true;
            return Status::Error(why);
        }
        // Undone but perhaps not on disk, or the journal still there: the
        // next recovery undoes it again, which changes nothing more.
        if (!SyncFolders(Targets(done)).empty() || !RemoveJournal(journal_)) left_ = true;
        return Status::Error(why);
    }
    return Status::Ok();
}

Status FileTransaction::Finish() {
    // The renames must be on disk before the journal goes; otherwise a power loss could lose some
    // of them with nothing left to finish them. After a failure the journal remains, and a
    // recovery repeats the sync.
    if (const std::string failed = SyncFolders(Targets(moves_)); !failed.empty())
        return Status::Error(UnableToWrite(failed));
    return RemoveJournal(journal_);
}

FileRecovery RecoverFileTransaction(const std::string& baseDir, const std::string& journalPath) {
    FileRecovery r;
    const std::string base = WithSlash(baseDir);
    struct stat st{};
    if (::lstat(journalPath.c_str(), &st) != 0) {
        if (errno == ENOENT) return r;
        r.outcome = FileRecovery::Outcome::Failed;
        r.message = UnableToRead(journalPath);
        return r;
    }
    // Works on the shared `r`, so a failure after the journal was parsed still reports the number
    // of its moves.
    auto fail = [&](std::string message) {
        r.outcome = FileRecovery::Outcome::Failed;
        r.message = std::move(message);
        return r;
    };
    // The lstat above did not follow a link, so a symbolic link at the journal's path is refused
    // here too.
    if (!S_ISREG(st.st_mode)) return fail(UnableToRead(journalPath) + ": it is not a file.");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileJournalBytes)
        return fail(UnableToRead(journalPath) + ": it is larger than a journal can be.");
    std::string text;
    if (Status rd = ReadFileBytes(journalPath, text); !rd) return fail(rd.message);
    FileJournal journal;
    std::string why;
    if (!ParseFileJournal(text, journal, why)) return fail(UnableToRead(journalPath) + ": " + why + ".");
    r.moves = journal.moves.size();
    std::vector<FileMove> moves;
    // All paths are checked before the first move, so a refused journal leaves the files as they
    // were found. An empty `keep` must stay empty: joined to `base` it would name the base folder,
    // and Back would take the move for a replacement.
    for (const auto& m : journal.moves) {
        for (const std::string* rel : {&m.from, &m.to, &m.keep})
            if (!rel->empty() && !NoLinkOnTheWay(base, *rel))
                return fail(UnableToRead(journalPath) + ": the way to " + base + *rel +
                            " passes a link, which a journal never follows.");
        moves.push_back({base + m.from, base + m.to, m.keep.empty() ? "" : base + m.keep});
    }

    if (!journal.undo) {
        const std::vector<std::string> failed = Forward(moves);
        if (failed.empty()) {
            if (const std::string d = SyncFolders(Targets(moves)); !d.empty()) return fail(UnableToWrite(d));
            if (Status rm = RemoveJournal(journalPath); !rm) return fail(rm.message);
            r.outcome = FileRecovery::Outcome::Finished;
            return r;
        }
        // What cannot be finished is taken back whole.
        journal.undo = true;
        if (Status st2 = WriteJournal(journalPath, journal); !st2)
            return fail("These files could not be put in place: " + Listed(failed) + ". " + st2.message);
    }
    // Gets the whole list, including moves that were not made; the tests in Back leave those
    // without effect.
    const std::vector<std::string> stuck = Back(moves);
    if (!stuck.empty())
        return fail("These files could not be given back their earlier state: " + Listed(stuck) + ".");
    if (const std::string d = SyncFolders(Targets(moves)); !d.empty()) return fail(UnableToWrite(d));
    if (Status rm = RemoveJournal(journalPath); !rm) return fail(rm.message);
    r.outcome = FileRecovery::Outcome::Undone;
    return r;
}

namespace {

constexpr const char* kUnchanged = " None of the files was changed.";

// Messages arrive with or without their full stop; this evens them out so that another sentence
// can follow.
std::string Ended(std::string message) {
    if (!message.empty() && message.back() != '.') message += '.';
    return message;
}

}  // namespace

Status SaveFilesTogether(const std::string& base, const std::string& stageParent, const std::string& stagePrefix,
                         const std::vector<FileToSave>& files, bool* inPlace) {
    if (inPlace) *inPlace = false;
    if (files.empty()) return Status::Ok();
    if (files.size() == 1) return SaveFileAtomic(files.front().path, files.front().bytes);

    std::vector<std::string> temps;
    // Errors are ignored because a name may be gone already: after an undo, the staged file of a
    // replaced target no longer exists, while that of a new target is back and is deleted here.
    const auto discard = [&temps] {
        for (const auto& t : temps) ::unlink(t.c_str());
    };
    for (const auto& f : files) {
        std::string temp;
        const int fd = CreateTempBeside(f.path, temp);
        if (fd < 0) {
            discard();
            return Status::Error(Ended(UnableToWrite(f.path)) + kUnchanged);
        }
        if (!WriteAll(fd, f.bytes)) {
            // This file is not yet in `temps`, so it is dropped separately, and `discard` deals
            // with the earlier ones.
            DiscardTempFile(fd, temp);
            discard();
            return Status::Error(Ended(UnableToWrite(f.path)) + kUnchanged);
        }
        // Synced here: the journal may only name files whose data is on disk.
        if (Status st = FinishTempFile(fd, temp, f.path, kNewFileMode, true, SaveSync::Now); !st) {
            discard();
            return Status::Error(Ended(st.message) + kUnchanged);
        }
        // Added once per finished file and in order, so `temps[i]` belongs to `files[i]` when the
        // moves are built below.
        temps.push_back(std::move(temp));
    }

    std::string stage = WithSlash(stageParent) + stagePrefix + "XXXXXX";
    // mkdtemp writes the chosen letters over the six X in `stage` itself, so the paths built from
    // it below name the real folder.
    if (::mkdtemp(stage.data()) == nullptr) {
        discard();
        return Status::Error(Ended(UnableToWrite(WithSlash(stageParent) + stagePrefix + "*")) + kUnchanged);
    }
    stage += '/';
    const std::string journal = stage + "journal";
    FileTransaction moves(base, journal);
    // The old file of entry 1 is kept as "1" in the stage folder; numbers cannot clash with
    // "journal". `stageParent` must lie under `base`, or Commit refuses the kept paths, and on the
    // targets' file system, since rename cannot bring a kept file back from another.
    for (std::size_t i = 0; i < files.size(); ++i) moves.Add(temps[i], files[i].path, stage + std::to_string(i));
    // The journal goes first: without it, whatever is left is only the old
    // files and temporary ones.
    const auto removeStage = [&]() -> Status {
        if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return Status::Error("Unable to delete " + journal);
        // A missing name is normal here: a new target had no file to keep, and an undo has moved
        // the kept ones back. rmdir needs the folder empty, so it comes last.
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string kept = stage + std::to_string(i);
            if (::unlink(kept.c_str()) != 0 && errno != ENOENT) return Status::Error("Unable to delete " + kept);
        }
        if (::rmdir(stage.c_str()) != 0 && errno != ENOENT) return Status::Error("Unable to delete " + stage);
        return Status::Ok();
    };

    if (Status st = moves.Commit(); !st) {
        (void)removeStage();  // nothing has moved: a folder left is cleared at the next start
        discard();
        return Status::Error(Ended(st.message) + kUnchanged);
    }
    if (Status st = moves.Apply(); !st) {
        // Returns without `discard` or `removeStage`, because the next recovery needs the journal
        // and the kept files.
        if (moves.LeftForRecovery())
            return Status::Error(Ended(st.message) + " The files already moved are put back at the next start of Kestrix "
                                 "(the earlier ones are kept in " + stage + ").");
        (void)removeStage();
        discard();
        return Status::Error(Ended(st.message) + kUnchanged);
    }
    // Set before Finish, so the errors below reach the caller as coming after the new files were
    // in place.
    if (inPlace) *inPlace = true;
    // The stage folder is left as it is here: the journal may still be in it, and the kept files
    // have to stay as long as it does.
    if (Status st = moves.Finish(); !st)
        return Status::Error(Ended(st.message) + " The files are saved, but may not outlast a power loss until Kestrix "
                             "starts again.");
    if (Status st = removeStage(); !st)
        return Status::Error("The files are saved, but: " + st.message + " (the next start of Kestrix removes it).");
    return Status::Ok();
}

}  // namespace kx
