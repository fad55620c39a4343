#include "workspace/Settings.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cstdlib>

namespace kx {

namespace {
constexpr const char* S = kSettingsSection;

// A protected password: revealed, or, when this computer cannot read it,
// left empty with the stored text kept beside it. A plain password written
// by an older copy is taken as it is.
void ReadSecret(const IniFile& ini, SecretBox& secrets, const char* key, std::string& password,
                std::string& unreadable) {
    std::string stored = ini.ReadString(S, key, "");
    // Emptied first because the record may already be filled, as in LoadDialogSettings: an old
    // password or old unreadable text must not outlive the new read.
    password.clear();
    unreadable.clear();
    if (!secrets.Reveal(stored, password)) unreadable = std::move(stored);
}

// A password a release pipeline hands over in the environment: used for the
// run in place of the stored one, and never written.
constexpr const char* kProxyPasswordVariable = "KESTRIX_PROXY_PASSWORD";
constexpr const char* kSmtpPasswordVariable = "KESTRIX_SMTP_PASSWORD";

const char* FromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

void TakeFromEnvironment(const char* variable, std::string& password, std::string& unreadable) {
    if (const char* value = FromEnvironment(variable)) {
        password = value;
        unreadable.clear();
    }
}

// The text to store for a password: protected, or the unreadable stored
// text again while no new password was given. The value the environment
// gave leaves what the file holds (`current`) as it is.
Status StoredSecret(SecretBox& secrets, const std::string& password, const std::string& unreadable,
                    const char* variable, const std::string& current, std::string& stored) {
    if (const char* value = FromEnvironment(variable); value && password == value) {
        stored = current;
        return Status::Ok();
    }
    if (password.empty() && !unreadable.empty()) {
        stored = unreadable;
        return Status::Ok();
    }
    return secrets.Protect(password, stored);
}

// The outside services' addresses: their keys, each with its field.
struct ServiceKey {
    const char* key;
    std::string Settings::*field;
};
constexpr ServiceKey kServiceKeys[] = {
    {"UpdateURL", &Settings::updateUrl},
    {"BHSServer", &Settings::bhsServer},
    {"SimtelMailbox", &Settings::simtelMailbox},
    {"MakerSMTP", &Settings::makerSmtp},
    {"SubmissionsMailbox", &Settings::submissionsMailbox},
    {"HomePage", &Settings::homePage},
    {"MakerHomePage", &Settings::makerHomePage},
};

void ReadServiceKeys(const IniFile& ini, Settings& s) {
    const Settings d;
    for (const ServiceKey& k : kServiceKeys) s.*k.field = ini.ReadString(S, k.key, d.*k.field);
}

// A default address is not written down, so a later default reaches the
// user; a key the file holds is always kept up to date.
void WriteServiceKeys(IniFile& ini, const Settings& s) {
    const Settings d;
    for (const ServiceKey& k : kServiceKeys)
        if (ini.ValueExists(S, k.key) || s.*k.field != d.*k.field) ini.WriteString(S, k.key, s.*k.field);
}

// The keys of the settings dialog, read with their defaults.
void ReadDialogKeys(const IniFile& ini, SecretBox& secrets, Settings& s) {
    const Settings d;
    s.smtp = ini.ReadString(S, "SMTP", d.smtp);
    s.email = ini.ReadString(S, "EMAIL", d.email);
    s.name = ini.ReadString(S, "NAME", d.name);
    s.proxy = ini.ReadString(S, "PROXY", d.proxy);
    s.proxyUserName = ini.ReadString(S, "PROXYUSERNAME", d.proxyUserName);
    ReadSecret(ini, secrets, "PROXYPASSWORD", s.proxyPassword, s.proxyPasswordUnreadable);
    TakeFromEnvironment(kProxyPasswordVariable, s.proxyPassword, s.proxyPasswordUnreadable);
    s.port = ini.ReadString(S, "PORT", d.port);
    s.ftpRetries = ini.ReadInteger(S, "FTPRetries", d.ftpRetries);
    s.httpTimeOut = ini.ReadInteger(S, "HTTPTimeOut", d.httpTimeOut);
    // No time-out at all would let a silent server hold a run for ever.
    if (s.httpTimeOut <= 0) s.httpTimeOut = d.httpTimeOut;
    s.showHints = ini.ReadBool(S, "ShowHints", d.showHints);
    s.resetToNoPost = ini.ReadBool(S, "ResetToNoPost", d.resetToNoPost);
    s.ftpPassiveMode = ini.ReadBool(S, "FTPPassiveMode", d.ftpPassiveMode);
    s.sitesAtOnce = ini.ReadInteger(S, "SitesAtOnce", d.sitesAtOnce);
    s.retries = ini.ReadInteger(S, "Retries", d.retries);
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
    ReadServiceKeys(ini, s);
    s.smtpUserName = ini.ReadString(S, "SMTPUSER", "");
    ReadSecret(ini, secrets_, "SMTPPASSWORD", s.smtpPassword, s.smtpPasswordUnreadable);
    TakeFromEnvironment(kSmtpPasswordVariable, s.smtpPassword, s.smtpPasswordUnreadable);
    return Status::Ok();
}

Status SettingsFile::SaveSettings(const std::string& currentAppName) const {
    return WriteProfileString(Path(), S, "LastAppLoaded", currentAppName);
}

Status SettingsFile::LoadDialogSettings(Settings& s) const {
    IniFile ini(Path());
    if (Status st = ini.Load(); !st) return st;
    ReadDialogKeys(ini, secrets_, s);
    ReadServiceKeys(ini, s);
    s = ClampToDialogRanges(std::move(s));
    return Status::Ok();
}

Status SettingsFile::SaveDialogSettings(const Settings& s) const {
    IniFile ini(Path());
    if (Status st = ini.Load(); !st) return st;
    std::string password;
    if (Status st = StoredSecret(secrets_, s.proxyPassword, s.proxyPasswordUnreadable, kProxyPasswordVariable,
                                 ini.ReadString(S, "PROXYPASSWORD", ""), password);
        !st)
        return st;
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
    ini.WriteInteger(S, "SitesAtOnce", s.sitesAtOnce);
    // Written once it is set: a file without it keeps the default.
    if (ini.ValueExists(S, "Retries") || s.retries != Settings{}.retries) ini.WriteInteger(S, "Retries", s.retries);
    WriteServiceKeys(ini, s);
    return ini.Save();
}

Status SettingsFile::SaveSmtpLogon(const Settings& s) const {
    IniFile ini(Path());
    if (Status st = ini.Load(); !st) return st;
    std::string stored;
    if (Status st = StoredSecret(secrets_, s.smtpPassword, s.smtpPasswordUnreadable, kSmtpPasswordVariable,
                                 ini.ReadString(S, "SMTPPASSWORD", ""), stored);
        !st)
        return st;
    ini.WriteString(S, "SMTPUSER", s.smtpUserName);
    ini.WriteString(S, "SMTPPASSWORD", stored);
    return ini.Save();
}

Status SettingsFile::SaveUseGridLines(bool on) const {
    return WriteProfileString(Path(), S, "UseGridLines", on ? "1" : "0");
}

std::string UnreadableProxyPassword() {
    return UnreadableNotice("The stored proxy password", "enter it again under File, Settings");
}

std::string UnreadableSmtpPassword() {
    return UnreadableNotice("The stored mail server (SMTP) password", "enter it again under File, Settings");
}

std::vector<std::string> UnreadableSettingsNotices(const Settings& s) {
    std::vector<std::string> notices;
    if (!s.proxyPasswordUnreadable.empty()) notices.emplace_back(UnreadableProxyPassword());
    if (!s.smtpPasswordUnreadable.empty()) notices.emplace_back(UnreadableSmtpPassword());
    return notices;
}

Settings ClampToDialogRanges(Settings s) {
    s.ftpRetries = std::clamp(s.ftpRetries, kMinFtpRetries, kMaxFtpRetries);
    s.httpTimeOut = std::clamp(s.httpTimeOut, kMinHttpTimeOut, kMaxHttpTimeOut);
    s.sitesAtOnce = std::clamp(s.sitesAtOnce, kMinSitesAtOnce, kMaxSitesAtOnce);
    s.retries = std::clamp(s.retries, kMinRetries, kMaxRetries);
    return s;
}

}  // namespace kx
