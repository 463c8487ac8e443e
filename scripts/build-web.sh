#!/bin/sh
# Builds the intro as a static web page in build/web/site/ (index.html, the
# .js and the .wasm), with Debian's emscripten.
#
# AdPlug and libbinio are built for the browser from their Debian source
# packages. The sources are fetched with apt-get source through an apt
# configuration of this script's own under build/web/apt/: its deb-src list is
# derived at run time from the system's apt sources (the same entries, with
# the type deb-src), so the system's apt setup is never changed. Each step is
# skipped when its result is already there.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
WEB="$ROOT/build/web"
APT="$WEB/apt"
SRC="$WEB/src"
DEPS="$WEB/deps"
NATIVE="$WEB/native"
JOBS="${JOBS:-2}"

say() { echo "build-web: $*"; }

# --- Debian packages -------------------------------------------------------
./scripts/install-deps.sh --web
# Debian's emscripten runs its JavaScript optimiser with node and needs
# Debian's node modules (acorn) on node's search path, whichever node it is.
export NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"

# --- A private apt configuration with deb-src entries ------------------------
# One-line lists: every "deb" entry again as "deb-src". deb822 .sources:
# every stanza whose types include deb gets the types "deb-src".
make_apt_config() {
  rm -rf "$APT"
  mkdir -p "$APT/sources.list.d" "$APT/lists/partial" "$APT/cache/archives/partial"
  : >"$APT/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -e 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' -e '/^[[:space:]]*deb-src[[:space:]]/p' "$f" >>"$APT/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() { if (keep) printf "%s\n", stanza; stanza = ""; keep = 0 }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ {
        n = split(substr($0, 7), t, /[[:space:]]+/); deb = 0
        for (i = 1; i <= n; i++) if (t[i] == "deb" || t[i] == "deb-src") deb = 1
        if (deb) { keep = 1; $0 = "Types: deb-src" }
      }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$f" >"$APT/sources.list.d/$(basename "$f")"
  done
}
apt_private() {
  apt-get -q \
    -o Dir::Etc::SourceList="$APT/sources.list" \
    -o Dir::Etc::SourceParts="$APT/sources.list.d" \
    -o Dir::State::Lists="$APT/lists" \
    -o Dir::Cache="$APT/cache" \
    "$@"
}

# --- AdPlug and libbinio sources ---------------------------------------------
source_dir() { find "$SRC" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n 1; }
if [ -z "$(source_dir libbinio)" ] || [ -z "$(source_dir adplug)" ]; then
  say "fetching the Debian sources of adplug and libbinio"
  make_apt_config
  apt_private update
  rm -rf "$SRC"
  mkdir -p "$SRC"
  (cd "$SRC" && apt_private source adplug libbinio)
fi
BINIO_SRC=$(source_dir libbinio)
ADPLUG_SRC=$(source_dir adplug)
[ -n "$BINIO_SRC" ] && [ -n "$ADPLUG_SRC" ] || { say "apt-get source gave no adplug or libbinio source"; exit 1; }

# --- libbinio and AdPlug for the browser --------------------------------------
# Static libraries with emconfigure/emmake into build/web/deps, configured
# as a cross build: configure runs nothing it compiles.
if [ ! -f "$DEPS/lib/libbinio.a" ]; then
  say "building libbinio"
  (
    cd "$BINIO_SRC"
    [ -x configure ] || autoreconf -fi >/dev/null 2>&1
    CFLAGS=-O2 CXXFLAGS=-O2 emconfigure ./configure -q --prefix="$DEPS" --host=wasm32-unknown-emscripten --disable-shared --enable-static
    emmake make -s -j"$JOBS"
    emmake make -s install
  )
fi
if [ ! -f "$DEPS/lib/libadplug.a" ]; then
  say "building AdPlug"
  (
    cd "$ADPLUG_SRC"
    # As Debian builds it: regenerated with today's autotools (Debian's
    # patches touch Makefile.am, and the release's config.sub predates
    # emscripten).
    autoreconf -fi >/dev/null 2>&1
    # emconfigure points pkg-config at emscripten's own tree: name libbinio here.
    CFLAGS=-O2 CXXFLAGS=-O2 emconfigure ./configure -q --prefix="$DEPS" --host=wasm32-unknown-emscripten \
      --disable-shared --enable-static \
      libbinio_CFLAGS="-I$DEPS/include/libbinio" libbinio_LIBS="-L$DEPS/lib -lbinio"
    # Only the library: the database tool and the tests are not needed here.
    emmake make -s -j"$JOBS" src/libadplug.la
    emmake make -s install-libLTLIBRARIES install-pkgincludeHEADERS install-pkgconfigDATA
  )
fi

# --- The native tools -------------------------------------------------------
# The asset generators run on this machine; the native intro gives the
# browser test its reference frames.
if [ ! -f "$NATIVE/CMakeCache.txt" ]; then
  cmake -S . -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF >/dev/null
fi
say "building the native tools and intro"
cmake --build "$NATIVE" --target qs_assets qs_icons quasarium -j"$JOBS" >/dev/null

# --- The page ---------------------------------------------------------------
if [ ! -f "$WEB/CMakeCache.txt" ]; then
  cmake --preset web >/dev/null
fi
say "building the page"
cmake --build --preset web -j"$JOBS"

SITE="$WEB/site"
# Every file of the site counts, the file:// copy of the .wasm too.
total=$(du -cb "$SITE"/* | tail -n 1 | cut -f 1)
limit=2000000
say "site in $SITE: $total bytes (wasm $(stat -c %s "$SITE/quasarium.wasm"), js $(stat -c %s "$SITE/quasarium.js"))"
if [ "$total" -gt "$limit" ]; then
  say "the site is larger than 2 MB"
  exit 1
fi
