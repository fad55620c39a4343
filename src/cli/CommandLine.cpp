/*
 * Builds a CLI11 parser from the command table, runs it over argv and returns either the chosen
 * command with its filled Options or, once help, the version or an error has been printed, just an
 * exit code. The help texts come from the same table, so a new entry there is both parsed and
 * described. Usage() takes no command but reads the one SetUsageCommand stored, so the parser
 * stores it before reporting an error that belongs to a command.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "workspace/Product.h"

namespace kxcli {

namespace {

constexpr std::size_t kWidth = 79;
constexpr const char* kProgram = "kestrix-cli";

// Not owned: it points into the static command table, or is null for the program's own usage.
const Command* gUsageCommand = nullptr;

// `text` filled into lines of at most kWidth characters, each begun with
// `indent` blanks; a line break in `text` is kept.
std::string Wrap(const std::string& text, std::size_t indent) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, current;
        while (words >> word) {
            // The 1 is the blank before the word. With an indent of 20 and 50 characters so far, a
            // word of 8 just fits (79) and one of 9 starts a new line. A single word too long for
            // the width is never split.
            if (!current.empty() && indent + current.size() + 1 + word.size() > kWidth) {
                out += std::string(indent, ' ') + current + "\n";
                current.clear();
            }
            current += (current.empty() ? "" : " ") + word;
        }
        // An empty line in the text stays a bare line break, without the indent.
        out += current.empty() ? "\n" : std::string(indent, ' ') + current + "\n";
    }
    return out;
}

// "  left" padded to `column`, then `right` wrapped at that column.
std::string Row(const std::string& left, const std::string& right, std::size_t column) {
    std::string head = "  " + left;
    std::string body = Wrap(right, column);
    if (body.empty()) return head + "\n";
    // At least two blanks must part the columns. At column 28 a left text of 24 characters makes a
    // head of 26 and shares the line; one of 25 pushes the right text to the next line.
    if (head.size() + 1 < column)
        return head + body.substr(head.size());
    return head + "\n" + body;
}

std::string UsageLine(const Command& c) {
    std::string line = std::string("usage: ") + kProgram;
    // Asked with default options, since a usage line has no parsed ones; an access function must
    // therefore cope with an untouched Options.
    if (c.access(Options{}) != Access::None) line += " [--workspace DIR]";
    line += " " + c.name;
    if (!c.arguments.empty()) line += " " + c.arguments;
    if (!c.options.empty()) line += " [OPTIONS]";
    return line + "\n";
}

std::string OptionsBlock(const Command& c) {
    std::string out = "\noptions:\n";
    for (const OptionSpec& o : c.options) {
        std::string left = o.name + (o.value.empty() ? "" : " " + o.value);
        out += Row(left, o.help + (o.repeatable ? " (may be given more than once)" : ""), 20);
    }
    out += Row("-h, --help", "shows this help", 20);
    return out;
}

// "--name=" is the option with an empty value, as "--name ''" is.
std::vector<std::string> SplitEmptyValues(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& w : words) {
        // The first "=" must also be the last character: "--json=" becomes "--json" and an empty
        // word, while "--json=a=" is left whole for CLI11 to split.
        if (w.size() > 3 && w.compare(0, 2, "--") == 0 && w.find('=') == w.size() - 1) {
            out.push_back(w.substr(0, w.size() - 1));
            out.emplace_back();
        } else {
            out.push_back(w);
        }
    }
    return out;
}

// Leaves the command null, which tells the caller to exit with this code instead of running
// anything.
ParsedLine Answered(int exitCode) {
    ParsedLine line;
    line.exitCode = exitCode;
    return line;
}

}  // namespace

void SetUsageCommand(const Command* command) { gUsageCommand = command; }

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << kProgram << ": " << problem << "\n";
    std::cerr << (gUsageCommand ? CommandUsage(*gUsageCommand) : ProgramUsage());
    return kExitUsage;
}

std::string ProgramUsage() {
    std::string out = std::string("usage: ") + kProgram + " [--workspace DIR] COMMAND [ARGUMENTS] [OPTIONS]\n" +
                      "       " + kProgram + " help [COMMAND] | --help | --version\n\ncommands:\n";
    for (const Command& c : CommandTable())
        if (!c.hidden) out += Row(c.name + (c.arguments.empty() ? "" : " " + c.arguments), c.summary, 28);
    out += "\n";
    out += Wrap(std::string("\"") + kProgram +
                    " help COMMAND\" (or COMMAND --help) says what a command does and takes. An option's "
                    "value follows it or an \"=\" (--jobs 3, --jobs=3); after \"--\" every word is an "
                    "argument, also one that begins with \"-\".",
                0);
    out += "\n";
    out += Wrap("The workspace is DIR, else $KESTRIX_WORKSPACE, else the program's own directory when it "
                "can be written and the program is not an installed copy, else $XDG_DATA_HOME/kestrix/ "
                "(~/.local/share/kestrix/). A folder named by --workspace or KESTRIX_WORKSPACE that holds "
                "other files but no workspace folders is refused; mkdir DIR/data makes it a workspace.",
                0);
    out += "\n";
    out += Wrap("KESTRIX_KEY_FILE=FILE (with KESTRIX_KEY_PASSPHRASE) opens the stored passwords with an "
                "exported key for this run only. KESTRIX_SMTP_PASSWORD and KESTRIX_PROXY_PASSWORD stand in "
                "for the stored mail and proxy passwords for this run; they are never written.",
                0);
    return out;
}

std::string CommandHelp(const Command& c) {
    return UsageLine(c) + "\n" + Wrap(c.description, 0) + OptionsBlock(c);
}

std::string CommandUsage(const Command& c) {
    return UsageLine(c) + OptionsBlock(c) + "\"" + kProgram + " help " + c.name + "\" says more.\n";
}

ParsedLine ParseCommandLine(int argc, const char* const* argv) {
    // Errors found before a command is known must show the program's usage, not that of a command
    // set earlier.
    SetUsageCommand(nullptr);
    // Skips the program name; with argc 0 the range is empty.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    // After "--" every word is an argument of the command. CLI11 hands such
    // words back to the program once a command has one argument, so they
    // are kept apart and added after it.
    std::vector<std::string> afterMark;
    // Only the first "--" is the mark; a later one is kept as an argument.
    if (auto mark = std::find(words.begin(), words.end(), "--"); mark != words.end()) {
        afterMark.assign(mark + 1, words.end());
        words.erase(mark, words.end());
    }
    // Done after the cut, so that a word such as "--x=" behind the mark is not split.
    words = SplitEmptyValues(words);

    ParsedLine line;
    // The option callbacks write through this reference while the parse runs, so the line has to
    // outlive the parser's work.
    Options& o = line.options;
    CLI::App app("", kProgram);
    app.require_subcommand(0, 1);  // one command; its arguments are never taken for another
    app.set_help_flag("-h,--help");
    bool version = false;
    app.add_flag("--version", version);
    app.add_option_function<std::string>("--workspace", [&o](const std::string& dir) {
           o.workspace = dir;
           o.workspaceGiven = true;
       })->type_name("DIR");

    // One list serves the subcommands in common; as at most one of them can be parsed, their
    // arguments cannot mix.
    std::vector<std::string> arguments;
    for (const Command& c : CommandTable()) {
        CLI::App* sub = app.add_subcommand(c.name, c.summary);
        sub->fallthrough();  // --workspace may follow the command too
        if (c.takesArguments) sub->add_option("arguments", arguments);
        for (const OptionSpec& spec : c.options) {
            // The spec may be captured by reference because it lives in the static table. A
            // problem text is thrown as a validation error, which ends the parse and reaches
            // Usage() through the ParseError handler below.
            auto take = [&o, &spec](const std::string& v) {
                if (std::string problem = spec.take(o, v); !problem.empty()) throw CLI::ValidationError(problem);
            };
            if (spec.value.empty()) {
                sub->add_flag_callback(spec.name, [take] { take(""); });
            } else if (spec.repeatable) {
                // Each occurrence takes exactly one value. Without allow_extra_args(false) a
                // vector option would go on to swallow the command's own arguments: in "--only A
                // APP", APP has to stay an argument.
                sub->add_option_function<std::vector<std::string>>(
                       spec.name, [take](const std::vector<std::string>& values) {
                           for (const auto& v : values) take(v);
                       })
                    ->type_name(spec.value)
                    ->allow_extra_args(false);
            } else {
                sub->add_option_function<std::string>(spec.name, take)->type_name(spec.value);
            }
        }
    }

    // Null when the parse stopped before it reached a command, so the handlers below can use it
    // after a failure too.
    auto commandParsed = [&app]() -> const Command* {
        const auto parsed = app.get_subcommands();
        return parsed.empty() ? nullptr : FindCommand(parsed.front()->get_name());
    };
    // This overload of CLI11's parse takes words from the back of the vector, so it expects them
    // last to first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        const Command* c = commandParsed();
        std::cout << (c ? CommandHelp(*c) : ProgramUsage());
        return Answered(0);
    } catch (const CLI::ExtrasError&) {
        const Command* c = commandParsed();
        SetUsageCommand(c);
        // True includes the words left over in the subcommand, not just those of the program
        // itself.
        const std::vector<std::string> extras = app.remaining(true);
        const std::string first = extras.empty() ? "" : extras.front();
        if (!first.empty() && first[0] == '-') return Answered(Usage("unknown option " + first));
        if (!c) return Answered(Usage("unknown command " + first));
        return Answered(Usage(c->name + " takes no arguments, not \"" + Printable(first) + "\""));
    } catch (const CLI::ArgumentMismatch& e) {
        SetUsageCommand(commandParsed());
        // "--json: 1 required FILE missing" said the way the other problems are.
        const std::string what = e.what();
        // For the example above the text before the colon is kept, giving "--json needs a value".
        // The size test keeps the subtraction from wrapping on a short message.
        const auto colon = what.find(':');
        if (colon != std::string::npos && what.size() > 8 && what.compare(what.size() - 8, 8, " missing") == 0)
            return Answered(Usage(what.substr(0, colon) + " needs a value"));
        return Answered(Usage(what));
    } catch (const CLI::ParseError& e) {
        SetUsageCommand(commandParsed());
        return Answered(Usage(e.what()));
    }
    // Reached only after a parse without errors, so a faulty line reports its fault even with
    // --version; on a good line the version wins over running the command.
    if (version) {
        std::cout << kProgram << " " << kx::kProductVersion << "\n";
        return Answered(0);
    }
    const Command* command = commandParsed();
    if (!command)
        return Answered(Usage(afterMark.empty() ? "no command given" : "the command comes before \"--\""));
    SetUsageCommand(command);
    // CLI11 never saw the words behind the mark, so its own refusal of extra arguments does not
    // cover them.
    if (!command->takesArguments && !afterMark.empty())
        return Answered(Usage(command->name + " takes no arguments"));
    // The name is always args[0], so a handler counts from there: "check-sites APP" gives a size
    // of 2. Words behind the mark follow those before it.
    o.args.push_back(command->name);
    o.args.insert(o.args.end(), arguments.begin(), arguments.end());
    o.args.insert(o.args.end(), afterMark.begin(), afterMark.end());
    line.command = command;
    return line;
}

}  // namespace kxcli
