#!/usr/bin/env bash
# Installs what Kestrix needs, builds it and starts the desktop program.
# With arguments, runs the command-line front end instead:
#   ./scripts/run.sh sites      (kestrix-cli sites)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ $# -gt 0 ]; then
  exec ./build/src/cli/kestrix-cli "$@"
fi
exec ./build/src/app/kestrix
