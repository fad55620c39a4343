// Small pieces the windows share: core text into Qt text, a caption bound to
// its field, and the grid every form lays its fields in.
#pragma once

#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QString>
#include <string>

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

}  // namespace kx::ui
