#!/bin/sh
# The browser test of the web page: Debian's chromium, headless, driven by
# puppeteer-core from tests/web (its versions pinned in package-lock.json),
# against the site that scripts/build-web.sh built. Run through ctest.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --browser
if [ ! -d tests/web/node_modules/puppeteer-core ] || [ tests/web/package-lock.json -nt tests/web/node_modules ]; then
  # Only the packages of the lock file; no browser download (puppeteer-core
  # has none, and the system's chromium is used).
  (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts)
fi
[ -f build/web/site/index.html ] || { echo "web-test: no site in build/web/site; run scripts/build-web.sh"; exit 1; }
export NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"
cmake --preset web >/dev/null   # registers the browser test now that its modules are there
ctest --preset web
