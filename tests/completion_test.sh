#!/bin/bash
# The bash completion script as bash uses it: the words of a line in
# COMP_WORDS, the function called, COMPREPLY checked.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
SCRIPT=${1:?the bash completion script}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config" KESTRIX_NO_KEYRING=1
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"
# shellcheck source=/dev/null
. "$SCRIPT"

W="$T/ws"
mkdir -p "$W/sites" "$W/data"
printf 'Alpha Site\r\nBravo\r\n' > "$W/sites/Sites.dat"
printf 'Editor\r\nAnother App\r\n' > "$W/data/Applications.dat"
: > "$T/release.json"

# complete_line WORD... : completes the last word; prints COMPREPLY, one a line.
complete_line() {
    COMP_WORDS=("$CLI" "$@")
    COMP_CWORD=$#
    _kestrix_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

while IFS='|' read -r name expected words; do
    read -r -a line <<<"$words"
    [[ $words == *' ' ]] && line+=("")
    got=$(complete_line "${line[@]}" | tr '\n' ' ')
    check "$name" "$expected" "$got"
done <<EOF2
a command|submit |sub
the options of a command|--jobs --json |submit Editor --j
an application name with a blank, quoted|Another\ App |--workspace $W submit An
a site name with a blank, quoted|Alpha\ Site |--workspace=$W expand Editor Al
the sites for --only|Alpha\ Site Bravo |--workspace $W submit Editor --only 
the numbers for --jobs|3 30 31 32 |check-sites Editor --jobs 3
a file for --json|$T/release.json |submit Editor --json $T/rel
a literal choice|export |key ex
EOF2

# A workspace named on the line that is not there is never made by completing.
complete_line --workspace "$T/none" submit "" >/dev/null
check "completing in a missing workspace makes no folder" no "$([ -e "$T/none" ] && echo yes || echo no)"

[ "$fails" -eq 0 ]
