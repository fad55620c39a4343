/*
 * Shows one site definition for editing and keeps the engine's current record and the widgets in
 * step. The builder methods create a control together with a function that reaches its field in
 * the record. A user's edit goes from control to record and clears engineSaved; a refresh goes the
 * other way with the refreshing flag raised, so that the handlers stay quiet. Choosing another
 * site or adding one first asks about unsaved edits, then changes the record and calls
 * RefreshSiteList, which ends in RefreshControls. The sub-pages must be built before the first
 * refresh, because it touches controls on all of them.
 */
#include "ui/SiteBuilderPage.h"
#include "ui/FormParts.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "engines/SiteBuilderRules.h"
#include "platform/SshHostKeys.h"
#include "expansion/ScriptCheck.h"
#include "run/SubmissionRun.h"
#include "session/MainWindowRules.h"
#include "sitelist/SiteListEdits.h"
#include "ui/BackgroundTask.h"
#include "ui/MatchUpForm.h"
#include "ui/Prompter.h"
#include "ui/SaveQuestions.h"
#include "ui/ScriptCheckForm.h"
#include "workspace/SimtelPassword.h"

namespace kx::ui {

// The string views make this a comparison of characters, in this order. Renaming or reordering a
// name on one side stops the build.
static_assert(kSimtelSiteNames[0] == std::string_view(kSimtelSite) &&
                  kSimtelSiteNames[1] == std::string_view(kSimtel16Site),
              "the page keeps the password of the sites the run treats as Simtel");

namespace {

// Refills the box when names or their order differ, so an unchanged list keeps its selection. A
// refill emits currentIndexChanged and leaves the first item selected, so callers raise refreshing
// first and set the index they want afterwards.
void ShowList(QComboBox* box, const std::vector<std::string>& names) {
    QStringList items;
    for (const auto& n : names) items << Q(n);
    QStringList now;
    for (int i = 0; i < box->count(); ++i) now << box->itemText(i);
    if (now == items) return;
    box->clear();
    box->addItems(items);
}

// Gives -1 when the name is not listed. Letter case counts: "Abc" does not find "abc".
int IndexOfExact(const QComboBox* box, const QString& name) {
    return box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void ShowText(QPlainTextEdit* edit, const std::string& text) {
    // An unchanged text is left alone to keep cursor and undo.
    const QString shown = Q(text);
    // setPlainText emits textChanged, so callers hold refreshing up; otherwise showing a text
    // would count as an edit.
    if (edit->toPlainText() != shown) edit->setPlainText(shown);
}

}  // namespace

// A QObject child of the page, used as the context of the connections, which end when it is
// destroyed. It has no Q_OBJECT macro: it can receive through lambdas and member function pointers
// but cannot declare signals, so signals are emitted through page.
struct TSiteBuilderPage::Impl : QObject {
    using TextRef = std::function<std::string&()>;
    using FlagRef = std::function<bool&()>;

    // The field is a function, not a reference, and is called for each read and write. The binding
    // therefore follows whatever record the engine has as current and keeps no reference into an
    // earlier one.
    struct LineBinding {
        QLineEdit* edit;
        TextRef field;
    };
    struct CheckBinding {
        QCheckBox* box;
        FlagRef field;
    };
    // The functions hide the enum type, so buttons for SiteType, ByteFormat and the other choices
    // can share one list.
    struct RadioBinding {
        QRadioButton* radio;
        std::function<bool()> chosen;
        std::function<void()> choose;
    };

    // Creates no controls. The pointers below stay null until the page's constructor has called
    // the builder methods.
    Impl(TSiteBuilderPage* owner, AppState& appState)
        : QObject(owner), page(owner), state(appState) {}

    TSiteBuilderPage* page;
    // Held by reference, so the application state must outlive the page.
    AppState& state;

    // True while values go from the record into the controls; edit handlers then return at once.
    // Methods that raise it restore the earlier value instead of writing false, because
    // RefreshChoices also runs inside RefreshControls and must not lower the flag halfway.
    bool refreshing = false;
    std::vector<LineBinding> lines;
    std::vector<CheckBinding> checks;
    std::vector<RadioBinding> radios;
    // Indexed by the value of ScriptKind. RefreshControls walks all kScriptKindCount entries
    // without a null check, so a new kind needs a ScriptMemo call in one of the builders.
    std::array<QPlainTextEdit*, kScriptKindCount> scripts{};
    // Entry 0 is the memo of category list 1, entry 1 that of list 2.
    std::array<QPlainTextEdit*, 2> categories{};

    // Its current index tells whether a site is shown: -1 means none, and the site editors are
    // then disabled.
    QComboBox* siteName = nullptr;
    QComboBox* userSites = nullptr;
    QComboBox* makerSites = nullptr;
    QLineEdit* password = nullptr;
    QComboBox* httpCharset = nullptr;
    QComboBox* ftpTls = nullptr;
    QPushButton* contribute = nullptr;
    QPushButton* saveSite = nullptr;
    QPushButton* deleteSite = nullptr;
    QGroupBox* byteFormat = nullptr;
    // What can only be edited while a site is shown.
    std::vector<QWidget*> siteEditors;
    // The menu of the field right-clicked last, made for that field.
    QPointer<QMenu> scriptMenu;
    // Written when the menu is built and read when its item is triggered, which happens after
    // VariableMenu has returned.
    QWidget* scriptMenuField = nullptr;
    QPushButton* trustHostKey = nullptr;
    // Fetches an SFTP server's key off the window's thread; a page that
    // goes meanwhile drops the answer.
    BackgroundTask keyTask{this, BackgroundTask::AfterAbort::Drop};

    // These accessors ask the engine at each use, so code that runs after a load, an addition or a
    // deletion works on the record that is current then.
    TEngBuild& eb() { return state.gw.Engines(); }
    SiteDefinition& site() { return eb().Current(); }
    SiteSettings& settings() { return eb().Current().settings; }

    // --- the rules

    // EngineInfoChanged: the site on screen differs from its files.
    void MarkChanged() {
        // This flag is what AskToSaveSite passes on to decide whether leaving the site needs a
        // question. A path that changes the record without coming through here must set it itself,
        // or the edit could be lost unasked.
        state.engineSaved = false;
        // Worked out again at each edit from the site's name, the text in the password box and the
        // value held so far. The box must therefore exist before an edit handler can run.
        state.simtelPassword =
            HeldSimtelPassword(site().name, password->text().toStdString(), state.simtelPassword);
    }

    // Finds the controls by object name and uses the result without a null check. A name in
    // kEnableGroups must match a setObjectName on this page, and the sub-pages must already sit in
    // the page, since findChild searches its descendants.
    void ApplyEnableRules() {
        for (const auto& group : kEnableGroups)
            for (std::string_view name : group.controls)
                page->findChild<QWidget*>(QString::fromUtf8(name.data(), qsizetype(name.size())))
                    ->setEnabled(ControlEnabled(settings(), name));
    }

    // Runs after the click handler has written the field, because the rules read the record. The
    // optional is dereferenced unchecked: Check and Radio have already stopped the program for a
    // control without a rule. Whatever the rule, the click ends as a change of the site.
    void RunClickRule(const QString& control) {
        switch (*RuleOfClick(control.toStdString())) {
            case ClickRule::EnableRules:
                ApplyEnableRules();
                break;
            case ClickRule::ZipChoice:
            case ClickRule::ZipRequirement: {
                // Both zip rules look at the added text mode together with useZipFile and may
                // replace the mode, whichever of the two the user clicked.
                SiteSettings& s = settings();
                const AddedTextMode mode = ModeAfterZipRule(s.addedTextMode, s.useZipFile);
                if (mode != s.addedTextMode) {
                    s.addedTextMode = mode;
                    // Moves the radio button to the replaced mode. RefreshChoices raises
                    // refreshing, so this does not come back here through toggled.
                    RefreshChoices();
                }
                break;
            }
            case ClickRule::ChangeMark:
                break;
        }
        MarkChanged();
    }

    // --- controls bound to the record

    QLineEdit* Line(const char* name, TextRef field) {
        // Gets its parent later, when a layout that belongs to a widget takes it.
        auto* edit = new QLineEdit;
        edit->setObjectName(name);
        // textChanged fires for setText in code as well as for typing. That is why the handler
        // tests refreshing, and why a button that calls setText outside a refresh is recorded as
        // an edit.
        connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
            if (refreshing) return;
            field() = text.toStdString();
            MarkChanged();
        });
        // Moved only now: the lambda above has already taken its own copy of the function.
        lines.push_back({edit, std::move(field)});
        return edit;
    }

    // Inside Impl the name Check means this method, so the helper that reports a failed status has
    // to be called as kx::ui::Check.
    QCheckBox* Check(const char* name, const QString& caption, FlagRef field) {
        auto* box = new QCheckBox(caption);
        box->setObjectName(name);
        // Stops at construction, where a forgotten rule shows at once, and not at the first click
        // in RunClickRule.
        if (!RuleOfClick(name)) qFatal("no click rule for %s", name);
        connect(box, &QCheckBox::toggled, this, [this, box, field](bool on) {
            if (refreshing) return;
            // The field comes before the rule. With the order reversed, the enable and zip rules
            // would judge the old setting.
            field() = on;
            RunClickRule(box->objectName());
        });
        checks.push_back({box, std::move(field)});
        return box;
    }

    // E is deduced from the field as well as from the value, and deduction does not look through
    // the conversion of a lambda. Callers therefore first store their accessor in a std::function
    // variable of the exact type.
    template <typename E>
    QRadioButton* Radio(const char* name, const QString& caption, std::function<E&()> field,
                        E value) {
        auto* radio = new QRadioButton(caption);
        radio->setObjectName(name);
        if (!RuleOfClick(name)) qFatal("no click rule for %s", name);
        connect(radio, &QRadioButton::toggled, this, [this, radio, field, value](bool on) {
            // Switching from one button to another emits toggled twice, off for the old and on for
            // the new. Only the second writes the field and runs the rule.
            if (refreshing || !on) return;
            field() = value;
            RunClickRule(radio->objectName());
        });
        // Compares the record's value with this button's, so a record value that matches no button
        // leaves the whole group unchosen.
        radios.push_back({radio, [field, value] { return field() == value; },
                          [field, value] { field() = value; }});
        return radio;
    }

    // Makes the bare editor; ScriptMemo and CategoryMemo connect it to the record.
    QPlainTextEdit* Memo(const char* name) {
        auto* memo = new QPlainTextEdit;
        memo->setObjectName(name);
        // Tab moves to the next control instead of being typed into the text.
        memo->setTabChangesFocus(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        return memo;
    }

    QPlainTextEdit* ScriptMemo(const char* name, ScriptKind kind) {
        auto* memo = Memo(name);
        UseFixedWidthFont(memo);
        // The filter sees key presses and nothing else. Pasted text with line breaks still reaches
        // the memo and goes through ScriptFromEditorText like typed text.
        if (ScriptDropsEnter(kind)) {
            memo->installEventFilter(this);
            // One long line: wrapping keeps it readable.
            memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        }
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, kind] {
            if (refreshing) return;
            // The record gets the converted text while the memo keeps what was typed, so the
            // cursor does not jump during typing. The next refresh shows the record's form.
            site().Script(kind) = ScriptFromEditorText(memo->toPlainText().toStdString());
            MarkChanged();
        });
        scripts[static_cast<std::size_t>(kind)] = memo;
        return memo;
    }

    // The list must be 1 or 2: it is used as list - 1 to index an array of two, so 1 goes to entry
    // 0 and 2 to entry 1.
    QPlainTextEdit* CategoryMemo(const char* name, int list) {
        auto* memo = Memo(name);
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, list] {
            if (refreshing) return;
            (list == 1 ? site().categories1 : site().categories2) =
                CategoriesFromEditorText(memo->toPlainText().toStdString());
            MarkChanged();
        });
        categories[list - 1] = memo;
        return memo;
    }

    QPushButton* Button(const char* name, const QString& caption) {
        auto* button = new QPushButton(caption);
        button->setObjectName(name);
        // Inside a dialog, push buttons are auto-default by themselves, and Enter in a line edit
        // could then press one of them.
        button->setAutoDefault(false);
        return button;
    }

    QPushButton* ScriptCheckButton(const char* name, ScriptKind kind) {
        auto* button = Button(name, "Test Script");
        button->setToolTip("Shows this script expanded with the current company and application");
        connect(button, &QPushButton::clicked, this, [this, kind] { ScriptCheckClick(kind); });
        return button;
    }

    // Changes neither the record nor the memo: the click passes the kind on through the page's
    // signal.
    QPushButton* DefaultScriptButton(const char* name, ScriptKind kind) {
        auto* button = Button(name, "Default Script");
        connect(button, &QPushButton::clicked, this,
                [this, kind] { emit page->defaultScriptRequested(kind); });
        return button;
    }

    // The fields that may hold variables offer the variable list, above the
    // field's own editing items (Undo, Cut, Copy, Paste, Select All).
    void OffersVariables(QWidget* field) {
        // This policy turns off the field's built-in menu, which is why VariableMenu starts from
        // the standard editing items.
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this, [this, field](QPoint at) {
            // A scroll area reports the position in its viewport.
            auto* area = qobject_cast<QAbstractScrollArea*>(field);
            QWidget* origin = area ? area->viewport() : field;
            // The previous menu goes at the next right-click and not when it closes, so an item
            // just triggered can still deliver its signal. The QPointer is null the first time,
            // and deleting null does nothing.
            delete scriptMenu;
            scriptMenu = VariableMenu(field, at);
            // popup returns at once, so the menu must live on after this handler; hence the member
            // instead of a local variable.
            scriptMenu->popup(origin->mapToGlobal(at));
        });
    }

    QMenu* VariableMenu(QWidget* field, QPoint at) {
        QMenu* menu = StandardEditMenu(field, at);
        // setParent without flags would reset the window flags and turn the popup into an ordinary
        // child drawn inside the page. Passing the menu's own flags keeps it a popup, and the page
        // becomes its owner.
        menu->setParent(page, menu->windowFlags());
        menu->setObjectName("PopupMenu1");
        auto* item = new QAction("Variable List", menu);
        item->setObjectName("Mnu_Script");
        // Both insertions go before the old first item, which gives Variable List, separator, then
        // the editing items. With an empty menu first is null, and both are appended instead.
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
        menu->insertAction(first, item);
        menu->insertSeparator(first);
        scriptMenuField = field;
        connect(item, &QAction::triggered, this, [this] {
            if (scriptMenuField) emit page->variableListRequested(scriptMenuField);
        });
        return menu;
    }

    // --- filling the controls

    void RefreshChoices() {
        const bool was = refreshing;
        refreshing = true;
        // A choice group may show nothing chosen (a site file without an
        // Added Text File mode).
        for (const auto& r : radios) {
            // Buttons that already agree with the record are left alone.
            if (r.chosen() == r.radio->isChecked()) continue;
            // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is
            // lifted for the change. Going from Both to Add to Upload, the loop checks Add to
            // Upload first; for a moment two are checked, until it reaches Both and unchecks it.
            r.radio->setAutoExclusive(false);
            r.radio->setChecked(r.chosen());
            r.radio->setAutoExclusive(true);
        }
        refreshing = was;
    }

    // Copies the whole record into the controls. With refreshing raised nothing is written back
    // and the site is not marked as changed.
    void RefreshControls() {
        const bool was = refreshing;
        refreshing = true;
        for (const auto& l : lines) {
            const QString value = Q(l.field());
            // setText moves the cursor to the end and drops the undo history, so an equal text is
            // not set again.
            if (l.edit->text() != value) l.edit->setText(value);
        }
        for (const auto& c : checks) c.box->setChecked(c.field());
        RefreshChoices();
        // Row 1 is UTF-8 and row 0 takes whatever else the record holds. The rows must stay in the
        // order in which HttpPost adds them.
        httpCharset->setCurrentIndex(settings().httpCharset == HttpCharset::Utf8 ? 1 : 0);
        // The enum's value serves as the row number, which holds while FtpUpload adds the items in
        // the order of those values, starting from 0.
        ftpTls->setCurrentIndex(static_cast<int>(settings().ftpTls));
        ShowPasswordState();
        for (std::size_t k = 0; k < kScriptKindCount; ++k)
            ShowText(scripts[k], EditorTextOfScript(site().Script(static_cast<ScriptKind>(k))));
        ShowText(categories[0], EditorTextOfCategories(site().categories1));
        ShowText(categories[1], EditorTextOfCategories(site().categories2));
        refreshing = was;
        // The check boxes were set without running their click rules, so the enabled states are
        // brought up to date here in one go.
        ApplyEnableRules();
    }

    // The full refresh, for when the list or the current site may have changed: it fills the
    // lists, selects the record's site, enables or disables the editors, then fills the controls.
    void RefreshSiteList() {
        const bool was = refreshing;
        refreshing = true;
        ShowList(siteName, eb().AllSites());
        ShowList(userSites, eb().UserSites());
        ShowList(makerSites, eb().MakerSites());
        // Set explicitly because a refilled box selects its first item by itself. An empty name,
        // or one that is not in the list, gives -1, and the editors below are then disabled.
        siteName->setCurrentIndex(site().name.empty() ? -1
                                                      : IndexOfExact(siteName, Q(site().name)));
        refreshing = was;
        const bool shown = siteName->currentIndex() >= 0;
        // Most entries are containers. A control inside a disabled container stays disabled even
        // if ApplyEnableRules enables it, so the two kinds of rule do not clash.
        for (QWidget* w : siteEditors) w->setEnabled(shown);
        RefreshControls();
    }

    // A stored password this computer cannot read shows empty and says so.
    void ShowPasswordState() {
        // A placeholder appears only while the box is empty, so the text vanishes as soon as a
        // password is typed.
        password->setPlaceholderText(settings().loginPasswordUnreadable.empty()
                                         ? QString()
                                         : "Stored, but unreadable here: enter it again");
    }

    // --- handlers

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Reached only for memos whose kind drops Enter. Returning true swallows both the main and
        // the keypad Enter, with or without modifier keys; other keys go on to the memo.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        }
        return QObject::eventFilter(watched, event);
    }

    void ScriptCheckClick(ScriptKind kind) {
        ScriptExpander expander({state.profiles().company, state.profiles().app, site()});
        // The text is converted in the same way as in the edit handler, so the test works on what
        // the record holds, saved or not.
        const std::string text = ScriptFromEditorText(
            scripts[static_cast<std::size_t>(kind)]->toPlainText().toStdString());
        TScriptCheckFrm::Show(page, Q(CheckScriptText(expander, text)));
    }

    void MatchUpFieldsClick() {
        TMatchUpFrm dialog(page);
        {
            // The block ends before exec, so the wait cursor covers the filling of the dialog but
            // not the user's work in it.
            BusyCursor busy;
            dialog.SetTranslations(settings().translations);
        }
        dialog.exec();
        // However the dialog closes, what it shows is what the site has;
        // a change is an edit of the site, asked about before it is lost.
        const FieldTranslations translations = dialog.Translations();
        // Opening and closing the dialog without a change must not mark the site as edited.
        if (translations == settings().translations) return;
        settings().translations = translations;
        MarkChanged();
    }

    // --- building the sub-pages

    QWidget* Details() {
        auto* sheet = new QWidget;
        sheet->setObjectName("TabSheet2");
        auto* outer = new QVBoxLayout(sheet);

        siteName = new QComboBox;
        siteName->setObjectName("EB_SiteNameCombo");
        siteName->setEditable(false);
        // The width follows the 24 characters set below, so a long site name cannot stretch the
        // page.
        siteName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        siteName->setMinimumContentsLength(24);
        siteName->setMaxVisibleItems(20);
        // The user and maker lists are kept for the tools that need them.
        userSites = new QComboBox(sheet);
        // No layout takes this box, so the sheet is given as its parent to own it.
        userSites->setObjectName("EB_UserSiteNameCombo");
        userSites->hide();
        makerSites = new QComboBox(sheet);
        makerSites->setObjectName("EB_TalvoroSiteNameCombo");
        makerSites->hide();

        auto* web =
            Line("EB_SitesWebUrlEdit", [this]() -> std::string& { return settings().sitesWebUrl; });
        // The web edit and the editor part are listed separately, not the whole sheet: the site
        // selector beside them must stay usable when no site is shown.
        siteEditors.push_back(web);
        auto* top = Grid(nullptr);
        top->addWidget(Caption("Site Name:", siteName), 0, 0);
        top->addWidget(siteName, 0, 1);
        top->addWidget(Caption("Site's Web Page:", web), 1, 0);
        top->addWidget(web, 1, 1);
        top->setColumnStretch(1, 1);
        outer->addLayout(top);

        auto* editor = new QWidget;
        siteEditors.push_back(editor);
        auto* body = new QVBoxLayout(editor);
        body->setContentsMargins(0, 0, 0, 0);

        std::function<SiteType&()> type = [this]() -> SiteType& { return settings().siteType; };
        // Radio buttons exclude one another among children of the same parent, so each choice gets
        // a group box of its own. Putting two choices into one box would make them one group.
        auto* typeBox = new QGroupBox("Site Accepts:");
        auto* typeRow = new QHBoxLayout(typeBox);
        typeRow->addWidget(
            Radio("EB_TypeFreeRadio", "Freeware Only", type, SiteType::FreewareOnly));
        // The doubled ampersand shows as a single one; a single ampersand would mark a shortcut
        // letter.
        typeRow->addWidget(Radio("EB_TypeShareRadio", "Freeware && Shareware", type,
                                 SiteType::FreewareAndShareware));
        typeRow->addStretch(1);

        std::function<SiteSystem&()> system = [this]() -> SiteSystem& {
            return settings().siteSystem;
        };
        auto* systemBox = new QGroupBox("Site Accepts Operating Systems of:");
        auto* systemRow = new QHBoxLayout(systemBox);
        systemRow->addWidget(Radio("EB_32BitOnly", "32 Bit Only", system, SiteSystem::Only32Bit));
        systemRow->addWidget(Radio("EB_16BitOnly", "16 Bit Only", system, SiteSystem::Only16Bit));
        systemRow->addWidget(Radio("EB_3216Bit", "Both", system, SiteSystem::Both));
        systemRow->addStretch(1);

        auto* accepts = new QHBoxLayout;
        accepts->addWidget(typeBox, 1);
        accepts->addWidget(systemBox, 1);
        body->addLayout(accepts);

        auto* catBox = new QGroupBox("Categories");
        auto* cats = Grid(catBox);
        cats->addWidget(Check("EB_UseCatagory1", "Use Primary Category Selections",
                              [this]() -> bool& { return settings().useCat1; }),
                        0, 0);
        cats->addWidget(Check("EB_UseCatagory2", "Use Secondary Category Selections",
                              [this]() -> bool& { return settings().useCat2; }),
                        0, 1);
        cats->addWidget(CategoryMemo("EB_CatagoriesMemo1", 1), 1, 0);
        cats->addWidget(CategoryMemo("EB_CatagoriesMemo2", 2), 1, 1);
        auto* hint = new QLabel(
            "One category per line: the value the site expects, \">, "
            "the name the user picks (as in 12\">Utilities).");
        hint->setObjectName("CategoryHint");
        hint->setWordWrap(true);
        cats->addWidget(hint, 2, 0, 1, 2);
        cats->setRowStretch(1, 1);
        body->addWidget(catBox, 1);

        outer->addWidget(editor, 1);
        return sheet;
    }

    // Builds the same box for new and for updated submissions. The kind ties memo, test button and
    // record field together, so one call must use one kind throughout.
    QGroupBox* HttpScriptBox(const QString& title, const char* urlName, TextRef url,
                             const QString& scriptCaption, const char* memoName, ScriptKind kind,
                             const char* checkName) {
        auto* box = new QGroupBox(title);
        auto* g = Grid(box);
        auto* urlEdit = Line(urlName, std::move(url));
        OffersVariables(urlEdit);
        auto* memo = ScriptMemo(memoName, kind);
        OffersVariables(memo);
        g->addWidget(Caption("Post URL:", urlEdit), 0, 0);
        g->addWidget(urlEdit, 0, 1, 1, 2);
        g->addWidget(Caption(scriptCaption, memo), 1, 0, 1, 2);
        g->addWidget(ScriptCheckButton(checkName, kind), 1, 2);
        g->addWidget(memo, 2, 0, 1, 3);
        g->setColumnStretch(1, 1);
        // Extra height goes to the script; the rows above keep their natural size.
        g->setRowStretch(2, 1);
        return box;
    }

    QWidget* HttpPost() {
        auto* sheet = new QWidget;
        sheet->setObjectName("TabSheet10");
        // The sheet is listed as a whole, so its controls are disabled together when no site is
        // shown.
        siteEditors.push_back(sheet);
        auto* outer = new QVBoxLayout(sheet);

        std::function<HttpPostType&()> method = [this]() -> HttpPostType& {
            return settings().httpPostType;
        };
        auto* methodBox = new QGroupBox("Method:");
        auto* methodRow = new QHBoxLayout(methodBox);
        methodRow->setContentsMargins(9, 2, 9, 2);
        methodRow->addWidget(Radio("EB_PostType_POST", "Post", method, HttpPostType::Post));
        methodRow->addWidget(Radio("EB_PostType_GET", "Get", method, HttpPostType::Get));

        // The bytes of the values the scripts send: Windows-1252, as the
        // sites have always had them, or UTF-8 for a site that wants it.
        httpCharset = new QComboBox;
        httpCharset->setObjectName("EB_HttpCharsetCombo");
        // The order is relied on twice: the handler below reads row 1 as UTF-8, and
        // RefreshControls selects row 1 for it.
        httpCharset->addItems({"Windows-1252", "UTF-8"});
        httpCharset->setToolTip("The character set of the values this site is sent");
        connect(httpCharset, &QComboBox::currentIndexChanged, this, [this](int index) {
            // An index below 0 means that nothing is selected and carries no choice to record.
            if (refreshing || index < 0) return;
            settings().httpCharset = index == 1 ? HttpCharset::Utf8 : HttpCharset::Windows1252;
            MarkChanged();
        });
        auto* charsetBox = new QHBoxLayout;
        charsetBox->addWidget(Caption("Character set:", httpCharset));
        charsetBox->addWidget(httpCharset);

        auto* matchUp = Button("EB_MatchUpFields", "Field Translations");
        matchUp->setToolTip("How this site names the values of the application's lists");
        connect(matchUp, &QPushButton::clicked, this, &Impl::MatchUpFieldsClick);

        // The check box and the button sit on the line of the method's
        // radio buttons.
        auto* useHttp = new QVBoxLayout;
        useHttp->addStretch(1);
        useHttp->addWidget(Check("EB_UseHTTPPostChk", "Site Uses HTTP",
                                 [this]() -> bool& { return settings().useHttpPost; }));
        useHttp->addSpacing(6);
        auto* top = new QHBoxLayout;
        top->addLayout(useHttp);
        top->addSpacing(16);
        top->addWidget(methodBox);
        top->addSpacing(16);
        top->addLayout(charsetBox);
        top->addSpacing(16);
        auto* multipart = Check("EB_HttpMultipartChk", "Send as a form with files",
                                [this]() -> bool& { return settings().httpMultipart; });
        multipart->setToolTip("Posts multipart/form-data: one field per line of the script; a value "
                              "@%APPLOCALPATH%, @%APPSCREEN%, @%APPICONGIF% or @%APPICONICO% sends that file");
        top->addWidget(multipart);
        top->addStretch(1);
        top->addWidget(matchUp, 0, Qt::AlignBottom);
        outer->addLayout(top);

        outer->addWidget(HttpScriptBox(
                             "New Submission", "EB_HTTP_NewScriptURLEdit",
                             [this]() -> std::string& { return settings().httpNewScriptUrl; },
                             "New Script:", "EB_NewSubmissionMemo", ScriptKind::HttpNew,
                             "EB_HTTPNew_ScriptCheck"),
                         1);
        outer->addWidget(HttpScriptBox(
                             "Update Submission", "EB_HTTP_UpdateScriptURLEdit",
                             [this]() -> std::string& { return settings().httpUpdateScriptUrl; },
                             "Update Script:", "EB_UpdateSubmissionMemo", ScriptKind::HttpUpdate,
                             "EB_HTTPUpdate_ScriptCheck"),
                         1);
        outer->addLayout(FormPageRow());
        outer->addWidget(ReplyChecksBox());
        return sheet;
    }

    // The page a token-guarded form is fetched from before each post.
    QLayout* FormPageRow() {
        // The row is returned without a parent; addLayout in HttpPost takes it over, and the sheet
        // then owns its widgets.
        auto* edit = Line("EB_HTTP_FormPageURLEdit",
                          [this]() -> std::string& { return settings().httpFormPageUrl; });
        OffersVariables(edit);
        edit->setToolTip("Fetched before each post: the hidden fields of its form and the cookies it "
                         "sets go with the post. Empty for a form that needs none");
        auto* row = new QHBoxLayout;
        row->addWidget(Caption("Form page:", edit));
        row->addWidget(edit, 1);
        return row;
    }

    // What the form's reply must and must not say for the post to count.
    QGroupBox* ReplyChecksBox() {
        auto* box = new QGroupBox("Reply checks");
        auto* g = Grid(box);
        auto* must = Line("EB_HTTP_SuccessTextEdit", [this]() -> std::string& { return settings().httpSuccessText; });
        must->setToolTip("A text the site's reply holds when it took the listing (any letter case); "
                         "empty: any reply that is no error counts");
        auto* mustNot = Line("EB_HTTP_FailureTextEdit", [this]() -> std::string& { return settings().httpFailureText; });
        mustNot->setToolTip("A text the site's reply holds when it refused the listing (any letter case)");
        g->addWidget(Caption("Reply must contain:", must), 0, 0);
        g->addWidget(must, 0, 1);
        g->addWidget(Caption("Reply must not contain:", mustNot), 1, 0);
        g->addWidget(mustNot, 1, 1);
        g->setColumnStretch(1, 1);
        return box;
    }

    // Trust Host Key...: the server's key shown with its fingerprint, and
    // written down only when the user says it is the right one.
    void TrustHostKeyClick() {
        // A copy: the fetch and the later question concern the server as it was at the click, even
        // if the field is edited meanwhile.
        const std::string server = settings().ftpServer;
        SshServer where;
        if (!IsSftpServer(server) || !ParseSshServer(server, where)) {
            Prompt().ShowError(page, "NOT AN SFTP SERVER",
                               "Host keys are checked for servers written as sftp://host or "
                               "sftp://host:port; \"" + Q(server) + "\" is not one.",
                               QString());
            return;
        }
        // The two parts are joined without a separator, so one of them has to bring it.
        const std::string knownHosts = state.gw.ProgramDir + kKnownHostsFile;
        // Read here on the window's thread. The worker gets copies of its three inputs and does
        // not touch the application state.
        const long timeout = state.settings.httpTimeOut;
        struct Fetched {
            Status status;
            SshHostKey key;
        };
        // Blocks a second click while the fetch runs. The finishing function enables the button
        // again, or the last line does if the task could not start.
        trustHostKey->setEnabled(false);
        emit page->statusMessage("Fetching the host key of " + Q(where.Display()) + "...");
        // The first function runs in the background and may only fetch; the second gets its result
        // and does the prompting and the writing of the known hosts file.
        const bool started = keyTask.Start(
            [server, knownHosts, timeout] {
                Fetched f;
                f.status = FetchHostKey(server, knownHosts, timeout, f.key);
                return f;
            },
            [this, where, knownHosts](const Fetched& f) {
                // Comes before the checks, so that each return below leaves the button usable.
                trustHostKey->setEnabled(true);
                // A failed fetch is reported here and ends the matter; the key's other fields are
                // not looked at.
                if (!kx::ui::Check(page, f.status.ok, f.status.message)) return;
                const QString shown = Q(f.key.type + " " + f.key.fingerprint);
                switch (f.key.match) {
                case SshHostKey::Match::Known:
                    Prompt().Message(page, "The host key of " + Q(where.Display()) + " (" + shown +
                                               ") is already trusted.", false);
                    return;
                // A key that differs from the recorded one is reported as an error, without an
                // offer to accept it. The file is not changed from here.
                case SshHostKey::Match::Changed:
                    Prompt().ShowError(page, "HOST KEY CHANGED",
                                       Q(ChangedHostKeyMessage(where, f.key, knownHosts)), QString());
                    return;
                case SshHostKey::Match::Unknown:
                    break;
                }
                // Any answer other than Yes, such as closing the question, leaves the file as it
                // is.
                if (Prompt().AskYesNo(page, "The server " + Q(where.Display()) + " shows the host key\n\n" +
                                                shown + "\n\nTrust it only if that is the fingerprint the "
                                                "server's owner gives you. Trust this key?") !=
                    Prompter::Answer::Yes)
                    return;
                // Stores the very key whose fingerprint was shown. Fetching it again at this point
                // could store one that the user has not seen.
                const Status added = AddKnownHost(knownHosts, where, f.key);
                if (kx::ui::Check(page, added.ok, added.message))
                    emit page->statusMessage("Trusted the host key of " + Q(where.Display()));
            });
        // With no task started the finishing function does not run, and the button would stay
        // disabled.
        if (!started) trustHostKey->setEnabled(true);
    }

    QWidget* FtpUpload() {
        auto* sheet = new QWidget;
        sheet->setObjectName("TabSheet11");
        siteEditors.push_back(sheet);
        auto* outer = new QVBoxLayout(sheet);

        auto* top = new QHBoxLayout;
        top->setSpacing(16);
        top->addWidget(Check("EB_UseFTPUploadChk", "Site Uses FTP Uploads",
                             [this]() -> bool& { return settings().useFtpUpload; }));
        top->addWidget(Check("EB_UseZipFileChk", "Site requires ZIP file",
                             [this]() -> bool& { return settings().useZipFile; }));
        top->addWidget(Check("EB_Use8x3FileName", "Site Requires 8 + 3 Filename",
                             [this]() -> bool& { return settings().use8x3FileName; }));
        top->addStretch(1);
        outer->addLayout(top);

        auto* serverBox = new QGroupBox("Server");
        auto* g = Grid(serverBox);
        auto* server =
            Line("EB_FTPServerEdit", [this]() -> std::string& { return settings().ftpServer; });
        // An sftp:// server has no TLS choice: the Encryption choice follows
        // the server as it is typed.
        connect(server, &QLineEdit::textChanged, this, [this] {
            // Connected after the handler made in Line, and slots run in the order of connection.
            // The record therefore already has the new server when the rules read it.
            if (!refreshing) ApplyEnableRules();
        });
        auto* path =
            Line("EB_RemotePathEdit", [this]() -> std::string& { return settings().remotePath; });
        auto* login =
            Line("EB_LoginNameEdit", [this]() -> std::string& { return settings().loginName; });
        password = Line("EB_LoginPasswordEdit",
                        [this]() -> std::string& { return settings().loginPassword; });
        // Hides the characters on screen; the record gets the plain text through the binding.
        password->setEchoMode(QLineEdit::Password);
        // Whatever the user types, even an emptied field, replaces a stored
        // password that could not be read.
        connect(password, &QLineEdit::textChanged, this, [this] {
            if (refreshing) return;
            // Runs after the binding has stored the typed password. During a refresh it is
            // skipped, since showing the empty box must not discard the stored password that could
            // not be read.
            settings().loginPasswordUnreadable.clear();
            ShowPasswordState();
        });
        // The casts give the braced list a single element type; two of the pointers come out of
        // Line and one is a member, all of them line edits.
        for (QWidget* w : {static_cast<QWidget*>(path), static_cast<QWidget*>(login),
                           static_cast<QWidget*>(password)})
            OffersVariables(w);
        // Items in the order of FtpTls.
        ftpTls = new QComboBox;
        ftpTls->setObjectName("EB_FtpTlsCombo");
        // Adding a mode means adding it here at the place of its numeric value: the handler below
        // casts the row straight back to FtpTls.
        for (FtpTls mode : {FtpTls::WhenOffered, FtpTls::Required, FtpTls::Never})
            ftpTls->addItem(FtpTlsText(mode));
        ftpTls->setToolTip(
            "Whether the login and the files go encrypted (TLS): \"never\" sends the password "
            "in clear, for a server whose certificate cannot be verified. An sftp:// server "
            "is always encrypted (SSH): there is nothing to choose");
        connect(ftpTls, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (refreshing || index < 0) return;
            settings().ftpTls = static_cast<FtpTls>(index);
            MarkChanged();
        });
        g->addWidget(Caption("FTP Server:", server), 0, 0);
        g->addWidget(server, 0, 1);
        g->addWidget(Caption("Remote Path:", path), 1, 0);
        g->addWidget(path, 1, 1);
        g->addWidget(Caption("Login name:", login), 2, 0);
        g->addWidget(login, 2, 1);
        g->addWidget(Caption("Login Password:", password), 3, 0);
        g->addWidget(password, 3, 1);
        g->addWidget(Caption("Encryption:", ftpTls), 4, 0);
        g->addWidget(ftpTls, 4, 1);
        trustHostKey = Button("EB_TrustHostKeyBtn", "Trust Host Key...");
        trustHostKey->setToolTip("For an sftp:// server: shows the server's SSH host key and, if you "
                                 "confirm it, adds it to the workspace's known_hosts");
        connect(trustHostKey, &QPushButton::clicked, this, [this] { TrustHostKeyClick(); });
        auto* trustRow = new QHBoxLayout;
        trustRow->addStretch(1);
        trustRow->addWidget(trustHostKey);
        g->addLayout(trustRow, 5, 1);

        std::function<AddedTextMode&()> mode = [this]() -> AddedTextMode& {
            return settings().addedTextMode;
        };
        auto* textBox = new QGroupBox("Added Text File:");
        auto* t = Grid(textBox);
        auto* modes = new QHBoxLayout;
        modes->setSpacing(12);
        modes->addWidget(
            Radio("EB_AddFileToUploadChk", "Add to Upload", mode, AddedTextMode::AddToUpload));
        modes->addWidget(
            Radio("EB_IncludeInZipChk", "Include in Zip", mode, AddedTextMode::IncludeInZip));
        modes->addWidget(Radio("EB_AddedTextBoth", "Both", mode, AddedTextMode::Both));
        modes->addStretch(1);
        auto* fileName =
            Line("EB_FileName", [this]() -> std::string& { return settings().ftpFileName; });
        OffersVariables(fileName);
        // The usual name is offered, never shown as if it were the value:
        // an empty Filename sends no text file.
        const QString suggestion = QString::fromUtf8(kSuggestedAddedTextFileName.data(),
                                                     qsizetype(kSuggestedAddedTextFileName.size()));
        auto* suggest = Button("EB_FileNameSuggestBtn", "Use " + suggestion);
        suggest->setToolTip("Writes " + suggestion +
                            " as the Filename: the application's name with .TXT");
        // refreshing is down at a click, so setText goes through the field's binding: the record
        // gets the name and the site is marked as changed.
        connect(suggest, &QPushButton::clicked, this,
                [fileName, suggestion] { fileName->setText(suggestion); });
        auto* memo = ScriptMemo("EB_FileScriptMemo", ScriptKind::FtpNew);
        OffersVariables(memo);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        buttons->addStretch(1);
        buttons->addWidget(ScriptCheckButton("EB_FTPScriptCheck", ScriptKind::FtpNew));
        buttons->addWidget(DefaultScriptButton("Eb_FTPScriptDefaultBtn", ScriptKind::FtpNew));
        t->addLayout(modes, 0, 0, 1, 2);
        t->addWidget(Caption("Filename:", fileName), 1, 0);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        nameRow->addWidget(fileName, 1);
        nameRow->addWidget(suggest);
        t->addLayout(nameRow, 1, 1);
        t->addWidget(memo, 2, 0, 1, 2);
        t->addLayout(buttons, 3, 0, 1, 2);
        t->setRowStretch(2, 1);
        t->setColumnStretch(1, 1);

        auto* note = new QLabel(
            "For an anonymous login enter %CONTEMAIL% as the password: "
            "the contact's e-mail address is sent.");
        note->setObjectName("AnonymousHint");
        note->setWordWrap(true);
        auto* left = new QVBoxLayout;
        left->addWidget(serverBox);
        // The stretch that follows takes the spare height, which keeps the note directly under the
        // server box.
        left->addWidget(note);
        left->addStretch(1);
        auto* columns = new QHBoxLayout;
        columns->addLayout(left, 2);
        columns->addWidget(textBox, 3);
        outer->addLayout(columns, 1);
        return sheet;
    }

    // Serves new submissions and updates alike. The subject and the script offer the variable
    // list; the recipient field does not.
    QGroupBox* MailBox(const QString& title, const char* toName, const QString& toCaption,
                       TextRef to, const char* subjectName, TextRef subject, const char* memoName,
                       ScriptKind kind, const char* checkName, const char* defaultName) {
        auto* box = new QGroupBox(title);
        auto* g = Grid(box);
        auto* toEdit = Line(toName, std::move(to));
        auto* subjectEdit = Line(subjectName, std::move(subject));
        OffersVariables(subjectEdit);
        auto* memo = ScriptMemo(memoName, kind);
        OffersVariables(memo);
        g->addWidget(Caption(toCaption, toEdit), 0, 0, 1, 2);
        g->addWidget(toEdit, 1, 0, 1, 2);
        g->addWidget(Caption("Subject:", subjectEdit), 2, 0);
        g->addWidget(subjectEdit, 2, 1);
        g->addWidget(memo, 3, 0, 1, 2);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        buttons->addStretch(1);
        buttons->addWidget(ScriptCheckButton(checkName, kind));
        buttons->addWidget(DefaultScriptButton(defaultName, kind));
        g->addLayout(buttons, 4, 0, 1, 2);
        g->setRowStretch(3, 1);
        g->setColumnStretch(1, 1);
        return box;
    }

    QWidget* Email() {
        auto* sheet = new QWidget;
        sheet->setObjectName("TabSheet12");
        siteEditors.push_back(sheet);
        auto* outer = new QVBoxLayout(sheet);
        outer->addWidget(Check("EB_UseEmail", "Use E-Mail Submission",
                               [this]() -> bool& { return settings().useEmail; }));

        auto* columns = new QHBoxLayout;
        columns->addWidget(MailBox(
            "New Submissions", "EB_EmailToEdit", "E-Mail New Submissions to:",
            [this]() -> std::string& { return settings().emailToName; }, "EB_EmailSubjectEdit",
            [this]() -> std::string& { return settings().emailSubject; },
            "EB_Email_NewSubmissionScriptMemo", ScriptKind::EmailNew, "EB_EMailNew_ScriptCheck",
            "Eb_MailNewScriptDefaultBtn"));
        columns->addWidget(MailBox(
            "Updates", "EB_EmailToEdit_Update",
            "E-Mail Updates to:", [this]() -> std::string& { return settings().emailToNameUpdate; },
            "EB_EmailSubjectEdit_Update",
            [this]() -> std::string& { return settings().emailSubjectUpdate; },
            "EB_Email_UpdateSubmissionScriptMemo", ScriptKind::EmailUpdate,
            "EB_EMailUpdate_ScriptCheck", "Eb_MailUpdateScriptDefaultBtn"));
        outer->addLayout(columns, 1);

        // Pairs a control with a flag through a pointer to member, so one loop can bind them all.
        // A new entry also needs a click rule for its name, or Check stops the program.
        struct Attach {
            const char* name;
            const char* caption;
            bool SiteSettings::*field;
        };
        const std::array<Attach, 7> attach = {{
            {"EB_AttachIco", "Attach .Ico", &SiteSettings::emailAttachIco},
            {"EB_AttachGif", "Attach .Gif", &SiteSettings::emailAttachGif},
            {"EB_AttachScreenShot", "Attach Screen Shot", &SiteSettings::emailAttachScreen},
            {"EB_AttachOther", "Attach Other File", &SiteSettings::emailAttachOther},
            {"EB_AttachAppToEmail", "Attach Application", &SiteSettings::emailAttachApplication},
            {"EB_SendEmailCopy", "Send Copy To Company Contact", &SiteSettings::emailSendCopy},
            {"EB_AttachScript", "Send Script As Attachment", &SiteSettings::emailAttachScript},
        }};
        auto* attachBox = new QGroupBox("Attachments and Copies");
        auto* a = Grid(attachBox);
        a->setHorizontalSpacing(16);
        // Seven boxes fill two rows. Index 5, for example, lands in row 5 / 4 = 1 and column 5 % 4
        // = 1.
        constexpr int kPerRow = 4;
        for (int i = 0; i < static_cast<int>(attach.size()); ++i) {
            const Attach& at = attach[i];
            // Copied out because the table is local to this method: a lambda that referred to the
            // entry would read freed memory once the page is built.
            auto member = at.field;
            a->addWidget(Check(at.name, at.caption,
                               [this, member]() -> bool& { return settings().*member; }),
                         i / kPerRow, i % kPerRow);
        }
        outer->addWidget(attachBox);
        return sheet;
    }

    // Sits below the tabs and not on one of them, so the byte format and the site buttons stay in
    // view on each tab.
    QWidget* Panel() {
        auto* panel = new QWidget;
        panel->setObjectName("Panel1");
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(0, 0, 0, 0);

        std::function<ByteFormat&()> format = [this]() -> ByteFormat& {
            return settings().byteFormat;
        };
        byteFormat = new QGroupBox("Byte Format");
        byteFormat->setObjectName("GroupBox3");
        byteFormat->setToolTip("The unit of the file sizes this site is sent");
        siteEditors.push_back(byteFormat);
        auto* formats = new QHBoxLayout(byteFormat);
        formats->setContentsMargins(9, 2, 9, 4);
        formats->addWidget(Radio("EB_BytesRadio", "Bytes", format, ByteFormat::Bytes));
        formats->addWidget(Radio("EB_KBytesRadio", "Kbytes", format, ByteFormat::Kilobytes));
        formats->addWidget(Radio("EB_MBytesRadio", "Mbytes", format, ByteFormat::Megabytes));

        auto* contributeMenu = new QMenu(page);
        contributeMenu->setObjectName("ContributePopupMenu");
        QAction* contributeItem = contributeMenu->addAction(" Contribute Site To Talvoro");
        contributeItem->setObjectName("Mnu_Contribute");
        connect(contributeItem, &QAction::triggered, this,
                [this] { emit page->contributeRequested(Q(site().name)); });
        byteFormat->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(byteFormat, &QWidget::customContextMenuRequested, this,
                [this, contributeMenu](QPoint at) {
                    // The signal gives a position inside the group box, while popup expects one on
                    // the screen.
                    contributeMenu->popup(byteFormat->mapToGlobal(at));
                });

        // Not among the site editors: adding a site must stay possible when none is shown.
        auto* newSite = Button("EB_AddNewSiteBtn", "New Site");
        connect(newSite, &QPushButton::clicked, page, &TSiteBuilderPage::EB_AddNewSiteBtnClick);
        saveSite = Button("EB_UpdateSiteBtn", "Save Site");
        connect(saveSite, &QPushButton::clicked, page, &TSiteBuilderPage::EB_UpdateSiteBtnClick);
        deleteSite = Button("EB_DeleteSiteBtn", "Delete Site");
        connect(deleteSite, &QPushButton::clicked, page, &TSiteBuilderPage::EB_DeleteSiteBtnClick);
        contribute = Button("ContributeBtn", "Contribute!");
        contribute->setToolTip("Offer the new site to Talvoro for everyone's site list");
        // Appears after a new site has been added and goes again when a site is loaded or deleted.
        contribute->hide();
        connect(contribute, &QPushButton::clicked, this,
                [this] { emit page->contributeRequested(Q(site().name)); });
        siteEditors.push_back(saveSite);
        siteEditors.push_back(deleteSite);

        row->addWidget(byteFormat);
        row->addStretch(1);
        row->addWidget(contribute, 0, Qt::AlignBottom);
        row->addWidget(newSite, 0, Qt::AlignBottom);
        row->addWidget(saveSite, 0, Qt::AlignBottom);
        row->addWidget(deleteSite, 0, Qt::AlignBottom);
        return panel;
    }

};

TSiteBuilderPage::TSiteBuilderPage(AppState& state, QWidget* parent)
    : QWidget(parent), d_(new Impl(this, state)) {
    Impl& d = *d_;

    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl3");
    // The builders also fill the binding lists and the control pointers, so all of them have to
    // run before the refresh at the end of this constructor.
    pages_->addTab(d.Details(), "Details");
    pages_->addTab(d.HttpPost(), "HTTP Post");
    pages_->addTab(d.FtpUpload(), "FTP Upload");
    pages_->addTab(d.Email(), "E-mail");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(pages_, 1);
    layout->addWidget(d.Panel());

    // Fires for the user's choice and for changes made in code; the flag sorts out the latter. If
    // ChooseSite refuses, it puts the selector back itself, so its result is not needed.
    connect(d.siteName, &QComboBox::currentIndexChanged, d_, [this](int index) {
        if (d_->refreshing || index < 0) return;
        (void)ChooseSite(d_->siteName->itemText(index));
    });

    // Comes last because it fills controls on every tab and looks others up by name among the
    // page's children.
    RefreshSiteList();
}

TSiteBuilderPage::~TSiteBuilderPage() = default;

void TSiteBuilderPage::RefreshSiteList() { d_->RefreshSiteList(); }

// Loads without asking about unsaved edits; ChooseSite is the way that asks. True means that the
// name is in the list and a load was tried, even if reading failed. For an unknown name it returns
// false and changes nothing.
bool TSiteBuilderPage::SelectSite(const QString& name) {
    Impl& d = *d_;
    if (IndexOfExact(d.siteName, name) < 0) return false;
    Status st;
    {
        // The cursor is restored at the end of the block, before the messages below wait for the
        // user.
        BusyCursor busy;
        d.contribute->hide();
        st = d.eb().LoadSite(name.toStdString());
        // A choice that needs the zip file is shown, saved and run without it.
        d.settings().addedTextMode = ModeShownForLoadedSite(d.settings());
        // Runs after the mode has been adjusted, so that the radio buttons show the adjusted
        // value.
        d.RefreshSiteList();
        // The record was just replaced from the files, so earlier edits are gone and there is
        // nothing left to ask about.
        d.state.engineSaved = true;
    }
    // A site that could not be read is left unselected, so it cannot be
    // saved over its files.
    Check(this, st.ok, st.message);
    if (const std::string notice = d.eb().TakeUnreadableNotice(); !notice.empty())
        Prompt().ShowError(this, "A stored password cannot be read", Q(notice), "");
    return true;
}

// False means that the user stays with the site, and callers must then leave the record alone. The
// function handed over does the save if that is the answer.
bool TSiteBuilderPage::AskToSaveSite() {
    Impl& d = *d_;
    return AskToSaveEdits(this, d.state,
                          LeaveQuestions(Leaving::Site, d.state.profiles(), d.state.sites,
                                         d.state.engineSaved),
                          [this] { return SaveSiteAsked(); });
}

Status TSiteBuilderPage::SaveSiteAsked() {
    // The click handler returns nothing and shows its own errors, so success is read from the
    // flag. It is set as soon as the site itself is stored; a failure to rebuild the rows
    // afterwards still counts as saved.
    EB_UpdateSiteBtnClick();
    return d_->state.engineSaved ? Status::Ok() : Status::Error("The site could not be saved.");
}

bool TSiteBuilderPage::ChooseSite(const QString& name) {
    Impl& d = *d_;
    // The site on show with its edits is already what was asked for.
    if (!d.state.engineSaved && name == Q(d.site().name)) {
        // No reload here, as that would throw the edits away. A shown site without edits does go
        // on and is read from its files again.
        d.RefreshSiteList();
        return true;
    }
    // By now the box already shows the new choice. If the user picks B while A has edits and then
    // decides to stay, the refresh puts A back.
    if (!AskToSaveSite()) {
        d.RefreshSiteList();  // the selector shows the site that stays
        return false;
    }
    return SelectSite(name);
}

QString TSiteBuilderPage::ShownSite() const {
    // An empty string stands for no site shown, which AfterRun tests.
    return d_->siteName->currentIndex() < 0 ? QString() : d_->siteName->currentText();
}

void TSiteBuilderPage::AfterRun() {
    // The run works with the same engine and can leave another site's record current while the
    // selector still shows the old name. Edits typed then would go into the wrong record, so the
    // shown site is loaded again.
    const QString shown = ShownSite();
    // The same name still current: the run either left it alone (its edits
    // kept) or read it from its files itself.
    if (!shown.isEmpty() && Q(d_->eb().CurrentName()) != shown) (void)SelectSite(shown);
}

void TSiteBuilderPage::EB_UpdateSiteBtnClick() {
    Impl& d = *d_;
    // Both must hold a name: the selector says that a site is shown, the record says what would be
    // written.
    if (d.siteName->currentText().isEmpty() || d.site().name.empty()) return;
    // Yes changes the path in the record and on screen before saving. Any other answer saves the
    // path as typed.
    if (const auto question = RemotePathQuestion(d.site())) {
        if (Prompt().AskYesNo(this, Q(*question)) == Prompter::Answer::Yes) {
            d.settings().remotePath = RemotePathWithSlash(d.settings().remotePath);
            d.RefreshControls();
        }
    }
    // A notice only; the save goes ahead.
    if (const auto warning = AddedTextFileWarning(d.site())) Prompt().Message(this, Q(*warning), true);
    Status st;
    // Kept apart from st, which is used again for rebuilding the rows. If the save works and the
    // rebuild fails, listeners still hear of the save, the status line stays silent and the error
    // is shown.
    bool saved = false;
    {
        BusyCursor busy;
        st = d.eb().SaveSite();
        if (st) {
            saved = true;
            d.state.engineSaved = true;
            // Rows edited on the Sites page keep their edits.
            st = RebuildSiteRows(d.state.sites);
        }
    }
    if (saved) {
        emit siteSaved();
        if (st) emit statusMessage(QString("Site \"%1\" saved.").arg(Q(d.site().name)));
    }
    Check(this, st.ok, st.message);
}

void TSiteBuilderPage::EB_AddNewSiteBtnClick() {
    Impl& d = *d_;
    // The new site takes the place of the one shown.
    if (!AskToSaveSite()) return;
    // Asks until a name is accepted, the user cancels or leaves it empty, or the engine fails.
    for (;;) {
        const auto typed = Prompt().AskName(this, "New Site Name:");
        if (!typed || typed->isEmpty()) return;
        NameResult result;
        {
            BusyCursor busy;
            result = d.eb().AddSite(typed->toStdString());
        }
        // The reason for refusing the name is shown, then the question comes again.
        if (result.AskAgain()) {
            Prompt().ShowError(this, Q(result.title), Q(result.text), "");
            continue;
        }
        // The typed text was not empty, so this is the engine's own verdict on it; the question
        // simply returns.
        if (result.outcome == NameOutcome::Empty) continue;
        if (result.outcome == NameOutcome::Failed) {
            // The lists are read again even after a failure, so the page shows what the engine
            // holds now.
            d.RefreshSiteList();
            Check(this, false, result.text);
            return;
        }
        Status st;
        {
            BusyCursor busy;
            // Clears before saving, so the new site does not start with the fields of the one
            // shown before.
            d.eb().ClearSite();
            st = d.eb().SaveSite();
            d.RefreshSiteList();
            // Stored at once, but still marked until the user saves it.
            d.state.engineSaved = false;
            d.contribute->show();
        }
        Check(this, st.ok, st.message);
        return;
    }
}

void TSiteBuilderPage::EB_DeleteSiteBtnClick() {
    Impl& d = *d_;
    if (d.siteName->currentText().isEmpty()) return;
    if (Prompt().AskYesNo(this, "Delete This Site ?") != Prompter::Answer::Yes) return;
    Status st;
    {
        BusyCursor busy;
        st = d.eb().DeleteSite();
        // Checked after the deletion, so it is true when the last site has just gone.
        if (st && d.eb().AllSites().empty()) {
            // Nothing is left to show, and nothing may bring the deleted
            // site's files back.
            d.eb().ClearSite();
            // Without a name the selector goes to -1, the editors are disabled, and the save
            // handler returns before writing anything.
            d.site().name.clear();
        }
        d.contribute->hide();
        if (st) {
            // The same adjustment as after a load, since another record may be on show now. It has
            // to come before the refresh below.
            d.settings().addedTextMode = ModeShownForLoadedSite(d.settings());
            d.state.engineSaved = true;
        }
        d.RefreshSiteList();
    }
    // After a failed deletion the rows stay and siteDeleted is not sent.
    if (!Check(this, st.ok, st.message)) return;
    // The grid loses the site's row, or a run would still post to it.
    {
        BusyCursor busy;
        st = RebuildSiteRows(d.state.sites);
    }
    // Sent even if rebuilding the rows failed, because the site itself is gone; that error is
    // shown afterwards.
    emit siteDeleted();
    Check(this, st.ok, st.message);
}

}  // namespace kx::ui
