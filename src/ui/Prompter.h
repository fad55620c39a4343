// Every question and message box the windows show goes through one object,
// so tests can answer them without a person at the keyboard.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace kx::ui {

class Prompter {
public:
    enum class Answer { Yes, No, Cancel, Ok };
    // The icon of a plain message: information, or the error icon for a
    // refusal or a failure.
    enum class Icon { Information, Critical };

    virtual ~Prompter() = default;
    // The error box (TErrorForm): beep, caption "ERROR", first line in dark
    // red, the second wrapped, the instruction beside OK.
    virtual void ShowError(QWidget* parent, const QString& first, const QString& second,
                           const QString& instruction) = 0;
    // A plain message box with OK (with or without a beep first).
    virtual void Message(QWidget* parent, const QString& text, bool beep, Icon icon) = 0;
    void Message(QWidget* parent, const QString& text, bool beep) {
        Message(parent, text, beep, Icon::Information);
    }
    // The same box for what went wrong or was refused: the error icon.
    void ErrorMessage(QWidget* parent, const QString& text, bool beep) {
        Message(parent, text, beep, Icon::Critical);
    }
    // A confirmation with Yes and No, after a beep.
    virtual Answer AskYesNo(QWidget* parent, const QString& text) = 0;
    // A confirmation with Yes, No and Cancel, after a beep.
    virtual Answer AskYesNoCancel(QWidget* parent, const QString& text) = 0;
    // The name entry dialog (TSiteEntryFrm) with its caption; nothing on
    // Cancel.
    virtual std::optional<QString> AskName(QWidget* parent, const QString& caption) = 0;
    // A file-open dialog; nothing on Cancel.
    virtual std::optional<QString> OpenFile(QWidget* parent, const QString& title,
                                            const QString& filter, const QString& defaultExt) = 0;
    // A file-save dialog; nothing on Cancel. A prompter without one (the
    // screenshots') answers Cancel.
    virtual std::optional<QString> SaveFile(QWidget*, const QString& /*title*/, const QString& /*filter*/,
                                            const QString& /*defaultExt*/) {
        return std::nullopt;
    }
    // A passphrase typed without echo, after `text`; nothing on Cancel. A
    // prompter without one (the screenshots') answers Cancel.
    virtual std::optional<QString> AskPassphrase(QWidget*, const QString& /*text*/) { return std::nullopt; }
    // The short system beep of a refused key.
    virtual void Beep() = 0;
};

// The prompter in use; the real dialogs unless a test installed its own.
Prompter& Prompt();
// Installs a prompter (nullptr: back to the real dialogs). Not owned.
void SetPrompter(Prompter* prompter);

// The hour-glass cursor for the whole program while the object lives.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Shows a core result's message as an error box when it failed; true when ok.
bool Check(QWidget* parent, bool ok, const std::string& message);

}  // namespace kx::ui
