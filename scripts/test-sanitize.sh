#!/usr/bin/env bash
# Builds the whole test suite with the address and undefined-behaviour
# sanitizers into ./build-asan and runs it. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKESTRIX_BUILD_BENCHMARKS=OFF \
  -DKESTRIX_SANITIZE=ON -DCMAKE_CXX_FLAGS="-O1" \
  >/dev/null
cmake --build build-asan --parallel "$(nproc)"
cd build-asan
# Leaks inside the system's libraries (fontconfig, Qt's plugins) are not
# ours; the suppressions name them, everything else still fails.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/../tests/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
