// Check Sites: every site the next run would post to checked without
// sending anything, one table line per site and step as the lines come.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "run/Preflight.h"
#include "ui/AppState.h"
#include "ui/BackgroundTask.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kx::ui {

// Caption "Check Sites". The table (Site, Step, Result) fills in the site
// list's order while a worker thread checks; the summary line follows.
// Closing the dialog cancels a check still going.
class TPreflightFrm : public QDialog {
    Q_OBJECT
public:
    TPreflightFrm(AppState& state, QWidget* parent = nullptr);
    ~TPreflightFrm() override;

    // Begins the check (the dialog calls it when first shown).
    void Start();
    bool Checking() const { return task_.Running(); }
    // The table as text: one line per row, its cells TAB-separated, then the
    // summary line.
    QString TableText() const;
    void CopyBtnClick();

    QTableWidget* Table() const { return table_; }
    QLabel* Summary() const { return summary_; }
    QPushButton* CopyBtn() const { return copy_; }
    QPushButton* CloseBtn() const { return close_; }

signals:
    // The check has ended (its summary is shown).
    void checkDone();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void AddLine(const PreflightLine& line);

    AppState& state_;
    std::unique_ptr<Preflight> preflight_;
    bool started_ = false;
    QTableWidget* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* close_ = nullptr;
    // Last: it stops the worker before the rest goes.
    BackgroundTask task_{this, BackgroundTask::AfterAbort::Drop};
};

}  // namespace kx::ui
