#include "ui/MainWindow.h"
#include "ui/FormParts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <QPlainTextEdit>

#include <functional>
#include <utility>

#include "platform/KeyFile.h"
#include "platform/WebAddress.h"
#include "platform/TextHelpers.h"
#include "platform/UserSettingsStore.h"
#include "session/WindowRules.h"
#include "ui/AboutBox.h"
#include "ui/AppInfoPage.h"
#include "ui/BhsForm.h"
#include "ui/ContributeForm.h"
#include "ui/DataUpdateForm.h"
#include "ui/DefaultScriptForm.h"
#include "ui/EngineCheckForm.h"
#include "ui/Help.h"
#include "ui/Prompter.h"
#include "ui/ReportsListForm.h"
#include "ui/SaveQuestions.h"
#include "ui/SettingsForm.h"
#include "ui/SimtelPassForm.h"
#include "ui/SiteBuilderPage.h"
#include "ui/SitesPage.h"
#include "ui/SubmitPage.h"
#include "ui/VarsForm.h"
#include "platform/TextFiles.h"
#include "workspace/PadFile.h"
#include "workspace/Product.h"
#include "workspace/SimtelPassword.h"

namespace kx::ui {

TMainFrm::TMainFrm(AppState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    setObjectName("MainFrm");
    setWindowTitle(kMainCaption);
    // The first size is also the smallest: every page is laid out for it.
    // Larger, the grids and the logs take the room.
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);

    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    appInfo_ = new TAppInfoPage(state_, pages_);
    appInfo_->setObjectName("AppInfoSheet");
    pages_->addTab(appInfo_, "App Info");
    sites_ = new TSitesPage(state_, pages_);
    sites_->setObjectName("SitesSheet");
    pages_->addTab(sites_, "Sites");
    submit_ = new TSubmitPage(state_, pages_);
    submit_->setObjectName("SubmitSheet");
    pages_->addTab(submit_, "Submit");
    siteBuilder_ = new TSiteBuilderPage(state_, pages_);
    siteBuilder_->setObjectName("SiteBuilderSheet");
    pages_->addTab(siteBuilder_, "Site Builder");
    setCentralWidget(pages_);
    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(false);  // the window manager's frame resizes
    connect(pages_, &QTabWidget::currentChanged, this, &TMainFrm::PageControl1Change);
    // The variable picker lives as long as the window, shown and hidden.
    vars_ = new TVarsForm(this);

    BuildMenus();
    WirePages();
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this,
            [this] { OpenOrSay(this, HelpUrl(HelpContext()), "the help"); });
    // During a run the other tabs are unavailable, so the keys that change
    // pages would do nothing at all: they get the refusal instead.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
          QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_PageUp)}) {
        auto* refusal = new QShortcut(keys, this);
        refusal->setEnabled(false);
        connect(refusal, &QShortcut::activated, this, &TMainFrm::RefuseTabChange);
        tabRefusals_.push_back(refusal);
    }
    qApp->installEventFilter(this);
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::BuildMenus() {
    auto add = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    filepd_ = menuBar()->addMenu("&File");
    filepd_->setObjectName("filepd");
    connect(add(filepd_, "Mnu_Settings", "&Settings"), &QAction::triggered, this,
            &TMainFrm::Mnu_SettingsClick);
    connect(add(filepd_, "Mnu_Reports", "&View Reports"), &QAction::triggered, this,
            [this] { TReportsListFrm::Open(state_, this); });
    connect(add(filepd_, "Mnu_ImportPad", "&Import PAD File..."), &QAction::triggered, this,
            &TMainFrm::ImportPadClick);
    connect(add(filepd_, "Mnu_ExportPad", "&Export PAD File..."), &QAction::triggered, this,
            &TMainFrm::ExportPadClick);
    connect(add(filepd_, "Mnu_ExportKey", "Export Password Key..."), &QAction::triggered, this,
            &TMainFrm::ExportKeyClick);
    connect(add(filepd_, "Mnu_ImportKey", "Import Password Key..."), &QAction::triggered, this,
            &TMainFrm::ImportKeyClick);
    filepd_->addSeparator()->setObjectName("N2");
    connect(add(filepd_, "Mnu_UpdateDataFiles", "&Update Data Files"), &QAction::triggered, this,
            [this] {
                // The update ends the program without questions, so they
                // come first; Cancel opens no update.
                const bool fromFile = std::exchange(updateFromFile_, false);
                if (!AskToSaveEdits(this, state_,
                                    LeaveQuestions(Leaving::Program, state_.profiles(),
                                                   state_.sites, state_.engineSaved),
                                    [this] { return SaveEngine(); }))
                    return;
                if (Tgeteng::Run(state_, this, fromFile)) {
                    state_.restartPending = true;
                    close();
                }
            });
    filepd_->addSeparator()->setObjectName("N3");
    connect(add(filepd_, "Mnu_DefaultFTPScript", "Default FTP Script"), &QAction::triggered, this,
            [this] { TDefaultScriptFrm::Edit(state_, TDefaultScriptFrm::kFtp, this); });
    QMenu* scripts = filepd_->addMenu("Default Email Scripts");
    scripts->setObjectName("Mnu_DefaultEMAILScripts");
    connect(add(scripts, "Mnu_DefaultEMAILScript_NEW", "New"), &QAction::triggered, this,
            [this] { TDefaultScriptFrm::Edit(state_, TDefaultScriptFrm::kEmailNew, this); });
    connect(add(scripts, "Mnu_DefaultEMAILScript_Update", "Update"), &QAction::triggered, this,
            [this] { TDefaultScriptFrm::Edit(state_, TDefaultScriptFrm::kEmailUpdate, this); });
    filepd_->addSeparator()->setObjectName("N1");
    connect(add(filepd_, "exitpd", "E&xit"), &QAction::triggered, this, &QWidget::close);

    helpMenu_ = menuBar()->addMenu("&Help");
    helpMenu_->setObjectName("Mnu_Help");
    connect(add(helpMenu_, "Help1", "&Help"), &QAction::triggered, this, &TMainFrm::Help1Click);
    connect(add(helpMenu_, "KestrixHomePage1", "Kestrix Home Page"), &QAction::triggered, this,
            [this] { OpenHomePage(state_.settings.homePage); });
    connect(add(helpMenu_, "TalvoroHomePage1", "Talvoro Home Page"), &QAction::triggered, this,
            [this] { OpenHomePage(state_.settings.makerHomePage); });
    QAction* about = add(helpMenu_, "About2", "&About");
    about->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(about, &QAction::triggered, this, &TMainFrm::About2Click);
}

void TMainFrm::OpenHomePage(const std::string& setting) {
    const std::string address = TrimBlanks(setting);
    // A placeholder would only show the browser's "server not found".
    if (IsPlaceholderAddress(address)) {
        Prompt().Message(this,
                         "The home page address " + Q(address) +
                             " is a placeholder that leads nowhere: enter the address under File, Settings, "
                             "Services.",
                         false);
        return;
    }
    (void)OpenWebAddress(this, address, "the home page");
}

void TMainFrm::WirePages() {
    connect(appInfo_, &TAppInfoPage::applicationChanged, sites_, &TSitesPage::RefreshGrid);
    connect(siteBuilder_, &TSiteBuilderPage::siteSaved, sites_, &TSitesPage::RefreshGrid);
    connect(siteBuilder_, &TSiteBuilderPage::siteDeleted, sites_, &TSitesPage::RefreshGrid);
    connect(siteBuilder_, &TSiteBuilderPage::statusMessage, this, &TMainFrm::ShowStatus);
    connect(appInfo_, &TAppInfoPage::statusMessage, this, &TMainFrm::ShowStatus);
    connect(sites_, &TSitesPage::viewInSiteBuilder, this, [this](const QString& site) {
        ShowPage(MainPage::SiteBuilder);
        (void)siteBuilder_->ChooseSite(site);
    });
    connect(siteBuilder_, &TSiteBuilderPage::variableListRequested, this, [this](QWidget* field) {
        if (field) field->setFocus();
        vars_->Open();
    });
    connect(siteBuilder_, &TSiteBuilderPage::defaultScriptRequested, this,
            &TMainFrm::LoadDefaultScriptInto);
    connect(siteBuilder_, &TSiteBuilderPage::contributeRequested, this, [this](const QString& site) {
        TContributeFrm::Contribute(state_, site, [this] {
            siteBuilder_->EB_UpdateSiteBtnClick();
            return state_.engineSaved;
        }, this);
    });
    connect(appInfo_, &TAppInfoPage::bhsIdRequested, this, [this] {
        TBHSFrm::BHSIDBtnClick(state_, this);
        appInfo_->RefreshFromCore();
    });
    connect(this, &TMainFrm::engineCheckRequested, this, [this] { TEngineCheckFrm::Open(state_, this); });
    // The first-start checklist leads to the place of each step.
    connect(appInfo_, &TAppInfoPage::placeRequested, this, [this](ChecklistPlace place) {
        switch (place) {
            case ChecklistPlace::Company:
                ShowPage(MainPage::AppInfo);
                appInfo_->ShowCompanyInfo();
                appInfo_->NewCompanyBtnClick();
                break;
            case ChecklistPlace::Application:
                ShowPage(MainPage::AppInfo);
                appInfo_->PageControl2()->setCurrentIndex(0);
                appInfo_->NewAppBtnClick();
                break;
            case ChecklistPlace::UpdateDataFiles: Action("Mnu_UpdateDataFiles")->trigger(); break;
            case ChecklistPlace::InstallDataFile:
                updateFromFile_ = true;
                Action("Mnu_UpdateDataFiles")->trigger();
                updateFromFile_ = false;  // also when the menu was off
                break;
            case ChecklistPlace::SiteBuilder: ShowPage(MainPage::SiteBuilder); break;
            case ChecklistPlace::MailSettings: Mnu_SettingsClick(); break;
            case ChecklistPlace::Submit: ShowPage(MainPage::Submit); break;
        }
    });
    connect(siteBuilder_, &TSiteBuilderPage::siteSaved, appInfo_, &TAppInfoPage::RefreshChecklist);
    connect(siteBuilder_, &TSiteBuilderPage::siteDeleted, appInfo_, &TAppInfoPage::RefreshChecklist);

    submit_->simtelRequestHandler = [this] { Tsimtellpassfrm::ShowForRun(state_, this); };
    submit_->saveSiteHandler = [this] {
        siteBuilder_->EB_UpdateSiteBtnClick();
        return state_.engineSaved;
    };
    connect(submit_, &TSubmitPage::postingChanged, this, &TMainFrm::SetPosting);
    connect(submit_, &TSubmitPage::showSitesPage, this, [this](int row) {
        ShowPage(MainPage::Sites);
        if (row >= 0) sites_->SelectRow(row);
    });
    connect(submit_, &TSubmitPage::viewReportsRequested, this,
            [this] { TReportsListFrm::Open(state_, this); });
    connect(submit_, &TSubmitPage::exitRequested, this, &QWidget::close);
    connect(submit_, &TSubmitPage::runFinished, sites_, &TSitesPage::RefreshGrid);
    connect(submit_, &TSubmitPage::runOver, this, [this] {
        if (!closeAfterRun_) return;
        closeAfterRun_ = false;
        // After the run's end has unwound; the save questions come now.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    });
    connect(submit_, &TSubmitPage::runFinished, siteBuilder_, &TSiteBuilderPage::AfterRun);
}

// Switches pages the way a click on the tab does, guards included.
void TMainFrm::ShowPage(MainPage page) { pages_->setCurrentIndex(static_cast<int>(page)); }

// The "Default Script" buttons: the default text replaces the field's, as an
// edit of the site.
void TMainFrm::LoadDefaultScriptInto(kx::ScriptKind kind) {
    // The number is used as an index into kFields, so that array must keep the order of the kinds
    // KindOf returns. A negative number means the script has no default text.
    const int defaultKind = TDefaultScriptFrm::KindOf(kind);
    if (defaultKind < 0) return;
    static constexpr const char* kFields[] = {"EB_FileScriptMemo", "EB_Email_NewSubmissionScriptMemo",
                                              "EB_Email_UpdateSubmissionScriptMemo"};
    // Looked up by object name: if the field is renamed in the Site Builder, the name here must
    // follow or the button does nothing.
    auto* field = siteBuilder_->findChild<QPlainTextEdit*>(kFields[defaultKind]);
    if (!field) return;
    // An empty result leaves the field's present text untouched.
    if (auto text = TDefaultScriptFrm::LoadDefaultScript(state_, defaultKind, this)) {
        field->setPlainText(*text);
        field->setFocus();
    }
}

QAction* TMainFrm::Action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

// Brings a newly built window to its starting state. Settings are loaded first because the hints
// and the last application come from them. Unreadable settings or passwords are reported, but the
// start goes on.
void TMainFrm::FormShow() {
    auto& profiles = state_.profiles();
    if (Status st = state_.gw.SettingsStore().LoadSettings(state_.settings); !st)
        Prompt().ShowError(this, "The settings could not be read", Q(st.message), "");
    for (const auto& notice : UnreadableSettingsNotices(state_.settings))
        Prompt().ShowError(this, "A stored password cannot be read", Q(notice), "");
    TSettingsForm::SetHintsEnabled(state_.settings.showHints);
    RestoreWindowSize();
    profiles.currentAppName = state_.settings.lastAppLoaded;

    // Signals are held back so that choosing the first page does not run PageControl1Change;
    // currentPage_ is therefore set by hand.
    pages_->blockSignals(true);
    pages_->setCurrentIndex(static_cast<int>(MainPage::AppInfo));
    pages_->blockSignals(false);
    currentPage_ = 0;
    appInfo_->ShowCompanyInfo();

    const int index = StartApplicationIndex(profiles.Applications(), state_.settings.lastAppLoaded);
    // A negative index means there is no application to start with, so none is selected.
    if (index >= 0) appInfo_->SelectApplication(index);
    appInfo_->RefreshFromCore();
    siteBuilder_->RefreshSiteList();
    // Set after the selecting and refreshing above, so that whatever these did to the flags, the
    // session begins with company, application and site counted as saved.
    profiles.companySaved = true;
    profiles.appSaved = true;
    state_.engineSaved = true;
    // Counting without the check only refreshes postCounts, which the pages show.
    (void)state_.sites.CountSitesToPost(false);
    sites_->RefreshGrid();
    submit_->UpdateCounts();
    std::string simtelNotice;
    // Held in the shared state for the session and written back by FormClose.
    state_.simtelPassword = ReadSimtelPassword(state_.gw, &simtelNotice);
    if (!simtelNotice.empty())
        Prompt().ShowError(this, "A stored password cannot be read", Q(simtelNotice), "");
}

void TMainFrm::ActivateMessage() {
    // Raising and activating do not restore a minimised window, so that comes first.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TMainFrm::changeEvent(QEvent* event) {
    // The first activation counts the sites to post; later ones do nothing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activatedOnce_) {
        activatedOnce_ = true;
        (void)state_.sites.CountSitesToPost(false);  // refreshes postCounts only
    }
    QMainWindow::changeEvent(event);
}

// Picks the help section from the page in front and, on App Info and Site Builder, from the object
// name of the inner sheet. "TabSheet6" on App Info gives 1002; a sheet not listed falls back to
// the page's general section, 1000 there.
int TMainFrm::HelpContext() const {
    switch (static_cast<MainPage>(pages_->currentIndex())) {
        case MainPage::AppInfo: {
            const QWidget* sub = appInfo_->PageControl2()->currentWidget();
            const QString name = sub ? sub->objectName() : QString();
            if (name == "TabSheet5") return kHelpGeneral;
            if (name == "TabSheet6") return kHelpLocations;
            if (name == "notes") return kHelpDescription;
            return kHelpCompanyInformation;
        }
        case MainPage::Sites: return kHelpSites;
        case MainPage::Submit: return kHelpSubmit;
        case MainPage::SiteBuilder: {
            const QWidget* sub = siteBuilder_->PageControl3()->currentWidget();
            const QString name = sub ? sub->objectName() : QString();
            if (name == "TabSheet10") return kHelpHttpPost;
            if (name == "TabSheet11") return kHelpFtpUpload;
            if (name == "TabSheet12") return kHelpEmail;
            return kHelpSiteBuilderDetails;
        }
    }
    // Reached when the index matches no page; 0 opens the help at its top.
    return 0;
}

void TMainFrm::SetPosting(bool posting) {
    // PageControl1Change reads this flag to refuse a change of page that gets past the disabled
    // tabs.
    state_.postingInProgress = posting;
    filepd_->menuAction()->setEnabled(!posting);
    helpMenu_->menuAction()->setEnabled(!posting);
    // With page 2 in front at the start of a run, tabs 0, 1 and 3 are disabled; at its end all
    // four are enabled again.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->setTabEnabled(i, !posting || i == pages_->currentIndex());
    for (QShortcut* refusal : tabRefusals_) refusal->setEnabled(posting);
}

void TMainFrm::ShowStatus(const QString& text) { statusBar()->showMessage(text, kStatusMillis); }

void TMainFrm::RefuseTabChange() { Prompt().ErrorMessage(this, kNoTabChangeWhilePosting, true); }

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+A in a text field of this window selects its text, read-only
    // fields included, which would let the key through to the About item;
    // elsewhere it opens About.
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if ((shortcut || event->type() == QEvent::KeyPress) && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier &&
            widget->window() == this &&
            CtrlAGoesTo(FocusedControlOf(widget)) == SelectAllKey::SelectAll) {
            if (shortcut) {
                key->accept();  // the field's, not a shortcut
                return true;
            }
            if (SelectAllText(widget)) return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainFrm::RestoreWindowSize() {
    const UserSettingsStore& store = state_.gw.Store();
    const int width = std::atoi(store.ReadString(kWidthKey).c_str());
    const int height = std::atoi(store.ReadString(kHeightKey).c_str());
    FitToScreen(QSize(std::max(width, kWidth), std::max(height, kHeight)));
    if (store.ReadString(kMaximizedKey) == "1") setWindowState(windowState() | Qt::WindowMaximized);
}

// A size kept on a larger screen would put the close box and the Save
// buttons out of reach: the window is made to fit the free area of the
// screen it opens on, frame included, and centred there.
void TMainFrm::FitToScreen(QSize wanted) {
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on) {
        resize(wanted);
        return;
    }
    const QRect area = on->availableGeometry();
    // Before the first showing the frame is not known yet: room is kept
    // for a usual title bar and border.
    const QMargins known = FrameMarginsNow();
    const FrameMargins frame = known.isNull()
                                   ? FrameMargins{kFrameAllowance, kTitleAllowance, kFrameAllowance, kFrameAllowance}
                                   : FrameMargins{known.left(), known.top(), known.right(), known.bottom()};
    const ScreenRect fitted = FitWindowToScreen(wanted.width(), wanted.height(), kWidth, kHeight, frame,
                                                {area.x(), area.y(), area.width(), area.height()});
    // A screen smaller than the first size lowers the smallest size with it.
    setMinimumSize(std::min(kWidth, fitted.width), std::min(kHeight, fitted.height));
    resize(fitted.width, fitted.height);
    move(fitted.x - frame.left, fitted.y - frame.top);
}

QMargins TMainFrm::FrameMarginsNow() const {
    const QRect outer = frameGeometry(), inner = geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

void TMainFrm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // Once the window manager has framed the window, the real frame may be
    // larger than the room kept for it.
    QTimer::singleShot(0, this, [this] {
        if (isMaximized() || isFullScreen() || !screen()) return;
        const QRect area = screen()->availableGeometry();
        if (!area.contains(frameGeometry())) FitToScreen(size());
    });
}

void TMainFrm::SaveWindowSize() {
    UserSettingsStore& store = state_.gw.Store();
    // While maximised, the size the window would return to is kept, not that of the full screen.
    const QSize size = isMaximized() ? normalGeometry().size() : this->size();
    // Each write runs only if the one before succeeded, so the user gets a single message,
    // carrying the first failure.
    Status st = store.WriteString(kWidthKey, std::to_string(size.width()));
    if (st) st = store.WriteString(kHeightKey, std::to_string(size.height()));
    if (st) st = store.WriteString(kMaximizedKey, isMaximized() ? "1" : "0");
    if (!st) Check(this, false, "The window size could not be kept: " + st.message);
}

void TMainFrm::PageControl1Change(int index) {
    if (revertingPage_) return;
    if (state_.postingInProgress) {
        // The run owns its data: no page change while it lasts.
        revertingPage_ = true;
        pages_->setCurrentIndex(currentPage_);
        revertingPage_ = false;
        Prompt().ErrorMessage(this, kNoTabChangeWhilePosting, true);
        return;
    }
    currentPage_ = index;
    const auto& engines = state_.gw.Engines();
    // What the site builder shows counts, not the store's current site: a
    // run leaves the last site it posted there.
    const PageEntry entry = EnterPage(static_cast<MainPage>(index), state_.profiles(),
                                      !siteBuilder_->ShownSite().isEmpty(), !engines.AllSites().empty());
    using A = PageEntry::Action;
    switch (entry.action) {
        case A::NeedCompany:
            Prompt().ErrorMessage(this, Q(entry.message), true);
            revertingPage_ = true;
            pages_->setCurrentIndex(static_cast<int>(MainPage::AppInfo));
            revertingPage_ = false;
            currentPage_ = 0;
            appInfo_->ShowCompanyInfo();
            appInfo_->NewCompanyBtnClick();
            break;
        case A::NeedApplication:
            Prompt().ErrorMessage(this, Q(entry.message), true);
            revertingPage_ = true;
            pages_->setCurrentIndex(static_cast<int>(MainPage::AppInfo));
            revertingPage_ = false;
            currentPage_ = 0;
            break;
        case A::CountSites:
            (void)state_.sites.CountSitesToPost(false);  // refreshes postCounts only
            sites_->UpdateCounts();
            submit_->UpdateCounts();
            if (index == static_cast<int>(MainPage::Sites)) sites_->FocusGrid();
            break;
        case A::SelectFirstSite:
            siteBuilder_->SelectSite(Q(state_.gw.Engines().AllSites().front()));
            break;
        case A::None:
            break;
    }
}

bool TMainFrm::FormCloseQuery() {
    if (state_.restartPending) return true;
    auto& profiles = state_.profiles();
    // A save that fails keeps the window open, so nothing is lost.
    if (!AskToSaveEdits(this, state_, CloseQuestions(profiles, state_.sites, state_.engineSaved),
                        [this] { return SaveEngine(); }))
        return false;
    if (Status st = state_.gw.SettingsStore().SaveSettings(profiles.currentAppName); !st)
        Check(this, false, st.message);
    return true;
}

void TMainFrm::ImportPadClick() {
    const auto file = Prompt().OpenFile(this, "Import PAD File", "PAD Files (*.xml)|*.xml|All Files|*.*", "xml");
    if (!file) return;
    const std::string path = file->toStdString();
    std::string bytes;
    PadImport pad;
    if (Status st = ReadFileBytes(path, bytes); !Check(this, st.ok, st.message)) return;
    if (Status st = ReadPadFile(bytes, pad); !st) {
        Check(this, false, "The PAD file " + path + " was not imported: " + st.message);
        return;
    }
    auto& profiles = state_.profiles();
    // The import loads the profiles it changes into the editor (and the
    // application's site list): edits are saved first, or left, as the user
    // says, with the questions of the close.
    // The site builder is not touched: its edits are not asked about.
    if (!AskToSaveEdits(this, state_, CloseQuestions(profiles, state_.sites, true),
                        [] { return Status::Ok(); }))
        return;
    PadImportPlan plan;
    if (Status st = PlanPadImport(profiles, pad, false, plan); !Check(this, st.ok, st.message)) return;
    if (!plan.changes.empty()) {
        std::string text = "This PAD file changes profiles that exist:\n";
        for (const auto& line : plan.changes) text += "\n" + line;
        text += "\n\nChange them?";
        if (Prompt().AskYesNo(this, Q(text)) != Prompter::Answer::Yes) return;
    }
    std::vector<std::string> done;
    Status st;
    {
        BusyCursor busy;
        st = ApplyPadImport(profiles, pad, false, done);
    }
    // The page shows what the editor holds now, whatever came of it.
    appInfo_->RefreshFromCore();
    emit appInfo_->applicationChanged();
    if (!Check(this, st.ok, st.message)) return;
    std::string summary = "PAD file imported: " + path + "\n";
    for (const auto& line : done) summary += "\n" + line;
    if (!pad.summary.empty()) summary += "\n";
    for (const auto& line : pad.summary) summary += "\n" + line;
    Prompt().Message(this, Q(summary), false);
}

void TMainFrm::ExportPadClick() {
    const auto& profiles = state_.profiles();
    if (profiles.app.name.empty()) {
        Prompt().ErrorMessage(this, kNoApplicationYet, true);
        return;
    }
    const auto file = Prompt().SaveFile(this, "Export PAD File", "PAD Files (*.xml)|*.xml|All Files|*.*", "xml");
    if (!file) return;
    std::vector<std::string> problems;
    const std::string xml = WritePadFile(profiles.company, profiles.app, problems);
    if (Status st = SaveFileAtomic(file->toStdString(), xml); !Check(this, st.ok, st.message)) return;
    if (problems.empty()) {
        ShowStatus("PAD file written.");
        return;
    }
    std::string text = "The PAD file " + file->toStdString() +
                       " was written, with the values as the profile holds them. These break the "
                       "format's rules:\n";
    for (const auto& p : problems) text += "\n" + p;
    Prompt().Message(this, Q(text), false);
}

void TMainFrm::ExportKeyClick() {
    const auto file =
        Prompt().SaveFile(this, "Export Password Key", "Key Files (*.key)|*.key|All Files|*.*", "key");
    if (!file) return;
    auto pass = Prompt().AskPassphrase(
        this, "A passphrase for the key file (at least " + QString::number(kMinPassphraseLength) +
                  " characters); it is asked again when the key is imported:");
    if (!pass) return;
    const auto again = Prompt().AskPassphrase(this, "The same passphrase again:");
    if (!again) return;
    if (*again != *pass) {
        Check(this, false, "The two passphrases differ; nothing was written.");
        return;
    }
    std::string typed = pass->toStdString();
    const Status st = ExportKeyFile(state_.gw.Secrets(), file->toStdString(), typed);
    WipeSecret(typed);
    if (!Check(this, st.ok, st.message)) return;
    Prompt().Message(this,
                     "The password key is written to " + *file +
                         ", sealed with the passphrase. Keep the file and the passphrase apart from "
                         "the workspace's backup.",
                     false);
}

void TMainFrm::ImportKeyClick() {
    const auto file =
        Prompt().OpenFile(this, "Import Password Key", "Key Files (*.key)|*.key|All Files|*.*", "key");
    if (!file) return;
    auto pass = Prompt().AskPassphrase(this, "The passphrase of the key file:");
    if (!pass) return;
    std::string typed = pass->toStdString();
    std::string summary;
    const Status st = ImportKeyFile(state_.gw.Secrets(), file->toStdString(), typed, summary);
    WipeSecret(typed);
    if (!Check(this, st.ok, st.message)) return;
    // What could not be read before may open now: read again, edits kept.
    Settings loaded;
    if (state_.gw.SettingsStore().LoadSettings(loaded)) {
        state_.settings.proxyPassword = loaded.proxyPassword;
        state_.settings.proxyPasswordUnreadable = loaded.proxyPasswordUnreadable;
        state_.settings.smtpPassword = loaded.smtpPassword;
        state_.settings.smtpPasswordUnreadable = loaded.smtpPasswordUnreadable;
    }
    if (state_.simtelPassword.empty()) state_.simtelPassword = ReadSimtelPassword(state_.gw);
    Prompt().Message(this, Q(summary), false);
}

// Runs once the close is agreed, so failures here are shown but no longer stop it.
void TMainFrm::FormClose() {
    SaveWindowSize();
    if (Status st = WriteSimtelPassword(state_.gw, state_.simtelPassword); !st)
        Check(this, false, st.message);
}

Status TMainFrm::SaveEngine() { return siteBuilder_->SaveSiteAsked(); }

void TMainFrm::closeEvent(QCloseEvent* event) {
    switch (CloseRequest(state_.restartPending, submit_->Posting(), closeAfterRun_)) {
        case CloseStep::AskCancelRun:
            // The run is never cut short unasked; No keeps the window and the run.
            event->ignore();
            if (!submit_->AskToCancel()) return;
            if (submit_->Posting()) {
                // Its report offer comes first, then the close goes on (runOver).
                closeAfterRun_ = true;
                return;
            }
            break;  // it ended while the question was open
        case CloseStep::AwaitRunEnd:
            event->ignore();
            ShowStatus(kClosingAfterRun);
            return;
        case CloseStep::Close:
        case CloseStep::AskSaveEdits:
            break;
    }
    closeAfterRun_ = false;
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TMainFrm::Mnu_SettingsClick() {
    TSettingsForm dialog(state_.gw.SettingsStore(), state_.settings, this);
    dialog.exec();
    appInfo_->RefreshChecklist();  // the mail step may be done now
}

void TMainFrm::Help1Click() { OpenOrSay(this, HelpUrl(0), "the help"); }

void TMainFrm::About2Click() {
    TAboutBox box(this);
    box.exec();
    // Sent after exec() has returned, so the engine check opens over the main window and not over
    // the About box.
    if (box.EngineCheckRequested()) emit engineCheckRequested();
}

}  // namespace kx::ui
