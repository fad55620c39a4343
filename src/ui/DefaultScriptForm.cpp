#include "ui/DefaultScriptForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "platform/FileCase.h"
#include "platform/Status.h"
#include "platform/TextFiles.h"
#include "ui/FormParts.h"
#include "ui/Prompter.h"
#include "workspace/Profiles.h"

namespace kx::ui {

namespace {

// The -1 that KindOf gives for a script without a default would become kFtp here, so callers have
// to test for it before using it as a kind.
int ValidKind(int kind) {
    return kind == TDefaultScriptFrm::kEmailNew || kind == TDefaultScriptFrm::kEmailUpdate
               ? kind
               : TDefaultScriptFrm::kFtp;
}

// A script file as a text field shows it: its lines, one below the other.
QString EditorText(const std::string& text) {
    QStringList lines;
    for (const auto& line : SplitLines(text)) lines << QString::fromStdString(line);
    // Breaks go between the lines and not after the last one: "a" and "b" become "a\nb".
    return lines.join('\n');
}

}  // namespace

TDefaultScriptFrm::TDefaultScriptFrm(AppState& state, int kind, QWidget* parent)
    : QDialog(parent), kind_(ValidKind(kind)), path_(PathOf(state, kind)) {
    setObjectName("DefaultScriptFrm");
    setWindowTitle("Default Script:");
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    head_ = new QLabel(Heading(kind_), this);
    head_->setObjectName("HeadLbl");
    head_->setFrameShape(QFrame::Panel);
    head_->setFrameShadow(QFrame::Raised);
    head_->setAlignment(Qt::AlignCenter);
    head_->setMargin(6);
    QFont bold = head_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    head_->setFont(bold);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("DefaultScriptMemo");
    UseFixedWidthFont(memo_);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setToolTip("The script every site starts from when you load the default");

    save_ = new QPushButton("Save Script", this);
    save_->setObjectName("SaveBtn");
    save_->setAutoDefault(false);
    save_->setToolTip("Store this default script and close");
    connect(save_, &QPushButton::clicked, this, &TDefaultScriptFrm::SaveBtnClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save_);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(8);
    main->addWidget(head_);
    main->addWidget(memo_, 1);
    main->addLayout(buttons);
    resize(560, 440);

    const std::string file = path_.toStdString();
    std::string text;
    if (!FileExists(file)) {
        // Saving creates the file, so the editor still opens, empty.
        Prompt().ShowError(parent, "Default Script File Not Found!", "", "");
    } else if (const Status loaded = LoadLinesText(file, text); Check(parent, loaded.ok, loaded.message)) {
        memo_->setPlainText(EditorText(text));
    }
}

void TDefaultScriptFrm::Edit(AppState& state, int kind, QWidget* parent) {
    TDefaultScriptFrm editor(state, kind, parent);
    editor.exec();
}

std::optional<QString> TDefaultScriptFrm::LoadDefaultScript(AppState& state, int kind,
                                                            QWidget* parent) {
    // Only a clear Yes goes on; whatever else the box returns leaves the site's script as it is.
    if (Prompt().AskYesNo(parent, "Sure you want to do this?") != Prompter::Answer::Yes)
        return std::nullopt;
    std::string text;
    const Status loaded = LoadLinesText(PathOf(state, kind).toStdString(), text);
    if (!Check(parent, loaded.ok, loaded.message)) return std::nullopt;
    // A file read as empty still gives a value, an empty text, which a caller can tell from the
    // nullopt of a refusal or a read error.
    return EditorText(text);
}

int TDefaultScriptFrm::KindOf(kx::ScriptKind script) {
    switch (script) {
        case kx::ScriptKind::FtpNew: return kFtp;
        case kx::ScriptKind::EmailNew: return kEmailNew;
        case kx::ScriptKind::EmailUpdate: return kEmailUpdate;
        default: return -1;
    }
}

QString TDefaultScriptFrm::FileName(int kind) {
    switch (ValidKind(kind)) {
        case kEmailNew: return "EMAIL_DEF_SCRIPT_NEW.SCP";
        case kEmailUpdate: return "EMAIL_DEF_SCRIPT_UPDATE.SCP";
        default: return "FTP_DEF_SCRIPT.SCP";
    }
}

QString TDefaultScriptFrm::Heading(int kind) {
    switch (ValidKind(kind)) {
        case kEmailNew: return "Default NEW EMAIL Script";
        case kEmailUpdate: return "Default UPDATE EMAIL Script";
        default: return "Default FTP Script";
    }
}

// The editor calls this once and keeps the result, so its load and its save name the same file
// even if the data directory setting changes in between.
QString TDefaultScriptFrm::PathOf(const AppState& state, int kind) {
    // The file that is there in any letter case, so a save rewrites it.
    return QString::fromStdString(ResolveCase(state.gw.DataDir, FileName(kind).toStdString()));
}

void TDefaultScriptFrm::SaveBtnClick() {
    const Status saved = SaveLinesText(path_.toStdString(), memo_->toPlainText().toStdString());
    // Returning here leaves the typed text in the memo, ready for another try.
    if (!Check(this, saved.ok, saved.message)) return;
    accept();
}

}  // namespace kx::ui
