#!/usr/bin/env bash
# What the web build and its browser test need, installed only where missing:
#   - Debian's emscripten, chromium and the tools to unpack source packages;
#   - SDL2, SDL2_mixer, Bullet and pugixml compiled for WebAssembly from Debian's source packages
#     with that same emscripten, into build/web-deps/prefix (kept between runs);
#   - the browser driver from the npm registry (web/package-lock.json), into web/node_modules.
# No emscripten "ports": they would download from outside the package archives.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
DEPS=$ROOT/build/web-deps
PREFIX=$DEPS/prefix
JOBS=${JOBS:-$(nproc)}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Without root or sudo, say what to run as root instead, and stop.
need_root() {
  [ -z "$SUDO" ] || command -v sudo >/dev/null 2>&1 && return 0
  {
    echo "setup-web: $1 needs root, and there is no sudo here. As root, run:"
    echo "  $2"
    echo "setup-web: then run this again."
  } >&2
  exit 1
}

PACKAGES=(emscripten chromium dpkg-dev cmake ninja-build python3)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Any node with its npm will do (one from another archive brings its own npm).
command -v npm >/dev/null || missing+=(nodejs npm)
apt_updated=false
apt_update() { $apt_updated || { $SUDO apt-get update -qq; apt_updated=true; }; }
if [ ${#missing[@]} -gt 0 ]; then
  need_root "installing ${missing[*]}" "apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  echo "setup-web: installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# apt-get source needs deb-src entries; add them for the Debian suites already configured.
have_src() { apt-get indextargets 2>/dev/null | grep -q '^Identifier: Sources'; }
if ! have_src; then
  list=/etc/apt/sources.list.d/timberdash-deb-src.sources
  need_root "adding deb-src entries" "python3 scripts/web/deb_src_entries.py > $list && apt-get update"
  echo "setup-web: no deb-src entries; adding $list for the configured Debian suites"
  python3 scripts/web/deb_src_entries.py | $SUDO tee "$list" >/dev/null
  apt_updated=false
  apt_update
  have_src || { echo "setup-web: apt still has no source indexes after adding $list" >&2; exit 1; }
fi

# Debian's emscripten runs its JS optimiser with the node on PATH; a node from elsewhere does not
# look in Debian's module folder by itself.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$DEPS/src" "$PREFIX"

# Unpacks Debian's source of package $1 into build/web-deps/src/$1 once.
fetch_source() {
  local pkg=$1 dir=$DEPS/src/$1
  if [ ! -d "$dir" ]; then
    local tmp=$DEPS/src/.fetch-$pkg
    rm -rf "$tmp" && mkdir -p "$tmp"
    # apt warns that it fetches as root; that is how apt-get source works here.
    (cd "$tmp" && apt-get source -qq "$pkg" 2>&1 >/dev/null | grep -v "unsandboxed as root" >&2 || true)
    local unpacked
    unpacked=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
    [ -n "$unpacked" ] || { echo "setup-web: apt-get source $pkg unpacked nothing" >&2; exit 1; }
    mv "$unpacked" "$dir"
    rm -rf "$tmp"
  fi
}

# Builds the CMake project in build/web-deps/src/$1 with emscripten and installs it into the prefix.
build_cmake() {
  local name=$1; shift
  local stamp=$PREFIX/.built-$name
  [ -f "$stamp" ] && return 0
  echo "setup-web: building $name for the web"
  local bdir=$DEPS/build/$name
  rm -rf "$bdir"
  emcmake cmake -S "$DEPS/src/$name" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$DEPS/build-$name.log" 2>&1 \
    || { tail -n 40 "$DEPS/build-$name.log"; exit 1; }
  cmake --build "$bdir" -j"$JOBS" >>"$DEPS/build-$name.log" 2>&1 || { tail -n 40 "$DEPS/build-$name.log"; exit 1; }
  cmake --install "$bdir" >>"$DEPS/build-$name.log" 2>&1 || { tail -n 40 "$DEPS/build-$name.log"; exit 1; }
  touch "$stamp"
}

fetch_source libsdl2
fetch_source libsdl2-mixer
fetch_source bullet
fetch_source pugixml

# SDL2_mixer needs SDL2; Bullet and pugixml build beside them (CMake's checks under emscripten
# are slow one by one, so the three chains run at once).
pids=()
( build_cmake libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF
  build_cmake libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_MP3=OFF \
    -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVPACK=OFF -DSDL2MIXER_CMD=OFF -DSDL2_DIR="$PREFIX/lib/cmake/SDL2" ) &
pids+=($!)
( build_cmake bullet -DBUILD_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
    -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF \
    -DINSTALL_LIBS=ON -DUSE_GLUT=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF -DBUILD_BULLET3=OFF ) &
pids+=($!)
( build_cmake pugixml -DPUGIXML_BUILD_TESTS=OFF ) &
pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed -eq 0 ] || { echo "setup-web: a library did not build for the web (logs in $DEPS)" >&2; exit 1; }

# Header-only libraries from Debian's -dev packages, seen through the prefix so the web build
# never puts the host's /usr/include (glibc's headers) on its include path.
mkdir -p "$PREFIX/include"
for h in nlohmann stb tiny_gltf.h; do
  [ -e "/usr/include/$h" ] || { echo "setup-web: /usr/include/$h is missing (make setup installs it)" >&2; exit 1; }
  ln -sfn "/usr/include/$h" "$PREFIX/include/$h"
done

# The browser driver, pinned by the lock file; it never downloads a browser (Debian's is used).
if [ ! -d web/node_modules/puppeteer-core ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  echo "setup-web: installing the browser driver (npm ci in web/)"
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
