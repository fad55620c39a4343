// The name entry dialog for a new company, application or site.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kx::ui {

// One line `Edit1`, emptied before every showing, the default button Ok and
// Cancel. The caller sets the caption.
class TSiteEntryFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSiteEntryFrm(QWidget* parent = nullptr);

    QLineEdit* Edit1() const { return edit_; }
    QString Text() const;

    // Shows the dialog with `caption`; the text as typed on Ok (also when
    // empty), nothing on Cancel.
    static std::optional<QString> Ask(QWidget* parent, const QString& caption);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kx::ui
