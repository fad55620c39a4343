// The App Info page: the editor of the company and application profiles
// with its four sub-pages General, Locations, Description and Company
// Information. Every control edits the profile editor of the core directly.
#pragma once

#include <QWidget>

#include "ui/AppState.h"

class QTabWidget;

namespace kx::ui {

// Where a step of the first-start checklist leads: the main window opens it.
enum class ChecklistPlace {
    Company,          // New Company
    Application,      // New Application
    UpdateDataFiles,  // File, Update Data Files
    InstallDataFile,  // the same, straight to Install from File
    SiteBuilder,      // New Site in the Site Builder
    MailSettings,     // File, Settings
    Submit,           // the Submit page
};

class TAppInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit TAppInfoPage(AppState& state, QWidget* parent = nullptr);

    // PageControl2 with TabSheet5 "General", TabSheet6 "Locations", notes
    // "Description" and CompanyInfoSheet "Company Information".
    QTabWidget* PageControl2() const { return pages_; }
    void ShowCompanyInfo();

    // Fills every control from the profile editor; marks nothing changed,
    // unless a stored value is longer than its field takes: then the field
    // and the editor hold the cut value and the field says so.
    void RefreshFromCore();
    // Ticks the first-start checklist from the workspace and the settings;
    // it shows while a step before Save/Submit is open. After anything that
    // can tick a step: a site saved, the settings dialog closed.
    void RefreshChecklist();

    // The buttons' handlers, also used by the main window.
    void NewCompanyBtnClick();
    void DeleteCompanyBtnClick();
    void SaveCompanyBtnClick();
    // The "BHS ID#" button: the account lookup of the company.
    void BHSIDBtnClick();
    void NewAppBtnClick();
    void DeleteAppBtnClick();
    void SaveAppBtnClick();
    // Selects an application by list position and loads it (AppNameChange).
    void SelectApplication(int index);

signals:
    // The "BHS ID#" button was pressed.
    void bhsIdRequested();
    // Another application (or none) is in the editor; its site list is built.
    void applicationChanged();
    // A step of the first-start checklist was clicked.
    void placeRequested(kx::ui::ChecklistPlace place);
    // A short confirmation for the status bar: "Company saved.",
    // "Application saved.".
    void statusMessage(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Impl;
    Impl* d_;
    QTabWidget* pages_ = nullptr;
};

}  // namespace kx::ui
