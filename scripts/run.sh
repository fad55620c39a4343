#!/usr/bin/env bash
# Installs what Kestrix needs, builds it and starts it.
# Arguments go to kestrix-cli (default: "sites").
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ $# -eq 0 ]; then set -- sites; fi
exec ./build/src/cli/kestrix-cli "$@"
