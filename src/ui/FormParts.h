// Small pieces the windows share: core text into Qt text, a caption bound to
// its field, and the grid every form lays its fields in.
#pragma once

#include <QGridLayout>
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

inline QGridLayout* Grid(QWidget* owner) {
    auto* grid = new QGridLayout(owner);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    return grid;
}

}  // namespace kx::ui
