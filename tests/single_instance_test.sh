#!/bin/sh
# A second start of the desktop program under a real X display: it asks the
# running copy to come to the front, touches no file and ends with 0.
set -u
APP=${KESTRIX_APP:?KESTRIX_APP names the program}
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is missing"; exit 1
fi

# The test's copies talk on a channel of their own, never on the one of the
# user's Kestrix open on this desktop: the program keeps the channel in
# XDG_RUNTIME_DIR, else in TMPDIR, so both point into the test's folder.
keep_channel_apart() {  # keep_channel_apart DIR
    export XDG_RUNTIME_DIR="$1/run" TMPDIR="$1/tmp"
    mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Run in a mount namespace of its own (see the last case): a stand-in for the
# user's own copy listens on the channel a start from the caller's
# environment uses; the folder is covered by an empty one first, so a real
# copy's channel there is neither seen nor touched.
beside_the_users_copy() {  # CALLER_XDG_RUNTIME_DIR CALLER_TMPDIR (either may be empty)
    . "$(dirname "$0")/shell_check.sh"
    caller_xdg=$1 caller_tmp=$2 uid=$(id -u)
    # The folder the program picks: XDG_RUNTIME_DIR when it is a private
    # folder of this user's, else TMPDIR (or /tmp) with kestrix-UID.
    runtime=""
    if [ -n "$caller_xdg" ] && [ -d "$caller_xdg" ] && [ ! -L "$caller_xdg" ] &&
       [ "$(stat -c %u "$caller_xdg")" = "$uid" ] && [ $((0$(stat -c %a "$caller_xdg") & 077)) = 0 ]; then
        runtime=$caller_xdg
        mount -t tmpfs -o mode=0700 tmpfs "$runtime" || exit 1
        channel=$runtime/kestrix-instance
    else
        # Only the private folder is covered: the program under test may
        # itself live under TMPDIR (a build in /tmp).
        private=${caller_tmp:-/tmp}/kestrix-$uid
        if [ ! -e "$private" ]; then mkdir -m 700 "$private" || exit 1; made=$private; fi
        mount -t tmpfs -o mode=0700 tmpfs "$private" || exit 1
        channel=$private/kestrix-instance
    fi
    U=$(mktemp -d /tmp/kx-users-copy.XXXXXX)
    trap 'rm -rf "$U"; if [ -n "${made:-}" ]; then umount "$made" && rmdir "$made"; fi' EXIT
    /usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1]); s.listen(8)
open(sys.argv[2] + "/ready", "w").close()
while True:
    c, _ = s.accept(); c.settimeout(2)
    try: said = c.recv(100)
    except OSError: said = b""
    # A start names its workspace before it asks to be raised: the ask is
    # the last line.
    said = said.strip().split(b"\n")[-1]
    with open(sys.argv[2] + "/heard", "ab") as f: f.write(b"call:" + said + b"\n")
    c.close()
' "$channel" "$U" & users_copy=$!
    for _ in $(seq 50); do [ -e "$U/ready" ] && break; sleep 0.1; done
    export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$U/config"

    # The stand-in is where the user's copy would be: a start from the
    # caller's environment hands over to it.
    (if [ -n "$caller_xdg" ]; then export XDG_RUNTIME_DIR="$caller_xdg"; else unset XDG_RUNTIME_DIR; fi
     if [ -n "$caller_tmp" ]; then export TMPDIR="$caller_tmp"; else unset TMPDIR; fi
     KESTRIX_WORKSPACE="$U/users" timeout 20 "$APP" 2>/dev/null)
    check "a start from the caller's environment reaches the user's copy" "0 call:activate" \
        "$? $(cat "$U/heard" 2>/dev/null)"

    # The test's own copies: the first starts although the user's copy is
    # open, the second hands over to it, and the user's copy hears nothing.
    keep_channel_apart "$U"
    KESTRIX_WORKSPACE="$U/ws" "$APP" 2>/dev/null & first=$!
    for _ in $(seq 100); do [ -d "$U/ws/data" ] && break; sleep 0.1; done
    sleep 0.5
    KESTRIX_WORKSPACE="$U/ws" timeout 20 "$APP" 2>/dev/null
    check "the test's second copy hands over to the test's first" "0 yes" \
        "$? $(kill -0 $first 2>/dev/null && echo yes || echo no)"
    check "the user's copy was not asked again" "call:activate" "$(cat "$U/heard" 2>/dev/null)"
    kill $first $users_copy; wait $first $users_copy 2>/dev/null
    [ "$fails" -eq 0 ]
}
if [ "${1:-}" = --beside-the-users-copy ]; then
    shift
    beside_the_users_copy "$@"
    exit
fi
caller_xdg=${XDG_RUNTIME_DIR:-} caller_tmp=${TMPDIR:-}

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export KESTRIX_WORKSPACE="$T/ws" XDG_CONFIG_HOME="$T/config"
keep_channel_apart "$T"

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

# The user's own Kestrix, open on this machine while the suite runs, is
# never the copy the test's second start asks (nor raised by it).
if unshare -m true 2>/dev/null; then
    unshare -m sh "$0" --beside-the-users-copy "$caller_xdg" "$caller_tmp"
    check "the user's own copy is left alone" 0 "$?"
else
    echo "skip the user's-copy case: no mount namespace here"
fi
[ "$fails" -eq 0 ]
