// Small pieces the windows share: core text into Qt text, a caption bound to
// its field, and the grid every form lays its fields in.
#pragma once

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>
#include <QTextEdit>
#include <QVBoxLayout>
#include <string>

#include "session/WindowRules.h"

namespace kx::ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

inline QLabel* Caption(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// The title bar of a dialog that cannot change its size: a caption and at
// most a close box, never maximise or minimise (a window manager offers
// maximise to any window that does not say otherwise). `closeBox` false for
// dialogs that are left only through their own buttons; `extra` adds what a
// dialog needs besides (staying on top).
inline void FixedDialogFlags(QDialog* dialog, bool closeBox = true, Qt::WindowFlags extra = {}) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint | extra;
    // Some systems show the close box only with the window menu.
    if (closeBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    dialog->setWindowFlags(flags);
}

// Scripts line their values up with blanks, so they are shown in the
// system's fixed-width font.
inline void UseFixedWidthFont(QWidget* widget) {
    widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

inline QGridLayout* Grid(QWidget* owner) {
    auto* grid = new QGridLayout(owner);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    return grid;
}

// A raised panel that stands in for a form while a request runs: a bold
// caption over a status line. Hidden until shown; `status` gets the line.
inline QFrame* WaitPanel(QWidget* parent, const char* name, const QString& caption,
                         const char* captionName, const QString& firstStatus, QLabel*& status,
                         const QMargins& margins) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(2);
    auto* title = new QLabel(caption, panel);
    title->setObjectName(captionName);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    status = new QLabel(firstStatus, panel);
    status->setObjectName("Statlbl");
    status->setTextFormat(Qt::PlainText);
    status->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(margins);
    layout->addWidget(title);
    layout->addWidget(status);
    panel->hide();
    return panel;
}

// What kind of control has the focus, for the keys a text field claims. A
// read-only field is a text field too: its text can still be selected and
// copied.
inline FocusedControl FocusedControlOf(const QWidget* w) {
    if (!w) return FocusedControl::None;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return FocusedControl::TextField;
    if (const auto* combo = qobject_cast<const QComboBox*>(w); combo && combo->isEditable())
        return FocusedControl::TextField;
    return FocusedControl::Other;
}

// Selects the whole text of a text field; false for any other control.
inline bool SelectAllText(QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
    else if (auto* rich = qobject_cast<QTextEdit*>(w)) rich->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) spin->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
    else return false;
    return true;
}

// The editing menu a text field shows on a right click (Undo, Cut, Copy,
// Paste, Select All, ...), for a field whose menu is extended; `at` in the
// field's (or, for a scroll area, its viewport's) coordinates. An empty menu
// for other controls. The caller owns the menu.
inline QMenu* StandardEditMenu(QWidget* field, QPoint at) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->createStandardContextMenu();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->createStandardContextMenu(at);
    if (auto* rich = qobject_cast<QTextEdit*>(field)) return rich->createStandardContextMenu(at);
    return new QMenu;
}

}  // namespace kx::ui
