# What the shell tests share: `check NAME EXPECTED ACTUAL` prints "ok" or
# "FAIL" with both values and counts the failures in $fails, which the
# test's last line turns into its exit status. Sourced, not run.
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
