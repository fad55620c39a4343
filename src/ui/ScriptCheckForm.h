// The script check dialog: the result of expanding one script, or the first
// error, in a read-only text box.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kx::ui {

// Caption "Script Check": the read-only ScriptMemo with a vertical scroll
// bar and Button1 "OK".
class TScriptCheckFrm : public QDialog {
    Q_OBJECT
public:
    explicit TScriptCheckFrm(QWidget* parent = nullptr);

    // Shows a check's text; CR LF line ends are shown as line breaks.
    void SetText(const QString& text);

    QPlainTextEdit* ScriptMemo() const { return memo_; }
    QPushButton* Button1() const { return ok_; }

    // Creates the dialog for one check, shows it modally and destroys it.
    static void Show(QWidget* parent, const QString& text);

private:
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace kx::ui
