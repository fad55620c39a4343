// The definition of one download site: its settings, two category lists and
// five scripts, and the settings file that stores it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FtpClient.h"
#include "platform/IniFile.h"
#include "platform/SecretBox.h"
#include "platform/Status.h"

namespace kx {

enum class ByteFormat { Bytes = 1, Kilobytes = 2, Megabytes = 3 };
enum class SiteType { FreewareOnly = 1, FreewareAndShareware = 2 };
enum class SiteSystem { Only32Bit = 1, Only16Bit = 2, Both = 3 };
enum class HttpPostType { Post = 1, Get = 2 };
// The bytes of the values an HTTP script sends, before percent-encoding.
enum class HttpCharset { Windows1252, Utf8 };
// How the added text file of an FTP upload travels.
enum class AddedTextMode { None, AddToUpload, IncludeInZip, Both };

// A field translation: the settings key and the application value it
// translates (also its default).
struct FieldTranslationKey {
    const char* key;
    const char* value;
};
inline constexpr std::size_t kFieldTranslationCount = 18;
extern const std::array<FieldTranslationKey, kFieldTranslationCount> kFieldTranslationKeys;
using FieldTranslations = std::array<std::string, kFieldTranslationCount>;
FieldTranslations DefaultFieldTranslations();
// The translation of an application list value (platform, submitted by,
// status, install support); a value without a translation key stays as it is.
std::string TranslateField(const FieldTranslations& t, std::string_view value);

struct SiteSettings {
    ByteFormat byteFormat = ByteFormat::Bytes;
    std::string sitesWebUrl;
    bool useCat1 = false;
    bool useCat2 = false;
    SiteType siteType = SiteType::FreewareAndShareware;
    SiteSystem siteSystem = SiteSystem::Both;
    bool useHttpPost = false;
    HttpPostType httpPostType = HttpPostType::Post;
    std::string httpNewScriptUrl;
    std::string httpUpdateScriptUrl;
    HttpCharset httpCharset = HttpCharset::Windows1252;
    FieldTranslations translations = DefaultFieldTranslations();
    bool useFtpUpload = false;
    bool useZipFile = false;
    bool use8x3FileName = false;
    std::string ftpServer;
    std::string loginName;
    std::string remotePath;
    std::string loginPassword;
    // A stored login password that cannot be read on this computer (another
    // account's or machine's key): the text as stored. It is written back
    // unchanged while loginPassword stays empty, so nothing is lost until
    // the user types a new password.
    std::string loginPasswordUnreadable;
    // FTP_TLS: "offered", "required" or "never"; a file without the key
    // (every file older than the setting) encrypts when offered.
    FtpTls ftpTls = FtpTls::WhenOffered;
    AddedTextMode addedTextMode = AddedTextMode::AddToUpload;  // a new site
    std::string ftpFileName;
    bool useEmail = false;
    bool emailSendCopy = false;
    bool emailAttachGif = false;
    bool emailAttachIco = false;
    bool emailAttachScreen = false;
    bool emailAttachOther = false;
    bool emailAttachScript = false;
    bool emailAttachApplication = false;
    std::string emailToName;
    std::string emailSubject;
    std::string emailToNameUpdate;
    std::string emailSubjectUpdate;
    // HTTP_MULTIPART: a post goes as multipart/form-data, one field per line
    // of the script, and may carry the application's files.
    bool httpMultipart = false;
    // HTTP_FORM_PAGE_URL: the page that hands out the form the HTTP step
    // posts (its hidden fields and cookies go with the post); "" for none.
    std::string httpFormPageUrl;
    // HTTP_SUCCESS_TEXT, HTTP_FAILURE_TEXT: a reply the site's form sends
    // must hold the first and must not hold the second (any letter case);
    // empty asks nothing, as for every site written before them.
    std::string httpSuccessText;
    std::string httpFailureText;

    bool operator==(const SiteSettings&) const = default;
};

enum class ScriptKind { HttpNew = 0, HttpUpdate, FtpNew, EmailNew, EmailUpdate };
inline constexpr std::size_t kScriptKindCount = 5;
// " HTTP_NEW", " HTTP_UPDATE", " FTP_NEW", " EMAIL_NEW", " EMAIL_UPDATE".
const char* ScriptFileSuffix(ScriptKind kind);

struct SiteDefinition {
    std::string name;
    SiteSettings settings;
    std::vector<std::string> categories1;
    std::vector<std::string> categories2;
    std::array<std::string, kScriptKindCount> scripts;

    std::string& Script(ScriptKind k) { return scripts[static_cast<std::size_t>(k)]; }
    const std::string& Script(ScriptKind k) const { return scripts[static_cast<std::size_t>(k)]; }
};

// Settings file section.
inline constexpr const char* kSiteSettingsSection = "SETTINGS";

// Reads every settings key from an INI object, defaults for missing keys.
// `secrets` reveals a protected login password (may be null: kept as read).
SiteSettings ReadSiteSettings(const IniFile& ini, SecretBox* secrets);
// The settings a site list row is built from (site type and system, the two
// category lists, the four steps), read from these keys alone; the other
// settings keep their defaults. ReadSiteSettings reads them the same way.
inline constexpr std::string_view kSiteListKeys[] = {"USE_CAT1",     "USE_CAT2",       "SITE_TYPE",
                                                     "SITE_SYSTEM",  "USE_HTTP_POST",  "USE_FTP_UPLOAD",
                                                     "USE_ZIP_FILE", "USE_EMAIL"};
SiteSettings ReadSiteListSettings(const IniFile& ini);
// Writes every settings key in the file's order. A login password other than
// a lone %VARIABLE% is protected through `secrets` when one is given; an
// empty one with an unreadable stored text writes that text back.
Status WriteSiteSettings(IniFile& ini, const SiteSettings& s, SecretBox* secrets);

// What the user is told about a stored login password that cannot be read.
std::string UnreadableLoginPasswordNotice(std::string_view site);

// A category line is a value, the two characters `">` and a display text.
std::string CategoryValue(std::string_view line);
std::string CategoryDisplayText(std::string_view line);

}  // namespace kx
