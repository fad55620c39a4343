// The variable picker: a small window beside the main window that lists
// every script variable and puts the chosen one into the field last used on
// the main window.
#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QTreeWidget;

namespace kx::ui {

// Caption "SiteBuilder Variables": a sizeable tool window that stays on
// top; VarListBox (variable | description), UseBtn "Use Selected" and
// CloseBtn "Close". Made once, shown and hidden, never destroyed before the
// main window.
class TVarsForm : public QWidget {
    Q_OBJECT
public:
    explicit TVarsForm(QWidget* mainWindow);

    // "Variable List": shows the picker beside the main window, wholly on
    // its screen, in front and with the keyboard in the list, so Enter
    // takes the variable at once; when open already it comes forward.
    void Open();

    // The selected variable into the main window's last focused field (its
    // selection replaced) and the focus back to that field; a control that
    // takes no text only gets the focus back. Also a double-click or Enter
    // on the list.
    void UseBtnClick();
    // Hides the picker.
    void CloseBtnClick();

    // The control of the main window that had the focus last, if any.
    QWidget* Target() const { return target_; }

    QTreeWidget* VarListBox() const { return list_; }
    QPushButton* UseBtn() const { return use_; }
    QPushButton* CloseBtn() const { return close_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceBesideMain();

    QPointer<QWidget> main_;
    QPointer<QWidget> target_;
    QTreeWidget* list_ = nullptr;
    QPushButton* use_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace kx::ui
