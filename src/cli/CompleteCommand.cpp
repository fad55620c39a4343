// complete: what the shell completion scripts ask. Given the words of the
// line after the program's name, the one being typed last (perhaps empty), it
// prints the words that may stand there, one per line; a line ":apps",
// ":sites", ":files" or ":dirs" asks the script for those instead, as only
// the shell knows the files and the workspace's names come from `apps` and
// `sites`. Reads the command table only, never a workspace.
#include <iostream>

#include "cli/Command.h"
#include "workspace/Settings.h"

namespace kxcli {

namespace {

// What a word of a command's argument line stands for.
std::string KindOf(std::string word) {
    std::erase_if(word, [](char c) { return c == '[' || c == ']' || c == '(' || c == ')'; });
    if (word == "APP") return ":apps";
    if (word == "SITE") return ":sites";
    if (word == "FILE" || word == "PATH") return ":files";
    if (word == "DIR") return ":dirs";
    return "";
}

// The option of that name, or null.
const OptionSpec* FindOption(const Command* c, const std::string& name) {
    if (!c) return nullptr;
    for (const auto& opt : c->options)
        if (opt.name == name) return &opt;
    return nullptr;
}

void PrintValueOf(const OptionSpec& opt) {
    if (opt.name == "--jobs") {
        for (long n = kx::kMinSitesAtOnce; n <= kx::kMaxSitesAtOnce; ++n) std::cout << n << "\n";
        return;
    }
    const std::string kind = KindOf(opt.value);
    if (!kind.empty()) std::cout << kind << "\n";
}

int Complete(const Options& o) {
    // o.args: "complete", then the line's words, the one being typed last.
    if (o.args.size() < 2) return 0;
    const std::vector<std::string> words(o.args.begin() + 1, o.args.end() - 1);
    const std::string& current = o.args.back();

    const Command* command = nullptr;
    std::vector<std::string> positional;
    bool afterDashes = false;
    std::string pending;  // an option still waiting for its value
    for (const auto& w : words) {
        if (!pending.empty()) {
            pending.clear();
            continue;
        }
        if (!afterDashes && w == "--") {
            afterDashes = true;
        } else if (!afterDashes && w.starts_with("-")) {
            if (w.find('=') != std::string::npos) continue;
            const OptionSpec* opt = FindOption(command, w);
            if (w == "--workspace" || (opt && !opt->value.empty())) pending = w;
        } else if (!command) {
            command = FindCommand(w);
            if (!command) return 0;  // no such command: nothing fits
        } else {
            positional.push_back(w);
        }
    }

    if (pending == "--workspace") {
        std::cout << ":dirs\n";
        return 0;
    }
    if (!pending.empty()) {
        PrintValueOf(*FindOption(command, pending));
        return 0;
    }
    if (!afterDashes && current.starts_with("-")) {
        std::cout << "--workspace\n--help\n";
        if (!command) std::cout << "--version\n";
        if (command)
            for (const auto& opt : command->options) std::cout << opt.name << "\n";
        return 0;
    }
    if (!command) {
        for (const Command& c : CommandTable())
            if (!c.hidden) std::cout << c.name << "\n";
        return 0;
    }
    // The argument words of the usage line, in order; "(a | b)" offers a and b.
    std::vector<std::vector<std::string>> slots;
    std::string text = command->arguments;
    std::vector<std::string> choice;
    bool inChoice = false;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end;
        if (word.empty()) continue;
        if (word.starts_with("(")) inChoice = true;
        const bool closes = word.ends_with(")");
        if (inChoice) {
            std::erase_if(word, [](char c) { return c == '(' || c == ')'; });
            if (word != "|" && !word.starts_with("-")) choice.push_back(word);
            if (closes) {
                inChoice = false;
                if (!choice.empty() && !choice.front().starts_with("--")) slots.push_back(choice);
                choice.clear();
            }
            continue;
        }
        slots.push_back({word});
    }
    const std::size_t index = positional.size();
    if (index >= slots.size()) return 0;
    for (const auto& word : slots[index]) {
        if (command->name == "help") {
            for (const Command& c : CommandTable())
                if (!c.hidden) std::cout << c.name << "\n";
            return 0;
        }
        const std::string kind = KindOf(word);
        if (!kind.empty())
            std::cout << kind << "\n";
        else if (slots[index].size() > 1)
            std::cout << word << "\n";  // a literal choice, "export" or "import"
    }
    return 0;
}

}  // namespace

Command CompleteCommand() {
    Command c;
    c.name = "complete";
    c.hidden = true;
    c.arguments = "WORD...";
    c.summary = "the words that may follow (for the shell completion scripts)";
    c.description = "Prints the words that may stand in place of the last WORD; used by the completion scripts.";
    c.access = [](const Options&) { return Access::None; };
    c.run = [](Invocation& in) { return Complete(in.options); };
    return c;
}

}  // namespace kxcli
