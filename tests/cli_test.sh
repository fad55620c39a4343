#!/bin/sh
# kestrix-cli as a user runs it: the list commands and the usage errors.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
fails=0

check() {  # check NAME EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1"
        printf '  expected: %s\n  actual:   %s\n' "$2" "$3"
        fails=$((fails + 1))
    fi
}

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

[ "$fails" -eq 0 ]
