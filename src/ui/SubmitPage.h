// The Submit page: starts a submission run after its checks and questions,
// shows it live while a worker thread posts, and lets the user skip a site,
// cancel the run and print its log.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "run/SubmissionRun.h"
#include "ui/AppState.h"

class QPrinter;
class QTimer;

namespace kx::ui {

// A small round lamp: lit or dark, and while lit and blinking it goes on
// and off by itself.
class TLamp : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool lit READ Lit)
    Q_PROPERTY(bool blinking READ Blinking)
    // What the lamp shows at this moment (a blinking lamp is dark half the time).
    Q_PROPERTY(bool glowing READ Glowing)
public:
    explicit TLamp(const QColor& colour, QWidget* parent = nullptr);

    void Set(bool lit, bool blinking);
    bool Lit() const { return lit_; }
    bool Blinking() const { return blinking_; }
    bool Glowing() const { return lit_ && (!blinking_ || phase_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    bool lit_ = false;
    bool blinking_ = false;
    bool phase_ = true;
    QTimer* timer_ = nullptr;
};

class TSubmitPage : public QWidget {
    Q_OBJECT
public:
    explicit TSubmitPage(AppState& state, QWidget* parent = nullptr);
    // A run still going is cancelled and waited for.
    ~TSubmitPage() override;

    // Save/Submit: the checks and questions, then the run starts on a worker
    // thread and this returns at once (also after a refusal).
    void submitBtnClick();
    bool Posting() const;
    // Check Sites: the dialog that checks every site the run would post to,
    // sending nothing; refused while a run posts.
    void checkSitesClick();
    void skipClick();
    void cancelClick();
    // Cancel's question, "Sure you want to cancel all posts?"; Yes cancels
    // the run (which then ends with its report offer). True for Yes; false
    // for No and when no run posts.
    [[nodiscard]] bool AskToCancel();
    // Print Log: the print dialog, then PrintLog.
    void printClick();
    // The Run log's lines, one printed line per log line, on a printer that
    // is set up already; false when the printer could not be opened.
    bool PrintLog(QPrinter* printer) const;
    // The counters from the last count of the sites to post.
    void UpdateCounts();

    // The Run log of the last run as the run kept it, then the summary line
    // the page added; the result of the last run.
    const std::vector<std::string>& LastRunLog() const;
    const RunResult& LastResult() const;

    // Save Site of the site builder; true when the site is stored.
    std::function<bool()> saveSiteHandler;
    // The Simtel request dialog; empty: the Simtel rows are left out.
    std::function<void()> simtelRequestHandler;
    // Confirms the counts before the run (the verification dialog unless
    // replaced); false stops the run.
    std::function<bool(const PostCounts&)> verifyHandler;

signals:
    void postingChanged(bool posting);
    // A refusal of the verification: show the Sites page with this row.
    void showSitesPage(int row);
    void viewReportsRequested();
    void exitRequested();
    void runFinished();
    // The run has ended and its report was offered.
    void runOver();

private:
    struct Impl;
    Impl* d_;
};

}  // namespace kx::ui
