#include "ui/ScriptCheckForm.h"
#include "ui/FormParts.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kx::ui {

TScriptCheckFrm::TScriptCheckFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("ScriptCheckFrm");
    setWindowTitle("Script Check");
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("ScriptMemo");
    UseFixedWidthFont(memo_);  // the expanded script keeps its columns
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("Button1");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->addWidget(memo_, 1);
    main->addLayout(buttons);
    resize(520, 380);
}

// The pairs are replaced before the single CRs. The other way round, "a", CR, LF, "b" would turn
// into two line breaks and show an empty line between a and b.
void TScriptCheckFrm::SetText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo_->setPlainText(shown);
}

void TScriptCheckFrm::Show(QWidget* parent, const QString& text) {
    TScriptCheckFrm dialog(parent);
    dialog.SetText(text);
    dialog.exec();
}

}  // namespace kx::ui
