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

[ "$fails" -eq 0 ]
