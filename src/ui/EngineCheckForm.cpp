/*
 * Finds the site scripts that fail to expand and lets the user repair them. BeginCheckBtnClick
 * fills the error list and selects its first entry; a change of entry goes through
 * CurrentEntryChanged, which settles unsaved edits, and then OpenEntry, which loads the file and
 * marks the failing line. MassChangeBtnClick replaces a text across the scripts and checks again.
 * The file name field and the memo belong together: an empty name means that no script is open and
 * a save writes nothing. Checks run on the GUI thread, with Busy holding controls back meanwhile.
 */
#include "ui/EngineCheckForm.h"
#include "ui/FormParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "expansion/EngineCheck.h"
#include "platform/TextFiles.h"
#include "ui/MassChangeForm.h"
#include "ui/Prompter.h"
#include "workspace/Profiles.h"

namespace kx::ui {

namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption,
                       const QString& tip) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    // Enter belongs to the script text, never to a button.
    button->setAutoDefault(false);
    return button;
}

// A script file as the memo shows it: its lines, one below the other.
QString EditorText(const std::string& text) {
    QStringList lines;
    for (const auto& line : SplitLines(text)) lines << Q(line);
    return lines.join('\n');
}

}  // namespace

// What a check or a mass change holds back while it runs: the buttons that
// could start another one or leave, the list, and the cursor. Everything
// comes back however the run ends, so a file error never leaves the dialog
// stuck.
class TEngineCheckFrm::Busy {
public:
    explicit Busy(TEngineCheckFrm& form) : form_(form) {
        for (QWidget* w : Controls()) w->setEnabled(false);
        form_.ShowLoadPanel(true);
    }
    ~Busy() {
        // This enables the controls rather than restoring an earlier state, so the list, disabled
        // since the constructor, becomes usable after the first run, even one that failed.
        for (QWidget* w : Controls()) w->setEnabled(true);
        form_.ShowLoadPanel(false);
    }
    // A copy would enable the controls on its own destruction while the first guard still holds
    // them.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    std::vector<QWidget*> Controls() const {
        // save_ is left out: both runs clear the file name, and without a name SaveOpenScript
        // writes nothing.
        return {form_.begin_, form_.load_, form_.massChange_, form_.exit_, form_.errors_};
    }
    TEngineCheckFrm& form_;
    // As a member it is made before the constructor's body and destroyed after the destructor's,
    // so the hourglass covers the whole hold.
    BusyCursor cursor_;
};

TEngineCheckFrm::TEngineCheckFrm(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName("EngineCheckFrm");
    setWindowTitle("Engine Checker");
    setModal(true);
    // CustomizeWindowHint drops the default title bar controls, leaving the title without a close
    // box. As keyPressEvent swallows Escape, the Exit button is the intended way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    errors_ = new QTreeWidget(this);
    errors_->setObjectName("ErrorList");
    errors_->setColumnCount(3);
    errors_->setHeaderLabels({"Site", "Error", "Script File"});
    errors_->setRootIsDecorated(false);
    errors_->setUniformRowHeights(true);
    errors_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Each column as wide as what it holds (FitColumns), the file path
    // taking what room is left; a longer path scrolls rather than hides.
    errors_->header()->setStretchLastSection(true);
    errors_->setToolTip("The scripts that do not expand; select one to open it at its error");
    errors_->setEnabled(false);  // until a check has run
    // The signal connected below stays silent for an entry that is already current; a double click
    // opens that one again.
    connect(errors_, &QTreeWidget::itemDoubleClicked, this, [this] { LoadScriptBtnClick(); });
    connect(errors_, &QTreeWidget::currentItemChanged, this, &TEngineCheckFrm::CurrentEntryChanged);

    auto* fileNamePanel = new QFrame(this);
    fileNamePanel->setObjectName("FileNamePanel");
    fileNamePanel->setFrameShape(QFrame::StyledPanel);
    auto* fileLabel = new QLabel("Script File:", fileNamePanel);
    fileLabel->setObjectName("FileNameLbl");
    fileName_ = new QLineEdit(fileNamePanel);
    fileName_->setObjectName("FileNameEdit");
    fileName_->setReadOnly(true);
    // Keeps the field out of the Tab order but lets the user click into it to copy the path.
    fileName_->setFocusPolicy(Qt::ClickFocus);
    fileName_->setToolTip("The file the script below is saved to");
    QPalette grey = fileName_->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    fileName_->setPalette(grey);
    fileLabel->setBuddy(fileName_);
    auto* fileRow = new QHBoxLayout(fileNamePanel);
    fileRow->setContentsMargins(6, 4, 6, 4);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(fileName_, 1);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("EditMemo");
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setToolTip("The script opened from the list; Save Script stores your changes");
    // The marked error line moves with edits; once the text changes it no
    // longer says where the error is.
    connect(memo_, &QPlainTextEdit::textChanged, this, [this] { memo_->setExtraSelections({}); });

    begin_ = NewButton(this, "BeginCheckBtn", "Begin Checking",
                       "Expand every script of every site and list the ones that fail");
    load_ = NewButton(this, "LoadScriptBtn", "Load Selected Script",
                      "Open the script of the selected entry");
    save_ = NewButton(this, "SaveScriptBtn", "Save Script", "Store the script shown below");
    massChange_ = NewButton(this, "MassChangeBtn", "Mass Change",
                            "Replace one text in every script of every site");
    exit_ = NewButton(this, "ExitBtn", "Exit", "Close the engine checker");
    connect(begin_, &QPushButton::clicked, this, &TEngineCheckFrm::BeginCheckBtnClick);
    connect(load_, &QPushButton::clicked, this, &TEngineCheckFrm::LoadScriptBtnClick);
    connect(save_, &QPushButton::clicked, this, &TEngineCheckFrm::SaveScriptBtnClick);
    connect(massChange_, &QPushButton::clicked, this, &TEngineCheckFrm::MassChangeBtnClick);
    connect(exit_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(begin_);
    buttons->addWidget(load_);
    buttons->addWidget(save_);
    buttons->addWidget(massChange_);
    buttons->addStretch(1);
    buttons->addWidget(exit_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(8);
    main->addWidget(errors_, 2);
    main->addWidget(fileNamePanel);
    main->addWidget(memo_, 3);
    main->addLayout(buttons);

    // Floats over the middle of the dialog while a check runs.
    loadPanel_ = new QLabel(this);
    loadPanel_->setObjectName("LoadPanel");
    loadPanel_->setFrameShape(QFrame::Panel);
    loadPanel_->setFrameShadow(QFrame::Raised);
    loadPanel_->setLineWidth(2);
    // The panel lies over other widgets, and a plain label paints no background, so they would
    // show through it.
    loadPanel_->setAutoFillBackground(true);
    loadPanel_->setAlignment(Qt::AlignCenter);
    loadPanel_->setMargin(18);
    QFont bold = loadPanel_->font();
    bold.setBold(true);
    loadPanel_->setFont(bold);
    loadPanel_->hide();

    // With no entries yet, this fits the columns to their headings.
    FitColumns();
    resize(860, 600);
}

void TEngineCheckFrm::FitColumns() {
    for (int i = 0; i < errors_->columnCount(); ++i) errors_->resizeColumnToContents(i);
}

void TEngineCheckFrm::Open(AppState& state, QWidget* parent) {
    TEngineCheckFrm dialog(state, parent);
    dialog.exec();
}

// Gives the rows in list order, each as site, error and script path joined by kColumnSeparator.
QStringList TEngineCheckFrm::Entries() const {
    QStringList out;
    for (int i = 0; i < errors_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = errors_->topLevelItem(i);
        out << item->text(0) + kColumnSeparator + item->text(1) + kColumnSeparator + item->text(2);
    }
    return out;
}

std::vector<std::string> TEngineCheckFrm::Sites() const { return state_.gw.Engines().AllSites(); }

void TEngineCheckFrm::BeginCheckBtnClick() {
    std::vector<ScriptFailure> failures;
    Status checked;
    {
        // The braces end the hold before the code below: the list has to be enabled again when its
        // first entry is selected, and the message boxes should not wait under an hourglass.
        Busy busy(*this);
        errors_->clear();
        memo_->clear();
        // A path without its script would let Save Script empty that file.
        fileName_->clear();
        ScriptExpander expander(
            {state_.profiles().company, state_.profiles().app, state_.gw.Engines().Current()});
        checked = CheckAllScripts(state_.gw.Engines(), Sites(), expander, failures);
        // Whatever failures were collected are listed even when checked holds an error; that error
        // is reported after the hold has ended.
        for (const auto& f : failures) {
            auto* item = new QTreeWidgetItem({Q(f.site), Q(f.Error()), Q(f.path)});
            item->setToolTip(2, Q(f.path));
            // The tree takes ownership of the item, and the clear() of the next check deletes it.
            errors_->addTopLevelItem(item);
        }
        FitColumns();
    }
    // Tested before the empty list, because a check that broke off may have found nothing yet and
    // must not be announced as free of errors.
    if (!Check(this, checked.ok, checked.message)) return;
    if (failures.empty()) {
        Prompt().Message(this, "No Errors found! :)", false);
        return;
    }
    // Selecting the first entry opens its script.
    errors_->setCurrentItem(errors_->topLevelItem(0));
}

void TEngineCheckFrm::LoadScriptBtnClick() {
    const QTreeWidgetItem* item = errors_->currentItem();
    // Qt keeps the current and the selected entry apart: Ctrl and a click can deselect an entry
    // that stays current, and then there is nothing to load.
    if (errors_->topLevelItemCount() == 0 || !item || !item->isSelected()) return;
    OpenEntry(*item);
}

void TEngineCheckFrm::CurrentEntryChanged(QTreeWidgetItem* now, QTreeWidgetItem* before) {
    // Without a current entry, as can happen when the list is emptied, there is nothing to open.
    if (!now) return;
    // Selecting another entry replaces the script shown: edits not yet
    // saved are saved or dropped only when the user says so.
    if (memo_->document()->isModified() && !fileName_->text().isEmpty()) {
        const Prompter::Answer answer =
            Prompt().AskYesNoCancel(this, "Save the changes to " + fileName_->text() + "?");
        // No, or Yes with a successful save, goes on to the new entry. Cancel, or Yes with a
        // failed save, stays, since opening the new entry would discard the edits.
        const bool stay = answer == Prompter::Answer::Cancel ||
                          (answer == Prompter::Answer::Yes && !SaveOpenScript());
        if (stay) {
            // Moving the selection back would otherwise call this method again, and with the edits
            // still unsaved it would ask the same question a second time.
            const QSignalBlocker quiet(errors_);
            errors_->setCurrentItem(before);
            return;
        }
    }
    OpenEntry(*now);
}

void TEngineCheckFrm::OpenEntry(const QTreeWidgetItem& item) {
    fileName_->setText(item.text(2));
    memo_->clear();
    std::string text;
    const Status loaded = LoadLinesText(item.text(2).toStdString(), text);
    // The memo is empty at this point, so the path goes too; SaveOpenScript writes only when there
    // is a name.
    if (!loaded) fileName_->clear();
    if (!Check(this, loaded.ok, loaded.message)) return;
    memo_->setPlainText(EditorText(text));
    // Filling the memo is no edit by the user; were the flag set, choosing another entry would ask
    // about an untouched script.
    memo_->document()->setModified(false);
    // Has to follow setPlainText, whose textChanged signal removes any mark.
    MarkErrorLine();
}

// Works on the memo's text rather than on the check's result, so the line found belongs to what is
// on screen.
void TEngineCheckFrm::MarkErrorLine() {
    ScriptExpander expander(
        {state_.profiles().company, state_.profiles().app, state_.gw.Engines().Current()});
    std::vector<std::string> lines;
    // split keeps empty lines, so an index here equals the memo's block number: "a\n\nb" gives "a"
    // at 0, an empty line at 1 and "b" at 2.
    for (const QString& l : memo_->toPlainText().split('\n')) lines.push_back(l.toStdString());
    const int line = FirstFailingLine(expander, lines);
    if (line < 0) return;  // changed on disk since the check
    QTextCursor cursor(memo_->document()->findBlockByNumber(line));
    // The cursor starts at the beginning of the block; keeping the anchor there selects the whole
    // line.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    memo_->setTextCursor(cursor);
    memo_->centerCursor();
    // The selection pales when the memo loses the focus; the mark stays.
    QTextEdit::ExtraSelection mark;
    mark.cursor = cursor;
    mark.format.setBackground(QColor(255, 214, 214));
    // Colours the row across the full width of the memo, so that a very short line stands out too.
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    memo_->setExtraSelections({mark});
}

void TEngineCheckFrm::SaveScriptBtnClick() {
    (void)SaveOpenScript();  // a failure has had its error box
}

bool TEngineCheckFrm::SaveOpenScript() {
    const QString path = fileName_->text();
    // With no script open there is nothing to lose, so this counts as success.
    if (path.isEmpty()) return true;
    const Status saved = SaveLinesText(path.toStdString(), memo_->toPlainText().toStdString());
    if (!Check(this, saved.ok, saved.message)) return false;
    // Reset only after a good write. After a failed one the flag stays, and the next change of
    // entry asks again.
    memo_->document()->setModified(false);
    return true;
}

void TEngineCheckFrm::MassChangeBtnClick() {
    {
        TMassChangeFrm dialog(this);
        dialog.exec();
        if (!dialog.Confirmed()) return;
        // Both texts are copied out before the scope destroys the dialog.
        findText_ = dialog.FindText();
        replaceText_ = dialog.ReplaceText();
    }
    Status changed;
    {
        Busy busy(*this);
        // The script on display predates the change; saving it afterwards would put the old text
        // back into its file.
        memo_->clear();
        fileName_->clear();
        int files = 0;
        changed = MassChange(state_.gw.Engines(), Sites(), findText_.toStdString(),
                             replaceText_.toStdString(), files);
    }
    if (!Check(this, changed.ok, changed.message)) return;
    Prompt().Message(this, "Mass Change Done!", false);
    // The list still shows what was found before the change, so a new check replaces it. The hold
    // above has ended by now, and this check takes its own.
    BeginCheckBtnClick();
}

void TEngineCheckFrm::ShowLoadPanel(bool shown) {
    if (!shown) {
        loadPanel_->hide();
        return;
    }
    loadPanel_->setText("Checking All Engines. Please Wait...");
    // No layout manages the panel, so it sizes itself to its text, and it must do so before the
    // move that centres it: a panel 300 wide in a dialog 860 wide goes to x = (860 - 300) / 2 =
    // 280.
    loadPanel_->adjustSize();
    loadPanel_->move((width() - loadPanel_->width()) / 2, (height() - loadPanel_->height()) / 2);
    loadPanel_->show();
    loadPanel_->raise();
    // The run keeps the event loop waiting; paint the notice now.
    if (isVisible()) loadPanel_->repaint();
}

void TEngineCheckFrm::keyPressEvent(QKeyEvent* event) {
    // Escape would close the dialog; only Exit does that here.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TEngineCheckFrm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The panel would otherwise keep its old place and sit off centre. A hidden one can wait, as
    // ShowLoadPanel centres it each time it is shown.
    if (loadPanel_->isVisible())
        loadPanel_->move((width() - loadPanel_->width()) / 2, (height() - loadPanel_->height()) / 2);
}

}  // namespace kx::ui
