// set: changes fields of an application profile from a release script, with
// the rules the App Info editor applies to the same fields.
#include <iostream>

#include "cli/Command.h"
#include "platform/Clock.h"
#include "workspace/ProfileFields.h"

namespace kxcli {

namespace {

int SetFields(kx::TGWide& gw, kx::TAppSiteList&, const Options& o) {
    if (o.args.size() < 2) return Usage("set needs an application");
    std::vector<kx::FieldChange> changes;
    for (std::size_t i = 2; i < o.args.size(); ++i) {
        const std::string& a = o.args[i];
        const auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0)
            return Usage("set takes KEY=VALUE, not \"" + Printable(a) + "\"");
        changes.push_back({a.substr(0, eq), a.substr(eq + 1)});
    }
    if (!o.archive.empty())
        if (kx::Status st = kx::ArchiveChanges(o.archive, changes); !st) {
            std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
            return kExitUnknown;
        }
    if (o.hasReleased) {
        const std::tm today = kx::TheClock().LocalTime(kx::TheClock().Now());
        if (kx::Status st = kx::ReleaseDateChanges(o.released, today, changes); !st) {
            std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
            return kExitUnknown;
        }
    }
    if (changes.empty()) return Usage("set needs KEY=VALUE, --archive or --released");
    if (int rc = LoadApplicationNamed(gw, o.args[1])) return rc;

    auto& profiles = gw.Profiles();
    std::vector<std::string> changed, keys;
    if (kx::Status st = kx::ApplyApplicationChanges(profiles, changes, changed, &keys); !st) {
        std::cerr << "kestrix-cli: " << Printable(st.message) << " Nothing was changed.\n";
        return kExitUnknown;
    }
    if (changed.empty()) {
        std::cout << "Nothing to change: " << Printable(profiles.app.name)
                  << " already has these values.\n";
        return 0;
    }
    // Only the changed keys are written: CONAME, NAME, the descriptions and
    // every other line stay as the file has them.
    if (kx::Status st = profiles.SaveApplicationKeys(keys); !st) {
        std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
        return 1;
    }
    for (const auto& line : changed) std::cout << Printable(line) << "\n";
    std::cout << "Saved " << Printable(profiles.app.name) << ".\n";
    return 0;
}

}  // namespace

Command SetCommand() {
    Command c;
    c.name = "set";
    c.arguments = "APP KEY=VALUE...";
    c.summary = "changes fields of APP's profile";
    c.description =
        "Changes fields of APP's profile by their profile keys (VERSION=2.1, PRICE=19.95, ...) with the "
        "App Info page's rules. Every value is checked before any is changed, and only the keys that "
        "change are written; prints each change.";
    c.options = {
        Value("--archive", "PATH", &Options::archive, "sets FILENAME, PATH and SIZE32 from the file"),
        Value("--released", "today|YYYY-MM-DD", &Options::released, "sets the release date (DAY, MONTH, YEAR)",
              &Options::hasReleased),
    };
    c.access = [](const Options&) { return Access::Writes; };
    c.run = [](Invocation& in) { return SetFields(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
