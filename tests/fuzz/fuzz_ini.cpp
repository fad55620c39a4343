// INI files from outside (site settings, profiles, the settings file): any
// bytes load; reading a few keys of a section gives what the whole file
// gives; writing one key leaves every other key's value as it was, in memory
// and after a save and a reload.
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

namespace {

// The values written, with what a reader gets back: blanks around a value
// are not part of it, a line break becomes a space, and a value between
// quotation marks reads back with them.
struct Written {
    const char* value;
    const char* readBack;
};
constexpr Written kValues[] = {
    {"plain", "plain"},
    {"", ""},
    {"  padded  ", "padded"},
    {"\"quoted\"", "\"quoted\""},
    {"'single'", "'single'"},
    {"  'padded'  ", "  'padded'  "},
    {"'", "'"},
    {"a=b;c", "a=b;c"},
    {"[Section]", "[Section]"},
    {"two\r\nlines\nhere", "two lines here"},
    {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
};

struct Pair {
    std::string section, key, value;
};

std::vector<Pair> Everything(const kx::IniFile& ini) {
    std::vector<Pair> pairs;
    for (const auto& section : ini.Sections())
        for (const auto& key : ini.Keys(section))
            pairs.push_back({section, key, ini.ReadString(section, key, "\x01missing")});
    return pairs;
}

void CheckOthers(const kx::IniFile& ini, const std::vector<Pair>& before, const std::string& section,
                 const std::string& key) {
    for (const auto& p : before) {
        if (kx::EqualsNoCase(p.section, section) && kx::EqualsNoCase(p.key, key)) continue;
        FUZZ_CHECK(ini.ReadString(p.section, p.key, "\x01missing") == p.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned choice = data[0];
    const std::string path = kxfuzz::ScratchDir() + "fuzz.ini";
    {
        const kx::Status saved = kx::SaveFileAtomic(path, kxfuzz::AsText(data + 1, size - 1));
        FUZZ_CHECK(saved.ok);
    }

    kx::IniFile ini(path);
    FUZZ_CHECK(ini.Load().ok);
    const std::vector<Pair> before = Everything(ini);

    // The keys of one section, read alone, read as in the whole file.
    if (!before.empty()) {
        const std::string& section = before[choice % before.size()].section;
        std::vector<std::string> names = ini.Keys(section);
        names.push_back("FuzzNoSuchKey");
        const std::vector<std::string_view> keys(names.begin(), names.end());
        kx::IniFile some(path);
        FUZZ_CHECK(some.LoadKeys(section, keys).ok);
        for (const auto& key : names)
            FUZZ_CHECK(some.ReadString(section, key, "\x01missing") == ini.ReadString(section, key, "\x01missing"));
    }

    // The key written: one the file has, or a new one in a section it has or
    // in a new section.
    std::string section = "FuzzNewSection";
    std::string key = "FuzzNewKey";
    const unsigned pick = choice >> 4;
    if (!before.empty() && pick < 8) {
        const Pair& p = before[pick % before.size()];
        section = p.section;
        key = p.key;
    } else if (!before.empty() && pick < 12) {
        section = before[pick % before.size()].section;
    }
    const Written& w = kValues[(choice & 0x0F) % std::size(kValues)];

    ini.WriteString(section, key, w.value);
    FUZZ_CHECK(ini.ReadString(section, key, "\x01missing") == w.readBack);
    CheckOthers(ini, before, section, key);

    // What is stored reads the same.
    FUZZ_CHECK(ini.Save().ok);
    kx::IniFile again(path);
    FUZZ_CHECK(again.Load().ok);
    FUZZ_CHECK(again.Text() == ini.Text());
    FUZZ_CHECK(again.ReadString(section, key, "\x01missing") == w.readBack);
    CheckOthers(again, before, section, key);
    return 0;
}
