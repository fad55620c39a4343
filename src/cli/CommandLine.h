// The command line of kestrix-cli read against the command table: the global
// --workspace, --help and --version, then one command with its own options
// and arguments. The parsing itself is CLI11's.
#pragma once

#include <string>

#include "cli/CliCommon.h"
#include "cli/Command.h"

namespace kxcli {

struct ParsedLine {
    // Null when the line is already answered (help, version, a usage
    // error): then `exitCode` is the program's exit status.
    const Command* command = nullptr;
    int exitCode = 0;
    Options options;
};

// Reads argv. Help and the version go to stdout, a usage error to stderr
// with the usage of the command it belongs to.
[[nodiscard]] ParsedLine ParseCommandLine(int argc, const char* const* argv);

// The usage of the whole program: every command with its summary.
std::string ProgramUsage();
// What `help NAME` and `NAME --help` print.
std::string CommandHelp(const Command& command);
// The usage line and options of one command, for a usage error.
std::string CommandUsage(const Command& command);
// The command whose usage Usage() prints from now on (null: the program's).
void SetUsageCommand(const Command* command);

}  // namespace kxcli
