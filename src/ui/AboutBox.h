// The about box. Its tiny "&D" button (Alt+D) closes it and asks the main
// window for the engine check dialog.
#pragma once

#include <QDialog>

class QPushButton;

namespace kx::ui {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The exec() result of a close by "&D".
    static constexpr int EngineCheckResult = QDialog::Accepted + 1;

    explicit TAboutBox(QWidget* parent = nullptr);

    bool EngineCheckRequested() const { return engineCheck_; }

    QPushButton* OkBtn() const { return ok_; }
    QPushButton* DBtn() const { return d_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* ok_ = nullptr;
    QPushButton* d_ = nullptr;
    bool engineCheck_ = false;
    bool centred_ = false;
};

}  // namespace kx::ui
