// doctor: what a bug report needs to know about this copy and its workspace,
// without a single secret: a password is only "set" or "not set".
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/Command.h"
#include "keyring/DesktopKeyring.h"
#include "platform/SecretBox.h"
#include "platform/TextFiles.h"
#include "platform/UserSettingsStore.h"
#include "workspace/Product.h"

namespace kxcli {

namespace {

// Only whether the value is empty gets out, so user names and passwords can be passed here without
// showing up in the report.
std::string SetOrNot(const std::string& value) { return value.empty() ? "not set" : "set"; }

// A stored password: set, not set, or stored but not readable here.
std::string PasswordState(const std::string& plain, const std::string& unreadable) {
    // Tested before the plain text, so a password that is stored but cannot be opened is never
    // reported as "not set", whatever plain holds.
    if (!unreadable.empty()) return "set, but this computer cannot read it";
    return SetOrNot(plain);
}

// Compares the directories themselves rather than their spelling, so a symbolic link or a trailing
// slash still matches. With the error_code overload a path that does not exist gives false instead
// of an exception.
bool SameDir(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

// Where main.cpp found the workspace, in the order it looks.
std::string WorkspaceSource(const kx::TGWide& gw, const Options& o) {
    // The source is worked out again here, not remembered, so these tests must keep the order of
    // the real search. With both the option and the variable given, the answer is "--workspace".
    if (o.workspaceGiven) return "--workspace";
    // A variable that is set but empty counts as not set and falls through to the folder test.
    if (const char* env = std::getenv("KESTRIX_WORKSPACE"); env && *env) return "KESTRIX_WORKSPACE";
    if (SameDir(gw.ProgramDir, kx::ExecutableDir())) return "the program's folder";
    return "the per-user default";
}

// Writes the report to stdout from top to bottom. Only a failed load of the settings changes the
// exit status, and even then the remaining lines are printed.
int Doctor(kx::TGWide& gw, const Options& o) {
    std::cout << "kestrix-cli " << kx::kProductVersion << "\n";
    std::cout << "workspace: " << Printable(gw.ProgramDir) << " (from " << WorkspaceSource(gw, o) << ")\n";

    kx::UserSettingsStore& store = gw.Store();
    std::error_code ec;
    // The error_code overload keeps a missing store from throwing; it yields false and the note
    // "(not made yet)".
    const bool storeThere = std::filesystem::is_regular_file(store.Path(), ec);
    std::cout << "per-user store: " << Printable(store.Path()) << (storeThere ? "" : " (not made yet)") << "\n";
    std::cout << "desktop keyring: "
              << (kx::DesktopKeyring::Wanted() ? "asked" : "not asked (KESTRIX_NO_KEYRING=1 or no session bus)")
              << "\n";
    // The key is read just to see whether it is empty; the output names the place it is kept,
    // never its text. For KESTRIX_KEY_FILE too, only the fact that it is set is told, not the
    // path.
    std::cout << "key of stored passwords: "
              << (store.ReadString(kx::SecretBox::kKeyName).empty()
                      ? "not in the per-user store (in the desktop keyring, or none made yet)"
                      : "in the per-user store")
              << (std::getenv("KESTRIX_KEY_FILE") ? "; KESTRIX_KEY_FILE is set" : "") << "\n";

    int rc = 0;
    kx::Settings s;
    // A failure is told on stderr and remembered in rc instead of returning, since a report on a
    // broken workspace is still useful. The lines below then print whatever s holds.
    if (kx::Status st = gw.SettingsStore().LoadSettings(s); !st) {
        std::cerr << "kestrix-cli: " << Printable(st.message) << "\n";
        rc = 1;
    }
    // The mail server is shown in full, but for the proxy only the port is. User names and the
    // sender address are reduced to "set" or "not set", so a new field that identifies the user
    // should go through SetOrNot as well.
    std::cout << "settings: " << Printable(gw.SettingsStore().Path()) << "\n"
              << "  mail server: " << (s.smtp.empty() ? "not set" : Printable(s.smtp)) << "\n"
              << "  mail user name: " << SetOrNot(s.smtpUserName) << "\n"
              << "  mail password: " << PasswordState(s.smtpPassword, s.smtpPasswordUnreadable) << "\n"
              << "  sender address: " << SetOrNot(s.email) << "\n"
              << "  proxy: " << (s.proxy.empty() ? "not set" : "set, port " + Printable(s.port)) << "\n"
              << "  proxy user name: " << SetOrNot(s.proxyUserName) << "\n"
              << "  proxy password: " << PasswordState(s.proxyPassword, s.proxyPasswordUnreadable) << "\n"
              << "  FTP retries: " << s.ftpRetries << ", passive: " << (s.ftpPassiveMode ? "yes" : "no")
              << "\n"
              << "  HTTP time-out: " << s.httpTimeOut << " s, sites at once: " << s.sitesAtOnce << "\n"
              << "  HTTP and mail retries: " << s.retries << "\n"
              << "  data update address: " << Printable(s.updateUrl) << "\n";

    // Sizes only: the names of sites, applications and companies stay out of the report.
    std::cout << "sites: " << gw.Engines().AllSites().size() << "\n"
              << "applications: " << gw.Profiles().Applications().size() << "\n"
              << "companies: " << gw.Profiles().Companies().size() << "\n";
    return rc;
}

}  // namespace

Command DoctorCommand() {
    Command c;
    c.name = "doctor";
    c.takesArguments = false;
    c.summary = "what a bug report needs: version, workspace, key and settings, no secrets";
    c.description =
        "Prints the version, the workspace and where it was found (--workspace, KESTRIX_WORKSPACE, the "
        "program's folder or the per-user default), the per-user store and where the key of stored "
        "passwords is kept, the settings without a secret (a password is only \"set\" or \"not set\"), "
        "and the counts of sites, applications and companies. Add its output to a bug report.";
    c.access = [](const Options&) { return Access::Unlocked; };
    // Doctor dereferences the workspace, so this command cannot use Access::None as help and key
    // do.
    c.run = [](Invocation& in) { return Doctor(*in.workspace, in.options); };
    return c;
}

}  // namespace kxcli
