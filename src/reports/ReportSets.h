// The report sets on disk: one directory per application under the reports
// directory, one directory per run below it, each with its "MainReport.htm".
#pragma once

#include <string>
#include <vector>

#include "platform/Status.h"

namespace kx {

// The names of the plain subdirectories of a directory, sorted by name (run
// directories are named by their time, so they come oldest first).
std::vector<std::string> ListSubdirs(const std::string& dir);

// One run's report set as the report browser lists it.
struct RunSet {
    std::string name;         // the run directory
    // No main page: the run was killed or crashed before it wrote one.
    bool incomplete = false;
    // The page to open: the main page; for an incomplete set its first site
    // page (by name), else its log page; empty when it holds no page at all.
    std::string page;
};

class ReportSets {
public:
    explicit ReportSets(std::string reportsDir);  // ends with "/"

    std::vector<std::string> Applications() const;
    std::vector<std::string> Runs(const std::string& app) const;
    std::string MainPage(const std::string& app, const std::string& run) const;
    std::string RunDir(const std::string& app, const std::string& run) const;
    // One run's set, and every run's set of an application in Runs' order.
    RunSet Run(const std::string& app, const std::string& run) const;
    std::vector<RunSet> RunSets(const std::string& app) const;
    // Every run's main page of one application, or of all, oldest first.
    std::vector<std::string> MainPages(const std::string& app = "") const;

    // Removes the temporary pages that a run killed while it saved them
    // left in the report sets of one application (or of all); a run that
    // is still going keeps its own. Error: what could not be removed.
    [[nodiscard]] Status RemoveStaleTempPages(const std::string& app = "") const;

    // Deletes one run's files and then its directory (one that still holds
    // anything stays). Never through a link: an application or run
    // directory that is a link is refused and what it points to is left
    // alone. Error: why the directory is still there.
    Status DeleteRun(const std::string& app, const std::string& run) const;
    // Deletes every run of an application, then its directory; every run is
    // tried, the error names the first that stayed.
    Status DeleteApplication(const std::string& app) const;

private:
    std::string dir_;
};

}  // namespace kx
