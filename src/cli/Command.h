// One command of kestrix-cli as one entry: its name, what it takes, its
// options and its handler. Each entry lives in the file of its command; the
// table (CommandTable.cpp) lists them in the order the help shows them, and
// the parser (CommandLine.cpp) and main.cpp read nothing but the table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/CliCommon.h"

namespace kxcli {

// How a command uses the workspace, which decides the lock main.cpp takes.
enum class Access {
    None,           // needs no workspace at all (the key is the user's)
    Unlocked,       // takes no lock: shows something, or writes only a file of its own
    ShowsSiteList,  // shows, and writes the site list file only when no other process holds the workspace
    Writes,         // changes the workspace: the exclusive lock or nothing
};

// One option of a command. `take` stores the value in the options (a flag
// gets ""), or returns what is wrong with it; that is a usage error.
struct OptionSpec {
    std::string name;         // "--jobs"
    std::string value;        // what the help calls the value ("N"); empty for a flag
    std::string help;         // one line or more, for the command's help
    bool repeatable = false;  // may be given more than once, each value kept
    std::function<std::string(Options&, const std::string&)> take;
};

// A flag that sets `field`.
OptionSpec Flag(std::string name, bool Options::*field, std::string help);
// An option with one value stored in `field` (and `given` set, when named).
OptionSpec Value(std::string name, std::string value, std::string Options::*field, std::string help,
                 bool Options::*given = nullptr);
// An option that may be given again, each value appended to `field`.
OptionSpec Repeated(std::string name, std::string value, std::vector<std::string> Options::*field,
                    std::string help);
// --jobs N: 1 to 32 sites at once, into Options::jobs.
OptionSpec JobsOption(std::string help);
// --quiet and --verbose of a long command, which exclude each other.
std::vector<OptionSpec> LoudnessOptions(const std::string& verboseHelp);

// What a handler is given: the parsed line, and for a command that uses a
// workspace the prepared workspace and its site list.
struct Invocation {
    const Options& options;
    kx::TGWide* workspace = nullptr;     // null when Access::None
    kx::TAppSiteList* siteList = nullptr;
};

struct Command {
    std::string name;
    std::string arguments;    // the arguments after the name, for the usage line ("APP [FILE]")
    bool takesArguments = true;  // false: any argument is a usage error
    bool hidden = false;         // left out of the list of commands (a helper of the scripts)
    std::string summary;      // one line for the list of commands
    std::string description;  // what `help NAME` says beyond the usage line
    std::vector<OptionSpec> options;
    // The lock a command takes can depend on its options (a dry run only reads).
    std::function<Access(const Options&)> access = [](const Options&) { return Access::Unlocked; };
    std::function<int(Invocation&)> run;
};

// Every command, in the order the help lists them.
const std::vector<Command>& CommandTable();
// The command of that name, or null.
const Command* FindCommand(const std::string& name);

// The entries, one per command file.
Command AppsCommand();
Command CompaniesCommand();
Command SitesCommand();
Command SiteListCommand();
Command ExpandCommand();
Command SubmitCommand();
Command CheckSitesCommand();
Command SetCommand();
Command ImportPadCommand();
Command ExportPadCommand();
Command CheckEnginesCommand();
Command ReportsCommand();
Command KeyCommand();
Command TrustHostCommand();
Command UpdateDataCommand();
Command DoctorCommand();
Command CompleteCommand();
Command HelpCommand();

}  // namespace kxcli
