// The rules of the site builder page that need no window: what a click on
// each choice does, which controls each check box enables, how the Added
// Text File choice follows the zip requirement, the Simtel password the
// page keeps in step, how the multi-line fields map to the record, and the
// warnings Save Site and the run's verification give about an FTP upload.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/SiteDefinition.h"

namespace kx {

// ---------------------------------------------------------------------------
// Clicks on check boxes and radio buttons.

enum class ClickRule {
    ChangeMark,      // the site differs from its files now
    EnableRules,     // re-apply the enable groups, then the change mark
    ZipChoice,       // Include in Zip, Both, Get: falls back unless zipped
    ZipRequirement,  // "Site requires ZIP file": unchecking falls back
};

struct ClickRuleEntry {
    std::string_view control;
    ClickRule rule;
};

// Every check box and radio button of the page (the site selector aside)
// with the rule its click runs.
inline constexpr std::array<ClickRuleEntry, 28> kClickRules = {{
    {"EB_UseCatagory1", ClickRule::EnableRules},
    {"EB_UseCatagory2", ClickRule::EnableRules},
    {"EB_UseHTTPPostChk", ClickRule::EnableRules},
    {"EB_UseFTPUploadChk", ClickRule::EnableRules},
    {"EB_UseEmail", ClickRule::EnableRules},
    {"EB_AttachIco", ClickRule::EnableRules},
    {"EB_AttachGif", ClickRule::EnableRules},
    {"EB_AttachScreenShot", ClickRule::EnableRules},
    {"EB_AttachOther", ClickRule::EnableRules},
    {"EB_AttachAppToEmail", ClickRule::EnableRules},
    {"EB_SendEmailCopy", ClickRule::EnableRules},
    {"EB_AttachScript", ClickRule::EnableRules},
    {"EB_TypeFreeRadio", ClickRule::ChangeMark},
    {"EB_TypeShareRadio", ClickRule::ChangeMark},
    {"EB_32BitOnly", ClickRule::ChangeMark},
    {"EB_16BitOnly", ClickRule::ChangeMark},
    {"EB_3216Bit", ClickRule::ChangeMark},
    {"EB_PostType_POST", ClickRule::ChangeMark},
    {"EB_AddFileToUploadChk", ClickRule::ChangeMark},
    {"EB_Use8x3FileName", ClickRule::ChangeMark},
    {"EB_BytesRadio", ClickRule::ChangeMark},
    {"EB_KBytesRadio", ClickRule::ChangeMark},
    {"EB_MBytesRadio", ClickRule::ChangeMark},
    {"EB_IncludeInZipChk", ClickRule::ZipChoice},
    {"EB_AddedTextBoth", ClickRule::ZipChoice},
    {"EB_PostType_GET", ClickRule::ZipChoice},
    {"EB_UseZipFileChk", ClickRule::ZipRequirement},
    {"EB_HttpMultipartChk", ClickRule::ChangeMark},
}};

// The rule of a control's click; nothing for a control without an entry.
std::optional<ClickRule> RuleOfClick(std::string_view control);

// ---------------------------------------------------------------------------
// Enable groups: each control is enabled exactly while its check box is
// checked. Controls a group leaves out (the HTTP URLs and method) stay
// enabled whatever the box says.

struct EnableGroup {
    std::string_view checkBox;
    std::span<const std::string_view> controls;
};

inline constexpr std::string_view kCategory1Controls[] = {"EB_CatagoriesMemo1"};
inline constexpr std::string_view kCategory2Controls[] = {"EB_CatagoriesMemo2"};
inline constexpr std::string_view kHttpControls[] = {"EB_NewSubmissionMemo",
                                                     "EB_UpdateSubmissionMemo"};
inline constexpr std::string_view kFtpControls[] = {
    "EB_UseZipFileChk",      "EB_Use8x3FileName",  "EB_FTPServerEdit",      "EB_LoginNameEdit",
    "EB_RemotePathEdit",     "EB_LoginPasswordEdit", "EB_FtpTlsCombo",      "EB_AddFileToUploadChk",
    "EB_IncludeInZipChk",    "EB_AddedTextBoth",   "EB_FileName",           "EB_FileNameSuggestBtn",
    "EB_FileScriptMemo",
};
inline constexpr std::string_view kEmailControls[] = {
    "EB_EmailToEdit",
    "EB_EmailToEdit_Update",
    "EB_EmailSubjectEdit",
    "EB_EmailSubjectEdit_Update",
    "EB_Email_NewSubmissionScriptMemo",
    "EB_Email_UpdateSubmissionScriptMemo",
    "EB_AttachAppToEmail",
    "EB_SendEmailCopy",
    "EB_AttachGif",
    "EB_AttachIco",
    "EB_AttachScreenShot",
    "EB_AttachOther",
    "EB_AttachScript",
    // What works on the e-mail scripts goes with them.
    "EB_EMailNew_ScriptCheck",
    "EB_EMailUpdate_ScriptCheck",
    "Eb_MailNewScriptDefaultBtn",
    "Eb_MailUpdateScriptDefaultBtn",
};

inline constexpr std::array<EnableGroup, 5> kEnableGroups = {{
    {"EB_UseCatagory1", kCategory1Controls},
    {"EB_UseCatagory2", kCategory2Controls},
    {"EB_UseHTTPPostChk", kHttpControls},
    {"EB_UseFTPUploadChk", kFtpControls},
    {"EB_UseEmail", kEmailControls},
}};

// The setting behind a group's check box.
bool GroupChecked(const SiteSettings& s, std::string_view checkBox);
// Whether a control is enabled for these settings: a control of a group
// follows its check box (the FTP encryption choice is also off for an
// sftp:// server), every other control is enabled.
bool ControlEnabled(const SiteSettings& s, std::string_view control);

// ---------------------------------------------------------------------------
// Zip rules: without the zip requirement the added text file can only be
// added to the upload as a separate file.

// The Added text mode after a ZipChoice or ZipRequirement click, given the
// mode the click left and whether the zip box is checked now.
AddedTextMode ModeAfterZipRule(AddedTextMode mode, bool useZipFile);
// The mode a loaded site shows, saves and runs with: "Include in Zip" or
// "Both" without the zip requirement become "Add to Upload"; no mode stays
// no mode.
AddedTextMode ModeShownForLoadedSite(const SiteSettings& s);

// ---------------------------------------------------------------------------
// The Simtel password: both Simtel sites share the upload password the main
// window holds and writes into their files at close.

inline constexpr std::array<std::string_view, 2> kSimtelSiteNames = {"Simtel", "Simtel 16bit"};
bool IsSimtelSite(std::string_view site);
// The held password after the change mark on `site`, whose login password
// field reads `login`: on a Simtel site the field, elsewhere unchanged.
std::string HeldSimtelPassword(std::string_view site, std::string_view login,
                               std::string_view held);

// ---------------------------------------------------------------------------
// FTP upload warnings.

// The file name the Site Builder offers for the added text file.
inline constexpr std::string_view kSuggestedAddedTextFileName = "%APPNAME%.TXT";

// The added text file goes out only when the site has both an FTP script and
// a file name for it; with one of them alone the upload leaves it out without
// a word. The warning for such a site (one using FTP uploads), or nothing.
std::optional<std::string> AddedTextFileWarning(const SiteDefinition& site);

// The uploaded file's remote name is the Remote Path followed directly by the
// file name, so a folder given without the final "/" ("incoming") makes the
// upload "incomingfile.zip" in the folder above. The question that offers to
// add the "/", or nothing when the path is empty, ends in "/" or the site
// does not use FTP uploads.
std::optional<std::string> RemotePathQuestion(const SiteDefinition& site);
// The path with the "/" the question offers.
std::string RemotePathWithSlash(std::string_view path);

// ---------------------------------------------------------------------------
// Multi-line fields.

// An HTTP script is sent as one form body, so its editor drops Enter.
bool ScriptDropsEnter(ScriptKind kind);
// The record keeps a script as Save Site writes it to its file: every line,
// the last one too, ended with CR LF. Test Script expands this text, so it
// tests what the run and the engine check will read.
std::string ScriptFromEditorText(std::string_view text);
// A script as its editor shows it: its lines without the final line end.
std::string EditorTextOfScript(std::string_view script);
// One category line per editor line.
std::vector<std::string> CategoriesFromEditorText(std::string_view text);
std::string EditorTextOfCategories(const std::vector<std::string>& lines);

}  // namespace kx
