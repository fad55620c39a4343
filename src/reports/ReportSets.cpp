#include "reports/ReportSets.h"
#include "platform/FileCase.h"

#include <algorithm>
#include <filesystem>

#include "platform/Names.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

namespace fs = std::filesystem;

namespace kx {

namespace {
bool IsPageName(const std::string& name) {
    const std::string ext = ".htm";
    return name.size() > ext.size() &&
           EqualsNoCase(std::string_view(name).substr(name.size() - ext.size()), ext);
}
// The numbers of a run stamp (year-month-day-hour-minute-second-ms); empty
// for a name that is not one. The milliseconds have no fixed width, so the
// stamps are compared as numbers, not as text.
std::vector<long> StampParts(const std::string& name) {
    std::vector<long> parts;
    long value = 0;
    int digits = 0;
    for (char c : name) {
        if (c >= '0' && c <= '9') {
            if (++digits > 9) return {};
            value = value * 10 + (c - '0');
        } else if (c == '-' && digits > 0) {
            parts.push_back(value);
            value = 0;
            digits = 0;
        } else {
            return {};
        }
    }
    if (digits == 0) return {};
    parts.push_back(value);
    return parts;
}
}  // namespace

std::vector<std::string> ListSubdirs(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ReportSets::ReportSets(std::string reportsDir) : dir_(std::move(reportsDir)) {}

std::vector<std::string> ReportSets::Applications() const { return ListSubdirs(dir_); }

std::vector<std::string> ReportSets::Runs(const std::string& app) const {
    if (!IsUsableName(app)) return {};
    std::vector<std::string> runs = ListSubdirs(ResolveCase(dir_, app));
    // In time order; a folder whose name is no stamp comes after, by name.
    std::stable_sort(runs.begin(), runs.end(), [](const std::string& a, const std::string& b) {
        const std::vector<long> pa = StampParts(a), pb = StampParts(b);
        if (pa.empty() || pb.empty()) return !pa.empty() && pb.empty();
        return pa < pb;
    });
    return runs;
}

std::string ReportSets::MainPage(const std::string& app, const std::string& run) const {
    return RunDir(app, run) + "/MainReport.htm";
}

std::string ReportSets::RunDir(const std::string& app, const std::string& run) const {
    return ResolveCase(dir_, app) + "/" + run;
}

RunSet ReportSets::Run(const std::string& app, const std::string& run) const {
    RunSet set;
    set.name = run;
    const std::string main = MainPage(app, run);
    std::error_code ec;
    // A page left by WriteStartReport passes this test too, so incomplete means that not even that
    // page was written.
    if (fs::is_regular_file(main, ec)) {
        set.page = main;
        return set;
    }
    set.incomplete = true;
    const std::string dir = RunDir(app, run);
    std::vector<std::string> sitePages;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(ec) || !IsPageName(name) || EqualsNoCase(name, "LogReport.htm"))
            continue;
        sitePages.push_back(name);
    }
    std::sort(sitePages.begin(), sitePages.end());
    if (!sitePages.empty())
        set.page = dir + "/" + sitePages.front();
    else if (fs::is_regular_file(dir + "/LogReport.htm", ec))
        set.page = dir + "/LogReport.htm";
    return set;
}

std::vector<RunSet> ReportSets::RunSets(const std::string& app) const {
    std::vector<RunSet> sets;
    for (const auto& run : Runs(app)) sets.push_back(Run(app, run));
    return sets;
}

std::vector<std::string> ReportSets::MainPages(const std::string& app) const {
    std::vector<std::string> pages;
    // An empty name stands for all applications; paths are built without checking that the pages
    // exist.
    const std::vector<std::string> apps = app.empty() ? Applications() : std::vector<std::string>{app};
    for (const auto& a : apps)
        for (const auto& run : Runs(a)) pages.push_back(MainPage(a, run));
    return pages;
}

Status ReportSets::RemoveStaleTempPages(const std::string& app) const {
    std::string failed;
    const std::vector<std::string> apps = app.empty() ? Applications() : std::vector<std::string>{app};
    for (const auto& a : apps)
        for (const auto& run : Runs(a))
            if (Status st = RemoveStaleTempFiles(RunDir(a, run)); !st)
                failed += (failed.empty() ? "" : "; ") + st.message;
    if (!failed.empty()) return Status::Error(failed);
    return Status::Ok();
}

Status ReportSets::DeleteRun(const std::string& app, const std::string& run) const {
    if (!IsUsableName(app) || !IsUsableName(run))
        return Status::Error("There is no report set \"" + run + "\" of \"" + app + "\".");
    const std::string dir = RunDir(app, run);
    // Below the reports directory nothing is followed: a planted link must
    // not lead the deletion to files elsewhere.
    if (Status st = DeleteFilesInDir(dir_, dir); !st) return st;
    return RemoveEmptyDir(dir_, dir);  // a directory inside it keeps it
}

Status ReportSets::DeleteApplication(const std::string& app) const {
    if (!IsUsableName(app)) return Status::Error("There are no report sets of \"" + app + "\".");
    Status first = Status::Ok();
    for (const auto& run : Runs(app))
        if (Status st = DeleteRun(app, run); !st && first) first = st;
    if (!first) return first;
    return RemoveEmptyDir(dir_, ResolveCase(dir_, app));
}

}  // namespace kx
