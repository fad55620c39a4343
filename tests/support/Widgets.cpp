/*
 * Walks a window's visible controls and reports in words what does not fit. ClippedCaptions()
 * checks where each control lies, then asks Misfit() whether its content has room; Misfit() picks
 * the measure by the control's type. Only what is showing is examined, so a window with tabs has
 * to be checked once per tab.
 */
#include "support/Widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>

namespace kxtest {

namespace {

bool Larger(const QSize& needed, const QWidget* w) {
    return needed.width() > w->width() || needed.height() > w->height();
}

// What does not fit in one control, "" when it fits.
QString Misfit(const QWidget* w, const FitRules& rules) {
    // The order of the casts matters: check boxes and radio buttons are QAbstractButtons too and
    // have to be caught before the general button case.
    const QString name = w->objectName() + " [" + w->metaObject()->className() + "]";
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap()) {
            // A wrapped label can trade width for height, so it is measured by the height it needs
            // at its present width.
            if (label->heightForWidth(label->width()) > label->height())
                return name + " \"" + label->text() + "\" is cut off at the bottom";
        } else if (Larger(label->sizeHint(), label)) {
            return name + " \"" + label->text() + "\" is cut off";
        }
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        if (Larger(w->sizeHint(), w))
            return name + " \"" + qobject_cast<const QAbstractButton*>(w)->text() + "\" is cut off";
    } else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        // A tab bar's scroll arrows are the tab bar's business.
        if (qobject_cast<const QTabBar*>(w->parentWidget())) return {};
        QString text = button->text();
        // "&Save" is drawn as "Save", so the marker must not count towards the width.
        text.remove('&');
        // In the lenient case a button 100 pixels wide may hold text of up to 96.
        const bool cut = rules.buttonsAtPreferredWidth
                             ? Larger(button->sizeHint(), button)
                             : button->fontMetrics().horizontalAdvance(text) > button->width() - 4;
        if (cut) return name + " \"" + button->text() + "\" is cut off";
    } else if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        if (Larger(group->minimumSizeHint(), group))
            return name + " \"" + group->title() + "\" is cut off";
    } else if (rules.fields) {
        if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
            if (Larger(edit->sizeHint(), edit)) return name + " is squeezed";
        } else if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) {
            if (memo->height() < memo->minimumHeight()) return name + " is squeezed";
        }
    }
    return {};
}

}  // namespace

QStringList ClippedCaptions(const QWidget* window, FitRules rules) {
    QStringList out;
    const QRect inside = window->rect();
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // Controls on a tab behind the front one are not visible. A child that is a window of its
        // own has its own frame and need not lie inside this one.
        if (!w->isVisible() || w->isWindow()) continue;
        const QString name = w->objectName() + " [" + w->metaObject()->className() + "]";
        // First in the window's coordinates, then in the parent's. A control outside the window
        // gets only the first of these two lines, though Misfit() may add another.
        if (!inside.contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            out << name + " stands out of the window";
        else if (!w->parentWidget()->rect().contains(w->geometry()))
            out << name + " stands out of its parent";
        if (const QString misfit = Misfit(w, rules); !misfit.isEmpty()) out << misfit;
    }
    return out;
}

}  // namespace kxtest
