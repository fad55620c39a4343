// The per-user settings store: an INI file per user
// ($XDG_CONFIG_HOME/Talvoro/Kestrix.ini, default ~/.config/...), section
// "NewSettings", file mode 0600.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace kx {

class UserSettingsStore {
public:
    static constexpr const char* kSection = "NewSettings";

    // The store at its standard place.
    UserSettingsStore();
    // The store in a given file (tests).
    explicit UserSettingsStore(std::string path);

    static std::string DefaultPath();
    const std::string& Path() const { return path_; }

    std::string ReadString(std::string_view name, std::string_view def = "") const;
    // Writes one value and stores the file; creates its directory if needed.
    Status WriteString(std::string_view name, std::string_view value);

private:
    std::string path_;
};

}  // namespace kx
