/*
 * Mails the files of one site from a modal dialog. The static entry stores an unsaved site first
 * and then runs the dialog; Submit checks the company and hands the mail to a worker, whose result
 * comes back on the window's thread, is reported and closes the dialog. From the start of a send
 * to its result, sending_ blocks both a second submit and closing.
 */
#include "ui/ContributeForm.h"
#include "ui/FormParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/Contribution.h"

namespace kx::ui {

namespace {

constexpr int kLabelWidth = 380;

// The fixed width gives the wrapped text a definite height, which the constructor needs when it
// measures the layout.
QLabel* Text(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFixedWidth(kLabelWidth);
    return label;
}

}  // namespace

TContributeFrm::TContributeFrm(AppState& state, const QString& site, std::function<bool()> saveSite,
                               QWidget* parent)
    : QDialog(parent), state_(state), site_(site), saveSite_(std::move(saveSite)) {
    setObjectName("ContributeFrm");
    setWindowTitle("Contribute Engine to Talvoro:");
    setModal(true);
    // A title but no close box: Submit or Cancel end it.
    FixedDialogFlags(this, false);

    label1_ = Text(this, "Label1",
                   "  If the current site was added directly by you as a new site and you would like "
                   "to contribute the site and its engine data to Talvoro for addition into future "
                   "updates then we welcome your submission.");
    label2_ = Text(this, "Label2",
                   "  Click the \"Submit\" button below to submit your new added site. The data files "
                   "for the added site will be sent via email to Talvoro.");
    panel1_ = new QLabel("Sending Submission. Please Wait...", this);
    panel1_->setObjectName("Panel1");
    panel1_->setAlignment(Qt::AlignCenter);
    panel1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel1_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    submit_ = new QPushButton("Submit", this);
    submit_->setObjectName("SubmitBtn");
    submit_->setDefault(true);
    submit_->setToolTip("Mail the site's files to Talvoro");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    cancel_->setToolTip("Close without sending anything");
    connect(submit_, &QPushButton::clicked, this, &TContributeFrm::SubmitBtnClick);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(submit_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(10);
    main->addWidget(label1_);
    main->addWidget(label2_);
    // The stretch gives the panel all the height the two labels leave free once they are hidden.
    main->addWidget(panel1_, 1);
    main->addLayout(buttons);
    // Sized for the two texts; the panel takes their place while sending.
    panel1_->hide();
    // Polishing applies the style's fonts before the layout is measured. The size stays fixed
    // afterwards, so swapping the labels for the panel does not resize the window.
    ensurePolished();
    main->activate();
    setFixedSize(main->totalSizeHint());
}

TContributeFrm::~TContributeFrm() = default;

// An empty saveSite counts as a failed save: with engineSaved false and no callback, saved stays
// false and no dialog opens.
void TContributeFrm::Contribute(AppState& state, const QString& site, std::function<bool()> saveSite,
                                QWidget* parent) {
    if (!state.engineSaved) {
        bool saved = false;
        {
            BusyCursor busy;
            saved = saveSite && saveSite();
        }
        // What is mailed must be what the page shows; the save has told
        // the user why it failed.
        if (!saved || !state.engineSaved) return;
    }
    TContributeFrm form(state, site, std::move(saveSite), parent);
    form.exec();
}

// The worker gets its own copies of the company, site name and settings, but a reference to the
// workspace, which must outlive the send.
void TContributeFrm::SubmitBtnClick() {
    if (sending_) return;
    const CompanyProfile company = state_.profiles().company;
    // A value here is the reason for refusing, and it closes the dialog; a failed save further
    // down leaves it open for another try.
    if (auto refusal = ContributionRefusal(company)) {
        Prompt().Beep();
        Prompt().ErrorMessage(this, QString::fromStdString(*refusal), false);
        reject();
        return;
    }
    if (!state_.engineSaved && !(saveSite_ && saveSite_())) return;

    sending_ = true;
    // Held in a member, not a local, because the wait goes on after this handler has returned to
    // the event loop.
    busy_.emplace();
    cancel_->setEnabled(false);
    submit_->setEnabled(false);
    label1_->hide();
    label2_->hide();
    panel1_->show();

    sendFailed_ = false;
    // The mail goes on a worker so the panel shows; the result comes back
    // through the event loop.
    (void)task_.Start(
        [&gw = state_.gw, company, site = site_.toStdString(), settings = state_.settings,
         abort = task_.AbortCheck()] { return SendContribution(gw, company, site, settings, abort); },
        [this](const Status& sent) { SendFinished(sent); });  // refused only while sending, ruled out above
}

void TContributeFrm::SendFinished(const Status& sent) {
    sendFailed_ = !sent.ok;
    busy_.reset();
    // Must come before reject and accept: both end in done, which would ignore them while this is
    // set. The buttons stay disabled, since either outcome closes the dialog.
    sending_ = false;
    Prompt().Beep();
    if (sendFailed_) {
        Prompt().ErrorMessage(this, kContributionFailed, false);
        reject();
        return;
    }
    Prompt().Message(this, kContributionSent, false);
    // The site builder's "Contribute!" goes until the page shows it again.
    if (QWidget* owner = parentWidget())
        if (auto* button = owner->window()->findChild<QPushButton*>("ContributeBtn")) button->hide();
    emit contributed();
    accept();
}

// Escape and the close request reach this through reject, so disabling Cancel alone would not keep
// the dialog open during a send.
void TContributeFrm::done(int result) {
    if (sending_) return;
    QDialog::done(result);
}

}  // namespace kx::ui
