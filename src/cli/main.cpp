// kestrix-cli: the headless front end over the Kestrix core.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "GlobalWide.h"

namespace {

constexpr int kExitUsage = 64;

const char* const kUsage =
    "usage: kestrix-cli [--workspace DIR] COMMAND\n"
    "\n"
    "commands:\n"
    "  apps        the application list, one name per line\n"
    "  companies   the company list, one name per line\n"
    "  sites       every known site (maker's and your own), one name per line\n"
    "\n"
    "The workspace is DIR, else $KESTRIX_WORKSPACE, else the program's own\n"
    "directory when it can be written, else ~/.local/share/kestrix/.\n";

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "kestrix-cli: " << problem << "\n";
    std::cerr << kUsage;
    return kExitUsage;
}

void PrintLines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) std::cout << l << "\n";
}

// A name from a file, safe to print: control characters shown as \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string workspace;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--workspace") {
            if (i + 1 >= argc) return Usage("--workspace needs a directory");
            workspace = argv[++i];
        } else if (a.rfind("--workspace=", 0) == 0) {
            workspace = a.substr(12);
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 1) return Usage(args.empty() ? "no command given" : "too many arguments");
    const std::string& command = args[0];
    if (command != "apps" && command != "companies" && command != "sites")
        return Usage("unknown command " + command);
    if (workspace.empty()) workspace = kx::ResolveProgramDir(kx::ExecutableDir());
    if (workspace.back() != '/') workspace += '/';

    // A workspace used for the first time gets the files installed with the
    // program.
    if (!kx::DirectoryExists(workspace + "data") && !kx::DirectoryExists(workspace + "sites")) {
        kx::CreateDir(workspace);
        if (kx::Status st = kx::SeedWorkspace(workspace, kx::ResourceDir()); !st)
            std::cerr << "kestrix-cli: " << st.message << "\n";
    }

    kx::TGWide gw(workspace);
    if (!gw.InitWorkspace()) {
        std::cerr << "Unable to initialize Kestrix!\n";
        if (!gw.InitError.empty()) std::cerr << gw.InitError << "\n";
        return 1;
    }
    for (const auto* list : {&gw.Profiles().PassedOverNames(), &gw.Engines().PassedOverNames()})
        for (const auto& name : *list)
            std::cerr << "kestrix-cli: passed over the listed name \"" << Printable(name)
                      << "\": it cannot be a file name\n";

    if (command == "apps")
        PrintLines(gw.Profiles().Applications());
    else if (command == "companies")
        PrintLines(gw.Profiles().Companies());
    else
        PrintLines(gw.Engines().AllSites());
    std::cout.flush();
    return std::cout ? 0 : 1;
}
