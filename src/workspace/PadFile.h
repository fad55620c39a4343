// PAD files (Portable Application Description, versions 3.11 and 4.0): what
// one says, mapped onto the company and application profiles, and a PAD
// 3.11 file written from them. Importing goes through the profile editor,
// so a new profile is made by the rules of New Company / New Application and
// an existing one changes only in the fields the file gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "workspace/Profiles.h"

namespace kx {

// A field given by the file, by the key the profile stores it under
// ("CONAME", "CPHONE", "VERSION", "DL2_32" ...); the long description is
// "LONGDESC", the one field that is not a key of the profile file.
struct PadValue {
    std::string key;
    std::string value;
};

struct PadImport {
    std::string padVersion;              // MASTER_PAD_VERSION, as given
    std::string companyName;             // empty: the file names no company
    std::string appName;                 // empty: the file names no program
    std::vector<PadValue> companyValues;  // CONAME not among them
    std::vector<PadValue> appValues;      // NAME not among them
    // For the user: every value cut to a field's length, every PAD field
    // with no place in the profiles, every value mapped to a list entry.
    std::vector<std::string> summary;
};

// Reads a PAD file's bytes. Error: the XML reader's refusal, or a file that
// is not a PAD file (its root is not XML_DIZ_INFO).
[[nodiscard]] Status ReadPadFile(std::string_view bytes, PadImport& out);

// The nearest entry of a selector's fixed list for a PAD value, or nothing
// when no entry is near (the value is then kept as text).
std::optional<std::string> NearestPlatform(std::string_view padOsSupport);
std::optional<std::string> NearestStatus(std::string_view padProgramType);
std::optional<std::string> NearestInstaller(std::string_view padInstallSupport);

// What applying an import would change in profiles that exist already: one
// line for each field whose stored value differs ("Company \"Acme\": CPHONE
// \"1\" -> \"2\""). A profile that does not exist yet is made, not changed,
// and gives no line. Reads the stored profiles without touching the editor.
struct PadImportPlan {
    bool companyExists = false;
    bool appExists = false;
    std::vector<std::string> changes;
};
[[nodiscard]] Status PlanPadImport(const ProfileEditor& editor, const PadImport& pad, bool companyOnly,
                                   PadImportPlan& plan);

// Applies an import through the editor: makes the company and (unless
// `companyOnly`) the application when missing, else loads them; sets only
// the fields the file gives; saves as Save Company and Save Application do.
// The caller asks first when PlanPadImport names changes. Every file it
// writes is saved together, all or none (a failure leaves the files and the
// editor as they were). `done` receives what was made and saved, once saved.
[[nodiscard]] Status ApplyPadImport(ProfileEditor& editor, const PadImport& pad, bool companyOnly,
                                    std::vector<std::string>& done);

// A PAD 3.11 file of an application and its company, UTF-8. Values are
// written as the profiles hold them; each one that breaks a limit of the
// format (a length, a number's form, a required field left empty) gives a
// line in `problems`, and the file is written all the same.
std::string WritePadFile(const CompanyProfile& company, const ApplicationProfile& app,
                         std::vector<std::string>& problems);

}  // namespace kx
