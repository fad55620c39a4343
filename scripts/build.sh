#!/usr/bin/env bash
# Configures and builds Kestrix into ./build (Release with debug info).
# Extra CMake options go through: ./scripts/build.sh -DKESTRIX_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
