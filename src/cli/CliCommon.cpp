/*
 * Shared steps of the commands: printing, loading an application, reading settings and the stored
 * password. The two loaders report a failure on stderr themselves and return a nonzero exit code,
 * so a command passes that code on without another message.
 */
#include "cli/CliCommon.h"

#include <cstdio>
#include <iostream>

#include "platform/Names.h"
#include "platform/Status.h"
#include "workspace/SimtelPassword.h"

namespace kxcli {

void PrintLines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) std::cout << l << "\n";
}

std::string Printable(const std::string& text) {
    std::string out;
    // The variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, pass unchanged; as
    // negative chars they would fall below 0x20. A line feed becomes the four characters \x0A, so
    // the text stays on one line.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int LoadApplicationNamed(kx::TGWide& gw, const std::string& app) {
    auto& profiles = gw.Profiles();
    int index = kx::IndexOfExact(profiles.Applications(), app);
    if (index < 0) {
        std::cerr << "kestrix-cli: unknown application \"" << Printable(app) << "\"\n";
        return kExitUnknown;
    }
    if (kx::Status st = profiles.SelectApplicationIndex(index); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    return 0;
}

int LoadRunSettings(kx::TGWide& gw, kx::Settings& settings) {
    if (kx::Status st = gw.SettingsStore().LoadSettings(settings); !st) {
        std::cerr << st.message << "\n";
        return kExitUnknown;
    }
    for (const auto& notice : kx::UnreadableSettingsNotices(settings)) std::cerr << notice << "\n";
    return 0;
}

std::string ReadSimtelPasswordNoted(kx::TGWide& gw) {
    std::string notice;
    std::string simtel = kx::ReadSimtelPassword(gw, &notice);
    if (!notice.empty()) std::cerr << notice << "\n";
    return simtel;
}

}  // namespace kxcli
