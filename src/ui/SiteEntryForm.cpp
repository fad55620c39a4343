/*
 * Asks the user for one line of text in a modal dialog of fixed size. Ask builds the dialog on the
 * stack, sets the caption, runs it and copies the text out before the dialog is destroyed. Because
 * showEvent clears the field, a text put into it before showing is lost.
 */
#include "ui/SiteEntryForm.h"
#include "ui/FormParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ErrorForm.h"

namespace kx::ui {

TSiteEntryFrm::TSiteEntryFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("SiteEntryFrm");
    setModal(true);
    FixedDialogFlags(this);

    edit_ = new QLineEdit(this);
    edit_->setObjectName("Edit1");
    // The name becomes a file name stem; keep it to one sensible line.
    edit_->setMaxLength(255);
    edit_->setMinimumWidth(300);

    ok_ = new QPushButton("Ok", this);
    ok_->setObjectName("OkBtn");
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(14, 14, 14, 12);
    main->setSpacing(12);
    main->addWidget(edit_);
    main->addLayout(buttons);
    // The style and the layout must be settled before the size hint is read, or the dialog could
    // be fixed at a size measured too early.
    ensurePolished();
    main->activate();
    setFixedSize(main->totalSizeHint());
}

QString TSiteEntryFrm::Text() const { return edit_->text(); }

void TSiteEntryFrm::showEvent(QShowEvent* event) {
    // Every showing starts from an empty name.
    edit_->clear();
    edit_->setFocus(Qt::OtherFocusReason);
    // With a parent, Qt places the dialog over it.
    if (!parentWidget()) CenterOnScreen(this);
    QDialog::showEvent(event);
}

std::optional<QString> TSiteEntryFrm::Ask(QWidget* parent, const QString& caption) {
    TSiteEntryFrm dialog(parent);
    dialog.setWindowTitle(caption);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Text();
}

}  // namespace kx::ui
