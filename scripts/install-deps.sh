#!/bin/sh
# Installs the Debian packages the build and the tests need, if any is missing.
set -eu
PACKAGES="build-essential cmake pkg-config libsdl2-dev libadplug-dev libbinio-dev libpng-dev zlib1g-dev
libcli11-dev libgtest-dev libbenchmark-dev console-data hershey-fonts-data libhersheyfont-dev
libtomlplusplus-dev libimagequant-dev"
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
