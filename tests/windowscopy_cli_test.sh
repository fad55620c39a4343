#!/bin/sh
# kestrix-cli on a workspace copied from Windows: every file and directory
# name in another letter case than the program builds. Each command must
# print exactly what it prints for the same workspace with matching names,
# and no file may appear beside one that is there.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"

M="$T/matching"
C="$T/copy"
put() {  # put BUILT-NAME COPIED-NAME FORMAT [ARGS]: the same bytes in both workspaces
    built=$1 copied=$2
    shift 2
    mkdir -p "$(dirname "$M/$built")" "$(dirname "$C/$copied")"
    # shellcheck disable=SC2059
    printf "$@" > "$M/$built"
    cp "$M/$built" "$C/$copied"
}
put companies/companies.dat Companies/COMPANIES.DAT 'Caf\351 Tools\r\n'
put "companies/Café Tools.dat" "Companies/CAFÉ TOOLS.DAT" '[COMPANY]\r\nCONAME=Caf\351 Tools\r\nCONTACT=Jos\351\r\n'
put data/Applications.dat Data/applications.dat 'a4\r\n'
put data/a4.dat Data/A4.DAT '[COMPANY]\r\nCONAME=Caf\351 Tools\r\n[APPINFO]\r\nVERSION=2.1\r\nPLATFORM=Windows 95\r\nSTATUS=Shareware\r\n8CHAR=a4\r\nDSTATUS=Author\r\nPATH=%s\r\n' "$T/a4.zip"
put data/a4.lds Data/A4.Lds 'Prints on A4 \261 1 mm.\r\n'
put data/a4.nts Data/a4.NTS 'Notes f\374r den Pr\374fer\r\n'
put data/a4_SITES.dat Data/A4_Sites.DAT 'acme files\261Update\261Games\261N/A\261Unknown\261Y\r\nBETA SITE\261New\261N/A\261N/A\261Unknown\261Y\r\n'
put data/FTP_DEF_SCRIPT.SCP Data/ftp_def_script.scp 'user %%FTPUSER%%\r\n'
put settings.dat Settings.DAT '[SETTINGS]\r\nSMTP=127.0.0.1:9\r\nEMAIL=me@cafe.example\r\nNAME=Jos\351\r\n'
put sites/Sites.dat SITES/sites.DAT 'Acme Files\r\n'
put sites/User_Sites.dat SITES/USER_SITES.DAT 'Beta Site\r\n'
put "sites/Acme Files.ini" "SITES/ACME FILES.INI" '[SETTINGS]\r\nUSE_CAT1=1\r\nUSE_HTTP_POST=1\r\nHTTP_UPDATE_SCRIPT_URL=http://127.0.0.1:9/update?v=%%APPVERSION%%\r\n'
put "sites/Acme Files HTTP_UPDATE.scp" "SITES/acme files Http_Update.SCP" 'name=%%APPNAME%%&cat=%%SITECAT1%%&who=%%CONTNAME%%\r\n'
put "cat/Acme Files Cat1.cat" "Cat/acme files CAT1.CAT" '12">Utilities\r\n13">Games\r\n'
put "sites/Beta Site.ini" "SITES/beta site.Ini" '[SETTINGS]\r\nUSE_EMAIL=1\r\n'
put "sites/Beta Site EMAIL_NEW.scp" "SITES/BETA SITE email_new.scp" 'Dear reviewer,\r\n%%APPNAME%% by %%CONTNAME%%\r\n'
put images/kxsr.jpg IMAGES/KXSR.JPG 'jpeg'
printf 'archive' > "$T/a4.zip"
copied=$(cd "$C" && find . -type f | sort)
matching=$(cd "$M" && find . -type f | sort)

# Every command, in the same order on both; the workspace's own path is the
# one difference a user may see.
for cmd in "sites" "apps" "sitelist a4" "check-engines a4" "submit a4 --dry-run"; do
    # shellcheck disable=SC2086
    "$CLI" --workspace "$M" $cmd > "$T/m.out" 2> "$T/m.err"
    m_rc=$?
    # shellcheck disable=SC2086
    "$CLI" --workspace "$C" $cmd > "$T/c.out" 2> "$T/c.err"
    c_rc=$?
    check "$cmd: exit 0" "0 0" "$m_rc $c_rc"
    sed "s|$M/|<ws>/|g" "$T/m.out" > "$T/m.norm"
    sed "s|$C/|<ws>/|g" "$T/c.out" > "$T/c.norm"
    cmp -s "$T/m.norm" "$T/c.norm"
    check "$cmd: the same output, byte for byte" 0 $?
    cmp -s "$T/m.err" "$T/c.err"
    check "$cmd: the same messages" 0 $?
    [ -s "$T/m.out" ]
    check "$cmd: says something" 0 $?
    case $cmd in  # what only a workspace read whole can say
        sites) want="Acme Files" ;;
        apps) want="a4" ;;
        sitelist*) want="Games" ;;
        check-engines*) want="No Errors found" ;;
        submit*) want="HTTP: body: name=a4&cat=13&who=Jos%E9" ;;
    esac
    grep -qF "$want" "$T/c.out"
    check "$cmd: shows $want" 0 $?
done
out=$("$CLI" --workspace "$C" sitelist a4 | cut -f1,3,4,11 | tr '\t\n' ' |')
check "sitelist: rows merged without regard to case, names as the lists spell them" \
      "Acme Files Update Games Y|Beta Site New N/A Y|" "$out"

# The copy keeps its names: every file it had is there, the site list was
# rewritten in place, and the only new files are those the matching
# workspace got too (the program's own files it lacked), in the copy's
# directories: no "FTP_DEF_SCRIPT.SCP" beside "ftp_def_script.scp".
missing=$(cd "$C" && printf '%s\n' "$copied" | while IFS= read -r f; do [ -f "$f" ] || echo "$f"; done)
check "every copied file is still there" "" "$missing"
(cd "$C" && find . -type f | sort > "$T/c.after")
(cd "$M" && find . -type f | sort > "$T/m.after")
c_new=$(printf '%s\n' "$copied" | comm -13 - "$T/c.after" | tr '\n' '|')
m_new=$(printf '%s\n' "$matching" | comm -13 - "$T/m.after" |
        sed 's|^\./data/|./Data/|; s|^\./images/|./IMAGES/|; s|^\./sites/|./SITES/|; s|^\./cat/|./Cat/|' |
        sort | tr '\n' '|')
check "no twin of a file: the same new files as the matching workspace" "$m_new" "$c_new"
case "$c_new" in *"./IMAGES/back.jpg|"*) true ;; *) false ;; esac
check "a missing program file is put in the copy's directory" 0 $?
for d in data sites cat companies images; do
    [ -e "$C/$d" ]
    check "no second $d directory" 1 $?
done
cmp -s "$M/data/a4_SITES.dat" "$C/Data/A4_Sites.DAT"
check "the site list in place holds what the matching one holds" 0 $?

# Two names that differ only in case: the first in byte order is used and
# the choice is said once.
printf '[SETTINGS]\r\nUSE_CAT1=1\r\n' > "$C/SITES/Acme files.ini"
"$CLI" --workspace "$C" sitelist a4 >/dev/null 2>"$T/err"
check "the choice between two names is said" \
      "kestrix-cli: several files in $C/SITES/ match \"Acme Files.ini\" without regard to letter case (\"ACME FILES.INI\", \"Acme files.ini\"); using \"ACME FILES.INI\"" \
      "$(cat "$T/err")"

[ "$fails" -eq 0 ] && echo "all passed" || echo "$fails failed"
exit "$fails"
