// The table of commands, and the kinds of option their entries are made of.
#include <utility>

#include "cli/Command.h"
#include "platform/TextHelpers.h"
#include "workspace/Settings.h"

namespace kxcli {

// The pointer to member lets one lambda serve whichever bool field is named. An empty string
// returned from a take function means the value was accepted.
OptionSpec Flag(std::string name, bool Options::*field, std::string help) {
    return {std::move(name), "", std::move(help), false, [field](Options& o, const std::string&) {
                o.*field = true;
                return std::string();
            }};
}

OptionSpec Value(std::string name, std::string value, std::string Options::*field, std::string help,
                 bool Options::*given) {
    return {std::move(name), std::move(value), std::move(help), false,
            [field, given](Options& o, const std::string& v) {
                o.*field = v;
                // Tells an option given with an empty value from one not given, since the field is
                // empty in both cases.
                if (given) o.*given = true;
                return std::string();
            }};
}

OptionSpec Repeated(std::string name, std::string value, std::vector<std::string> Options::*field,
                    std::string help) {
    return {std::move(name), std::move(value), std::move(help), true,
            [field](Options& o, const std::string& v) {
                (o.*field).push_back(v);
                return std::string();
            }};
}

OptionSpec JobsOption(std::string help) {
    return {"--jobs", "N", std::move(help), false, [](Options& o, const std::string& n) {
                // Digits only, at most two: no sign, space or leading zero.
                const bool digits = !n.empty() && n.size() <= 2 && n[0] != '0' &&
                                    n.find_first_not_of("0123456789") == std::string::npos;
                // Text that fails the digit test becomes 0, which the range test then refuses:
                // "08", "+3" and "100" all end in the message, while "8" is stored. Two digits at
                // most also rule out an overflow. A refused value leaves the jobs field as it was.
                const long jobs = digits ? kx::ParseDigits(n).value_or(0) : 0;
                if (jobs < kx::kMinSitesAtOnce || jobs > kx::kMaxSitesAtOnce)
                    return "--jobs needs a number from 1 to " + std::to_string(kx::kMaxSitesAtOnce) +
                           ", not \"" + n + "\"";
                o.jobs = jobs;
                return std::string();
            }};
}

// Each flag looks for the other before it sets its own field, so the pair is refused in either
// order, by whichever is taken second.
std::vector<OptionSpec> LoudnessOptions(const std::string& verboseHelp) {
    return {
        {"--quiet", "", "prints only the failures and the closing line", false,
         [](Options& o, const std::string&) {
             if (o.verbose) return std::string("--quiet and --verbose cannot be given together");
             o.quiet = true;
             return std::string();
         }},
        {"--verbose", "", verboseHelp, false,
         [](Options& o, const std::string&) {
             if (o.quiet) return std::string("--quiet and --verbose cannot be given together");
             o.verbose = true;
             return std::string();
         }},
    };
}

// Built once, on the first call, and constant from then on. Pointers and references to its entries
// therefore stay valid until the program ends, which FindCommand, the parser's callbacks and the
// stored usage command rely on. Returning a copy would leave them dangling.
const std::vector<Command>& CommandTable() {
    static const std::vector<Command> table = {
        AppsCommand(),       CompaniesCommand(),   SitesCommand(),   SiteListCommand(),
        ExpandCommand(),     SubmitCommand(),      CheckSitesCommand(), SetCommand(),
        ImportPadCommand(),  ExportPadCommand(),   CheckEnginesCommand(), ReportsCommand(),
        KeyCommand(),        TrustHostCommand(),   UpdateDataCommand(), DoctorCommand(),
        HelpCommand(),       CompleteCommand(),
    };
    return table;
}

// The match is exact, case included; an unknown name gives null, which the caller has to test for.
const Command* FindCommand(const std::string& name) {
    for (const Command& c : CommandTable())
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace kxcli
