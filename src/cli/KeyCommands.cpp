// key export FILE / key import FILE, and KESTRIX_KEY_FILE: the password key
// carried from one computer or account to another, sealed with a passphrase
// that never appears on the command line.
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

#include "cli/Command.h"
#include "keyring/DesktopKeyring.h"
#include "platform/KeyFile.h"
#include "platform/SecretBox.h"
#include "platform/UserSettingsStore.h"

namespace kxcli {

namespace {

constexpr const char* kPassphraseVariable = "KESTRIX_KEY_PASSPHRASE";

// Wipes its text on every way out of a scope, early returns included. Keep passphrases in one of
// these and pass the text by reference, since a plain string copy would not be wiped.
struct Secret {
    std::string text;
    ~Secret() { kx::WipeSecret(text); }
};

// One line from the terminal with echo off.
kx::Status AskTerminal(int tty, const std::string& prompt, std::string& out) {
    out.clear();
    termios before{};
    const bool isTerminal = ::tcgetattr(tty, &before) == 0;
    // ReadPassphrase compares with this exact message to give fuller advice, so the two texts must
    // change together.
    if (!isTerminal) return kx::Status::Error("no terminal");
    termios quiet = before;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // With ECHO off the newline alone is still echoed, so the next output starts on a fresh line
    // after Enter.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH drops input typed before echo went off, so stray earlier keys do not become part
    // of the passphrase.
    if (::write(tty, prompt.data(), prompt.size()) < 0 || ::tcsetattr(tty, TCSAFLUSH, &quiet) != 0)
        return kx::Status::Error("the terminal cannot be used");
    // Reads byte by byte until a newline, the end of input or an error. The end of input is no
    // error: what was typed so far is the answer.
    char c = 0;
    ssize_t got = 0;
    while ((got = ::read(tty, &c, 1)) == 1 && c != '\n') out += c;
    (void)::tcsetattr(tty, TCSAFLUSH, &before);
    // Checked only after the terminal has its former settings back, so a failed read does not
    // leave echo off.
    if (got < 0) return kx::Status::Error("the terminal cannot be read");
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return kx::Status::Ok();
}

// The passphrase from KESTRIX_KEY_PASSPHRASE, else asked on the terminal
// (twice when `confirm`, so a typing slip cannot lock the key away).
kx::Status ReadPassphrase(bool confirm, std::string& out) {
    out.clear();
    // The variable wins over the terminal and is not confirmed. Set but empty is an error, not a
    // reason to ask, so a script with a blank value fails instead of waiting at a prompt.
    if (const char* env = std::getenv(kPassphraseVariable)) {
        if (!*env) return kx::Status::Error(std::string(kPassphraseVariable) + " is set but empty");
        out = env;
        return kx::Status::Ok();
    }
    // Opens the terminal directly instead of using stdin, so the prompt works while stdin or
    // stdout is redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const kx::Status none = kx::Status::Error(
        std::string("no passphrase: run on a terminal, or set ") + kPassphraseVariable);
    if (tty < 0) return none;
    kx::Status st = AskTerminal(tty, "Passphrase for the key file: ", out);
    if (st && confirm) {
        Secret again;
        st = AskTerminal(tty, "The same passphrase again: ", again.text);
        if (st && again.text != out) st = kx::Status::Error("the two passphrases differ; nothing was written");
    }
    ::close(tty);
    // Also reached when the two entries differ, so the first one is wiped before the error goes
    // back.
    if (!st) {
        kx::WipeSecret(out);
        return st.message == "no terminal" ? none : st;
    }
    return kx::Status::Ok();
}

int KeyExportImport(const Options& o) {
    if (o.args.size() != 3 || (o.args[1] != "export" && o.args[1] != "import"))
        return Usage("key takes export FILE or import FILE");
    const bool exporting = o.args[1] == "export";
    const std::string& path = o.args[2];
    // The key is the user's, wherever the desktop program keeps it: the
    // same wiring as every other command.
    kx::DesktopKeyring keyring;
    kx::UserSettingsStore store;
    kx::SecretBox box(store, &keyring);
    // Must come before UsesGivenKeys and before the export, as it may put the keys of
    // KESTRIX_KEY_FILE into the box. If KESTRIX_KEY_PASSPHRASE is set, that one passphrase both
    // opens this file and seals an exported one.
    if (int rc = UseKeyFileFromEnvironment(box)) return rc;
    // Refused before a passphrase for FILE is asked for. An export goes on with the given keys.
    if (!exporting && box.UsesGivenKeys()) {
        std::cerr << "kestrix-cli: KESTRIX_KEY_FILE is set: unset it to import a key for good\n";
        return 1;
    }
    Secret passphrase;
    // The flag doubles as confirm: sealing asks twice, opening once, as a slip there can simply be
    // tried again.
    if (kx::Status st = ReadPassphrase(exporting, passphrase.text); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    if (exporting) {
        if (kx::Status st = kx::ExportKeyFile(box, path, passphrase.text); !st) {
            std::cerr << "kestrix-cli: " << st.message << "\n";
            return 1;
        }
        std::cout << "The password key is written to " << path
                  << ", sealed with the passphrase. Keep the file and the passphrase apart from the "
                     "workspace's backup.\n";
        return 0;
    }
    std::string summary;
    if (kx::Status st = kx::ImportKeyFile(box, path, passphrase.text, summary); !st) {
        std::cerr << "kestrix-cli: " << st.message << "\n";
        return 1;
    }
    std::cout << summary << "\n";
    return 0;
}

}  // namespace

Command KeyCommand() {
    Command c;
    c.name = "key";
    c.arguments = "(export | import) FILE";
    c.summary = "moves the password key to another computer";
    c.description =
        "key export FILE writes the key of the stored passwords to the new file FILE, sealed with a "
        "passphrase (asked on the terminal, or taken from KESTRIX_KEY_PASSPHRASE).\n"
        "key import FILE takes the key of FILE, so passwords stored with it on another computer or "
        "account can be read here; a key in use here stays and keeps opening what it stored.";
    // The key is the user's, not a workspace's: no workspace is needed.
    c.access = [](const Options&) { return Access::None; };
    c.run = [](Invocation& in) { return KeyExportImport(in.options); };
    return c;
}

// Returns 0 both when the variable is not set and when its key file was taken, else an exit status
// the caller can return as it is.
int UseKeyFileFromEnvironment(kx::SecretBox& box) {
    const char* file = std::getenv("KESTRIX_KEY_FILE");
    if (!file) return 0;
    if (!*file) {
        std::cerr << "kestrix-cli: KESTRIX_KEY_FILE is set but empty: name a key file or unset it\n";
        return kExitUsage;
    }
    Secret passphrase;
    // Asked once, because the file already exists. A failure here skips UseKeyFile, and both kinds
    // of error share the message below.
    kx::Status st = ReadPassphrase(false, passphrase.text);
    if (st) st = kx::UseKeyFile(box, file, passphrase.text);
    if (!st) {
        std::cerr << "kestrix-cli: KESTRIX_KEY_FILE: " << st.message << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kxcli
