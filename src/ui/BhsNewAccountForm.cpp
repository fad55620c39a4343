/*
 * Sends the company's details to BHS on a worker thread and reads a new account ID from the reply.
 * BhsCall wraps a BackgroundTask so that status callbacks and the result reach the window's thread
 * in order, and nothing arrives after an abort. The form fills its fields from the company, checks
 * and locks them when the request starts, and closes itself in RequestDone. The caller then reads
 * NewAccountId(), which stays empty unless an ID was found.
 */
#include "ui/BhsNewAccountForm.h"
#include "ui/FormParts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Prompter.h"

namespace kx::ui {

// ---------------------------------------------------------------------------
// BhsCall

void BhsCall::Start(Request request, HttpOptions options, std::function<void(const HttpResult&)> done) {
    // An aborted request still counts as running until its end has come through the event loop, so
    // a start right after Abort() is ignored too.
    if (task_.Running()) return;
    options.abort = task_.AbortCheck();
    // The worker calls the wrapper, which only posts the real callback to the window's thread,
    // where widgets may be touched. A callback that was not set gets no wrapper.
    if (auto onSending = std::move(options.onSending))
        options.onSending = [this, onSending] { task_.Post(onSending); };
    if (auto onProgress = std::move(options.onProgress))
        options.onProgress = [this, onProgress](std::uint64_t bytes) {
            // The count is copied into the posted call, because the worker has moved on by the
            // time it is delivered.
            task_.Post([onProgress, bytes] { onProgress(bytes); });
        };
    (void)task_.Start([request = std::move(request), options = std::move(options)] { return request(options); },
                      std::move(done));  // refused only while running, ruled out above
}

// ---------------------------------------------------------------------------
// TBHSNewAccountFrm

namespace {

// Object name of an edit and the caption beside it.
struct FieldInfo {
    const char* editName;
    const char* label;
};
// The order is shared: edits_, the arrays in Fields() and SetFields(), and the accessors in the
// header use the same index. Index 3, for example, is CityEdit here, r.city in both arrays and
// CityEdit() in the header. Moving a row means changing all of them.
constexpr FieldInfo kFields[10] = {
    {"CompanyNameEdit", "Company Name:"}, {"Address1Edit", "Address1:"},
    {"Address2Edit", "Address2:"},        {"CityEdit", "City:"},
    {"StateCountryEdit", "State/Country:"}, {"ZipCodeEdit", "Zip Code:"},
    {"PhoneEdit", "Phone#:"},             {"EmailEdit", "Email:"},
    {"FTPEdit", "FTP Site:"},             {"WebEdit", "Web Site:"},
};

}  // namespace

TBHSNewAccountFrm::TBHSNewAccountFrm(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName("BHSNewAccountFrm");
    setWindowTitle("Get New BHS Account:");
    setModal(true);
    NetGlobalInit();

    auto* note = new QLabel(
        "  Please make any changes as needed then click on the \"Request Account\" button to "
        "request your new account!",
        this);
    note->setObjectName("NoteLbl");
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 10; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(kFields[i].editName);
        auto* label = new QLabel(kFields[i].label, this);
        // The label's object name follows from the edit's: "CityEdit" gives "CityLbl".
        label->setObjectName(QString(kFields[i].editName).replace("Edit", "Lbl"));
        label->setBuddy(edit);
        grid->addWidget(label, i, 0, Qt::AlignRight);
        grid->addWidget(edit, i, 1);
        edits_[i] = edit;
    }
    grid->setColumnStretch(1, 1);

    // Shown while the request runs, with the status line of the connection.
    statPanel_ = WaitPanel(this, "StatPanel", "Requesting BHS Account.   Please Wait...",
                           "StatPanelCaption", kBhsConnecting, statLbl_, QMargins(12, 8, 12, 8));

    request_ = new QPushButton("Request Account", this);
    request_->setObjectName("RequestAccountBtn");
    request_->setToolTip("Send these details to BHS and ask for a new account");
    // Enter in a field sends the request. Cancel gives up auto-default below, so it does not take
    // over that role when it has the focus.
    request_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    cancel_->setToolTip("Close without an account");
    cancel_->setAutoDefault(false);
    connect(request_, &QPushButton::clicked, this, &TBHSNewAccountFrm::RequestAccountBtnClick);
    connect(cancel_, &QPushButton::clicked, this, &TBHSNewAccountFrm::CancelBtnClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(request_);
    buttons->addWidget(cancel_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(10);
    main->addWidget(note);
    main->addLayout(grid);
    main->addWidget(statPanel_);
    main->addStretch(1);
    main->addLayout(buttons);

    // The company shown in the main window fills the form.
    SetFields(RequestFromCompany(state_.profiles().company));
    resize(480, sizeHint().height());
}

// call_, declared last, goes first: it aborts and joins the worker before the child widgets are
// deleted.
TBHSNewAccountFrm::~TBHSNewAccountFrm() = default;

BhsRequest TBHSNewAccountFrm::Fields() const {
    BhsRequest r;
    std::string* values[10] = {&r.name,  &r.address1, &r.address2, &r.city,    &r.stateCountry,
                               &r.zip,   &r.phone,    &r.email,    &r.ftpSite, &r.webSite};
    for (int i = 0; i < 10; ++i) *values[i] = edits_[i]->text().toStdString();
    return r;
}

void TBHSNewAccountFrm::SetFields(const BhsRequest& r) {
    const std::string* values[10] = {&r.name,  &r.address1, &r.address2, &r.city,    &r.stateCountry,
                                     &r.zip,   &r.phone,    &r.email,    &r.ftpSite, &r.webSite};
    for (int i = 0; i < 10; ++i) edits_[i]->setText(Q(*values[i]));
}

void TBHSNewAccountFrm::RequestAccountBtnClick() {
    if (Busy()) return;
    BhsRequest r = Fields();
    // Checks the fields as typed, before ApplyEmptyReplacements alters them below.
    if (const auto missing = MissingFieldMessage(r)) {
        Prompt().ShowError(this, Q(*missing), "", "");
        return;
    }
    accountResponse_.clear();
    if (Prompt().AskYesNo(this, kBhsConnectedQuestion) != Prompter::Answer::Yes) return;

    statPanel_->show();
    statLbl_->setText(kBhsConnecting);
    // The stand-ins for empty fields are what BHS gets, so the user sees them.
    ApplyEmptyReplacements(r);
    SetFields(r);
    // Locks the fields so that they keep showing what was sent. Cancel stays enabled, as it is the
    // way to stop a slow request.
    for (QLineEdit* edit : edits_) edit->setEnabled(false);
    request_->setEnabled(false);

    HttpOptions options = BhsNewAccountOptions(state_.settings);
    options.onSending = [this] { statLbl_->setText(kBhsSendingData); };
    options.onProgress = [this](std::uint64_t bytes) { statLbl_->setText(Q(BhsNewAccountProgress(bytes))); };
    // The settings and r are captured by value, so the worker reads neither state_ nor the edits
    // while the window's thread uses them.
    const Settings settings = state_.settings;
    call_.Start([settings, r](const HttpOptions& o) { return RequestNewAccount(settings, r, o); },
                std::move(options), [this](const HttpResult& reply) { RequestDone(reply); });
}

// Runs on the window's thread after the worker has ended and its status lines were delivered.
// After a cancel it is not called, so requestFinished is not emitted then.
void TBHSNewAccountFrm::RequestDone(const HttpResult& reply) {
    for (QLineEdit* edit : edits_) edit->setEnabled(true);
    request_->setEnabled(true);
    if (!BhsReplyOk(reply)) {
        statLbl_->setText(kBhsConnectionError);
        Prompt().ShowError(this, kBhsCouldNotConnect, Q(BhsFailureReason(reply)), "");
        // newAccountId_ is left as it was, empty for a fresh form, which is how the caller learns
        // that no account came of it.
        done(QDialog::Rejected);
        emit requestFinished();
        return;
    }
    accountResponse_ = BhsReplyText(reply.body);
    newAccountId_ = ParseNewAccountId(accountResponse_);
    // Accepted says only that the server gave a usable reply. The reply may still hold no ID, so
    // callers must test NewAccountId() and not the dialog's result.
    done(QDialog::Accepted);
    emit requestFinished();
}

void TBHSNewAccountFrm::CancelBtnClick() { reject(); }

void TBHSNewAccountFrm::reject() {
    // Aborting first means that no status line or result of the request is delivered to the closed
    // form. The dialog closes at once, while the worker may still be finishing.
    call_.Abort();
    QDialog::reject();
}

}  // namespace kx::ui
