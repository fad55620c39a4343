// kestrix-cli: the headless front end over the Kestrix core.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <optional>

#include "cli/CliCommon.h"
#include "cli/Interrupt.h"
#include "cli/RunPrompts.h"
#include "expansion/EngineCheck.h"
#include "expansion/ScriptExpansion.h"
#include "keyring/DesktopKeyring.h"
#include "platform/FileCase.h"
#include "platform/LastResort.h"
#include "platform/Names.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "platform/Transfer.h"
#include "platform/WorkspaceLock.h"
#include "reports/ReportSets.h"
#include "run/SubmissionRun.h"
#include "services/DataUpdate.h"
#include "session/MainWindowRules.h"
#include "sitelist/AppSiteList.h"
#include "workspace/SimtelPassword.h"
#include "workspace/Workspace.h"

namespace kxcli {

std::optional<kx::ScriptKind> ScriptKindNamed(const std::string& name) {
    if (name == "http-new") return kx::ScriptKind::HttpNew;
    if (name == "http-update") return kx::ScriptKind::HttpUpdate;
    if (name == "ftp") return kx::ScriptKind::FtpNew;
    if (name == "email-new") return kx::ScriptKind::EmailNew;
    if (name == "email-update") return kx::ScriptKind::EmailUpdate;
    return std::nullopt;
}

const char* const kUsage =
    "usage: kestrix-cli [--workspace DIR] COMMAND\n"
    "\n"
    "commands:\n"
    "  apps        the application list, one name per line\n"
    "  companies   the company list, one name per line\n"
    "  sites       every known site (maker's and your own), one name per line\n"
    "  sitelist APP\n"
    "              APP's site list, one row per line, columns separated by TAB:\n"
    "              Site Type Submit Category1 Category2 H F Z E LastPost P\n"
    "  expand APP SITE (--script KIND | --text TEXT) [--check]\n"
    "              expands SITE's script of KIND (http-new, http-update, ftp,\n"
    "              email-new, email-update) or TEXT for APP, as a run would\n"
    "              (or as the script check does, with --check)\n"
    "  submit APP [--dry-run] [--jobs N] [--json FILE] [--only SITE]...\n"
    "              submits APP to every site its site list marks to post, with\n"
    "              the settings of settings.dat; prints the counts, the run log\n"
    "              and the report's path. --dry-run sends nothing and changes\n"
    "              no file: it prints what each site would be sent. --jobs N\n"
    "              posts N sites (1 to 8) at the same time (default: the\n"
    "              setting SitesAtOnce, else 1)\n"
    "              --json FILE writes a summary of the run as JSON to FILE.\n"
    "              --only SITE (repeatable) posts only the named sites of the\n"
    "              list; the stored marks stay as they are\n"
    "  check-sites APP [--jobs N]\n"
    "              tests every site a run of APP would post to without sending\n"
    "              anything: scripts, local files, and the FTP, SMTP and HTTP\n"
    "              connections (N at once, default 8); one line per site and\n"
    "              step; exit status 0 only when all pass\n"
    "  set APP KEY=VALUE... [--archive PATH] [--released today|YYYY-MM-DD]\n"
    "              changes fields of APP's profile by their profile keys\n"
    "              (VERSION, PRICE, ...) with the editor's rules; --archive\n"
    "              sets FILENAME, PATH and SIZE32 from the file, --released the\n"
    "              release date\n"
    "  import-pad FILE [--company-only] [--yes]\n"
    "              creates or updates the company and application a PAD file\n"
    "              describes (only the company with --company-only); --yes\n"
    "              allows changing an existing profile; prints a summary\n"
    "  export-pad APP [FILE]\n"
    "              writes a PAD 3.11 file of APP and its company to FILE\n"
    "              (default: stdout) and reports values that break its limits\n"
    "  check-engines [APP]\n"
    "              expands every script of every site as the script check does,\n"
    "              for APP (default: the application shown last); prints\n"
    "              SITE, \"Error! -> [NAME]\" and the script's path (TAB separated)\n"
    "              per failing script, or \"No Errors found! :)\"\n"
    "  reports [APP]\n"
    "              the main page of every report set (of APP), one per line\n"
    "  key export FILE\n"
    "              writes the key of the stored passwords to the new file FILE,\n"
    "              sealed with a passphrase (asked on the terminal, or taken\n"
    "              from KESTRIX_KEY_PASSPHRASE)\n"
    "  key import FILE\n"
    "              takes the key of FILE, so passwords stored with it on another\n"
    "              computer or account can be read here; a key in use here\n"
    "              stays and keeps opening what it stored\n"
    "  trust-host HOST[:PORT] [FINGERPRINT]\n"
    "              shows the SSH host key of an sftp:// server; with the key's\n"
    "              FINGERPRINT (SHA256:...) adds it to the workspace's\n"
    "              known_hosts. A changed key is never replaced\n"
    "  update-data [URL]\n"
    "              downloads the site data archive from URL (default: the\n"
    "              UpdateURL setting of settings.dat) and installs its files into\n"
    "              the site and category directories, printing each step; exit\n"
    "              status 0 only when the new site data was installed and its\n"
    "              work files removed\n"
    "\n"
    "The workspace is DIR, else $KESTRIX_WORKSPACE, else the program's own\n"
    "directory when it can be written and the program is not an installed copy,\n"
    "else $XDG_DATA_HOME/kestrix/ (~/.local/share/kestrix/). A folder named\n"
    "by --workspace or KESTRIX_WORKSPACE that holds other files but no\n"
    "workspace folders is refused; mkdir DIR/data makes it a workspace.\n"
    "\n"
    "KESTRIX_KEY_FILE=FILE (with KESTRIX_KEY_PASSPHRASE) opens the stored\n"
    "passwords with an exported key for this run only. KESTRIX_SMTP_PASSWORD\n"
    "and KESTRIX_PROXY_PASSWORD stand in for the stored mail and proxy\n"
    "passwords for this run; they are never written.\n";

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

// Selects and loads an application by name (its company and site list with
// it); 0, or the exit code.
int LoadApplicationNamed(kx::TGWide& gw, const std::string& app) {
    auto& profiles = gw.Profiles();
    int index = kx::IndexOfExact(profiles.Applications(), app);
    if (index < 0) {
        std::cerr << "kestrix-cli: unknown application \"" << Printable(app) << "\"\n";
        return kExitUnknown;
    }
    if (kx::Status st = profiles.SelectApplicationIndex(index); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    return 0;
}

int LoadRunSettings(kx::TGWide& gw, kx::Settings& settings) {
    if (kx::Status st = gw.SettingsStore().LoadSettings(settings); !st) {
        std::cerr << st.message << "\n";
        return kExitUnknown;
    }
    for (const auto& notice : kx::UnreadableSettingsNotices(settings)) std::cerr << notice << "\n";
    return 0;
}

std::string ReadSimtelPasswordNoted(kx::TGWide& gw) {
    std::string notice;
    std::string simtel = kx::ReadSimtelPassword(gw, &notice);
    if (!notice.empty()) std::cerr << notice << "\n";
    return simtel;
}

int Expand(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    if (o.args.size() != 3) return Usage("expand needs an application and a site");
    if (o.script.empty() == !o.hasText)
        return Usage("expand needs either --script KIND or --text TEXT");
    std::optional<kx::ScriptKind> kind;
    if (!o.script.empty()) {
        kind = ScriptKindNamed(o.script);
        if (!kind) return Usage("unknown script kind " + o.script);
    }
    const std::string& app = o.args[1];
    const std::string& site = o.args[2];
    if (int rc = LoadApplicationNamed(gw, app)) return rc;
    auto& engines = gw.Engines();
    if (kx::IndexOfExact(engines.AllSites(), site) < 0) {
        std::cerr << "kestrix-cli: unknown site \"" << Printable(site) << "\"\n";
        return kExitUnknown;
    }
    if (kx::Status st = engines.LoadSite(site); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    int row = list.FindRow(site);
    kx::ScriptExpander expander({gw.Profiles().company, gw.Profiles().app, engines.Current(),
                                 row < 0 ? nullptr : &list.Rows()[row]});
    const std::string text = kind ? engines.Current().Script(*kind) : o.text;
    std::string out = expander.ExpandScript(text, !o.check);
    if (expander.ScriptError) {
        std::cerr << "Script Error! -> [" << expander.ScriptErrorText << "]\n";
        return 1;
    }
    std::cout << out;
    return 0;
}

// Prints every Run log line as it is added.
class PrintingObserver : public kx::RunObserver {
public:
    void OnLog(const std::string& line) override { std::cout << line << std::endl; }
};

// Writes the run's JSON summary to --json FILE; 0, or 1 with a message.
int WriteJsonSummary(const std::string& path, const std::string& json) {
    if (kx::Status st = kx::SaveFileAtomic(path, json); !st) {
        std::cerr << "kestrix-cli: the JSON summary could not be written: " << st.message << "\n";
        return 1;
    }
    return 0;
}

int Submit(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    if (o.args.size() != 2) return Usage("submit needs an application");
    // A dry run leaves every file as it was, the site list file included; so
    // does a run whose --only names are not checked yet.
    list.WritesFile = !o.dryRun && o.only.empty();
    if (int rc = LoadApplicationNamed(gw, o.args[1])) return rc;
    // Stored passwords this computer cannot read are named before anything
    // else; the steps that need them fail with the same words.
    kx::Settings settings;
    if (int rc = LoadRunSettings(gw, settings)) return rc;
    if (o.jobs > 0) settings.sitesAtOnce = o.jobs;
    PrintingObserver observer;
    kx::TReportsFrm reports(gw.ReportsDir, gw.ImagesDir);
    kx::TSubmissionRun run(gw, list, reports, settings, observer);
    // Ctrl-C or SIGTERM from here on is the Cancel button: a run already
    // going ends in order, one not begun yet ends before its first site.
    InterruptGuard interrupt([&run] { run.Cancel(); });
    kx::RunGateOptions gate;
    gate.only = o.only;
    gate.writeSimtelPassword = !o.dryRun;
    CliRunPrompter prompter(gw);
    if (!kx::PrepareRun(run, gw, list, settings, gate, prompter)) return kExitUnknown;
    list.WritesFile = !o.dryRun;
    if (o.dryRun) {
        PrintLines(run.DryRun());
        return interrupt.ExitCode(o.json.empty() ? 0 : WriteJsonSummary(o.json, run.DryRunResult().summaryJson));
    }
    kx::RunResult result = run.Post();
    std::cout << kx::RunSummaryLine(result) << "\n";
    // The run went on with the Simtel definitions as they were, but does not
    // pass for done.
    int rc = result.failed == 0 && !prompter.SimtelNotWritten() ? 0 : 1;
    for (const auto& problem : result.problems) {
        std::cerr << "kestrix-cli: " << problem << "\n";
        rc = 1;
    }
    // After the run: its outcomes are kept whatever becomes of the summary.
    if (!o.json.empty() && WriteJsonSummary(o.json, result.summaryJson) != 0) rc = 1;
    if (!result.store) {
        std::cerr << "kestrix-cli: the site list could not be stored: " << result.store.message
                  << "\n";
        rc = 1;
    }
    if (!result.pages) {
        std::cerr << "kestrix-cli: a site's report page could not be written: " << result.pages.message
                  << "\n";
        rc = 1;
    }
    if (!result.report) {
        std::cerr << "kestrix-cli: the report could not be written: " << result.report.message
                  << "\n";
        return interrupt.ExitCode(1);
    }
    std::cout << result.mainReportPath << std::endl;
    return interrupt.ExitCode(rc);
}

// The application named, or the one the program showed last.
int LoadApplicationOrLast(kx::TGWide& gw, const Options& o) {
    if (o.args.size() > 2) return Usage("too many arguments");
    if (o.args.size() == 2) return LoadApplicationNamed(gw, o.args[1]);
    kx::Settings settings;
    // Without the settings the first application stands in for the last one.
    if (kx::Status st = gw.SettingsStore().LoadSettings(settings); !st)
        std::cerr << "kestrix-cli: " << st.message << "\n";
    const int index = kx::StartApplicationIndex(gw.Profiles().Applications(), settings.lastAppLoaded);
    if (index < 0) return 0;  // no application: the profile fields stay empty
    return LoadApplicationNamed(gw, gw.Profiles().Applications()[index]);
}

int CheckEngines(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    // Checking changes no file, the site list file included.
    list.WritesFile = false;
    if (int rc = LoadApplicationOrLast(gw, o)) return rc;
    auto& engines = gw.Engines();
    kx::ScriptExpander expander({gw.Profiles().company, gw.Profiles().app, engines.Current()});
    int failed = 0;
    for (const auto& site : engines.AllSites()) {
        // Each site's scripts are checked against that site's own settings
        // and first category lines.
        if (kx::Status st = engines.LoadSite(site); !st) {
            std::cerr << "kestrix-cli: " << st.message << "\n";
            return 1;
        }
        std::vector<kx::ScriptFailure> failures;
        if (kx::Status st = kx::CheckAllScripts(engines, {site}, expander, failures); !st) {
            std::cerr << "kestrix-cli: " << st.message << "\n";
            return 1;
        }
        for (const auto& f : failures) {
            std::cout << f.site << '\t' << f.Error() << '\t' << f.path << '\n';
            ++failed;
        }
    }
    if (failed == 0) std::cout << "No Errors found! :)\n";
    return failed == 0 ? 0 : 1;
}

int Reports(kx::TGWide& gw, const Options& o) {
    if (o.args.size() > 2) return Usage("too many arguments");
    const std::string app = o.args.size() == 2 ? o.args[1] : "";
    if (!app.empty() && kx::IndexOfExact(gw.Profiles().Applications(), app) < 0 &&
        !kx::DirectoryExists(kx::ResolveCase(gw.ReportsDir, app))) {
        std::cerr << "kestrix-cli: unknown application \"" << Printable(app) << "\"\n";
        return kExitUnknown;
    }
    const kx::ReportSets sets(gw.ReportsDir);
    // Pages a killed run left half saved; the sets' own pages stay.
    if (kx::Status st = sets.RemoveStaleTempPages(app); !st)
        std::cerr << "kestrix-cli: " << st.message << "\n";
    PrintLines(sets.MainPages(app));
    return 0;
}

int SiteList(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    if (o.args.size() != 2) return Usage("sitelist needs an application");
    if (int rc = LoadApplicationNamed(gw, o.args[1])) return rc;
    for (const auto& r : list.Rows())
        std::cout << r.site << '\t' << r.type << '\t' << r.submit << '\t' << r.category1 << '\t'
                  << r.category2 << '\t' << r.h << '\t' << r.f << '\t' << r.z << '\t' << r.e
                  << '\t' << r.lastPost << '\t' << r.p << '\n';
    return 0;
}

// The site data update, its status lines printed as they come.
int UpdateData(kx::TGWide& gw, const Options& o) {
    if (o.args.size() > 2) return Usage("too many arguments");
    kx::Settings settings;
    if (kx::Status st = gw.SettingsStore().LoadSettings(settings); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    if (o.args.size() == 2) settings.updateUrl = o.args[1];
    std::string proxy;
    if (kx::Status st = kx::UpdateProxy(settings, proxy); !st)
        std::cerr << "kestrix-cli: " << st.message << "\n";
    // The new Simtel definitions get the password the old ones hold, as the
    // window's do.
    kx::UpdateKeep keep;
    if (kx::Status st = kx::KeepForUpdate(gw, ReadSimtelPasswordNoted(gw), keep); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    kx::UpdateProgress progress;
    progress.onStatus = [](const std::string& line) { std::cout << line << std::endl; };
    // Ctrl-C or SIGTERM stops the update where it can still keep the old data.
    std::atomic<bool> interrupted{false};
    progress.abort = [&interrupted] { return interrupted.load(); };
    InterruptGuard interrupt([&interrupted] { interrupted = true; });
    const kx::UpdateResult result = kx::RunDataUpdate(gw, settings, progress, keep);
    for (const auto& entry : result.passedOver)
        std::cerr << "kestrix-cli: passed over the archive entry \"" << Printable(entry)
                  << "\": it names no file inside the update directory\n";
    if (!result.ok) {
        std::cerr << "kestrix-cli: " << result.message << "\n";
        return interrupt.ExitCode(1);
    }
    std::cout << result.message << std::endl;
    return interrupt.ExitCode(0);
}

}  // namespace kxcli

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
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--workspace" || a == "--script" || a == "--text" || a == "--jobs" ||
            a == "--json" || a == "--only" || a == "--archive" || a == "--released") {
            auto v = value();
            if (!v) return Usage(a + " needs a value");
            if (a == "--jobs") {
                const std::string& n = *v;
                if (n.empty() || n.size() > 1 || n[0] < '0' + kx::kMinSitesAtOnce ||
                    n[0] > '0' + kx::kMaxSitesAtOnce)
                    return Usage("--jobs needs a number from 1 to 8, not \"" + n + "\"");
                o.jobs = n[0] - '0';
            } else if (a == "--workspace") {
                o.workspace = *v;
                o.workspaceGiven = true;
            }
            else if (a == "--script") o.script = *v;
            else if (a == "--json") o.json = *v;
            else if (a == "--only") o.only.push_back(*v);
            else if (a == "--archive") o.archive = *v;
            else if (a == "--released") {
                o.released = *v;
                o.hasReleased = true;
            }
            else {
                o.text = *v;
                o.hasText = true;
            }
        } else if (a.rfind("--workspace=", 0) == 0) {
            o.workspace = a.substr(12);
            o.workspaceGiven = true;
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--company-only") {
            o.companyOnly = true;
        } else if (a == "--yes") {
            o.yes = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option " + a);
        } else {
            o.args.push_back(a);
        }
    }
    if (o.args.empty()) return Usage("no command given");
    const std::string& command = o.args[0];

    // Which of several files whose names differ only in letter case was used.
    kx::SetFileCaseNoticeSink([](const std::string& note) { std::cerr << "kestrix-cli: " << note << "\n"; });
    const bool listCommand = command == "apps" || command == "companies" || command == "sites";
    if (!listCommand && command != "expand" && command != "sitelist" && command != "submit" &&
        command != "check-engines" && command != "reports" && command != "update-data" &&
        command != "import-pad" && command != "export-pad" && command != "check-sites" &&
        command != "set" && command != "key" &&
        command != "trust-host")
        return Usage("unknown command " + command);
    if (listCommand && o.args.size() != 1) return Usage("too many arguments");
    if (command != "expand" && (!o.script.empty() || o.hasText || o.check))
        return Usage("--script, --text and --check belong to expand");
    if (command != "submit" && o.dryRun) return Usage("--dry-run belongs to submit");
    if (command != "submit" && command != "check-sites" && o.jobs > 0)
        return Usage("--jobs belongs to submit and check-sites");
    if (command != "submit" && (!o.json.empty() || !o.only.empty()))
        return Usage("--json and --only belong to submit");
    if (command != "import-pad" && (o.companyOnly || o.yes))
        return Usage("--company-only and --yes belong to import-pad");
    if (command != "set" && (!o.archive.empty() || o.hasReleased))
        return Usage("--archive and --released belong to set");
    // The key is the user's, not a workspace's: no workspace is needed.
    if (command == "key") return KeyCommand(o);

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
    const bool writes = (command == "submit" && !o.dryRun) || command == "update-data" ||
                        command == "import-pad" || command == "set";
    const bool showsSiteList = command == "expand" || command == "sitelist";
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

    int rc = 0;
    if (command == "apps")
        PrintLines(gw.Profiles().Applications());
    else if (command == "companies")
        PrintLines(gw.Profiles().Companies());
    else if (command == "sites")
        PrintLines(gw.Engines().AllSites());
    else if (command == "expand")
        rc = Expand(gw, siteList, o);
    else if (command == "submit")
        rc = Submit(gw, siteList, o);
    else if (command == "check-engines")
        rc = CheckEngines(gw, siteList, o);
    else if (command == "reports")
        rc = Reports(gw, o);
    else if (command == "update-data")
        rc = UpdateData(gw, o);
    else if (command == "import-pad")
        rc = ImportPad(gw, siteList, o);
    else if (command == "export-pad")
        rc = ExportPad(gw, siteList, o);
    else if (command == "check-sites")
        rc = CheckSites(gw, siteList, o);
    else if (command == "set")
        rc = SetFields(gw, siteList, o);
    else if (command == "trust-host")
        rc = TrustHost(gw, o);
    else
        rc = SiteList(gw, siteList, o);
    for (const auto& notice : siteList.TakeNotices()) std::cerr << "kestrix-cli: " << notice << "\n";
    std::cout.flush();
    if (rc == 0) rc = seedRc;
    if (rc == 0 && gw.NotesHoldFailure) rc = 1;
    return std::cout ? rc : 1;
}

}  // namespace
