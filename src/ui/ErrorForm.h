// The error box of the whole program, and the small helpers the dialogs and
// the prompter share.
#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace kx::ui {

// The text shown beside OK when the caller gives no instruction.
inline constexpr const char* kDefaultInstruction = "Please click OK to continue...";

// Caption "ERROR", modal and above every other window, centred on the
// screen: the first line in dark red, the second wrapped under it, the
// instruction beside the single OK button. Beeps when it appears.
class TErrorForm : public QDialog {
    Q_OBJECT
public:
    TErrorForm(QWidget* parent, const QString& first, const QString& second,
               const QString& instruction);

    QLabel* FirstLine() const { return first_; }
    QLabel* SecondLine() const { return second_; }
    QLabel* Instruction() const { return instruction_; }
    QPushButton* OkBtn() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* first_ = nullptr;
    QLabel* second_ = nullptr;
    QLabel* instruction_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool beeped_ = false;
};

// Moves a top-level window to the middle of its screen's free area.
void CenterOnScreen(QWidget* window);

// The file-open helpers of the prompter, apart so they can be checked alone.
//
// A filter in the Windows form "Programs|*.ZIP;*.EXE|All files|*.*" becomes
// Qt's "Programs (*.ZIP *.EXE *.zip *.exe);;All files (*.*)". Windows matches
// names without regard to case, so every pattern gets its lower- and
// upper-case twins.
QString ConvertFileFilter(const QString& windowsFilter);
// Adds the default extension ("zip" or ".zip") to a chosen name without one,
// unless a file of exactly that name exists (then it was picked as it is).
QString WithDefaultExtension(const QString& path, const QString& defaultExt);

// Where the desktop program tells which of several files whose names differ
// only in letter case it used. Until ShowFileCaseNoticesOver, each notice
// joins `startupNotes` (shown with the other start-up notes, in one box);
// afterwards each is shown over `window` in a box of its own, from whatever
// thread it comes. `startupNotes` must outlive the first call of the second.
void CollectFileCaseNotices(std::vector<std::string>& startupNotes);
void ShowFileCaseNoticesOver(QWidget* window);

}  // namespace kx::ui
