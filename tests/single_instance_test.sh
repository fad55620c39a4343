#!/bin/sh
# A second start of the desktop program under a real X display: it asks the
# running copy to come to the front, touches no file and ends with 0.
set -u
APP=${KESTRIX_APP:?KESTRIX_APP names the program}
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is missing"; exit 1
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# The single-instance channel lives in XDG_RUNTIME_DIR: a private one keeps
# another copy of the program on this machine from answering.
export KESTRIX_WORKSPACE="$T/ws" XDG_CONFIG_HOME="$T/config" XDG_RUNTIME_DIR="$T/run" TMPDIR="$T/tmp"
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

xvfb-run -a sh -c '
    T=$1
    "$0" 2>"$T/first.err" & first=$!
    # Wait until the first copy has prepared its workspace and listens.
    for _ in $(seq 100); do [ -d "$KESTRIX_WORKSPACE/data" ] && break; sleep 0.1; done
    sleep 1
    before=$(cd "$KESTRIX_WORKSPACE" && find . -exec stat -c "%n %s %Y" {} + | sort)
    "$0"; second=$?
    after=$(cd "$KESTRIX_WORKSPACE" && find . -exec stat -c "%n %s %Y" {} + | sort)
    # Started for another workspace: the running copy comes forward and
    # both say which workspace is open; the other one is left unmade.
    KESTRIX_WORKSPACE="$T/other" "$0" 2>"$T/other.err"; other=$?
    for _ in $(seq 50); do grep -q "started again" "$T/first.err" && break; sleep 0.1; done
    alive=1; kill -0 $first 2>/dev/null || alive=0
    kill $first; wait $first
    [ "$second" = 0 ] || { echo "second copy ended with $second"; exit 1; }
    [ "$alive" = 1 ] || { echo "the first copy was gone"; exit 1; }
    [ "$before" = "$after" ] || { echo "the second copy touched the workspace"; exit 1; }
    echo "ok: the second copy handed over and ended with 0"
    [ "$other" = 1 ] || { echo "a start for another workspace ended with $other"; exit 1; }
    grep -q "Kestrix is already running with the workspace $KESTRIX_WORKSPACE/ open and was brought to the front; $T/other/ was not opened" "$T/other.err" ||
        { echo "a start for another workspace said:"; cat "$T/other.err"; exit 1; }
    grep -q "Kestrix was started again for the workspace $T/other/, but this window has $KESTRIX_WORKSPACE/ open" "$T/first.err" ||
        { echo "the running copy said:"; cat "$T/first.err"; exit 1; }
    [ ! -e "$T/other" ] || { echo "the other workspace was made"; exit 1; }
    echo "ok: a start for another workspace named the open one, here and in the running copy"
' "$APP" "$T"
[ $? = 0 ] || exit 1

# Another local user cannot silence the program by answering on its channel
# first. Needs root (to act as a second user); the program runs as root, the
# squatter as nobody.
if [ "$(id -u)" != 0 ] || ! command -v runuser >/dev/null 2>&1; then
    echo "skip the second-user cases: not root or no runuser"; exit 0
fi
. "$(dirname "$0")/shell_check.sh"
chmod 755 "$T"
mkdir -p "$T/squat" && chown nobody "$T/squat"
chmod 1777 "$TMPDIR"
# squat SOCKET: nobody listens there and writes what each caller says to
# $T/squat/heard.
squat() {
    rm -f "$T/squat/heard" "$T/squat/ready"
    runuser -u nobody -- /usr/bin/python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1]); s.listen(8)
open(sys.argv[2] + "/ready", "w").close()
while True:
    c, _ = s.accept(); c.settimeout(2)
    try: said = c.recv(100)
    except OSError: said = b""
    with open(sys.argv[2] + "/heard", "ab") as f: f.write(b"call:" + said + b"\n")
    c.close()
' "$1" "$T/squat" & squatter=$!
    for _ in $(seq 50); do [ -e "$T/squat/ready" ] && break; sleep 0.1; done
}
# start LOG: the program in the background, as root; waits for its window
# (the workspace made and its start-up notes said).
start() {
    QT_QPA_PLATFORM=offscreen "$APP" 2>"$1" & app=$!
    for _ in $(seq 100); do grep -q "started with these problems" "$1" && break; sleep 0.1; done
    sleep 0.3
}
alive() { kill -0 "$1" 2>/dev/null && echo yes || echo no; }

# Without XDG_RUNTIME_DIR the channel's folder is $TMPDIR/kestrix-UID: one
# that nobody made first (with a socket in it) is refused, never used.
rm -rf "$KESTRIX_WORKSPACE"
runuser -u nobody -- mkdir -m 700 "$TMPDIR/kestrix-0"
squat "$TMPDIR/kestrix-0/kestrix-instance"
(unset XDG_RUNTIME_DIR; start "$T/err-a"; echo "$(alive $app)" >"$T/alive-a"; kill $app; wait $app 2>/dev/null)
kill $squatter; wait $squatter 2>/dev/null
check "a squatted private folder: the program starts" yes "$(cat "$T/alive-a")"
check "and has made its workspace" yes "$([ -d "$KESTRIX_WORKSPACE/data" ] && echo yes)"
check "and says why a second start opens a second window" 1 \
    "$(grep -c "$TMPDIR/kestrix-0 belongs to nobody" "$T/err-a")"
check "the squatter was never called" no "$([ -e "$T/squat/heard" ] && echo yes || echo no)"

# A socket of nobody's in the channel's own place (only root could put it
# there; a check of the answering peer stops it all the same): the program
# tells it nothing, takes the channel back, and a second start finds it.
squat "$T/squat/sock"
mv "$T/squat/sock" "$XDG_RUNTIME_DIR/kestrix-instance"
start "$T/err-b"
check "a stranger on the channel: the program starts" yes "$(alive $app)"
check "and names who answered" 1 "$(grep -c "A program of nobody, not a Kestrix of yours, answered on $XDG_RUNTIME_DIR/kestrix-instance" "$T/err-b")"
check "the stranger was told nothing" "call:" "$(cat "$T/squat/heard" 2>/dev/null)"
QT_QPA_PLATFORM=offscreen "$APP" 2>/dev/null
check "a second start hands over to the first and ends with 0" "0 yes" "$? $(alive $app)"
kill $app $squatter; wait $app $squatter 2>/dev/null

# A workspace folder of another user's: the window refuses it in its error
# box (said on stderr too) and makes nothing in it.
mkdir -p "$T/theirs/data" && chown -R nobody "$T/theirs"
KESTRIX_WORKSPACE="$T/theirs" QT_QPA_PLATFORM=offscreen "$APP" 2>"$T/err-c" & app=$!
for _ in $(seq 100); do [ -s "$T/err-c" ] && break; sleep 0.1; done
check "another user's workspace: refused with its owner named" 1 \
    "$(grep -c "The workspace folder $T/theirs belongs to nobody" "$T/err-c")"
check "and the box waits for the user" yes "$(alive $app)"
check "nothing made in it" data "$(ls "$T/theirs")"
kill $app; wait $app 2>/dev/null
[ "$fails" -eq 0 ]
