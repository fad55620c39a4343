/*
 * Runs one check of the sites the next run would post to and shows it as a table that grows while
 * the worker goes on. The first showing calls Start, the worker hands its lines back through task_
 * to AddLine, and the closing callback writes the summary and emits checkDone. Closing or
 * destroying the dialog cancels the preflight first and stops the task after that. started_ is
 * never reset, so a dialog object checks once and a new check needs a new dialog.
 */
#include "ui/PreflightForm.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/FormParts.h"

namespace kx::ui {

namespace {

constexpr const char* kChecking = "Checking the sites the next run would post to; nothing is sent...";

}  // namespace

TPreflightFrm::TPreflightFrm(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("PreflightForm");
    setWindowTitle("Check Sites");
    resize(640, 420);

    table_ = new QTableWidget(0, 3);
    table_->setObjectName("PreflightTable");
    table_->setHorizontalHeaderLabels({"Site", "Step", "Result"});
    // Site and step stand on one line each, as wide as the longest; the
    // reason takes the rest (its tool tip holds it whole).
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    summary_ = new QLabel(kChecking);
    summary_->setObjectName("PreflightSummary");
    summary_->setTextFormat(Qt::PlainText);
    copy_ = new QPushButton("Copy");
    copy_->setObjectName("CopyBtn");
    copy_->setToolTip("Copy the table as text, one line per row, the columns separated by TABs");
    close_ = new QPushButton("Close");
    close_->setObjectName("CloseBtn");
    close_->setToolTip("Close; a check still going is cancelled");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(close_);
    // The table, label and buttons are created without a parent; this layout, set on the dialog,
    // makes the dialog their owner, the nested button row included.
    auto* main = new QVBoxLayout(this);
    main->addWidget(table_, 1);
    main->addWidget(summary_);
    main->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, &TPreflightFrm::CopyBtnClick);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

// Deleting the dialog need not pass through done(), so the cancel and stop are repeated here.
// preflight_ is still null when the dialog was never shown or started.
TPreflightFrm::~TPreflightFrm() {
    // The worker reads the workspace and the preflight to its end.
    if (preflight_) preflight_->Cancel();
    task_.Stop();
}

void TPreflightFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_) Start();
}

// Close, Escape and the window's close box all end up here through reject(). A running task
// implies that Start has already created preflight_, so no null test is needed.
void TPreflightFrm::done(int result) {
    if (task_.Running()) {
        preflight_->Cancel();
        task_.Stop();
    }
    QDialog::done(result);
}

void TPreflightFrm::Start() {
    if (started_) return;
    started_ = true;
    preflight_ = std::make_unique<Preflight>(state_.gw, state_.sites, state_.settings, state_.simtelPassword);
    // With nothing to check no worker starts, and checkDone is emitted before Start returns, so a
    // listener must be connected before the dialog is shown.
    if (preflight_->RowsToCheck().empty()) {
        summary_->setText(kNoSitesToPost);
        emit checkDone();
        return;
    }
    // The worker gets a plain pointer; it stays valid because started_ keeps preflight_ from being
    // replaced and the destructor stops the task before the members go.
    Preflight* preflight = preflight_.get();
    // Eight sites at a time whatever the run's own setting: a check sends
    // nothing, and each site is a different server.
    const bool started = task_.Start(
        [this, preflight] {
            return preflight->CheckAll(kDefaultPreflightJobs, [this](const PreflightLine& line) {
                // The line is captured by value, as the posted call may run after the worker's
                // reference has ended.
                task_.Post([this, line] { AddLine(line); });
            });
        },
        [this](const PreflightResult& result) {
            summary_->setText(Q(PreflightSummaryLine(result)));
            emit checkDone();
        });
    if (!started) summary_->setText("A check is already running.");
}

void TPreflightFrm::AddLine(const PreflightLine& line) {
    // The count before the insert is the new row's index: with four rows present, the line goes
    // into row 4, the fifth.
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QString cells[] = {Q(line.site), Q(line.step), Q(line.result)};
    for (int c = 0; c < 3; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        if (!line.ok) item->setForeground(Qt::darkRed);
        table_->setItem(row, c, item);
    }
    table_->scrollToItem(table_->item(row, 0));
}

// An empty table gives the summary line alone; a cell without an item counts as empty text, which
// keeps the columns aligned.
QString TPreflightFrm::TableText() const {
    QString text;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table_->columnCount(); ++c)
            cells << (table_->item(r, c) ? table_->item(r, c)->text() : QString());
        text += cells.join('\t') + '\n';
    }
    return text + summary_->text() + '\n';
}

void TPreflightFrm::CopyBtnClick() { QApplication::clipboard()->setText(TableText()); }

}  // namespace kx::ui
