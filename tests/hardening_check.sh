#!/bin/sh
# Each program named is built hardened: a position-independent executable,
# read-only relocations bound at start (GNU_RELRO, BIND_NOW), the stack
# protector and fortified library calls linked in.
#   hardening_check.sh PROGRAM...
set -u
[ $# -gt 0 ] || { echo "usage: hardening_check.sh PROGRAM..."; exit 2; }
for tool in readelf nm; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is missing (binutils)"; exit 1; }
done
fails=0
bad() { echo "FAIL: $1: $2"; fails=1; }
for exe in "$@"; do
    [ -f "$exe" ] || { bad "$exe" "no such file"; continue; }
    header=$(readelf -h "$exe" 2>&1) || { bad "$exe" "not an ELF file: $header"; continue; }
    echo "$header" | grep -Eq 'Type:[[:space:]]+DYN' || bad "$exe" "not a position-independent executable"
    readelf -lW "$exe" | grep -q 'GNU_RELRO' || bad "$exe" "no GNU_RELRO segment (-z relro)"
    readelf -dW "$exe" | grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*NOW' || bad "$exe" "no BIND_NOW (-z now)"
    # Dynamic symbols survive stripping, so a packaged program shows them too.
    syms=$(nm -D "$exe" 2>/dev/null)
    echo "$syms" | grep -q ' U __stack_chk_fail' || bad "$exe" "no stack protector (__stack_chk_fail)"
    echo "$syms" | grep -Eq ' U __[a-z0-9_]+_chk(@|$)' || bad "$exe" "no fortified calls (*_chk)"
done
[ "$fails" -eq 0 ] && echo "ok: hardened: $*"
exit "$fails"
