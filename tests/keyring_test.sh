#!/bin/sh
# The key of stored passwords in a real desktop keyring: a keyring daemon on
# a private session bus, and the same steps with no keyring, a keyring turned
# off, and a keyring service that never answers.
#   keyring_test.sh PROBE CLI      (the keyring_probe and kestrix-cli programs)
set -u
PROBE=${1:?the keyring_probe program}
CLI=${2:?the kestrix-cli program}
HERE=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# Inside a private session bus: one case, named by the fourth argument.
if [ "${3:-}" = "--inside" ]; then
    case "$4" in
    keyring)
        printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
        daemon=$!
        ;;
    silent)
        # Owns the keyring's bus name and never answers a call.
        /usr/bin/python3 -c '
import sys, time, dbus
bus = dbus.SessionBus()
bus.request_name("org.freedesktop.secrets")
print("up", flush=True)
time.sleep(300)' > "$T/silent.up" &
        daemon=$!
        ;;
    esac
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q 'boolean true'; do
        i=$((i + 1))
        if [ "$i" -gt 200 ]; then echo "the keyring service did not start"; kill "$daemon"; exit 1; fi
        sleep 0.1
    done
    shift 4
    "$@"
    rc=$?
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
    exit "$rc"
fi

for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done

T=$(mktemp -d)
export T
trap 'rm -rf "$T"' EXIT
# Everything the bus and the daemons it starts keep stays in here.
export HOME="$T/home" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" XDG_CACHE_HOME="$T/cache"
export XDG_RUNTIME_DIR="$T/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset KESTRIX_NO_KEYRING DISPLAY WAYLAND_DISPLAY
# The per-user store where kestrix-cli looks for it.
S="$XDG_CONFIG_HOME/Talvoro/Kestrix.ini"
. "$(dirname "$0")/shell_check.sh"
stored_key() { sed -n 's/^SecretKey=//p' "${1:-$S}" 2>/dev/null | tr -d '\r'; }
in_session() {  # in_session keyring|silent|none COMMAND...
    what=$1
    shift
    dbus-run-session -- /bin/sh "$HERE" "$PROBE" "$CLI" --inside "$what" "$@" 2>>"$T/bus.log"
}
# How many sites kestrix-cli finds with an FTP password it cannot open.
# (dry run; the notice comes before any other check). Arguments go to env.
unreadable() { env "$@" "$CLI" --workspace "$T/ws" submit Editor --dry-run 2>&1 >/dev/null | grep -c 'cannot be read'; }

# No session bus: the key is kept in the per-user store, as ever.
old=$(env -u DBUS_SESSION_BUS_ADDRESS "$PROBE" "$S" protect "hunter 2")
check "no session bus: protects" 0 $?
key=$(stored_key)
check "no session bus: the key is in the store" 64 "${#key}"
out=$(env -u DBUS_SESSION_BUS_ADDRESS "$PROBE" "$S" reveal "$old")
check "no session bus: opens again" "hunter 2" "$out"

# A workspace whose one site keeps that password as its FTP login password.
W="$T/ws"
mkdir -p "$W/sites" "$W/data" "$W/companies"
printf 'Editor\r\n' > "$W/data/Applications.dat"
printf '[APPINFO]\r\nVERSION=1.0\r\n' > "$W/data/Editor.dat"
printf 'Alpha\r\n' > "$W/sites/Sites.dat"
printf '[SETTINGS]\r\nUSE_FTP_UPLOAD=1\r\nFTP_SERVER=127.0.0.1\r\nLOGIN_NAME=me\r\nLOGIN_PASSWORD=%s\r\n' \
    "$old" > "$W/sites/Alpha.ini"
printf 'Alpha\261New\261N/A\261N/A\261Unknown\261Y\r\n' > "$W/data/Editor_SITES.dat"
check "no session bus: kestrix-cli opens the site's password" 0 "$(unreadable -u DBUS_SESSION_BUS_ADDRESS)"

# A keyring runs, but the keyring is turned off: nothing moves.
out=$(in_session keyring sh -c 'KESTRIX_NO_KEYRING=1 "$1" "$2" reveal "$3" && secret-tool search server Kestrix' \
      sh "$PROBE" "$S" "$old" 2>&1)
check "turned off: opens from the store, the keyring holds nothing" "hunter 2" "$out"
check "turned off: the key stays in the store" "$key" "$(stored_key)"

# A keyring service that never answers: the call gives up, the store serves.
out=$(in_session silent "$PROBE" "$S" reveal "$old")
check "silent keyring: opens from the store" "hunter 2" "$out"
check "silent keyring: the key stays in the store" "$key" "$(stored_key)"

# A keyring runs: the key moves there on first use, a password protected
# before the move still opens, and so does one protected after it; then
# kestrix-cli on the same desktop still opens the site's password.
out=$(in_session keyring sh -c '
    "$1" "$2" reveal "$3" || exit 1
    echo "keyring=$(secret-tool lookup server Kestrix user "SecretKey:$2")"
    new=$("$1" "$2" protect "after") || exit 1
    "$1" "$2" reveal "$new"
    "$1" "$2" reveal "$3"
    echo "cli unreadable=$("$4" --workspace "$5" submit Editor --dry-run 2>&1 >/dev/null | grep -c "cannot be read")"
    ' sh "$PROBE" "$S" "$old" "$CLI" "$T/ws")
check "keyring: the old password opens, the key is in the keyring, later ones open, so in kestrix-cli" \
      "hunter 2|keyring=$key|after|hunter 2|cli unreadable=0|" "$(printf '%s\n' "$out" | tr '\n' '|')"
check "keyring: the store no longer holds the key" "" "$(stored_key)"

# Without the keyring the moved key is out of reach: the program says so
# instead of taking the value for a password.
out=$(env -u DBUS_SESSION_BUS_ADDRESS "$PROBE" "$S" reveal "$old" 2>&1)
check "no keyring after the move: a clear message" "keyring_probe: The stored secret cannot be read|1" "$out|$?"
check "no keyring after the move: kestrix-cli says it cannot open the site's password" 1 \
      "$(unreadable -u DBUS_SESSION_BUS_ADDRESS)"

err=$(env -u DBUS_SESSION_BUS_ADDRESS "$CLI" --workspace "$T/ws" submit Editor --dry-run 2>&1 >/dev/null)
case "$err" in
*"cannot be read: the desktop keyring that holds the password key is not running or not unlocked; run Kestrix where the keyring is unlocked, or export the key there (kestrix-cli key export FILE)"*) named=yes ;;
*) named="no: $err" ;;
esac
check "no keyring after the move: the notice names the keyring and the way out" yes "$named"

# The way out: the key exported where the keyring is unlocked, then given to
# a run without a session bus; nothing is imported or written for it.
P=$(printf 'a long passphrase')
out=$(in_session keyring env KESTRIX_KEY_PASSPHRASE="$P" "$CLI" key export "$T/k.key" 2>&1)
check "keyring: key export writes the file" 0 $?
check "keyring: the key file is the owner's alone" 600 "$(stat -c %a "$T/k.key")"
before=$(cat "$S")
check "exported key given to a run without a keyring: opens the site's password" 0 \
      "$(unreadable -u DBUS_SESSION_BUS_ADDRESS KESTRIX_KEY_FILE="$T/k.key" KESTRIX_KEY_PASSPHRASE="$P")"
check "exported key given to a run: the per-user store is unchanged" "$before" "$(cat "$S")"
err=$(env -u DBUS_SESSION_BUS_ADDRESS KESTRIX_KEY_FILE="$T/k.key" KESTRIX_KEY_PASSPHRASE=wrong-passphrase \
      "$CLI" --workspace "$T/ws" sites 2>&1 >/dev/null)
check "a wrong passphrase for KESTRIX_KEY_FILE: exit 1 with the reason" \
      "1|kestrix-cli: KESTRIX_KEY_FILE: The passphrase does not open this key file (or the file was changed): $T/k.key" "$?|$err"

# The workspace copied to a fresh account without a keyring: unreadable
# until the exported key is imported; a wrong passphrase changes nothing.
F="$T/fresh"
mkdir -p "$F/home"
cp -R "$T/ws" "$F/ws"
fresh() { env -u DBUS_SESSION_BUS_ADDRESS HOME="$F/home" XDG_CONFIG_HOME="$F/config" "$@"; }
check "fresh account: the copied site's password cannot be read" 1 \
      "$(fresh "$CLI" --workspace "$F/ws" submit Editor --dry-run 2>&1 >/dev/null | grep -c 'cannot be read on this computer')"
err=$(fresh KESTRIX_KEY_PASSPHRASE=wrong-passphrase "$CLI" key import "$T/k.key" 2>&1)
check "fresh account: a wrong passphrase is refused with the reason" \
      "1|kestrix-cli: The passphrase does not open this key file (or the file was changed): $T/k.key" "$?|$err"
check "fresh account: a refused import writes no per-user file" no "$([ -e "$F/config" ] && echo yes || echo no)"
out=$(fresh KESTRIX_KEY_PASSPHRASE="$P" "$CLI" key import "$T/k.key" 2>&1)
check "fresh account: the import says so" \
      "0|The password key of $T/k.key is imported: the passwords stored with it can be read here." "$?|$out"
check "fresh account: the imported key is the exported one" "$key" "$(stored_key "$F/config/Talvoro/Kestrix.ini")"
check "fresh account: the copied site's password opens" 0 \
      "$(fresh "$CLI" --workspace "$F/ws" submit Editor --dry-run 2>&1 >/dev/null | grep -c 'cannot be read')"

# A fresh key with a keyring running goes straight to the keyring.
S2="$T/fresh.ini"
out=$(in_session keyring sh -c 'v=$("$1" "$2" protect fresh) && "$1" "$2" reveal "$v" &&
      secret-tool lookup server Kestrix user "SecretKey:$2" | wc -c' sh "$PROBE" "$S2")
check "fresh key: kept in the keyring only" "fresh|64|" "$(printf '%s\n' "$out" | tr '\n' '|')"
check "fresh key: nothing in the store" "" "$(stored_key "$S2")"

if [ "$fails" -ne 0 ]; then
    echo "--- session bus log"; cat "$T/bus.log"
    exit 1
fi
echo "the key of stored passwords is kept in the keyring and in the store as it should be"
