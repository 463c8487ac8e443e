#!/bin/sh
# The browser test of the web page: Debian's chromium, headless, driven by
# puppeteer-core from tests/web (its versions pinned in package-lock.json),
# against the site that scripts/build-web.sh built. Run through ctest.
set -eu
cd "$(dirname "$0")/.."
missing=""
for p in chromium nodejs npm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# A node that came with npm from elsewhere counts too.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  missing=$(echo "$missing" | sed 's/ nodejs//; s/ npm//')
fi
if [ -n "$missing" ]; then
  echo "web-test: installing$missing"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi
if [ ! -d tests/web/node_modules/puppeteer-core ] || [ tests/web/package-lock.json -nt tests/web/node_modules ]; then
  # Only the packages of the lock file; no browser download (puppeteer-core
  # has none, and the system's chromium is used).
  (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts)
fi
[ -f build/web/site/index.html ] || { echo "web-test: no site in build/web/site; run scripts/build-web.sh"; exit 1; }
export NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"
cmake --preset web >/dev/null   # registers the browser test now that its modules are there
ctest --preset web
