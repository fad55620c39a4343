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

#include <QPlainTextEdit>

#include <functional>
#include <utility>

#include "platform/KeyFile.h"
#include "platform/WebAddress.h"
#include "platform/TextHelpers.h"
#include "platform/UserSettingsStore.h"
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
                // After an update the program must start again: no questions.
                if (Tgeteng::Run(state_, this, std::exchange(updateFromFile_, false))) {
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
    connect(siteBuilder_, &TSiteBuilderPage::statusMessage, this, &TMainFrm::ShowStatus);
    connect(appInfo_, &TAppInfoPage::statusMessage, this, &TMainFrm::ShowStatus);
    connect(sites_, &TSitesPage::viewInSiteBuilder, this, [this](const QString& site) {
        ShowPage(MainPage::SiteBuilder);
        siteBuilder_->SelectSite(site);
    });
    connect(siteBuilder_, &TSiteBuilderPage::variableListRequested, this, [this](QWidget* field) {
        if (field) field->setFocus();
        vars_->show();
        vars_->raise();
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
}

// Switches pages the way a click on the tab does, guards included.
void TMainFrm::ShowPage(MainPage page) { pages_->setCurrentIndex(static_cast<int>(page)); }

// The "Default Script" buttons: the default text replaces the field's, as an
// edit of the site.
void TMainFrm::LoadDefaultScriptInto(kx::ScriptKind kind) {
    const int defaultKind = TDefaultScriptFrm::KindOf(kind);
    if (defaultKind < 0) return;
    static constexpr const char* kFields[] = {"EB_FileScriptMemo", "EB_Email_NewSubmissionScriptMemo",
                                              "EB_Email_UpdateSubmissionScriptMemo"};
    auto* field = siteBuilder_->findChild<QPlainTextEdit*>(kFields[defaultKind]);
    if (!field) return;
    if (auto text = TDefaultScriptFrm::LoadDefaultScript(state_, defaultKind, this)) {
        field->setPlainText(*text);
        field->setFocus();
    }
}

QAction* TMainFrm::Action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

void TMainFrm::FormShow() {
    auto& profiles = state_.profiles();
    if (Status st = state_.gw.SettingsStore().LoadSettings(state_.settings); !st)
        Prompt().ShowError(this, "The settings could not be read", Q(st.message), "");
    for (const auto& notice : UnreadableSettingsNotices(state_.settings))
        Prompt().ShowError(this, "A stored password cannot be read", Q(notice), "");
    TSettingsForm::SetHintsEnabled(state_.settings.showHints);
    RestoreWindowSize();
    profiles.currentAppName = state_.settings.lastAppLoaded;

    pages_->blockSignals(true);
    pages_->setCurrentIndex(static_cast<int>(MainPage::AppInfo));
    pages_->blockSignals(false);
    currentPage_ = 0;
    appInfo_->ShowCompanyInfo();

    const int index = StartApplicationIndex(profiles.Applications(), state_.settings.lastAppLoaded);
    if (index >= 0) appInfo_->SelectApplication(index);
    appInfo_->RefreshFromCore();
    siteBuilder_->RefreshSiteList();
    profiles.companySaved = true;
    profiles.appSaved = true;
    state_.engineSaved = true;
    // Counting without the check only refreshes postCounts, which the pages show.
    (void)state_.sites.CountSitesToPost(false);
    sites_->RefreshGrid();
    submit_->UpdateCounts();
    std::string simtelNotice;
    state_.simtelPassword = ReadSimtelPassword(state_.gw, &simtelNotice);
    if (!simtelNotice.empty())
        Prompt().ShowError(this, "A stored password cannot be read", Q(simtelNotice), "");
}

void TMainFrm::ActivateMessage() {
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
    return 0;
}

void TMainFrm::SetPosting(bool posting) {
    state_.postingInProgress = posting;
    filepd_->menuAction()->setEnabled(!posting);
    helpMenu_->menuAction()->setEnabled(!posting);
    for (int i = 0; i < pages_->count(); ++i)
        pages_->setTabEnabled(i, !posting || i == pages_->currentIndex());
    for (QShortcut* refusal : tabRefusals_) refusal->setEnabled(posting);
}

void TMainFrm::ShowStatus(const QString& text) { statusBar()->showMessage(text, kStatusMillis); }

void TMainFrm::RefuseTabChange() { Prompt().Message(this, kNoTabChangeWhilePosting, true); }

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
    // A text field claims Ctrl+A for Select All before any shortcut sees it;
    // withheld from the field, the key reaches the About item. Select All
    // stays in the fields' context menus.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier &&
            static_cast<QWidget*>(watched)->window() == this)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainFrm::RestoreWindowSize() {
    const UserSettingsStore& store = state_.gw.Store();
    const int width = std::atoi(store.ReadString(kWidthKey).c_str());
    const int height = std::atoi(store.ReadString(kHeightKey).c_str());
    resize(std::max(width, kWidth), std::max(height, kHeight));
    if (store.ReadString(kMaximizedKey) == "1") setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainFrm::SaveWindowSize() {
    UserSettingsStore& store = state_.gw.Store();
    const QSize size = isMaximized() ? normalGeometry().size() : this->size();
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
        Prompt().Message(this, kNoTabChangeWhilePosting, true);
        return;
    }
    currentPage_ = index;
    const auto& engines = state_.gw.Engines();
    const PageEntry entry = EnterPage(static_cast<MainPage>(index), state_.profiles(),
                                      !engines.CurrentName().empty(), !engines.AllSites().empty());
    using A = PageEntry::Action;
    switch (entry.action) {
        case A::NeedCompany:
            Prompt().Message(this, Q(entry.message), true);
            revertingPage_ = true;
            pages_->setCurrentIndex(static_cast<int>(MainPage::AppInfo));
            revertingPage_ = false;
            currentPage_ = 0;
            appInfo_->ShowCompanyInfo();
            appInfo_->NewCompanyBtnClick();
            break;
        case A::NeedApplication:
            Prompt().Message(this, Q(entry.message), true);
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

namespace {

// Asks about each unsaved edit as the close does and saves what the user
// says Yes to, the current site through `saveEngine` (asked only when
// `engineSaved` is false). False when the user cancels or a save fails (its
// message shown).
bool SaveAskedEdits(QWidget* parent, AppState& state, bool engineSaved,
                    const std::function<Status()>& saveEngine) {
    auto& profiles = state.profiles();
    for (const auto& item : CloseQuestions(profiles, state.sites, engineSaved)) {
        const auto answer = Prompt().AskYesNoCancel(parent, Q(SaveQuestion(item.what)));
        if (answer == Prompter::Answer::Cancel) return false;
        if (answer != Prompter::Answer::Yes) continue;
        BusyCursor busy;
        Status st;
        using K = UnsavedItem::Kind;
        switch (item.kind) {
            case K::Company: st = profiles.SaveCompany(); break;
            case K::Application: st = profiles.SaveApplication(); break;
            case K::SiteList: st = state.sites.SaveAppSiteList(profiles.app.name); break;
            case K::Engine: st = saveEngine(); break;
        }
        if (!Check(parent, st.ok, st.message)) return false;
    }
    return true;
}

}  // namespace

bool TMainFrm::FormCloseQuery() {
    if (state_.restartPending) return true;
    auto& profiles = state_.profiles();
    // A save that fails keeps the window open, so nothing is lost.
    const bool saved = SaveAskedEdits(this, state_, state_.engineSaved, [this] {
        siteBuilder_->EB_UpdateSiteBtnClick();
        return state_.engineSaved ? Status::Ok() : Status::Error("The site could not be saved.");
    });
    if (!saved) return false;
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
    if (!SaveAskedEdits(this, state_, true, [] { return Status::Ok(); })) return;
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
        Prompt().Message(this, kNoApplicationYet, true);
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

void TMainFrm::FormClose() {
    SaveWindowSize();
    if (Status st = WriteSimtelPassword(state_.gw, state_.simtelPassword); !st)
        Check(this, false, st.message);
}

void TMainFrm::closeEvent(QCloseEvent* event) {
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
    if (box.EngineCheckRequested()) emit engineCheckRequested();
}

}  // namespace kx::ui
