#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Kestrix.
# Used by the README's two commands and by .ci/run, so the list lives here only.
set -euo pipefail
PACKAGES=(
  cmake g++ ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  libcurl4-openssl-dev libzip-dev libssl-dev libexpat1-dev libgumbo-dev nlohmann-json3-dev libcli11-dev
  qtkeychain-qt6-dev gnome-keyring dbus libsecret-tools python3-dbus
  xvfb xauth x11-utils
  python3 python3-pyftpdlib python3-aiosmtpd python3-openssl openssh-server
  clang libclang-rt-14-dev
  desktop-file-utils appstream man-db dpkg-dev file strace lintian
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
