/*
 * Builds a modal box of fixed size with the product's texts and two ways to close it besides the
 * window's own: OK accepts, while the small button sets a flag and ends with a result of its own.
 * A caller can read the request from the exec() result or from EngineCheckRequested, which keeps
 * its value until the box is shown again.
 */
#include "ui/AboutBox.h"
#include "ui/FormParts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/ErrorForm.h"
#include "workspace/Product.h"

namespace kx::ui {

namespace {
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text keeps Qt from reading a name or other text with angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}
}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle(QString("About ") + kProductName);
    setModal(true);
    FixedDialogFlags(this);

    auto* product = NewLabel(this, "ProductName", kProductName);
    QFont big = product->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.8);
    product->setFont(big);

    auto* version = NewLabel(this, "Version", QString("Version ") + kProductVersion);
    auto* tagline = NewLabel(this, "Comments",
                             "Sends your shareware to the download sites and tells you how it went.");
    tagline->setWordWrap(true);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* maker = NewLabel(this, "Maker", QString("Made by ") + kMakerName);
    auto* copyright = NewLabel(this, "Copyright",
                               QString("Copyright \u00A9 ") + kMakerName +
                                   ". All rights reserved.");

    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("OkBtn");
    ok_->setDefault(true);
    ok_->setMinimumWidth(80);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    // Small on purpose: the way into the engine check for those who know it.
    d_ = new QPushButton("&D", this);
    d_->setObjectName("DBtn");
    // Without this a dialog's push button can become the default on focus, and Enter would no
    // longer belong to OK alone.
    d_->setAutoDefault(false);
    d_->setFlat(true);
    // Tab and clicks do not move the focus here, but the shortcut from "&D" still works.
    d_->setFocusPolicy(Qt::NoFocus);
    d_->setFixedSize(d_->fontMetrics().horizontalAdvance("DD") + 8,
                     d_->fontMetrics().height() + 6);
    connect(d_, &QPushButton::clicked, this, [this] {
        // The flag is set before done(), so code that runs while the dialog closes already sees
        // the request.
        engineCheck_ = true;
        done(EngineCheckResult);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(d_, 0, Qt::AlignLeft | Qt::AlignBottom);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    // Mirrors the tiny button so OK stays in the middle.
    buttons->addSpacing(d_->width());

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(16, 18, 16, 10);
    main->setSpacing(6);
    main->addWidget(product);
    main->addWidget(version);
    main->addSpacing(8);
    main->addWidget(tagline);
    main->addSpacing(6);
    main->addWidget(line);
    main->addSpacing(6);
    main->addWidget(maker);
    main->addWidget(copyright);
    main->addSpacing(12);
    main->addLayout(buttons);

    // Room for the longest line; the height follows the wrapped text.
    setFixedWidth(360);
    // The style must have given the labels their final fonts before the layout is measured, or the
    // height below could be wrong.
    ensurePolished();
    main->activate();
    // The tagline wraps, so the height depends on the width, which is why the width is fixed
    // first.
    setFixedHeight(main->hasHeightForWidth() ? main->totalHeightForWidth(width())
                                             : main->totalSizeHint().height());
}

void TAboutBox::showEvent(QShowEvent* event) {
    // Every showing starts without a request.
    engineCheck_ = false;
    // Centring happens at the first showing only, so a box the user has moved stays where it was
    // put. With a parent the placing is left to Qt.
    if (!centred_) {
        centred_ = true;
        if (!parentWidget()) CenterOnScreen(this);
    }
    QDialog::showEvent(event);
}

}  // namespace kx::ui
