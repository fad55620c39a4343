// A prompter for window tests: records every question and message, and
// answers from queues the test fills (a question without a queued answer
// fails the test and gets Cancel or nothing).
#pragma once

#include <QStringList>
#include <QTest>
#include <deque>
#include <optional>

#include "ui/Prompter.h"

// GCC 12 takes the copy of an optional QString below for a read of
// uninitialised memory wherever it inlines it; it is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace kxtest {

class ScriptedPrompter : public kx::ui::Prompter {
public:
    ScriptedPrompter() { kx::ui::SetPrompter(this); }
    ~ScriptedPrompter() override { kx::ui::SetPrompter(nullptr); }

    // Everything shown, in order: "ERROR: first | second", "MESSAGE: text",
    // "ASK: text", "NAME: caption", "OPEN: title | filter | ext",
    // "SAVE: title | filter | ext", "PASSPHRASE: text", "BEEP". `files`
    // answers both file dialogs, `passphrases` the passphrase questions.
    QStringList shown;
    // The texts of the messages shown with the error icon (each is in
    // `shown` as a "MESSAGE: " too).
    QStringList critical;
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> names;
    std::deque<std::optional<QString>> files;
    std::deque<std::optional<QString>> passphrases;

    void ShowError(QWidget*, const QString& first, const QString& second, const QString&) override {
        shown << "ERROR: " + first + " | " + second;
    }
    using kx::ui::Prompter::Message;
    void Message(QWidget*, const QString& text, bool, Icon icon) override {
        shown << "MESSAGE: " + text;
        if (icon == Icon::Critical) critical << text;
    }
    Answer AskYesNo(QWidget*, const QString& text) override { return Next(text); }
    Answer AskYesNoCancel(QWidget*, const QString& text) override { return Next(text); }
    std::optional<QString> AskName(QWidget*, const QString& caption) override {
        shown << "NAME: " + caption;
        if (names.empty()) {
            QTest::qFail(qPrintable("unexpected name dialog " + caption), __FILE__, __LINE__);
            return std::nullopt;
        }
        auto n = names.front();
        names.pop_front();
        return n;
    }
    std::optional<QString> OpenFile(QWidget*, const QString& title, const QString& filter,
                                    const QString& ext) override {
        shown << "OPEN: " + title + " | " + filter + " | " + ext;
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
    std::optional<QString> SaveFile(QWidget*, const QString& title, const QString& filter,
                                    const QString& ext) override {
        shown << "SAVE: " + title + " | " + filter + " | " + ext;
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
    std::optional<QString> AskPassphrase(QWidget*, const QString& text) override {
        shown << "PASSPHRASE: " + text;
        if (passphrases.empty()) return std::nullopt;
        auto p = passphrases.front();
        passphrases.pop_front();
        return p;
    }
    void Beep() override { shown << "BEEP"; }

    // The entries that start with a prefix.
    QStringList Shown(const QString& prefix) const {
        QStringList out;
        for (const auto& s : shown)
            if (s.startsWith(prefix)) out << s;
        return out;
    }

private:
    Answer Next(const QString& text) {
        shown << "ASK: " + text;
        if (answers.empty()) {
            QTest::qFail(qPrintable("unexpected question " + text), __FILE__, __LINE__);
            return Answer::Cancel;
        }
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace kxtest

#pragma GCC diagnostic pop
