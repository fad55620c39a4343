// Benchmarks of the work a run repeats for every site: expanding a script
// and building an application's site list from all installed sites.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "BenchSupport.h"
#include "engines/SiteDefinition.h"
#include "expansion/ScriptExpansion.h"
#include "platform/FileCase.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "platform/ZipArchive.h"
#include "services/DataUpdate.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Workspace.h"

namespace {

using kxbench::Must;

// A realistic script: about 4 KB, 60 variables between ordinary form text.
std::string MakeScript() {
    std::string script;
    std::size_t used = 0;
    for (const auto& v : kx::kVariables) {
        if (used == 60) break;
        script += "field_" + std::to_string(used) + "=%" + v.name +
                  "%&note=some ordinary text the site asks for here&more=values\r\n";
        ++used;
    }
    return script;
}

void BM_ExpandScript(benchmark::State& state) {
    kx::CompanyProfile company;
    company.name = "Acme Software";
    company.contact = "Ann Smith";
    company.email = "ann@acme.example";
    kx::ApplicationProfile app;
    app.name = "Editor";
    app.char8Name = "editor";
    app.version = "2.1";
    app.size32 = "1572864";
    app.size16 = "1048576";
    app.shortDesc = "A small text editor";
    app.longDesc = std::string(1500, 'x');
    kx::SiteDefinition site;
    site.name = "Bench Site";
    site.settings.byteFormat = kx::ByteFormat::Kilobytes;
    site.settings.useCat1 = site.settings.useCat2 = true;
    site.categories1 = {"12\">Utilities", "13\">Games", "14\">Editors"};
    site.categories2 = {"1\">Windows", "2\">Text"};
    kx::SiteRow row;
    row.site = site.name;
    row.category1 = "Editors";
    row.category2 = "Text";

    const std::string script = MakeScript();
    kx::ScriptExpander expander({company, app, site, &row});
    for (auto _ : state) {
        std::string out = expander.ExpandScript(script, true);
        if (expander.ScriptError) state.SkipWithError("script error");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
    state.counters["script_bytes"] = static_cast<double>(script.size());
}
BENCHMARK(BM_ExpandScript);

// A workspace with 2,000 site definitions and one application.
struct SiteWorkspace {
    std::string root;
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::TAppSiteList> list;

    explicit SiteWorkspace(int sites) {
        char pattern[] = "/tmp/kxbench-XXXXXX";
        root = std::string(mkdtemp(pattern)) + "/";
        gw = std::make_unique<kx::TGWide>(root, root + "user.ini");
        Must(gw->InitWorkspace(), "workspace");
        auto& eb = gw->Engines();
        for (int i = 0; i < sites; ++i) {
            Must(eb.AddSite("Download Site " + std::to_string(i)).Done(), "add site");
            eb.ClearSite();
            auto& s = eb.Current().settings;
            s.useCat1 = i % 3 == 0;
            s.useHttpPost = i % 2 == 0;
            s.useEmail = true;
            Must(eb.SaveSite(), "save site");
        }
        Must(gw->Profiles().NewApplication("Editor").Done(), "new application");
        list = std::make_unique<kx::TAppSiteList>(*gw);
        Must(list->LoadAppSiteList(), "site list");
    }
    ~SiteWorkspace() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// One workspace per size, shared by the benchmarks that read it: making
// 2,000 sites takes far longer than reading them.
SiteWorkspace& WorkspaceOf(int sites) {
    static std::map<int, std::unique_ptr<SiteWorkspace>> made;
    auto& ws = made[sites];
    if (!ws) ws = std::make_unique<SiteWorkspace>(sites);
    return *ws;
}

void BM_LoadAppSiteList(benchmark::State& state) {
    SiteWorkspace& ws = WorkspaceOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!ws.list->LoadAppSiteList()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(ws.list->Rows().data());
    }
    state.counters["rows"] = static_cast<double>(ws.list->Rows().size());
}
BENCHMARK(BM_LoadAppSiteList)->Arg(2000)->Unit(benchmark::kMillisecond);

// The floor under the load above: only the bytes of the same settings files
// read, in the same process, without parsing them.
void BM_ReadSiteFiles(benchmark::State& state) {
    SiteWorkspace& ws = WorkspaceOf(static_cast<int>(state.range(0)));
    const auto& engines = ws.gw->Engines();
    std::string bytes;
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& name : engines.AllSites()) {
            if (!kx::ReadFileBytes(engines.SettingsPath(name), bytes)) state.SkipWithError("read failed");
            total += bytes.size();
        }
        benchmark::DoNotOptimize(total);
        state.counters["bytes"] = static_cast<double>(total);
    }
    state.counters["files"] = static_cast<double>(engines.AllSites().size());
}
BENCHMARK(BM_ReadSiteFiles)->Arg(2000)->Unit(benchmark::kMillisecond);

// Wrapping the long description and the notes, as every run does: one long
// paragraph of 1 MB, the worst case for a wrapper that rescans its line.
void BM_WrapText(benchmark::State& state) {
    std::string text;
    while (text.size() < (1u << 20)) text += "Kestrix posts listings to download sites ";
    for (auto _ : state) benchmark::DoNotOptimize(kx::WrapText(text, 72));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapText)->Unit(benchmark::kMillisecond);

// Installing a site data archive of N site files and the site list over a
// workspace that has every one of them: unpacked, kept, written down, moved
// and synced, as `update-data` does after its download.
void BM_InstallArchive(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/kxbench-update-XXXXXX";
    const std::string root = std::string(mkdtemp(pattern)) + "/";
    kx::TGWide gw(root + "ws/", root + "user.ini");
    Must(kx::CreateDir(gw.ProgramDir), "workspace");
    gw.CreateWorkspaceDirs();
    Must(kx::CreateDir(root + "pack/"), "pack folder");
    std::vector<std::string> packed;
    std::string list;
    for (int i = 0; i < files; ++i) {
        const std::string name = "Site " + std::to_string(i) + ".ini";
        list += "Site " + std::to_string(i) + "\r\n";
        Must(kx::SaveFileAtomic(root + "pack/" + name, "[SETTINGS]\r\nUSE_HTTP_POST=1\r\n" + std::string(400, 'x')),
             "site file");
        Must(kx::SaveFileAtomic(gw.SitesDir + name, "old"), "old site file");
        packed.push_back(root + "pack/" + name);
    }
    Must(kx::SaveFileAtomic(root + "pack/Sites.dat", list), "site list");
    packed.push_back(root + "pack/Sites.dat");
    Must(kx::ZipCreate(root + "kxsites.zip", packed), "archive");
    std::string archive;
    Must(kx::ReadFileBytes(root + "kxsites.zip", archive), "archive bytes");
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& file : packed) {
            std::string name = file.substr(file.rfind('/') + 1);
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            Must(kx::SaveFileAtomic(gw.SitesDir + name, "old", kx::kNewFileMode, kx::SaveSync::Later), "old file");
        }
        Must(kx::SaveFileAtomic(kx::UpdateArchivePath(gw), archive), "downloaded archive");
        state.ResumeTiming();
        const kx::UpdateResult r = kx::InstallArchive(gw, {});
        if (!r.ok) state.SkipWithError(r.message.c_str());
    }
    state.counters["files"] = files + 1;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_InstallArchive)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A site data update of N sites: the archive holds each site's settings, a
// script for every second site and the site list (1.5 N + 1 files). The
// workspace holds the earlier version of every file under the names a copy
// from Windows may have (all in capitals), written just before, so every
// file is found by a lookup without regard to letter case in a folder that
// has just changed. The time per file should not grow with N; "lists" is
// the folder listings of that lookup per placed file; times are wall times.
void BM_DataUpdate(benchmark::State& state) {
    const int sites = static_cast<int>(state.range(0));
    std::string error;
    const std::string root = kxbench::MakeBaseDir("", "kxbench-dataupdate", error) + "/";
    Must(error.empty(), "scratch folder");
    Must(kx::CreateDir(root + "pack/"), "pack folder");
    std::vector<std::string> packed;
    std::string list;
    for (int i = 0; i < sites; ++i) {
        const std::string site = "Site " + std::to_string(i);
        list += site + "\r\n";
        const std::string ini = root + "pack/" + site + ".ini";
        Must(kx::SaveFileAtomic(ini, "[SETTINGS]\r\nUSE_HTTP_POST=1\r\n" + std::string(400, 'x'), kx::kNewFileMode,
                                kx::SaveSync::Later),
             "site file");
        packed.push_back(ini);
        if (i % 2 == 0) {
            const std::string script = root + "pack/" + site + " HTTP_NEW.scp";
            Must(kx::SaveFileAtomic(script, "name=%APP_NAME%&" + std::string(1200, 'y'), kx::kNewFileMode,
                                    kx::SaveSync::Later),
                 "script");
            packed.push_back(script);
        }
    }
    Must(kx::SaveFileAtomic(root + "pack/Sites.dat", list), "site list");
    packed.push_back(root + "pack/Sites.dat");
    Must(kx::ZipCreate(root + "kxsites.zip", packed), "archive");
    std::string archive;
    Must(kx::ReadFileBytes(root + "kxsites.zip", archive), "archive bytes");
    const std::string fsType = kxbench::FileSystemType(root);
    int round = 0;
    std::uint64_t lists = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kx::TGWide gw(root + "ws" + std::to_string(round++) + "/", root + "user.ini");
        Must(kx::CreateDir(gw.ProgramDir), "workspace");
        gw.CreateWorkspaceDirs();
        for (const std::string& file : packed) {
            std::string name = file.substr(file.rfind('/') + 1);
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            Must(kx::SaveFileAtomic(gw.SitesDir + name, "old", kx::kNewFileMode, kx::SaveSync::Later), "old file");
        }
        Must(kx::SaveFileAtomic(kx::UpdateArchivePath(gw), archive), "downloaded archive");
        const kx::FileCaseCounts before = kx::FileCaseStats();
        state.ResumeTiming();
        const kx::UpdateResult r = kx::InstallArchive(gw, {});
        state.PauseTiming();
        lists += kx::FileCaseStats().listings - before.listings;
        if (!r.ok) state.SkipWithError(r.message.c_str());
        std::error_code ec;
        std::filesystem::remove_all(gw.ProgramDir, ec);
        state.ResumeTiming();
    }
    const double files = static_cast<double>(packed.size());
    state.counters["files"] = files;
    state.counters["per_file"] =
        benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["lists"] = static_cast<double>(lists) / files / static_cast<double>(state.iterations());
    state.SetLabel(fsType);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_DataUpdate)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// `kestrix-cli check-engines` over a library of 2,000 sites (each with an
// HTTP script, the other four scripts missing), a process of its own each
// time as a user starts it: arg 1 right after a save into the site folder
// (by another process, as the desktop program's or an earlier command's),
// arg 0 on a folder left still for 2.2 s before the command starts.
void BM_CheckEnginesCli(benchmark::State& state) {
    const bool afterSave = state.range(0) == 1;
    std::string error;
    const std::string root = kxbench::MakeBaseDir("", "kxbench-checkengines", error);
    Must(error.empty(), "scratch folder");
    {
        kxbench::Workspace w = kxbench::BuildWorkspace(root, 2000, "archive", true, [](kx::SiteDefinition& site) {
            site.settings.useHttpPost = true;
            site.Script(kx::ScriptKind::HttpNew) = "name=%APPNAME%&version=%APPVERSION%";
        });
    }
    Must(kx::CreateDir(root + "/config"), "config folder");
    const std::string sitesDir = root + "/ws/sites/";
    const std::string command = "KESTRIX_WORKSPACE='" + root + "/ws/' XDG_CONFIG_HOME='" + root +
                                "/config' '" KX_CLI_PATH "' check-engines Editor >/dev/null 2>&1";
    std::string bytes;
    Must(kx::ReadFileBytes(sitesDir + "Site 0000.ini", bytes), "site file");
    for (auto _ : state) {
        state.PauseTiming();
        if (afterSave)
            Must(kx::SaveFileAtomic(sitesDir + "Site 0000.ini", bytes), "save into the site folder");
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        state.ResumeTiming();
        const int rc = std::system(command.c_str());
        if (rc != 0) state.SkipWithError("check-engines failed");
    }
    state.SetLabel(kxbench::FileSystemType(root));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_CheckEnginesCli)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
