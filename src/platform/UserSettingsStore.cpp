// The per-user settings store: one small INI file that only its owner reads.
#include "platform/UserSettingsStore.h"

#include "platform/IniFile.h"
#include "platform/Status.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/UserDirs.h"

#include <cstdlib>
#include <filesystem>

namespace kx {

UserSettingsStore::UserSettingsStore() : path_(DefaultPath()) {}

UserSettingsStore::UserSettingsStore(std::string path) : path_(std::move(path)) {}

std::string UserSettingsStore::DefaultPath() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const std::string home = HomeDirectory(); !home.empty())
        base = home + "/.config";
    else
        base = "./.config";
    return base + "/Talvoro/Kestrix.ini";
}

std::string UserSettingsStore::ReadString(std::string_view name, std::string_view def) const {
    IniFile ini(path_);
    if (!ini.Load()) return std::string(def);
    return ini.ReadString(kSection, name, def);
}

Status UserSettingsStore::WriteString(std::string_view name, std::string_view value) {
    const auto dir = std::filesystem::path(path_).parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return Status::Error(UnableToWrite(path_));
    }
    IniFile ini(path_);
    if (Status s = ini.Load(); !s) return s;
    ini.WriteString(kSection, name, value);
    // Saved by hand rather than by IniFile::Save(): owner-only even when the
    // file was made readable to others, since it holds the secret key.
    return SavePrivateFileAtomic(path_, EncodeText(ini.Text()));
}

}  // namespace kx
