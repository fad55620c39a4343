// Tests of the site data update against a static-file server on 127.0.0.1
// (tests/servers/file_server.py): archives built here with libzip are
// downloaded, checked, unpacked and installed into a scratch workspace.
#include "support/LocalServer.h"
#include "support/NetEnvironment.h"
#include "support/TestSupport.h"
#include "platform/FileCase.h"
#include "platform/TextFiles.h"
#include "platform/IniFile.h"
#include "services/DataUpdate.h"
#include "workspace/SimtelPassword.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kxtest::LocalServer;
using kxtest::ReadBytes;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// compare clamps the range to the text's length, so a text shorter than the prefix compares
// unequal and the answer is false; it does not throw.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
// An empty part is found at position 0 of any text, so a case table that looks for a cause has to
// name a non-empty one to prove anything.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Bytes that do not shrink much, so an archive of them has a known size
// and a payload that can be found in it.
std::string Filler(const std::string& tag, std::size_t size) {
    // The seed is fixed, so the same tag and size give the same bytes on each call. Tests rely on
    // that when they build the expected content a second time instead of keeping it.
    std::string out;
    // The seed must not be zero: shifts and exclusive-ors of zero stay zero, and the filler would
    // be one repeated letter.
    unsigned x = 2463534242u;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += static_cast<char>('A' + x % 26);
    }
    // The tag replaces the first letters instead of adding to them, so the result is exactly
    // `size` long: "script" with 6000 gives 6 tag bytes and 5994 letters. The size must not be
    // smaller than the tag, or substr throws.
    return tag + out.substr(tag.size());
}

struct Entry {
    std::string name;  // as stored; a name ending with "/" is a directory
    std::string bytes;
    bool deflate = false;
};

// An archive holding the entries under exactly their names, uncompressed
// unless an entry asks to be deflated.
void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
    // The folder is made here, so callers can name paths in folders that do not exist yet, such as
    // "picks/". The function returns void because the ASSERT macros need it; a failed one leaves
    // only this function, and the calling test goes on.
    fs::create_directories(fs::path(path).parent_path());
    int error = 0;
    // ZIP_TRUNCATE drops whatever archive is at the path, so a test can write the same file again
    // in a loop without entries of the previous round staying in it.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr) << path;
    for (const auto& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            // libzip puts the closing slash on a directory name itself, so the name is handed over
            // without it and is stored as "data/" again.
            ASSERT_GE(zip_dir_add(za, e.name.substr(0, e.name.size() - 1).c_str(), 0), 0) << e.name;
            continue;
        }
        // The last argument, 0, leaves the buffer with the caller: libzip reads the bytes only in
        // zip_close. That is why the loop takes each entry by reference; a copy made per round
        // would be gone by the time the archive is written.
        zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        ASSERT_NE(src, nullptr);
        // The overwrite flag replaces an entry of exactly the same name. Names that differ in
        // letter case, such as "a.ini" and "A.INI", stay two entries, which the tests of folded
        // names need.
        const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(za);
        // Stored entries keep their bytes as they are in the archive file, so a test can search
        // the file for a payload and damage it at a known place.
        ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                           e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0),
                  0);
    }
    // The archive is written only here, so errors in reading the sources or writing the file show
    // up at this call. When zip_close fails the handle stays valid, so its error text can still be
    // read for the message.
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

// Every file under a directory (relative path → bytes), directories as
// "name/" → "".
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // The slash at the end of a directory's key keeps an empty folder apart from an empty file of
    // the same name, so comparing two snapshots also notices a folder that appeared or vanished.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_directory()) out[rel + "/"] = "";
        else out[rel] = ReadBytes(e.path().string());
    }
    return out;
}

// The paths whose presence or bytes differ between two snapshots (short
// enough to print, where a snapshot of large files is not).
std::set<std::string> Changed(const std::map<std::string, std::string>& a,
                              const std::map<std::string, std::string>& b) {
    // The first loop finds paths that b lacks or holds with other bytes, the second those that
    // only b has. With a = {x: 1, y: 2} and b = {y: 3, z: 4} the result is {x, y, z}; equal
    // snapshots give an empty set.
    std::set<std::string> out;
    for (const auto& [path, bytes] : a)
        if (auto it = b.find(path); it == b.end() || it->second != bytes) out.insert(path);
    for (const auto& [path, bytes] : b)
        if (!a.count(path)) out.insert(path);
    return out;
}

// Looks at one level only and follows links: folders are skipped, and so is a link whose target is
// missing. A test that cares about a link must ask for it separately.
std::set<std::string> FileNames(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out.insert(e.path().filename().string());
    return out;
}

// What an update reported through its progress calls.
struct Recorder {
    std::vector<std::string> statuses;
    // Bytes received so far, with the size expected at that moment; the latter is
    // kx::kUnknownUpdateSize when the server announced none.
    std::vector<std::pair<std::uint64_t, std::int64_t>> received;
    std::vector<std::pair<int, int>> unpacked;
    // Must be set before Progress() is called, which copies it; a later change does not reach an
    // update already given its progress object.
    kx::AbortCheck abort;

    // The callbacks hold a pointer to this recorder, so it has to stay in place and outlive the
    // update that uses them. Calling it again on the same recorder appends to the lists already
    // collected.
    kx::UpdateProgress Progress() {
        kx::UpdateProgress p;
        p.onStatus = [this](const std::string& s) { statuses.push_back(s); };
        p.onReceived = [this](std::uint64_t n, std::int64_t e) { received.emplace_back(n, e); };
        p.onUnpack = [this](int step, int total) { unpacked.emplace_back(step, total); };
        p.abort = abort;
        return p;
    }
    // The statuses with the run of "Received" lines taken out (checked on
    // their own).
    std::vector<std::string> WithoutReceived() const {
        // How many "Received" lines there are depends on the pieces in which the reply arrives.
        // With them removed, the rest can be compared as one exact list.
        std::vector<std::string> out;
        for (const auto& s : statuses)
            if (!StartsWith(s, "Received ")) out.push_back(s);
        return out;
    }
    std::vector<std::string> ReceivedLines() const {
        std::vector<std::string> out;
        for (const auto& s : statuses)
            if (StartsWith(s, "Received ")) out.push_back(s);
        return out;
    }
};

// A scratch workspace with its site and category directories, and the file
// server over a directory of its own.
class DataUpdateTest : public ::testing::Test {
protected:
    // Declared first because the initializers of www and log use it. Members are destroyed in
    // reverse order, so the server and the workspace object are gone before the directory they
    // work in.
    TempDir dir;
    std::string www = dir / "www/";
    std::string log = dir / "requests.log";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<LocalServer> server;

    // The directory to serve exists before the server is started on it. A fatal failure here makes
    // GoogleTest skip the test body, so the tests use gw and server without checking them.
    void SetUp() override {
        fs::create_directories(www);
        gw = std::make_unique<kx::TGWide>(dir / "ws/", dir / "user.ini");
        ASSERT_TRUE(kx::CreateDir(gw->ProgramDir));
        gw->CreateWorkspaceDirs();
        server = std::make_unique<LocalServer>("file_server.py",
                                               std::vector<std::string>{"--root", www, "--log", log});
    }

    std::string Url(const std::string& path) const { return "http://" + server->HostPort() + path; }

    // Every setting not named here keeps its default; the proxy test sets proxy and port on top of
    // this result.
    kx::Settings SettingsFor(const std::string& url) const {
        kx::Settings s;
        s.updateUrl = url;
        s.httpTimeOut = 20;
        return s;
    }

    // The site and category files every test starts from.
    void SeedExistingData() {
        // Files of X are the ones the archives usually replace, files of Keep the ones they leave
        // alone. So one look at both shows that an update overwrites by name and does not empty
        // the folders first.
        WriteBytes(gw->SitesDir + "Sites.dat", "Old\r\n");
        WriteBytes(gw->SitesDir + "X.ini", "old settings");
        WriteBytes(gw->SitesDir + "Keep.ini", "kept settings");
        WriteBytes(gw->CategoriesDir + "X Cat1.cat", "old categories");
        WriteBytes(gw->CategoriesDir + "Keep Cat1.cat", "kept categories");
    }

    // The server's log grows through the whole test, so counts taken from it are running totals.
    // If the log does not exist the stream yields no line and the result is empty, which is what
    // tests without a download expect.
    std::vector<std::string> RequestLog() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// ---------------------------------------------------------------------------
// The pieces

TEST(DataUpdateNames, EntriesUnpackUnderTheirBaseNamesOrArePassedOver) {
    // Both kinds of slash separate folders, and ".." is resolved before the last part is taken.
    // "a/b/../../X.ini" goes down two and up two, so X.ini remains; "sub/../../evil.ini" goes one
    // above its start and has no name. Absolute paths, drive letters and names that end at a
    // folder have none either.
    const struct {
        const char* entry;
        std::optional<std::string> name;
    } cases[] = {
        {"X.ini", "X.ini"},
        {"data/sites/X HTTP_NEW.scp", "X HTTP_NEW.scp"},
        {"data\\cats\\X Cat1.cat", "X Cat1.cat"},
        {"./X.ini", "X.ini"},
        {"sub/../X.ini", "X.ini"},
        {"a/b/../../X.ini", "X.ini"},
        {"sub/", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"sub/..", std::nullopt},
        {"sub/.", std::nullopt},
        {"../evil.ini", std::nullopt},
        {"sub/../../evil.ini", std::nullopt},
        {"..\\evil.ini", std::nullopt},
        {"/etc/evil.ini", std::nullopt},
        {"\\evil.ini", std::nullopt},
        {"C:\\evil.ini", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::ZipFlatName(c.entry), c.name) << c.entry;
}

TEST(DataUpdateText, ReceivedLineAndPercentFollowTheAnnouncedSize) {
    // Kilobytes and percent are both rounded down: 1023 bytes show as 0K, yet 1023 * 100 / 40960 =
    // 2.49 gives 2 percent. The percentage stops at 100 while the text goes on, as 50000 of 40960
    // shows with 48K of 40K. An expected size of 0 or an unknown one gives 0 percent.
    const struct {
        std::uint64_t received;
        std::int64_t expected;
        const char* text;
        int percent;
    } cases[] = {
        {0, 40960, "Received 0K of 40K", 0},
        {1023, 40960, "Received 0K of 40K", 2},
        {20480, 40960, "Received 20K of 40K", 50},
        {40960, 40960, "Received 40K of 40K", 100},
        {5000, 0, "Received 4K of 0K", 0},
        {50000, 40960, "Received 48K of 40K", 100},  // a server that sends more than it said
        {5000, kx::kUnknownUpdateSize, "Received 4K of 2097151K", 0},
        {300000000, kx::kUnknownUpdateSize, "Received 292968K of 2097151K", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::ReceivedText(c.received, c.expected), c.text) << c.received;
        EXPECT_EQ(kx::ReceivedPercent(c.received, c.expected), c.percent) << c.received;
    }
}

TEST(DataUpdateProxy, PortMustBeAWholeNumberFrom0To65535) {
    // Blanks around host and port are dropped before the check, and the whole port text must be a
    // number, so "80x" fails. Port 0 passes. With no host the result is empty although the port is
    // valid, which means no proxy.
    const struct {
        const char* proxy;
        const char* port;
        bool ok;
        const char* result;
    } cases[] = {
        {"", "80", true, ""},
        {"proxy.example", "8080", true, "proxy.example:8080"},
        {" proxy.example ", " 3128 ", true, "proxy.example:3128"},
        {"proxy.example", "0", true, "proxy.example:0"},
        {"proxy.example", "65535", true, "proxy.example:65535"},
        {"proxy.example", "65536", false, ""},
        {"proxy.example", "-1", false, ""},
        {"proxy.example", "abc", false, ""},
        {"proxy.example", "80x", false, ""},
        {"proxy.example", "", false, ""},
        {"", "abc", false, ""},  // reported even while no proxy is used
    };
    for (const auto& c : cases) {
        kx::Settings s;
        s.proxy = c.proxy;
        s.port = c.port;
        // Starts with a leftover value to show that the function always sets it: a refused port
        // and an empty host must both end with an empty string, or the caller would go on with an
        // old proxy.
        std::string proxy = "stale";
        const kx::Status st = kx::UpdateProxy(s, proxy);
        EXPECT_EQ(st.ok, c.ok) << c.proxy << " " << c.port;
        EXPECT_EQ(proxy, c.result) << c.proxy << " " << c.port;
        if (!c.ok) {
            // The message has to quote the port as entered, so for an empty port the text looked
            // for is a pair of quotes with nothing between them.
            EXPECT_TRUE(Contains(st.message, "\"" + std::string(c.port) + "\"")) << st.message;
        }
    }
}

TEST_F(DataUpdateTest, CleaningEmptiesTheUpdateDirectoryOfFilesOnly) {
    WriteBytes(gw->UpdatesDir + "kxsites.zip", "archive");
    WriteBytes(gw->UpdatesDir + "X.ini", "unpacked");
    WriteBytes(gw->UpdatesDir + "folder/inside.ini", "in a folder");
    // The link is made before its target exists; SeedExistingData writes Keep.ini below. Cleaning
    // must then remove the link itself and leave the file it points to.
    fs::create_symlink(gw->SitesDir + "Keep.ini", gw->UpdatesDir + "link.ini");
    SeedExistingData();

    ASSERT_TRUE(kx::CleanUpdateDir(*gw));
    EXPECT_TRUE(FileNames(gw->UpdatesDir).empty());
    // Asked about the link itself, because FileNames follows links and would not list one whose
    // target had been deleted by mistake.
    EXPECT_FALSE(fs::is_symlink(gw->UpdatesDir + "link.ini"));
    EXPECT_EQ(ReadBytes(gw->UpdatesDir + "folder/inside.ini"), "in a folder");
    EXPECT_EQ(ReadBytes(gw->SitesDir + "Keep.ini"), "kept settings");

    // Nothing downloaded: nothing to install.
    const auto before = Snapshot(gw->ProgramDir);
    // The cleaning above removed the archive, so InstallArchive has nothing to open. It must say
    // so in its message and leave the workspace as the snapshot shows it.
    Recorder rec;
    const kx::UpdateResult r = kx::InstallArchive(*gw, rec.Progress());
    EXPECT_FALSE(r.installed);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(Snapshot(gw->ProgramDir), before);
}

// ---------------------------------------------------------------------------
// Whole updates

TEST_F(DataUpdateTest, ArchiveInstallsFlatByNameIntoSitesAndCategories) {
    SeedExistingData();
    // Left by an earlier attempt; it must not be installed with this archive.
    WriteBytes(gw->UpdatesDir + "Stale.ini", "stale");
    // Stored uncompressed, these bytes alone make the archive larger than 5 whole kilobytes, so
    // the sizes in the "Received" lines are not zero.
    const std::string script = Filler("script", 6000);
    // The names lie in different folders and out of alphabetical order, so the checks below show
    // both the flattening and the sorting. The last two entries unpack like any other but must not
    // be copied into either folder.
    const std::vector<Entry> entries = {
        {"data/", ""},
        {"data/Sites.dat", "X\r\nKeep\r\n"},
        {"data/sites/X.ini", "new settings"},
        {"data/sites/X HTTP_NEW.scp", script},
        {"cats/X Cat1.cat", "new categories"},
        {"old/kxsites.zip", "an archive inside the archive"},
        {"old/kxsites.zip.cat", "named like the archive: never copied, not even as categories"},
    };
    MakeZip(www + "kxsites.zip", entries);
    const auto size = fs::file_size(www + "kxsites.zip");

    Recorder rec;
    const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress());

    ASSERT_TRUE(r.installed) << r.message;
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, kx::kUpdateCompleteMessage);
    // Passed over means an entry without a usable file name. The folder entry "data/" and the two
    // names left out of the copy are not reported there.
    EXPECT_TRUE(r.passedOver.empty());

    const std::string& S = gw->SitesDir;
    const std::string& C = gw->CategoriesDir;
    EXPECT_EQ(FileNames(S), (std::set<std::string>{"Sites.dat", "X.ini", "X HTTP_NEW.scp", "Keep.ini"}));
    EXPECT_EQ(FileNames(C), (std::set<std::string>{"X Cat1.cat", "Keep Cat1.cat"}));
    EXPECT_EQ(ReadBytes(S + "Sites.dat"), "X\r\nKeep\r\n");
    EXPECT_EQ(ReadBytes(S + "X.ini"), "new settings");
    EXPECT_EQ(ReadBytes(S + "X HTTP_NEW.scp"), script);
    EXPECT_EQ(ReadBytes(S + "Keep.ini"), "kept settings");
    EXPECT_EQ(ReadBytes(C + "X Cat1.cat"), "new categories");
    EXPECT_EQ(ReadBytes(C + "Keep Cat1.cat"), "kept categories");
    EXPECT_TRUE(FileNames(gw->UpdatesDir).empty());
    EXPECT_FALSE(fs::exists(S + "data")) << "directories are not restored";
    // The site list is placed twice: first on its own, then again in its turn among the site
    // files. The rest follows in byte order, where the blank in "X HTTP_NEW.scp" sorts before the
    // dot in "X.ini", and the categories come after all site files.
    EXPECT_EQ(r.copied, (std::vector<std::string>{S + "Sites.dat", S + "Sites.dat", S + "X HTTP_NEW.scp",
                                                  S + "X.ini", C + "X Cat1.cat"}));

    // The two lines for the site list match its two entries in r.copied. Other tests use "Copy
    // Data Files..." and "Cleaning UpDate Directory..." as marks for the phases of an install, so
    // a change of wording or order here affects them too.
    EXPECT_EQ(rec.WithoutReceived(),
              (std::vector<std::string>{"Connecting to Talvoro Server", "Unzipping Data Files...",
                                        "Copy Data Files...", "Copying Sites.Dat...", "Copying Sites.dat",
                                        "Copying X HTTP_NEW.scp", "Copying X.ini", "Copying X Cat1.cat",
                                        "Cleaning UpDate Directory...", "Deleting Archive...",
                                        "Data Update Complete"}));
    // The received lines come between connecting and unzipping.
    ASSERT_GE(rec.statuses.size(), 3u);
    EXPECT_TRUE(StartsWith(rec.statuses[1], "Received "));
    const auto kb = std::to_string(size / 1024);
    ASSERT_FALSE(rec.ReceivedLines().empty());
    // Both numbers are the file size divided by 1024 and rounded down, so they agree at the end: a
    // file of 7000 bytes would end with "Received 6K of 6K".
    EXPECT_EQ(rec.ReceivedLines().back(), "Received " + kb + "K of " + kb + "K");
    ASSERT_FALSE(rec.received.empty());
    EXPECT_EQ(rec.received.back(), (std::pair<std::uint64_t, std::int64_t>(size, size)));
    ASSERT_FALSE(rec.unpacked.empty());
    // The total counts every entry of the archive, also the folder and the two files that are not
    // copied: the last report here is 7 of 7.
    EXPECT_EQ(rec.unpacked.back(), std::make_pair(int(entries.size()), int(entries.size())));

    const auto requests = RequestLog();
    // One request and no more: the size comes from the reply to the GET itself, not from a
    // question sent ahead.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET\t/kxsites.zip\tFenlow");
}

TEST_F(DataUpdateTest, FileNamesCompareWithoutCaseButTheNameTestsWithCase) {
    SeedExistingData();
    WriteBytes(gw->SitesDir + "Other.INI", "old other");
    // Each name differs in case from what is on disk or from what the rules look for: the first
    // two have a counterpart in the site folder, the third has only the ending of a category in
    // capitals.
    MakeZip(www + "kxsites.zip", {{"SITES.DAT", "New\r\n"},
                                  {"other.ini", "new other"},
                                  {"Y Cat1.CAT", "upper-case category"}});

    Recorder rec;
    const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress());

    ASSERT_TRUE(r.installed) << r.message;
    // The site list and the other file replace theirs instead of adding a second.
    EXPECT_EQ(ReadBytes(gw->SitesDir + "Sites.dat"), "New\r\n");
    // The new bytes go into the file under the name it already had; the spelling in the archive
    // does not rename it.
    EXPECT_EQ(ReadBytes(gw->SitesDir + "Other.INI"), "new other");
    // ".CAT" is not ".cat": that file is taken for a site file.
    EXPECT_EQ(ReadBytes(gw->SitesDir + "Y Cat1.CAT"), "upper-case category");
    EXPECT_EQ(FileNames(gw->SitesDir),
              (std::set<std::string>{"Sites.dat", "X.ini", "Keep.ini", "Other.INI", "Y Cat1.CAT"}));
    EXPECT_EQ(FileNames(gw->CategoriesDir), (std::set<std::string>{"X Cat1.cat", "Keep Cat1.cat"}));
    const auto statuses = rec.WithoutReceived();
    ASSERT_GE(statuses.size(), 7u);
    // Skips the lines for connecting, unzipping and the start of the copy. The lines show the
    // archive's spelling, not the one on disk, and capitals sort before small letters, so
    // "other.ini" comes last.
    EXPECT_EQ(std::vector<std::string>(statuses.begin() + 3, statuses.begin() + 7),
              (std::vector<std::string>{"Copying Sites.Dat...", "Copying SITES.DAT", "Copying Y Cat1.CAT",
                                        "Copying other.ini"}));
}

// A reply without a Content-Length leaves the size unknown, also after a
// redirect whose own reply announced one.
TEST_F(DataUpdateTest, WithoutContentLengthTheSizeStaysUnknown) {
    SeedExistingData();
    MakeZip(www + "kxsites.zip", {{"Z.ini", Filler("z", 5000)}});
    for (const char* path : {"/nolength/kxsites.zip", "/redirect/nolength/kxsites.zip"}) {
        SCOPED_TRACE(path);
        Recorder rec;
        const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(Url(path)), rec.Progress());

        ASSERT_TRUE(r.installed) << r.message;
        EXPECT_EQ(ReadBytes(gw->SitesDir + "Z.ini"), Filler("z", 5000));
        ASSERT_FALSE(rec.received.empty());
        // The byte count must be complete although the end was not known in advance.
        EXPECT_EQ(rec.received.back().first, fs::file_size(www + "kxsites.zip"));
        // Each report is checked, not only the last, so a size taken over from the redirect's own
        // reply would show even if it was corrected later.
        for (const auto& [n, expected] : rec.received) {
            EXPECT_EQ(expected, kx::kUnknownUpdateSize);
            EXPECT_EQ(kx::ReceivedPercent(n, expected), 0);
        }
        ASSERT_FALSE(rec.ReceivedLines().empty());
        for (const auto& line : rec.ReceivedLines()) EXPECT_TRUE(Contains(line, "K of 2097151K")) << line;
        // Removed so that the second address has to install the file itself; otherwise the first
        // round's copy would satisfy the check.
        ASSERT_TRUE(kx::RemoveFile(gw->SitesDir + "Z.ini"));
    }
}

// Whatever goes wrong before the copy, the workspace stays as it was, no
// completion is reported and the reason is named.
TEST_F(DataUpdateTest, RefusedDownloadsAndArchivesInstallNothing) {
    SeedExistingData();
    const std::vector<Entry> good = {{"sites/X.ini", "new settings"}, {"X Cat1.cat", "new categories"}};
    MakeZip(www + "kxsites.zip", good);
    WriteBytes(www + "page.zip", "<html><body>Our server is down for maintenance</body></html>\r\n");
    const std::string whole = ReadBytes(www + "kxsites.zip");
    // A zip archive keeps its central directory at the end, so the first half has entries but no
    // list of them and cannot be opened as an archive.
    WriteBytes(www + "half.zip", whole.substr(0, whole.size() / 2));
    const std::string payload = Filler("PAYLOAD", 3000);
    // The entry is stored, so its payload stands in the file as it is and can be found and changed
    // below.
    MakeZip(www + "damaged.zip", {{"X.ini", payload}});
    {
        std::string bytes = ReadBytes(www + "damaged.zip");
        const auto at = bytes.find(payload);
        ASSERT_NE(at, std::string::npos);
        // Flips one bit and keeps the length. The archive still opens and its directory reads
        // well; only the entry's checksum no longer matches, so the damage shows when the entry is
        // read and not before.
        bytes[at + 1000] ^= 0x20;
        WriteBytes(www + "damaged.zip", bytes);
    }
    // The first archive leaves nothing to unpack, since none of its names is usable. The second
    // does unpack, but both of its files are left out of the copy. The two causes get different
    // messages.
    MakeZip(www + "escapes.zip", {{"../evil.ini", "evil"}, {"sub/..", "evil"}, {"dir/", ""}});
    MakeZip(www + "excluded.zip", {{"old/kxsites.zip", "an archive"}, {"kxsites.zip.cat", "named like it"}});
    WriteBytes(www + "empty.zip", "");

    const struct {
        const char* what;
        std::string url;
        const char* cause;
    } cases[] = {
        {"status 404", Url("/status/404"), "HTTP status 404"},
        {"status 500", Url("/status/500"), "HTTP status 500"},
        {"missing file", Url("/nothere.zip"), "HTTP status 404"},
        {"refused connection", "http://127.0.0.1:1/kxsites.zip", "could not be downloaded"},
        {"cut download", Url("/cut/kxsites.zip"), "could not be downloaded"},
        {"error page", Url("/page.zip"), "not a valid site data archive"},
        {"first half of an archive", Url("/half.zip"), "not a valid site data archive"},
        {"damaged entry", Url("/damaged.zip"), "not a valid site data archive"},
        {"only entries passed over", Url("/escapes.zip"), "holds no files"},
        {"only files the name rules leave out", Url("/excluded.zip"), "leave out every file"},
        {"a reply past the largest archive", Url("/endless"), "larger than a site data archive can be"},
        {"empty reply", Url("/empty.zip"), "not a valid site data archive"},
    };
    // Well above these archives, and small enough that the endless reply is
    // stopped after about a megabyte.
    kx::UnpackLimits limits;
    limits.totalBytes = 1u << 20;
    limits.entries = 100;
    // Taken once for all cases, since none of them may change anything. It covers the update
    // directory as well, so a download or an unpacked file left behind would also fail the
    // comparison.
    const auto before = Snapshot(gw->ProgramDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(c.url), rec.Progress(), {}, limits);
        EXPECT_FALSE(r.installed);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.aborted);
        EXPECT_TRUE(Contains(r.message, c.cause)) << r.message;
        EXPECT_NE(r.message, kx::kUpdateCompleteMessage);
        EXPECT_TRUE(r.copied.empty());
        EXPECT_EQ(Snapshot(gw->ProgramDir), before);
        // The endless reply is stopped at the largest archive the limits allow.
        if (c.url == Url("/endless")) {
            ASSERT_FALSE(rec.received.empty());
            // The extra 256 KiB leaves room for the piece that crosses the limit, which is counted
            // before the transfer stops.
            EXPECT_LE(rec.received.back().first, kx::ArchiveByteLimit(limits) + (256u << 10));
        }
        ASSERT_FALSE(rec.statuses.empty());
        EXPECT_EQ(rec.statuses.front(), "Connecting to Talvoro Server");
        // The copy line is given only once the archive has passed every check, so its absence
        // shows that the refusal came before any file was touched.
        for (const auto& s : rec.statuses) {
            EXPECT_NE(s, "Copy Data Files...");
            EXPECT_NE(s, "Data Update Complete");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "evil.ini"));
}

TEST_F(DataUpdateTest, EntriesThatWouldLeaveTheUpdateDirectoryArePassedOver) {
    SeedExistingData();
    const std::string outside = dir / "outside.ini";
    // Counted from sites/updates, the first name would land in the site folder, the second in the
    // workspace root, and the third beside the workspace, at the same place the absolute path
    // names. The last two lead to a folder and not to a file.
    const std::vector<std::string> hostile = {"../evil.ini", "sub/../../evil.ini", "../../../outside.ini",
                                              outside, "sub/..", "."};
    std::vector<Entry> entries;
    for (const auto& name : hostile) entries.push_back({name, "written where it must not be"});
    entries.push_back({"sub/Good.ini", "good"});
    MakeZip(www + "kxsites.zip", entries);
    const auto before = Snapshot(gw->ProgramDir);

    Recorder rec;
    const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress());

    ASSERT_TRUE(r.installed) << r.message;
    // The names are reported as the archive stores them and in its order, not in a resolved form,
    // so the user can find them there.
    EXPECT_EQ(r.passedOver, hostile);
    // The expected state is the old one plus a single file. Comparing the whole workspace also
    // catches a hostile entry that was written somewhere inside it.
    auto expected = before;
    expected["sites/Good.ini"] = "good";
    EXPECT_EQ(Snapshot(gw->ProgramDir), expected);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(dir / "evil.ini"));
}

// ---------------------------------------------------------------------------
// An archive from this computer

TEST(DataUpdateSource, AnAddressNamesADownloadOrAFileOnThisComputer) {
    // The scheme and "localhost" are read without regard to case, and any other host is refused by
    // name. In file addresses %20 and %2b are decoded, a percent sign without hex digits stays,
    // and %00 is refused. Text without a known scheme is taken as a path as it stands, blanks
    // around it removed.
    const struct {
        const char* address;
        bool ok;
        bool local;
        const char* location;  // or, for an error, a part of its message
    } cases[] = {
        {"http://127.0.0.1:8/kestrix/engines/kxsites.zip", true, false,
         "http://127.0.0.1:8/kestrix/engines/kxsites.zip"},
        {"  https://sites.test/kxsites.zip ", true, false, "https://sites.test/kxsites.zip"},
        {"ftp://sites.test/kxsites.zip", true, false, "ftp://sites.test/kxsites.zip"},
        {"file:///home/pat/kxsites.zip", true, true, "/home/pat/kxsites.zip"},
        {"FILE:///home/pat/My%20Sites%2b.zip", true, true, "/home/pat/My Sites+.zip"},
        {"file://localhost/tmp/kxsites.zip", true, true, "/tmp/kxsites.zip"},
        {"file://LocalHost/tmp/kxsites.zip", true, true, "/tmp/kxsites.zip"},
        {"file:/tmp/kxsites.zip", true, true, "/tmp/kxsites.zip"},
        {"file:///tmp/100%.zip", true, true, "/tmp/100%.zip"},  // no hex digits: kept
        {"/home/pat/kxsites.zip", true, true, "/home/pat/kxsites.zip"},
        {"downloads/kxsites.zip", true, true, "downloads/kxsites.zip"},
        {"C:/sites://x.zip", true, true, "C:/sites://x.zip"},  // no scheme spelled so
        {"", false, false, "File, Settings, Services"},
        {"   ", false, false, "No site data update address is set"},
        {"file://fileserver/share/kxsites.zip", false, false, "\"fileserver\""},
        {"file://", false, false, "file:///path/to/kxsites.zip"},
        {"file:kxsites.zip", false, false, "file:///path/to/kxsites.zip"},
        {"file:///tmp/a%00b.zip", false, false, "no file name may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        kx::UpdateSource source;
        // A leftover value, so a parse that succeeds without setting the location would fail the
        // comparison below.
        source.location = "stale";
        const kx::Status st = kx::ParseUpdateSource(c.address, source);
        ASSERT_EQ(st.ok, c.ok) << st.message;
        if (!c.ok) {
            EXPECT_TRUE(Contains(st.message, c.location)) << st.message;
            continue;
        }
        EXPECT_EQ(source.local, c.local);
        EXPECT_EQ(source.location, c.location);
    }
}

// A picked file goes the way of a download: every check, the name rules,
// the entries passed over; the file itself stays as it was.
TEST_F(DataUpdateTest, AnArchiveFromThisComputerInstallsAsADownloadDoes) {
    const std::vector<Entry> entries = {
        {"Sites.dat", "X\r\nKeep\r\n"},
        {"data/X.ini", "new settings"},
        {"X Cat1.cat", "new categories"},
        {"../evil.ini", "written where it must not be"},
    };
    // The blanks in the path matter: given as a path it is used as it is, given as an address it
    // must be written with %20 and decoded again.
    const std::string picked = dir / "My Downloads/site data.zip";
    MakeZip(picked, entries);
    const std::string bytes = ReadBytes(picked);
    // Both ways run against the same workspace. Seeding again at the start of each round puts the
    // old contents back, so the second round cannot pass on what the first one installed.
    for (const std::string& how : {std::string("path"), std::string("file URL in the settings")}) {
        SCOPED_TRACE(how);
        SeedExistingData();
        WriteBytes(gw->UpdatesDir + "Stale.ini", "stale");
        Recorder rec;
        const kx::UpdateResult r =
            how == "path" ? kx::InstallArchiveFile(*gw, picked, rec.Progress())
                          : kx::RunDataUpdate(*gw, SettingsFor("file://" + dir / "My%20Downloads/site%20data.zip"),
                                              rec.Progress());
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(r.installed);
        EXPECT_EQ(r.message, kx::kUpdateCompleteMessage);
        EXPECT_EQ(r.passedOver, std::vector<std::string>{"../evil.ini"});
        EXPECT_EQ(ReadBytes(gw->SitesDir + "Sites.dat"), "X\r\nKeep\r\n");
        EXPECT_EQ(ReadBytes(gw->SitesDir + "X.ini"), "new settings");
        EXPECT_EQ(ReadBytes(gw->SitesDir + "Keep.ini"), "kept settings");
        EXPECT_EQ(ReadBytes(gw->CategoriesDir + "X Cat1.cat"), "new categories");
        EXPECT_FALSE(fs::exists(dir / "evil.ini"));
        EXPECT_FALSE(fs::exists(gw->SitesDir + "Stale.ini"));
        EXPECT_TRUE(FileNames(gw->UpdatesDir).empty());
        // The install empties the update directory at its end, but the user's own file is only
        // read and must keep its place and its bytes.
        EXPECT_EQ(ReadBytes(picked), bytes);
        // The server is running in this test too; an empty log shows that it was never asked.
        EXPECT_TRUE(RequestLog().empty());
        // No download: the steps of the install alone.
        ASSERT_FALSE(rec.statuses.empty());
        // The line shows the file's name without its folder, and takes the place of the connecting
        // line of a download.
        EXPECT_EQ(rec.statuses.front(), "Reading site data.zip");
        EXPECT_EQ(rec.statuses.back(), "Data Update Complete");
        EXPECT_TRUE(rec.ReceivedLines().empty());
    }
}

// A file that cannot be installed changes nothing, is itself kept, and the
// reason names it.
TEST_F(DataUpdateTest, AnArchiveFileThatCannotBeInstalledChangesNothing) {
    SeedExistingData();
    const std::string picks = dir / "picks/";
    // Past the bytes any archive within the small limits can take.
    MakeZip(picks + "big.zip", {{"X.ini", Filler("big", 100000)}});
    WriteBytes(picks + "page.zip", "<html>not an archive</html>");
    MakeZip(picks + "excluded.zip", {{"old/kxsites.zip", "an archive"}});
    fs::create_directories(picks + "folder.zip");
    // Opening a named pipe for reading waits until somebody writes to it. The kind of file must
    // therefore be checked before it is opened, or this case would hang instead of failing.
    ASSERT_EQ(::mkfifo((picks + "pipe.zip").c_str(), 0600), 0);
    kx::UnpackLimits small;
    small.totalBytes = 1000;
    small.entries = 10;
    // The first four cases and the last are refused for the path itself, big.zip for its size, and
    // the other two only after the archive has been looked into. Empty braces for the limits stand
    // for the defaults.
    const struct {
        const char* what;
        std::string path;
        kx::UnpackLimits limits;
        const char* cause;
    } cases[] = {
        {"no such file", picks + "none.zip", {}, "There is no file"},
        {"no path at all", "", {}, "No site data archive file"},
        {"a folder", picks + "folder.zip", {}, "is not a file"},
        {"a named pipe", picks + "pipe.zip", {}, "is not a file"},
        {"larger than an archive within the limits", picks + "big.zip", small, "larger than a site data archive"},
        {"not an archive", picks + "page.zip", {}, "not a valid site data archive"},
        {"nothing the name rules copy", picks + "excluded.zip", {}, "leave out every file"},
        {"the update directory's own archive", gw->UpdatesDir + "kxsites.zip", {}, "lies in the update directory"},
    };
    // Written before the snapshot so that the early refusals can be seen to leave it alone, and so
    // that the last case has a real archive to pick.
    MakeZip(gw->UpdatesDir + "kxsites.zip", {{"X.ini", "never installed"}});
    const auto before = Snapshot(gw->ProgramDir);
    const std::string pageBytes = ReadBytes(picks + "page.zip");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        const kx::UpdateResult r = kx::InstallArchiveFile(*gw, c.path, rec.Progress(), {}, c.limits);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.installed);
        EXPECT_TRUE(Contains(r.message, c.cause)) << r.message;
        // Only these two causes are found after the picked file was taken into the update
        // directory, which is emptied for that. The other refusals come earlier and must leave
        // that directory untouched.
        const bool refusedAsArchive =
            std::string(c.cause) == "not a valid site data archive" || std::string(c.cause) == "leave out every file";
        // A refusal about the path names the path. The empty one is left out, since looking for an
        // empty text would prove nothing.
        if (!c.path.empty() && !refusedAsArchive) {
            EXPECT_TRUE(Contains(r.message, c.path)) << r.message;
        }
        // Refused before the update directory was emptied, the picked file
        // inside it too.
        auto now = Snapshot(gw->ProgramDir);
        auto expected = before;
        // The older archive is gone once the update directory has been emptied; everything else in
        // the workspace must still match.
        if (refusedAsArchive) expected.erase("sites/updates/kxsites.zip");
        EXPECT_EQ(Changed(now, expected), std::set<std::string>{});
        EXPECT_EQ(ReadBytes(picks + "page.zip"), pageBytes);
        if (!fs::exists(gw->UpdatesDir + "kxsites.zip"))
            MakeZip(gw->UpdatesDir + "kxsites.zip", {{"X.ini", "never installed"}});
    }
}

// A file the user may not read is named, and nothing changes. As root every
// file can be read: the install is tried as nobody.
TEST_F(DataUpdateTest, AnArchiveFileThatCannotBeReadIsNamed) {
    SeedExistingData();
    const std::string picked = dir / "locked/kxsites.zip";
    MakeZip(picked, {{"X.ini", "never installed"}});
    // With no permission bits set, every user but root is refused when opening the file.
    ASSERT_EQ(::chmod(picked.c_str(), 0), 0);
    // Each folder on the way has to be open to other users. Otherwise the child would fail at a
    // folder, and the test would not show what happens when the file itself cannot be read.
    for (const std::string& path : {dir.Path(), dir / "locked", gw->ProgramDir, gw->SitesDir, gw->UpdatesDir})
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
    const auto before = Snapshot(gw->ProgramDir);
    // Carries the child's message back: after the fork the two processes no longer share memory,
    // so the result cannot be read from a variable.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The rights are given up in a child because a process that has left root this way cannot
    // return to it, and the test process still has to remove its files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it neither runs the remaining tests nor the
    // destructors that would delete the parent's directory. Its code is 0 if the archive was
    // installed, 1 if it was refused, 2 if the change of user failed and 3 if the message could
    // not be sent.
    if (child == 0) {
        ::close(out[0]);
        // The order matters: once the user id has changed, the process may no longer change its
        // groups, so they go first and the user id last.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const kx::UpdateResult r = kx::InstallArchiveFile(*gw, picked, {});
        if (::write(out[1], r.message.data(), r.message.size()) < 0) ::_exit(3);
        ::_exit(r.installed ? 0 : 1);
    }
    ::close(out[1]);
    std::string message;
    char buf[512];
    // The loop ends when no process holds the writing end any more. The parent closed its own copy
    // above; if it were still open, read would wait forever after the child has gone.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 1 alone means that the install ran and was refused; 2 or 3 would mean that the attempt
    // never got that far.
    EXPECT_EQ(WEXITSTATUS(status), 1) << message;
    EXPECT_TRUE(Contains(message, "Unable to read " + picked)) << message;
    EXPECT_TRUE(Contains(message, "Nothing was installed")) << message;
    EXPECT_EQ(Snapshot(gw->ProgramDir), before);
}

TEST_F(DataUpdateTest, AbortStopsTheUpdateBeforeAnythingIsInstalled) {
    SeedExistingData();
    MakeZip(www + "kxsites.zip", {{"X.ini", "new settings"}});
    const auto before = Snapshot(gw->ProgramDir);

    Recorder rec;
    // Set before Progress() copies it, and true from the first time the update asks.
    rec.abort = [] { return true; };
    const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress());

    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.installed);
    EXPECT_EQ(Snapshot(gw->ProgramDir), before);
}

// An update that cannot put one of its files in place changes nothing: the
// files placed before it are taken back, every old file is as it was byte
// for byte, and no new file stays.
TEST_F(DataUpdateTest, AFileThatCannotBePutInPlaceUndoesTheWholeUpdate) {
    SeedExistingData();
    // The archive's last file goes where a directory is.
    WriteBytes(gw->CategoriesDir + "Z Cat1.cat/inside", "in the way");
    MakeZip(www + "kxsites.zip", {{"Sites.dat", "New\r\n"},
                                  {"X.ini", "new settings"},
                                  {"New.ini", "a new site"},
                                  {"X Cat1.cat", "new categories"},
                                  {"New Cat1.cat", "new site's categories"},
                                  {"Z Cat1.cat", "blocked"}});
    const auto before = Snapshot(gw->ProgramDir);

    Recorder rec;
    const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress());

    EXPECT_FALSE(r.installed);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(Contains(r.message, gw->CategoriesDir + "Z Cat1.cat")) << r.message;
    EXPECT_TRUE(Contains(r.message, "undone")) << r.message;
    EXPECT_TRUE(r.copied.empty());
    // The snapshot covers files that were replaced, files that were new, the folder in the way
    // with its content, and the update directory, where nothing of the attempt may remain.
    EXPECT_EQ(Snapshot(gw->ProgramDir), before);
    // It failed at the last file, with the others already in place.
    const auto statuses = rec.WithoutReceived();
    // Shows that the failure came at the intended step. Had the update stopped earlier, the
    // unchanged workspace would say nothing about undoing.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Copying Z Cat1.cat"), statuses.end());
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "Data Update Complete"), statuses.end());
}

// Sets the uncompressed size of every entry in the local headers and the
// central directory to `size`: an archive whose directory lies.
void ClaimUncompressedSize(const std::string& path, std::uint32_t size) {
    std::string bytes = ReadBytes(path);
    // Writes four bytes with the lowest first, as zip headers store numbers: 100 becomes 64 00 00
    // 00 in hex.
    auto put = [&bytes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const std::string local("PK\x03\x04", 4), central("PK\x01\x02", 4);
    int patched = 0;
    // The uncompressed size lies 22 bytes into a local header and 24 bytes into a central one. The
    // checksum and the compressed size are left alone, so the entry can still be unpacked to its
    // true length.
    for (auto at = bytes.find(local); at != std::string::npos; at = bytes.find(local, at + 4), ++patched)
        put(at + 22, size);
    for (auto at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4), ++patched)
        put(at + 24, size);
    // One local and one central header make two. A second entry, or a signature that happens to
    // occur inside the compressed data, would raise the count, and the file is then not rewritten.
    ASSERT_EQ(patched, 2) << "one entry expected in " << path;
    WriteBytes(path, bytes);
}

// An archive that unpacks beyond a limit installs nothing and says which
// entry broke which limit; one at the limits installs. The defaults are the
// ones the README names.
TEST_F(DataUpdateTest, ArchivesBeyondTheUnpackLimitsAreRefused) {
    const kx::UnpackLimits defaults;
    // 16u << 20 is 16777216 bytes, that is 16 MiB, and 256u << 20 is 256 MiB.
    EXPECT_EQ(defaults.entryBytes, 16u << 20);
    EXPECT_EQ(defaults.totalBytes, 256u << 20);
    EXPECT_EQ(defaults.entries, 100000u);

    SeedExistingData();
    kx::UnpackLimits small;
    small.entryBytes = 1000;
    small.totalBytes = 2500;
    small.entries = 3;
    // One byte more than an entry may have. Zeros deflate to a tiny part of their length, so the
    // archive itself stays small and its file size gives no hint of what it unpacks to.
    const std::string over = std::string((16u << 20) + 1, '\0');
    // The numbers lie directly on both sides of each limit. With the small limits an entry of 1001
    // bytes breaks the 1000, and 1000 + 1000 + 501 = 2501 breaks the 2500 at C.ini. With 500 as
    // the last size the sum is exactly 2500 in exactly 3 entries, and it installs.
    const struct {
        const char* what;
        std::vector<Entry> entries;
        kx::UnpackLimits limits;
        std::uint32_t claim;  // the size the directory claims for the entry; 0: the true one
        std::vector<const char*> says;  // empty: installs
    } cases[] = {
        {"one byte over 16 MiB, deflated", {{"Sites.dat", over, true}}, defaults, 0,
         {"\"Sites.dat\"", "16 MiB", "one entry"}},
        {"the same behind a directory that claims 100 bytes", {{"Sites.dat", over, true}}, defaults, 100,
         {"\"Sites.dat\"", "16 MiB", "one entry"}},
        // Refused from the directory alone, before a byte is read.
        {"a directory that claims 16 MiB and a byte", {{"Sites.dat", "small", true}}, defaults,
         (16u << 20) + 1, {"\"Sites.dat\"", "16 MiB", "one entry"}},
        {"entry over a lowered limit", {{"A.ini", "a"}, {"B.ini", std::string(1001, 'b')}}, small, 0,
         {"\"B.ini\"", "1000 bytes", "one entry"}},
        {"entries over the total",
         {{"A.ini", std::string(1000, 'a')}, {"B.ini", std::string(1000, 'b')}, {"C.ini", std::string(501, 'c')}},
         small, 0, {"\"C.ini\"", "2500 bytes", "in all"}},
        {"too many entries", {{"A.ini", "a"}, {"B.ini", "b"}, {"C.ini", "c"}, {"D.ini", "d"}}, small, 0,
         {"4 entries", "3"}},
        {"entry and total exactly at the limits",
         {{"A.ini", std::string(1000, 'a')}, {"B.ini", std::string(1000, 'b')}, {"C.ini", std::string(500, 'c')}},
         small, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the archive is written, so a refused install must also have removed the
        // archive to match it again.
        const auto before = Snapshot(gw->ProgramDir);
        // Placed where a download would have been stored, so that InstallArchive can be called
        // without a server.
        MakeZip(kx::UpdateArchivePath(*gw), c.entries);
        if (c.claim) ClaimUncompressedSize(kx::UpdateArchivePath(*gw), c.claim);
        // Makes sure that each refusal comes from what the archive unpacks to, since the file is
        // far smaller than the default limits.
        ASSERT_LT(fs::file_size(kx::UpdateArchivePath(*gw)), 100000u);
        Recorder rec;
        const kx::UpdateResult r = kx::InstallArchive(*gw, rec.Progress(), c.limits);
        if (c.says.empty()) {
            EXPECT_TRUE(r.installed) << r.message;
            EXPECT_EQ(ReadBytes(gw->SitesDir + "C.ini"), std::string(500, 'c'));
            continue;
        }
        EXPECT_FALSE(r.installed);
        EXPECT_FALSE(r.ok);
        for (const char* part : c.says) EXPECT_TRUE(Contains(r.message, part)) << part << " in " << r.message;
        EXPECT_TRUE(Contains(r.message, "Nothing was installed")) << r.message;
        EXPECT_TRUE(r.copied.empty());
        EXPECT_EQ(Changed(Snapshot(gw->ProgramDir), before), std::set<std::string>{});
    }
}

// The proxy of the settings carries the request (in absolute form); a port
// that is no port means a direct connection.
TEST_F(DataUpdateTest, DownloadGoesThroughTheProxyOfTheSettings) {
    const std::string proxyLog = dir / "proxy.log";
    // A second copy of the same server plays the proxy. It serves the same directory and keeps its
    // own log, so the two logs show which way a request went.
    LocalServer proxy("file_server.py", {"--root", www, "--log", proxyLog});
    auto linesOf = [](const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    // The counts are running totals, as neither log is emptied between the cases: the first
    // request goes through the proxy, and the next two add to the direct log while the proxy's
    // stays at one.
    const struct {
        const char* what;
        std::string port;
        std::size_t viaProxy, direct;
    } cases[] = {
        {"valid port", std::to_string(proxy.Port()), 1, 0},
        {"port that is no number", "not-a-port", 1, 1},
        {"port out of range", "70000", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text of the case is the file's content, so each round proves its own download and
        // not the one before.
        MakeZip(www + "kxsites.zip", {{"X.ini", c.what}});
        kx::Settings s = SettingsFor(Url("/kxsites.zip"));
        s.proxy = "127.0.0.1";
        s.port = c.port;
        Recorder rec;
        const kx::UpdateResult r = kx::RunDataUpdate(*gw, s, rec.Progress());
        ASSERT_TRUE(r.installed) << r.message;
        EXPECT_EQ(ReadBytes(gw->SitesDir + "X.ini"), c.what);
        EXPECT_EQ(linesOf(proxyLog).size(), c.viaProxy);
        EXPECT_EQ(RequestLog().size(), c.direct);
    }
    ASSERT_EQ(linesOf(proxyLog).size(), 1u);
    // A request to a proxy names the whole address, while the direct one in the other log has only
    // the path.
    EXPECT_EQ(linesOf(proxyLog)[0], "GET\t" + Url("/kxsites.zip") + "\tFenlow");
}

// ---------------------------------------------------------------------------
// Names that fold alike, and the Simtel password

// Entries whose names differ only in letter case land on one file: the
// later entry's bytes, under the name a file there already has (else the
// later entry's name), and no twin beside it.
TEST_F(DataUpdateTest, OfEntriesWhoseNamesDifferOnlyInCaseTheLaterWins) {
    // The bytes "second" must win in each case. Without a file on disk the later entry's spelling
    // is used; with one, the spelling on disk stays, also when neither entry matches it, as with
    // "Z Cat1.cat". Entries in different folders of the archive clash as well, since only the base
    // name counts.
    const struct {
        const char* what;
        const char* existing;  // "sites/NAME" or "cat/NAME" present before, or empty
        std::vector<Entry> entries;
        const char* file;  // where the bytes "second" end up, "sites/NAME" or "cat/NAME"
    } cases[] = {
        {"new file, lower case first", "", {{"a.ini", "first"}, {"A.INI", "second"}}, "sites/A.INI"},
        {"new file, upper case first", "", {{"A.INI", "first"}, {"a.ini", "second"}}, "sites/a.ini"},
        {"over a file, lower case first", "sites/A.ini", {{"a.ini", "first"}, {"A.INI", "second"}}, "sites/A.ini"},
        {"over a file, upper case first", "sites/A.ini", {{"A.INI", "first"}, {"a.ini", "second"}}, "sites/A.ini"},
        {"in folders of the archive", "", {{"one/a.ini", "first"}, {"two/A.ini", "second"}}, "sites/A.ini"},
        {"categories", "cat/Z Cat1.cat", {{"Z CAT1.cat", "first"}, {"z cat1.cat", "second"}}, "cat/Z Cat1.cat"},
        {"the site list", "sites/Sites.dat", {{"sites.dat", "first"}, {"SITES.DAT", "second"}}, "sites/Sites.dat"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a workspace of its own, so no file of an earlier case can decide the
        // spelling or turn up in the listing.
        kx::TGWide ws(dir / ("fold" + std::to_string(n++) + "/"), dir / "user.ini");
        ASSERT_TRUE(kx::CreateDir(ws.ProgramDir));
        ws.CreateWorkspaceDirs();
        if (*c.existing) WriteBytes(ws.ProgramDir + c.existing, "old");
        MakeZip(kx::UpdateArchivePath(ws), c.entries);

        const kx::UpdateResult r = kx::InstallArchive(ws, {});

        ASSERT_TRUE(r.ok) << r.message;
        const std::string file = c.file;
        // Splits "sites/A.INI" into the folder "sites/" and the name "A.INI"; the listing of that
        // folder must then hold this one name and nothing else.
        const std::string folder = file.substr(0, file.find('/') + 1);
        EXPECT_EQ(FileNames(ws.ProgramDir + folder), std::set<std::string>{file.substr(folder.size())});
        EXPECT_EQ(ReadBytes(ws.ProgramDir + file), "second");
    }
}

// An update places thousands of files: the lookup that finds each one's
// name lists each folder once, and afterwards knows every file it placed.
TEST_F(DataUpdateTest, TheFoldersAreListedOncePerUpdateNotOncePerFile) {
    SeedExistingData();
    // "x.INI" is spelled unlike the X.ini on disk, so the lookup has to use what it read from the
    // folder and cannot simply take the archive's name.
    std::vector<Entry> entries = {{"Sites.dat", "X\r\nKeep\r\n"}, {"x.INI", "new settings"}};
    for (int i = 0; i < 60; ++i) {
        entries.push_back({"New Site " + std::to_string(i) + ".ini", "settings"});
        entries.push_back({"New Site " + std::to_string(i) + " Cat1.cat", "categories"});
    }
    MakeZip(kx::UpdateArchivePath(*gw), entries);
    // Still folders, so what is counted is only what the update does.
    for (const std::string& folder : {gw->SitesDir, gw->CategoriesDir}) {
        // Sets the access and modification times of both folders far back. It has to come after
        // the seeding, because creating a file sets its folder's modification time to the present
        // again.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), past, 0), 0) << folder;
    }
    // The starting counts are taken when the lambda is created, directly before the install, so
    // listings made by the set-up do not count. Each later call gives the total since then.
    auto listings = [start = kx::FileCaseStats()] {
        // Less the re-reads that confirm our own changes, at most one per
        // folder and second, which a slow run may reach.
        const kx::FileCaseCounts now = kx::FileCaseStats();
        return (now.listings - start.listings) - (now.confirmations - start.confirmations);
    };

    const kx::UpdateResult r = kx::InstallArchive(*gw, {});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(listings(), 2u);  // the site folder and the category folder
    EXPECT_EQ(ReadBytes(gw->SitesDir + "X.ini"), "new settings");

    // Asked in capitals, each new file must be found under the name it was stored with. The count
    // after the loop is still 2, so these answers come from what the update recorded as it placed
    // the files and not from reading the folders again.
    for (int i = 0; i < 60; ++i) {
        const std::string site = "NEW SITE " + std::to_string(i);
        EXPECT_EQ(kx::ResolveCase(gw->SitesDir, site + ".INI"), gw->SitesDir + "New Site " + std::to_string(i) + ".ini");
        EXPECT_EQ(kx::ResolveCase(gw->CategoriesDir, site + " CAT1.CAT"),
                  gw->CategoriesDir + "New Site " + std::to_string(i) + " Cat1.cat");
    }
    EXPECT_EQ(kx::ResolveCase(gw->SitesDir, "keep.INI"), gw->SitesDir + "Keep.ini");
    EXPECT_EQ(listings(), 2u);
}

TEST_F(DataUpdateTest, TheSimtelPasswordOfTheOldDefinitionsIsKept) {
    ASSERT_TRUE(gw->CreateEngines());
    for (const char* site : {kx::kSimtelSite, kx::kSimtel16Site})
        WriteBytes(gw->SitesDir + site + ".ini", "[SETTINGS]\r\nFTP_HOST=old.example\r\n");
    ASSERT_TRUE(kx::WriteSimtelPassword(*gw, "hunter2"));
    ASSERT_EQ(kx::ReadSimtelPassword(*gw), "hunter2");
    // The new host shows that the archive's definition was installed, and its empty password that
    // a password found afterwards can only have been carried over.
    const std::string fresh = "[SETTINGS]\r\nFTP_HOST=new.example\r\nLOGIN_PASSWORD=\r\n";
    // The second name differs in case from the file on disk, so the password must be carried over
    // by the folded name. "Other.ini" is a file that the kept password does not concern.
    MakeZip(www + "kxsites.zip", {{"Simtel.ini", fresh}, {"simtel 16BIT.ini", fresh}, {"Other.ini", "other"}});

    kx::UpdateKeep keep;
    // Must run before the update, which overwrites the definitions that hold the password.
    ASSERT_TRUE(kx::KeepForUpdate(*gw, kx::ReadSimtelPassword(*gw), keep));
    Recorder rec;
    const kx::UpdateResult r = kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress(), keep);

    ASSERT_TRUE(r.ok) << r.message;
    for (const char* site : {kx::kSimtelSite, kx::kSimtel16Site}) {
        SCOPED_TRACE(site);
        kx::IniFile ini(gw->SitesDir + site + ".ini");
        ASSERT_TRUE(ini.Load());
        // The archive's definition, with the password the old one held, protected.
        EXPECT_EQ(ini.ReadString("SETTINGS", "FTP_HOST", ""), "new.example");
        const std::string stored = ini.ReadString("SETTINGS", "LOGIN_PASSWORD", "");
        // The password must not appear in the file as plain text; it is read back through the
        // workspace's own Secrets() below.
        EXPECT_FALSE(Contains(stored, "hunter2")) << stored;
        std::string plain;
        ASSERT_TRUE(gw->Secrets().Reveal(stored, plain));
        EXPECT_EQ(plain, "hunter2");
    }
    EXPECT_EQ(kx::ReadSimtelPassword(*gw), "hunter2");

    // A stored password this computer cannot read goes on as it is stored.
    const std::string foreign = "ENC1:c2VhbGVkIGVsc2V3aGVyZQ==";
    WriteBytes(gw->SitesDir + "Simtel.ini", "[SETTINGS]\r\nLOGIN_PASSWORD=" + foreign + "\r\n");
    WriteBytes(gw->SitesDir + "Simtel 16bit.ini", "[SETTINGS]\r\nLOGIN_PASSWORD=" + foreign + "\r\n");
    std::string notice;
    // An unreadable password comes back empty, the same as none at all; the notice is what tells
    // the two apart.
    ASSERT_EQ(kx::ReadSimtelPassword(*gw, &notice), "");
    ASSERT_FALSE(notice.empty());
    kx::UpdateKeep unreadable;
    // The password passed in is empty here, so what is kept can only come from the stored text of
    // the definitions.
    ASSERT_TRUE(kx::KeepForUpdate(*gw, "", unreadable));
    const kx::UpdateResult kept =
        kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress(), unreadable);
    ASSERT_TRUE(kept.ok) << kept.message;
    for (const char* site : {kx::kSimtelSite, kx::kSimtel16Site}) {
        kx::IniFile ini(gw->SitesDir + site + ".ini");
        ASSERT_TRUE(ini.Load());
        // Compared with the exact stored text: it must not be protected a second time or replaced
        // by an empty value.
        EXPECT_EQ(ini.ReadString("SETTINGS", "LOGIN_PASSWORD", ""), foreign) << site;
        EXPECT_EQ(ini.ReadString("SETTINGS", "FTP_HOST", ""), "new.example") << site;
    }

    // Without the password to keep, the archive's definitions come as they are.
    const kx::UpdateResult again = kx::RunDataUpdate(*gw, SettingsFor(Url("/kxsites.zip")), rec.Progress());
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_EQ(kx::ReadSimtelPassword(*gw), "");
}

// ---------------------------------------------------------------------------
// A stop or a kill during the install

// The abort check turned true at each step in turn: until the files to move
// are written down the update stops with the old data; after that it is no
// longer asked and the update ends with the new data, never between.
TEST_F(DataUpdateTest, AnAbortIsHonouredOnlyWhileTheOldDataStaysWhole) {
    SeedExistingData();
    const std::vector<Entry> entries = {{"Sites.dat", "X\r\nNew\r\n"}, {"X.ini", "new settings"},
                                        {"New.ini", "a new site"}, {"X Cat1.cat", "new categories"}};
    // Taken before the archive is written, so a stopped update has to remove the archive too
    // before the workspace matches it again.
    const auto oldData = Snapshot(gw->ProgramDir);
    std::vector<std::string> steps;
    {
        MakeZip(kx::UpdateArchivePath(*gw), entries);
        kx::UpdateProgress p;
        // Each callback adds one step, whether a status line or an unpacked entry. This full run
        // supplies the list of steps and the finished state that the loop below compares with.
        p.onStatus = [&](const std::string& line) { steps.push_back(line); };
        p.onUnpack = [&](int i, int n) { steps.push_back("unpacked " + std::to_string(i) + "/" + std::to_string(n)); };
        const kx::UpdateResult r = kx::InstallArchive(*gw, p);
        ASSERT_TRUE(r.ok) << r.message;
    }
    const auto newData = Snapshot(gw->ProgramDir);
    ASSERT_NE(oldData, newData);
    // The copy line marks the point of no return: steps before it can still be stopped, from it on
    // the update runs to its end.
    const std::size_t committed = std::find(steps.begin(), steps.end(), "Copy Data Files...") - steps.begin();
    ASSERT_LT(committed, steps.size());

    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("stopped at step " + std::to_string(k) + ": " + steps[k]);
        // Removes the update directory along with the site folder, since it lies inside. The
        // seeded files are then written anew, so each round starts from exactly the old data.
        fs::remove_all(gw->SitesDir);
        fs::remove_all(gw->CategoriesDir);
        gw->CreateWorkspaceDirs();
        SeedExistingData();
        ASSERT_EQ(Snapshot(gw->ProgramDir), oldData);
        MakeZip(kx::UpdateArchivePath(*gw), entries);
        std::size_t seen = 0;
        kx::UpdateProgress p;
        p.onStatus = [&](const std::string&) { ++seen; };
        p.onUnpack = [&](int, int) { ++seen; };
        // Becomes true once step k has been reported and stays so. With k = 0 the first callback
        // raises seen to 1, and the next question is answered with yes.
        p.abort = [&] { return seen > k; };

        const kx::UpdateResult r = kx::InstallArchive(*gw, p);

        // The step equal to committed already belongs to the second group: when the copy line is
        // reported, the abort check is no longer asked.
        if (k < committed) {
            EXPECT_TRUE(r.aborted);
            EXPECT_FALSE(r.installed);
            EXPECT_EQ(Snapshot(gw->ProgramDir), oldData);
        } else {
            EXPECT_TRUE(r.ok) << r.message;
            EXPECT_EQ(Snapshot(gw->ProgramDir), newData);
        }
    }
}

// The site and category files of a workspace, as "sites/NAME" and "cat/NAME".
std::map<std::string, std::string> SiteData(const kx::TGWide& ws) {
    // Takes only the files directly in the two folders, so the update directory below the site
    // folder does not count. Leftovers there are looked at by StageFolders instead.
    std::map<std::string, std::string> out;
    for (const auto& [folder, tag] : {std::pair{ws.SitesDir, "sites/"}, std::pair{ws.CategoriesDir, "cat/"}})
        for (const auto& name : FileNames(folder)) out[tag + name] = ReadBytes(folder + name);
    return out;
}

std::vector<std::string> StageFolders(const kx::TGWide& ws) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(ws.UpdatesDir))
        if (StartsWith(e.path().filename().string(), kx::kUpdateStagePrefix)) out.push_back(e.path().string());
    return out;
}

// A journal the start can neither finish nor undo stops the start with the
// reason: nothing reads site data that may be half new, and what the
// install kept stays.
TEST(DataUpdateCrash, AStartRefusesAnInstallItCanNeitherFinishNorUndo) {
    TempDir dir;
    // The first text is no journal at all. The second is well formed up to its end line, but the
    // target of its move climbs two folders up and so out of the workspace.
    const struct {
        const char* what;
        std::string journal;
        const char* says;
    } cases[] = {
        {"not a journal", "garbage\n", "is not a journal"},
        {"a move that climbs out", "kestrix file moves 1\nforward\nsites/x\t../../x\t\nend\n", "outside"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ws = dir / ("ws" + std::to_string(n++) + "/");
        // The workspace is laid out by hand as a killed install leaves it: the site data, and a
        // staging folder with a journal and one replaced file under "old/".
        WriteBytes(ws + "sites/Sites.dat", "X\r\n");
        const std::string stage = ws + "sites/updates/.kx-stage.AbCdEf/";
        WriteBytes(stage + "old/0", "kept");
        WriteBytes(stage + "journal", c.journal);

        kx::TGWide next(ws, dir / "user.ini");
        EXPECT_FALSE(next.InitWorkspace());
        EXPECT_TRUE(Contains(next.InitError, c.says)) << next.InitError;
        // The message has to name the folder with the kept files, because those are what the user
        // needs to put the old data back.
        EXPECT_TRUE(Contains(next.InitError, stage + "old/")) << next.InitError;
        EXPECT_EQ(ReadBytes(stage + "old/0"), "kept");
        EXPECT_EQ(ReadBytes(stage + "journal"), c.journal);
        EXPECT_EQ(ReadBytes(ws + "sites/Sites.dat"), "X\r\n");
    }
}

// The install is killed at each of its steps in turn (each status line and
// each unpacked entry); the next start of the workspace then holds the old
// site data or the new, whole, says when it finished an install, leaves no
// staging folder, and reads the site list that is on disk.
TEST(DataUpdateCrash, AKillAtAnyStepOfTheInstallLeavesOldOrNewAtTheNextStart) {
    TempDir dir;
    const std::vector<Entry> entries = {{"Sites.dat", "X\r\nNew\r\nKeep\r\n"},
                                        {"X.ini", "new settings"},
                                        {"New.ini", "a new site"},
                                        {"X Cat1.cat", "new categories"},
                                        {"New Cat1.cat", "new site's categories"}};
    // Builds a fresh workspace with old data and the archive already in place. EXPECT is used
    // because the lambda returns a value, and an ASSERT works only in functions that return
    // nothing.
    auto prepare = [&](const std::string& name) {
        auto ws = std::make_unique<kx::TGWide>(dir / name, dir / "user.ini");
        EXPECT_TRUE(kx::CreateDir(ws->ProgramDir));
        ws->CreateWorkspaceDirs();
        WriteBytes(ws->SitesDir + "Sites.dat", "X\r\nKeep\r\n");
        WriteBytes(ws->SitesDir + "X.ini", "old settings");
        WriteBytes(ws->SitesDir + "Keep.ini", "kept settings");
        WriteBytes(ws->CategoriesDir + "X Cat1.cat", "old categories");
        MakeZip(kx::UpdateArchivePath(*ws), entries);
        return ws;
    };
    std::vector<std::string> steps;
    std::map<std::string, std::string> oldData, newData;
    {
        auto ws = prepare("whole/");
        oldData = SiteData(*ws);
        kx::UpdateProgress p;
        p.onStatus = [&](const std::string& line) { steps.push_back(line); };
        p.onUnpack = [&](int i, int n) { steps.push_back("unpacked " + std::to_string(i) + "/" + std::to_string(n)); };
        const kx::UpdateResult r = kx::InstallArchive(*ws, p);
        ASSERT_TRUE(r.ok) << r.message;
        newData = SiteData(*ws);
    }
    ASSERT_NE(oldData, newData);
    // Two marks divide the run. Before the first the old data still counts; between the two a kill
    // leaves an install to be finished at the next start; from the second on every file is in
    // place.
    const std::size_t committed = std::find(steps.begin(), steps.end(), "Copy Data Files...") - steps.begin();
    const std::size_t cleaned = std::find(steps.begin(), steps.end(), "Cleaning UpDate Directory...") - steps.begin();
    ASSERT_LT(committed, cleaned);
    ASSERT_LT(cleaned, steps.size());

    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + steps[k]);
        const std::string name = "kill" + std::to_string(k) + "/";
        {
            auto ws = prepare(name);
            // The install runs in a child so that it can be killed for real. The counter and the
            // workspace object it changes are the child's own copies; only the files on disk are
            // shared with the parent.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::size_t seen = 0;
                auto step = [&] {
                    // SIGKILL cannot be caught, so no destructor runs and nothing is tidied up, as
                    // in a real kill. The comparison uses the count before it is raised: k = 0
                    // dies in the first callback, k = 3 in the fourth.
                    if (seen++ == k) ::raise(SIGKILL);
                };
                kx::UpdateProgress p;
                p.onStatus = [&](const std::string&) { step(); };
                p.onUnpack = [&](int, int) { step(); };
                (void)kx::InstallArchive(*ws, p);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child that came to its end without meeting step k exits normally and fails here,
            // so a kill that never happened is not taken for a passed case.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }

        kx::TGWide next(dir / name, dir / "user.ini");
        ASSERT_TRUE(next.InitWorkspace()) << next.InitError;
        // A kill in the copy line itself already leads to the new data, although no file had been
        // moved: by then the journal is on disk, and the next start carries out its moves.
        const bool isNew = k >= committed;
        EXPECT_EQ(SiteData(next), isNew ? newData : oldData);
        EXPECT_EQ(StageFolders(next), std::vector<std::string>{});
        const auto finishedNotes = std::count_if(next.Notes.begin(), next.Notes.end(), [](const std::string& note) {
            return Contains(note, "An interrupted site data update was finished");
        });
        // A note is due only when the start had moves to finish. A kill before the copy line is
        // answered by dropping the attempt, and one at or after the cleaning line finds the
        // install complete; both stay silent.
        EXPECT_EQ(finishedNotes, isNew && k < cleaned ? 1 : 0);
        // Rules out any other note, and prints the first one if the count is wrong.
        EXPECT_EQ(next.Notes.size(), static_cast<std::size_t>(finishedNotes))
            << (next.Notes.empty() ? "" : next.Notes.front());
        const auto& sites = next.Engines().MakerSites();
        // "New" is only in the new site list and "Keep" is in both. The counts show that the
        // engines read the list after the recovery, and that finishing an install did not enter a
        // site twice.
        EXPECT_EQ(std::count(sites.begin(), sites.end(), "New"), isNew ? 1 : 0);
        EXPECT_EQ(std::count(sites.begin(), sites.end(), "Keep"), 1);
    }
}

}  // namespace
