// Journalled moves of files: a transaction stopped at any of its moves or
// undo steps is completed by the recovery, whole, one way or the other; a
// journal that is not sound changes nothing.
#include "support/TestSupport.h"
#include "platform/FileTransaction.h"
#include "platform/TextFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace fs = std::filesystem;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;
using Outcome = kx::FileRecovery::Outcome;

namespace {

// Two moves under `base`: "dst/a" replaced (its old file kept in
// "stage/old/0"), "dst/b" added.
struct Moves {
    // Leaves an old file at dst/a, nothing at dst/b, and a staged new file for each. Names are
    // joined to base by plain concatenation, so dir has to end in a slash.
    explicit Moves(const std::string& dir) : base(dir) {
        WriteBytes(base + "dst/a", "old a");
        WriteBytes(base + "stage/new/a", "new a");
        WriteBytes(base + "stage/new/b", "new b");
        fs::create_directories(base + "stage/old");
    }
    std::string base;
    // Built from base, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string journal = base + "stage/journal";

    // The paths go in with base in front, while the journal names them relative to base, as Undo()
    // spells them. Adding moves changes no file; that waits for Commit and Apply.
    kx::FileTransaction Transaction() const {
        kx::FileTransaction t(base, journal);
        t.Add(base + "stage/new/a", base + "dst/a", base + "stage/old/0");
        t.Add(base + "stage/new/b", base + "dst/b", base + "stage/old/1");
        return t;
    }
    // The journal a transaction would have on disk while it goes back. dst/b had no old file, so
    // its third path is empty, and undoing that move means taking dst/b away.
    kx::FileJournal Undo() const {
        kx::FileJournal j;
        j.undo = true;
        j.moves = {{"stage/new/a", "dst/a", "stage/old/0"}, {"stage/new/b", "dst/b", ""}};
        return j;
    }
    // Renames behind the transaction's back, to imitate a process killed between two of its steps.
    // This form of fs::rename throws if the move fails, so a broken setup cannot pass unnoticed.
    void Move(const std::string& from, const std::string& to) const { fs::rename(base + from, base + to); }

    // dst/a and dst/b ("-" for a missing file).
    std::pair<std::string, std::string> Targets() const {
        auto read = [this](const char* name) { return fs::exists(base + name) ? ReadBytes(base + name) : "-"; };
        return {read("dst/a"), read("dst/b")};
    }
};

// The two whole states a recovery may end in; a mix such as {"new a", "-"} is what the journal is
// there to prevent.
const std::pair<std::string, std::string> kOld{"old a", "-"}, kNew{"new a", "new b"};

// Each case commits, does by hand what the killed process had got done, and then lets the recovery
// work from the journal alone. Apply() is never called here.
TEST(FileTransaction, RecoveryCompletesAStoppedTransactionWhole) {
    const struct {
        const char* what;
        std::function<void(const Moves&)> stop;  // after the commit: what was done before the kill
        Outcome outcome;
        std::pair<std::string, std::string> targets;
    } cases[] = {
        {"committed, nothing moved", [](const Moves&) {}, Outcome::Finished, kNew},
        {"the first file moved", [](const Moves& m) { m.Move("stage/new/a", "dst/a"); }, Outcome::Finished, kNew},
        {"both moved, journal not yet removed",
         [](const Moves& m) {
             m.Move("stage/new/a", "dst/a");
             m.Move("stage/new/b", "dst/b");
         },
         Outcome::Finished, kNew},
        {"a move that cannot be done turns into an undo",
         [](const Moves& m) {
             // The first move is done and the second is blocked, since a file cannot be renamed
             // over a folder. The recovery starts forward, fails at dst/b and has to bring "old a"
             // back to dst/a.
             m.Move("stage/new/a", "dst/a");
             WriteBytes(m.base + "dst/b/inside", "a folder in the way");
         },
         Outcome::Undone, std::pair<std::string, std::string>{"old a", "inside"}},
        {"undo written, nothing undone yet",
         [](const Moves& m) {
             m.Move("stage/new/a", "dst/a");
             m.Move("stage/new/b", "dst/b");
             // Replacing the forward journal turns the direction round: both new files are in
             // place, yet the recovery must now take them back rather than finish.
             ASSERT_TRUE(kx::SaveFileAtomic(m.journal, kx::FormatFileJournal(m.Undo())));
         },
         Outcome::Undone, kOld},
        {"undo stopped half way",
         [](const Moves& m) {
             // dst/b was never placed or is already gone again, so the undo has to accept a move
             // with nothing left to take back.
             m.Move("stage/new/a", "dst/a");
             ASSERT_TRUE(kx::SaveFileAtomic(m.journal, kx::FormatFileJournal(m.Undo())));
         },
         Outcome::Undone, kOld},
        {"undo done, journal not yet removed",
         [](const Moves& m) {
             // The old file is back before the recovery starts. Repeating the undo must leave "old
             // a" in place and still report Undone.
             m.Move("stage/old/0", "dst/a");
             ASSERT_TRUE(kx::SaveFileAtomic(m.journal, kx::FormatFileJournal(m.Undo())));
         },
         Outcome::Undone, kOld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Moves m(dir.Path());
        kx::FileTransaction t = m.Transaction();
        ASSERT_TRUE(t.Commit());
        c.stop(m);

        const kx::FileRecovery r = kx::RecoverFileTransaction(m.base, m.journal);
        EXPECT_EQ(r.outcome, c.outcome) << r.message;
        // Counts the moves listed in the journal, not the steps still to do: it is 2 even where
        // both files had been moved already.
        EXPECT_EQ(r.moves, 2u);
        auto targets = m.Targets();
        // Targets() reads files, and in the blocked case dst/b is a folder. The word "inside"
        // stands for that folder, to match the expected pair.
        if (fs::is_directory(m.base + "dst/b")) targets.second = "inside";
        EXPECT_EQ(targets, c.targets);
        EXPECT_FALSE(fs::exists(m.journal));
        // Run again (a kill during the recovery): nothing more to do.
        EXPECT_EQ(kx::RecoverFileTransaction(m.base, m.journal).outcome, Outcome::None);
    }
}

// A transaction run through in one go, and one whose move fails: the files
// it placed are taken back and its journal goes.
TEST(FileTransaction, ApplyPlacesEveryFileOrTakesThemAllBack) {
    {
        TempDir dir;
        const Moves m(dir.Path());
        kx::FileTransaction t = m.Transaction();
        // Commit writes the journal and keeps the old file before any target is replaced; from
        // here on a kill can be recovered from.
        ASSERT_TRUE(t.Commit());
        EXPECT_TRUE(fs::exists(m.journal));
        EXPECT_EQ(ReadBytes(m.base + "stage/old/0"), "old a");
        EXPECT_FALSE(fs::exists(m.base + "stage/old/1")) << "nothing was there to keep";
        ASSERT_TRUE(t.Apply());
        ASSERT_TRUE(t.Finish());
        EXPECT_EQ(m.Targets(), kNew);
        EXPECT_FALSE(fs::exists(m.journal));
    }
    {
        TempDir dir;
        const Moves m(dir.Path());
        // Put in the way before the commit, which still succeeds: the obstacle shows up in Apply,
        // after dst/a has been replaced.
        WriteBytes(m.base + "dst/b/inside", "a folder in the way");
        kx::FileTransaction t = m.Transaction();
        ASSERT_TRUE(t.Commit());
        const kx::Status st = t.Apply();
        EXPECT_FALSE(st);
        EXPECT_NE(st.message.find(m.base + "dst/b"), std::string::npos) << st.message;
        // Apply has undone its own first move, so nothing is left for a later recovery and the
        // journal is gone without a call to Finish.
        EXPECT_FALSE(t.LeftForRecovery());
        EXPECT_EQ(ReadBytes(m.base + "dst/a"), "old a");
        EXPECT_FALSE(fs::exists(m.journal));
    }
}

TEST(FileTransaction, AJournalThatIsNotSoundChangesNothing) {
    // A header, the direction, one line per move with three fields parted by tabs, and "end". It
    // must parse first, so that the cases below fail for what they change and not for the format
    // as such.
    const std::string good = "kestrix file moves 1\nforward\nstage/new/a\tdst/a\tstage/old/0\nend\n";
    kx::FileJournal parsed;
    std::string why;
    ASSERT_TRUE(kx::ParseFileJournal(good, parsed, why)) << why;
    ASSERT_EQ(parsed.moves.size(), 1u);
    EXPECT_EQ(parsed.moves[0].to, "dst/a");

    // "cut short" drops the four characters of "end\n". "two paths" lacks the second tab, which is
    // needed even when the third field is empty. "%2E%2E" decodes to "..", so paths have to be
    // checked after unescaping.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another file", "[SETTINGS]\nX=1\n"},
        {"cut short", good.substr(0, good.size() - 4)},
        {"no end", "kestrix file moves 1\nforward\nstage/new/a\tdst/a\tstage/old/0\n"},
        {"unknown direction", "kestrix file moves 1\nsideways\nstage/new/a\tdst/a\t\nend\n"},
        {"absolute target", "kestrix file moves 1\nforward\nstage/new/a\t/etc/a\t\nend\n"},
        {"climbs out", "kestrix file moves 1\nforward\nstage/new/a\t../../a\t\nend\n"},
        {"climbs out of the middle", "kestrix file moves 1\nforward\nstage/../../new/a\tdst/a\t\nend\n"},
        {"empty part", "kestrix file moves 1\nforward\nstage//a\tdst/a\t\nend\n"},
        {"two paths", "kestrix file moves 1\nforward\nstage/new/a\tdst/a\nend\n"},
        {"bad escape", "kestrix file moves 1\nforward\nstage/new/%4\tdst/a\t\nend\n"},
        {"escaped slash climbs out", "kestrix file moves 1\nforward\nstage/new/a\t%2E%2E/a\t\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(kx::ParseFileJournal(c.text, parsed, why));
        EXPECT_FALSE(why.empty());
        TempDir dir;
        const Moves m(dir.Path());
        WriteBytes(m.journal, c.text);
        const kx::FileRecovery r = kx::RecoverFileTransaction(m.base, m.journal);
        // A journal that exists but is empty counts as Failed too; None is for a journal that is
        // not there.
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_NE(r.message.find(m.journal), std::string::npos) << r.message;
        EXPECT_EQ(m.Targets(), kOld);
        EXPECT_EQ(ReadBytes(m.base + "stage/new/a"), "new a");
        EXPECT_EQ(ReadBytes(m.journal), c.text) << "kept for the user to look at";
    }
}

// A folder on the way that is a link (planted after the commit) is not
// followed: the recovery moves nothing and says why.
TEST(FileTransaction, RecoveryFollowsNoLinkOutOfTheBase) {
    TempDir dir;
    // The base is a folder inside the temporary one, which leaves room beside it for "elsewhere",
    // a place outside the base.
    const Moves m(dir / "base/");
    kx::FileTransaction t = m.Transaction();
    ASSERT_TRUE(t.Commit());
    WriteBytes(dir / "elsewhere/a", "not ours");
    fs::rename(m.base + "dst", dir / "moved-away");
    // dst now leads to elsewhere, where a file named "a" already lies. A recovery that followed
    // the link would overwrite it and add elsewhere/b, which is what the checks below look for.
    fs::create_directory_symlink(dir / "elsewhere", m.base + "dst");

    const kx::FileRecovery r = kx::RecoverFileTransaction(m.base, m.journal);

    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_NE(r.message.find("passes a link"), std::string::npos) << r.message;
    EXPECT_EQ(ReadBytes(dir / "elsewhere/a"), "not ours");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/b"));
    EXPECT_EQ(ReadBytes(m.base + "stage/new/a"), "new a");
    EXPECT_TRUE(fs::exists(m.journal));
}

// Any name, tab, line end and "%" included, comes back as it went.
TEST(FileTransaction, JournalKeepsEveryFileName) {
    kx::FileJournal j;
    // Tab parts the fields, a line end parts the moves and "%" starts an escape, so each of these
    // would break the journal if written raw. The second move adds control characters, UTF-8 bytes
    // and an empty third path.
    j.moves = {{"s/tab\there", "d/line\r\nend", "k/100%"}, {"s/\x01\x7F", "d/\xC3\xA9t\xC3\xA9", ""}};
    kx::FileJournal back;
    std::string why;
    ASSERT_TRUE(kx::ParseFileJournal(kx::FormatFileJournal(j), back, why)) << why;
    ASSERT_EQ(back.moves.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.moves[i].from, j.moves[i].from);
        EXPECT_EQ(back.moves[i].to, j.moves[i].to);
        EXPECT_EQ(back.moves[i].keep, j.moves[i].keep);
    }
}

}  // namespace
