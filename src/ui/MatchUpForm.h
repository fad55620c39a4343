// The field translations dialog: how the current site spells each of the
// eighteen fixed values of the application's list fields.
#pragma once

#include <QDialog>
#include <array>

#include "engines/SiteDefinition.h"

class QLineEdit;
class QPushButton;

namespace kx::ui {

// Caption "Field Translations": one field per translated value, in the
// order of kFieldTranslationKeys, each labelled with the value and named
// after its key, and the button "&Ok".
class TMatchUpFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMatchUpFrm(QWidget* parent = nullptr);

    void SetTranslations(const FieldTranslations& translations);
    FieldTranslations Translations() const;

    QLineEdit* Field(std::size_t index) const { return fields_[index]; }
    QPushButton* OkBtn() const { return ok_; }

private:
    std::array<QLineEdit*, kFieldTranslationCount> fields_{};
    QPushButton* ok_ = nullptr;
};

}  // namespace kx::ui
