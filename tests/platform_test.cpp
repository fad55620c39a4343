// Tests of the platform layer: codec, line and file helpers, INI profile
// files, the per-user store, secret protection and the clock.
#include "support/TestSupport.h"
#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/FileCase.h"
#include "platform/FileTransaction.h"
#include "platform/IniFile.h"
#include "platform/Names.h"
#include "platform/SecretBox.h"
#include "platform/Status.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "platform/UserDirs.h"
#include "platform/UserSettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kxtest::TempDir;

namespace {

unsigned FileMode(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Codec

TEST(TextCodec, MapsWindows1252BytesBothWays) {
    struct Case { std::string utf8, bytes; };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC2\xB1", "\xB1"},              // ±
        {"\xE2\x82\xAC", "\x80"},          // €
        {"\xE2\x80\x9C" "q" "\xE2\x80\x9D", "\x93q\x94"},  // “q”
        {"\xC5\xB8", "\x9F"},              // Ÿ
        {"\xC2\x81\xC2\x9D", "\x81\x9D"},  // bytes the code page leaves undefined
        {"caf\xC3\xA9", "caf\xE9"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(kx::FitsWindows1252(c.utf8)) << c.bytes;
        EXPECT_EQ(kx::EncodeText(c.utf8), c.bytes);
        EXPECT_EQ(kx::DecodeText(c.bytes), c.utf8);
    }
}

TEST(TextCodec, EveryByteSurvivesDecodeAndEncode) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = kx::DecodeText(all);
    EXPECT_EQ(kx::Utf8Length(text), 256u);
    EXPECT_EQ(kx::EncodeText(text), all);
}

TEST(TextCodec, EveryTextReadsBackAsItWasWritten) {
    const std::string bomChars = "\xC3\xAF\xC2\xBB\xC2\xBF";  // "ï»¿", the BOM's bytes as Windows-1252
    const std::string cases[] = {
        "",
        "plain",
        bomChars,
        bomChars + "Name=x\r\n",
        bomChars + bomChars,
        "\xC3\xAF\xC2\xBB",                      // "ï»": only two of the three
        "a" + bomChars,                          // not at the start
        "\xEF\xBB\xBF" "already a BOM character",  // U+FEFF itself
        bomChars + "\xE6\x97\xA5",                // with a character outside the code page
        "\xC2\x81\xC2\x9D\xE2\x82\xAC",            // undefined bytes and €
        "\xF0\x9F\x98\x80 astral",
    };
    for (const auto& text : cases)
        EXPECT_EQ(kx::DecodeText(kx::EncodeText(text)), text) << testing::PrintToString(text);

    // Random texts drawn from the characters the codec treats differently.
    const std::vector<std::string> pieces = {
        "a", " ", "\r\n", "\xC3\xAF", "\xC2\xBB", "\xC2\xBF", "\xC2\xB1", "\xC2\x81",
        "\xE2\x82\xAC", "\xC5\xB8", "\xEF\xBB\xBF", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\x7F", std::string(1, '\0'),
    };
    std::uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        for (unsigned n = next() % 6; n > 0; --n) text += pieces[next() % pieces.size()];
        EXPECT_EQ(kx::DecodeText(kx::EncodeText(text)), text) << testing::PrintToString(text);
    }
}

TEST(TextCodec, TextOutsideTheCodePageIsWrittenAsUtf8WithBom) {
    TempDir dir;
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC \xC2\xB1 \xE2\x82\xAC";  // 日本 ± €
    EXPECT_FALSE(kx::FitsWindows1252(text));
    ASSERT_TRUE(kx::WriteTextFile(dir / "jp.txt", text));
    EXPECT_EQ(kxtest::ReadBytes(dir / "jp.txt"), "\xEF\xBB\xBF" + text);
    std::string back;
    ASSERT_TRUE(kx::ReadTextFile(dir / "jp.txt", back));
    EXPECT_EQ(back, text);
}

TEST(TextCodec, ReadsAWindows1252File) {
    TempDir dir;
    kxtest::WriteBytes(dir / "tol.txt", "5 \xB1 1\r\n");
    std::string text;
    ASSERT_TRUE(kx::ReadTextFile(dir / "tol.txt", text));
    EXPECT_EQ(text, "5 \xC2\xB1 1\r\n");
}

TEST(TextCodec, BrokenUtf8InMemoryIsKeptAsLatin1) {
    // A stray 0xB1 is "±", a truncated sequence keeps its lead byte.
    EXPECT_EQ(kx::EncodeText("a\xB1" "b"), "a\xB1" "b");
    EXPECT_EQ(kx::Utf8Length("a\xB1" "b"), 3u);
    // An overlong "/" and a lone surrogate are three stray bytes each.
    EXPECT_EQ(kx::Utf8Length("\xE0\x80\xAF"), 3u);
    EXPECT_EQ(kx::Utf8Length("\xED\xA0\x80"), 3u);
    const std::string mixed = "\xE6\x97\xA5\xE6\x97";  // 日 + a cut-off character
    EXPECT_EQ(kx::DecodeText(kx::EncodeText(mixed)), "\xE6\x97\xA5\xC3\xA6\xC2\x97");
}

// Replies from servers are taken as UTF-8 only when they are well formed;
// anything else is read as Windows-1252.
TEST(TextCodec, TellsWellFormedUtf8) {
    const struct {
        const char* bytes;
        bool wellFormed;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE6\x97\xA5", true},               // 日
        {"\xF0\x9F\x98\x80", true},           // U+1F600
        {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
        {"\xC0\xAF", false},                  // overlong "/"
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},              // overlong, three bytes
        {"\xF0\x80\x80\xAF", false},          // overlong, four bytes
        {"\xED\xA0\x80", false},              // surrogate
        {"\xF4\x90\x80\x80", false},          // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE6\x97", false},                  // cut off
        {"a\xB1" "b", false},                  // a Windows-1252 byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::IsWellFormedUtf8(c.bytes), c.wellFormed) << c.bytes;
}

TEST(TextCodec, CountsAndCutsByCharacter) {
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC" "ab";  // 日本ab
    EXPECT_EQ(kx::Utf8Length(text), 4u);
    EXPECT_EQ(kx::Utf8Left(text, 1), "\xE6\x97\xA5");
    EXPECT_EQ(kx::Utf8Left(text, 3), "\xE6\x97\xA5\xE6\x9C\xAC" "a");
    EXPECT_EQ(kx::Utf8Left(text, 99), text);
}

// ---------------------------------------------------------------------------
// Strings

TEST(Strings, TrimsSpacesOnly) {
    EXPECT_EQ(kx::TrimBlanks("  \ta b\t  "), "\ta b\t");
    EXPECT_EQ(kx::TrimLeadingBlanks("  a  "), "a  ");
    EXPECT_EQ(kx::TrimTrailingBlanks("  a  "), "  a");
    EXPECT_EQ(kx::TrimBlanks("   "), "");
}

TEST(Strings, ComparesWithoutAsciiCase) {
    EXPECT_TRUE(kx::EqualsNoCase("NewSettings", "newSETTINGS"));
    EXPECT_FALSE(kx::EqualsNoCase("\xC3\x84", "\xC3\xA4"));  // Ä ä: ASCII only
    EXPECT_GT(kx::CompareNoCase("Zeta", "alpha"), 0);  // byte order would say <
    EXPECT_LT(kx::CompareNoCase("abc", "ABD"), 0);
    EXPECT_LT(kx::CompareNoCase("ab", "AB c"), 0);
    EXPECT_EQ(kx::AsciiUpper("mi\xC3\xA9x"), "MI\xC3\xA9X");
    EXPECT_EQ(kx::AsciiLower("MIX"), "mix");
}

// Names compared without regard to letter case fold exactly the letters
// file names fold: a name alike another finds the other's file, and a name
// not alike does not.
TEST(Names, FoldTheLettersFileNamesFold) {
    struct Case {
        const char *a, *b;
        bool alike;
    };
    const Case cases[] = {
        {"\xC3\x89" "ditions Soleil", "\xC3\xA9" "ditions soleil", true},  // Éditions, éditions
        {"ACME", "acme", true},
        {"\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA", true},  // ŁÓDŹ, łódź
        {"\xC5\xB8" "ves", "\xC3\xBF" "ves", true},                            // Ÿves, ÿves
        {"\xC4\xB2" "ssel", "\xC4\xB3" "ssel", true},                          // Ĳssel, ĳssel
        {"A\xC2\xB1" "B", "a\xC2\xB1" "b", true},                              // A±B
        {"Stra\xC3\x9F" "e", "STRASSE", false},  // ß has no capital of its own
        {"\xC4\xB0", "i", false},                 // İ, the dotted capital I
        {"\xCE\xA9" "mega", "\xCF\x89" "mega", false},  // Greek is not folded
        {"Eclair", "\xC3\x89" "clair", false},    // an accent makes another letter
        {"Acme", "Acme ", false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.a) + " / " + c.b;
        EXPECT_EQ(kx::EqualsFoldCase(c.a, c.b), c.alike) << what;
        EXPECT_EQ(kx::CompareFoldCase(c.a, c.b) == 0, c.alike) << what;
        EXPECT_EQ(kx::IndexOfFoldCase({"other", c.a}, c.b), c.alike ? 1 : -1) << what;
        TempDir dir;
        kxtest::WriteBytes(dir / (std::string(c.a) + ".dat"), "");
        EXPECT_EQ(kx::ResolveCase(dir.Path(), std::string(c.b) + ".dat") == dir / (std::string(c.a) + ".dat"),
                  c.alike)
            << what;
    }
    // A name of exactly that spelling is found before one only alike.
    const std::vector<std::string> both = {"Acme", "acme"};
    EXPECT_EQ(kx::IndexOfName(both, "acme"), 1);
    EXPECT_EQ(kx::IndexOfName(both, "ACME"), 0);
    EXPECT_EQ(kx::IndexOfName(both, "Acne"), -1);
}

TEST(Names, SortInTheOrderOfTheLocale) {
    const std::vector<std::string> sorted = {
        "10 Downloads", "_under",
        "\xC3\x86r\xC3\xB8",  // Ærø: Æ sorts as "ae"
        "apple", "Apple", "Eclair",
        "\xC3\xA9" "clair", "\xC3\x89" "clair",  // éclair, Éclair
        "\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lublin",  // Łódź
        "Strasse", "Stra\xC3\x9F" "e",           // Straße
        "Zulu", "\xCE\xA9" "mega",               // Ωmega: by its code, after the Latin letters
    };
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            EXPECT_LT(kx::CompareNames(sorted[i], sorted[j]), 0) << sorted[i] << " < " << sorted[j];
            EXPECT_GT(kx::CompareNames(sorted[j], sorted[i]), 0) << sorted[j] << " > " << sorted[i];
        }
    EXPECT_EQ(kx::CompareNames("\xC3\x89" "clair", "\xC3\x89" "clair"), 0);
    // Without regard to case, names alike keep their order.
    for (const auto& alike : {std::vector<std::string>{"apple", "Apple"}, std::vector<std::string>{"Apple", "apple"}}) {
        std::vector<std::string> names = {"Zulu", alike[0], "\xC3\x89" "clair", alike[1]};
        kx::SortNoCase(names);
        EXPECT_EQ(names, (std::vector<std::string>{alike[0], alike[1], "\xC3\x89" "clair", "Zulu"}));
    }
    std::vector<std::string> names = {"Apple", "Zulu"};
    EXPECT_EQ(kx::InsertSortedNoCase(names, "\xC3\x89" "clair"), 1u);
    EXPECT_EQ(kx::InsertSortedNoCase(names, "APPLE"), 1u);  // after the names alike
}

// ---------------------------------------------------------------------------
// Lines and list files

TEST(Lines, SplitsOnEveryKindOfLineEnd) {
    struct Case { std::string text; std::vector<std::string> lines; };
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(Lines, NormalizesAndJoinsWithCrLf) {
    EXPECT_EQ(kx::NormalizeLineBreaks("a\rb\nc\r\nd\n\r"), "a\r\nb\r\nc\r\nd\r\n\r\n");
    EXPECT_EQ(kx::JoinLinesCrLf({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(kx::JoinLinesCrLf({}), "");
}

TEST(ListFiles, WritesCrLfAndReadsBack) {
    TempDir dir;
    const std::vector<std::string> lines = {"first", "", "\xC2\xB1 last"};
    ASSERT_TRUE(kx::WriteListFile(dir / "list.txt", lines));
    EXPECT_EQ(kxtest::ReadBytes(dir / "list.txt"), "first\r\n\r\n\xB1 last\r\n");
    std::vector<std::string> back;
    ASSERT_TRUE(kx::ReadListFile(dir / "list.txt", back));
    EXPECT_EQ(back, lines);
    EXPECT_FALSE(kx::ReadListFile(dir / "missing.txt", back));
}

// ---------------------------------------------------------------------------
// Files

TEST(Files, TellsFilesFromDirectories) {
    TempDir dir;
    kxtest::WriteBytes(dir / "f", "x");
    EXPECT_TRUE(kx::FileExists(dir / "f"));
    EXPECT_FALSE(kx::FileExists(dir.Path()));
    EXPECT_TRUE(kx::DirectoryExists(dir.Path()));
    EXPECT_FALSE(kx::DirectoryExists(dir / "f"));
    EXPECT_TRUE(kx::CreateDir(dir / "sub"));
    EXPECT_TRUE(kx::CreateDir(dir / "sub"));  // already there is fine
    EXPECT_FALSE(kx::CreateDir(dir / "a/b"));  // one level only
    EXPECT_TRUE(kx::DirectoryWritable(dir / "sub"));
    EXPECT_FALSE(kx::DirectoryWritable(dir / "none"));
    EXPECT_TRUE(kx::RemoveFile(dir / "f"));
    EXPECT_FALSE(kxtest::Exists(dir / "f"));
    EXPECT_TRUE(kx::RemoveFile(dir / "f"));
    EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"sub"});  // no probe left
}

TEST(Files, ReadOfAMissingFileNamesThePath) {
    TempDir dir;
    std::string bytes;
    const kx::Status st = kx::ReadFileBytes(dir / "none", bytes);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message, "Unable to read " + (dir / "none"));
}

TEST(Files, AtomicSaveLeavesOnlyTheFileWithItsMode) {
    TempDir dir;
    const std::string path = dir / "data.bin";
    ASSERT_TRUE(kx::SaveFileAtomic(path, "one", 0600));
    EXPECT_EQ(FileMode(path), 0600u);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(kx::SaveFileAtomic(path, std::string("two\0three", 9)));
    EXPECT_EQ(kxtest::ReadBytes(path), std::string("two\0three", 9));
    EXPECT_EQ(FileMode(path), 0640u);  // an existing file keeps its own mode
    EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"data.bin"});
}

// What `write` returns while no file may grow beyond `bytes` (a write past
// it fails instead of raising SIGXFSZ); the limit is put back afterwards.
template <class F>
kx::Status WithFileSizeLimit(rlim_t bytes, F&& write) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return kx::Status::Error("getrlimit failed");
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        return kx::Status::Error("setrlimit failed");
    }
    const kx::Status st = write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    return st;
}

TEST(Files, FailedAtomicSaveKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir / "keep.txt";
    kxtest::WriteBytes(path, "old content");

    // A file size limit makes the write fail half way, even for root.
    const kx::Status st =
        WithFileSizeLimit(1024, [&] { return kx::SaveFileAtomic(path, std::string(8192, 'x')); });

    EXPECT_FALSE(st);
    EXPECT_EQ(st.message, "Unable to write to " + path);
    EXPECT_EQ(kxtest::ReadBytes(path), "old content");
    EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"keep.txt"});

    const std::string nowhere = dir / "no-such-dir/file.txt";
    EXPECT_EQ(kx::SaveFileAtomic(nowhere, "x").message, "Unable to write to " + nowhere);
}

TEST(Files, SaveWithLaterSyncWritesTheSameFileAndSyncsOnRequest) {
    TempDir dir;
    const std::string path = dir / "page.htm";
    kxtest::WriteBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(kx::SaveFileAtomic(path, "new page", 0600, kx::SaveSync::Later));
    ASSERT_TRUE(kx::WriteTextFile(dir / "other.htm", "\xC2\xB1", 0644, kx::SaveSync::Later));
    EXPECT_EQ(kxtest::ReadBytes(path), "new page");
    EXPECT_EQ(FileMode(path), 0640u);
    EXPECT_EQ(kxtest::ReadBytes(dir / "other.htm"), "\xB1");  // through the codec as ever
    EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"other.htm", "page.htm"}));
    EXPECT_TRUE(kx::SyncFiles({path, dir / "other.htm"}, {dir.Path()}));

    // Every path is tried; the first that fails is named.
    const std::string gone = dir / "gone.htm";
    const kx::Status st = kx::SyncFiles({path, gone, dir / "gone2"}, {dir / "nodir"});
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message, "Unable to write to " + gone);
    EXPECT_EQ(kx::SyncFiles({}, {dir / "nodir"}).message, "Unable to write to " + (dir / "nodir"));

    const std::string nowhere = dir / "no-such-dir/file.txt";
    EXPECT_EQ(kx::SaveFileAtomic(nowhere, "x", 0644, kx::SaveSync::Later).message,
              "Unable to write to " + nowhere);
}

TEST(Files, DurableAppendAddsWholeLines) {
    TempDir dir;
    struct Case {
        const char* before;  // nullptr: no file yet
        const char* after;
    };
    // A last line without its line end was cut short: it goes, the new line
    // stands on its own.
    const Case cases[] = {
        {nullptr, "new\n"},
        {"", "new\n"},
        {"a\n", "a\nnew\n"},
        {"a\nb\n", "a\nb\nnew\n"},
        {"a\nhalf", "a\nnew\n"},
        {"half", "new\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "log.journal";
        ASSERT_TRUE(kx::RemoveFile(path));
        if (c.before) kxtest::WriteBytes(path, c.before);
        EXPECT_TRUE(kx::AppendLineDurably(path, "new")) << (c.before ? c.before : "(none)");
        EXPECT_EQ(kxtest::ReadBytes(path), c.after) << (c.before ? c.before : "(none)");
    }
    // A torn tail longer than one read of the check is cut as well.
    const std::string path = dir / "log.journal";
    kxtest::WriteBytes(path, "first\n" + std::string(10000, 'x'));
    ASSERT_TRUE(kx::AppendLineDurably(path, "second"));
    EXPECT_EQ(kxtest::ReadBytes(path), "first\nsecond\n");

    // A line that would be two lines is refused and changes nothing.
    for (const char* bad : {"a\nb", "a\r", "\n"}) {
        EXPECT_EQ(kx::AppendLineDurably(path, bad).message, "Unable to write to " + path);
        EXPECT_EQ(kxtest::ReadBytes(path), "first\nsecond\n");
    }
    const std::string nowhere = dir / "no-such-dir/x.journal";
    EXPECT_EQ(kx::AppendLineDurably(nowhere, "x").message, "Unable to write to " + nowhere);
    EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"log.journal"});
}

TEST(Files, AppendCutShortIsReportedAndHealedByTheNext) {
    TempDir dir;
    const std::string path = dir / "log.journal";
    ASSERT_TRUE(kx::AppendLineDurably(path, "kept"));

    // A file size limit stops the write part way, even for root.
    const kx::Status st =
        WithFileSizeLimit(10, [&] { return kx::AppendLineDurably(path, "a line too long to fit"); });

    EXPECT_EQ(st.message, "Unable to write to " + path);
    EXPECT_EQ(kxtest::ReadBytes(path), "kept\na lin");  // torn at the limit, as a crash leaves it
    ASSERT_TRUE(kx::AppendLineDurably(path, "next"));
    EXPECT_EQ(kxtest::ReadBytes(path), "kept\nnext\n");
}

// Room reserved for later appends: taken on the disk at once, while the
// file keeps its size and bytes, so appends go on as before.
TEST(Files, ReservedAppendSpaceIsTakenWithoutChangingTheFile) {
    TempDir dir;
    constexpr std::size_t kRoom = 256 * 1024;
    struct Case {
        const char* before;  // nullptr: no file yet
    };
    for (const Case c : {Case{nullptr}, Case{""}, Case{"a\n"}}) {
        SCOPED_TRACE(c.before ? c.before : "(none)");
        const std::string path = dir / "log.journal";
        ASSERT_TRUE(kx::RemoveFile(path));
        if (c.before) kxtest::WriteBytes(path, c.before);
        ASSERT_TRUE(kx::ReserveAppendSpace(path, kRoom));
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(kxtest::ReadBytes(path), c.before ? c.before : "");
        EXPECT_GE(static_cast<std::size_t>(st.st_blocks) * 512, kRoom);
        ASSERT_TRUE(kx::AppendLineDurably(path, "next"));
        EXPECT_EQ(kxtest::ReadBytes(path), std::string(c.before ? c.before : "") + "next\n");
    }
    // Nothing that is not a plain file of its own takes it: a directory,
    // a link (its target stays as it was), a missing directory.
    ASSERT_TRUE(kx::CreateDir(dir / "sub.journal"));
    kxtest::WriteBytes(dir / "target", "kept");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.journal").c_str()), 0);
    for (const std::string& path : {dir / "sub.journal", dir / "link.journal", dir / "none/x.journal"})
        EXPECT_EQ(kx::ReserveAppendSpace(path, kRoom).message, "Unable to write to " + path);
    EXPECT_EQ(kxtest::ReadBytes(dir / "target"), "kept");
}

TEST(Files, TemporaryFilesOfKilledSavesAreRemoved) {
    TempDir dir;
    // A process id that certainly belongs to no process now.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string own = std::to_string(::getpid());

    // A temporary file as a save makes it, left behind by a save that was killed.
    std::string temp;
    const int fd = kx::CreateTempBeside(dir / "data.txt", temp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string name = fs::path(temp).filename().string();
    ASSERT_TRUE(name.starts_with(".data.txt.kxtmp-" + own + "-")) << name;
    EXPECT_EQ(FileMode(temp), 0600u);
    const std::string killed = ".data.txt.kxtmp-" + dead + name.substr(name.rfind('-'));
    ASSERT_EQ(::rename(temp.c_str(), (dir / killed).c_str()), 0);

    const std::vector<std::string> kept = {
        name,                                      // its process is this one
        ".hidden",
        ".data.txt.Ab12Cd",                        // not our form
        "data.txt.kxtmp-" + dead + "-Ab12Cd",      // no leading dot
        ".kxtmp-" + dead + "-Ab12Cd",              // no name before the mark
        ".a.kxtmp-" + dead + "-Ab12C",             // five characters
        ".a.kxtmp-" + dead + "-Ab12Cde",           // seven characters
        ".a.kxtmp-" + dead + "-Ab1.Cd",
        ".a.kxtmp-0" + dead + "-Ab12Cd",           // not a plain process id
        ".a.kxtmp--" + dead + "-Ab12Cd",
        ".a.kxtmp-" + dead + "x-Ab12Cd",
        ".a.kxtmp-0-Ab12Cd",                       // 0 would mean "my process group"
        ".a.kxtmp-" + dead + "-Ab12Cd.bak",
    };
    kxtest::WriteBytes(dir / name, "live");
    for (const auto& k : kept) kxtest::WriteBytes(dir / k, "keep");
    const std::string staleDir = ".d.kxtmp-" + dead + "-Ab12Cd";  // not a file
    ASSERT_TRUE(kx::CreateDir(dir / staleDir));
    const std::string staleLink = ".l.kxtmp-" + dead + "-Ab12Cd";
    ASSERT_EQ(::symlink((dir / ".hidden").c_str(), (dir / staleLink).c_str()), 0);

    ASSERT_TRUE(kx::RemoveStaleTempFiles(dir.Path()));
    std::vector<std::string> expected = kept;
    expected.push_back(staleDir);
    expected.push_back(staleLink);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirEntries(dir.Path()), expected);

    EXPECT_TRUE(kx::RemoveStaleTempFiles(dir / "no-such-dir"));
    const kx::Status st = kx::RemoveStaleTempFiles(dir / ".hidden");
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message, "Unable to read " + (dir / ".hidden"));
}

// ---------------------------------------------------------------------------
// INI profile files

namespace {

// A profile as written by hand on Windows.
const std::string kHandIni =
    "; Kestrix profile, tolerance \xB1" "5\r\n"
    "[General]\r\n"
    "Name = \"  Quoted Value  \"  \r\n"
    "  Count=0x1F\r\n"
    "Size=12abc\r\n"
    "Empty=\r\n"
    "Quotes=\"\"\r\n"
    "Spaced =   padded value   \r\n"
    "Single= 'Win 95' \r\n"
    "Unpaired='Win 95\"\r\n"
    "\r\n"
    "; Comment=NotAKey\r\n"
    "[ Other ]\r\n"
    "Name=other\r\n"
    "Offset=-5\r\n"
    "Flag=0\r\n"
    "[general]\r\n"
    "Name=second\r\n";

}  // namespace

TEST(IniFile, ReadsAsTheWindowsProfileFunctions) {
    TempDir dir;
    kxtest::WriteBytes(dir / "hand.ini", kHandIni);
    kx::IniFile ini(dir / "hand.ini");
    ASSERT_TRUE(ini.Load());

    struct StringCase { const char *section, *key, *def, *expected; };
    const StringCase strings[] = {
        {"general", "NAME", "d", "  Quoted Value  "},  // first section of that name wins
        {"GENERAL", "spaced", "d", "padded value"},
        {"General", "Single", "d", "Win 95"},  // single quotes go as double ones do
        {"General", "Unpaired", "d", "'Win 95\""},
        {"General", "Empty", "d", ""},
        {"General", "Quotes", "d", ""},  // a quoted empty value
        {"General", "; Comment", "d", "d"},
        {"General", "Missing", "d", "d"},
        {"other", "name", "d", "other"},
        {"Nowhere", "Name", "d", "d"},
    };
    for (const auto& c : strings)
        EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;

    struct IntCase { const char *section, *key; long def, expected; };
    const IntCase ints[] = {
        {"General", "count", 7, 31},
        {"General", "Size", 7, 7},
        {"General", "Empty", 7, 7},
        {"OTHER", "offset", 7, -5},
        {"Other", "Missing", 7, 7},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;

    EXPECT_FALSE(ini.ReadBool("Other", "Flag", true));
    EXPECT_TRUE(ini.ReadBool("General", "Count", false));
    EXPECT_TRUE(ini.ReadBool("Other", "Missing", true));

    EXPECT_TRUE(ini.ValueExists("GENERAL", "empty"));
    EXPECT_FALSE(ini.ValueExists("General", "Flag"));
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"General", "Other"}));
    EXPECT_EQ(ini.Keys("general"),
              (std::vector<std::string>{"Name", "Count", "Size", "Empty", "Quotes", "Spaced", "Single", "Unpaired"}));
}

TEST(IniFile, WritingKeepsEveryOtherByte) {
    TempDir dir;
    const std::string path = dir / "hand.ini";
    kxtest::WriteBytes(path, kHandIni);
    kx::IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    ini.WriteInteger("GENERAL", "count", 42);
    ini.WriteString("other", "New", "v w");
    ini.WriteBool("Added", "On", true);
    ini.DeleteKey("general", "SIZE");
    ASSERT_TRUE(ini.Save());

    const std::string expected =
        "; Kestrix profile, tolerance \xB1" "5\r\n"
        "[General]\r\n"
        "Name = \"  Quoted Value  \"  \r\n"
        "Count=42\r\n"
        "Empty=\r\n"
        "Quotes=\"\"\r\n"
        "Spaced =   padded value   \r\n"
        "Single= 'Win 95' \r\n"
        "Unpaired='Win 95\"\r\n"
        "\r\n"
        "; Comment=NotAKey\r\n"
        "[ Other ]\r\n"
        "Name=other\r\n"
        "Offset=-5\r\n"
        "Flag=0\r\n"
        "New=v w\r\n"
        "[general]\r\n"
        "Name=second\r\n"
        "\r\n"
        "[Added]\r\n"
        "On=1\r\n";
    EXPECT_EQ(kxtest::ReadBytes(path), expected);
}

TEST(IniFile, NewKeyGoesAfterTheLastKeyOfItsSection) {
    kx::IniFile ini;
    ini.WriteString("A", "x", "1");
    ini.WriteString("B", "y", "2");
    ini.WriteString("A", "z", "3");
    EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

TEST(IniFile, LineBreaksInValuesNeverAddLines) {
    struct Case { std::string value, stored; };
    const Case cases[] = {
        {"a\r\n[Evil]\r\nInjected=1", "a [Evil] Injected=1"},
        {"a\nb", "a b"},
        {"a\rb", "a b"},
        {"a\n\rb", "a  b"},  // two line breaks
        {"x\r\n\r\n[S]\r\nK=y", "x  [S] K=y"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "one.ini";
        ASSERT_TRUE(kx::WriteProfileString(path, "S", "K", c.value));
        const std::string once = kxtest::ReadBytes(path);
        EXPECT_EQ(once, "[S]\r\nK=" + c.stored + "\r\n") << testing::PrintToString(c.value);

        // Saving what was read back changes nothing, however often it is done.
        for (int i = 0; i < 3; ++i) {
            kx::IniFile ini(path);
            ASSERT_TRUE(ini.Load());
            ini.WriteString("S", "K", ini.ReadString("S", "K", ""));
            ASSERT_TRUE(ini.Save());
        }
        EXPECT_EQ(kxtest::ReadBytes(path), once);
        kx::IniFile ini(path);
        ASSERT_TRUE(ini.Load());
        EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
        EXPECT_EQ(ini.Keys("S"), std::vector<std::string>{"K"});
    }
}

TEST(IniFile, ValuesBetweenQuotesReadBackAsWritten) {
    struct Case { const char *value, *stored; };
    const Case cases[] = {
        {"'Win 95'", "\"'Win 95'\""},
        {"\"Win 95\"", "\"\"Win 95\"\""},
        {"\"a\" and \"b\"", "\"\"a\" and \"b\"\""},
        {" 'x' ", "\" 'x' \""},
        {"''", "\"''\""},
        {"\"\"", "\"\"\"\""},  // exactly two quotes: not an empty value
        {"'Win 95\"", "'Win 95\""},  // no pair: as it is
        {"it's", "it's"},
        {"'", "'"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "q.ini";
        ASSERT_TRUE(kx::WriteProfileString(path, "S", "K", c.value));
        EXPECT_EQ(kxtest::ReadBytes(path), std::string("[S]\r\nK=") + c.stored + "\r\n") << c.value;
        kx::IniFile ini(path);
        ASSERT_TRUE(ini.Load());
        EXPECT_EQ(ini.ReadString("S", "K", "d"), c.value);
    }
}

TEST(IniFile, WritingAMissingFileCreatesIt) {
    TempDir dir;
    const std::string path = dir / "new.ini";
    ASSERT_TRUE(kx::WriteProfileString(path, "Sec", "Key", "caf\xC3\xA9"));
    EXPECT_EQ(kxtest::ReadBytes(path), "[Sec]\r\nKey=caf\xE9\r\n");
}

TEST(IniFile, LongValuesAreCutAt1023Characters) {
    TempDir dir;
    const std::string path = dir / "long.ini";
    ASSERT_TRUE(kx::WriteProfileString(path, "S", "K", Repeat("\xC3\xA9", 1500)));  // é
    kx::IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString("S", "K", ""), Repeat("\xC3\xA9", 1023));
}

TEST(IniFile, ReportsUnwritableAndUnreadableFiles) {
    TempDir dir;
    const std::string nowhere = dir / "missing-dir/x.ini";
    kx::IniFile out(nowhere);
    ASSERT_TRUE(out.Load());  // a missing file reads as empty
    out.WriteString("S", "K", "V");
    const kx::Status st = out.Save();
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message, "Unable to write to " + nowhere);

    ASSERT_TRUE(kx::CreateDir(dir / "adir"));
    kx::IniFile in(dir / "adir");
    EXPECT_EQ(in.Load().message, "Unable to read " + (dir / "adir"));
}

TEST(IniFile, ParsesProfileIntegers) {
    struct Case { std::string text; std::optional<long> value; };
    const Case cases[] = {
        {"0x2", 2}, {"0XfF", 255}, {"-5", -5}, {"+7", 7}, {" 12 ", 12}, {"-0x10", -16},
        {std::to_string(LONG_MAX), LONG_MAX}, {std::to_string(LONG_MIN), LONG_MIN},
        {"12abc", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt},
        {"0xG", std::nullopt}, {"-", std::nullopt}, {"1 2", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"0x1FFFFFFFFFFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ParseProfileInteger(c.text), c.value) << c.text;
}

// Repeated sections and keys, odd headers and names: which line a lookup
// finds, and which line a write or delete changes.
TEST(IniFile, RepeatedSectionsAndKeysReadAndWriteTheFirst) {
    const std::string text =
        "Loose=before any section\r\n"
        "[Dup]\r\n"
        "Key=first\r\n"
        "KEY=second\r\n"
        "Other=1\r\n"
        "[Open\r\n"
        "K=open\r\n"
        "[ Trim ] trailing\r\n"
        "=no name\r\n"
        " Spaced Key =v\r\n"
        "[\xC4rger]\r\n"  // Windows-1252 on disk
        "K=umlaut\r\n"
        "[dup]\r\n"
        "Key=third\r\n"
        "OnlyHere=x\r\n";
    kx::IniFile ini;
    {
        TempDir dir;
        kxtest::WriteBytes(dir / "dup.ini", text);
        ini = kx::IniFile(dir / "dup.ini");
        ASSERT_TRUE(ini.Load());
    }

    struct Case { const char *section, *key, *expected; };
    auto check = [&ini](const char* when, std::initializer_list<Case> cases) {
        for (const auto& c : cases) {
            EXPECT_EQ(ini.ReadString(c.section, c.key, "(none)"), c.expected)
                << when << ": " << c.section << "/" << c.key;
            EXPECT_EQ(ini.ValueExists(c.section, c.key), std::string(c.expected) != "(none)")
                << when << ": " << c.section << "/" << c.key;
        }
    };
    check("as read", {
        {"DUP", "key", "first"},         // first key of the first section
        {"dup", "OnlyHere", "(none)"},   // a repeated section is never read
        {"", "Loose", "(none)"},         // keys before any section belong to none
        {"Open", "K", "open"},           // a header without "]" still names its section
        {"Trim", "", "no name"},         // text after "]" is dropped; an empty key name is a key
        {"trim", "spaced key", "v"},
        {"\xC3\x84rger", "k", "umlaut"},
        {"\xC3\xA4rger", "k", "(none)"}, // only ASCII letters match without regard to case
    });
    EXPECT_TRUE(ini.SectionExists("OPEN"));
    EXPECT_FALSE(ini.SectionExists("Loose"));
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Dup", "Open", "Trim", "\xC3\x84rger"}));
    EXPECT_EQ(ini.Keys("dup"), (std::vector<std::string>{"Key", "Other"}));
    EXPECT_EQ(ini.Keys("trim"), (std::vector<std::string>{"", "Spaced Key"}));
    EXPECT_TRUE(ini.Keys("missing").empty());

    // A write changes the first key of the first section; deleting it
    // uncovers the next one of that name.
    ini.WriteString("dup", "kEy", "written");
    check("after a write", {{"Dup", "Key", "written"}, {"dup", "OnlyHere", "(none)"}});
    ini.DeleteKey("DUP", "key");
    check("after one delete", {{"Dup", "Key", "second"}});
    ini.DeleteKey("DUP", "key");
    check("after two deletes", {{"Dup", "Key", "(none)"}, {"Dup", "Other", "1"}});
    ini.WriteString("DUP", "New", "n");
    ini.WriteString("open", "K2", "k2");
    check("after adding keys", {{"dup", "new", "n"}, {"Open", "k2", "k2"}, {"Trim", "", "no name"}});
    EXPECT_EQ(ini.Keys("Dup"), (std::vector<std::string>{"Other", "New"}));
    EXPECT_EQ(ini.Text(),
              "Loose=before any section\r\n"
              "[Dup]\r\n"
              "Other=1\r\n"
              "New=n\r\n"
              "[Open\r\n"
              "K=open\r\n"
              "K2=k2\r\n"
              "[ Trim ] trailing\r\n"
              "=no name\r\n"
              " Spaced Key =v\r\n"
              "[\xC3\x84rger]\r\n"
              "K=umlaut\r\n"
              "[dup]\r\n"
              "Key=third\r\n"
              "OnlyHere=x\r\n");

    // A copy reads its own lines, also after the original changed or went.
    kx::IniFile copy = ini;
    ini.WriteString("Dup", "Other", "changed");
    ini = kx::IniFile();
    EXPECT_EQ(copy.ReadString("dup", "other", "(none)"), "1");
}

// Reading a few keys (as a site list does for every site) answers exactly as
// the whole file does for those keys, and nothing for the others.
TEST(IniFile, ReadingSomeKeysAnswersAsTheWholeFile) {
    TempDir dir;
    const std::string dup =
        "Key=loose\r\n[Dup]\r\nKey=first\r\nKEY=second\r\n[Other]\r\nKey=other\r\n"
        "[dup]\r\nKey=third\r\nOnlyHere=x\n[\xC4rger]\rK=\xE4\r\n";
    struct Case {
        const std::string* text;
        const char* section;
        std::vector<std::string_view> keys;
        const char* notAsked;  // a key of the section left out: it reads as missing
    };
    const Case cases[] = {
        {&kHandIni, "general", {"NAME", "count", "Empty", "; Comment", "Missing", "spaced"}, "Size"},
        {&kHandIni, "OTHER", {"offset", "Flag", "name"}, nullptr},
        {&kHandIni, "Nowhere", {"Name"}, nullptr},
        {&dup, "DUP", {"key", "onlyhere"}, nullptr},  // the first section of the name, its first key
        {&dup, "other", {"missing"}, "Key"},
        {&dup, "\xC3\x84rger", {"k"}, nullptr},       // lone CR line ends, Windows-1252 values
        {&dup, "", {"Key"}, nullptr},                  // keys before any section belong to none
    };
    for (const auto& c : cases) {
        kxtest::WriteBytes(dir / "f.ini", *c.text);
        kx::IniFile whole(dir / "f.ini"), some(dir / "f.ini");
        ASSERT_TRUE(whole.Load());
        ASSERT_TRUE(some.LoadKeys(c.section, c.keys));
        for (std::string_view key : c.keys)
            EXPECT_EQ(some.ReadString(c.section, key, "(none)"), whole.ReadString(c.section, key, "(none)"))
                << c.section << "/" << key;
        if (c.notAsked) {
            EXPECT_TRUE(whole.ValueExists(c.section, c.notAsked)) << c.section;
            EXPECT_FALSE(some.ValueExists(c.section, c.notAsked)) << c.section;
        }
    }
    EXPECT_EQ(kx::IniFile(dir / "f.ini").ReadString("Dup", "Key", "?"), "?");  // nothing loaded yet

    // What was read in part is never saved over the file.
    kx::IniFile some(dir / "f.ini");
    const std::vector<std::string_view> key{"Key"};
    ASSERT_TRUE(some.LoadKeys("Dup", key));
    some.WriteString("Dup", "Key", "changed");
    EXPECT_FALSE(some.Save());
    EXPECT_EQ(kxtest::ReadBytes(dir / "f.ini"), dup);
    // A missing file reads as empty, as with Load.
    kx::IniFile missing(dir / "none.ini");
    EXPECT_TRUE(missing.LoadKeys("Dup", key));
    EXPECT_FALSE(missing.ValueExists("Dup", "Key"));
}

// ---------------------------------------------------------------------------
// Per-user store

TEST(UserSettingsStore, WritesOwnerOnlyFileAndReadsBack) {
    TempDir dir;
    const std::string path = dir / "cfg/Talvoro/Kestrix.ini";
    kx::UserSettingsStore store(path);
    EXPECT_EQ(store.ReadString("Missing", "def"), "def");
    ASSERT_TRUE(store.WriteString("First", "1"));
    ASSERT_TRUE(store.WriteString("Second", "two"));
    ASSERT_TRUE(store.WriteString("First", "one"));
    EXPECT_EQ(kx::UserSettingsStore(path).ReadString("First"), "one");
    EXPECT_EQ(store.ReadString("second"), "two");
    EXPECT_EQ(FileMode(path), 0600u);
    EXPECT_EQ(kxtest::ReadBytes(path), "[NewSettings]\r\nFirst=one\r\nSecond=two\r\n");
}

TEST(UserSettingsStore, AStoreOthersCouldReadBecomesOwnerOnly) {
    TempDir dir;
    const std::string path = dir / "Kestrix.ini";
    kxtest::WriteBytes(path, "[NewSettings]\r\nOld=kept\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    kx::UserSettingsStore store(path);
    kx::SecretBox box(store);
    std::string sealed;
    ASSERT_TRUE(box.Protect("secret", sealed));  // writes the key into the store
    EXPECT_EQ(FileMode(path), 0600u);
    EXPECT_EQ(store.ReadString("Old"), "kept");
    EXPECT_EQ(store.ReadString(kx::SecretBox::kKeyName).size(), 64u);

    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_TRUE(store.WriteString("Other", "x"));
    EXPECT_EQ(FileMode(path), 0600u);
    EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"Kestrix.ini"});
}

TEST(UserSettingsStore, DefaultPathFollowsXdgConfigHome) {
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/etc/xdg-test");
        EXPECT_EQ(kx::UserSettingsStore::DefaultPath(), "/etc/xdg-test/Talvoro/Kestrix.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(kx::UserSettingsStore::DefaultPath(), "/home/tester/.config/Talvoro/Kestrix.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(kx::UserSettingsStore().Path(), "/home/tester/.config/Talvoro/Kestrix.ini");
    }
}

// Without HOME the home comes from the password database, never from a
// shared folder.
TEST(UserDirs, HomeWithoutHomeIsThePasswordDatabases) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    {
        ScopedEnv home("HOME", nullptr);
        EXPECT_EQ(kx::HomeDirectory(), pw->pw_dir);
    }
    {
        ScopedEnv home("HOME", "");
        EXPECT_EQ(kx::HomeDirectory(), pw->pw_dir);
    }
    ScopedEnv home("HOME", "/home/tester");
    EXPECT_EQ(kx::HomeDirectory(), "/home/tester");
}

// The private folder of per-session files: $XDG_RUNTIME_DIR when it is the
// user's alone, else $TMPDIR/kestrix-UID, made private; a folder another
// user made first, a link or an open folder is refused.
TEST(UserDirs, RuntimeFolderIsTheUsersAlone) {
    const passwd* nobody = ::getpwnam("nobody");
    const bool canChown = ::geteuid() == 0 && nobody;
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        bool withRuntime;        // XDG_RUNTIME_DIR = <dir>/run
        const char* expectPath;  // relative to the test folder; "" = refused
        const char* problem;     // part of the refusal
        bool needsChown;
    };
    const auto mk = [](const std::string& p, mode_t mode) {
        fs::create_directories(p);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    };
    const std::string own = "tmp/kestrix-" + uid;
    const Case cases[] = {
        {"private runtime folder", [&](const TempDir& d) { mk(d / "run", 0700); }, true, "run", "", false},
        {"runtime folder open to others falls back",
         [&](const TempDir& d) { mk(d / "run", 0755); mk(d / "tmp", 01777); }, true, own.c_str(), "", false},
        {"no runtime folder: made private", [&](const TempDir& d) { mk(d / "tmp", 01777); }, false, own.c_str(), "",
         false},
        {"fallback folder open to others", [&](const TempDir& d) { mk(d / own, 0777); }, false, "",
         "is open to other users (mode 0777", false},
        {"fallback folder is a link",
         [&](const TempDir& d) {
             mk(d / "elsewhere", 0700);
             mk(d / "tmp", 01777);
             fs::create_directory_symlink(d / "elsewhere", d / own);
         },
         false, "", "is a link", false},
        {"fallback folder made first by another user",
         [&](const TempDir& d) {
             mk(d / own, 0700);
             if (nobody) {
                 ASSERT_EQ(::chown((d / own).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
             }
         },
         false, "", "belongs to nobody", true},
        {"runtime folder of another user falls back",
         [&](const TempDir& d) {
             mk(d / "run", 0700);
             if (nobody) {
                 ASSERT_EQ(::chown((d / "run").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
             }
             mk(d / "tmp", 01777);
         },
         true, own.c_str(), "", true},
    };
    for (const auto& c : cases) {
        if (c.needsChown && !canChown) continue;  // needs root to hand a folder to another user
        TempDir d;
        c.prepare(d);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.withRuntime ? (d / "run").c_str() : nullptr);
        ScopedEnv tmp("TMPDIR", (d / "tmp").c_str());
        const kx::PrivateDir got = kx::UserRuntimeDir();
        if (*c.expectPath) {
            EXPECT_EQ(got.path, d / c.expectPath) << c.name << ": " << got.problem;
            EXPECT_EQ(FileMode(got.path), 0700u) << c.name;
        } else {
            EXPECT_EQ(got.path, "") << c.name;
            EXPECT_NE(got.problem.find(d / own), std::string::npos) << c.name << ": " << got.problem;
            EXPECT_NE(got.problem.find(c.problem), std::string::npos) << c.name << ": " << got.problem;
        }
    }
}

// ---------------------------------------------------------------------------
// Secrets

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::Base64Encode(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(kx::Base64Decode(c.text), std::optional<std::string>(c.bytes)) << c.text;
    }
    // Every byte value, and the last two characters of the alphabet.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(kx::Base64Decode(kx::Base64Encode(all)), all);
    EXPECT_EQ(kx::Base64Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecodingRefusesAllButTheCanonicalForm) {
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Z===", "Zg==Zg==", "Z=g=", "Zm9v\r\nYmFy", "Zm 9v", "Zm9-",
                            "Zm9_", "Zh==", "Zm9=", "===="}) {
        EXPECT_EQ(kx::Base64Decode(bad), std::nullopt) << bad;
    }
}

TEST(Base64, LinesHold76CharactersEndedByCrLf) {
    EXPECT_EQ(kx::Base64Lines(""), "");
    EXPECT_EQ(kx::Base64Lines("foobar"), "Zm9vYmFy\r\n");
    const std::string bytes(57 * 2 + 1, 'x');  // 57 bytes make 76 characters
    const std::string text = kx::Base64Lines(bytes);
    const std::vector<std::string> lines = kx::SplitLines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 76u);
    EXPECT_EQ(lines[1].size(), 76u);
    EXPECT_EQ(lines[2], "eA==");
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::string joined;
    for (const auto& line : lines) joined += line;
    EXPECT_EQ(kx::Base64Decode(joined), bytes);
}

TEST(SecretBox, ProtectsAndReveals) {
    TempDir dir;
    kx::UserSettingsStore store(dir / "store.ini");
    kx::SecretBox box(store);
    const std::string plain = "hunter2 \xC2\xB1 \xE6\x97\xA5";

    std::string a, b, back;
    ASSERT_TRUE(box.Protect(plain, a));
    ASSERT_TRUE(box.Protect(plain, b));
    EXPECT_TRUE(kx::SecretBox::IsProtected(a));
    EXPECT_EQ(a.find("hunter2"), std::string::npos);
    EXPECT_NE(a, b);  // a fresh nonce every time
    EXPECT_EQ(store.ReadString(kx::SecretBox::kKeyName).size(), 64u);

    // Another box over the same store finds the same key.
    kx::UserSettingsStore sameStore(dir / "store.ini");
    kx::SecretBox other(sameStore);
    ASSERT_TRUE(other.Reveal(a, back));
    EXPECT_EQ(back, plain);
    ASSERT_TRUE(other.Reveal(b, back));
    EXPECT_EQ(back, plain);

    ASSERT_TRUE(box.Protect("", a));
    EXPECT_EQ(a, "");
    ASSERT_TRUE(box.Reveal("plain old password", back));
    EXPECT_EQ(back, "plain old password");
}

TEST(SecretBox, RefusesTamperedValuesAndMissingKeys) {
    TempDir dir;
    kx::UserSettingsStore store(dir / "store.ini");
    kx::SecretBox box(store);
    std::string sealed, out;
    ASSERT_TRUE(box.Protect("secret", sealed));

    // Flipping the lowest bit of each base64 digit also reaches the bits
    // that padding leaves unused.
    const std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = std::string_view(kx::SecretBox::kPrefix).size();
    for (std::size_t i = start; i < sealed.size(); ++i) {
        std::string bad = sealed;
        const auto d = digits.find(bad[i]);
        bad[i] = d == std::string_view::npos ? 'A' : digits[d ^ 1];
        out = "stale";
        const kx::Status st = box.Reveal(bad, out);
        EXPECT_FALSE(st) << "position " << i;
        EXPECT_EQ(st.message, "The stored secret cannot be read");
        EXPECT_EQ(out, "");
    }
    EXPECT_FALSE(box.Reveal(sealed.substr(0, sealed.size() - 4), out));

    kx::UserSettingsStore emptyStore(dir / "other.ini");
    kx::SecretBox keyless(emptyStore);
    const kx::Status st = keyless.Reveal(sealed, out);
    EXPECT_EQ(st.message, "The stored secret cannot be read");
    EXPECT_FALSE(kxtest::Exists(dir / "other.ini"));  // revealing never makes a key
}

// ---------------------------------------------------------------------------
// Clock

TEST(Clock, FormatsAFixedTimeWithSetFormats) {
  {
    ScopedEnv tz("TZ", "UTC");
    ::tzset();
    // 1700000000 s after the epoch is Tuesday 2023-11-14 22:13:20 UTC.
    const kx::Clock::TimePoint t{std::chrono::seconds(1700000000)};
    auto fixed = std::make_shared<kx::FixedClock>(t);
    fixed->SetFormats("%d.%m.%Y", "%H:%M:%S");
    kx::SetClock(fixed);

    kx::Clock& clock = kx::TheClock();
    EXPECT_EQ(clock.FormatShortDate(clock.Now()), "14.11.2023");
    EXPECT_EQ(clock.FormatLongTime(clock.Now()), "22:13:20");
    EXPECT_EQ(clock.Format(t, "%A %j"), "Tuesday 318");
    EXPECT_EQ(clock.Format(t, ""), "");
    EXPECT_EQ(clock.LocalTime(t).tm_hour, 22);

    kx::SetClock(nullptr);
    EXPECT_NE(kx::TheClock().Now(), t);
    // The unset formats never fall back to the two-digit year of the C locale.
    EXPECT_NE(kx::TheClock().ShortDateFormat(), "%m/%d/%y");
    EXPECT_FALSE(kx::TheClock().LongTimeFormat().empty());
  }
    ::tzset();  // back to the zone the process started with
}

// ---------------------------------------------------------------------------
// File names without regard to letter case

namespace {

// Collects what the resolver tells while it lives.
struct NoticeLog {
    std::vector<std::string> notices;
    NoticeLog() {
        kx::SetFileCaseNoticeSink([this](const std::string& n) { notices.push_back(n); });
    }
    ~NoticeLog() { kx::SetFileCaseNoticeSink(nullptr); }
};

// Sets a directory's time stamp well into the past, so a listing of it is
// one the resolver keeps.
void MakeStill(const std::string& dir) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0) << dir;
}

}  // namespace

TEST(FileCase, FindsTheEntryWhoseNameDiffersOnlyInCase) {
    struct Case {
        const char* what;
        std::vector<std::string> onDisk;  // a name ending with "/" is a directory
        std::string wanted;
        std::string found;
        std::size_t notices;
    };
    const Case cases[] = {
        {"exact", {"Sites.dat", "other.dat"}, "Sites.dat", "Sites.dat", 0},
        {"other case", {"SITES.DAT"}, "Sites.dat", "SITES.DAT", 0},
        {"blank in the name", {"acme files Cat1.cat"}, "Acme Files Cat1.cat", "acme files Cat1.cat", 0},
        {"several: the exact one wins", {"a4.dat", "A4.dat", "A4.DAT"}, "A4.dat", "A4.dat", 0},
        {"several: first in byte order", {"acme.ini", "Acme.INI", "ACME.ini"}, "AcMe.ini", "ACME.ini", 1},
        {"no match: the name as built", {"Sites.dat.bak", "Site.dat"}, "Sites.dat", "Sites.dat", 0},
        {"Latin-1 and Latin Extended-A letters", {"CAF\xC3\x89 \xC5\xB8 \xC4\x80\xC5\x81\xC5\xBD.dat"},
         "caf\xC3\xA9 \xC3\xBF \xC4\x81\xC5\x82\xC5\xBE.dat", "CAF\xC3\x89 \xC5\xB8 \xC4\x80\xC5\x81\xC5\xBD.dat", 0},
        {"signs are not letters", {"\xC3\x97.dat"}, "\xC3\xB7.dat", "\xC3\xB7.dat", 0},  // × is not ÷
        {"sharp s has no capital", {"STRASSE.dat"}, "stra\xC3\x9F" "e.dat", "stra\xC3\x9F" "e.dat", 0},
        {"a directory", {"Data/"}, "data/", "Data/", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& n : c.onDisk) {
            if (n.back() == '/')
                fs::create_directory(dir / n);
            else
                kxtest::WriteBytes(dir / n, "x");
        }
        NoticeLog log;
        EXPECT_EQ(kx::ResolveCase(dir.Path(), c.wanted), dir / c.found);
        // The same without the directory's final "/", and asked again: said once.
        EXPECT_EQ(kx::ResolveCase(dir.Path().substr(0, dir.Path().size() - 1), c.wanted), dir / c.found);
        EXPECT_EQ(log.notices.size(), c.notices);
        if (c.notices) {
            EXPECT_NE(log.notices[0].find("\"" + c.found + "\""), std::string::npos) << log.notices[0];
            EXPECT_NE(log.notices[0].find(dir.Path()), std::string::npos) << log.notices[0];
        }
    }
}

TEST(FileCase, PassesOverTheFileOfAnotherListedName) {
    TempDir dir;
    kxtest::WriteBytes(dir / "acme.dat", "x");
    kxtest::WriteBytes(dir / "ACME.DAT", "x");
    const std::vector<std::string> both = {"acme", "Acme"}, one = {"Acme"};
    NoticeLog log;
    // "acme.dat" is the file of "acme"; "ACME.DAT" belongs to no listed name.
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "Acme.dat", kx::TakenByOtherListed(both, "Acme", ".dat")),
              dir / "ACME.DAT");
    fs::remove(dir / "ACME.DAT");
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "Acme.dat", kx::TakenByOtherListed(both, "Acme", ".dat")),
              dir / "Acme.dat");
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "Acme.dat", kx::TakenByOtherListed(one, "Acme", ".dat")),
              dir / "acme.dat");
    EXPECT_TRUE(log.notices.empty());
}

TEST(FileCase, ResolvesEachPartOfAPath) {
    TempDir dir;
    kxtest::WriteBytes(dir / "SITES/Updates/List.TXT", "x");
    EXPECT_EQ(kx::ResolveCasePath(dir.Path(), "sites/updates/"), dir / "SITES/Updates/");
    EXPECT_EQ(kx::ResolveCasePath(dir.Path(), "sites/updates/list.txt"), dir / "SITES/Updates/List.TXT");
    // A part that is not there takes the name as built; those before it stay found.
    EXPECT_EQ(kx::ResolveCasePath(dir.Path(), "sites/new/x.txt"), dir / "SITES/new/x.txt");
}

// Listings since `from`, less those that only confirm the program's own
// changes (at most one per second of them, which a slow run may reach).
std::uint64_t ListingsSince(const kx::FileCaseCounts& from) {
    const kx::FileCaseCounts now = kx::FileCaseStats();
    return (now.listings - from.listings) - (now.confirmations - from.confirmations);
}

TEST(FileCase, OwnChangesKeepTheListingAndOnlyAForeignChangeReadsItAgain) {
    TempDir dir;
    for (const char* name : {"Sites.dat", "Acme.ini", "Gone.ini", "Old.ini"})
        ASSERT_TRUE(kx::SaveFileAtomic(dir / name, "x"));
    MakeStill(dir.Path());
    kx::FileCaseCounts start = kx::FileCaseStats();
    ASSERT_EQ(kx::ResolveCase(dir.Path(), "ACME.INI"), dir / "Acme.ini");
    EXPECT_EQ(ListingsSince(start), 1u);

    // The program's own create, save over, delete, rename and new folder.
    start = kx::FileCaseStats();
    ASSERT_TRUE(kx::SaveFileAtomic(dir / "New.ini", "x"));
    ASSERT_TRUE(kx::SaveFileAtomic(dir / "Acme.ini", "y"));
    ASSERT_TRUE(kx::RemoveFile(dir / "Gone.ini"));
    std::string temp;
    const int fd = kx::CreateTempBeside(dir / "Renamed.ini", temp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kx::FinishTempFile(fd, temp, dir / "Renamed.ini"));
    ASSERT_TRUE(kx::PutTempInPlace(temp, dir / "Renamed.ini"));
    kx::FileTransaction moves(dir.Path(), dir / "journal");
    moves.Add(dir / "Old.ini", dir / "Moved.ini", dir / "kept");
    ASSERT_TRUE(moves.Commit());
    ASSERT_TRUE(moves.Apply());
    ASSERT_TRUE(moves.Finish());
    ASSERT_TRUE(kx::CreateDir(dir / "Data"));
    const struct {
        const char* wanted;
        std::string found;
    } answers[] = {
        {"new.INI", dir / "New.ini"},         {"acme.ini", dir / "Acme.ini"},
        {"GONE.ini", dir / "GONE.ini"},       {"renamed.INI", dir / "Renamed.ini"},
        {"MOVED.INI", dir / "Moved.ini"},     {"old.INI", dir / "old.INI"},
        {"data/", dir / "Data/"},             {"JOURNAL", dir / "JOURNAL"},
        {"sites.DAT", dir / "Sites.dat"},     {"Missing.ini", dir / "Missing.ini"},
    };
    for (int round = 0; round < 20; ++round)
        for (const auto& a : answers) ASSERT_EQ(kx::ResolveCase(dir.Path(), a.wanted), a.found) << round;
    EXPECT_EQ(ListingsSince(start), 0u);
    EXPECT_LE(kx::FileCaseStats().confirmations - start.confirmations, 1u);

    // Someone else's file. Setting the time stamps back stands for any
    // change of theirs that is not in the same clock tick as our last one.
    kxtest::WriteBytes(dir / "FOREIGN.ini", "x");
    MakeStill(dir.Path());
    start = kx::FileCaseStats();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(kx::ResolveCase(dir.Path(), "foreign.ini"), dir / "FOREIGN.ini");
        ASSERT_EQ(kx::ResolveCase(dir.Path(), "NEW.ini"), dir / "New.ini");
    }
    EXPECT_EQ(ListingsSince(start), 1u);
    // Changed by someone else between two changes of ours: the second does
    // not pass their change off as its own.
    ASSERT_TRUE(kx::SaveFileAtomic(dir / "Mine.ini", "x"));
    fs::rename(dir / "FOREIGN.ini", dir / "Theirs.ini");
    MakeStill(dir.Path());
    start = kx::FileCaseStats();
    ASSERT_TRUE(kx::SaveFileAtomic(dir / "Mine2.ini", "x"));
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "THEIRS.ini"), dir / "Theirs.ini");
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "foreign.INI"), dir / "foreign.INI");
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "mine2.INI"), dir / "Mine2.ini");
    EXPECT_GE(ListingsSince(start), 1u);
}

// Runs of several sites at once save and look up from several threads.
TEST(FileCase, SavesAndLookupsFromSeveralThreadsAgree) {
    TempDir dir;
    MakeStill(dir.Path());
    ASSERT_EQ(kx::ResolveCase(dir.Path(), "none"), dir / "none");
    constexpr int kThreads = 6, kFiles = 60;
    std::vector<std::string> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFiles && wrong[t].empty(); ++i) {
                const std::string name = "T" + std::to_string(t) + "-File" + std::to_string(i) + ".ini";
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                if (kx::ResolveCase(dir.Path(), lower) != dir / lower) wrong[t] = "before the save: " + name;
                if (!kx::SaveFileAtomic(dir / name, "x")) wrong[t] = "save: " + name;
                if (kx::ResolveCase(dir.Path(), lower) != dir / name) wrong[t] = "after the save: " + name;
                if (i % 3 == 0) {
                    if (!kx::RemoveFile(dir / name)) wrong[t] = "remove: " + name;
                    if (kx::ResolveCase(dir.Path(), lower) != dir / lower) wrong[t] = "after the remove: " + name;
                }
            }
        });
    for (auto& th : threads) th.join();
    for (const auto& w : wrong) EXPECT_EQ(w, "");
}

TEST(FileCase, AListingNeverGivesAStaleAnswer) {
    TempDir dir;
    kxtest::WriteBytes(dir / "Sites.dat", "x");
    MakeStill(dir.Path());
    ASSERT_EQ(kx::ResolveCase(dir.Path(), "SITES.DAT"), dir / "Sites.dat");
    ASSERT_EQ(kx::ResolveCase(dir.Path(), "User_Sites.dat"), dir / "User_Sites.dat");

    // Renamed: the new name is found.
    fs::rename(dir / "Sites.dat", dir / "sites.DAT");
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "SITES.DAT"), dir / "sites.DAT");
    // Added after a lookup that found nothing.
    MakeStill(dir.Path());
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "User_Sites.dat"), dir / "User_Sites.dat");
    kxtest::WriteBytes(dir / "USER_SITES.DAT", "x");
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "User_Sites.dat"), dir / "USER_SITES.DAT");
    // Removed: the name as built again.
    MakeStill(dir.Path());
    ASSERT_EQ(kx::ResolveCase(dir.Path(), "User_Sites.dat"), dir / "USER_SITES.DAT");
    fs::remove(dir / "USER_SITES.DAT");
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "User_Sites.dat"), dir / "User_Sites.dat");
    // Renamed within the same time stamp of the directory: the answer that
    // is gone is not given.
    MakeStill(dir.Path());
    ASSERT_EQ(kx::ResolveCase(dir.Path(), "sites.dat"), dir / "sites.DAT");
    fs::rename(dir / "sites.DAT", dir / "SITES.dat");
    MakeStill(dir.Path());
    EXPECT_EQ(kx::ResolveCase(dir.Path(), "sites.dat"), dir / "SITES.dat");
}
