#!/bin/sh
# An installed Kestrix works without its source and build trees: install into
# a temporary prefix, hide the source tree (which holds the build tree) behind
# an empty directory, and let each installed program fill a new workspace.
set -u
BUILD=${1:?build directory}
SRC=${2:?source directory}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0

cmake --install "$BUILD" --prefix "$T/prefix" >"$T/install.log" 2>&1 || {
    cat "$T/install.log"; echo "FAIL: cmake --install"; exit 1; }
share="$T/prefix/share/kestrix/workspace"
for f in bash-completion/completions/kestrix-cli zsh/vendor-completions/_kestrix-cli \
         fish/vendor_completions.d/kestrix-cli.fish; do
    [ -s "$T/prefix/share/$f" ] || { echo "FAIL: share/$f is not installed"; fail=1; }
done
# A file only the installed copy has, so a workspace filled from anywhere
# else shows.
echo "installed" > "$share/data/installed-marker.txt"

# Runs a command with the source tree out of reach when this machine lets a
# process have its own mounts (root, as in CI); else as it is.
# It execs, so a caller that runs it in the background can stop the program.
hidden() {
    if unshare -m true 2>/dev/null; then
        exec unshare -m sh -c 'mount -t tmpfs tmpfs "$0" && exec "$@"' "$SRC" "$@"
    else
        echo "note: cannot hide $SRC here (no mount namespace); the marker file still shows the source" >&2
        exec "$@"
    fi
}

seeded() {  # seeded <workspace> <program>
    for f in data/installed-marker.txt data/FTP_DEF_SCRIPT.SCP help/kestrix.html images/back.jpg; do
        [ -s "$1/$f" ] || { echo "FAIL ($2): the new workspace lacks $f"; fail=1; }
    done
}

# A private XDG_RUNTIME_DIR keeps the desktop program's single-instance
# channel apart from any other copy running on this machine.
export HOME="$T/home" XDG_CONFIG_HOME="$T/config" XDG_RUNTIME_DIR="$T/run" TMPDIR="$T/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The command-line program fills the workspace and lists its (no) sites.
out=$(KESTRIX_WORKSPACE="$T/ws-cli" && export KESTRIX_WORKSPACE && hidden "$T/prefix/bin/kestrix-cli" sites 2>&1)
rc=$?
[ "$rc" -eq 0 ] || { echo "FAIL (kestrix-cli): exit $rc: $out"; fail=1; }
seeded "$T/ws-cli" kestrix-cli

# An installed copy with no workspace named uses the per-user one, and says so.
out=$(unset KESTRIX_WORKSPACE; XDG_DATA_HOME="$T/xdg" hidden "$T/prefix/bin/kestrix-cli" doctor 2>&1 | grep '^workspace:')
[ "$out" = "workspace: $T/xdg/kestrix/ (from the per-user default)" ] ||
    { echo "FAIL (kestrix-cli doctor): $out"; fail=1; }

# The desktop program fills its workspace before its window shows; it is
# stopped once the window's files are in place.
(export KESTRIX_WORKSPACE="$T/ws-app" QT_QPA_PLATFORM=offscreen
 hidden "$T/prefix/bin/kestrix") >"$T/app.log" 2>&1 &
app=$!
for _ in $(seq 150); do
    [ -e "$T/ws-app/help/kestrix.html" ] && break
    sleep 0.1
done
sleep 0.5
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
seeded "$T/ws-app" kestrix
if grep -q "missing" "$T/app.log"; then cat "$T/app.log"; echo "FAIL (kestrix): it missed files"; fail=1; fi

[ "$fail" -eq 0 ] && echo "ok: the installed programs fill a new workspace from $T/prefix/share/kestrix"
exit "$fail"
