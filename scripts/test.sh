#!/usr/bin/env bash
# Installs what Kestrix needs, builds it (warnings are errors, the same
# configuration as scripts/run.sh, so one build serves both) and runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh -DKESTRIX_WERROR=ON
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
