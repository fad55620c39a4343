#!/bin/sh
# The workspace kestrix-cli is given, as a user (or a script with a mistake
# in it) gives it, and what it finds there: empty names, a folder of other
# files, two first starts at once, the program's own files cut short, planted
# links, a huge file, and folders an ordinary user cannot read.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
RES=${KESTRIX_RESOURCES:?KESTRIX_RESOURCES names the installed workspace files}
T=$(mktemp -d)
trap 'chmod -R u+rwX "$T" 2>/dev/null; rm -rf "$T"' EXIT
chmod 755 "$T"
export XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/xdg" KESTRIX_NO_KEYRING=1
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"

# An empty workspace name (an unset variable in a script) is a usage error,
# never a fall-back to another workspace.
"$CLI" --workspace= apps >/dev/null 2>"$T/err"
check "--workspace= exits 64" 64 $?
grep -q "empty" "$T/err"
check "--workspace= says the value is empty" 0 $?
"$CLI" --workspace "" apps >/dev/null 2>"$T/err"
check "--workspace \"\" exits 64" 64 $?
KESTRIX_WORKSPACE= "$CLI" apps >/dev/null 2>"$T/err"
check "an empty KESTRIX_WORKSPACE exits 64" 64 $?
check "no default workspace was made" no "$([ -e "$T/xdg/kestrix" ] && echo yes || echo no)"

# A folder of other files is not turned into a workspace; the message says
# how to make one there, and doing that works.
H="$T/home"
mkdir -p "$H"
echo 'alias ll="ls -l"' > "$H/.profile"
echo notes > "$H/notes.txt"
before=$(ls -A "$H" | tr '\n' ' ')
"$CLI" --workspace "$H" apps >/dev/null 2>"$T/err"
check "a folder of other files is refused (exit 1)" 1 $?
grep -q "mkdir \"$H/data\"" "$T/err"
check "the refusal says how to make a workspace there" 0 $?
KESTRIX_WORKSPACE="$H" "$CLI" sites >/dev/null 2>&1
check "the same folder from the environment is refused" 1 $?
check "nothing was made in the refused folder" "$before" "$(ls -A "$H" | tr '\n' ' ')"
mkdir "$H/data"
"$CLI" --workspace "$H" apps >/dev/null 2>"$T/err"
check "with its data folder made it is a workspace" 0 $?
check "the other workspace folders follow" yes "$([ -d "$H/sites/updates" ] && [ -d "$H/images" ] && echo yes)"
mkdir "$T/empty"
"$CLI" --workspace "$T/empty" apps >/dev/null 2>&1
check "an empty folder becomes a workspace" 0 $?
"$CLI" --workspace "$T/missing/ws" apps >/dev/null 2>&1
check "a missing folder becomes a workspace" 0 $?
check "with the installed files in it" yes "$(cmp -s "$RES/images/kxsr.jpg" "$T/missing/ws/images/kxsr.jpg" && echo yes)"

# Two first starts at once: both succeed without a word, every file whole.
round=1
while [ $round -le 8 ]; do
    W="$T/race$round"
    "$CLI" --workspace "$W" apps >/dev/null 2>"$T/race-a$round" &
    a=$!
    "$CLI" --workspace "$W" apps >/dev/null 2>"$T/race-b$round" &
    b=$!
    wait $a; ra=$?
    wait $b; rb=$?
    check "first starts at once, round $round: both exit 0" "0 0" "$ra $rb"
    check "first starts at once, round $round: nothing said" "" "$(cat "$T/race-a$round" "$T/race-b$round")"
    check "first starts at once, round $round: the images are whole" yes \
          "$(cmp -s "$RES/images/kxsr.jpg" "$W/images/kxsr.jpg" && cmp -s "$RES/help/kestrix.html" "$W/help/kestrix.html" && echo yes)"
    round=$((round + 1))
done

# The program's own files cut short come back at the next start; a default
# script the user edited stays as it is.
W="$T/race1"
: > "$W/images/kxsr.jpg"
head -c 100 "$RES/help/kestrix.html" > "$W/help/kestrix.html"
printf 'my own script\r\n' > "$W/data/FTP_DEF_SCRIPT.SCP"
"$CLI" --workspace "$W" apps >/dev/null 2>"$T/err"
check "a start that restores files exits 0" 0 $?
check "the emptied report image is back" yes "$(cmp -s "$RES/images/kxsr.jpg" "$W/images/kxsr.jpg" && echo yes)"
check "the help page cut short is back" yes "$(cmp -s "$RES/help/kestrix.html" "$W/help/kestrix.html" && echo yes)"
check "the user's default script stays" "my own script" "$(tr -d '\r' < "$W/data/FTP_DEF_SCRIPT.SCP")"

# Planted links: nothing outside the workspace is emptied or deleted.
O="$T/outside"
mkdir -p "$O/folder"
echo precious > "$O/folder/keep.dat"
echo precious > "$O/file.txt"
W="$T/race2"
rm -rf "$W/sites/updates"
ln -s "$O/folder" "$W/sites/updates"
"$CLI" --workspace "$W" update-data http://127.0.0.1:9/kxsites.zip >/dev/null 2>"$T/err"
check "update-data with a linked update folder exits 1" 1 $?
check "the linked folder's files stay" precious "$(cat "$O/folder/keep.dat")"
grep -q "link" "$T/err"
check "update-data says the folder is a link" 0 $?
rm "$W/sites/updates"
mkdir "$W/sites/updates"
S="$T/race3"
printf 'Acme\r\n' > "$S/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n' > "$S/companies/Acme.dat"
printf 'Tool\r\n' > "$S/data/Applications.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nNAME=Tool\r\nVERSION=1.0\r\n' > "$S/data/Tool.dat"
ln -s "$O/file.txt" "$S/kestrix.lock"
"$CLI" --workspace "$S" set Tool VERSION=2.0 >/dev/null 2>"$T/err"
check "set with a linked lock file exits 1" 1 $?
check "the lock's link target keeps its bytes" precious "$(cat "$O/file.txt")"
check "the profile is unchanged" yes "$(grep -q 'VERSION=1.0' "$S/data/Tool.dat" && echo yes)"
rm "$S/kestrix.lock"

# A save whose folder cannot be synced to disk is said, and exits 1.
if [ -n "${KX_FAIL_DIR_SYNC_LIB:-}" ]; then
    # Under the address sanitizer its runtime would have to come first.
    out=$(LD_PRELOAD="$KX_FAIL_DIR_SYNC_LIB" KX_FAIL_DIR_FSYNC=1 \
          ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
          "$CLI" --workspace "$S" set Tool VERSION=3.0 2>&1 >/dev/null)
    check "set whose folder cannot be synced exits 1" 1 $?
    check "and says so" yes "$(echo "$out" | grep -q "$S/data.* could not be synced" && echo yes)"
fi

# A huge file is refused by name instead of filling the memory.
W="$T/race4"
truncate -s 1G "$W/sites/Sites.dat"
"$CLI" --workspace "$W" sites >/dev/null 2>"$T/err"
check "a 1 GB Sites.dat exits 1" 1 $?
grep -q "$W/sites/Sites.dat is larger than 16 MiB" "$T/err"
check "the huge file is named" 0 $?
rm "$W/sites/Sites.dat"

# No exception ends the program: the worst is a message and exit 1.
"$CLI" --workspace "$S" set Tool --released ---------- >/dev/null 2>"$T/err"
rc=$?
check "set --released with a malformed date ends by no signal" yes "$([ $rc -lt 128 ] && [ $rc -ne 0 ] && echo yes)"
check "and says why" yes "$([ -s "$T/err" ] && echo yes)"

# As an ordinary user (the suite runs as root, which reads everything): an
# unreadable images folder and a link loop in place of data/ are reported,
# and the program ends normally.
if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null 2>&1; then
    for w in perm loop; do
        cp -r "$T/race5" "$T/$w"
    done
    chmod 000 "$T/perm/images"
    rm -rf "$T/loop/data"
    ln -s data "$T/loop/data"
    mkdir -p "$T/nobody-config"
    chown -R nobody "$T/perm" "$T/loop" "$T/nobody-config"
    for w in perm loop; do
        runuser -u nobody -- env XDG_CONFIG_HOME="$T/nobody-config" KESTRIX_NO_KEYRING=1 \
            "$CLI" --workspace "$T/$w" apps >/dev/null 2>"$T/err-$w"
        rc=$?
        check "$w: the start ends normally with exit 1" 1 $rc
    done
    grep -q "$T/perm/images/" "$T/err-perm"
    check "perm: the unreadable folder is named" 0 $?
    grep -q "$T/loop/data/" "$T/err-loop"
    check "loop: the looping folder is named" 0 $?
    # Another user's workspace folder is theirs to fill with sites: refused,
    # and nothing is made in it.
    mkdir -p "$T/theirs/data"
    chown -R nobody "$T/theirs"
    "$CLI" --workspace "$T/theirs" apps >/dev/null 2>"$T/err-theirs"
    check "another user's workspace: exit 1" 1 $?
    grep -q "The workspace folder $T/theirs belongs to nobody, not to you (root)" "$T/err-theirs"
    check "another user's workspace: its owner is named" 0 $?
    check "another user's workspace: nothing made in it" "data" "$(ls "$T/theirs")"
else
    echo "skip the ordinary-user cases: not root or no runuser"
fi

[ "$fails" -eq 0 ]
