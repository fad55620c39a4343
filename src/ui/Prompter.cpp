/*
 * Supplies the real dialogs behind the Prompter interface and the switch that lets another
 * prompter take their place. Callers go through Prompt(), which looks up the installed object at
 * every call and falls back to one shared DialogPrompter. Cancelled dialogs come back as an empty
 * optional or as an Answer, so callers need no Qt dialog codes. BusyCursor and Check are small
 * helpers for the same windows.
 */
#include "ui/Prompter.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/ErrorForm.h"
#include "ui/SiteEntryForm.h"
#include "workspace/Product.h"

namespace kx::ui {

namespace {

// Shows the real windows to the person at the keyboard.
class DialogPrompter : public Prompter {
public:
    void ShowError(QWidget* parent, const QString& first, const QString& second,
                   const QString& instruction) override {
        TErrorForm form(parent, first, second, instruction);
        form.exec();
    }

    // Any icon but Critical shows as information. This override hides the three-argument Message
    // of the base class for calls made on a DialogPrompter directly; calls through Prompter& still
    // find it.
    void Message(QWidget* parent, const QString& text, bool beep, Icon icon) override {
        if (beep) QApplication::beep();
        QMessageBox box(icon == Icon::Critical ? QMessageBox::Critical : QMessageBox::Information, kProductName,
                        text, QMessageBox::Ok, parent);
        box.exec();
    }

    Answer AskYesNo(QWidget* parent, const QString& text) override {
        return Ask(parent, text, QMessageBox::Yes | QMessageBox::No, Answer::No);
    }

    Answer AskYesNoCancel(QWidget* parent, const QString& text) override {
        return Ask(parent, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                   Answer::Cancel);
    }

    std::optional<QString> AskName(QWidget* parent, const QString& caption) override {
        return TSiteEntryFrm::Ask(parent, caption);
    }

    std::optional<QString> OpenFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& defaultExt) override {
        const QString chosen =
            QFileDialog::getOpenFileName(parent, title, QString(), ConvertFileFilter(filter));
        // Qt returns an empty string when the dialog is cancelled, and that becomes nullopt before
        // any extension is considered.
        if (chosen.isEmpty()) return std::nullopt;
        return WithDefaultExtension(chosen, defaultExt);
    }

    std::optional<QString> SaveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& defaultExt) override {
        const QString chosen =
            QFileDialog::getSaveFileName(parent, title, QString(), ConvertFileFilter(filter));
        if (chosen.isEmpty()) return std::nullopt;
        return WithDefaultExtension(chosen, defaultExt);
    }

    std::optional<QString> AskPassphrase(QWidget* parent, const QString& text) override {
        bool ok = false;
        const QString typed =
            QInputDialog::getText(parent, kProductName, text, QLineEdit::Password, QString(), &ok);
        // The ok flag, not the text, decides: OK on an empty field returns an empty string, while
        // Cancel returns nullopt.
        if (!ok) return std::nullopt;
        return typed;
    }

    void Beep() override { QApplication::beep(); }

private:
    // Escape or the close box count as the last choice offered.
    static Answer Ask(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                      Answer onClose) {
        QApplication::beep();
        QMessageBox box(QMessageBox::Question, kProductName, text, buttons, parent);
        // Enter answers Yes, whereas Escape takes the button set next: Cancel if it is offered,
        // otherwise No.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                                                                   : QMessageBox::No);
        switch (box.exec()) {
            case QMessageBox::Yes: return Answer::Yes;
            case QMessageBox::No: return Answer::No;
            case QMessageBox::Cancel: return Answer::Cancel;
            // Covers a result that is none of the three buttons, so the caller gets the answer
            // that declines: No for two buttons, Cancel for three.
            default: return onClose;
        }
    }
};

// Null means the real dialogs are in use.
Prompter* installed = nullptr;

}  // namespace

// The dialogs object is built on the first call and lasts until the program ends. The reference is
// best not kept, since a later SetPrompter changes only what the next call returns.
Prompter& Prompt() {
    static DialogPrompter dialogs;
    return installed ? *installed : dialogs;
}

// Only the pointer is stored, so an installed object must be taken out again before it is
// destroyed, or Prompt() would return a dangling reference.
void SetPrompter(Prompter* prompter) { installed = prompter; }

// Qt keeps override cursors on a stack, so nested objects are fine: the wait cursor stays until
// the outermost one is gone.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

// Returns ok unchanged, so a call can stand as the condition of an if; the message is ignored on
// success.
bool Check(QWidget* parent, bool ok, const std::string& message) {
    if (!ok)
        Prompt().ShowError(parent, "The operation could not be completed",
                           QString::fromStdString(message), QString());
    return ok;
}

}  // namespace kx::ui
