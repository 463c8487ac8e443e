#!/bin/sh
# Installs what is missing, builds the release preset and runs the intro.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quasarium
exec ./build/release/quasarium "$@"
