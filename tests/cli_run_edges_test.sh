#!/bin/sh
# kestrix-cli stopped by Ctrl-C (SIGINT) or SIGTERM while it works, against
# a real local HTTP server: a run ends as a cancelled run, with its report,
# summary and exit status 130 or 143; a second signal ends it at once. And a
# site's report page that cannot be written makes submit exit 1, and the
# main page that replaces the one of the run's start is on disk before it
# takes its place.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"
SERVERS=$(dirname "$0")/servers
PY=/usr/bin/python3

"$PY" "$SERVERS/http_server.py" --port-file "$T/port" --log "$T/http.log" &
server=$!
# An SMTP server that takes the connection and never says a word.
"$PY" -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
conns = []
while True:
    conns.append(s.accept()[0])
    with open(sys.argv[2], "a") as log: log.write("connected\n")
' "$T/smtpport" "$T/smtp.log" &
silent=$!
trap 'kill $server $silent 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do [ -s "$T/port" ] && [ -s "$T/smtpport" ] && break; sleep 0.1; done
port=$(cat "$T/port")
: > "$T/http.log"
TAB=$(printf '\t')

# Waits (at most 20 s) until the HTTP server has logged a request for $1.
wait_request() {
    for _ in $(seq 200); do
        grep -q "\"path\": \"$1" "$T/http.log" && return 0
        sleep 0.1
    done
    return 1
}
requests() { grep -c "\"path\": \"$1\"" "$T/http.log"; }

W="$T/ws"
mkdir -p "$W/sites" "$W/companies" "$W/data"
printf 'Acme\r\n' > "$W/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n' > "$W/companies/Acme.dat"
printf 'Editor\r\n' > "$W/data/Applications.dat"
printf 'archive' > "$T/editor.zip"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n8CHAR=editor\r\nDSTATUS=Author\r\nPATH=%s\r\n' \
    "$T/editor.zip" > "$W/data/Editor.dat"
printf '[SETTINGS]\r\nSMTP=127.0.0.1:%s\r\nEMAIL=me@acme.example\r\nNAME=Me\r\nHTTPTimeOut=30\r\n' \
    "$(cat "$T/smtpport")" > "$W/settings.dat"
site() {  # site NAME PATH: a site that posts to PATH on the HTTP server
    printf '[SETTINGS]\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:%s%s\r\n' "$port" "$2" \
        > "$W/sites/$1.ini"
    printf 'a=1\r\n' > "$W/sites/$1 HTTP_NEW.scp"
}
site "Alpha" /alpha
site "Bravo" /bravo
site "Charlie" /drip/200
site "Delta" /delta
printf 'Alpha\r\nBravo\r\nCharlie\r\nDelta\r\n' > "$W/sites/Sites.dat"

# Ctrl-C while Charlie is being sent: its transfer is aborted, Delta is never
# begun, and the run ends in order.
"$CLI" --workspace "$W" submit Editor --json "$T/run.json" > "$T/out" 2>"$T/err" &
cli=$!
wait_request /drip/200
check "the run reached the slow site" 0 $?
kill -INT $cli
wait $cli
check "submit stopped by SIGINT exits 130" 130 $?
grep -qx 'Done: 2 posted, 1 failed, 1 skipped.' "$T/out"
check "a cancelled run prints its Done line" 0 $?
grep -q 'interrupted: cancelling' "$T/err"
check "the interrupt is said" 0 $?
grep -q '"cancelled": true' "$T/run.json"
check "the JSON summary says cancelled" 0 $?
report=$(tail -n 1 "$T/out")
case "$report" in "$W"/reports/Editor/*/MainReport.htm) test -f "$report" ;; *) false ;; esac
check "a cancelled run prints its report" 0 $?
tr -d '\r' < "$report" > "$T/main.txt"
grep -A1 'Successful Submissions' "$T/main.txt" | grep -q '>2</font>' &&
    grep -A1 'Failed Submissions' "$T/main.txt" | grep -q '>1</font>'
check "the report counts the sites" 0 $?
grep -q 'Alpha HTTP' "$T/main.txt" && grep -q 'Bravo HTTP' "$T/main.txt" && grep -q 'Charlie HTTP' "$T/main.txt"
check "the report links the sites' pages" 0 $?
grep -q 'Not completed' "$T/main.txt"
check "the report is the finished one" 1 $?
check "Delta was never begun" 0 "$(requests /delta)"

# The next run posts what was not posted, and nothing twice.
site "Charlie" /charlie
"$CLI" --workspace "$W" submit Editor > "$T/out" 2>"$T/err"
check "the next run exits 0" 0 $?
grep -qx 'Done: 2 posted, 0 failed, 0 skipped.' "$T/out"
check "the next run posts the two left" 0 $?
check "Alpha was posted once" 1 "$(requests /alpha)"
check "Bravo was posted once" 1 "$(requests /bravo)"
check "Charlie was posted once whole" 1 "$(requests /charlie)"
check "Delta was posted once" 1 "$(requests /delta)"

# SIGTERM (a CI job's time-out) is the same, with 143.
site "Echo" /drip/201
printf 'Echo\r\n' >> "$W/sites/Sites.dat"
"$CLI" --workspace "$W" submit Editor --json "$T/term.json" > "$T/out" 2>"$T/err" &
cli=$!
wait_request /drip/201
check "the run reached Echo" 0 $?
kill -TERM $cli
wait $cli
check "submit stopped by SIGTERM exits 143" 143 $?
grep -qx 'Done: 0 posted, 1 failed, 0 skipped.' "$T/out" && grep -q '"cancelled": true' "$T/term.json"
check "a run stopped by SIGTERM ends as cancelled" 0 $?

# check-sites: the check in progress is dropped and the summary printed.
site "Echo" /slow/20
"$CLI" --workspace "$W" check-sites Editor > "$T/out" 2>"$T/err" &
cli=$!
wait_request /slow/20
check "the check reached the slow site" 0 $?
kill -INT $cli
wait $cli
check "check-sites stopped by SIGINT exits 130" 130 $?
grep -q 'cancelled' "$T/out"
check "check-sites says it was cancelled" 0 $?

# update-data: a download stopped by SIGTERM installs nothing.
cp "$W/sites/Sites.dat" "$T/sites-before"
"$CLI" --workspace "$W" update-data "http://127.0.0.1:$port/drip/202" > "$T/out" 2>"$T/err" &
cli=$!
wait_request /drip/202
check "the update reached the slow download" 0 $?
kill -TERM $cli
wait $cli
check "update-data stopped by SIGTERM exits 143" 143 $?
cmp -s "$W/sites/Sites.dat" "$T/sites-before"
check "an update stopped by SIGTERM leaves the old site data" 0 $?

# A second signal ends at once: a mail being sent is not cut off by Cancel,
# so the first Ctrl-C leaves the run waiting on the silent mail server.
printf '[SETTINGS]\r\nUSE_EMAIL=1\r\nEMAIL_TONAME=sites@example.invalid\r\n' > "$W/sites/Foxtrot.ini"
printf 'Hello\r\n' > "$W/sites/Foxtrot EMAIL_NEW.scp"
printf 'Foxtrot\r\n' >> "$W/sites/Sites.dat"
site "Echo" /echo
"$CLI" --workspace "$W" submit Editor --only Foxtrot > "$T/out" 2>"$T/err" &
cli=$!
for _ in $(seq 200); do [ -s "$T/smtp.log" ] && break; sleep 0.1; done
kill -INT $cli
sleep 0.5
kill -INT $cli
wait $cli
check "a second SIGINT exits 130 at once" 130 $?
grep -q '^Done:' "$T/out"
check "a second SIGINT does not wait for the run to end" 1 $?

# A site's report page that cannot be written: said, and exit 1.
site "Golf" /drip/30
printf 'Golf\r\n' >> "$W/sites/Sites.dat"
"$CLI" --workspace "$W" submit Editor --only Golf > "$T/out" 2>"$T/err" &
cli=$!
wait_request /drip/30
check "the run reached Golf" 0 $?
rundir=$(ls -td "$W"/reports/Editor/*/ | head -n 1)
mkdir -p "$rundir/Golf _HTTP.htm/x"
wait $cli
check "submit with a site page it cannot write exits 1" 1 $?
grep -q "The HTTP report page of Golf cannot be written: Unable to write to $rundir" "$T/out"
check "the page that cannot be written is said in the Run log" 0 $?
grep -q "a site's report page could not be written" "$T/err"
check "the page that cannot be written is said on stderr" 0 $?

# The final main page replaces the one written at the start of the run: its
# data is synced before the rename, as the first one's is, so a power loss
# never leaves an empty page where a good one stood.
if command -v strace >/dev/null; then
    site "Hotel" /hotel
    printf 'Hotel\r\n' >> "$W/sites/Sites.dat"
    # The leak checker of a sanitized build cannot run under a tracer.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    strace -f -y -e trace=fsync,fdatasync,rename -o "$T/trace" \
        "$CLI" --workspace "$W" submit Editor --only Hotel > "$T/out" 2>"$T/err"
    check "the traced submit exits 0" 0 $?
    out=$(awk '
        /f(data)?sync\(/ { if (match($0, /<[^>]*>/)) synced[substr($0, RSTART + 1, RLENGTH - 2)] = 1 }
        /rename\(/ && /MainReport\.htm"\)/ { split($0, q, "\""); renames++; if (!(q[2] in synced)) unsynced++ }
        END { print renames + 0, unsynced + 0 }' "$T/trace")
    check "both main pages of a run are synced before their rename" "2 0" "$out"
    # The site's outcome is on disk before its page is, so a kill while the
    # page is written never has the site posted again.
    out=$(awk '
        /fdatasync\(/ && /_SITES\.journal>/ && !journal { journal = NR }
        /rename\(/ && /Hotel _HTTP\.htm"\)/ && !page { page = NR }
        END { print (journal && page && journal < page) ? "outcome first" : "page first" }' "$T/trace")
    check "a site's outcome is journalled before its page is written" "outcome first" "$out"
fi

# A disk that fills up during a run: the site list and the report sets are
# on a small file system of their own (in a private mount namespace) that
# the report pages fill part way. The journal's room was taken before the
# first post, so every outcome is still kept, the pages that did not fit
# are said, and after the next load the list records exactly the sites
# the server received.
D="$T/full"
mkdir -p "$D/sites" "$D/companies" "$D/data" "$D/reports" "$T/fulldata"
cp "$W/companies/companies.dat" "$W/companies/Acme.dat" "$D/companies/"
cp "$W/settings.dat" "$D/"
cp "$W/data/Applications.dat" "$W/data/Editor.dat" "$T/fulldata/"
: > "$D/sites/Sites.dat"
: > "$T/fulldata/Editor_SITES.dat"
pad=$(printf '%080d' 0 | tr 0 x)
for i in $(seq 100 159); do
    name="Full$i$pad"
    printf '[SETTINGS]\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:%s/full%s\r\n' "$port" "$i" \
        > "$D/sites/$name.ini"
    printf 'a=1\r\n' > "$D/sites/$name HTTP_NEW.scp"
    printf '%s\r\n' "$name" >> "$D/sites/Sites.dat"
    printf '%s\261New\261N/A\261N/A\261Unknown\261Y\r\n' "$name" >> "$T/fulldata/Editor_SITES.dat"
done
mkdir -p "$T/probe"
if unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs "$1"' sh "$T/probe" 2>/dev/null; then
    unshare -m sh -c '
        D=$1 F=$2 CLI=$3
        mkdir -p "$F/mnt"
        mount -t tmpfs -o size=512k tmpfs "$F/mnt" || exit 99
        mkdir "$F/mnt/data" "$F/mnt/reports"
        mount --bind "$F/mnt/data" "$D/data" && mount --bind "$F/mnt/reports" "$D/reports" || exit 99
        cp "$F"/*.dat "$D/data/"
        "$CLI" --workspace "$D" sitelist Editor > /dev/null 2>&1
        # Room for the list, the journal and a few pages, not for all 60.
        free=$(( $(stat -f -c "%a * %S" "$D/data") ))
        head -c $((free - 24 * 4096)) /dev/zero > "$F/mnt/filler"
        "$CLI" --workspace "$D" submit Editor > "$F/out" 2> "$F/err"
        echo $? > "$F/rc"
        rm "$F/mnt/filler"
        "$CLI" --workspace "$D" sitelist Editor > "$F/after" 2>&1
    ' sh "$D" "$T/fulldata" "$CLI"
    check "the run on a filling disk ran" 0 $?
    check "a run whose pages did not all fit exits 1" 1 "$(cat "$T/fulldata/rc")"
    grep -q "report page of Full.* cannot be written" "$T/fulldata/out"
    check "the pages that did not fit are said" 0 $?
    sent=$(grep -c '"path": "/full' "$T/http.log")
    check "every site was posted once" 60 "$sent"
    check "every site the server received is recorded" "$sent" "$(grep -c "${TAB}Update${TAB}" "$T/fulldata/after")"
else
    echo "skip the filling disk: no private mounts here"
fi

exit $fails
