// expand: one script of a site, or a text of the user's, expanded for an
// application as a run (or the script check) would.
#include <iostream>
#include <optional>

#include "cli/Command.h"
#include "expansion/ScriptExpansion.h"
#include "platform/Names.h"
#include "run/SubmissionRun.h"

namespace kxcli {

namespace {

// The match is exact and case-sensitive, and any other word gives nullopt, which Expand turns into
// a usage error. A kind added here must also be named in the help text of --script below.
std::optional<kx::ScriptKind> ScriptKindNamed(const std::string& name) {
    if (name == "http-new") return kx::ScriptKind::HttpNew;
    if (name == "http-update") return kx::ScriptKind::HttpUpdate;
    if (name == "ftp") return kx::ScriptKind::FtpNew;
    if (name == "email-new") return kx::ScriptKind::EmailNew;
    if (name == "email-update") return kx::ScriptKind::EmailUpdate;
    return std::nullopt;
}

// Loads the application and then the site into gw, because both ways of expanding further down
// read the current profile and the current engine from there. Nothing goes to stdout until the
// expansion has succeeded.
int Expand(kx::TGWide& gw, kx::TAppSiteList& list, const Options& o) {
    if (o.args.size() != 3) return Usage("expand needs an application and a site");
    // True when neither or both are given: with neither it compares true with true, with both
    // false with false. The test uses hasText, not the text itself, so an empty --text still
    // counts as given.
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
    // Looked up before loading, so a mistyped name gets kExitUnknown while a known site that fails
    // to load gets 1.
    if (kx::IndexOfExact(engines.AllSites(), site) < 0) {
        std::cerr << "kestrix-cli: unknown site \"" << Printable(site) << "\"\n";
        return kExitUnknown;
    }
    if (kx::Status st = engines.LoadSite(site); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    // May be negative when the site has no row in the list; the expander below then gets a null
    // row instead of an index.
    const int row = list.FindRow(site);
    if (kind && !o.check) {
        // A site's script is built by the run's own steps, so what shows
        // here is byte for byte what a run sends.
        kx::TReportsFrm reports("", "");  // never written
        kx::RunObserver quiet;
        // Gets default settings, not the workspace's stored ones. The reports and the observer are
        // here only because the constructor takes them.
        kx::TSubmissionRun run(gw, list, reports, kx::Settings{}, quiet);
        std::string out;
        if (kx::Status st = run.ScriptAsSent(row, *kind, out); !st) {
            std::cerr << st.message << "\n";
            return 1;
        }
        std::cout << out;
        return 0;
    }
    // Holds a pointer into the list's rows, so the list must not change until the expansion is
    // done.
    kx::ScriptExpander expander({gw.Profiles().company, gw.Profiles().app, engines.Current(),
                                 row < 0 ? nullptr : &list.Rows()[row]});
    // A kind reaches this line only together with --check; without one the text is the user's.
    const std::string text = kind ? engines.Current().Script(*kind) : o.text;
    std::string out = expander.ExpandScript(text, !o.check);
    // The expander reports failure through its members, not its return value, so they must be read
    // before out is printed.
    if (expander.ScriptError) {
        std::cerr << "Script Error! -> [" << expander.ScriptErrorText << "]\n";
        return 1;
    }
    std::cout << out;
    return 0;
}

}  // namespace

Command ExpandCommand() {
    Command c;
    c.name = "expand";
    c.arguments = "APP SITE (--script KIND | --text TEXT)";
    c.summary = "SITE's script or a text, expanded for APP";
    c.description =
        "Loads APP (and its company) and SITE, and prints SITE's script of KIND exactly as a run "
        "sends it: for HTTP the encoded form data of a POST, or a GET's whole URL with its query; "
        "for e-mail the body with the descriptions wrapped and the footer; for FTP the added text "
        "file. TEXT is expanded as a script would be. With --check, as the script check does (the "
        "first category of each list, nothing encoded).";
    c.options = {
        Value("--script", "KIND", &Options::script,
              "the script: http-new, http-update, ftp, email-new or email-update"),
        Value("--text", "TEXT", &Options::text, "a text of your own, e.g. 'Dear %CONTNAME%,'",
              &Options::hasText),
        Flag("--check", &Options::check, "expands as the script check does"),
    };
    c.access = [](const Options&) { return Access::ShowsSiteList; };
    c.run = [](Invocation& in) { return Expand(*in.workspace, *in.siteList, in.options); };
    return c;
}

}  // namespace kxcli
