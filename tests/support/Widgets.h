// Finding a window's controls and checking that what they show fits.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace kxtest {

// A control by its object name; a missing one ends the run loudly rather
// than failing later on a null pointer.
template <class T = QWidget>
T* Find(const QObject* parent, const QString& name) {
    T* w = parent->findChild<T*>(name);
    if (!w)
        qFatal("%s has no %s named %s", qPrintable(parent->objectName()),
               T::staticMetaObject.className(), qPrintable(name));
    return w;
}

// What the fit check asks of a window's controls.
struct FitRules {
    // A button needs its preferred size. Off: only the width of its text,
    // for windows that size their buttons below the style's minimum.
    bool buttonsAtPreferredWidth = true;
    // Line edits and text boxes need their preferred size (line edits) or
    // their minimum height (text boxes).
    bool fields = false;
};

// Everything a shown window shows that does not fit: a caption cut off
// (labels, word-wrapped ones by height; check boxes, radio buttons, buttons,
// group box titles), a field squeezed, or a control standing out of the
// window or of its parent. One line each; empty when all fits.
QStringList ClippedCaptions(const QWidget* window, FitRules rules = {});

// The first line of ClippedCaptions(), "" when all fits.
inline QString ClippedText(const QWidget* window, FitRules rules = {}) {
    const QStringList found = ClippedCaptions(window, rules);
    return found.isEmpty() ? QString() : found.first();
}

}  // namespace kxtest
