// Names longer than the room they get: cut at the end with an ellipsis, never
// in the middle of a letter, and shown whole in the tool tip.
#pragma once

#include <QComboBox>
#include <QString>

class QLabel;

namespace kx::ui {

// A selector whose current text is elided to its field; while it is, the
// tool tip holds the whole text (and is empty otherwise).
class ElidingComboBox : public QComboBox {
public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // The text as the field shows it.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateTip();
};

// Shows `text` in `label` elided to at most `maxWidth` pixels, with the whole
// text as the tool tip when it had to be cut.
void ShowElided(QLabel* label, const QString& text, int maxWidth);

}  // namespace kx::ui
