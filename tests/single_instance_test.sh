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
# The channel between copies lives in the temporary directory: one of the
# test's own, so a copy another test left running is never the one asked.
export KESTRIX_WORKSPACE="$T/ws" XDG_CONFIG_HOME="$T/config" XDG_RUNTIME_DIR="$T/run" TMPDIR="$T"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

xvfb-run -a sh -c '
    "$0" & first=$!
    # Wait until the first copy has prepared its workspace and listens.
    for _ in $(seq 100); do [ -d "$KESTRIX_WORKSPACE/data" ] && break; sleep 0.1; done
    sleep 1
    before=$(cd "$KESTRIX_WORKSPACE" && find . -exec stat -c "%n %s %Y" {} + | sort)
    "$0"; second=$?
    after=$(cd "$KESTRIX_WORKSPACE" && find . -exec stat -c "%n %s %Y" {} + | sort)
    alive=1; kill -0 $first 2>/dev/null || alive=0
    kill $first; wait $first
    [ "$second" = 0 ] || { echo "second copy ended with $second"; exit 1; }
    [ "$alive" = 1 ] || { echo "the first copy was gone"; exit 1; }
    [ "$before" = "$after" ] || { echo "the second copy touched the workspace"; exit 1; }
    echo "ok: the second copy handed over and ended with 0"
' "$APP"
