// The BHS account dialog: finds the company's account ID at the BHS download
// site, from the site's account list or by requesting a new account, and
// puts it into the company in the editor.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>

#include "ui/AppState.h"
#include "ui/BhsNewAccountForm.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace kx::ui {

// Caption "Beverly Hills Software ID". AccountList holds one entry per BHS
// account (name, ID); PleaseWaitPanel takes its place while the list loads.
class TBHSFrm : public QDialog {
    Q_OBJECT
public:
    // Entry columns are joined with this sign in Entries().
    static constexpr QChar kColumnSeparator = QChar(u'\u00B1');  // "±"

    explicit TBHSFrm(AppState& state, QWidget* parent = nullptr);
    ~TBHSFrm() override;

    // The "BHS ID#" button of the company page: refuses without a company
    // name, shows the ID when the company has one, else runs this dialog.
    static void BHSIDBtnClick(AppState& state, QWidget* parent);

    // Every AccountList entry as its two columns joined with "±".
    QStringList Entries() const;
    // The text of the last account list reply.
    const std::string& ListResponse() const { return listResponse_; }
    bool Busy() const { return call_.Running(); }

    // The handlers of the controls.
    void BrowseBtnClick();
    void AccountListDblClick();
    void UseSelectedBtnClick();
    void GetNewAccountBtnClick();
    void CancelBtnClick();

    QTreeWidget* AccountList() const { return list_; }
    QPushButton* BrowseBtn() const { return browse_; }
    QPushButton* GetNewAccountBtn() const { return getNew_; }
    QPushButton* UseSelectedBtn() const { return useSelected_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QWidget* PleaseWaitPanel() const { return waitPanel_; }
    QLabel* Statlbl() const { return statLbl_; }

signals:
    // The account list request ended (whatever its outcome), after its
    // messages.
    void browseFinished();

public slots:
    void reject() override;  // Escape and the close box cancel too

private:
    void ListArrived(const HttpResult& reply);
    void ShowWaitPanel(bool shown);
    void SetBhsId(const std::string& id);

    AppState& state_;
    bool showProgress_ = false;
    std::string listResponse_;

    QTreeWidget* list_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* getNew_ = nullptr;
    QPushButton* useSelected_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* waitPanel_ = nullptr;
    QLabel* statLbl_ = nullptr;
    BhsCall call_{this};
};

}  // namespace kx::ui
