#!/bin/sh
# kestrix-cli update-data against a local file server, and the start of any
# command after an install that a kill interrupted.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"

# zip ARCHIVE NAME=TEXT...: an archive of the named entries.
zip() {
    /usr/bin/python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for arg in sys.argv[2:]:
        name, text = arg.split("=", 1)
        z.writestr(name, text.replace("|", "\r\n"))
' "$@"
}

mkdir -p "$T/www"
/usr/bin/python3 "$(dirname "$0")/servers/file_server.py" --port-file "$T/port" --root "$T/www" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$T"' EXIT
for _ in $(seq 100); do [ -s "$T/port" ] && break; sleep 0.1; done
URL="http://127.0.0.1:$(cat "$T/port")"

U="$T/ws"
mkdir -p "$U/sites"
printf 'Alpha\r\nSimtel\r\nSimtel 16bit\r\n' > "$U/sites/Sites.dat"
printf '[SETTINGS]\r\nFTP_HOST=old.example\r\nLOGIN_PASSWORD=hunter2\r\n' > "$U/sites/Simtel.ini"
printf '[SETTINGS]\r\nFTP_HOST=old.example\r\nLOGIN_PASSWORD=hunter2\r\n' > "$U/sites/Simtel 16bit.ini"

# The Simtel definitions the archive brings get the password the old ones held.
zip "$T/www/kxsites.zip" "Sites.dat=Alpha|Beta|Simtel|Simtel 16bit|" "Beta.ini=[SETTINGS]|" \
    "Simtel.ini=[SETTINGS]|FTP_HOST=new.example|" "Simtel 16bit.ini=[SETTINGS]|FTP_HOST=new.example|"
"$CLI" --workspace "$U" update-data "$URL/kxsites.zip" >"$T/out" 2>"$T/err"
check "update-data exits 0" 0 $?
check "update-data ends with the completion" "Data File Update Complete" "$(tail -n 1 "$T/out")"
check "the new site is listed" "Alpha|Beta|Simtel|Simtel 16bit|" "$("$CLI" --workspace "$U" sites | tr '\n' '|')"
for f in "Simtel.ini" "Simtel 16bit.ini"; do
    grep -q '^FTP_HOST=new.example' "$U/sites/$f"
    check "$f is the archive's" 0 $?
    grep -q '^LOGIN_PASSWORD=ENC1:' "$U/sites/$f"
    check "$f keeps the Simtel password, protected" 0 $?
done

# An archive of which the name rules copy nothing installs nothing.
zip "$T/www/excluded.zip" "old/kxsites.zip=an archive" "kxsites.zip.cat=named like it"
before=$(cd "$U" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
"$CLI" --workspace "$U" update-data "$URL/excluded.zip" >"$T/out" 2>"$T/err"
check "update-data of an archive with nothing to copy exits 1" 1 $?
grep -q 'leave out every file in it. Nothing was installed.' "$T/err"
check "it says nothing was installed" 0 $?
grep -q 'Data File Update Complete' "$T/out"
check "it does not say complete" 1 $?
after=$(cd "$U" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "it changes no file" "$before" "$after"

# An archive on this computer installs as a download does: by its path, or
# by a file:// URL; the file itself stays.
mkdir -p "$T/My Files"
zip "$T/My Files/local sites.zip" "Sites.dat=Alpha|Beta|Simtel|Simtel 16bit|Delta|" "Delta.ini=[SETTINGS]|" \
    "Delta Cat1.cat=1\">One|"
sum=$(md5sum < "$T/My Files/local sites.zip")
"$CLI" --workspace "$U" update-data "$T/My Files/local sites.zip" >"$T/out" 2>"$T/err"
check "update-data of a local path exits 0" 0 $?
check "the local archive's site is listed" "Alpha|Beta|Delta|Simtel|Simtel 16bit|" \
      "$("$CLI" --workspace "$U" sites | tr '\n' '|')"
[ -f "$U/cat/Delta Cat1.cat" ]
check "its category file is in cat/" 0 $?
check "the picked file is unchanged" "$sum" "$(md5sum < "$T/My Files/local sites.zip")"
zip "$T/My Files/local sites.zip" "Sites.dat=Alpha|Echo|" "Echo.ini=[SETTINGS]|"
"$CLI" --workspace "$U" update-data "file://$(echo "$T/My Files/local sites.zip" | sed 's/ /%20/g')" \
    >"$T/out" 2>"$T/err"
check "update-data of a file:// URL exits 0" 0 $?
check "the file URL's archive is installed" "Alpha|Echo|" "$("$CLI" --workspace "$U" sites | tr '\n' '|')"

# A path that names no file, or a file URL of another computer, installs
# nothing and says why.
before=$(cd "$U" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
for case in "$T/none.zip|There is no file $T/none.zip" "file://fileserver/share/kxsites.zip|\"fileserver\""; do
    arg=${case%%|*}
    "$CLI" --workspace "$U" update-data "$arg" >"$T/out" 2>"$T/err"
    check "update-data $arg exits 1" 1 $?
    grep -qF "${case#*|}" "$T/err"
    check "update-data $arg names the cause" 0 $?
done
after=$(cd "$U" && find . -type f ! -name kestrix.lock -exec md5sum {} + | sort)
check "a refused local archive changes no file" "$before" "$after"

# An install killed after it wrote down its moves: the next command, even
# one that only lists, finishes it before reading the site list.
S="$U/sites/updates/.kx-stage.AbCdEf"
mkdir -p "$S/new" "$S/old"
printf 'Alpha\r\nBeta\r\nGamma\r\n' > "$S/new/Sites.dat"
printf '[SETTINGS]\r\n' > "$S/new/Gamma.ini"
cp "$U/sites/Sites.dat" "$S/old/0"
printf 'kestrix file moves 1\nforward\n%s\t%s\t%s\n%s\t%s\t\nend\n' \
    "sites/updates/.kx-stage.AbCdEf/new/Sites.dat" "sites/Sites.dat" "sites/updates/.kx-stage.AbCdEf/old/0" \
    "sites/updates/.kx-stage.AbCdEf/new/Gamma.ini" "sites/Gamma.ini" > "$S/journal"
out=$("$CLI" --workspace "$U" sites 2>"$T/err" | tr '\n' '|')
check "sites after a killed install lists the new site list" "Alpha|Beta|Gamma|" "$out"
check "the start says it finished the install" \
      "kestrix-cli: An interrupted site data update was finished: its 2 files are in place now." "$(cat "$T/err")"
[ -e "$S" ]
check "the staging folder is gone" 1 $?
"$CLI" --workspace "$U" sites >/dev/null 2>"$T/err"
check "the next start has nothing to say" "" "$(cat "$T/err")"

# One whose undo was written down is undone.
mkdir -p "$S/new" "$S/old"
cp "$U/sites/Sites.dat" "$S/old/0"
printf 'Alpha\r\n' > "$U/sites/Sites.dat"
printf 'kestrix file moves 1\nundo\n%s\t%s\t%s\nend\n' \
    "sites/updates/.kx-stage.AbCdEf/new/Sites.dat" "sites/Sites.dat" "sites/updates/.kx-stage.AbCdEf/old/0" \
    > "$S/journal"
out=$("$CLI" --workspace "$U" sites 2>"$T/err" | tr '\n' '|')
check "sites after an interrupted undo lists the old site list" "Alpha|Beta|Gamma|" "$out"
check "the start says it undid the install" \
      "kestrix-cli: An interrupted site data update was undone: the site data is as it was before it." \
      "$(cat "$T/err")"

# One that can be neither finished nor undone stops every command, with why.
mkdir -p "$S/old"
printf 'not a journal\n' > "$S/journal"
"$CLI" --workspace "$U" sites >"$T/out" 2>"$T/err"
check "sites over a journal it cannot read exits 1" 1 $?
check "it lists nothing" "" "$(cat "$T/out")"
grep -q "could not be finished or undone" "$T/err" && grep -q "$S/old/" "$T/err"
check "it says why and where the kept files are" 0 $?
[ -f "$S/journal" ]
check "the journal stays" 0 $?

[ "$fails" -eq 0 ]
