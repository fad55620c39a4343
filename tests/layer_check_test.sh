#!/bin/sh
# The layer check itself: a clean tree passes, and each kind of wrong include
# is refused with the file and line named.
set -u
CHECK="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

rules() {
    cat > "$tmp/rules.txt" <<'RULES'
platform:  | curl/
engines: platform | 
keyring: platform | QtCore/ qt6keychain/
ui: engines platform | Q
RULES
}

tree() {
    rules
    rm -rf "$tmp/src"
    mkdir -p "$tmp/src/platform" "$tmp/src/engines" "$tmp/src/ui" "$tmp/src/keyring"
    printf '#include "platform/A.h"\n#include <QtCore/QTimer>\n#include <qt6keychain/keychain.h>\n' > "$tmp/src/keyring/K.cpp"
    printf '#include "platform/A.h"\n#include <curl/curl.h>\n#include <vector>\n' > "$tmp/src/platform/A.cpp"
    printf '#include "engines/B.h"\n#include "platform/A.h"\n' > "$tmp/src/engines/B.cpp"
    printf '#include "ui/C.h"\n#include "engines/B.h"\n#include <QWidget>\n#include "C.moc"\n' > "$tmp/src/ui/C.cpp"
}

expect() {  # expect <0|1> <text wanted in the output or ""> <what>
    out=$(/usr/bin/python3 "$CHECK" "$tmp/rules.txt" "$tmp/src" 2>&1)
    rc=$?
    if [ "$rc" -ne "$1" ]; then
        echo "FAIL ($3): exit $rc, wanted $1"; echo "$out"; fail=1; return
    fi
    if [ -n "$2" ] && ! printf '%s' "$out" | grep -qF "$2"; then
        echo "FAIL ($3): output lacks '$2'"; echo "$out"; fail=1
    fi
}

tree; expect 0 "layers ok" "a clean tree"
tree; printf '#include "ui/C.h"\n' >> "$tmp/src/engines/B.cpp"
expect 1 "engines/B.cpp:3: #include \"ui/C.h\": engines may not use ui" "an include from a higher layer"
tree; printf '#include "B.h"\n' >> "$tmp/src/engines/B.cpp"
expect 1 "engines/B.cpp:3: #include \"B.h\": a project include names its folder" "an unqualified include"
tree; printf '#include <QString>\n' >> "$tmp/src/engines/B.cpp"
expect 1 "engines may not include <QString>" "Qt outside the windows"
tree; printf '#include <curl/curl.h>\n' >> "$tmp/src/ui/C.cpp"
expect 1 "ui may not include <curl/curl.h>" "libcurl outside the platform"
tree; printf '#include <QtWidgets/QWidget>\n' >> "$tmp/src/keyring/K.cpp"
expect 1 "keyring may not include <QtWidgets/QWidget>" "the keyring layer beyond QtCore"
tree; printf '#include <qt6keychain/keychain.h>\n' >> "$tmp/src/engines/B.cpp"
expect 1 "engines may not include <qt6keychain/keychain.h>" "the keychain outside the keyring layer"
tree; sed -i 's/^engines: platform | $/engines: platform | Q/' "$tmp/rules.txt"
expect 1 "engines: may not declare the Qt headers Q" "a core layer that declares Qt"
tree; sed -i 's|QtCore/ qt6keychain/|QtCore/ qt6keychain/ QtNetwork/|' "$tmp/rules.txt"
expect 1 "keyring: may not declare the Qt headers QtNetwork/" "the keyring layer that declares more of Qt"
tree; mkdir -p "$tmp/src/extra"; printf '\n' > "$tmp/src/extra/D.h"
expect 1 "the folder extra/ is no declared layer" "an undeclared folder"

[ "$fail" -eq 0 ] && echo "layer check refuses every wrong include"
exit "$fail"
