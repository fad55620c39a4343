// The mass change dialog: one find text and one replacement for every script
// file of every site.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace kx::ui {

// Caption "Mass Change In All Scripts": Label1 and the editable ComboFrom,
// Label2 and ComboTo, which only takes a pick from its list; ReplaceBtn and
// CancelBtn.
class TMassChangeFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMassChangeFrm(QWidget* parent = nullptr);

    // True when Replace closed the dialog with a find text that is not empty
    // and differs from the replacement.
    bool Confirmed() const { return confirmed_; }
    QString FindText() const;
    QString ReplaceText() const;

    QComboBox* ComboFrom() const { return from_; }
    QComboBox* ComboTo() const { return to_; }
    QPushButton* ReplaceBtn() const { return replace_; }
    QPushButton* CancelBtn() const { return cancel_; }

    void ReplaceBtnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* from_ = nullptr;
    QComboBox* to_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool confirmed_ = false;
};

}  // namespace kx::ui
