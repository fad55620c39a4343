#include "engines/SiteDefinition.h"

#include <optional>

#include "platform/TextHelpers.h"

namespace kx {

// Position matters here: a site's translations are stored by the same index, and script expansion
// slices the table by field, with 0-3 for the platform, 4-7 for the submitter, 8-13 for the status
// and 14-17 for install support. A new row therefore shifts those slices as well as the count. A
// row too few would still compile and leave null pointers at the end.
const std::array<FieldTranslationKey, kFieldTranslationCount> kFieldTranslationKeys = {{
    {"MUF_Windows31", "Windows 3.1"},
    {"MUF_Windows95", "Windows 95"},
    {"MUF_WindowsNT", "Windows NT"},
    {"MUF_Windows95NT", "Windows 95 and NT"},
    {"MUF_Author", "Author"},
    {"MUF_Distributor", "Distributor"},
    {"MUF_Dealer", "Dealer"},
    {"MUF_User", "User"},
    {"MUF_FeatureLimitDemo", "Feature Limit Demo"},
    {"MUF_TimeLimitDemo", "Time Limit Demo"},
    {"MUF_PublicDomain", "Public Domain"},
    {"MUF_Freeware", "Freeware"},
    {"MUF_Shareware", "Shareware"},
    {"MUF_Beta", "Beta"},
    {"MUF_NoInstallFeature", "No Install Feature"},
    {"MUF_InstallFeatureOnly", "Install Feature Only"},
    {"MUF_UnInstallFeatureOnly", "Uninstall Feature Only"},
    {"MUF_InstallUninstall", "Install/Uninstall"},
}};

// Each value starts as its own translation, so a new site sends the application's wording.
// SiteSettings calls this for its member default; the table holds only literals and is ready
// before any dynamic initialisation runs.
FieldTranslations DefaultFieldTranslations() {
    FieldTranslations t;
    for (std::size_t i = 0; i < kFieldTranslationCount; ++i) t[i] = kFieldTranslationKeys[i].value;
    return t;
}

// Compares exactly, case included, over the whole table whatever field the value comes from. A
// translation that is empty is returned as empty, unlike in the expander's Translated, which falls
// back to the value.
std::string TranslateField(const FieldTranslations& t, std::string_view value) {
    for (std::size_t i = 0; i < kFieldTranslationCount; ++i)
        if (value == kFieldTranslationKeys[i].value) return t[i];
    return std::string(value);
}

// The leading space is part of the suffix. With no default label the compiler can warn when a new
// kind lacks a case; the empty return serves only numbers outside the enum.
const char* ScriptFileSuffix(ScriptKind kind) {
    switch (kind) {
        case ScriptKind::HttpNew: return " HTTP_NEW";
        case ScriptKind::HttpUpdate: return " HTTP_UPDATE";
        case ScriptKind::FtpNew: return " FTP_NEW";
        case ScriptKind::EmailNew: return " EMAIL_NEW";
        case ScriptKind::EmailUpdate: return " EMAIL_UPDATE";
    }
    return "";
}

namespace {

constexpr const char* S = kSiteSettingsSection;

// A choice stored as a number: any value outside the choices reads as the
// default.
template <typename E>
E ReadChoice(const IniFile& ini, std::string_view key, E def, int lo, int hi) {
    long v = ini.ReadInteger(S, key, static_cast<long>(def));
    // Checking before the cast keeps the enum to its named values: SITE_TYPE=7 with the range 1 to
    // 2 gives the default. A new enumerator needs its range widened at the call, or it reads back
    // as the default.
    return (v >= lo && v <= hi) ? static_cast<E>(v) : def;
}

// A password that is only a variable (as %CONTEMAIL% for anonymous logins)
// is no secret and stays readable.
bool IsLoneVariable(std::string_view v) {
    // Three characters are the least that hold a name between two signs, so "%%" is not a
    // variable. "%A%B%" fails on the inner sign. The name itself is not looked up.
    if (v.size() < 3 || v.front() != '%' || v.back() != '%') return false;
    return v.substr(1, v.size() - 2).find('%') == std::string_view::npos;
}

// HTTP_CHARSET names UTF-8; any other value (or none) means Windows-1252.
bool IsUtf8Charset(std::string_view v) { return EqualsNoCase(TrimBlanks(v), "UTF-8"); }

// FTP_TLS as stored; nothing for a value this copy does not know.
std::optional<FtpTls> ParseFtpTls(std::string_view v) {
    const std::string value = TrimBlanks(v);
    if (EqualsNoCase(value, "offered")) return FtpTls::WhenOffered;
    if (EqualsNoCase(value, "required")) return FtpTls::Required;
    if (EqualsNoCase(value, "never")) return FtpTls::Never;
    return std::nullopt;
}

}  // namespace

// Keys are picked by position in kSiteListKeys, so reordering that array without these indexes
// would load one setting from another's key.
SiteSettings ReadSiteListSettings(const IniFile& ini) {
    SiteSettings s;
    s.useCat1 = ini.ReadBool(S, kSiteListKeys[0], false);
    s.useCat2 = ini.ReadBool(S, kSiteListKeys[1], false);
    s.siteType = ReadChoice(ini, kSiteListKeys[2], SiteType::FreewareAndShareware, 1, 2);
    s.siteSystem = ReadChoice(ini, kSiteListKeys[3], SiteSystem::Both, 1, 3);
    s.useHttpPost = ini.ReadBool(S, kSiteListKeys[4], false);
    s.useFtpUpload = ini.ReadBool(S, kSiteListKeys[5], false);
    s.useZipFile = ini.ReadBool(S, kSiteListKeys[6], false);
    s.useEmail = ini.ReadBool(S, kSiteListKeys[7], false);
    return s;
}

SiteSettings ReadSiteSettings(const IniFile& ini, SecretBox* secrets) {
    SiteSettings s = ReadSiteListSettings(ini);
    s.byteFormat = ReadChoice(ini, "BYTE_FORMAT", ByteFormat::Bytes, 1, 3);
    s.sitesWebUrl = ini.ReadString(S, "SITES_WEB_URL", "");
    s.httpPostType = ReadChoice(ini, "HTTP_POST_TYPE", HttpPostType::Post, 1, 2);
    s.httpNewScriptUrl = ini.ReadString(S, "HTTP_NEW_SCRIPT_URL", "");
    s.httpUpdateScriptUrl = ini.ReadString(S, "HTTP_UPDATE_SCRIPT_URL", "");
    s.httpCharset = IsUtf8Charset(ini.ReadString(S, "HTTP_CHARSET", "")) ? HttpCharset::Utf8
                                                                          : HttpCharset::Windows1252;
    for (std::size_t i = 0; i < kFieldTranslationCount; ++i)
        s.translations[i] =
            ini.ReadString(S, kFieldTranslationKeys[i].key, kFieldTranslationKeys[i].value);
    s.use8x3FileName = ini.ReadBool(S, "USE_8X3_FILENAME", false);
    s.ftpServer = ini.ReadString(S, "FTP_SERVER", "");
    s.loginName = ini.ReadString(S, "LOGIN_NAME", "");
    s.remotePath = ini.ReadString(S, "REMOTE_PATH", "");
    std::string password = ini.ReadString(S, "LOGIN_PASSWORD", "");
    if (secrets && SecretBox::IsProtected(password)) {
        std::string plain;
        if (secrets->Reveal(password, plain)) {
            password = std::move(plain);
        } else {
            // Kept as stored, never taken for an empty password.
            s.loginPasswordUnreadable = std::move(password);
            password.clear();
        }
    }
    s.loginPassword = password;
    s.ftpTls = ParseFtpTls(ini.ReadString(S, "FTP_TLS", "")).value_or(FtpTls::WhenOffered);
    // The last of the three keys that reads true is the mode.
    s.addedTextMode = AddedTextMode::None;
    if (ini.ReadBool(S, "ADD_FILE_TO_ZIP", false)) s.addedTextMode = AddedTextMode::AddToUpload;
    if (ini.ReadBool(S, "INCLUDE_IN_ZIP", false)) s.addedTextMode = AddedTextMode::IncludeInZip;
    if (ini.ReadBool(S, "ADDED_TEXT_BOTH", false)) s.addedTextMode = AddedTextMode::Both;
    s.ftpFileName = ini.ReadString(S, "FTP_FILENAME", "");
    s.emailSendCopy = ini.ReadBool(S, "EMAIL_SEND_COPY", false);
    s.emailAttachGif = ini.ReadBool(S, "EMAIL_ATTACH_GIF", false);
    s.emailAttachIco = ini.ReadBool(S, "EMAIL_ATTACH_ICO", false);
    s.emailAttachScreen = ini.ReadBool(S, "EMAIL_ATTACH_SCREEN", false);
    s.emailAttachOther = ini.ReadBool(S, "EMAIL_ATTACH_OTHER", false);
    s.emailAttachScript = ini.ReadBool(S, "EMAIL_ATTACH_SCRIPT", false);
    s.emailAttachApplication = ini.ReadBool(S, "EMAIL_ATTACH_APPLICATION", false);
    s.emailToName = ini.ReadString(S, "EMAIL_TONAME", "");
    s.emailSubject = ini.ReadString(S, "EMAIL_SUBJECT", "");
    s.emailToNameUpdate = ini.ReadString(S, "EMAIL_TONAME_UPDATE", "");
    s.emailSubjectUpdate = ini.ReadString(S, "EMAIL_SUBJECT_UPDATE", "");
    s.httpMultipart = ini.ReadBool(S, "HTTP_MULTIPART", false);
    s.httpFormPageUrl = ini.ReadString(S, "HTTP_FORM_PAGE_URL", "");
    s.httpSuccessText = ini.ReadString(S, "HTTP_SUCCESS_TEXT", "");
    s.httpFailureText = ini.ReadString(S, "HTTP_FAILURE_TEXT", "");
    return s;
}

Status WriteSiteSettings(IniFile& ini, const SiteSettings& s, SecretBox* secrets) {
    std::string password = s.loginPassword;
    if (password.empty() && !s.loginPasswordUnreadable.empty()) {
        password = s.loginPasswordUnreadable;
    } else if (secrets && !password.empty() && !IsLoneVariable(password)) {
        std::string stored;
        if (Status st = secrets->Protect(password, stored); !st) return st;
        password = stored;
    }
    ini.WriteInteger(S, "BYTE_FORMAT", static_cast<long>(s.byteFormat));
    ini.WriteString(S, "SITES_WEB_URL", s.sitesWebUrl);
    ini.WriteBool(S, "USE_CAT1", s.useCat1);
    ini.WriteBool(S, "USE_CAT2", s.useCat2);
    ini.WriteInteger(S, "SITE_TYPE", static_cast<long>(s.siteType));
    ini.WriteInteger(S, "SITE_SYSTEM", static_cast<long>(s.siteSystem));
    ini.WriteBool(S, "USE_HTTP_POST", s.useHttpPost);
    ini.WriteInteger(S, "HTTP_POST_TYPE", static_cast<long>(s.httpPostType));
    ini.WriteString(S, "HTTP_NEW_SCRIPT_URL", s.httpNewScriptUrl);
    ini.WriteString(S, "HTTP_UPDATE_SCRIPT_URL", s.httpUpdateScriptUrl);
    // Only a site that wants UTF-8 has the key, so older files stay as they were.
    if (s.httpCharset == HttpCharset::Utf8)
        ini.WriteString(S, "HTTP_CHARSET", "UTF-8");
    else if (IsUtf8Charset(ini.ReadString(S, "HTTP_CHARSET", "")))
        ini.DeleteKey(S, "HTTP_CHARSET");
    for (std::size_t i = 0; i < kFieldTranslationCount; ++i)
        ini.WriteString(S, kFieldTranslationKeys[i].key, s.translations[i]);
    ini.WriteBool(S, "USE_FTP_UPLOAD", s.useFtpUpload);
    ini.WriteBool(S, "USE_ZIP_FILE", s.useZipFile);
    ini.WriteBool(S, "USE_8X3_FILENAME", s.use8x3FileName);
    ini.WriteString(S, "FTP_SERVER", s.ftpServer);
    ini.WriteString(S, "LOGIN_NAME", s.loginName);
    ini.WriteString(S, "REMOTE_PATH", s.remotePath);
    ini.WriteString(S, "LOGIN_PASSWORD", password);
    // The default is no key, so older files stay as they were; a value this
    // copy does not know is left for the copy that wrote it.
    if (s.ftpTls == FtpTls::Required)
        ini.WriteString(S, "FTP_TLS", "required");
    else if (s.ftpTls == FtpTls::Never)
        ini.WriteString(S, "FTP_TLS", "never");
    else if (ParseFtpTls(ini.ReadString(S, "FTP_TLS", "")))
        ini.DeleteKey(S, "FTP_TLS");
    ini.WriteBool(S, "ADD_FILE_TO_ZIP", s.addedTextMode == AddedTextMode::AddToUpload);
    ini.WriteBool(S, "INCLUDE_IN_ZIP", s.addedTextMode == AddedTextMode::IncludeInZip);
    ini.WriteBool(S, "ADDED_TEXT_BOTH", s.addedTextMode == AddedTextMode::Both);
    ini.WriteString(S, "FTP_FILENAME", s.ftpFileName);
    ini.WriteBool(S, "USE_EMAIL", s.useEmail);
    ini.WriteBool(S, "EMAIL_SEND_COPY", s.emailSendCopy);
    ini.WriteBool(S, "EMAIL_ATTACH_GIF", s.emailAttachGif);
    ini.WriteBool(S, "EMAIL_ATTACH_ICO", s.emailAttachIco);
    ini.WriteBool(S, "EMAIL_ATTACH_SCREEN", s.emailAttachScreen);
    ini.WriteBool(S, "EMAIL_ATTACH_OTHER", s.emailAttachOther);
    ini.WriteBool(S, "EMAIL_ATTACH_SCRIPT", s.emailAttachScript);
    ini.WriteBool(S, "EMAIL_ATTACH_APPLICATION", s.emailAttachApplication);
    ini.WriteString(S, "EMAIL_TONAME", s.emailToName);
    ini.WriteString(S, "EMAIL_SUBJECT", s.emailSubject);
    ini.WriteString(S, "EMAIL_TONAME_UPDATE", s.emailToNameUpdate);
    ini.WriteString(S, "EMAIL_SUBJECT_UPDATE", s.emailSubjectUpdate);
    // Only a site that posts a form with files has the key, so older files
    // stay as they were.
    if (s.httpMultipart)
        ini.WriteBool(S, "HTTP_MULTIPART", true);
    else if (ini.ReadBool(S, "HTTP_MULTIPART", false))
        ini.DeleteKey(S, "HTTP_MULTIPART");
    // Only a site with a form page has the key, so older files stay as they were.
    if (!s.httpFormPageUrl.empty())
        ini.WriteString(S, "HTTP_FORM_PAGE_URL", s.httpFormPageUrl);
    else if (ini.ValueExists(S, "HTTP_FORM_PAGE_URL"))
        ini.DeleteKey(S, "HTTP_FORM_PAGE_URL");
    // Only a site that checks its replies has the keys, so older files stay
    // as they were.
    for (const auto& [key, text] : {std::pair{"HTTP_SUCCESS_TEXT", &s.httpSuccessText},
                                    std::pair{"HTTP_FAILURE_TEXT", &s.httpFailureText}}) {
        if (!text->empty())
            ini.WriteString(S, key, *text);
        else if (ini.ValueExists(S, key))
            ini.DeleteKey(S, key);
    }
    return Status::Ok();
}

std::string UnreadableLoginPasswordNotice(std::string_view site) {
    return UnreadableNotice("The stored FTP login password of the site \"" + std::string(site) + "\"",
                            "enter it again on the Site Builder's FTP Upload page and save the site");
}

// Splits at the first separator: `12">Games` gives `12`. A line without one, or one that starts
// with it, is returned whole, so only an empty line gives an empty value.
std::string CategoryValue(std::string_view line) {
    auto pos = line.find("\">");
    if (pos != std::string_view::npos && pos > 0) return std::string(line.substr(0, pos));
    return std::string(line);
}

// `12">Games` gives `Games`. With nothing after the separator, as in `12">`, the whole line is
// returned so that there is still something to show.
std::string CategoryDisplayText(std::string_view line) {
    auto pos = line.find("\">");
    if (pos != std::string_view::npos && pos + 2 < line.size())
        return std::string(line.substr(pos + 2));
    return std::string(line);
}

}  // namespace kx
