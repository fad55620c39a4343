// The engine check: every script file of every site expanded in check mode,
// the failing ones listed, opened, edited and saved, and the mass change
// over all of them.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

#include "ui/AppState.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx::ui {

// Caption "Engine Checker", no close box: ExitBtn is the way out. ErrorList
// holds one entry per failing script (site, "Error! -> [NAME]", file path);
// EditMemo and FileNameEdit show the script of the selected entry, its
// failing line selected and in view.
class TEngineCheckFrm : public QDialog {
    Q_OBJECT
public:
    // Entry columns are joined with this sign in Entries().
    static constexpr QChar kColumnSeparator = QChar(u'\u00B1');  // "±"

    explicit TEngineCheckFrm(AppState& state, QWidget* parent = nullptr);

    // Creates the dialog, shows it modally and destroys it.
    static void Open(AppState& state, QWidget* parent);

    // Every ErrorList entry as its three columns joined with "±".
    QStringList Entries() const;

    // The handlers of the buttons.
    void BeginCheckBtnClick();
    void LoadScriptBtnClick();  // also a double-click on ErrorList; reloads
    void SaveScriptBtnClick();
    void MassChangeBtnClick();

    QPlainTextEdit* EditMemo() const { return memo_; }
    QTreeWidget* ErrorList() const { return errors_; }
    QLabel* LoadPanel() const { return loadPanel_; }
    QLineEdit* FileNameEdit() const { return fileName_; }
    QPushButton* BeginCheckBtn() const { return begin_; }
    QPushButton* LoadScriptBtn() const { return load_; }
    QPushButton* SaveScriptBtn() const { return save_; }
    QPushButton* MassChangeBtn() const { return massChange_; }
    QPushButton* ExitBtn() const { return exit_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Busy;
    void ShowLoadPanel(bool shown);
    void FitColumns();
    void CurrentEntryChanged(QTreeWidgetItem* now, QTreeWidgetItem* before);
    // Shows the entry's script with its failing line marked.
    void OpenEntry(const QTreeWidgetItem& item);
    void MarkErrorLine();
    // Saves the script shown; false (after the error box) when it failed.
    [[nodiscard]] bool SaveOpenScript();
    std::vector<std::string> Sites() const;

    AppState& state_;
    QString findText_;
    QString replaceText_;

    QTreeWidget* errors_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QLabel* loadPanel_ = nullptr;
    QPushButton* begin_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* massChange_ = nullptr;
    QPushButton* exit_ = nullptr;
};

}  // namespace kx::ui
