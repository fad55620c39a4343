// What the desktop program holds for its whole life beside the windows: the
// workspace, the application site list, the report writer, the settings and
// the marks of the main window.
#pragma once

#include <string>

#include "reports/ReportWriter.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Settings.h"
#include "workspace/Workspace.h"

namespace kx::ui {

struct AppState {
    explicit AppState(TGWide& workspace)
        : gw(workspace), sites(workspace), reports(workspace.ReportsDir, workspace.ImagesDir) {}

    TGWide& gw;
    TAppSiteList sites;
    TReportsFrm reports;
    Settings settings;

    bool engineSaved = true;        // EngineSaved: the site builder's site is stored
    bool postingInProgress = false; // PostingInProgress
    bool restartPending = false;    // RestartPending
    std::string simtelPassword;     // SimtelPassword

    ProfileEditor& profiles() { return gw.Profiles(); }
};

}  // namespace kx::ui
