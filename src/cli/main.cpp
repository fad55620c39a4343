// kestrix-cli: the headless front end over the Kestrix core. The commands
// are the entries of the command table (cli/Command.h); this file reads the
// command line against it, prepares the workspace the command needs and
// runs the command's handler.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/CommandLine.h"
#include "keyring/DesktopKeyring.h"
#include "platform/FileCase.h"
#include "platform/LastResort.h"
#include "platform/Names.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/Transfer.h"
#include "platform/WorkspaceLock.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Workspace.h"

using namespace kxcli;

namespace {
int RunCli(int argc, char** argv);
}  // namespace

int main(int argc, char** argv) {
    // Whatever escapes is named before the program ends: no abort, no core,
    // and never an exit status that passes for done.
    kx::InstallLastResortHandler("kestrix-cli");
    try {
        return RunCli(argc, argv);
    } catch (...) {
        kx::EndOnUnexpected("kestrix-cli", kx::DescribeException(std::current_exception()));
    }
}

namespace {

int RunCli(int argc, char** argv) {
    kx::NetGlobalInit();
    ParsedLine line = ParseCommandLine(argc, argv);
    if (!line.command) return line.exitCode;
    const Command& command = *line.command;
    const Options& o = line.options;
    const Access access = command.access(o);

    // Which of several files whose names differ only in letter case was used.
    kx::SetFileCaseNoticeSink([](const std::string& note) { std::cerr << "kestrix-cli: " << note << "\n"; });
    if (access == Access::None) {
        Invocation in{o, nullptr, nullptr};
        const int rc = command.run(in);
        std::cout.flush();
        return std::cout ? rc : 1;
    }

    // An empty value is a mistake (an unset variable in a script), never a
    // reason to fall back on another workspace.
    if (o.workspaceGiven && o.workspace.empty())
        return Usage("--workspace needs a folder; the value given is empty");
    const char* env = std::getenv("KESTRIX_WORKSPACE");
    if (!o.workspaceGiven && env && !*env)
        return Usage("KESTRIX_WORKSPACE is set but empty: name a folder or unset it");
    const bool named = o.workspaceGiven || env;
    std::string workspace = o.workspace;
    if (workspace.empty()) workspace = kx::ResolveProgramDir(kx::ExecutableDir());
    if (workspace.empty()) {
        std::cerr << "kestrix-cli: " << kx::kNoHomeForWorkspace << "\n";
        return 1;
    }
    // Every path the commands print (summary.json, --json, reports) must
    // still name its file from another folder.
    {
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(workspace, ec);
        if (!ec) workspace = abs.lexically_normal().string();
    }
    if (workspace.back() != '/') workspace += '/';
    if (kx::Status st = kx::CheckWorkspaceOwner(workspace); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    // A folder of other files is not filled with workspace folders unasked.
    if (named)
        if (kx::Status st = kx::CheckNamedWorkspace(workspace); !st) {
            std::cerr << "kestrix-cli: " << st.message << "\n";
            return 1;
        }

    // Files that could not be put in place are said, and the command, done
    // or not, exits 1 for them.
    int seedRc = 0;
    if (!o.dryRun)
        if (kx::Status st = kx::SeedInstalledFiles(workspace); !st) {
            std::cerr << "kestrix-cli: " << st.message << "\n";
            seedRc = 1;
        }

    // Only one process at a time changes a workspace. Commands that only
    // show something take no lock; the two that show the site list also
    // write its file, but only when no other process holds the workspace.
    kx::WorkspaceLock lock;
    const bool writes = access == Access::Writes;
    const bool showsSiteList = access == Access::ShowsSiteList;
    bool keepFiles = false;
    if (writes || showsSiteList) {
        if (kx::Status st = lock.Acquire(workspace); !st) {
            if (writes) {
                std::cerr << st.message << "\n";
                return lock.Busy() ? kExitUnknown : 1;
            }
            keepFiles = lock.Busy();
            if (keepFiles)
                std::cerr << "kestrix-cli: " << st.message
                          << " The site list file is left as it is.\n";
        }
    }

    // The key of stored passwords is where the desktop program keeps it: in
    // the desktop keyring when one is running, so both read the same key.
    kx::DesktopKeyring keyring;
    kx::TGWide gw(workspace);
    gw.SetKeyVault(&keyring);
    gw.SetLockHeld(lock.Held());
    if (!gw.InitWorkspace()) {
        std::cerr << "Unable to initialize Kestrix!\n";
        if (!gw.InitError.empty()) std::cerr << gw.InitError << "\n";
        return 1;
    }
    if (int rc = UseKeyFileFromEnvironment(gw.Secrets())) return rc;
    kx::TAppSiteList siteList(gw);
    if (keepFiles) siteList.WritesFile = false;
    for (const auto* list : {&gw.Profiles().PassedOverNames(), &gw.Engines().PassedOverNames()})
        for (const auto& name : *list) std::cerr << "kestrix-cli: " << kx::PassedOverNotice(name) << "\n";
    for (const auto& note : gw.Notes) std::cerr << "kestrix-cli: " << note << "\n";
    // Without its directory there is no workspace to read or change: the
    // notes above say why, and no command may pass for done.
    if (!kx::DirectoryExists(gw.ProgramDir)) {
        std::cerr << "kestrix-cli: the workspace " << gw.ProgramDir << " cannot be used\n";
        return 1;
    }

    Invocation in{o, &gw, &siteList};
    int rc = command.run(in);
    for (const auto& notice : siteList.TakeNotices()) std::cerr << "kestrix-cli: " << notice << "\n";
    std::cout.flush();
    if (rc == 0) rc = seedRc;
    if (rc == 0 && gw.NotesHoldFailure) rc = 1;
    return std::cout ? rc : 1;
}

}  // namespace
