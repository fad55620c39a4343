#!/usr/bin/env bash
# Installs what Kestrix needs, builds it and starts the desktop program.
# With arguments, runs the command-line front end instead:
#   ./scripts/run.sh sites      (kestrix-cli sites)
# Both use one workspace, $KESTRIX_WORKSPACE when set, else the per-user
# $XDG_DATA_HOME/kestrix (~/.local/share/kestrix): outside the build tree, so
# `rm -rf build` keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The same configuration as scripts/test.sh, so neither rebuilds after the other.
./scripts/build.sh -DKESTRIX_WERROR=ON
if [ -z "${KESTRIX_WORKSPACE:-}" ]; then
  if [ -n "${XDG_DATA_HOME:-}" ] && [ "${XDG_DATA_HOME#/}" != "$XDG_DATA_HOME" ]; then
    KESTRIX_WORKSPACE="$XDG_DATA_HOME/kestrix"
  else
    KESTRIX_WORKSPACE="${HOME:?HOME is not set; set KESTRIX_WORKSPACE to a folder of your own}/.local/share/kestrix"
  fi
fi
export KESTRIX_WORKSPACE
if [ $# -gt 0 ]; then
  exec ./build/src/cli/kestrix-cli "$@"
fi
exec ./build/src/app/kestrix
