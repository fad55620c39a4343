#!/bin/sh
# What kestrix-cli shows while a long command works, against real local
# servers: submit's line per finished site with its place in the finishing
# order, check-sites' sites on a terminal as they finish while its result
# lines keep the list's order, update-data's count of files, and --quiet and
# --verbose. A "gate" address holds its reply until the test opens it, so a
# slow first site is slow for as long as the test needs, never by a clock.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"
SERVERS=$(dirname "$0")/servers
PY=/usr/bin/python3

# HTTP: /gate/NAME answers once the file $T/open-NAME exists, /fail/... with
# 500, anything else 200 at once. Every request is logged as "METHOD PATH".
cat > "$T/gate.py" <<'EOF'
import http.server, os, sys, time
port_file, log, gates = sys.argv[1:4]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.serve(False)

    def do_GET(self):
        self.serve(True)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.serve(True)

    def serve(self, with_body):
        with open(log, "a") as f:
            f.write(self.command + " " + self.path + "\n")
        parts = self.path.split("/")
        if len(parts) > 2 and parts[1] == "gate":
            while not os.path.exists(os.path.join(gates, "open-" + parts[2])):
                time.sleep(0.05)
        status = 500 if parts[1] == "fail" else 200
        body = b"<html>Thanks</html>\r\n"
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
EOF
"$PY" "$T/gate.py" "$T/port" "$T/http.log" "$T" &
http=$!
mkdir -p "$T/ftproot"
"$PY" "$SERVERS/ftp_server.py" --port-file "$T/ftpport" --root "$T/ftproot" --log "$T/ftp.log" &
ftp=$!
mkdir -p "$T/www"
"$PY" "$SERVERS/file_server.py" --port-file "$T/fileport" --root "$T/www" &
files=$!
trap 'kill $http $ftp $files 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do
    [ -s "$T/port" ] && [ -s "$T/ftpport" ] && [ -s "$T/fileport" ] && break
    sleep 0.1
done
port=$(cat "$T/port")

# waitfor FILE PATTERN [COUNT]: at most 20 s until FILE has COUNT (1) lines
# matching PATTERN.
waitfor() {
    for _ in $(seq 200); do
        [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "${3:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}

W="$T/ws"
mkdir -p "$W/sites" "$W/companies" "$W/data"
printf 'Acme\r\n' > "$W/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n' > "$W/companies/Acme.dat"
printf 'Editor\r\n' > "$W/data/Applications.dat"
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("editor.exe", "archive")' "$T/editor.zip"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n8CHAR=editor\r\nDSTATUS=Author\r\nPATH=%s\r\n' \
    "$T/editor.zip" > "$W/data/Editor.dat"
printf '[SETTINGS]\r\nSMTP=127.0.0.1:9\r\nEMAIL=me@acme.example\r\nNAME=Me\r\nHTTPTimeOut=30\r\n' > "$W/settings.dat"
site() {  # site NAME PATH: a site that posts its new and update scripts to PATH
    printf '[SETTINGS]\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:%s%s\r\nHTTP_UPDATE_SCRIPT_URL=http://127.0.0.1:%s%s\r\n' \
        "$port" "$2" "$port" "$2" > "$W/sites/$1.ini"
    printf 'a=1\r\n' > "$W/sites/$1 HTTP_NEW.scp"
    printf 'a=1\r\n' > "$W/sites/$1 HTTP_UPDATE.scp"
}
site "Alpha" /gate/a1
site "Bravo" /bravo
site "Charlie" /fail/charlie
printf '[SETTINGS]\r\nUSE_FTP_UPLOAD=1\r\nFTP_SERVER=127.0.0.1:%s\r\nLOGIN_NAME=kx\r\nLOGIN_PASSWORD=secret\r\n' \
    "$(cat "$T/ftpport")" > "$W/sites/Delta.ini"
printf 'Alpha\r\nBravo\r\nCharlie\r\nDelta\r\n' > "$W/sites/Sites.dat"
mark_all() { LC_ALL=C sed -i 's/\xb1N\r$/\xb1Y\r/' "$W/data/Editor_SITES.dat"; }
"$CLI" --workspace "$W" sitelist Editor >/dev/null 2>&1
mark_all

# submit: the slow first site holds back no other site's line, and each
# line's place is the order the sites finished in.
"$CLI" --workspace "$W" submit Editor --jobs 4 > "$T/out" 2>"$T/err" &
cli=$!
waitfor "$T/out" '^\[[0-9]/4\] ' 3
check "three sites are told while the first is still being sent" 0 $?
grep -q 'Alpha:' "$T/out"
check "the first site is not told before it finishes" 1 $?
: > "$T/open-a1"
wait $cli
check "submit with a failing site exits 1" 1 $?
check "each site gets one line, and the places count 1 to 4" "1 2 3 4" \
      "$(sed -n 's|^\[\([0-9]\)/4\] .*|\1|p' "$T/out" | sort | tr '\n' ' ' | sed 's/ $//')"
grep -qx '\[4/4\] Alpha: posted in [0-9]*\.[0-9] s' "$T/out"
check "the slow first site finished last and says its time" 0 $?
grep -qx '\[[1-3]/4\] Bravo: posted in [0-9]*\.[0-9] s' "$T/out" &&
    grep -qx '\[[1-3]/4\] Delta: posted in [0-9]*\.[0-9] s' "$T/out"
check "the fast sites say they were posted" 0 $?
grep -qx '\[[1-3]/4\] Charlie: failed in [0-9]*\.[0-9] s: .*HTTP status 500.*' "$T/out"
check "the failed site says why" 0 $?
grep -q 'Completed HTTP Post to: Bravo' "$T/out" && grep -q '^Total Sites: 4' "$T/out" &&
    grep -q 'MainReport.htm$' "$T/out"
check "the counts, the Run log and the report's path are still printed" 0 $?
# Without --jobs a site's line follows its own Run log lines.
mark_all
: > "$T/open-a1"
"$CLI" --workspace "$W" submit Editor > "$T/out" 2>"$T/err"
out=$(grep -e '^\[' -e '^Completed HTTP Post' "$T/out" | sed 's/ in [0-9]*\.[0-9] s.*//')
check "one at a time: the places follow the list, each after its site's Run log" "Completed HTTP Post to: Alpha
[1/4] Alpha: posted
Completed HTTP Post to: Bravo
[2/4] Bravo: posted
[3/4] Charlie: failed
[4/4] Delta: posted" "$out"
grep -q 'CLIENT: ' "$T/out"
check "without --verbose no FTP trace" 1 $?

# --quiet: the sites that failed and the Done line; --verbose: the FTP trace.
mark_all
"$CLI" --workspace "$W" submit Editor --quiet > "$T/out" 2>"$T/err"
check "submit --quiet exits 1 with a failing site" 1 $?
grep -qx '\[3/4\] Charlie: failed in [0-9]*\.[0-9] s: .*HTTP status 500.*' "$T/out" &&
    grep -qx 'Done: 3 posted, 1 failed, 0 skipped.' "$T/out"
check "submit --quiet prints the failure and the Done line" 0 $?
grep -e 'posted in' -e '^Total Sites' -e '^Completed' -e 'MainReport.htm' "$T/out"
check "submit --quiet prints nothing that went well" 1 $?
mark_all
"$CLI" --workspace "$W" submit Editor --only Delta --verbose > "$T/out" 2>"$T/err"
check "submit --verbose exits 0" 0 $?
grep -qx 'CLIENT: USER kx' "$T/out" && grep -qx 'CLIENT: PASS \*\*\*\*' "$T/out" &&
    grep -q '^SERVER: 226' "$T/out"
check "submit --verbose prints the FTP trace, the password masked" 0 $?
grep -q secret "$T/out" "$T/err"
check "the trace holds no password" 1 $?
for args in "--quiet --verbose" "--verbose --quiet"; do
    # shellcheck disable=SC2086
    "$CLI" --workspace "$W" submit Editor $args >/dev/null 2>"$T/err"
    check "submit $args exits 64" 64 $?
    grep -q -- '--quiet and --verbose cannot be given together' "$T/err"
    check "submit $args says why" 0 $?
done

# Ctrl-C while a site is sent: its line says it was cancelled.
rm -f "$T/open-a1"
site "Alpha" /gate/a2
mark_all
"$CLI" --workspace "$W" submit Editor --jobs 1 > "$T/out" 2>"$T/err" &
cli=$!
waitfor "$T/http.log" '^POST /gate/a2'
kill -INT $cli
wait $cli
check "submit stopped by SIGINT exits 130" 130 $?
grep -qx '\[1/4\] Alpha: cancelled after [0-9]*\.[0-9] s' "$T/out"
check "the site cut short says it was cancelled" 0 $?
: > "$T/open-a2"

# check-sites: with stderr on a terminal (script gives it one) each site is
# shown there as it finishes; standard output keeps the list's order.
site "Alpha" /gate/a3
mark_all
script -qec "\"$CLI\" --workspace \"$W\" check-sites Editor --jobs 4 >\"$T/list\"" /dev/null \
    </dev/null >"$T/tty" 2>&1 &
cli=$!
waitfor "$T/tty" '^\[[0-9]/4\] ' 3
check "check-sites on a terminal shows three sites while the first is checked" 0 $?
check "check-sites' result lines wait for the first site" "" "$(cat "$T/list")"
grep -q 'Charlie: HTTP: HTTP status 500' "$T/tty"
check "a failing site is shown with its reason" 0 $?
: > "$T/open-a3"
wait $cli
check "check-sites under script exits 1 with a failing site" 1 $?
grep -q '^\[4/4\] Alpha: OK' "$T/tty"
check "the slow first site is shown last" 0 $?
check "the result lines are in list order" "Alpha - HTTP: OK
Bravo - HTTP: OK
Charlie - HTTP: HTTP status 500 Internal Server Error
Delta - FTP: OK
4 sites checked: 3 passed, 1 failed." "$(cat "$T/list")"
# Both on one terminal: the site in progress is rewritten in place and
# cleared before each result line, so the result is read once.
script -qec "\"$CLI\" --workspace \"$W\" check-sites Editor" /dev/null </dev/null >"$T/tty" 2>&1
out=$(tr -d '\r' < "$T/tty" | sed 's/\x1b\[K/|/g' | tail -n 5 | sed 's/.*|//')
check "on one terminal the last lines are the result lines" "Alpha - HTTP: OK
Bravo - HTTP: OK
Charlie - HTTP: HTTP status 500 Internal Server Error
Delta - FTP: OK
4 sites checked: 3 passed, 1 failed." "$out"
grep -q '\[4/4\] ' "$T/tty"
check "on one terminal the count is shown" 0 $?
"$CLI" --workspace "$W" check-sites Editor > "$T/out" 2>"$T/err"
check "check-sites without a terminal shows no count" "" "$(grep '^\[' "$T/err")"
out=$("$CLI" --workspace "$W" check-sites Editor --quiet 2>"$T/err"; echo "|$?")
check "check-sites --quiet prints the failing lines and the summary" "Charlie - HTTP: HTTP status 500 Internal Server Error
4 sites checked: 3 passed, 1 failed.
|1" "$out"
"$CLI" --workspace "$W" check-sites Editor --verbose > "$T/out" 2>"$T/err"
grep -qx 'Delta - FTP: CLIENT: USER kx' "$T/err" && grep -qx 'Delta - FTP: CLIENT: PASS \*\*\*\*' "$T/err"
check "check-sites --verbose prints the FTP conversation on stderr" 0 $?
check "check-sites --verbose leaves stdout as it is" "Alpha - HTTP: OK
Bravo - HTTP: OK
Charlie - HTTP: HTTP status 500 Internal Server Error
Delta - FTP: OK
4 sites checked: 3 passed, 1 failed." "$(cat "$T/out")"
"$CLI" --workspace "$W" check-sites Editor --quiet --verbose >/dev/null 2>&1
check "check-sites --quiet --verbose exits 64" 64 $?

# update-data: a count, not a line per file, unless --verbose.
"$PY" -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("Sites.dat", "Alpha\r\nBravo\r\nCharlie\r\nDelta\r\n")
    z.writestr("Echo.ini", "[SETTINGS]\r\n")
    for i in range(1200):
        z.writestr("Group%04d.cat" % i, "Games\r\n")
' "$T/www/kxsites.zip"
URL="http://127.0.0.1:$(cat "$T/fileport")/kxsites.zip"
"$CLI" --workspace "$W" update-data "$URL" > "$T/out" 2>"$T/err"
check "update-data exits 0" 0 $?
grep -qx 'Installed 1,202 files into the site and category folders.' "$T/out"
check "update-data says how many files it installed" 0 $?
check "update-data prints no line per file" 0 "$(grep -c '^Copying ' "$T/out")"
check "update-data prints one count of bytes received" 1 "$(grep -c '^Received ' "$T/out")"
check "update-data still ends with its completion" "Data File Update Complete" "$(tail -n 1 "$T/out")"
# On a terminal each count received replaces the one before; the steps
# after it still stand on lines of their own.
script -qec "\"$CLI\" --workspace \"$W\" update-data \"$URL\"" /dev/null </dev/null >"$T/tty" 2>&1
check "update-data on a terminal exits 0" 0 $?
out=$(tr -d '\r' < "$T/tty" | sed 's/.*\x1b\[K//' | grep -e '^Received ' -e '^Unzipping' -e '^Installed' -e 'Complete$' |
     sed 's/^Received \([0-9]*\)K of \1K$/Received all/')
check "update-data on a terminal: the last count, then the steps" "Received all
Unzipping Data Files...
Data Update Complete
Installed 1,202 files into the site and category folders.
Data File Update Complete" "$out"
"$CLI" --workspace "$W" update-data "$URL" --verbose > "$T/out" 2>"$T/err"
check "update-data --verbose exits 0" 0 $?
check "update-data --verbose names each file" 1203 "$(grep -c '^Copying ' "$T/out")"
out=$("$CLI" --workspace "$W" update-data "$URL" --quiet 2>&1; echo "|$?")
check "update-data --quiet prints its completion alone" "Data File Update Complete
|0" "$out"
out=$("$CLI" --workspace "$W" update-data "http://127.0.0.1:$(cat "$T/fileport")/none.zip" --quiet 2>&1 >/dev/null)
test -n "$out"
check "update-data --quiet still says a failure" 0 $?

exit $fails
