#!/bin/sh
# kestrix-cli submit when sites fail, against real local servers: each
# failed site has one Run log line naming it and the reason, the Done line is
# followed by the failed sites with their reasons (in the list's order), the
# JSON summary keeps each line as the site's "failure", and the exit status
# is 1. A host in .invalid never resolves, so no network is needed.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"
SERVERS=$(dirname "$0")/servers
PY=/usr/bin/python3

mkdir -p "$T/ftp" "$T/refuse"
"$PY" "$SERVERS/ftp_server.py" --port-file "$T/ftpport" --root "$T/ftp" --log "$T/ftp.log" &
ftp=$!
"$PY" "$SERVERS/ftp_server.py" --port-file "$T/refuseport" --root "$T/refuse" --log "$T/refuse.log" \
    --refuse-logon &
refusing=$!
"$PY" "$SERVERS/http_server.py" --port-file "$T/httpport" --log "$T/http.log" &
http=$!
trap 'kill $ftp $refusing $http 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do
    [ -s "$T/ftpport" ] && [ -s "$T/refuseport" ] && [ -s "$T/httpport" ] && break
    sleep 0.1
done
# A port nobody listens on: bound once by the system, then let go.
closed=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

W="$T/ws"
mkdir -p "$W/sites" "$W/companies" "$W/data"
printf 'Acme\r\n' > "$W/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n' > "$W/companies/Acme.dat"
printf 'Editor\r\n' > "$W/data/Applications.dat"
printf 'MZ-editor' > "$T/editor.exe"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n8CHAR=editor\r\nDSTATUS=Author\r\nPATH=%s\r\nFILENAME=editor.exe\r\n' \
    "$T/editor.exe" > "$W/data/Editor.dat"
printf '[SETTINGS]\r\nSMTP=127.0.0.1:%s\r\nEMAIL=me@acme.example\r\nNAME=Me\r\nHTTPTimeOut=10\r\nFTPRetries=1\r\n' \
    "$closed" > "$W/settings.dat"
ftpsite() {  # ftpsite NAME SERVER: an FTP upload to SERVER
    printf '[SETTINGS]\r\nUSE_FTP_UPLOAD=1\r\nFTP_SERVER=%s\r\nLOGIN_NAME=kx\r\nLOGIN_PASSWORD=secret\r\n' "$2" \
        > "$W/sites/$1.ini"
}
ftpsite "Alpha Refused" "127.0.0.1:$(cat "$T/refuseport")"
ftpsite "Bravo Closed" "127.0.0.1:$closed"
ftpsite "Charlie Nowhere" "nonexistent.invalid"
ftpsite "Delta Fine" "127.0.0.1:$(cat "$T/ftpport")"
# An update of a site that takes new listings only by mail.
printf '[SETTINGS]\r\nUSE_EMAIL=1\r\nEMAIL_TONAME=new@sites.example\r\n' > "$W/sites/Echo Update.ini"
printf 'Alpha Refused\r\nBravo Closed\r\nCharlie Nowhere\r\nDelta Fine\r\nEcho Update\r\n' > "$W/sites/Sites.dat"
# The application's list: Echo Update goes as an update (0xB1 between columns).
for row in "Alpha Refused\261New" "Bravo Closed\261New" "Charlie Nowhere\261New" "Delta Fine\261New" \
    "Echo Update\261Update"; do
    printf "$row"'\261N/A\261N/A\261\261Y\r\n'
done > "$W/data/Editor_SITES.dat"

"$CLI" --workspace "$W" submit Editor --json "$T/run.json" > "$T/out" 2>"$T/err"
check "a run with failed sites exits 1" 1 $?
grep -qx 'Done: 1 posted, 4 failed, 0 skipped.' "$T/out"
check "the Done line counts them" 0 $?

refused='Alpha Refused -> FTP error: 530 Authentication failed.'
closed_start='Bravo Closed -> FTP error: connection refused'
nowhere_start='Charlie Nowhere -> FTP error: host name could not be resolved'
update='Nothing to post to Echo Update: no e-mail address for updates.'
# In the Run log each failed site has exactly one line that names it.
for site in "Alpha Refused" "Bravo Closed" "Charlie Nowhere" "Echo Update"; do
    check "one Run log line names $site" 1 \
        "$(sed -n '/^Done: /q;p' "$T/out" | grep -v '^\[[0-9]*/[0-9]*\] ' | grep -c -e "^$site -> " -e " $site: ")"
done
sed -n '/^Done: /q;p' "$T/out" | grep -qxF "$refused"
check "the refused logon gives the server's reply" 0 $?

# After the Done line: the failed sites in list order, each with its reason,
# and the report's path still last.
after=$(sed -n '/^Done: /,$p' "$T/out" | sed '1d;$d')
expected=$(printf 'Failed sites:\n  %s\n  %s\n  %s\n  %s' "$refused" "$closed_start" "$nowhere_start" "$update")
check "the failed sites are listed after Done" "$expected" \
    "$(printf '%s\n' "$after" | sed 's/^\(  Bravo Closed -> FTP error: connection refused\).*/\1/;
                                      s/^\(  Charlie Nowhere -> FTP error: host name could not be resolved\).*/\1/')"
case "$(tail -n 1 "$T/out")" in "$W"/reports/Editor/*/MainReport.htm) r=0 ;; *) r=1 ;; esac
check "the report's path stays last" 0 $r

# The JSON summary: each failed site's line as its "failure", none for the posted one.
"$PY" - "$T/run.json" "$refused" "$update" <<'EOF'
import json, sys
j = json.load(open(sys.argv[1]))
by = {s["site"]: s for s in j["sites"]}
assert by["Alpha Refused"]["failure"] == sys.argv[2], by["Alpha Refused"]
assert by["Bravo Closed"]["failure"].startswith("Bravo Closed -> FTP error: connection refused"), by["Bravo Closed"]
assert by["Charlie Nowhere"]["failure"].startswith(
    "Charlie Nowhere -> FTP error: host name could not be resolved"), by["Charlie Nowhere"]
assert by["Echo Update"]["failure"] == sys.argv[3], by["Echo Update"]
assert by["Echo Update"]["error"] == sys.argv[3], by["Echo Update"]
assert "failure" not in by["Delta Fine"] and by["Delta Fine"]["result"] == "posted", by["Delta Fine"]
# Nothing was taken away from what the summary said before.
assert by["Alpha Refused"]["steps"]["ftp"]["outcome"] == "failed", by["Alpha Refused"]
EOF
check "the JSON summary names each failure" 0 $?

# The refused logon's FTP page: no file said to be sent, the reply code once.
page=$(ls "$W"/reports/Editor/*/"Alpha Refused _FTP.htm")
grep -q 'Sending File' "$page"
check "a refused logon's page sends no file" 1 $?
grep -q 'ERR Event: 530 Authentication failed.' "$page" && ! grep -q '530530' "$page"
check "a refused logon's page gives the reply code once" 0 $?

# The next run with --json - keeps the JSON alone on stdout, the list on stderr.
"$CLI" --workspace "$W" submit Editor --only "Echo Update" --json - > "$T/json" 2>"$T/err"
check "the failed run exits 1" 1 $?
grep -qxF "  $update" "$T/err"
check "with --json - the list goes to stderr" 0 $?
"$PY" -c 'import json, sys; json.load(open(sys.argv[1]))' "$T/json"
check "standard output holds the JSON alone" 0 $?

exit $fails
