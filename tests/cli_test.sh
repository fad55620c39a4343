#!/bin/sh
# kestrix-cli as a user runs it: the list commands and the usage errors.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"

W="$T/ws"
mkdir -p "$W/sites" "$W/companies" "$W/data"
printf 'Zeta Downloads\r\nalpha files\r\nShared\r\n' > "$W/sites/Sites.dat"
printf 'Beta Site\nShared\n' > "$W/sites/User_Sites.dat"
printf 'beta corp\r\nAcme\r\n' > "$W/companies/companies.dat"
printf 'Editor\r\nAnother App\r\n' > "$W/data/Applications.dat"

out=$("$CLI" --workspace "$W" sites | tr '\n' '|')
check "sites: merged, sorted without regard to case" \
      "alpha files|Beta Site|Shared|Shared|Zeta Downloads|" "$out"

out=$("$CLI" --workspace "$W" companies | tr '\n' '|')
check "companies: sorted without regard to case" "Acme|beta corp|" "$out"

out=$(KESTRIX_WORKSPACE="$W" "$CLI" apps | tr '\n' '|')
check "apps: file order, workspace from the environment" "Editor|Another App|" "$out"

# A list line holding the list files' separator is passed over with a
# notice that says why, and stays in its file.
P="$T/plus"
mkdir -p "$P/sites"
printf 'Plus\261Minus\r\n\311clair\r\nApple\r\n' > "$P/sites/Sites.dat"
listed=$(cat "$P/sites/Sites.dat")
out=$("$CLI" --workspace "$P" sites 2>"$T/err" | tr '\n' '|')
check "sites: accented names sort with their base letters" "Apple|$(printf '\303\211')clair|" "$out"
grep -q "passed over the listed name \"Plus$(printf '\302\261')Minus\": a name may not contain" "$T/err"
check "a name holding the separator is passed over with a notice" 0 $?
check "the passed-over line stays" "$listed" "$(cat "$P/sites/Sites.dat")"

# A workspace that cannot be made (a file stands in its way) is an error,
# not an empty list.
: > "$T/afile"
out=$("$CLI" --workspace "$T/afile/ws" sites 2>"$T/err")
check "unusable workspace exits 1" 1 $?
check "unusable workspace prints nothing" "" "$out"
grep -q "the workspace $T/afile/ws/ cannot be used" "$T/err"
check "unusable workspace is named" 0 $?

# set: fields changed by key with the editor's rules; a refused value
# writes nothing.
S="$T/set"
mkdir -p "$S/companies" "$S/data" "$S/sites"
printf 'Acme\r\n' > "$S/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n' > "$S/companies/Acme.dat"
printf 'Tool\r\n' > "$S/data/Applications.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nNAME=Tool\r\nVERSION=1.0\r\nPRICE=10\r\nSTATUS=Shareware\r\n' \
    > "$S/data/Tool.dat"
printf 'PK\003\004 not much of a zip' > "$T/tool21.zip"
before=$(cat "$S/data/Tool.dat")
for refused in "PRICE=\$19.95" "DAY=5x" "FILENAME=a-name-far-too-long.zip" "STATUS=Free" \
               "BOGUS=1" "NAME=Other" "VERSION=2 VERSION=3"; do
    # shellcheck disable=SC2086
    "$CLI" --workspace "$S" set Tool $refused >/dev/null 2>"$T/err"
    check "set $refused is refused (exit 2)" 2 $?
    check "set $refused writes nothing" "$before" "$(cat "$S/data/Tool.dat")"
done
grep -q 'takes one of "Shareware"' "$T/err" || grep -q 'given twice' "$T/err"
check "a refused value says why" 0 $?
"$CLI" --workspace "$S" set Tool --released 2026-02-30 >/dev/null 2>"$T/err"
check "set --released with a day the calendar lacks exits 2" 2 $?
"$CLI" --workspace "$S" set Tool VERSION >/dev/null 2>&1
check "set without = exits 64" 64 $?
"$CLI" --workspace "$S" set Nope VERSION=2 >/dev/null 2>&1
check "set on an unknown application exits 2" 2 $?
out=$("$CLI" --workspace "$S" set Tool VERSION=2.1 PRICE=19.95 --archive "$T/tool21.zip" \
      --released 2026-12-05 2>&1; echo "|$?")
check "set prints each change and saves" 'VERSION: "1.0" -> "2.1"
PRICE: "10" -> "19.95"
FILENAME: "" -> "tool21.zip"
PATH: "" -> "'"$T"'/tool21.zip"
SIZE32: "" -> "22"
DAY: "" -> "05"
MONTH: "" -> "12"
YEAR: "" -> "26"
Saved Tool.
|0' "$out"
tr -d '\r' < "$S/data/Tool.dat" > "$T/tool.txt"
grep -qx 'VERSION=2.1' "$T/tool.txt" && grep -qx 'SIZE32=22' "$T/tool.txt" && grep -qx 'YEAR=26' "$T/tool.txt"
check "set stores the values in the profile file" 0 $?
out=$("$CLI" --workspace "$S" set Tool VERSION=2.1 2>&1; echo "|$?")
check "set with the values it has already changes nothing" \
      "Nothing to change: Tool already has these values.
|0" "$out"

# set writes the keys it changes and nothing else: CONAME (of a company
# the list lacks, or spelled in another case), NAME as the file spells it,
# comments, other keys, their spacing and the description files keep their
# bytes. Row: CONAME|arguments|VERSION after|PRICE line after|lines added.
B="$T/setbytes"
mkdir -p "$B/companies" "$B/data" "$B/sites"
printf 'Acme\r\n' > "$B/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n' > "$B/companies/Acme.dat"
printf 'Tool\r\n' > "$B/data/Applications.dat"
profile() {  # profile CONAME VERSION PRICE-LINE ADDED
    printf '; kept as written\r\n[COMPANY]\r\nCONAME=%s\r\n[APPINFO]\r\nNAME=tool\r\nVERSION=%s\r\n%s\r\nOLDKEY=kept\r\n%b' \
        "$1" "$2" "$3" "$4"
}
printf 'Line one\r\nno final line end' > "$T/tool.lds"
cp "$B/companies/Acme.dat" "$T/acme.dat"
while IFS='|' read -r coname args version price added; do
    profile "$coname" 1.0 'PRICE = 10' '' > "$B/data/Tool.dat"
    cp "$T/tool.lds" "$B/data/Tool.lds"
    rm -f "$B/data/Tool.nts"
    # shellcheck disable=SC2086
    "$CLI" --workspace "$B" set Tool $args >/dev/null 2>"$T/err"
    check "set $args (CONAME $coname) exits 0" 0 $?
    profile "$coname" "$version" "$price" "$added" > "$T/want"
    cmp -s "$T/want" "$B/data/Tool.dat"
    check "set $args (CONAME $coname): the profile file byte for byte" 0 $?
    cmp -s "$T/tool.lds" "$B/data/Tool.lds" && [ ! -e "$B/data/Tool.nts" ] \
        && cmp -s "$T/acme.dat" "$B/companies/Acme.dat"
    check "set $args (CONAME $coname): descriptions and company untouched" 0 $?
done <<'ROWS'
Gone Co|VERSION=2.0|2.0|PRICE = 10|
acme|PRICE=11|1.0|PRICE=11|
Gone Co|SIZE32=12 --released 2026-12-05|1.0|PRICE = 10|SIZE32=12\r\nDAY=05\r\nMONTH=12\r\nYEAR=26\r\n
acme|version=1.0 PRICE=10|1.0|PRICE = 10|
ROWS

# A profile file gives back 1023 characters of a value: a longer one is
# refused, not stored to be read back cut.
v1023=$(printf '%1023s' '' | tr ' ' v)
"$CLI" --workspace "$B" set Tool "VERSION=$v1023" >/dev/null 2>&1
check "set of a 1023-character value exits 0" 0 $?
tr -d '\r' < "$B/data/Tool.dat" | grep -qx "VERSION=$v1023"
check "set stores the 1023 characters whole" 0 $?
cp "$B/data/Tool.dat" "$T/before.dat"
"$CLI" --workspace "$B" set Tool "VERSION=${v1023}v" >/dev/null 2>"$T/err"
check "set of a 1024-character value exits 2" 2 $?
grep -q 'VERSION holds at most 1023 characters; the value has 1024' "$T/err"
check "set of a 1024-character value says why" 0 $?
cmp -s "$T/before.dat" "$B/data/Tool.dat"
check "set of a 1024-character value writes nothing" 0 $?

# A release date of the right shape that holds no numbers is refused, not
# a crash.
"$CLI" --workspace "$B" set Tool --released ---------- >/dev/null 2>"$T/err"
check "set --released ---------- exits 2" 2 $?
grep -q 'A release date is "today" or YYYY-MM-DD, not "----------"' "$T/err"
check "set --released ---------- says what it takes" 0 $?
cmp -s "$T/before.dat" "$B/data/Tool.dat"
check "set --released ---------- writes nothing" 0 $?

"$CLI" --workspace "$W" frobnicate >/dev/null 2>"$T/err"
check "unknown command exits 64" 64 $?
grep -q '^usage: kestrix-cli' "$T/err"
check "usage on stderr" 0 $?

"$CLI" >/dev/null 2>&1
check "missing command exits 64" 64 $?
"$CLI" --workspace >/dev/null 2>&1
check "missing workspace directory exits 64" 64 $?
"$CLI" --bogus sites >/dev/null 2>&1
check "unknown option exits 64" 64 $?
for jobs in 0 33 x 012 +4 " 4" 100 ""; do
    "$CLI" --workspace "$W" submit Editor --jobs "$jobs" >/dev/null 2>"$T/err"
    check "submit --jobs '$jobs' exits 64" 64 $?
    grep -q -- "--jobs needs a number from 1 to 32" "$T/err"
    check "submit --jobs '$jobs' says what it takes" 0 $?
done
"$CLI" --workspace "$W" sites --jobs 2 >/dev/null 2>"$T/err"
check "--jobs outside submit exits 64" 64 $?
for retries in 6 -1 x 10 ""; do
    "$CLI" --workspace "$W" submit Editor --retries "$retries" >/dev/null 2>"$T/err"
    check "submit --retries '$retries' exits 64" 64 $?
    grep -q -- "--retries needs a number from 0 to 5" "$T/err"
    check "submit --retries '$retries' says what it takes" 0 $?
done

# The habits of the command line, one row each: exit status, the stream
# that answers, a line it must hold, a line it must not hold ("-": none)
# and the arguments. A usage error shows its own command's usage, never
# the list of all commands.
while IFS='|' read -r want stream holds lacks args; do
    # shellcheck disable=SC2086
    "$CLI" $args >"$T/out" 2>"$T/err"
    rc=$?
    check "$args: exit $want" "$want" "$rc"
    grep -qxF -- "$holds" "$T/$stream"
    check "$args: $stream holds '$holds'" 0 $?
    if [ "$lacks" != "-" ]; then
        grep -qxF -- "$lacks" "$T/$stream"
        check "$args: $stream lacks '$lacks'" 1 $?
    fi
done <<ROWS
0|out|usage: kestrix-cli [--workspace DIR] set APP KEY=VALUE... [OPTIONS]|commands:|help set
0|out|usage: kestrix-cli [--workspace DIR] set APP KEY=VALUE... [OPTIONS]|commands:|--workspace $S set --help
0|out|usage: kestrix-cli [--workspace DIR] submit APP [OPTIONS]|-|submit -h
0|out|commands:|-|help
0|out|commands:|-|--help
0|out|kestrix-cli $(sed -n 's/^project(Kestrix VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")|-|--version
64|err|kestrix-cli: unknown option --bogus|commands:|--workspace $S set Tool --bogus
64|err|usage: kestrix-cli [--workspace DIR] set APP KEY=VALUE... [OPTIONS]|commands:|--workspace $S set Tool --bogus
64|err|kestrix-cli: --jobs needs a number from 1 to 32, not "33"|commands:|--workspace $W submit Editor --jobs=33
64|err|kestrix-cli: --json needs a value|commands:|--workspace $W submit Editor --json
64|err|kestrix-cli: apps takes no arguments, not "extra"|commands:|--workspace $W apps extra
64|err|kestrix-cli: unknown command frobnicate|-|help frobnicate
64|err|kestrix-cli: unknown option -dash|-|--workspace $W reports -dash
2|err|kestrix-cli: unknown application "-dash"|-|--workspace $W reports -- -dash
2|err|kestrix-cli: unknown application "--only"|-|--workspace $W submit -- --only
2|err|kestrix-cli: unknown site "-dash"|-|--workspace $W expand --text x Editor -- -dash
0|out|Acme|-|companies --workspace $W
0|out|Acme|-|companies --workspace=$W
ROWS
# --opt=value and --opt value store the same.
"$CLI" --workspace="$S" set Tool --released=2026-12-06 >/dev/null 2>&1
check "set --released=DATE exits 0" 0 $?
tr -d '\r' < "$S/data/Tool.dat" | grep -qx 'DAY=06'
check "set --released=DATE stores the day" 0 $?
"$CLI" --workspace "$S" set Tool --released 2026-12-07 >/dev/null 2>&1
tr -d '\r' < "$S/data/Tool.dat" | grep -qx 'DAY=07'
check "set --released DATE stores the day" 0 $?

E="$T/empty"
"$CLI" --workspace "$E" sites > "$T/out"
check "fresh workspace: exit 0" 0 $?
check "fresh workspace: no sites" "" "$(cat "$T/out")"
test -d "$E/sites/updates" && test -d "$E/images"
check "fresh workspace: directories made" 0 $?

# A workspace made by hand for expand and sitelist.
X="$T/expand"
mkdir -p "$X/sites" "$X/companies" "$X/data" "$X/cat"
printf 'Acme\r\n' > "$X/companies/companies.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\nCONTACT=Ann\r\n' > "$X/companies/Acme.dat"
printf 'Editor\r\n' > "$X/data/Applications.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n' \
    > "$X/data/Editor.dat"
printf 'Alpha\r\nBravo\r\n' > "$X/sites/Sites.dat"
printf '[SETTINGS]\r\nUSE_CAT1=1\r\nUSE_HTTP_POST=1\r\n' > "$X/sites/Alpha.ini"
printf '[SETTINGS]\r\nSITE_SYSTEM=2\r\nUSE_EMAIL=1\r\n' > "$X/sites/Bravo.ini"
printf 'name=%%APPNAME%%&ver=%%APPVERSION%%&cat=%%SITECAT1%%\r\n' > "$X/sites/Alpha HTTP_NEW.scp"
printf '12">Utilities\r\n13">Games\r\n' > "$X/cat/Alpha Cat1.cat"
printf 'Alpha\261New\261Games\261N/A\261Unknown\261Y\r\n' > "$X/data/Editor_SITES.dat"

"$CLI" --workspace "$X" expand Editor Alpha --script http-new > "$T/got"
check "expand run mode: exit 0" 0 $?
printf 'name=Editor&ver=2.1&cat=13\r\n' > "$T/want"
cmp -s "$T/want" "$T/got"
check "expand run mode: the chosen category's value, text exact" 0 $?

"$CLI" --workspace "$X" expand Editor Alpha --script http-new --check > "$T/got"
printf 'name=Editor&ver=2.1&cat=12\r\n' > "$T/want"
cmp -s "$T/want" "$T/got"
check "expand check mode: the first category's value" 0 $?

out=$("$CLI" --workspace "$X" expand Editor Alpha --text 'Dear %CONTNAME%, 50%'; echo "|$?")
check "expand text: company of the application, no line end added" "Dear Ann, 50%|0" "$out"

# The special requirements are the application's own: set for one, stored
# in its profile, and "None" for another whose profile has none.
R="$T/specreq"
cp -r "$X" "$R"
printf 'Editor\r\nViewer\r\n' > "$R/data/Applications.dat"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=1.0\r\n' > "$R/data/Viewer.dat"
"$CLI" --workspace "$R" set Editor "SPECREQ=Sound card" >/dev/null 2>&1
check "set SPECREQ: exit 0, stored by its key" "0 1" "$? $(grep -c '^SPECREQ=Sound card' "$R/data/Editor.dat")"
out=$("$CLI" --workspace "$R" expand Editor Alpha --text '%APPREQ%'; echo "|$?")
check "expand: the application's own special requirements" "Sound card|0" "$out"
out=$("$CLI" --workspace "$R" expand Viewer Alpha --text '%APPREQ%'; echo "|$?")
check "expand: another application's are not carried over" "None|0" "$out"

"$CLI" --workspace "$X" expand Editor Alpha --text 'x %BOGUS% %CONTNAME%' >"$T/out" 2>"$T/err"
check "expand script error exits 1" 1 $?
check "expand script error message" "Script Error! -> [BOGUS]" "$(cat "$T/err")"
check "expand script error prints nothing on stdout" "" "$(cat "$T/out")"

"$CLI" --workspace "$X" expand Nobody Alpha --text x >/dev/null 2>"$T/err"
check "expand unknown application exits 2" 2 $?
grep -q 'Nobody' "$T/err"
check "expand unknown application is named" 0 $?
"$CLI" --workspace "$X" expand Editor Zulu --text x >/dev/null 2>"$T/err"
check "expand unknown site exits 2" 2 $?
"$CLI" --workspace "$X" expand Editor Alpha >/dev/null 2>&1
check "expand without script or text exits 64" 64 $?
"$CLI" --workspace "$X" expand Editor Alpha --script nonsense >/dev/null 2>&1
check "expand with an unknown script kind exits 64" 64 $?

TAB=$(printf '\t')
out=$("$CLI" --workspace "$X" sitelist Editor)
check "sitelist rows" "Alpha${TAB}All 16-32${TAB}New${TAB}Games${TAB}N/A${TAB}Y${TAB}N${TAB}N${TAB}N${TAB}Unknown${TAB}Y
Bravo${TAB}All 16${TAB}New${TAB}N/A${TAB}N/A${TAB}N${TAB}N${TAB}N${TAB}Y${TAB}Unknown${TAB}N" "$out"
printf 'Alpha\261New\261Games\261N/A\261Unknown\261Y\r\nBravo\261New\261N/A\261N/A\261Unknown\261N\r\n' > "$T/want"
cmp -s "$T/want" "$X/data/Editor_SITES.dat"
check "sitelist writes the file" 0 $?

# submit: the refusals, then a dry run that changes nothing.
"$CLI" --workspace "$X" submit Editor >/dev/null 2>"$T/err"
check "submit without mail settings exits 2" 2 $?
grep -q 'SMTP, EMAIL and NAME' "$T/err"
check "submit without mail settings says why" 0 $?
printf '[SETTINGS]\r\nSMTP=127.0.0.1:9\r\nEMAIL=me@acme.example\r\nNAME=Me\r\n' > "$X/settings.dat"
"$CLI" --workspace "$X" submit Editor >/dev/null 2>"$T/err"
check "submit with a failing profile check exits 2" 2 $?
check "submit names the failing check" "The 8 Character Filename for this app is blank." "$(cat "$T/err")"
# The application's file is a zip, so an FTP site gets it as it is.
zip_of() {  # zip_of ARCHIVE: a real archive holding editor.exe
    /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("editor.exe", "archive")' "$1"
}
zip_of "$T/editor.zip"
printf '[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n8CHAR=editor\r\nDSTATUS=Author\r\nPATH=%s\r\n' \
    "$T/editor.zip" > "$X/data/Editor.dat"
printf '[SETTINGS]\r\nUSE_CAT1=1\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:9/submit?v=%%APPVERSION%%\r\n' \
    > "$X/sites/Alpha.ini"
before=$(cd "$X" && find . -type f -exec md5sum {} + | sort)
"$CLI" --workspace "$X" submit Editor --dry-run > "$T/out" 2>"$T/err"
check "dry run exits 0" 0 $?
after=$(cd "$X" && find . -type f -exec md5sum {} + | sort)
check "dry run changes no file" "$before" "$after"
grep -q '^Total Sites: 1$' "$T/out"
check "dry run prints the counts" 0 $?
grep -q '^Site: Alpha (new)$' "$T/out" && grep -q '^  HTTP: POST http://127.0.0.1:9/submit?v=2.1$' "$T/out" \
    && grep -q '^  HTTP: body: name=Editor&ver=2.1&cat=13' "$T/out"
check "dry run shows the HTTP request" 0 $?
grep -q 'Bravo' "$T/out"
check "dry run leaves out the incompatible site" 1 $?

# Another process holds the workspace: a writer is refused and names it,
# a command that only shows something still works and writes nothing.
/usr/bin/python3 -c '
import fcntl, os, signal, sys
f = open(sys.argv[1], "a+")
fcntl.flock(f, fcntl.LOCK_EX)
f.truncate(0)
f.write("%d\n" % os.getpid())
f.flush()
open(sys.argv[2], "w").write("held")
signal.pause()
' "$X/kestrix.lock" "$T/held" &
holder=$!
for _ in $(seq 100); do [ -s "$T/held" ] && break; sleep 0.1; done
before=$(cd "$X" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
"$CLI" --workspace "$X" submit Editor >"$T/out" 2>"$T/err"
check "submit while another process holds the workspace exits 2" 2 $?
check "the refusal names the holder" "The workspace $X is in use by another Kestrix (process $holder)." \
      "$(cat "$T/err")"
"$CLI" --workspace "$X" update-data http://127.0.0.1:9/none.zip >/dev/null 2>"$T/err"
check "update-data while held exits 2" 2 $?
"$CLI" --workspace "$X" sites >/dev/null 2>&1
check "sites while held exits 0" 0 $?
"$CLI" --workspace "$X" submit Editor --dry-run >/dev/null 2>&1
check "dry run while held exits 0" 0 $?
"$CLI" --workspace "$X" sitelist Editor >"$T/out" 2>/dev/null
check "sitelist while held exits 0" 0 $?
check "sitelist while held lists the rows" "Alpha|Bravo|" "$(cut -f1 "$T/out" | tr '\n' '|')"
after=$(cd "$X" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "nothing written while held" "$before" "$after"
kill "$holder"
wait "$holder" 2>/dev/null

# A real submit against a local HTTP server.
SERVERS=$(dirname "$0")/servers
/usr/bin/python3 "$SERVERS/http_server.py" --port-file "$T/port" --log "$T/http.log" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do [ -s "$T/port" ] && break; sleep 0.1; done
port=$(cat "$T/port")
printf '[SETTINGS]\r\nUSE_CAT1=1\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:%s/submit\r\n' \
    "$port" > "$X/sites/Alpha.ini"
"$CLI" --workspace "$X" submit Editor > "$T/out" 2>"$T/err"
check "submit exits 0 when every site succeeded" 0 $?
grep -q '^Completed HTTP Post to: Alpha$' "$T/out"
check "submit prints the Run log" 0 $?
report=$(tail -n 1 "$T/out")
test -f "$report" && case "$report" in "$X"/reports/Editor/*/MainReport.htm) true ;; *) false ;; esac
check "submit prints the main report page" 0 $?
grep -q '"body": "name=Editor&ver=2.1&cat=13' "$T/http.log"
check "submit sent the expanded script" 0 $?
"$CLI" --workspace "$X" sitelist Editor | grep -q "^Alpha${TAB}All 16-32${TAB}Update${TAB}Games"
check "submit turned the row into an update" 0 $?

# A report that cannot be written: exit 1, the failure named, no path printed.
LC_ALL=C sed -i 's/^\(Alpha.*\)\xb1N\r$/\1\xb1Y\r/' "$X/data/Editor_SITES.dat"
mv "$X/reports/Editor" "$T/reports-kept"
printf 'in the way' > "$X/reports/Editor"
"$CLI" --workspace "$X" submit Editor > "$T/out" 2>"$T/err"
check "submit whose report cannot be written exits 1" 1 $?
grep -q "report could not be written: Unable to write to $X/reports/Editor/" "$T/err"
check "submit names the report it could not write" 0 $?
grep -q 'MainReport.htm$' "$T/out"
check "submit prints no path of a missing report" 1 $?
rm "$X/reports/Editor"
mv "$T/reports-kept" "$X/reports/Editor"

# The report sets and the check of all scripts.
out=$("$CLI" --workspace "$X" reports Editor)
check "reports lists the run's main page" "$report" "$out"
# Sites posted several at once: the row marked again, now an update.
printf 'HTTP_UPDATE_SCRIPT_URL=http://127.0.0.1:%s/update\r\n' "$port" >> "$X/sites/Alpha.ini"
printf 'name=%%APPNAME%%&update=1\r\n' > "$X/sites/Alpha HTTP_UPDATE.scp"
LC_ALL=C sed -i 's/^\(Alpha.*\)\xb1N\r$/\1\xb1Y\r/' "$X/data/Editor_SITES.dat"
"$CLI" --workspace "$X" submit Editor --jobs 3 > "$T/out" 2>"$T/err"
check "submit --jobs 3 exits 0 when every site succeeded" 0 $?
grep -q '^Done: 1 posted, 0 failed, 0 skipped.$' "$T/out"
check "submit --jobs 3 posts the site" 0 $?
grep -q '"body": "name=Editor&update=1' "$T/http.log"
check "submit --jobs 3 sent the update script" 0 $?
test -z "$(find "$X/files" -mindepth 1 -type d)"
check "submit --jobs 3 leaves no folder of its own behind" 0 $?
"$CLI" --workspace "$X" reports Nobody >/dev/null 2>&1
check "reports of an unknown application exits 2" 2 $?
out=$("$CLI" --workspace "$X" check-engines Editor; echo "|$?")
check "check-engines without errors" "No Errors found! :)
|0" "$out"
printf 'Dear %%CONTNAME%%,\r\n%%NOPE%%\r\n' > "$X/sites/Bravo EMAIL_NEW.scp"
out=$("$CLI" --workspace "$X" check-engines; echo "|$?")
check "check-engines names the failing script" "Bravo${TAB}Error! -> [NOPE]${TAB}$X/sites/Bravo EMAIL_NEW.scp
|1" "$out"

# check-sites: each step of each site a run would post to, nothing sent.
"$CLI" --workspace "$X" check-sites Editor >"$T/out" 2>"$T/err"
check "check-sites with no site to post exits 2" 2 $?
check "check-sites with no site to post says so" "You do not have any sites set to post!" "$(cat "$T/err")"
LC_ALL=C sed -i 's/^\(Alpha.*\)\xb1N\r$/\1\xb1Y\r/' "$X/data/Editor_SITES.dat"
cp "$X/data/Editor_SITES.dat" "$T/sites-before"
requests=$(wc -l < "$T/http.log")
out=$("$CLI" --workspace "$X" check-sites Editor; echo "|$?")
check "check-sites of a site that answers exits 0" "Alpha - HTTP: OK
1 site checked: 1 passed, 0 failed.
|0" "$out"
test "$(tail -n +$((requests + 1)) "$T/http.log" | grep -c '"method": "HEAD", "path": "/update"')" = 1 \
    && test "$(wc -l < "$T/http.log")" = $((requests + 1))
check "check-sites asked with one HEAD and posted nothing" 0 $?
cmp -s "$X/data/Editor_SITES.dat" "$T/sites-before"
check "check-sites leaves the site list file as it was" 0 $?
sed -i "s|/update|/status/404|" "$X/sites/Alpha.ini"
out=$("$CLI" --workspace "$X" check-sites Editor --jobs 1; echo "|$?")
check "check-sites of a refusing site exits 1" "Alpha - HTTP: HTTP status 404 Not Found
1 site checked: 0 passed, 1 failed.
|1" "$out"
# A form that refuses HEAD and GET alike takes its POST: it passes, so a
# release script under set -e goes on to submit. A row whose category is
# not chosen fails, as the run refuses to start with it.
sed -i "s|/status/404|/postonly|" "$X/sites/Alpha.ini"
out=$("$CLI" --workspace "$X" check-sites Editor; echo "|$?")
check "check-sites passes a form that takes only its POST" "Alpha - HTTP: OK (takes POST only)
1 site checked: 1 passed, 0 failed.
|0" "$out"
cp "$X/data/Editor_SITES.dat" "$T/sites-kept"
LC_ALL=C sed -i 's/^\(Alpha\xb1[A-Za-z]*\)\xb1Games\xb1/\1\xb1NOT SET!\xb1/' "$X/data/Editor_SITES.dat"
out=$("$CLI" --workspace "$X" check-sites Editor; echo "|$?")
check "check-sites fails a row whose category is not set" "Alpha - Site: a category is NOT SET! (choose it on the Sites page; a run refuses to start until it is set)
Alpha - HTTP: OK (takes POST only)
1 site checked: 0 passed, 1 failed.
|1" "$out"
"$CLI" --workspace "$X" submit Editor >/dev/null 2>"$T/err"
check "submit refuses that row too" "2|You have a site set to post against that needs a category set. Please set before posting!" \
      "$?|$(cat "$T/err")"
cp "$T/sites-kept" "$X/data/Editor_SITES.dat"
sed -i "s|/postonly|/status/404|" "$X/sites/Alpha.ini"
"$CLI" --workspace "$X" check-sites Nobody >/dev/null 2>&1
check "check-sites of an unknown application exits 2" 2 $?
"$CLI" --workspace "$X" check-sites >/dev/null 2>&1
check "check-sites without an application exits 64" 64 $?
"$CLI" --workspace "$X" check-sites Editor --jobs 33 >/dev/null 2>&1
check "check-sites --jobs 33 exits 64" 64 $?
"$CLI" --workspace "$X" check-sites Editor --jobs 32 >"$T/out" 2>&1
check "check-sites --jobs 32 exits 1 for the refusing site" 1 $?
check "check-sites --jobs 32 checks the site" "1 site checked: 0 passed, 1 failed." "$(tail -n 1 "$T/out")"

# submit --only and --json: a release pipeline's run of named sites and its
# summary.
"$CLI" --workspace "$X" sitelist Editor --only Alpha >/dev/null 2>&1
check "--only outside submit exits 64" 64 $?
"$CLI" --workspace "$X" submit Editor --json >/dev/null 2>&1
check "--json without a file exits 64" 64 $?
sed -i "s|/status/404|/update|" "$X/sites/Alpha.ini"
requests=$(wc -l < "$T/http.log")
before=$(cd "$X" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
"$CLI" --workspace "$X" submit Editor --only Alpha --only Nowhere --json "$T/refused.json" >"$T/out" 2>"$T/err"
check "submit --only with a name that is no site exits 2" 2 $?
grep -q '"Nowhere" is not a site of the site list of Editor' "$T/err"
check "submit --only names the unknown site" 0 $?
after=$(cd "$X" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "submit --only with an unknown name writes nothing" "$before" "$after"
test "$(wc -l < "$T/http.log")" = "$requests" && test ! -e "$T/refused.json"
check "submit --only with an unknown name sends nothing" 0 $?
LC_ALL=C sed -i 's/^\(Alpha.*\)\xb1[YN]\r$/\1\xb1N\r/' "$X/data/Editor_SITES.dat"
"$CLI" --workspace "$X" submit Editor --only Alpha --json "$T/result.json" >"$T/out" 2>"$T/err"
check "submit --only of an unmarked site exits 0" 0 $?
test "$(wc -l < "$T/http.log")" = $((requests + 1))
check "submit --only posted the named site" 0 $?
"$CLI" --workspace "$X" sitelist Editor | grep -q "^Alpha${TAB}.*${TAB}N$"
check "submit --only leaves the mark as it was" 0 $?
cmp -s "$T/result.json" "$(dirname "$(tail -n 1 "$T/out")")/summary.json"
check "the report set's summary.json is the --json file" 0 $?
out=$(/usr/bin/python3 -c '
import json, sys
j = json.load(open(sys.argv[1]))
s = j["sites"][0]
print(j["application"], j["version"], j["dry_run"], j["counts"]["posted"], len(j["sites"]),
      s["site"], s["result"], s["steps"]["http"]["outcome"])' "$T/result.json")
check "the JSON summary of the run" "Editor 2.1 False 1 1 Alpha posted done" "$out"
"$CLI" --workspace "$X" submit Editor --only Alpha --json "$T/no-such-dir/result.json" >"$T/out" 2>"$T/err"
check "submit whose --json file cannot be written exits 1" 1 $?
grep -q "the JSON summary could not be written: Unable to write to $T/no-such-dir/result.json" "$T/err" \
    && grep -q '^Done: 1 posted, 0 failed, 0 skipped.$' "$T/out"
check "submit names the --json file and keeps the run" 0 $?
before=$(cd "$X" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
"$CLI" --workspace "$X" submit Editor --only Alpha --dry-run --json "$T/dry.json" >/dev/null 2>&1
check "submit --dry-run --json exits 0" 0 $?
after=$(cd "$X" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "submit --dry-run --json changes no workspace file" "$before" "$after"
out=$(/usr/bin/python3 -c '
import json, sys
j = json.load(open(sys.argv[1]))
print(j["dry_run"], j["report"], [s["steps"]["http"]["outcome"] for s in j["sites"]])' "$T/dry.json")
check "the dry run's JSON summary" "True None ['not run']" "$out"

# Paths a run prints name their files from any folder, the workspace given
# relative to the caller's; "--json -" leaves standard output to the JSON.
mkdir -p "$T/elsewhere"
(cd "$T" && "$CLI" --workspace expand submit Editor --only Alpha --json -) >"$T/out" 2>"$T/err"
check "submit --json - exits 0" 0 $?
out=$(cd "$T/elsewhere" && /usr/bin/python3 -c '
import json, os, sys
j = json.load(open(sys.argv[1]))
r = j["report"]
pages = [r["main_page"], r["log_page"]] + r["site_pages"]
print(all(os.path.isabs(p) and os.path.isfile(p) for p in pages), len(pages) > 2)' "$T/out")
check "--json - prints the summary alone, every path absolute" "True True" "$out"
grep -q '^Done: 1 posted, 0 failed, 0 skipped.$' "$T/err"
check "--json - puts the Run log on stderr" 0 $?
summary="$(dirname "$(tail -n 1 "$T/err")")/summary.json"
cmp -s "$T/out" "$summary"
check "the report set's summary.json is the one printed" 0 $?
out=$(cd "$T" && "$CLI" --workspace expand reports Editor | while read -r page; do
    case "$page" in /*) test -f "$page" && echo ok ;; *) echo "relative: $page" ;; esac
done | sort -u)
check "reports of a workspace named relative prints absolute paths" "ok" "$out"

# --only finds a site in any letter case, and the run posts the row it found,
# alone or beside a name spelled as listed.
printf 'Charlie\r\n' >> "$X/sites/Sites.dat"
printf '[SETTINGS]\r\nUSE_HTTP_POST=1\r\nHTTP_NEW_SCRIPT_URL=http://127.0.0.1:%s/charlie\r\n' \
    "$port" > "$X/sites/Charlie.ini"
printf 'name=%%APPNAME%%&to=charlie\r\n' > "$X/sites/Charlie HTTP_NEW.scp"
printf 'Charlie\261New\261N/A\261N/A\261Unknown\261N\r\n' >> "$X/data/Editor_SITES.dat"
requests=$(wc -l < "$T/http.log")
"$CLI" --workspace "$X" submit Editor --only ALPHA >"$T/out" 2>"$T/err"
check "submit --only in other letter case exits 0" 0 $?
grep -q '^Done: 1 posted, 0 failed, 0 skipped.$' "$T/out" \
    && test "$(tail -n +$((requests + 1)) "$T/http.log" | grep -c '"path": "/update"')" = 1
check "submit --only in other letter case posts that row" 0 $?
requests=$(wc -l < "$T/http.log")
"$CLI" --workspace "$X" submit Editor --only alpha --only Charlie >"$T/out" 2>"$T/err"
check "submit --only in other letter case beside a listed name exits 0" 0 $?
new=$(tail -n +$((requests + 1)) "$T/http.log")
grep -q '^Done: 2 posted, 0 failed, 0 skipped.$' "$T/out" \
    && printf '%s\n' "$new" | grep -q '"path": "/update"' \
    && printf '%s\n' "$new" | grep -q '"path": "/charlie"'
check "submit --only posts both names, whatever their letter case" 0 $?

# import-pad and export-pad: a PAD file made into profiles and written out
# again; a profile that exists changes only with --yes.
P="$T/pad"
mkdir -p "$P/companies" "$P/data" "$P/sites"
pad_file() {  # pad_file VERSION
    cat <<PAD
<?xml version="1.0" encoding="UTF-8"?>
<XML_DIZ_INFO>
  <MASTER_PAD_VERSION_INFO><MASTER_PAD_VERSION>3.11</MASTER_PAD_VERSION></MASTER_PAD_VERSION_INFO>
  <Company_Info>
    <Company_Name>Pad Co</Company_Name>
    <Contact_Info><Contact_First_Name>Ada</Contact_First_Name><Contact_Last_Name>Byte</Contact_Last_Name></Contact_Info>
  </Company_Info>
  <Program_Info>
    <Program_Name>Pad Tool</Program_Name>
    <Program_Version>$1</Program_Version>
    <Program_OS_Support>Win7,Win10</Program_OS_Support>
    <Program_Language>English</Program_Language>
  </Program_Info>
</XML_DIZ_INFO>
PAD
}
pad_file 1.0 > "$T/in.xml"
"$CLI" --workspace "$P" import-pad "$T/in.xml" >"$T/out" 2>"$T/err"
check "import-pad into an empty workspace exits 0" 0 $?
grep -q '^Program_OS_Support "Win7,Win10" -> Windows 95 and NT$' "$T/out" \
    && grep -q '^Not imported (no place in the profile): Program_Info/Program_Language "English"$' "$T/out" \
    && grep -q '^Made the company "Pad Co".$' "$T/out" && grep -q '^Made the application "Pad Tool".$' "$T/out"
check "import-pad prints the summary" 0 $?
out=$("$CLI" --workspace "$P" apps; "$CLI" --workspace "$P" companies)
check "import-pad made the application and its company" "Pad Tool
Pad Co" "$out"
"$CLI" --workspace "$P" export-pad "Pad Tool" "$T/out1.xml" 2>"$T/err"
check "export-pad to a file exits 0 with problems" 0 $?
grep -q '^kestrix-cli: PAD check: Program_Release_Month: required, but empty$' "$T/err" \
    && grep -q 'written all the same' "$T/err" && grep -q '<Contact_Last_Name>Byte</Contact_Last_Name>' "$T/out1.xml"
check "export-pad names the problems and writes the file" 0 $?
"$CLI" --workspace "$P" export-pad "Pad Tool" >"$T/out2.xml" 2>/dev/null
cmp -s "$T/out1.xml" "$T/out2.xml"
check "export-pad to stdout writes the same bytes" 0 $?
(cd "$T" && "$CLI" --workspace "$P" export-pad "Pad Tool" - >"$T/out2.xml" 2>/dev/null) && ! test -e "$T/-"
cmp -s "$T/out1.xml" "$T/out2.xml"
check "export-pad to - writes the same bytes to stdout" 0 $?
Q="$T/pad2"
mkdir -p "$Q"
"$CLI" --workspace "$Q" import-pad "$T/out1.xml" >/dev/null 2>&1 \
    && "$CLI" --workspace "$Q" export-pad "Pad Tool" "$T/out3.xml" 2>/dev/null
cmp -s "$T/out1.xml" "$T/out3.xml"
check "export, import into an empty workspace, export gives the same bytes" 0 $?

pad_file 2.0 > "$T/in2.xml"
before=$(cd "$P" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
"$CLI" --workspace "$P" import-pad "$T/in2.xml" >"$T/out" 2>"$T/err"
check "import-pad changing a profile without --yes exits 2" 2 $?
after=$(cd "$P" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "import-pad without --yes writes nothing" "$before" "$after"
grep -q 'Application "Pad Tool": VERSION "1.0" -> "2.0"' "$T/err" && grep -q 'Pass --yes' "$T/err"
check "import-pad names the change and --yes" 0 $?
"$CLI" --workspace "$P" import-pad "$T/in2.xml" --yes >"$T/out" 2>"$T/err"
check "import-pad --yes exits 0" 0 $?
grep -q '^VERSION=2.0' "$P/data/Pad Tool.dat" && grep -q '^CONTACT=Ada Byte' "$P/companies/Pad Co.dat"
check "import-pad --yes changed the version" 0 $?
"$CLI" --workspace "$P" import-pad "$T/in2.xml" >"$T/out" 2>&1
check "import-pad of what the profiles hold already exits 0" 0 $?

# An application name the editor refuses leaves no company behind: every
# name is checked before the first save.
sed -e 's|<Company_Name>Pad Co<|<Company_Name>Fresh Co<|' \
    -e 's|<Program_Name>Pad Tool<|<Program_Name>Pad Tool_SITES<|' "$T/in.xml" > "$T/badname.xml"
before=$(cd "$P" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
"$CLI" --workspace "$P" import-pad "$T/badname.xml" --yes >"$T/out" 2>"$T/err"
check "import-pad of a refused application name exits 1" 1 $?
grep -q "Program_Name \"Pad Tool_SITES\".*Nothing was imported" "$T/err"
check "import-pad names the refused name" 0 $?
after=$(cd "$P" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "import-pad of a refused application name writes nothing" "$before" "$after"
[ ! -e "$P/companies/Fresh Co.dat" ]
check "import-pad of a refused application name makes no company file" 0 $?

R="$T/pad3"
mkdir -p "$R"
"$CLI" --workspace "$R" import-pad --company-only "$T/in.xml" >/dev/null 2>&1
check "import-pad --company-only exits 0" 0 $?
out=$("$CLI" --workspace "$R" apps; "$CLI" --workspace "$R" companies)
check "import-pad --company-only makes no application" "Pad Co" "$out"

"$CLI" --workspace "$R" import-pad "$T/no-such.xml" >/dev/null 2>"$T/err"
check "import-pad of a missing file exits 1" 1 $?
printf '<?xml version="1.0"?>\n<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>\n<XML_DIZ_INFO>&e;</XML_DIZ_INFO>\n' \
    > "$T/hostile.xml"
"$CLI" --workspace "$R" import-pad "$T/hostile.xml" >/dev/null 2>"$T/err"
check "import-pad of a file with a DOCTYPE exits 1" 1 $?
grep -q 'was not imported: A DOCTYPE declaration is not accepted (line 2' "$T/err"
check "import-pad says why the file was refused" 0 $?
"$CLI" --workspace "$P" export-pad "No Such App" >/dev/null 2>&1
check "export-pad of an unknown application exits 2" 2 $?
"$CLI" --workspace "$P" export-pad "Pad Tool" "$T/no-such-dir/x.xml" >/dev/null 2>"$T/err"
check "export-pad to a file that cannot be written exits 1" 1 $?
grep -q "Unable to write to $T/no-such-dir/x.xml" "$T/err"
check "export-pad names the file it cannot write" 0 $?

# An FTP server that offers TLS with a certificate nobody trusts: the check,
# the run and its summary name the certificate and why, and nothing is sent.
F="$T/ftps"
cp -r "$X" "$F"
rm -f "$F/kestrix.lock"
mkdir -p "$T/ftps-root"
/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -batch \
    -keyout "$T/ftps.key" -out "$T/ftps.crt" -days 2 -subj /CN=kx-test \
    -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1
cat "$T/ftps.crt" "$T/ftps.key" > "$T/ftps.pem"
/usr/bin/python3 "$SERVERS/ftp_server.py" --port-file "$T/ftps-port" --root "$T/ftps-root" \
    --log "$T/ftps.log" --tls-cert "$T/ftps.pem" &
ftps_server=$!
trap 'kill $server $ftps_server 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do [ -s "$T/ftps-port" ] && break; sleep 0.1; done
printf '[SETTINGS]\r\nUSE_CAT1=1\r\nUSE_FTP_UPLOAD=1\r\nFTP_SERVER=127.0.0.1:%s\r\nLOGIN_NAME=kx\r\nLOGIN_PASSWORD=secret\r\n' \
    "$(cat "$T/ftps-port")" > "$F/sites/Alpha.ini"
LC_ALL=C sed -i 's/^\(Alpha.*\)\xb1N\r$/\1\xb1Y\r/' "$F/data/Editor_SITES.dat"
# A file named .zip that is no zip goes nowhere: the check refuses it as
# the run would, before any connection.
printf 'archive' > "$T/editor.zip"
out=$("$CLI" --workspace "$F" check-sites Editor; echo "|$?")
check "check-sites refuses an archive that is no zip" "Alpha - FTP: The archive $T/editor.zip is not a valid zip archive: Not a zip archive
1 site checked: 0 passed, 1 failed.
|1" "$out"
zip_of "$T/editor.zip"
untrusted="The certificate of the FTP server 127.0.0.1 cannot be trusted: self-signed certificate"
out=$(SSL_CERT_FILE= "$CLI" --workspace "$F" check-sites Editor; echo "|$?")
check "check-sites names the untrusted certificate" "Alpha - FTP: $untrusted
1 site checked: 0 passed, 1 failed.
|1" "$out"
SSL_CERT_FILE= "$CLI" --workspace "$F" submit Editor --json "$T/ftps.json" >"$T/out" 2>"$T/err"
check "submit to an untrusted FTP server exits 1" 1 $?
grep -qxF "Alpha -> FTP error: $untrusted" "$T/out"
check "submit prints the certificate's reason" 0 $?
grep -qF "\"reason\": \"Alpha -> FTP error: $untrusted\"" "$T/ftps.json"
check "the summary keeps the certificate's reason" 0 $?
grep -q 'USER' "$T/ftps.log"
check "no login went to the untrusted server" 1 $?

# key: the passphrase is never an argument; an empty variable is no passphrase.
for args in "key" "key export" "key copy $T/k" "key export $T/k extra"; do
    # shellcheck disable=SC2086
    "$CLI" $args >/dev/null 2>&1
    check "$args exits 64" 64 $?
done
err=$(KESTRIX_KEY_PASSPHRASE= "$CLI" key export "$T/k" 2>&1)
check "key export with an empty KESTRIX_KEY_PASSPHRASE: exit 1 with the reason" \
      "1|kestrix-cli: KESTRIX_KEY_PASSPHRASE is set but empty" "$?|$err"
check "key export refused: no file" no "$([ -e "$T/k" ] && echo yes || echo no)"

# reports: sets of one second in time order, whatever the width of their
# milliseconds.
R="$T/reportsort"
for run in 2026-03-01-10-00-00-500 2026-03-01-10-00-00-60 2026-03-01-10-00-00-5 2026-02-28-23-59-59-999; do
    mkdir -p "$R/reports/Editor/$run" && : > "$R/reports/Editor/$run/MainReport.htm"
done
out=$("$CLI" --workspace "$R" reports Editor | sed 's|.*/Editor/||; s|/MainReport.htm||' | tr '\n' ' ')
check "reports lists the sets in time order" \
      "2026-02-28-23-59-59-999 2026-03-01-10-00-00-5 2026-03-01-10-00-00-60 2026-03-01-10-00-00-500 " "$out"

# doctor: what a bug report needs, and never a password.
D="$T/doctor"
mkdir -p "$D/sites" "$D/data"
printf 'Alpha\r\nBravo\r\n' > "$D/sites/Sites.dat"
printf 'Editor\r\n' > "$D/data/Applications.dat"
printf '[SETTINGS]\r\nSMTP=mail.test\r\nSMTPUSER=ann\r\nPROXY=proxy.test\r\nPROXYUSERNAME=bob\r\nPROXYPASSWORD=PlantedProxyPw7\r\n' \
    > "$D/settings.dat"
(cd "$T" && KESTRIX_SMTP_PASSWORD=PlantedMailPw3 "$CLI" --workspace doctor doctor) >"$T/out" 2>"$T/err"
check "doctor exits 0" 0 $?
grep -q 'Planted' "$T/out" "$T/err"
check "doctor prints no password" 1 $?
for line in "workspace: $D/ (from --workspace)" "  mail password: set" "  proxy password: set" \
            "  mail server: mail.test" "sites: 2" "applications: 1"; do
    grep -qxF "$line" "$T/out"
    check "doctor says: $line" 0 $?
done
out=$(KESTRIX_WORKSPACE="$D" "$CLI" doctor | grep '^workspace:')
check "doctor names the environment as the workspace's source" "workspace: $D/ (from KESTRIX_WORKSPACE)" "$out"

[ "$fails" -eq 0 ]
