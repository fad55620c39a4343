#include "ui/SubmitPage.h"
#include "ui/FormParts.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadialGradient>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>

#include "session/MainWindowRules.h"
#include "session/RunGate.h"
#include "sitelist/SiteListEdits.h"
#include "ui/BackgroundTask.h"
#include "ui/Help.h"
#include "ui/PreflightForm.h"
#include "ui/Prompter.h"
#include "ui/SettingsForm.h"
#include "ui/SubmissionVerifyForm.h"

namespace kx::ui {

namespace {

constexpr const char* kIdle = "Idle";
constexpr const char* kNoLogToPrint = "You do not have a log to print.";
constexpr const char* kRunDoneQuestion = "Submission Process Done. View Report?";
constexpr const char* kMailSettingsReason =
    "Enter your mail server, e-mail address and name to send submissions.";
constexpr const char* kNothingRanWithoutMail =
    "Nothing was submitted: the mail server, e-mail address and name are not set (File > Settings).";
// Time between two turns of the lamp's phase, so the phase is back where it was after 800 ms.
constexpr int kBlinkMs = 400;

// The text is taken literally, since site names and status texts may hold characters that QLabel
// would read as markup.
QLabel* Display(const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    // Long texts must not widen the page; the field is wide enough for
    // the usual ones and shows the whole text as its tool tip.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setMinimumWidth(120);
    return label;
}

// Three digits, which is room for counts from 0 to 999.
QLCDNumber* Counter(const char* name) {
    auto* lcd = new QLCDNumber(3);
    lcd->setObjectName(name);
    lcd->setSegmentStyle(QLCDNumber::Flat);
    lcd->setFixedSize(72, 34);
    return lcd;
}

QPushButton* Button(const char* name, const QString& caption, const QString& tip) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setMinimumWidth(96);
    return button;
}

QListWidget* LineList(const char* name) {
    auto* list = new QListWidget;
    list->setObjectName(name);
    // Lines differ in length: the scroll range follows the longest.
    list->setUniformItemSizes(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLamp

TLamp::TLamp(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    // The timer is a child of the lamp and does not run yet; Set starts it for a lamp that is both
    // lit and blinking, and stops it for other states.
    timer_ = new QTimer(this);
    timer_->setInterval(kBlinkMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        phase_ = !phase_;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TLamp::Set(bool lit, bool blinking) {
    // Leaving early on an unchanged state keeps the blinking alive: start() begins the interval
    // anew and the phase goes back to true, so equal reports coming faster than every 400 ms would
    // hold off the turn of the phase for good.
    if (lit == lit_ && blinking == blinking_) return;
    lit_ = lit;
    blinking_ = blinking;
    phase_ = true;
    if (lit_ && blinking_) timer_->start();
    else timer_->stop();
    update();
}

QSize TLamp::sizeHint() const { return {16, 16}; }

void TLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the smoothed outline within the widget: the 16 by 16 of the size
    // hint gives a circle 13 across.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // An unlit lamp keeps its hue at less than a third of the brightness, as darker(330) divides
    // the colour's value by 3.3.
    const QColor face = Glowing() ? colour_ : colour_.darker(330);
    // The centre of the shine lies a fifth of the width up and to the left, 2.6 pixels for a
    // circle of 13, with a radius of 9.1. This makes the flat disc look round.
    QRadialGradient shine(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    shine.setColorAt(0, face.lighter(Glowing() ? 170 : 130));
    shine.setColorAt(1, face);
    p.setBrush(shine);
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.drawEllipse(r);
}

// ---------------------------------------------------------------------------
// The page

struct TSubmitPage::Impl : QObject {
    // Hands the run's display calls to the page's thread, in order and
    // batched, so a fast run does not flood the event loop.
    class Observer : public RunObserver {
    public:
        explicit Observer(Impl* d) : d_(d) {}

        // The line is converted and captured by value, because the reference holds for this call
        // while the update runs later on the page's thread. The other overrides hand over their
        // arguments the same way and touch no widget themselves, since Qt allows that on the GUI
        // thread alone.
        void OnLog(const std::string& line) override {
            Post([d = d_, line = Q(line)] { d->AddLog(line); });
        }
        void OnFtpTrace(const std::string& line) override {
            Post([d = d_, line = Q(line)] { d->AddFtpLog(line); });
        }
        void OnFtpTraceCleared() override {
            Post([d = d_] { d->ftplist->clear(); });
        }
        void OnCurrentSite(const std::string& site) override {
            Post([d = d_, site = Q(site)] { d->SetStatus(d->currentsite, site); });
        }
        void OnStatus(Transport t, const std::string& text) override {
            Post([d = d_, t, text = Q(text)] { d->SetStatus(d->StatusOf(t), text); });
        }
        void OnHttpBytes(std::uint64_t bytes) override {
            Post([d = d_, bytes] { d->SetStatus(d->httpbytes, QString::number(bytes)); });
        }
        void OnIndicator(Transport t, bool lit, bool blinking) override {
            Post([d = d_, t, lit, blinking] { d->LampOf(t)->Set(lit, blinking); });
        }
        // Both numbers travel in one update, so the display does not show a new count beside an
        // old one.
        void OnCounters(int toPost, int processed) override {
            Post([d = d_, toPost, processed] {
                d->sitesToPost->display(toPost);
                d->sitesProcessed->display(processed);
            });
        }
        void OnProgress(int position, int maximum) override {
            Post([d = d_, position, maximum] { d->ShowProgress(position, maximum); });
        }
        void OnMailProgress(int percent, bool visible) override {
            Post([d = d_, percent, visible] {
                d->mailProgress->setValue(percent);
                d->mailProgress->setVisible(visible);
            });
        }
        // OnPostingState is left alone: the page enters and leaves the
        // posting state itself, around the whole of the worker's life.

        void Post(std::function<void()> update) { d_->task.Post(std::move(update)); }

    private:
        // Not owned. The posted updates carry the same bare pointer, which is why the page's
        // destructor stops the task while this object still exists.
        Impl* d_;
    };

    // One run: the run object and what it reports to.
    struct Job {
        // The run is built with a reference to this observer. Members are destroyed in reverse
        // order, so with the observer declared first the run goes before what it reports to;
        // swapping the two lines would turn that round.
        std::unique_ptr<Observer> observer;
        std::unique_ptr<TSubmissionRun> run;
    };

    // As a QObject child of the page this object is deleted along with it, after the body of the
    // page's destructor has run.
    Impl(TSubmitPage* owner, AppState& appState) : QObject(owner), page(owner), state(appState) {}

    TSubmitPage* page;
    AppState& state;
    // Set once the user has confirmed and emptied in RunEnded or by the page's destructor. Null
    // means that there is no run to skip in or to cancel.
    std::unique_ptr<Job> job;
    // The run's worker and the channel of its display updates.
    BackgroundTask task{this};
    // Changed in EnterPostingState and LeavePostingState, together with state.postingInProgress,
    // which carries the same fact beyond this page.
    bool posting = false;
    // The last maximum given to ShowProgress, not below 0, so that LeavePostingState can put the
    // bar back to the start without losing its scale.
    int progressMaximum = 0;
    // Emptied when a submission gets past the Simtel steps, and filled when its run has ended. An
    // attempt given up in between leaves it empty.
    std::vector<std::string> lastRunLog;
    // Unlike lastRunLog this is not cleared by a new attempt: it stays the result of the last run
    // that came to its end.
    RunResult lastResult;

    QLabel* currentsite = nullptr;
    QLabel* httpstatus = nullptr;
    QLabel* ftpstatus = nullptr;
    QLabel* mailstatus = nullptr;
    QLabel* httpbytes = nullptr;
    TLamp* httpled = nullptr;
    TLamp* ftpled = nullptr;
    TLamp* mailled = nullptr;
    QLCDNumber* sitesToPost = nullptr;
    QLCDNumber* sitesProcessed = nullptr;
    QProgressBar* postStatus = nullptr;
    QProgressBar* mailProgress = nullptr;
    QListWidget* log = nullptr;
    QListWidget* ftplist = nullptr;
    QPushButton* submitBtn = nullptr;
    QPushButton* skip = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* viewReport = nullptr;
    QPushButton* print = nullptr;
    QPushButton* exitb = nullptr;
    QPushButton* checkSites = nullptr;

    void Build();
    QGroupBox* BuildStatusGroup();
    QGroupBox* BuildCountersGroup();

    QLabel* StatusOf(Transport t) const {
        switch (t) {
            case Transport::Http: return httpstatus;
            case Transport::Ftp: return ftpstatus;
            case Transport::Mail: return mailstatus;
        }
        // Reached only by a value outside the three cases; the HTTP field then stands in, so
        // callers do not have to test for null.
        return httpstatus;
    }
    TLamp* LampOf(Transport t) const {
        switch (t) {
            case Transport::Http: return httpled;
            case Transport::Ftp: return ftpled;
            case Transport::Mail: return mailled;
        }
        return httpled;
    }
    // ShowProgress(3, 12) gives the range 0 to 12, the value 3 and the text "3 of 12".
    // ShowProgress(0, 0) gives the range 0 to 1 at 0 and no text, an empty bar that stands still.
    void ShowProgress(int position, int maximum) {
        // An empty range would make the bar run to and fro as if busy.
        postStatus->setRange(0, std::max(1, maximum));
        postStatus->setValue(std::clamp(position, 0, std::max(1, maximum)));
        postStatus->setFormat(maximum > 0 ? QString("%1 of %2").arg(position).arg(maximum) : QString());
        progressMaximum = std::max(0, maximum);
    }
    static void SetStatus(QLabel* label, const QString& text) {
        label->setText(text);
        label->setToolTip(text);
    }
    void AddLog(const QString& line) {
        // A long line reads whole in its tool tip, or by scrolling.
        (new QListWidgetItem(line, log))->setToolTip(line);
        log->scrollToBottom();
    }
    void AddFtpLog(const QString& line) {
        (new QListWidgetItem(line, ftplist))->setToolTip(line);
        ftplist->scrollToBottom();
    }

    class Questions;
    void Start();
    void RunEnded(const RunResult& result);
    void EnterPostingState();
    void LeavePostingState();
    void OfferReport(const RunResult& result);
};

QGroupBox* TSubmitPage::Impl::BuildStatusGroup() {
    auto* group = new QGroupBox("Submission Status");
    group->setObjectName("StatusGroup");
    currentsite = Display("currentsite", QString());
    httpstatus = Display("httpstatus", kIdle);
    ftpstatus = Display("ftpstatus", kIdle);
    mailstatus = Display("mailstatus", kIdle);
    httpbytes = Display("httpbytes", "0");
    // Display makes fields that stretch and disregard the width of their text; a byte count is
    // short, so this one gets a fixed width and leaves the space to the status text beside it.
    httpbytes->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    httpbytes->setFixedWidth(110);
    httpbytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QColor green(40, 200, 60);
    httpled = new TLamp(green);
    httpled->setObjectName("httpled");
    ftpled = new TLamp(green);
    ftpled->setObjectName("ftpled");
    mailled = new TLamp(green);
    mailled->setObjectName("mailled");
    mailProgress = new QProgressBar;
    mailProgress->setObjectName("ProgressBar1");
    mailProgress->setRange(0, 100);
    mailProgress->setValue(0);
    mailProgress->setMaximumHeight(httpbytes->sizeHint().height());
    // Its place stays reserved, so the page does not jump when a mail goes.
    QSizePolicy keep = mailProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    mailProgress->setSizePolicy(keep);
    mailProgress->setVisible(false);

    // Column 0 holds the lamps, 1 the captions, 2 the status texts with the spare width, 3 and 4
    // the extras. Current Site and FTP have no extras and therefore span columns 2 to 4, while the
    // HTTP and mail texts stay in column 2.
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel("Current Site:"), 0, 1);
    grid->addWidget(currentsite, 0, 2, 1, 3);
    grid->addWidget(httpled, 1, 0);
    grid->addWidget(new QLabel("HTTP:"), 1, 1);
    grid->addWidget(httpstatus, 1, 2);
    auto* bytesCaption = new QLabel("Bytes:");
    bytesCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(bytesCaption, 1, 3);
    grid->addWidget(httpbytes, 1, 4);
    grid->addWidget(ftpled, 2, 0);
    grid->addWidget(new QLabel("FTP:"), 2, 1);
    grid->addWidget(ftpstatus, 2, 2, 1, 3);
    grid->addWidget(mailled, 3, 0);
    grid->addWidget(new QLabel("E-Mail:"), 3, 1);
    grid->addWidget(mailstatus, 3, 2);
    grid->addWidget(mailProgress, 3, 3, 1, 2);
    grid->setColumnStretch(2, 1);
    return group;
}

QGroupBox* TSubmitPage::Impl::BuildCountersGroup() {
    auto* group = new QGroupBox("Sites");
    group->setObjectName("CountersGroup");
    sitesToPost = Counter("SitesToPostdgt");
    sitesProcessed = Counter("SitesProcesseddgt");
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel("To Post:"), 0, 0);
    grid->addWidget(sitesToPost, 0, 1);
    grid->addWidget(new QLabel("Processed:"), 1, 0);
    grid->addWidget(sitesProcessed, 1, 1);
    grid->setRowStretch(2, 1);
    return group;
}

void TSubmitPage::Impl::Build() {
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(BuildStatusGroup(), 1);
    top->addWidget(BuildCountersGroup());

    postStatus = new QProgressBar;
    postStatus->setObjectName("PostStatus");
    // Puts the bar into its empty state. It has to follow the creation of postStatus, which
    // ShowProgress uses without a test.
    ShowProgress(0, 0);
    auto* progress = new QHBoxLayout;
    progress->setSpacing(8);
    progress->addWidget(new QLabel("Run Progress:"));
    progress->addWidget(postStatus, 1);

    log = LineList("log");
    ftplist = LineList("ftplist");
    auto* logGroup = new QGroupBox("Run Log");
    logGroup->setObjectName("LogGroup");
    (new QVBoxLayout(logGroup))->addWidget(log);
    auto* ftpGroup = new QGroupBox("FTP Log");
    ftpGroup->setObjectName("FtpLogGroup");
    (new QVBoxLayout(ftpGroup))->addWidget(ftplist);
    auto* lists = new QHBoxLayout;
    lists->setSpacing(8);
    lists->addWidget(logGroup, 3);
    lists->addWidget(ftpGroup, 2);

    submitBtn = Button("submitBtn", "Save/Submit", "Offer to save your changes, then submit to the marked sites");
    skip = Button("skip", "Skip", "Stop posting to this site and go on with the next one");
    cancel = Button("cancel", "Cancel", "Stop the whole run after the current step");
    viewReport = Button("ViewReport", "View Reports", "Look at the reports of earlier runs");
    print = Button("print", "Print Log", "Print the Run log");
    exitb = Button("exitb", "Exit", "Close the program");
    checkSites = Button("checkSites", "Check Sites",
                        "Test every site the run would post to, sending nothing: the scripts, the files "
                        "and each server's logon, folder and address");
    submitBtn->setDefault(true);
    // Matches posting being false at the start; EnterPostingState and LeavePostingState swap these
    // two buttons against the others.
    skip->setEnabled(false);
    cancel->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(submitBtn);
    buttons->addWidget(skip);
    buttons->addWidget(cancel);
    buttons->addWidget(checkSites);
    buttons->addStretch(1);
    buttons->addWidget(viewReport);
    buttons->addWidget(print);
    buttons->addWidget(exitb);

    // Installing the layout on the page also makes the page the parent of the widgets in it, which
    // were created without one, so Qt deletes them with the page.
    auto* main = new QVBoxLayout(page);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(8);
    main->addLayout(top);
    main->addLayout(progress);
    main->addLayout(lists, 1);
    main->addLayout(buttons);

    connect(submitBtn, &QPushButton::clicked, page, &TSubmitPage::submitBtnClick);
    connect(skip, &QPushButton::clicked, page, &TSubmitPage::skipClick);
    connect(cancel, &QPushButton::clicked, page, &TSubmitPage::cancelClick);
    connect(print, &QPushButton::clicked, page, &TSubmitPage::printClick);
    connect(checkSites, &QPushButton::clicked, page, &TSubmitPage::checkSitesClick);
    // View Reports and Exit are passed on as signals: the page itself neither opens the reports
    // nor closes the program.
    connect(viewReport, &QPushButton::clicked, page, &TSubmitPage::viewReportsRequested);
    connect(exitb, &QPushButton::clicked, page, &TSubmitPage::exitRequested);
}

TSubmitPage::TSubmitPage(AppState& state, QWidget* parent)
    : QWidget(parent), d_(new Impl(this, state)) {
    setObjectName("SubmitSheet");
    d_->Build();
    // The confirmation is a replaceable function, with the dialog as its default. Names and
    // warnings are read when it is called, so they show the state after the save questions and not
    // that of the page's construction.
    verifyHandler = [this](const PostCounts& counts) {
        const auto& profiles = d_->state.profiles();
        TSubmissionVerifyFrm form(Q(profiles.app.name), Q(profiles.company.name), counts,
                                  MarkedSiteWarnings(d_->state.sites, d_->state.gw.Engines()), this);
        return form.exec() == QDialog::Accepted;
    };
}

TSubmitPage::~TSubmitPage() {
    // The worker uses the page's data to the end; it must be gone first.
    if (d_->job) {
        // The run is asked to end before the task is stopped, so that the worker does not go on
        // through the remaining sites. The job is freed last, because the worker's function holds
        // a bare pointer to the run. LeavePostingState is not used here, as it would signal from a
        // page that is going away; the flag shared with the rest of the program is put back by
        // hand.
        d_->job->run->Cancel();
        d_->task.Stop();
        d_->job.reset();
        d_->state.postingInProgress = false;
    }
}

bool TSubmitPage::Posting() const { return d_->posting; }

void TSubmitPage::checkSitesClick() {
    // A check reads what a run changes: not while one posts.
    if (d_->posting) return;
    TPreflightFrm form(d_->state, this);
    form.exec();
}

// Refers to the page's own list, whose content changes with the next submission; a caller who
// wants to keep the lines has to copy them.
const std::vector<std::string>& TSubmitPage::LastRunLog() const { return d_->lastRunLog; }

const RunResult& TSubmitPage::LastResult() const { return d_->lastResult; }

// During a run the counters and the bar belong to the observer's updates, so the call then does
// nothing. Otherwise it shows the counts already kept in the site list without counting again: 12
// sites give 12 to post, 0 processed and "0 of 12".
void TSubmitPage::UpdateCounts() {
    if (d_->posting) return;
    const int total = d_->state.sites.postCounts.total;
    d_->sitesToPost->display(total);
    d_->sitesProcessed->display(0);
    d_->ShowProgress(0, total);
}

// ---------------------------------------------------------------------------
// Save/Submit

// The questions before a run asked with the page's dialogs.
class TSubmitPage::Impl::Questions : public RunPrompter {
public:
    explicit Questions(Impl& impl) : d_(impl) {}

    std::string SimtelPassword() override { return d_.state.simtelPassword; }
    void SimtelPasswordNotWritten(const std::string& message) override { Check(d_.page, false, message); }
    bool RequestSimtelPassword() override {
        if (!d_.page->simtelRequestHandler) return false;
        d_.page->simtelRequestHandler();
        return true;
    }
    void SimtelSitesLeftOut(const std::string& text) override { Prompt().Message(d_.page, Q(text), false); }
    // The run says it in the Run log when it comes to the site.
    void LoginPasswordUnreadable(const std::string&) override {}
    bool EnterMailSettings(Settings& settings) override {
        TSettingsForm form(d_.state.gw.SettingsStore(), settings, d_.page);
        form.SetReason(QString::fromUtf8(kMailSettingsReason));
        return form.exec() == QDialog::Accepted;
    }
    Answer AskToSave(const std::string& question) override {
        switch (Prompt().AskYesNoCancel(d_.page, Q(question))) {
            case Prompter::Answer::Yes: return Answer::Yes;
            case Prompter::Answer::Cancel: return Answer::Cancel;
            default: return Answer::No;
        }
    }
    void Saving(bool on) override {
        if (on) busy_.emplace();
        else busy_.reset();
    }
    bool SaveSiteBuilder() override {
        // The site builder reports its own failures.
        if (d_.page->saveSiteHandler) return d_.page->saveSiteHandler();
        const Status st = d_.state.gw.Engines().SaveSite();
        if (st) d_.state.engineSaved = true;
        return Check(d_.page, st.ok, st.message);
    }
    void SaveFailed(const std::string& message) override { Check(d_.page, false, message); }
    bool ConfirmRun(const PostCounts& counts) override {
        return d_.page->verifyHandler && d_.page->verifyHandler(counts);
    }
    void Refused(const RunRefusal& refusal) override {
        using R = RunRefusal::Reason;
        switch (refusal.reason) {
            case R::MailSettings:
                // The Run log says why nothing ran.
                d_.AddLog(QString::fromUtf8(kNothingRanWithoutMail));
                break;
            case R::Profile:
                Prompt().ErrorMessage(d_.page, Q(refusal.message), false);
                break;
            case R::NotVerified:
                Prompt().ErrorMessage(d_.page, Q(refusal.message), true);
                emit d_.page->showSitesPage(refusal.row);
                break;
            case R::NotInList:
                Check(d_.page, false, refusal.message);
                break;
            case R::NotSaved:
            case R::NotConfirmed:
                break;  // said where it happened
        }
    }

private:
    Impl& d_;
    std::optional<BusyCursor> busy_;
};

void TSubmitPage::submitBtnClick() {
    if (d_->posting) return;
    AppState& state = d_->state;
    d_->log->clear();
    d_->ftplist->clear();
    d_->lastRunLog.clear();

    auto job = std::make_unique<Impl::Job>();
    job->observer = std::make_unique<Impl::Observer>(d_);
    job->run = std::make_unique<TSubmissionRun>(state.gw, state.sites, state.reports,
                                                state.settings, *job->observer);
    RunGateOptions options;
    options.engineSaved = state.engineSaved;
    Impl::Questions questions(*d_);
    if (!PrepareRun(*job->run, state.gw, state.sites, state.settings, options, questions)) return;

    d_->job = std::move(job);
    d_->Start();
}

// ---------------------------------------------------------------------------
// The run on its worker

void TSubmitPage::Impl::EnterPostingState() {
    // Both flags and the buttons are set before the signal goes out, so whoever reacts to
    // postingChanged already finds the posting state complete.
    posting = true;
    state.postingInProgress = true;
    submitBtn->setEnabled(false);
    viewReport->setEnabled(false);
    print->setEnabled(false);
    exitb->setEnabled(false);
    checkSites->setEnabled(false);
    skip->setEnabled(true);
    cancel->setEnabled(true);
    emit page->postingChanged(true);
}

void TSubmitPage::Impl::LeavePostingState() {
    posting = false;
    state.postingInProgress = false;
    submitBtn->setEnabled(true);
    viewReport->setEnabled(true);
    print->setEnabled(true);
    exitb->setEnabled(true);
    checkSites->setEnabled(true);
    skip->setEnabled(false);
    cancel->setEnabled(false);
    sitesToPost->display(0);
    sitesProcessed->display(0);
    // The bar returns to the start but keeps its scale: after a run over 12 sites it reads "0 of
    // 12".
    ShowProgress(0, progressMaximum);
    emit page->postingChanged(false);
}

void TSubmitPage::Impl::Start() {
    // Entered before the worker begins, so that no update from the run, and not its end either,
    // can meet a page that is still idle.
    EnterPostingState();
    // The worker gets a bare pointer. It holds because the job is freed in RunEnded, after Post
    // has returned, or in the page's destructor, after the task was stopped.
    TSubmissionRun* run = job->run.get();
    // The end comes behind every display update of the run. Start is refused
    // only while a run is posting, which submitBtnClick rules out.
    (void)task.Start([run] { return run->Post(); }, [this](const RunResult& result) { RunEnded(result); });
}

void TSubmitPage::Impl::RunEnded(const RunResult& result) {
    lastRunLog = job->run->RunLog();
    lastResult = result;
    job.reset();
    LeavePostingState();
    // The counters and the bar are back at nought by now: the outcome stays
    // in the Run log, its last line, in view while the report is offered.
    const std::string summary = RunSummaryLine(result);
    lastRunLog.push_back(summary);
    AddLog(Q(summary));
    log->scrollToItem(log->item(log->count() - 1));
    emit page->runFinished();
    // The rows changed: what the other pages show is counted again (the
    // counts are kept in the site list; no check is asked for).
    (void)state.sites.CountSitesToPost(false);
    OfferReport(result);
    emit page->runOver();
}

void TSubmitPage::Impl::OfferReport(const RunResult& result) {
    if (!result.store)
        Check(page, false,
              "The site list could not be stored, so the run ended there: " + result.store.message);
    // The set is there without that page; the Run log names each one.
    if (!result.pages)
        Check(page, false, "A site's report page could not be written: " + result.pages.message);
    for (const auto& problem : result.problems) Check(page, false, problem);
    if (!Check(page, result.report.ok, "The report could not be written: " + result.report.message))
        return;
    if (Prompt().AskYesNo(page, kRunDoneQuestion) == Prompter::Answer::Yes)
        OpenOrSay(page, QUrl::fromLocalFile(Q(result.mainReportPath)), "the report");
}

void TSubmitPage::skipClick() {
    // A request to the run, which goes on working; with no job the call does nothing.
    if (d_->job) d_->job->run->Skip();
}

void TSubmitPage::cancelClick() { (void)AskToCancel(); }

bool TSubmitPage::AskToCancel() {
    if (!d_->job) return false;
    if (Prompt().AskYesNo(this, kCancelRunQuestion) != Prompter::Answer::Yes) return false;
    // The run may have ended while the question was open.
    if (d_->job) d_->job->run->Cancel();
    return true;
}

// ---------------------------------------------------------------------------
// Print Log

void TSubmitPage::printClick() {
    if (d_->log->count() == 0) {
        Prompt().ErrorMessage(this, kNoLogToPrint, true);
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!PrintLog(&printer)) Check(this, false, "The printer could not be opened.");
}

// Prints the lines of the Run log list, the summary of the last run included, to the printer
// handed in. False means that the painter could not begin or could not finish.
bool TSubmitPage::PrintLog(QPrinter* printer) const {
    QPainter painter;
    if (!painter.begin(printer)) return false;
    // Font and metrics are made for the printer, so heights and widths come out in its dots. At
    // 600 dots per inch a 12 point font is 100 dots high; metrics of the screen would set the
    // lines on top of each other.
    const QFont font(d_->log->font(), painter.device());
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    // Only the size of the printable area is used, with the origin at 0,0, because the painter's
    // own origin already lies at that area's corner unless the printer is set to full page.
    const QRectF area(QPointF(0, 0),
                      printer->pageLayout().paintRectPixels(printer->resolution()).size());
    const qreal step = metrics.lineSpacing();
    qreal y = 0;
    for (int i = 0; i < d_->log->count(); ++i) {
        // With a height of 1000 and a step of 300, lines start at 0, 300 and 600; the next would
        // end at 1200 and goes to a new page. The test for y above 0 lets a line print even where
        // the page is lower than one line, instead of leaving the first page blank.
        if (y > 0 && y + step > area.height()) {
            printer->newPage();
            y = 0;
        }
        // One printed line per log line: what does not fit the width is cut.
        const QString line =
            metrics.elidedText(d_->log->item(i)->text(), Qt::ElideRight, area.width());
        // drawText expects the baseline while y is the top of the line, hence the added ascent;
        // without it the first line would lie above the area.
        painter.drawText(QPointF(area.left(), y + metrics.ascent()), line);
        y += step;
    }
    // Finishing can still fail after the drawing went through, so its result is the one returned.
    return painter.end();
}

}  // namespace kx::ui
