/*
 * Builds a fixed-size modal dialog that collects one find text and one replacement variable and
 * decides whether the pair is worth acting on. Both lists are filled from the same variable table,
 * but the find box also takes typed text while the replacement box is held to its list by an event
 * filter. Pressing Replace stores the verdict first and then closes the dialog, so the caller
 * reads the verdict and the two texts afterwards. No script is touched here.
 */
#include "ui/MassChangeForm.h"
#include "ui/FormParts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "expansion/EngineCheck.h"

namespace kx::ui {

namespace {

// Fills the list from kVariableList in table order, so both boxes open on the same first entry.
// Pressing Replace straight away therefore compares "%COMPNAME%" with itself, which does not count
// as a confirmed change.
QComboBox* NewCombo(QWidget* parent, const char* name, bool editable, const QString& tip) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(editable);
    combo->setMaxVisibleItems(20);
    combo->setToolTip(tip);
    for (const auto& entry : kVariableList) combo->addItem(QString::fromUtf8(entry.variable));
    combo->setCurrentIndex(0);  // "%COMPNAME%"
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

}  // namespace

TMassChangeFrm::TMassChangeFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("MassChangeFrm");
    setWindowTitle("Mass Change In All Scripts");
    setModal(true);
    FixedDialogFlags(this);

    auto* label1 = new QLabel("Change Any Vars Found of:", this);
    label1->setObjectName("Label1");
    from_ = NewCombo(this, "ComboFrom", true,
                     "The text to look for in every script; pick a variable or type any text");
    // Variables are matched exactly as written.
    from_->setInsertPolicy(QComboBox::NoInsert);
    label1->setBuddy(from_);

    auto* label2 = new QLabel("To:", this);
    label2->setObjectName("Label2");
    to_ = NewCombo(this, "ComboTo", false, "The variable that takes its place");
    // The open drop-down list is a widget of its own that receives its own key presses, so the
    // filter has to sit on the view as well as on the closed box.
    to_->installEventFilter(this);
    to_->view()->installEventFilter(this);
    label2->setBuddy(to_);

    replace_ = new QPushButton("Replace", this);
    replace_->setObjectName("ReplaceBtn");
    replace_->setDefault(true);
    replace_->setToolTip("Replace the text in every script file of every site");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    cancel_->setToolTip("Close without changing anything");
    connect(replace_, &QPushButton::clicked, this, &TMassChangeFrm::ReplaceBtnClick);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->addWidget(label1, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(from_, 0, 1);
    grid->addWidget(label2, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(to_, 1, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(replace_);
    buttons->addWidget(cancel_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(12);
    main->addLayout(grid);
    main->addLayout(buttons);
    // The style must be applied and the layout activated before the size hint is read; otherwise
    // the fixed size could be taken from unstyled fonts and cut the contents off.
    ensurePolished();
    main->activate();
    setFixedSize(main->totalSizeHint());
}

QString TMassChangeFrm::FindText() const { return from_->currentText(); }

QString TMassChangeFrm::ReplaceText() const { return to_->currentText(); }

// The dialog is accepted even when the pair is refused, so a caller must test Confirmed() and not
// the dialog result. Cancel leaves confirmed_ at its initial false. The buttons are not enabled
// again, which makes one dialog object good for one Replace.
void TMassChangeFrm::ReplaceBtnClick() {
    confirmed_ = MassChangeConfirmed(FindText().toStdString(), ReplaceText().toStdString());
    replace_->setEnabled(false);
    cancel_->setEnabled(false);
    accept();
}

bool TMassChangeFrm::eventFilter(QObject* watched, QEvent* event) {
    // Typed characters never reach the replacement list, so its value can
    // only be one of the variables; the arrow keys still move through it.
    if ((watched == to_ || watched == to_->view()) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The test is on the text a key produces, not on its code: "a" or a space is swallowed,
        // while Down has no text and Enter gives a control character, so both go on to normal
        // handling.
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint()) return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx::ui
