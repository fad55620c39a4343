#include "Settings.h"

#include <algorithm>

namespace kx {

namespace {
constexpr const char* S = kSettingsSection;

// The twelve keys of the settings dialog, read with their defaults.
void ReadDialogKeys(const IniFile& ini, SecretBox& secrets, Settings& s) {
    const Settings d;
    s.smtp = ini.ReadString(S, "SMTP", d.smtp);
    s.email = ini.ReadString(S, "EMAIL", d.email);
    s.name = ini.ReadString(S, "NAME", d.name);
    s.proxy = ini.ReadString(S, "PROXY", d.proxy);
    s.proxyUserName = ini.ReadString(S, "PROXYUSERNAME", d.proxyUserName);
    // A plain password written by an older copy is still taken; one that
    // cannot be revealed (the key is gone) reads as empty.
    std::string password;
    secrets.Reveal(ini.ReadString(S, "PROXYPASSWORD", ""), password);
    s.proxyPassword = password;
    s.port = ini.ReadString(S, "PORT", d.port);
    s.ftpRetries = ini.ReadInteger(S, "FTPRetries", d.ftpRetries);
    s.httpTimeOut = ini.ReadInteger(S, "HTTPTimeOut", d.httpTimeOut);
    s.showHints = ini.ReadBool(S, "ShowHints", d.showHints);
    s.resetToNoPost = ini.ReadBool(S, "ResetToNoPost", d.resetToNoPost);
    s.ftpPassiveMode = ini.ReadBool(S, "FTPPassiveMode", d.ftpPassiveMode);
}
}  // namespace

SettingsFile::SettingsFile(std::string programDir, SecretBox& secrets)
    : programDir_(std::move(programDir)), secrets_(secrets) {}

Status SettingsFile::LoadSettings(Settings& s) const {
    s = Settings{};
    IniFile ini(Path());
    if (Status st = ini.Load(); !st) return st;
    s.lastAppLoaded = ini.ReadString(S, "LastAppLoaded", "");
    ReadDialogKeys(ini, secrets_, s);
    s.useGridLines = ini.ReadBool(S, "UseGridLines", false);
    const Settings d;
    s.updateUrl = ini.ReadString(S, "UpdateURL", d.updateUrl);
    s.bhsServer = ini.ReadString(S, "BHSServer", d.bhsServer);
    s.simtelMailbox = ini.ReadString(S, "SimtelMailbox", d.simtelMailbox);
    s.makerSmtp = ini.ReadString(S, "MakerSMTP", d.makerSmtp);
    s.submissionsMailbox = ini.ReadString(S, "SubmissionsMailbox", d.submissionsMailbox);
    s.homePage = ini.ReadString(S, "HomePage", d.homePage);
    s.makerHomePage = ini.ReadString(S, "MakerHomePage", d.makerHomePage);
    s.smtpUserName = ini.ReadString(S, "SMTPUSER", "");
    std::string password;
    secrets_.Reveal(ini.ReadString(S, "SMTPPASSWORD", ""), password);
    s.smtpPassword = password;
    return Status::Ok();
}

Status SettingsFile::SaveSettings(const std::string& currentAppName) const {
    return WriteProfileString(Path(), S, "LastAppLoaded", currentAppName);
}

Status SettingsFile::LoadDialogSettings(Settings& s) const {
    IniFile ini(Path());
    if (Status st = ini.Load(); !st) return st;
    ReadDialogKeys(ini, secrets_, s);
    s = ClampToDialogRanges(std::move(s));
    return Status::Ok();
}

Status SettingsFile::SaveDialogSettings(const Settings& s) const {
    std::string password;
    if (Status st = secrets_.Protect(s.proxyPassword, password); !st) return st;
    IniFile ini(Path());
    if (Status st = ini.Load(); !st) return st;
    ini.WriteString(S, "SMTP", s.smtp);
    ini.WriteString(S, "EMAIL", s.email);
    ini.WriteString(S, "NAME", s.name);
    ini.WriteString(S, "PROXY", s.proxy);
    ini.WriteString(S, "PROXYUSERNAME", s.proxyUserName);
    ini.WriteString(S, "PROXYPASSWORD", password);
    ini.WriteString(S, "PORT", s.port);
    ini.WriteInteger(S, "FTPRetries", s.ftpRetries);
    ini.WriteInteger(S, "HTTPTimeOut", s.httpTimeOut);
    ini.WriteBool(S, "ShowHints", s.showHints);
    ini.WriteBool(S, "ResetToNoPost", s.resetToNoPost);
    ini.WriteBool(S, "FTPPassiveMode", s.ftpPassiveMode);
    return ini.Save();
}

Status SettingsFile::SaveSmtpLogon(const std::string& userName,
                                   const std::string& password) const {
    std::string stored;
    if (Status st = secrets_.Protect(password, stored); !st) return st;
    IniFile ini(Path());
    if (Status st = ini.Load(); !st) return st;
    ini.WriteString(S, "SMTPUSER", userName);
    ini.WriteString(S, "SMTPPASSWORD", stored);
    return ini.Save();
}

Status SettingsFile::SaveUseGridLines(bool on) const {
    return WriteProfileString(Path(), S, "UseGridLines", on ? "1" : "0");
}

Settings ClampToDialogRanges(Settings s) {
    s.ftpRetries = std::clamp(s.ftpRetries, kMinFtpRetries, kMaxFtpRetries);
    s.httpTimeOut = std::clamp(s.httpTimeOut, kMinHttpTimeOut, kMaxHttpTimeOut);
    return s;
}

}  // namespace kx
