#include "workspace/SimtelPassword.h"

#include "platform/FileCase.h"
#include "platform/IniFile.h"

#include <sys/stat.h>

namespace kx {

std::string UnreadableSimtelPassword() {
    return UnreadableNotice("The stored Simtel upload password",
                            "enter it again when Kestrix asks for it before a run");
}

std::string ReadSimtelPassword(TGWide& gw, std::string* notice) {
    if (notice) notice->clear();
    bool unreadable = false;
    for (const char* site : {kSimtelSite, kSimtel16Site}) {
        IniFile ini(gw.Engines().SettingsPath(site));
        // A file that cannot be read holds no password to use here; the run
        // reports the file when it loads the site.
        if (!ini.Load()) continue;
        std::string password;
        if (!gw.Secrets().Reveal(ini.ReadString(kSiteSettingsSection, "LOGIN_PASSWORD", ""),
                                 password))
            unreadable = true;
        if (!password.empty()) return password;
    }
    if (unreadable && notice) *notice = UnreadableSimtelPassword();
    return "";
}

Status WriteSimtelPassword(TGWide& gw, const std::string& password) {
    std::string stored;
    if (Status st = gw.Secrets().Protect(password, stored); !st) return st;
    // The files of the two Simtel sites, named as their sites are (file
    // names here heed letter case).
    for (const char* site : {kSimtelSite, kSimtel16Site}) {
        IniFile ini(gw.Engines().SettingsPath(site));
        if (Status st = ini.Load(); !st) return st;
        if (password.empty()) {
            // Nothing typed: a password this computer cannot read stays.
            std::string plain;
            if (!gw.Secrets().Reveal(ini.ReadString(kSiteSettingsSection, "LOGIN_PASSWORD", ""),
                                     plain))
                continue;
        }
        // Every run writes the password before it starts: a file that holds
        // it already, sealed as now and for its owner alone, is left as it
        // is, so the site folder stays still.
        struct stat file{};
        if (gw.Secrets().ProtectsAlready(ini.ReadString(kSiteSettingsSection, "LOGIN_PASSWORD", ""), password) &&
            ::stat(ini.Path().c_str(), &file) == 0 && (file.st_mode & 077) == 0)
            continue;
        ini.WriteString(kSiteSettingsSection, "LOGIN_PASSWORD", stored);
        // It holds the password (sealed, but still): for its owner's eyes.
        if (Status st = ini.SavePrivate(); !st) return st;
    }
    return Status::Ok();
}

Status ProtectSimtelPassword(TGWide& gw, const std::string& password, std::string& stored) {
    return gw.Secrets().Protect(password, stored);
}

std::string StoredSimtelPassword(TGWide& gw) {
    for (const char* site : {kSimtelSite, kSimtel16Site}) {
        IniFile ini(gw.Engines().SettingsPath(site));
        if (!ini.Load()) continue;
        std::string stored = ini.ReadString(kSiteSettingsSection, "LOGIN_PASSWORD", "");
        if (!stored.empty()) return stored;
    }
    return "";
}

Status WriteStoredSimtelPassword(const std::string& path, const std::string& stored) {
    IniFile ini(path);
    if (Status st = ini.Load(); !st) return st;
    ini.WriteString(kSiteSettingsSection, "LOGIN_PASSWORD", stored);
    return ini.Save();
}

bool IsSimtelSettingsFile(const std::string& fileName) {
    return EqualsFoldCase(fileName, std::string(kSimtelSite) + ".ini") ||
           EqualsFoldCase(fileName, std::string(kSimtel16Site) + ".ini");
}

}  // namespace kx
