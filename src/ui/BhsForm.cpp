/*
 * Runs the dialog that finds a BHS ID for the company in the editor, either picked from a
 * downloaded account list or requested through TBHSNewAccountFrm. Browsing swaps the list for a
 * wait panel, fetches on the worker behind call_, and comes back on the window's thread in
 * ListArrived, which fills the list or closes the dialog. Both ways to an ID meet in SetBhsId,
 * which writes it to the profile editor and accepts the dialog; a cancelled or failed attempt
 * leaves the company unchanged.
 */
#include "ui/BhsForm.h"
#include "ui/FormParts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/Prompter.h"

namespace kx::ui {

namespace {

// Buttons in a QDialog are auto-default unless told otherwise, so Enter could press one of them.
// Switching that off keeps a stray Enter in the list from starting a download or closing the
// dialog.
QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption, const QString& tip) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TBHSFrm::TBHSFrm(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("BHSFrm");
    setWindowTitle("Beverly Hills Software ID");
    setModal(true);
    // Called on the window's thread, before call_ can start a worker that makes a request.
    NetGlobalInit();

    auto* label1 = new QLabel(
        "If you already have an account set up with Beverly Hills Software, click the Browse "
        "button. If you need a new account set up with them, simply click the \"Get New Account\" "
        "button.",
        this);
    label1->setObjectName("Label1");
    label1->setTextFormat(Qt::PlainText);
    label1->setWordWrap(true);

    browse_ = NewButton(this, "BrowseBtn", "Browse Accounts",
                        "Fetch the list of BHS accounts and pick your company from it");
    getNew_ = NewButton(this, "GetNewAccountBtn", "Get New Account",
                        "Ask BHS for a new account for this company");
    useSelected_ = NewButton(this, "UseSelectedBtn", "Use Selected",
                             "Take the ID of the selected account for this company");
    useSelected_->setEnabled(false);  // until the list has entries
    cancel_ = NewButton(this, "CancelBtn", "Cancel", "Close without changing the BHS ID");
    connect(browse_, &QPushButton::clicked, this, &TBHSFrm::BrowseBtnClick);
    connect(getNew_, &QPushButton::clicked, this, &TBHSFrm::GetNewAccountBtnClick);
    connect(useSelected_, &QPushButton::clicked, this, &TBHSFrm::UseSelectedBtnClick);
    connect(cancel_, &QPushButton::clicked, this, &TBHSFrm::CancelBtnClick);

    list_ = new QTreeWidget(this);
    list_->setObjectName("AccountList");
    list_->setColumnCount(2);
    list_->setHeaderLabels({"Company", "BHS ID#"});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(false);
    // The columns take 500 + 96 = 596 pixels, which fits the 636 left between the two 12-pixel
    // margins of the 660-pixel dialog.
    list_->setColumnWidth(0, 500);
    list_->setColumnWidth(1, 96);
    list_->setToolTip("The accounts BHS lists; double-click one to see its ID");
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { AccountListDblClick(); });

    // Stands where the list stands while the list loads.
    waitPanel_ = WaitPanel(this, "PleaseWaitPanel", "Getting BHS Accounts. Please wait...",
                           "PleaseWaitCaption", kBhsConnecting, statLbl_, QMargins(24, 14, 24, 14));

    // The list and the wait panel share one grid cell, so ShowWaitPanel can exchange them without
    // the rest of the dialog moving.
    auto* listArea = new QWidget(this);
    listArea->setObjectName("ListArea");
    auto* stack = new QGridLayout(listArea);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(list_, 0, 0);
    stack->addWidget(waitPanel_, 0, 0, Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(browse_);
    buttons->addWidget(getNew_);
    buttons->addStretch(1);
    buttons->addWidget(useSelected_);
    buttons->addWidget(cancel_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(10);
    main->addWidget(label1);
    main->addLayout(buttons);
    main->addWidget(listArea, 1);

    // Room for both columns of the list side by side.
    resize(660, 420);
}

// call_ is the last member and so is destroyed first: it aborts the request and waits for the
// worker while the labels its updates write to still exist. Closing during a slow request can
// therefore take until the worker returns.
TBHSFrm::~TBHSFrm() = default;

// Tests the name first, so a company without one gets the error even when it has an ID. The
// dialog's result is not needed, because SetBhsId has already put a chosen ID into the company.
void TBHSFrm::BHSIDBtnClick(AppState& state, QWidget* parent) {
    const CompanyProfile& company = state.profiles().company;
    if (company.name.empty()) {
        Prompt().ShowError(parent, kBhsNoCompanyName, "", "");
    } else if (company.bhsId.empty()) {
        TBHSFrm dialog(state, parent);
        dialog.exec();
    } else {
        Prompt().Message(parent, Q(kBhsYourId + company.bhsId), true);
    }
}

// An account "Acme" with the ID "42" comes out as "Acme±42", in the order of the list.
QStringList TBHSFrm::Entries() const {
    QStringList out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        out << item->text(0) + kColumnSeparator + item->text(1);
    }
    return out;
}

void TBHSFrm::ShowWaitPanel(bool shown) {
    waitPanel_->setVisible(shown);
    list_->setVisible(!shown);
}

void TBHSFrm::BrowseBtnClick() {
    if (Busy()) return;
    // Asked before anything is touched, so declining keeps the accounts of an earlier browse on
    // screen and selectable.
    if (Prompt().AskYesNo(this, kBhsConnectedQuestion) != Prompter::Answer::Yes) return;
    showProgress_ = true;
    listResponse_.clear();
    // A second browse lists the accounts afresh, not twice.
    list_->clear();
    useSelected_->setEnabled(false);
    ShowWaitPanel(true);
    browse_->setEnabled(false);
    getNew_->setEnabled(false);
    statLbl_->setText(kBhsConnecting);

    HttpOptions options = BhsListOptions(state_.settings);
    // Both callbacks may write to the label because BhsCall passes them on to the window's thread;
    // the worker does not run them itself.
    options.onSending = [this] { statLbl_->setText(kBhsSendingQuery); };
    options.onProgress = [this](std::uint64_t bytes) {
        if (showProgress_) statLbl_->setText(Q(BhsListProgress(bytes)));
    };
    // The worker gets its own copy, so it does not read state_ while the window's thread may be
    // using or changing it.
    const Settings settings = state_.settings;
    call_.Start([settings](const HttpOptions& o) { return FetchAccountList(settings, o); },
                std::move(options), [this](const HttpResult& reply) { ListArrived(reply); });
}

// Runs on the window's thread once the worker has ended, so Busy() is already false here. It is
// not called for a cancelled browse, and browseFinished is then not emitted either.
void TBHSFrm::ListArrived(const HttpResult& reply) {
    statLbl_->setText(kBhsParsing);
    const bool ok = BhsReplyOk(reply);
    std::vector<BhsAccount> accounts;
    if (ok) {
        listResponse_ = BhsReplyText(reply.body);
        accounts = ParseAccountList(listResponse_);
    }
    // Covers both a failed request and a good reply without accounts; only the text of the reason
    // differs. The two buttons stay disabled until the message is closed, so no second request can
    // be started from them meanwhile.
    if (accounts.empty()) {
        if (!ok) statLbl_->setText(kBhsConnectionError);
        const std::string why = ok ? "The reply lists no BHS accounts." : BhsFailureReason(reply);
        Prompt().ShowError(this, kBhsCouldNotConnect, Q(why), "");
        ShowWaitPanel(false);
        browse_->setEnabled(true);
        getNew_->setEnabled(true);
        // Goes to done() directly, as reject() would only abort a request that is already over.
        // Under exec() the dialog still exists for the signal below, since its event loop ends
        // only after this method returns.
        done(QDialog::Rejected);
        emit browseFinished();
        return;
    }
    for (const BhsAccount& a : accounts) list_->addTopLevelItem(new QTreeWidgetItem({Q(a.name), Q(a.id)}));
    // Making the first entry current also selects it, so Use Selected has an account to work on at
    // once. The list is known not to be empty here.
    list_->setCurrentItem(list_->topLevelItem(0));
    useSelected_->setEnabled(true);
    ShowWaitPanel(false);
    browse_->setEnabled(true);
    getNew_->setEnabled(true);
    emit browseFinished();
}

void TBHSFrm::AccountListDblClick() {
    const QTreeWidgetItem* item = list_->currentItem();
    // The current item can be unselected, and there is none in an empty list; both cases do
    // nothing.
    if (!item || !item->isSelected()) return;
    Prompt().Message(this, kBhsIdIs + item->text(1), false);
}

void TBHSFrm::UseSelectedBtnClick() {
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) return;
    const std::string name = item->text(0).toStdString();
    // A name that does not match needs a Yes. With another answer the dialog stays open, so a
    // different account can be picked.
    if (!NameMatchesCompany(name, state_.profiles().company.name) &&
        Prompt().AskYesNo(this, Q(BhsNameMismatchQuestion())) != Prompter::Answer::Yes)
        return;
    SetBhsId(item->text(1).toStdString());
}

void TBHSFrm::GetNewAccountBtnClick() {
    // The button is disabled while a browse runs, but this handler is public and can be called
    // without it.
    if (Busy()) return;
    std::string id;
    {
        TBHSNewAccountFrm form(state_, this);
        form.exec();
        // Copied, because NewAccountId() returns a reference into the form, which is gone after
        // this block. The form's destructor also waits for a request that was cancelled midway.
        id = form.NewAccountId();
    }
    // A cancelled form, a failed request and a reply without an ID all arrive here as an empty
    // string.
    if (id.empty()) {
        Prompt().ShowError(this, kBhsCouldNotAssign, "", "");
        done(QDialog::Rejected);
        return;
    }
    SetBhsId(id);
}

void TBHSFrm::CancelBtnClick() { reject(); }

void TBHSFrm::reject() {
    // The abort makes call_ drop what is still queued, so a late reply cannot open a message over
    // a closed dialog. With no request running it has no effect, as the next start resets the
    // flag.
    call_.Abort();
    QDialog::reject();
}

void TBHSFrm::SetBhsId(const std::string& id) {
    // The kx:: is needed: without it the name would find this member function, not the one that
    // takes the profile editor.
    kx::SetBhsId(state_.profiles(), id);
    Prompt().Message(this, Q(kBhsYourId + id), true);
    accept();
}

}  // namespace kx::ui
