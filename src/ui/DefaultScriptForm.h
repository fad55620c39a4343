// The default scripts: three ready-made script texts kept in the data
// directory (FTP, new e-mail, update e-mail), their editor, and their loading
// into a site's script field.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "engines/SiteDefinition.h"
#include "ui/AppState.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kx::ui {

// Caption "Default Script:": the heading HeadLbl, DefaultScriptMemo and
// SaveBtn "Save Script". The file is read when the editor is made.
class TDefaultScriptFrm : public QDialog {
    Q_OBJECT
public:
    // The kinds: 0 FTP, 1 new e-mail, 2 update e-mail.
    static constexpr int kFtp = 0;
    static constexpr int kEmailNew = 1;
    static constexpr int kEmailUpdate = 2;

    // Any other kind counts as FTP.
    TDefaultScriptFrm(AppState& state, int kind, QWidget* parent = nullptr);

    // Creates the editor for one kind, shows it modally and destroys it.
    static void Edit(AppState& state, int kind, QWidget* parent);

    // A site builder "Default Script" button: asks "Sure you want to do
    // this?" and gives the default script as the field shows it, or nothing
    // on No or when the file cannot be read (that error is shown).
    static std::optional<QString> LoadDefaultScript(AppState& state, int kind,
                                                    QWidget* parent = nullptr);

    // The kind whose default fills a script of a site (-1 for the HTTP
    // scripts, which have none).
    static int KindOf(kx::ScriptKind script);
    // "FTP_DEF_SCRIPT.SCP", "EMAIL_DEF_SCRIPT_NEW.SCP", "EMAIL_DEF_SCRIPT_UPDATE.SCP".
    static QString FileName(int kind);
    // "Default FTP Script", "Default NEW EMAIL Script", "Default UPDATE EMAIL Script".
    static QString Heading(int kind);
    static QString PathOf(const AppState& state, int kind);

    int Kind() const { return kind_; }
    const QString& Path() const { return path_; }

    // Writes the memo's lines and closes; a write that fails is shown and
    // keeps the editor open.
    void SaveBtnClick();

    QLabel* HeadLbl() const { return head_; }
    QPlainTextEdit* DefaultScriptMemo() const { return memo_; }
    QPushButton* SaveBtn() const { return save_; }

private:
    int kind_ = kFtp;
    QString path_;
    QLabel* head_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace kx::ui
