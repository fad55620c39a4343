// What the commands of kestrix-cli share: the parsed command line, the exit
// codes and the helpers every command uses. Each command is an entry
// (cli/Command.h) in a file of its own; main.cpp parses, prepares the
// workspace and dispatches.
#pragma once

#include <string>
#include <vector>

#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kxcli {

inline constexpr int kExitUsage = 64;
inline constexpr int kExitUnknown = 2;

struct Options {
    std::string workspace;
    bool workspaceGiven = false;  // --workspace, even with an empty value
    // The command's name, then its arguments (also those after "--").
    std::vector<std::string> args;
    std::string script;
    std::string text;
    bool hasText = false;
    bool check = false;
    bool dryRun = false;
    long jobs = 0;  // 0: the command's default
    // submit, check-sites, update-data: how much they print as they go.
    bool quiet = false;    // failures and the closing line only
    bool verbose = false;  // also the protocol lines
    // import-pad
    bool companyOnly = false;
    bool yes = false;
    // submit
    std::string json;                // --json FILE
    std::vector<std::string> only;   // --only SITE, repeatable
    long retries = -1;               // --retries N; -1: the setting
    // set
    std::string archive;             // --archive PATH
    std::string released;            // --released today|YYYY-MM-DD
    bool hasReleased = false;
};

// Prints the problem and the usage of the command being run (of the whole
// program before one is known) to stderr; returns kExitUsage.
int Usage(const std::string& problem);
void PrintLines(const std::vector<std::string>& lines);
// A name from a file, safe to print: control characters shown as \xNN.
std::string Printable(const std::string& text);
// Selects and loads an application by name (its company and site list with
// it); 0, or the exit code.
int LoadApplicationNamed(kx::TGWide& gw, const std::string& app);
// The settings a run or a check reads, with a line on stderr for each stored
// password this computer cannot read; 0, or kExitUnknown with the message.
int LoadRunSettings(kx::TGWide& gw, kx::Settings& settings);
// The stored Simtel password; a notice about it goes to stderr.
std::string ReadSimtelPasswordNoted(kx::TGWide& gw);

// KESTRIX_KEY_FILE (with KESTRIX_KEY_PASSPHRASE): the keys of an exported
// key file for this run only; 0, or the exit code with the message.
int UseKeyFileFromEnvironment(kx::SecretBox& box);

}  // namespace kxcli
