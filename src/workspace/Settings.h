// The program's own settings, kept in "settings.dat" in the program
// directory, section "SETTINGS".
#pragma once

#include <string>
#include <vector>

#include "platform/FileCase.h"
#include "platform/SecretBox.h"
#include "platform/Status.h"
#include "workspace/Product.h"

namespace kx {

struct Settings {
    std::string lastAppLoaded;  // LastAppLoaded
    std::string smtp;           // SMTP
    std::string email;          // EMAIL
    std::string name;           // NAME
    std::string proxy;          // PROXY
    std::string proxyUserName;  // PROXYUSERNAME
    std::string proxyPassword;  // PROXYPASSWORD, stored protected
    std::string port = "80";    // PORT
    long ftpRetries = 3;        // FTPRetries
    long httpTimeOut = 60;      // HTTPTimeOut, seconds
    bool useGridLines = false;  // UseGridLines
    bool showHints = true;      // ShowHints
    bool resetToNoPost = true;  // ResetToNoPost
    bool ftpPassiveMode = false;  // FTPPassiveMode
    long sitesAtOnce = 1;       // SitesAtOnce: sites a run posts at the same time
    std::string smtpUserName;   // SMTPUSER: log on to the mail server when set
    std::string smtpPassword;   // SMTPPASSWORD, stored protected
    // A stored password that cannot be read on this computer (another
    // account's or machine's key): its text as stored, written back
    // unchanged while the password itself stays empty.
    std::string proxyPasswordUnreadable;
    std::string smtpPasswordUnreadable;

    // The outside services' addresses (placeholders under .example until the
    // user or the maker sets them).
    std::string updateUrl = "http://www.kestrix.example/kestrix/engines/kxsites.zip";  // UpdateURL
    std::string bhsServer = "http://www.bhs.example";     // BHSServer: host of the BHS account pages
    std::string simtelMailbox = "uploadinfo@simtel.example";  // SimtelMailbox
    std::string makerSmtp = "mail.kestrix.example";       // MakerSMTP: host[:port], default port 25
    std::string submissionsMailbox = "submissions@kestrix.example";  // SubmissionsMailbox
    std::string homePage = kProductWebPage;               // HomePage
    std::string makerHomePage = kMakerWebPage;            // MakerHomePage
    // Retries: how often an HTTP post or a mail that failed before reaching
    // the site, or whose server asked to come back, is tried again. FTP has
    // FTPRetries of its own.
    long retries = 2;
    // Not stored: how long one second of the wait before a retry lasts, so
    // the tests need not wait whole seconds.
    long retryUnitMilliseconds = 1000;

    bool operator==(const Settings&) const = default;
};

inline constexpr const char* kSettingsFile = "settings.dat";
inline constexpr const char* kSettingsSection = "SETTINGS";

// The ranges of the settings dialog's two spin fields.
inline constexpr long kMinFtpRetries = 0, kMaxFtpRetries = 50;
inline constexpr long kMinHttpTimeOut = 10, kMaxHttpTimeOut = 60;
inline constexpr long kMinSitesAtOnce = 1, kMaxSitesAtOnce = 32;
inline constexpr long kMinRetries = 0, kMaxRetries = 5;

class SettingsFile {
public:
    // `secrets` protects the proxy password.
    SettingsFile(std::string programDir, SecretBox& secrets);

    std::string Path() const { return ResolveCase(programDir_, kSettingsFile); }

    // Every key with its default. A file that exists but cannot be read is
    // an error (the settings keep their defaults). KESTRIX_SMTP_PASSWORD and
    // KESTRIX_PROXY_PASSWORD, when set, stand in for the stored passwords;
    // no save below ever writes their values.
    Status LoadSettings(Settings& s) const;
    // LastAppLoaded only.
    Status SaveSettings(const std::string& currentAppName) const;
    // The settings dialog: reads its thirteen keys and the services'
    // addresses into `s` and brings the three numbers into the ranges of its
    // spin fields.
    Status LoadDialogSettings(Settings& s) const;
    // The settings dialog's Ok: its thirteen keys in their order, the proxy
    // password protected; then each service address the file holds or that
    // differs from its default.
    Status SaveDialogSettings(const Settings& s) const;
    // The mail server logon, the password protected (an empty one with an
    // unreadable stored text keeps that text).
    Status SaveSmtpLogon(const Settings& s) const;
    // The grid-lines check box stores its key at once.
    Status SaveUseGridLines(bool on) const;

private:
    std::string programDir_;
    SecretBox& secrets_;
};

// The dialog's spin fields bring a value to the nearest bound.
Settings ClampToDialogRanges(Settings s);

// What the user is told about each stored password of the settings that
// cannot be read on this computer, in the order proxy, mail server.
std::vector<std::string> UnreadableSettingsNotices(const Settings& s);
// True when the mail server logon needs a stored password this computer
// cannot read: a mail with that logon is not tried.
inline bool SmtpLogonUnreadable(const Settings& s) {
    return !s.smtpUserName.empty() && !s.smtpPasswordUnreadable.empty();
}
// What the user is told about a stored proxy or mail server password that
// cannot be read (the cause as this process knows it).
std::string UnreadableProxyPassword();
std::string UnreadableSmtpPassword();

}  // namespace kx
