// import-pad and export-pad: PAD files in and out, through the same mapping
// and profile editor the window uses.
#include <iostream>

#include "cli/Command.h"
#include "platform/TextFiles.h"
#include "workspace/PadFile.h"

namespace kxcli {

namespace {

// Works in stages: read the bytes, parse them, plan the changes, then apply them. Each stage
// before ApplyPadImport can still return, so a new check belongs above that call.
int ImportPad(kx::TGWide& gw, kx::TAppSiteList&, const Options& o) {
    if (o.args.size() != 2) return Usage("import-pad needs one PAD file");
    const std::string& path = o.args[1];
    std::string bytes;
    if (kx::Status st = kx::ReadFileBytes(path, bytes); !st) {
        std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
        return 1;
    }
    kx::PadImport pad;
    if (kx::Status st = kx::ReadPadFile(bytes, pad); !st) {
        std::cerr << "kestrix-cli: " << Printable(path) << " was not imported: " << Printable(st.message)
                  << "\n";
        return 1;
    }
    auto& profiles = gw.Profiles();
    kx::PadImportPlan plan;
    // The same companyOnly value must go to the plan and to ApplyPadImport, or the user would
    // agree to other changes than those made.
    if (kx::Status st = kx::PlanPadImport(profiles, pad, o.companyOnly, plan); !st) {
        std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
        return 1;
    }
    // Only changes to existing profiles need --yes; a file that just adds new ones has an empty
    // change list and passes.
    if (!plan.changes.empty() && !o.yes) {
        std::cerr << "kestrix-cli: importing " << Printable(path) << " would change profiles that exist:\n";
        for (const auto& line : plan.changes) std::cerr << "  " << Printable(line) << "\n";
        std::cerr << "Nothing was written. Pass --yes to make these changes.\n";
        return kExitUnknown;
    }

    for (const auto& line : pad.summary) std::cout << Printable(line) << "\n";
    // New means that the file names a company and the plan found none. For a known company with a
    // new application this is false but appNew is true, so the import goes on although
    // plan.changes is empty.
    const bool companyNew = !pad.companyName.empty() && !plan.companyExists;
    const bool appNew = !o.companyOnly && !pad.appName.empty() && !plan.appExists;
    // The last condition wants at least one profile that exists. A file that names neither a
    // company nor an application therefore does not end here with "Nothing to change", but goes on
    // to ApplyPadImport, whose status decides.
    if (plan.changes.empty() && !companyNew && !appNew && (plan.companyExists || plan.appExists)) {
        std::cout << "Nothing to change: the profiles already hold what the file gives.\n";
        return 0;
    }
    for (const auto& line : plan.changes) std::cout << "Changed: " << Printable(line) << "\n";
    std::vector<std::string> done;
    const kx::Status st = kx::ApplyPadImport(profiles, pad, o.companyOnly, done);
    // Printed before the status is looked at, so steps reported as done still show when a later
    // one fails.
    for (const auto& line : done) std::cout << Printable(line) << "\n";
    if (!st) {
        std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
        return 1;
    }
    return 0;
}

// Problems with the values do not affect the exit status; only wrong usage, an application that
// does not load or a failed save does.
int ExportPad(kx::TGWide& gw, kx::TAppSiteList&, const Options& o) {
    if (o.args.size() < 2 || o.args.size() > 3) return Usage("export-pad needs an application and at most a file");
    if (int rc = LoadApplicationNamed(gw, o.args[1])) return rc;
    const auto& profiles = gw.Profiles();
    std::vector<std::string> problems;
    // The XML is used whether or not problems were found; they are collected here and named after
    // the output.
    const std::string xml = kx::WritePadFile(profiles.company, profiles.app, problems);
    // A lone "-" means the same as no file at all: both go to stdout.
    if (o.args.size() == 3 && o.args[2] != "-") {
        if (kx::Status st = kx::SaveFileAtomic(o.args[2], xml); !st) {
            std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
            return 1;
        }
    } else {
        std::cout << xml;
    }
    // Goes to stderr, so XML piped from stdout stays free of messages.
    for (const auto& p : problems) std::cerr << "kestrix-cli: PAD check: " << Printable(p) << "\n";
    if (!problems.empty())
        std::cerr << "kestrix-cli: the PAD file was written all the same, with the values as the profile "
                     "holds them.\n";
    return 0;
}

}  // namespace

Command ImportPadCommand() {
    Command c;
    c.name = "import-pad";
    c.arguments = "FILE";
    c.summary = "makes or updates profiles from a PAD file";
    c.description =
        "Reads the PAD file FILE and makes or updates the company and the application it describes; "
        "prints a summary. A profile that exists is changed only with --yes; without it the changes "
        "are listed and nothing is written.";
    c.options = {
        Flag("--company-only", &Options::companyOnly, "imports the company only"),
        Flag("--yes", &Options::yes, "allows changing a profile that exists"),
    };
    c.access = [](const Options&) { return Access::Writes; };
    // Both pointers are dereferenced, although ImportPad leaves the site list unused, so the
    // access level must be one that provides both.
    c.run = [](Invocation& in) { return ImportPad(*in.workspace, *in.siteList, in.options); };
    return c;
}

Command ExportPadCommand() {
    Command c;
    c.name = "export-pad";
    c.arguments = "APP [FILE]";
    c.summary = "writes a PAD 3.11 file of APP and its company";
    c.description =
        "Writes a PAD 3.11 file of APP and its company to FILE (default or -: stdout) and names on stderr "
        "every value that breaks a rule of the format; the file is written all the same.";
    c.access = [](const Options&) { return Access::Unlocked; };
    c.run = [](Invocation& in) { return ExportPad(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
