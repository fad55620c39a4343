// The request for a new BHS account: the company's address filled in from
// the company in the editor, sent to the BHS server, and the new account's
// ID read from the reply.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "services/BhsAccount.h"
#include "ui/AppState.h"
#include "ui/BackgroundTask.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kx::ui {

// One request to the BHS server on a thread of its own, so its window keeps
// painting and Cancel still answers while the server is slow. Status lines
// and the result reach the window's thread in the order they happened; an
// aborted request delivers nothing.
class BhsCall {
public:
    explicit BhsCall(QObject* receiver) : task_(receiver, BackgroundTask::AfterAbort::Drop) {}

    using Request = std::function<HttpResult(const HttpOptions&)>;
    // `options` gets the abort check; its onSending and onProgress run on the
    // window's thread. Ignored while a request runs.
    void Start(Request request, HttpOptions options, std::function<void(const HttpResult&)> done);
    void Abort() { task_.Abort(); }
    bool Running() const { return task_.Running(); }

private:
    BackgroundTask task_;  // destroyed with the window: aborts and waits
};

// Caption "Get New BHS Account:". The fields start from the company; Request
// Account posts them and closes the dialog, with NewAccountId() set when the
// reply carried one.
class TBHSNewAccountFrm : public QDialog {
    Q_OBJECT
public:
    TBHSNewAccountFrm(AppState& state, QWidget* parent = nullptr);
    ~TBHSNewAccountFrm() override;

    // The result; empty until an ID was read.
    const std::string& NewAccountId() const { return newAccountId_; }
    // The text of the server's reply.
    const std::string& AccountResponse() const { return accountResponse_; }
    // The fields as typed.
    BhsRequest Fields() const;
    bool Busy() const { return call_.Running(); }

    void RequestAccountBtnClick();
    void CancelBtnClick();

    QLineEdit* CompanyNameEdit() const { return edits_[0]; }
    QLineEdit* Address1Edit() const { return edits_[1]; }
    QLineEdit* Address2Edit() const { return edits_[2]; }
    QLineEdit* CityEdit() const { return edits_[3]; }
    QLineEdit* StateCountryEdit() const { return edits_[4]; }
    QLineEdit* ZipCodeEdit() const { return edits_[5]; }
    QLineEdit* PhoneEdit() const { return edits_[6]; }
    QLineEdit* EmailEdit() const { return edits_[7]; }
    QLineEdit* FTPEdit() const { return edits_[8]; }
    QLineEdit* WebEdit() const { return edits_[9]; }
    QPushButton* RequestAccountBtn() const { return request_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QWidget* StatPanel() const { return statPanel_; }
    QLabel* Statlbl() const { return statLbl_; }

signals:
    // The request ended (whatever its outcome), after its messages.
    void requestFinished();

public slots:
    void reject() override;  // Escape and the close box cancel too

private:
    void SetFields(const BhsRequest& r);
    void RequestDone(const HttpResult& reply);

    AppState& state_;
    std::string newAccountId_;
    std::string accountResponse_;

    QLineEdit* edits_[10] = {};
    QPushButton* request_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* statPanel_ = nullptr;
    QLabel* statLbl_ = nullptr;
    BhsCall call_{this};
};

}  // namespace kx::ui
