// apps, companies and sites: the three lists, one name per line.
#include "cli/Command.h"

namespace kxcli {

namespace {

// The list is a plain function pointer, so callers can pass only lambdas without captures, and
// these must return the vector by value to fit the type.
Command ListCommand(std::string name, std::string summary, std::string description,
                    std::vector<std::string> (*list)(kx::TGWide&)) {
    Command c;
    c.name = std::move(name);
    c.takesArguments = false;
    c.summary = std::move(summary);
    c.description = std::move(description);
    c.access = [](const Options&) { return Access::Unlocked; };
    // The names are fetched at each run, not when the command is made, because the workspace comes
    // only with the invocation. The pointer is captured by value and so outlives this call.
    c.run = [list](Invocation& in) {
        PrintLines(list(*in.workspace));
        return 0;
    };
    return c;
}

}  // namespace

Command AppsCommand() {
    // No sorting happens here: the names are printed in the order the profiles return them.
    return ListCommand("apps", "the application list, one name per line",
                       "Prints the application list, one name per line, in its own order.",
                       [](kx::TGWide& gw) { return gw.Profiles().Applications(); });
}

Command CompaniesCommand() {
    return ListCommand("companies", "the company list, one name per line",
                       "Prints the company list, one name per line, sorted without regard to letter case.",
                       [](kx::TGWide& gw) { return gw.Profiles().Companies(); });
}

Command SitesCommand() {
    return ListCommand("sites", "every known site, the maker's and your own",
                       "Prints every known site, the maker's (Sites.dat) and your own (User_Sites.dat), "
                       "merged and sorted without regard to letter case, one name per line.",
                       [](kx::TGWide& gw) { return gw.Engines().AllSites(); });
}

}  // namespace kxcli
