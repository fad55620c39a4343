// Protects or reveals one text with the per-user store and the desktop
// keyring wired as the programs wire them, for keyring_test.sh.
//   keyring_probe STORE protect TEXT   prints the protected value
//   keyring_probe STORE reveal VALUE   prints the text
#include <cstring>
#include <iostream>
#include <string>

#include "keyring/DesktopKeyring.h"
#include "platform/SecretBox.h"
#include "platform/UserSettingsStore.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "protect") != 0 && std::strcmp(argv[2], "reveal") != 0)) {
        std::cerr << "usage: keyring_probe STORE protect|reveal TEXT\n";
        return 64;
    }
    kx::DesktopKeyring keyring;
    kx::UserSettingsStore store(argv[1]);
    kx::SecretBox box(store, &keyring);
    std::string out;
    const kx::Status st = std::strcmp(argv[2], "protect") == 0 ? box.Protect(argv[3], out)
                                                               : box.Reveal(argv[3], out);
    if (!st) {
        std::cerr << "keyring_probe: " << st.message << "\n";
        return 1;
    }
    std::cout << out << "\n";
    return 0;
}
