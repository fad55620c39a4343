// The main window: the four pages of the tool (App Info, Sites, Submit,
// Site Builder), the menus, the page guards, and the start-up showing and
// close sequences.
#pragma once

#include <QMainWindow>
#include <vector>

#include "engines/SiteDefinition.h"
#include "session/MainWindowRules.h"
#include "ui/AppState.h"

class QTabWidget;
class QAction;
class QMenu;
class QShortcut;

namespace kx::ui {

class TAppInfoPage;
class TSitesPage;
class TSubmitPage;
class TSiteBuilderPage;
class TVarsForm;

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(AppState& state, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // The first showing: settings, the last application, the marks, the
    // Simtel password. Call once, before show().
    void FormShow();
    // A second start asked this copy to come to the front.
    void ActivateMessage();

    AppState& State() { return state_; }
    QTabWidget* PageControl1() const { return pages_; }
    TAppInfoPage* AppInfo() const { return appInfo_; }
    TSitesPage* Sites() const { return sites_; }
    TSubmitPage* Submit() const { return submit_; }
    TSiteBuilderPage* SiteBuilder() const { return siteBuilder_; }
    TVarsForm* VarsForm() const { return vars_; }
    QAction* Action(const QString& objectName) const;

    // The help context of the focused control's page.
    int HelpContext() const;

    // While a run lasts the page cannot change (the other tabs show as
    // unavailable) and the File and Help menus are disabled.
    void SetPosting(bool posting);
    // A short confirmation in the status bar, gone after a few seconds.
    void ShowStatus(const QString& text);
    static constexpr int kStatusMillis = 5000;

    // The window's first size, and the smallest it may be made.
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 640;
    // Where the window's last size is kept in the per-user store.
    static constexpr const char* kWidthKey = "MainWindowWidth";
    static constexpr const char* kHeightKey = "MainWindowHeight";
    static constexpr const char* kMaximizedKey = "MainWindowMaximized";
    // The room kept for the window manager's frame until it is known.
    static constexpr int kFrameAllowance = 8;
    static constexpr int kTitleAllowance = 32;

signals:
    // The about box's "&D" button asked for the engine check.
    void engineCheckRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Ctrl+A selects the text of the focused text field (read-only ones
    // too); elsewhere it is About's.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void WirePages();
    void ShowPage(MainPage page);
    void LoadDefaultScriptInto(kx::ScriptKind kind);
    void PageControl1Change(int index);
    bool FormCloseQuery();
    // Help's home pages, refused with a word while the address is a placeholder.
    void OpenHomePage(const std::string& setting);
    void FormClose();
    void Mnu_SettingsClick();
    // File, Import PAD File... and Export PAD File...
    void ImportPadClick();
    void ExportPadClick();
    // File, Export Password Key... and Import Password Key...
    void ExportKeyClick();
    void ImportKeyClick();
    void Help1Click();
    void About2Click();
    void RestoreWindowSize();
    void FitToScreen(QSize wanted);
    // The window manager's frame around the window, nothing while unknown.
    QMargins FrameMarginsNow() const;
    void SaveWindowSize();
    void RefuseTabChange();
    // Save Site for the save questions; an error when the site is not stored.
    Status SaveEngine();

    AppState& state_;
    QTabWidget* pages_ = nullptr;
    TAppInfoPage* appInfo_ = nullptr;
    TSitesPage* sites_ = nullptr;
    TSubmitPage* submit_ = nullptr;
    TSiteBuilderPage* siteBuilder_ = nullptr;
    TVarsForm* vars_ = nullptr;
    QMenu* filepd_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    std::vector<QShortcut*> tabRefusals_;
    int currentPage_ = 0;
    bool revertingPage_ = false;
    bool activatedOnce_ = false;
    // The user let a close cancel the run: the window closes when it ends.
    bool closeAfterRun_ = false;
    bool shownOnce_ = false;
    // The next Update Data Files asks for an archive file at once (the
    // first-start checklist's "from a file").
    bool updateFromFile_ = false;
};

}  // namespace kx::ui
