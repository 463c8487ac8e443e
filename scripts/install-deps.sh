#!/bin/sh
# Installs the Debian packages the build and the tests need, if any is missing.
#   scripts/install-deps.sh [--packaging | --web]
# --packaging adds what building, checking and installing the Debian package
# needs (scripts/build-deb.sh and the install checks of .ci/run).
# --web adds what the web page's build needs (scripts/build-web.sh).
set -eu
PACKAGES="build-essential cmake pkg-config libsdl2-dev libadplug-dev libbinio-dev libpng-dev zlib1g-dev
libcli11-dev libgtest-dev libbenchmark-dev console-data hershey-fonts-data libhersheyfont-dev
libchafa-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
libtomlplusplus-dev libimagequant-dev"
PACKAGING="debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream groff man-db"
WEB="emscripten node-acorn dpkg-dev make autoconf automake libtool"
if [ "${1:-}" = --packaging ]; then
  PACKAGES="$PACKAGES $PACKAGING"
elif [ "${1:-}" = --web ]; then
  PACKAGES="$PACKAGES $WEB"
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--packaging | --web]" >&2
  exit 64
fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
