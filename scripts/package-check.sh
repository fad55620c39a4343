#!/usr/bin/env bash
# Builds the Debian package from a built tree (default ./build, made by
# scripts/test.sh or scripts/build.sh), installs it on this machine, lets the installed
# kestrix-cli fill a new workspace from /usr/share/kestrix, and removes the
# package again; lintian checks it first. Needs root (or sudo) for apt-get.
#   scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
[ -f "$BUILD/CMakeCache.txt" ] || { echo "package-check.sh: no build in $BUILD; run scripts/build.sh first" >&2; exit 2; }
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if dpkg-query -W -f='${Status}' kestrix 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check.sh: a kestrix package is installed already; remove it first" >&2
  exit 2
fi

T="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y kestrix >"$T/remove.log" 2>&1 \
      || { cat "$T/remove.log"; echo "package-check.sh: could not remove the kestrix package" >&2; }
  fi
  rm -rf "$T"
}
trap cleanup EXIT

rm -f "$BUILD"/kestrix_*.deb
(cd "$BUILD" && cpack -G DEB)
debs=("$BUILD"/kestrix_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single kestrix_*.deb" >&2; exit 1; }
deb="${debs[0]}"
echo "== $deb"
for field in Package Version Architecture Maintainer Section Depends; do
  echo "$field: $(dpkg-deb --field "$deb" "$field")"
done
# Without the certificate store every HTTPS site fails as if its certificate were bad.
dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx ca-certificates \
  || { echo "FAIL: the package does not depend on ca-certificates" >&2; exit 1; }
for f in ./usr/bin/kestrix ./usr/bin/kestrix-cli \
         ./usr/share/applications/example.kestrix.Kestrix.desktop \
         ./usr/share/metainfo/example.kestrix.Kestrix.metainfo.xml \
         ./usr/share/icons/hicolor/256x256/apps/kestrix.png \
         ./usr/share/man/man1/kestrix.1.gz ./usr/share/man/man1/kestrix-cli.1.gz \
         ./usr/share/doc/kestrix/copyright ./usr/share/doc/kestrix/changelog.Debian.gz \
         ./usr/share/kestrix/workspace/data/FTP_DEF_SCRIPT.SCP \
         ./usr/share/kestrix/workspace/help/kestrix.html; do
  dpkg-deb --contents "$deb" | awk '{print $6}' | grep -qx "$f" || { echo "FAIL: the package lacks $f" >&2; exit 1; }
done

# Debian's own checks: any error or warning fails (information and
# pedantic notes are shown, not counted).
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed (scripts/install-deps.sh)" >&2; exit 1; }
rc=0
lintian --fail-on error,warning --display-info "$deb" >"$T/lintian.out" 2>&1 || rc=$?
cat "$T/lintian.out"
[ "$rc" -eq 0 ] || { echo "FAIL: lintian found errors or warnings in $deb (exit $rc)" >&2; exit 1; }
echo "ok: lintian has no error or warning for $deb"

# The packaged programs carry the distribution's hardening.
dpkg-deb -x "$deb" "$T/unpacked"
sh tests/hardening_check.sh "$T/unpacked/usr/bin/kestrix" "$T/unpacked/usr/bin/kestrix-cli" \
  || { echo "FAIL: the packaged programs are not hardened (build with scripts/build.sh, a release build)" >&2; exit 1; }

# apt-get wants a path with a slash to take a local file.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "$(realpath "$deb")" >"$T/install.log" 2>&1 \
  || { cat "$T/install.log"; echo "FAIL: apt-get install $deb" >&2; exit 1; }
installed=1
echo "== installed: $(dpkg-query -W -f='${Package} ${Version} ${Architecture}' kestrix)"

ws="$T/ws"
mkdir -p "$ws"
rc=0
/usr/bin/kestrix-cli --workspace "$ws" sites >"$T/sites.out" 2>&1 || rc=$?
cat "$T/sites.out"
[ "$rc" -eq 0 ] || { echo "FAIL: /usr/bin/kestrix-cli --workspace $ws sites: exit $rc" >&2; exit 1; }
for f in data/FTP_DEF_SCRIPT.SCP help/kestrix.html images/back.jpg; do
  cmp -s "$ws/$f" "/usr/share/kestrix/workspace/$f" \
    || { echo "FAIL: the new workspace's $f is not the one from /usr/share/kestrix/workspace" >&2; exit 1; }
done
# Without --workspace the installed program (run as root here, so /usr/bin
# can be written) uses $XDG_DATA_HOME/kestrix, never its own directory.
rc=0
env -u KESTRIX_WORKSPACE XDG_DATA_HOME="$T/xdg" /usr/bin/kestrix-cli sites >"$T/default.out" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { cat "$T/default.out"; echo "FAIL: /usr/bin/kestrix-cli sites: exit $rc" >&2; exit 1; }
[ -s "$T/xdg/kestrix/data/FTP_DEF_SCRIPT.SCP" ] \
  || { echo "FAIL: the default workspace is not $T/xdg/kestrix" >&2; exit 1; }
for d in data sites settings.dat; do
  [ ! -e "/usr/bin/$d" ] || { echo "FAIL: the installed program made /usr/bin/$d" >&2; exit 1; }
done
echo "ok: the installed kestrix-cli filled $ws from /usr/share/kestrix"
