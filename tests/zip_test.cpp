// Tests of the zip helpers: archives are made, extended and read back, and
// every failure names the file at fault.
#include "support/TestSupport.h"
#include "platform/Status.h"
#include "platform/ZipArchive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

using kxtest::TempDir;

namespace {

std::vector<std::string> Entries(const std::string& archive) {
    std::vector<std::string> names;
    const kx::Status st = kx::ZipList(archive, names);
    EXPECT_TRUE(st.ok) << st.message;
    std::sort(names.begin(), names.end());
    return names;
}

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
    if (!za) return -1;
    zip_stat_t st;
    zip_stat_init(&st);
    const int method = zip_stat(za, name.c_str(), 0, &st) == 0 ? st.comp_method : -1;
    zip_discard(za);
    return method;
}

// Bytes that compress, with every byte value in them.
std::string Sample(int seed) {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += static_cast<char>((i * seed) % 7 == 0 ? i % 256 : 'a' + seed);
    return s;
}

TEST(Zip, CreateHoldsEachFileUnderItsBaseNameDeflated) {
    TempDir dir;
    const std::string pad = dir / "in/one/kestrix.xml";
    const std::string bin = dir / "in/two/setup.exe";
    kxtest::WriteBytes(pad, Sample(3));
    kxtest::WriteBytes(bin, Sample(5));
    const std::string archive = dir / "out.zip";

    const kx::Status st = kx::ZipCreate(archive, {pad, bin});

    ASSERT_TRUE(st.ok) << st.message;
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

TEST(Zip, CreateWithoutFilesMakesAnEmptyArchive) {
    TempDir dir;
    const std::string archive = dir / "out.zip";
    kxtest::WriteBytes(dir / "old.txt", "old");
    ASSERT_TRUE(kx::ZipCreate(archive, {dir / "old.txt"}).ok);

    const kx::Status st = kx::ZipCreate(archive, {});

    ASSERT_TRUE(st.ok) << st.message;
    ASSERT_TRUE(kxtest::Exists(archive));
    EXPECT_EQ(Entries(archive), std::vector<std::string>{});
}

TEST(Zip, AddKeepsOtherEntriesAndReplacesOnesOfTheSameName) {
    TempDir dir;
    const std::string archive = dir / "out.zip";
    kxtest::WriteBytes(dir / "a.txt", "first a");
    kxtest::WriteBytes(dir / "b.txt", "b");
    ASSERT_TRUE(kx::ZipCreate(archive, {dir / "a.txt", dir / "b.txt"}).ok);
    kxtest::WriteBytes(dir / "newer/a.txt", "second a");
    kxtest::WriteBytes(dir / "c.txt", Sample(7));

    const kx::Status st = kx::ZipAdd(archive, {dir / "c.txt", dir / "newer/a.txt"});

    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(Entries(archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Entry(archive, "a.txt"), "second a");
    EXPECT_EQ(Entry(archive, "b.txt"), "b");
    EXPECT_EQ(Entry(archive, "c.txt"), Sample(7));
    EXPECT_EQ(Method(archive, "c.txt"), ZIP_CM_DEFLATE);
}

TEST(Zip, AMissingInputIsNamedAndTheArchiveLeftAlone) {
    for (const bool add : {false, true}) {
        SCOPED_TRACE(add ? "ZipAdd" : "ZipCreate");
        TempDir dir;
        const std::string archive = dir / "out.zip";
        kxtest::WriteBytes(dir / "a.txt", "a");
        ASSERT_TRUE(kx::ZipCreate(archive, {dir / "a.txt"}).ok);
        const std::string before = kxtest::ReadBytes(archive);
        const std::string missing = dir / "gone.txt";

        const kx::Status st = add ? kx::ZipAdd(archive, {dir / "a.txt", missing})
                                  : kx::ZipCreate(archive, {dir / "a.txt", missing});

        EXPECT_FALSE(st.ok);
        EXPECT_EQ(st.message, "Unable to read " + missing);
        EXPECT_EQ(kxtest::ReadBytes(archive), before);
    }
}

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

    std::string bytes = "stale";
    std::vector<std::string> names{"stale"};
    const kx::Status noEntry = kx::ZipRead(archive, "b.txt", bytes);
    EXPECT_FALSE(noEntry.ok);
    EXPECT_NE(noEntry.message.find("b.txt"), std::string::npos) << noEntry.message;
    EXPECT_EQ(bytes, "");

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

}  // namespace
