/*
 * Lets the user browse the stored submission reports on two levels, applications first and then
 * the runs of one application, in a single list widget. inRunLevel_ tells which level the list
 * shows, and appDirName_ holds the application whose runs are listed. GO and Delete read both to
 * decide what the selected entry means, so the flag, the UP button and the list contents have to
 * change together. The sets are read from disk again through sets_ whenever a level is listed.
 */
#include "ui/ReportsListForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "reports/ReportWriter.h"
#include "ui/Help.h"
#include "ui/Prompter.h"

namespace kx::ui {

namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption,
                       const QString& tip) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    return button;
}

}  // namespace

TReportsListFrm::TReportsListFrm(AppState& state, QWidget* parent)
    : QDialog(parent), sets_(state.gw.ReportsDir) {
    setObjectName("ReportsListFrm");
    setWindowTitle("Submission Reports");
    setModal(true);
    // This call replaces the whole set of flags, so Qt::Dialog has to be named again to keep a
    // separate window; only the title, system menu and close button are asked for.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    list_ = new QListWidget(this);
    list_->setObjectName("RepListBox");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setToolTip("Pick an application, then one of its submission runs");
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { GoBtnClick(); });

    go_ = NewButton(this, "GoBtn", "GO", "Open the selected entry");
    go_->setDefault(true);
    up_ = NewButton(this, "UpBtn", "UP", "Back to the list of applications");
    // The dialog opens on the application level, where there is nothing above to go back to.
    up_->setEnabled(false);
    delete_ = NewButton(this, "DeleteBtn", "Delete", "Delete the selected reports");
    cancel_ = NewButton(this, "CancelBtn", "Cancel", "Close without opening a report");
    connect(go_, &QPushButton::clicked, this, &TReportsListFrm::GoBtnClick);
    connect(up_, &QPushButton::clicked, this, &TReportsListFrm::UpBtnClick);
    connect(delete_, &QPushButton::clicked, this, &TReportsListFrm::DeleteBtnClick);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(go_);
    buttons->addWidget(up_);
    buttons->addSpacing(12);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(10);
    main->addWidget(list_, 1);
    main->addLayout(buttons);
    resize(380, 300);

    ListApplications();
    // Taken once from the first listing, for Open to test before showing anything; later deletions
    // do not change it.
    noReports_ = list_->count() == 0;
    SelectFirst();
}

// The dialog is built before the test because its constructor does the listing; with no
// applications it is dropped unshown and a message appears instead.
void TReportsListFrm::Open(AppState& state, QWidget* parent) {
    TReportsListFrm dialog(state, parent);
    if (dialog.NoReports()) {
        Prompt().Message(parent, "No Reports Found", true);
        return;
    }
    dialog.exec();
}

void TReportsListFrm::ListNames(const std::vector<std::string>& names) {
    list_->clear();
    for (const auto& name : names) list_->addItem(QString::fromStdString(name));
}

void TReportsListFrm::ListRuns() {
    list_->clear();
    for (const auto& run : sets_.RunSets(appDirName_.toStdString())) {
        const QString name = QString::fromStdString(run.name);
        auto* item = new QListWidgetItem(run.incomplete ? name + kIncompleteMark : name, list_);
        // The visible text may carry the incomplete mark, so the bare run name is kept beside it.
        // Opening and deleting need that name, not the marked one.
        item->setData(Qt::UserRole, name);
    }
}

void TReportsListFrm::ListApplications() { ListNames(sets_.Applications()); }

void TReportsListFrm::SelectFirst() {
    if (list_->count() > 0) list_->setCurrentRow(0);
}

// Returns the stored run name, or the text for an application, which has no stored data. An item
// can stay current after it is deselected, so isSelected is tested too; the result is then empty
// and GO and Delete do nothing.
QString TReportsListFrm::Selected() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) return {};
    const QVariant run = item->data(Qt::UserRole);
    return run.isValid() ? run.toString() : item->text();
}

// On the run level this opens the run's page; on the application level it steps down into the
// runs. A double click and Enter on the default button come here as well.
void TReportsListFrm::GoBtnClick() {
    const QString name = Selected();
    if (name.isEmpty()) return;
    if (inRunLevel_) {
        const RunSet set = sets_.Run(appDirName_.toStdString(), name.toStdString());
        if (set.page.empty()) {
            Prompt().ShowError(this, "This report set holds no page to open.",
                               QString::fromStdString(sets_.RunDir(appDirName_.toStdString(), set.name)),
                               QString());
            return;
        }
        // The dialog closes only if the page was opened; otherwise it stays for another pick.
        if (OpenOrSay(this, QUrl(QString::fromStdString(FileUrl(set.page))), "the report")) accept();
        return;
    }
    // Set before ListRuns, which reads it to know whose runs to list.
    appDirName_ = name;
    ListRuns();
    // The level changes only when there are runs to show. Otherwise the list, already cleared by
    // ListRuns, is filled with the applications again and inRunLevel_ stays false.
    if (list_->count() > 0) {
        inRunLevel_ = true;
        up_->setEnabled(true);
    } else {
        Prompt().Message(this, "No Reports Found", true);
        ListApplications();
    }
    SelectFirst();
}

// Also called by DeleteBtnClick when an application has no runs left. The selection goes to the
// first application, not to the one just left.
void TReportsListFrm::UpBtnClick() {
    inRunLevel_ = false;
    up_->setEnabled(false);
    ListApplications();
    SelectFirst();
}

// Deletes one run or a whole application, depending on the level. Anything but Yes, including
// closing the question box, leaves the files alone.
void TReportsListFrm::DeleteBtnClick() {
    const QString name = Selected();
    if (list_->count() == 0 || name.isEmpty()) return;
    if (inRunLevel_) {
        if (Prompt().AskYesNo(this, "Delete the selected report?") != Prompter::Answer::Yes) return;
        // Whatever cannot be removed stays; the list shows what is left, and
        // the box says why.
        if (Status st = sets_.DeleteRun(appDirName_.toStdString(), name.toStdString()); !st)
            Check(this, false, st.message);
        // Read again after a failure too, so a run that could not be removed is still listed.
        ListRuns();
        if (list_->count() > 0)
            SelectFirst();
        else
            UpBtnClick();
        return;
    }
    if (Prompt().AskYesNo(this, "Delete all reports for selected site?") != Prompter::Answer::Yes)
        return;
    if (Status st = sets_.DeleteApplication(name.toStdString()); !st) Check(this, false, st.message);
    // With no application left there is nothing more to pick, so the dialog closes itself.
    ListApplications();
    if (list_->count() > 0)
        SelectFirst();
    else
        reject();
}

}  // namespace kx::ui
