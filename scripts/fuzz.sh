#!/usr/bin/env bash
# Builds the fuzz targets with clang into ./build-fuzz and runs each for
# SECONDS (default 20) on a copy of its seed corpus. A crash or a broken
# property fails the run and names the target; the input that did it is
# kept in build-fuzz/fuzz-findings/<target>/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-20}"
shift || true
case "$SECONDS_EACH" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac

BUILD=build-fuzz
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRIX_BUILD_FUZZERS=ON -DKESTRIX_BUILD_TESTS=OFF -DKESTRIX_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$BUILD" --target fuzzers --parallel "$(nproc)"

if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  read -r -a TARGETS <<<"$(tr ';' ' ' <"$BUILD/fuzz-targets.txt")"
fi

# Scratch space in memory where there is some: every input saves files, and
# a disk's syncs would slow the targets a hundredfold.
SCRATCH="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then SCRATCH=/dev/shm; fi
WORK="$(mktemp -d "$SCRATCH/kx-fuzz-run.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# ASan's leak check stays on; UBSan stops at the first report.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=()
for t in "${TARGETS[@]}"; do
  exe="$BUILD/tests/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then echo "fuzz.sh: no target $t" >&2; failed+=("$t"); continue; fi
  corpus="$WORK/corpus-$t"
  findings="$BUILD/fuzz-findings/$t"
  mkdir -p "$corpus" "$findings" "$WORK/tmp-$t"
  cp -r "tests/fuzz/corpus/$t/." "$corpus/" 2>/dev/null || true
  echo "== fuzz_$t for ${SECONDS_EACH}s"
  # Each target's scratch files go to a directory removed afterwards, even
  # when a crash stops the target before it can clean up.
  if TMPDIR="$WORK/tmp-$t" "$exe" "$corpus" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 \
       -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" >"$WORK/$t.log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$WORK/$t.log" | tail -2 || true
  else
    echo "FAILED: fuzz_$t (log below; inputs in $findings/)"
    tail -60 "$WORK/$t.log"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets passed (${#TARGETS[@]} targets, ${SECONDS_EACH}s each)"
