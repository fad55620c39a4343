// Tests of the zip helpers: archives are made, extended and read back, and
// every failure names the file at fault.
#include "support/TestSupport.h"
#include "platform/Status.h"
#include "platform/ZipArchive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kxtest::TempDir;

namespace {

// Names come back sorted, so a test can compare them with a fixed list whatever order the archive
// keeps. A duplicate entry stays visible as a repeated name. The status is checked with EXPECT, as
// gtest's ASSERT macros return without a value and so don't compile in a function that returns
// one; after a failed listing the caller still goes on to compare what was filled in.
std::vector<std::string> Entries(const std::string& archive) {
    std::vector<std::string> names;
    const kx::Status st = kx::ZipList(archive, names);
    EXPECT_TRUE(st.ok) << st.message;
    std::sort(names.begin(), names.end());
    return names;
}

// Reads one entry back through the library's own reader. A failure is reported here with the
// library's message, and the test then carries on with whatever `bytes` holds.
std::string Entry(const std::string& archive, const std::string& name) {
    std::string bytes;
    const kx::Status st = kx::ZipRead(archive, name, bytes);
    EXPECT_TRUE(st.ok) << st.message;
    return bytes;
}

// The compression method as the archive records it, read with libzip itself.
int Method(const std::string& archive, const std::string& name) {
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // -1 stands for both failures, an archive that won't open and an entry that isn't there. It
    // differs from ZIP_CM_DEFLATE, so a caller's comparison fails instead of passing by accident.
    if (!za) return -1;
    zip_stat_t st;
    zip_stat_init(&st);
    const int method = zip_stat(za, name.c_str(), 0, &st) == 0 ? st.comp_method : -1;
    // The handle is given up without writing anything, so looking at the archive can't alter it.
    // `method` was copied out before this.
    zip_discard(za);
    return method;
}

// Bytes that compress, with every byte value in them.
std::string Sample(int seed) {
    std::string s;
    // With seed 3 or 5 each seventh byte counts through i % 256 and the rest are one filler
    // letter, 'd' or 'f'. As 7 and 256 share no factor, the counted bytes run through all 256
    // values in 7 * 256 = 1792 steps, well within 20000. With seed 7 the test holds for each i, so
    // the result is just 0 to 255 over and over, with no filler.
    for (int i = 0; i < 20000; ++i) s += static_cast<char>((i * seed) % 7 == 0 ? i % 256 : 'a' + seed);
    return s;
}

// The inputs lie in different folders, and the listing must show neither folder. Their contents
// differ by seed, so mixing up the two entries would show when they are read back.
TEST(Zip, CreateHoldsEachFileUnderItsBaseNameDeflated) {
    TempDir dir;
    const std::string pad = dir / "in/one/kestrix.xml";
    const std::string bin = dir / "in/two/setup.exe";
    kxtest::WriteBytes(pad, Sample(3));
    kxtest::WriteBytes(bin, Sample(5));
    const std::string archive = dir / "out.zip";

    const kx::Status st = kx::ZipCreate(archive, {pad, bin});

    ASSERT_TRUE(st.ok) << st.message;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Entries(archive), (std::vector<std::string>{"kestrix.xml", "setup.exe"}));
    EXPECT_EQ(Entry(archive, "kestrix.xml"), Sample(3));
    EXPECT_EQ(Entry(archive, "setup.exe"), Sample(5));
    EXPECT_EQ(Method(archive, "kestrix.xml"), ZIP_CM_DEFLATE);
    EXPECT_EQ(Method(archive, "setup.exe"), ZIP_CM_DEFLATE);
}

TEST(Zip, CreateReplacesWhateverWasThere) {
    const struct {
        const char* name;
        bool oldIsZip;
    } cases[] = {{"an older archive", true}, {"a file that is no archive", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string archive = dir / "out.zip";
        kxtest::WriteBytes(dir / "old.txt", "old");
        kxtest::WriteBytes(dir / "new.txt", "new");
        // The old archive holds old.txt, a name the second call doesn't use, so an entry carried
        // over would show up in the listing. The other case puts bytes there that can't be opened
        // as a zip, which must not stop the new archive from being made.
        if (c.oldIsZip) {
            ASSERT_TRUE(kx::ZipCreate(archive, {dir / "old.txt"}).ok);
        } else {
            kxtest::WriteBytes(archive, "not a zip at all");
        }

        const kx::Status st = kx::ZipCreate(archive, {dir / "new.txt"});

        ASSERT_TRUE(st.ok) << st.message;
        EXPECT_EQ(Entries(archive), std::vector<std::string>{"new.txt"});
        EXPECT_EQ(Entry(archive, "new.txt"), "new");
    }
}

// libzip keeps no file on disk when it closes an archive without entries, so an empty archive
// takes extra work in ZipCreate. The test starts from an archive with one entry, to show that the
// old content goes while a file remains.
TEST(Zip, CreateWithoutFilesMakesAnEmptyArchive) {
    TempDir dir;
    const std::string archive = dir / "out.zip";
    kxtest::WriteBytes(dir / "old.txt", "old");
    ASSERT_TRUE(kx::ZipCreate(archive, {dir / "old.txt"}).ok);

    const kx::Status st = kx::ZipCreate(archive, {});

    ASSERT_TRUE(st.ok) << st.message;
    // Checked before listing, since ZipList fails on a missing file and the cause would be harder
    // to see.
    ASSERT_TRUE(kxtest::Exists(archive));
    EXPECT_EQ(Entries(archive), std::vector<std::string>{});
}

TEST(Zip, AddKeepsOtherEntriesAndReplacesOnesOfTheSameName) {
    TempDir dir;
    const std::string archive = dir / "out.zip";
    kxtest::WriteBytes(dir / "a.txt", "first a");
    kxtest::WriteBytes(dir / "b.txt", "b");
    ASSERT_TRUE(kx::ZipCreate(archive, {dir / "a.txt", dir / "b.txt"}).ok);
    // The same base name in another folder: entries are matched by base name, so this file must
    // take the place of the first a.txt.
    kxtest::WriteBytes(dir / "newer/a.txt", "second a");
    kxtest::WriteBytes(dir / "c.txt", Sample(7));

    const kx::Status st = kx::ZipAdd(archive, {dir / "c.txt", dir / "newer/a.txt"});

    ASSERT_TRUE(st.ok) << st.message;
    // Exactly three names: a second a.txt added beside the first would make four.
    EXPECT_EQ(Entries(archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Entry(archive, "a.txt"), "second a");
    EXPECT_EQ(Entry(archive, "b.txt"), "b");
    EXPECT_EQ(Entry(archive, "c.txt"), Sample(7));
    EXPECT_EQ(Method(archive, "c.txt"), ZIP_CM_DEFLATE);
}

// Runs once for each of the two calls. The readable file comes before the missing one, so the
// failure must leave the archive untouched even when an earlier input was fine.
TEST(Zip, AMissingInputIsNamedAndTheArchiveLeftAlone) {
    for (const bool add : {false, true}) {
        SCOPED_TRACE(add ? "ZipAdd" : "ZipCreate");
        TempDir dir;
        const std::string archive = dir / "out.zip";
        kxtest::WriteBytes(dir / "a.txt", "a");
        ASSERT_TRUE(kx::ZipCreate(archive, {dir / "a.txt"}).ok);
        // The whole file is kept for comparison, so a rewrite that changes as little as one byte
        // is caught, not only a lost entry.
        const std::string before = kxtest::ReadBytes(archive);
        const std::string missing = dir / "gone.txt";

        const kx::Status st = add ? kx::ZipAdd(archive, {dir / "a.txt", missing})
                                  : kx::ZipCreate(archive, {dir / "a.txt", missing});

        EXPECT_FALSE(st.ok);
        EXPECT_EQ(st.message, "Unable to read " + missing);
        EXPECT_EQ(kxtest::ReadBytes(archive), before);
    }
}

// The input can be read, so the only fault is the output path, whose parent folders don't exist.
// ZipCreate is expected to fail and not to make them, and the message must name the archive, not
// the input.
TEST(Zip, AnArchiveThatCannotBeWrittenIsNamed) {
    TempDir dir;
    kxtest::WriteBytes(dir / "a.txt", "a");
    const std::string archive = dir / "no/such/dir/out.zip";

    const kx::Status st = kx::ZipCreate(archive, {dir / "a.txt"});

    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.message, "Unable to write to " + archive);
    EXPECT_FALSE(kxtest::Exists(archive));
}

TEST(Zip, ReadingWhatIsNotThereFails) {
    TempDir dir;
    const std::string archive = dir / "out.zip";
    kxtest::WriteBytes(dir / "a.txt", "a");
    ASSERT_TRUE(kx::ZipCreate(archive, {dir / "a.txt"}).ok);
    kxtest::WriteBytes(dir / "junk.zip", "not a zip at all");

    // Both outputs start with old content, to show that a failed call empties them. A caller that
    // ignores the status then can't take leftovers for a result.
    std::string bytes = "stale";
    std::vector<std::string> names{"stale"};
    const kx::Status noEntry = kx::ZipRead(archive, "b.txt", bytes);
    EXPECT_FALSE(noEntry.ok);
    EXPECT_NE(noEntry.message.find("b.txt"), std::string::npos) << noEntry.message;
    EXPECT_EQ(bytes, "");

    // Adding needs an archive that can be read: ZipAdd neither starts a new one where none exists
    // nor writes over a file that isn't a zip. `names` still holds its old content only in the
    // first round, so that round is the one that shows it being cleared.
    for (const std::string& bad : {dir / "missing.zip", dir / "junk.zip"}) {
        SCOPED_TRACE(bad);
        const kx::Status list = kx::ZipList(bad, names);
        EXPECT_FALSE(list.ok);
        EXPECT_EQ(list.message, "Unable to read " + bad);
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(kx::ZipRead(bad, "a.txt", bytes).ok);
        EXPECT_FALSE(kx::ZipAdd(bad, {dir / "a.txt"}).ok);
    }
    EXPECT_EQ(kxtest::ReadBytes(dir / "junk.zip"), "not a zip at all");
}

// An archive that goes up as it is must be a whole zip with something in
// it; each fault names the archive.
TEST(Zip, CheckTakesOnlyAWholeArchiveWithEntries) {
    TempDir dir;
    kxtest::WriteBytes(dir / "a.txt", Sample(3));
    const std::string good = dir / "good.zip";
    ASSERT_TRUE(kx::ZipCreate(good, {dir / "a.txt"}).ok);
    const std::string whole = kxtest::ReadBytes(good);
    // The cases below cut this archive at 30 bytes and at 10 bytes from its end, so it has to be
    // longer than 30 for both cuts to lose something.
    ASSERT_GT(whole.size(), 30u);
    // A well-formed zip without entries. ZipCreate makes it willingly, yet ZipCheck must turn it
    // down.
    ASSERT_TRUE(kx::ZipCreate(dir / "empty.zip", {}).ok);

    struct Case {
        std::string name;
        std::string bytes;  // written as the archive; "-" for none at all
        std::string error;  // "" when it passes, else how the message starts
    };
    // Stands between the path and the detail. In the table `/` binds tighter than `+`, so each
    // path is joined first and then set into the message. Cutting 10 bytes off the end damages the
    // closing directory record, which a zip reader needs to find the entries.
    const std::string invalid = " is not a valid zip archive: ";
    const std::vector<Case> cases = {
        {"good.zip", whole, ""},
        {"junk.zip", "MZ this is a program", "The archive " + dir / "junk.zip" + invalid},
        {"nothing.zip", "", "The archive " + dir / "nothing.zip" + invalid},
        {"empty.zip", kxtest::ReadBytes(dir / "empty.zip"), "The archive " + dir / "empty.zip" + invalid + "it holds no file"},
        {"cut.zip", whole.substr(0, whole.size() - 10), "The archive " + dir / "cut.zip" + invalid},
        {"head.zip", whole.substr(0, 30), "The archive " + dir / "head.zip" + invalid},
        {"missing.zip", "-", "Unable to read " + dir / "missing.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // An empty string still writes a file, of zero bytes; only "-" leaves the path without
        // one. good.zip and empty.zip are written over with their own bytes.
        if (c.bytes != "-") kxtest::WriteBytes(path, c.bytes);
        const kx::Status st = kx::ZipCheck(path);
        if (c.error.empty()) {
            EXPECT_TRUE(st.ok) << st.message;
        } else {
            EXPECT_FALSE(st.ok);
            // Only the start is compared, as most rows give no detail after the colon. The row for
            // empty.zip includes its detail, so that text is checked as well.
            EXPECT_EQ(st.message.substr(0, c.error.size()), c.error) << st.message;
        }
        if (c.bytes != "-") {
            EXPECT_EQ(kxtest::ReadBytes(path), c.bytes) << "checked, never changed";
        }
    }
}

// ---------------------------------------------------------------------------
// Extraction

struct Stored {
    std::string name;  // exactly as stored; a name ending with "/" is a directory
    std::string bytes;
};

// An archive holding the entries under exactly their names, uncompressed.
void MakeArchive(const std::string& path, const std::vector<Stored>& entries) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed but goes on with whatever archive there is.
    ASSERT_NE(za, nullptr) << path;
    for (const auto& e : entries) {
        // back() on an empty string is undefined, hence the first check. An empty name is then
        // added as a file, which one of the refusal cases relies on.
        if (!e.name.empty() && e.name.back() == '/') {
            // zip_dir_add puts the slash on itself, so it is taken off first.
            ASSERT_GE(zip_dir_add(za, e.name.substr(0, e.name.size() - 1).c_str(), 0), 0) << e.name;
            continue;
        }
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so `entries` must live until then, which it does as a parameter of this call.
        zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        // Added, not replaced, so an archive can hold a name twice.
        const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, 0);
        // The archive owns the source once the add succeeds; after a failed add it is still ours
        // to free.
        if (index < 0) zip_source_free(src);
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(za);
        // Stored entries keep their bytes as they are in the file, which lets a test find a
        // payload there and damage it.
        ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

// Every file and folder below `root` (folders as "name/").
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    // The iterator throws when `root` doesn't exist, so tests make the output folder before they
    // look at it. An empty folder gives an empty map.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory()) out[rel + "/"] = "";
        else out[rel] = kxtest::ReadBytes(e.path().string());
    }
    return out;
}

TEST(ZipExtract, ExactNamesKeepTheirFolders) {
    TempDir dir;
    const std::string archive = dir / "in.zip";
    // sub/deeper has no entry of its own and must be made for its file, while empty/ has an entry
    // but no file in it.
    MakeArchive(archive, {{"a.ini", "a"}, {"sub/", ""}, {"sub/deeper/b.ini", "b"}, {"empty/", ""}});
    // Creates the output folder and puts an older file in the way, which extraction must
    // overwrite.
    kxtest::WriteBytes(dir / "out/a.ini", "old a");
    std::vector<std::pair<int, int>> steps;
    kx::ZipExtractOptions o;
    o.onEntry = [&](int done, int total) { steps.emplace_back(done, total); };

    const kx::ZipExtractResult r = kx::ZipExtractAll(archive, dir / "out", o);

    ASSERT_TRUE(r) << r.message;
    // Files only, in archive order; folders are made but not listed.
    EXPECT_EQ(r.extracted, (std::vector<std::string>{"a.ini", "sub/deeper/b.ini"}));
    EXPECT_TRUE(r.passedOver.empty());
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, std::string>{{"a.ini", "a"},
                                                                       {"empty/", ""},
                                                                       {"sub/", ""},
                                                                       {"sub/deeper/", ""},
                                                                       {"sub/deeper/b.ini", "b"}}));
    // Progress counts each entry, folders included, from 1 up to the total: two files and two
    // folders give 4.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
}

// A name that would leave the directory, or be ambiguous in it, refuses the
// whole archive: not even the good entries before it are written.
TEST(ZipExtract, ExactNamesThatEscapeOrRepeatRefuseTheArchive) {
    // Being refused doesn't depend on where a path ends up: sub/../x.ini would stay inside the
    // output folder and is turned down all the same. The sub/ and sub/x.ini rows are fine by
    // themselves and clash only with the file "sub" that the loop puts into each archive.
    const struct {
        std::string bad;
        const char* says;
    } cases[] = {
        {"../x.ini", "\"../x.ini\" has an empty, \".\" or \"..\" part"},
        {"sub/../../x.ini", "\"sub/../../x.ini\" has an empty, \".\" or \"..\" part"},
        {"sub/../x.ini", "\"sub/../x.ini\" has an empty, \".\" or \"..\" part"},
        {"./x.ini", "\"./x.ini\" has an empty"},
        {"sub//x.ini", "\"sub//x.ini\" has an empty"},
        {"/abs/x.ini", "\"/abs/x.ini\" has an absolute path"},
        {"..\\x.ini", "\"..\\x.ini\" has a backslash"},
        {"sub\\x.ini", "\"sub\\x.ini\" has a backslash"},
        {"sub/", "\"sub/\" comes twice"},  // a folder and a file of one name
        {"", "one of its entries has an empty name"},
        {"sub/x.ini", "\"sub\" is a file and the folder of another entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        TempDir dir;
        const std::string archive = dir / "in.zip";
        MakeArchive(archive, {{"good.ini", "good"}, {"sub", "file"}, {c.bad, "bad"}});
        kxtest::WriteBytes(dir / "out/good.ini", "old");
        // Taken over the whole temporary folder, not just out, so a file written beside out by a
        // "../" name would show up too.
        const auto before = Tree(dir.Path());

        const kx::ZipExtractResult r = kx::ZipExtractAll(archive, dir / "out");

        EXPECT_FALSE(r);
        EXPECT_EQ(r.problem, kx::ZipExtractResult::Problem::Refused);
        EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
        EXPECT_EQ(r.message, "The archive " + archive + " was refused: " + r.reason + ".");
        EXPECT_TRUE(r.extracted.empty());
        EXPECT_EQ(Tree(dir.Path()), before);
    }

    // One name stored twice: libzip finds such an archive inconsistent.
    TempDir dir;
    const std::string archive = dir / "in.zip";
    // zip_file_add, called without ZIP_FL_OVERWRITE, fails on a name already present, so the two
    // entries start with different names of equal length and are made the same afterwards.
    MakeArchive(archive, {{"dup.ini", "first"}, {"dup.inX", "second"}});
    std::string bytes = kxtest::ReadBytes(archive);
    // Index 6 is the X, so dup.inX becomes dup.ini. A zip keeps each name both beside the data and
    // in the central directory, so the loop goes on until no copy is left. The length doesn't
    // change, so the offsets in the archive still hold.
    for (auto at = bytes.find("dup.inX"); at != std::string::npos; at = bytes.find("dup.inX")) bytes[at + 6] = 'i';
    kxtest::WriteBytes(archive, bytes);
    fs::create_directories(dir / "out");
    const kx::ZipExtractResult r = kx::ZipExtractAll(archive, dir / "out");
    // Unreadable, not Refused: the archive fails when it is read, before the rules on names have
    // their say.
    EXPECT_EQ(r.problem, kx::ZipExtractResult::Problem::Unreadable) << r.message;
    EXPECT_TRUE(Tree(dir / "out").empty());
}

TEST(ZipExtract, FlatNamesTakeBaseNamesAndPassOverEscapes) {
    TempDir dir;
    const std::string archive = dir / "in.zip";
    MakeArchive(archive, {{"data/X.ini", "first"},
                          {"../evil.ini", "evil"},
                          {"dir/", ""},
                          {"other\\X.ini", "second"},
                          {"sub/..", "evil"}});
    fs::create_directories(dir / "out");
    kx::ZipExtractOptions o;
    o.names = kx::ZipNames::Flat;

    const kx::ZipExtractResult r = kx::ZipExtractAll(archive, dir / "out", o);

    ASSERT_TRUE(r) << r.message;
    // One item for each entry written, so the name comes twice although one file remains.
    EXPECT_EQ(r.extracted, (std::vector<std::string>{"X.ini", "X.ini"}));
    EXPECT_EQ(r.passedOver, (std::vector<std::string>{"../evil.ini", "sub/.."}));
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, std::string>{{"X.ini", "second"}}));
    EXPECT_FALSE(kxtest::Exists(dir / "evil.ini"));
}

// A damaged entry, or what is no archive, writes nothing: not even the
// entries read whole before it.
TEST(ZipExtract, UnreadableArchivesWriteNothing) {
    TempDir dir;
    const std::string payload = Sample(7).substr(0, 3000);
    MakeArchive(dir / "damaged.zip", {{"A.ini", "whole"}, {"B.ini", payload}});
    std::string bytes = kxtest::ReadBytes(dir / "damaged.zip");
    const auto at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    // Flips one bit inside B.ini's data: byte 1000 is 1000 % 256 = 232, or 0xE8, and becomes 0xC8.
    // Sizes and directory still agree, so only the checksum gives it away, once the entry is read.
    bytes[at + 1000] ^= 0x20;
    kxtest::WriteBytes(dir / "damaged.zip", bytes);
    kxtest::WriteBytes(dir / "junk.zip", "<html>not an archive</html>");
    const struct {
        std::string archive;
        const char* reason;  // part of it
    } cases[] = {{dir / "damaged.zip", "(B.ini)"}, {dir / "junk.zip", "Not a zip archive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Both cases share one output folder, so this does nothing the second time round, and the
        // folder must still be empty then.
        fs::create_directories(dir / "out");
        const kx::ZipExtractResult r = kx::ZipExtractAll(c.archive, dir / "out");
        EXPECT_EQ(r.problem, kx::ZipExtractResult::Problem::Unreadable);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_EQ(r.message, "Unable to read " + c.archive + ": " + r.reason);
        EXPECT_TRUE(Tree(dir / "out").empty());
    }
}

// The limits hold against what the directory says and against what the
// entries really unpack to.
TEST(ZipExtract, LimitsOnEntriesAndSizesRefuseTheArchive) {
    // Small enough to reach with short strings. Each failing row breaks one limit and keeps the
    // other two.
    kx::ZipLimits small;
    small.entryBytes = 1000;
    small.totalBytes = 2500;
    small.entries = 3;
    const std::string a(1000, 'a'), b(1000, 'b');
    // The limits themselves are allowed: 1000 + 1000 + 500 = 2500 bytes in 3 entries extracts,
    // while 501 in the last entry makes 2501 and is refused. A single entry of 1001 bytes is over
    // by one as well.
    const struct {
        const char* what;
        std::vector<Stored> entries;
        kx::ZipLimits limits;
        std::string reason;  // empty: extracts
    } cases[] = {
        {"entry over", {{"A.ini", "a"}, {"B.ini", std::string(1001, 'b')}}, small,
         "its entry \"B.ini\" unpacks to more than 1000 bytes, the most one entry may hold"},
        {"total over", {{"A.ini", a}, {"B.ini", b}, {"C.ini", std::string(501, 'c')}}, small,
         "with its entry \"C.ini\" it unpacks to more than 2500 bytes, the most an archive may hold in all"},
        {"too many entries", {{"A.ini", "a"}, {"B.ini", "b"}, {"C.ini", "c"}, {"D.ini", "d"}}, small,
         "it holds 4 entries, more than the 3 an archive may hold"},
        {"at the limits", {{"A.ini", a}, {"B.ini", b}, {"C.ini", std::string(500, 'c')}}, small, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string archive = dir / "in.zip";
        MakeArchive(archive, c.entries);
        fs::create_directories(dir / "out");
        kx::ZipExtractOptions o;
        o.limits = c.limits;

        const kx::ZipExtractResult r = kx::ZipExtractAll(archive, dir / "out", o);

        if (c.reason.empty()) {
            ASSERT_TRUE(r) << r.message;
            // The names are distinct files without folders, so the tree has exactly one item for
            // each entry.
            EXPECT_EQ(Tree(dir / "out").size(), c.entries.size());
            continue;
        }
        EXPECT_EQ(r.problem, kx::ZipExtractResult::Problem::Refused);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_TRUE(Tree(dir / "out").empty());
    }
}

}  // namespace
