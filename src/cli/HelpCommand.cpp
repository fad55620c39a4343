// help [COMMAND]: the program's usage, or what one command does and takes.
#include <iostream>

#include "cli/Command.h"
#include "cli/CommandLine.h"

namespace kxcli {

namespace {

int Help(const Options& o) {
    // args[0] is the word "help" itself, so size 1 asks for the whole list and size 2 for one
    // command.
    if (o.args.size() > 2) return Usage("help takes at most one command");
    if (o.args.size() == 1) {
        std::cout << ProgramUsage();
        return 0;
    }
    const Command* command = FindCommand(o.args[1]);
    if (!command) {
        // Reset before Usage is called: the word given names no command, so there is none to tie
        // the message to.
        SetUsageCommand(nullptr);
        return Usage("unknown command " + Printable(o.args[1]));
    }
    std::cout << CommandHelp(*command);
    return 0;
}

}  // namespace

Command HelpCommand() {
    Command c;
    c.name = "help";
    c.arguments = "[COMMAND]";
    c.summary = "this list, or what COMMAND does and takes";
    c.description = "Prints the list of commands, or what COMMAND does, its arguments and its options.";
    c.access = [](const Options&) { return Access::None; };
    // Help reads only the options and the command table, so it works without a workspace.
    c.run = [](Invocation& in) { return Help(in.options); };
    return c;
}

}  // namespace kxcli
