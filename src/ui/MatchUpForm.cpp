/*
 * Lays out one edit field per translated value, in titled boxes spread over two columns, and
 * copies a whole set of translations into and out of those fields. A single running index ties the
 * group table, the key table and the field array together, so position alone decides which value a
 * field stands for. The caller fills the fields before showing the dialog and reads them back
 * after it is accepted.
 */
#include "ui/MatchUpForm.h"
#include "ui/FormParts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace kx::ui {

namespace {

// The values by the App Info field they belong to, in key order.
struct FieldGroup {
    // A group owns the next count entries of kFieldTranslationKeys; column is 0 for the left side
    // and 1 for the right.
    const char* title;
    std::size_t count;
    int column;
};
// The order must follow the key table, since no key is named here. The counts 4, 4, 6 and 4 give
// the groups the indexes 0-3, 4-7, 8-13 and 14-17.
constexpr FieldGroup kGroups[] = {
    {"Platform(s)", 4, 0},
    {"Submitted By", 4, 0},
    {"Status", 6, 1},
    {"Install/Uninstall", 4, 1},
};

}  // namespace

TMatchUpFrm::TMatchUpFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("MatchUpFrm");
    setWindowTitle("Field Translations");
    setModal(true);
    FixedDialogFlags(this);

    std::array<QVBoxLayout*, 2> columns = {new QVBoxLayout, new QVBoxLayout};
    std::array<std::vector<QLabel*>, 2> labels;
    // Runs on across the groups and is not reset: the third row of "Status" is row 2 in its own
    // grid but index 4 + 4 + 2 = 10 in the keys and in fields_.
    std::size_t next = 0;
    for (const FieldGroup& group : kGroups) {
        auto* box = new QGroupBox(group.title, this);
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(5);
        for (std::size_t row = 0; row < group.count; ++row, ++next) {
            auto* edit = new QLineEdit(box);
            edit->setObjectName(kFieldTranslationKeys[next].key);
            edit->setMinimumWidth(170);
            auto* label =
                new QLabel(QString::fromUtf8(kFieldTranslationKeys[next].value) + ":", box);
            label->setBuddy(edit);
            grid->addWidget(label, static_cast<int>(row), 0);
            grid->addWidget(edit, static_cast<int>(row), 1);
            fields_[next] = edit;
            labels[group.column].push_back(label);
        }
        grid->setColumnStretch(1, 1);
        columns[group.column]->addWidget(box);
    }
    // Stops the build when the counts and the key table drift apart, as too many rows would run
    // past fields_ and too few would leave null pointers in it. A further group must be added to
    // this sum as well.
    static_assert(kGroups[0].count + kGroups[1].count + kGroups[2].count + kGroups[3].count ==
                  kFieldTranslationCount);
    // The fields of one column line up across its boxes.
    for (auto& column : labels) {
        int widest = 0;
        for (auto* l : column) widest = std::max(widest, l->sizeHint().width());
        for (auto* l : column) l->setMinimumWidth(widest);
    }
    // The columns hold 8 and 10 rows, so the stretch takes up the spare height below the boxes.
    for (auto* c : columns) c->addStretch(1);
    auto* body = new QHBoxLayout;
    body->setSpacing(10);
    body->addLayout(columns[0], 1);
    body->addLayout(columns[1], 1);

    auto* hint = new QLabel("How this site names each value of the application's lists:", this);

    ok_ = new QPushButton("&Ok", this);
    ok_->setObjectName("OkBtn");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(14, 12, 14, 12);
    main->setSpacing(10);
    main->addWidget(hint);
    main->addLayout(body);
    main->addLayout(buttons);
    ensurePolished();
    main->activate();
    setFixedSize(main->totalSizeHint());
}

void TMatchUpFrm::SetTranslations(const FieldTranslations& translations) {
    for (std::size_t i = 0; i < kFieldTranslationCount; ++i)
        fields_[i]->setText(QString::fromStdString(translations[i]));
}

// Returns the text as it stands in the fields, untrimmed and with empty fields kept as empty
// strings.
FieldTranslations TMatchUpFrm::Translations() const {
    FieldTranslations out;
    for (std::size_t i = 0; i < kFieldTranslationCount; ++i)
        out[i] = fields_[i]->text().toStdString();
    return out;
}

}  // namespace kx::ui
