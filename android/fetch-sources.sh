#!/usr/bin/env bash
# Fills in what the Android build needs and the repository does not carry:
#   app/jni/deps/   SDL2, SDL2_mixer, Bullet and pugixml sources, and the header-only libraries
#                   (GLM, nlohmann-json, stb, tinygltf), all from Debian source packages, the same
#                   versions the desktop build links;
#   app/src/main/java/org/libsdl/app/   SDL's Java glue (SDLActivity and friends).
#
# Debian repacks SDL2's source without its android-project folder (debian/copyright,
# Files-Excluded), so the Java glue cannot come from the source package of this release. The
# script takes it from there when a later package carries it, and otherwise from the release's
# own sources given as SDL2_SOURCE_DIR (an unpacked SDL2 release of the same version); it checks
# that the Java side's version is the native side's.
#
# Run again to refresh; nothing outside android/ is written except apt's deb-src entries.
set -euo pipefail
cd "$(dirname "$0")"

deps=app/jni/deps
java=app/src/main/java/org/libsdl/app
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if ! apt-get indextargets 2>/dev/null | grep -q '^Identifier: Sources'; then
  list=/etc/apt/sources.list.d/timberdash-deb-src.sources
  echo "fetch-sources: no deb-src entries; adding $list for the configured Debian suites"
  for f in /etc/apt/sources.list.d/*.sources; do
    grep -q '^Types: deb$' "$f" && sed 's/^Types: deb$/Types: deb-src/' "$f"
    echo
  done | $SUDO tee "$list" >/dev/null
  $SUDO apt-get update -qq
fi

# package -> folder under deps/
declare -A PACKAGES=(
  [libsdl2]=SDL2 [libsdl2-mixer]=SDL2_mixer [bullet]=bullet3 [pugixml]=pugixml
  [glm]=glm [nlohmann-json3]=nlohmann-json [libstb]=stb [tinygltf]=tinygltf
)
mkdir -p "$deps"
for pkg in "${!PACKAGES[@]}"; do
  dir="$deps/${PACKAGES[$pkg]}"
  [ -d "$dir" ] && continue
  tmp=$(mktemp -d)
  echo "fetch-sources: $pkg"
  (cd "$tmp" && apt-get source -qq "$pkg" >/dev/null)
  unpacked=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
  [ -n "$unpacked" ] || { echo "fetch-sources: apt-get source $pkg unpacked nothing" >&2; exit 1; }
  mv "$unpacked" "$dir"
  rm -rf "$tmp"
done

# The header-only libraries where the engine's includes expect them.
inc="$deps/include"
rm -rf "$inc"
mkdir -p "$inc/stb"
cp -r "$deps/glm/glm" "$inc/glm"
cp -r "$deps/nlohmann-json/single_include/nlohmann" "$inc/nlohmann"
cp "$deps"/stb/stb_*.h "$inc/stb/"
cp "$deps/tinygltf/tiny_gltf.h" "$inc/"
[ -f "$deps/tinygltf/json.hpp" ] && cp "$deps/tinygltf/json.hpp" "$inc/"

# SDL's Java glue, of the same release as the native SDL just fetched.
native_version=$(sed -n 's/^#define SDL_\(MAJOR\|MINOR\|PATCHLEVEL\)_VERSION *\([0-9]*\).*/\2/p' \
                 "$deps/SDL2/include/SDL_version.h" | paste -sd.)
from=""
for candidate in "$deps/SDL2/android-project/app/src/main/java/org/libsdl/app" \
                 "${SDL2_SOURCE_DIR:-/nonexistent}/android-project/app/src/main/java/org/libsdl/app"; do
  if [ -f "$candidate/SDLActivity.java" ]; then from=$candidate; break; fi
done
if [ -z "$from" ]; then
  cat >&2 <<MSG
fetch-sources: Debian's SDL2 $native_version source package has no android-project (it is
repacked without it). Unpack SDL2 $native_version's own release sources somewhere and run again with
  SDL2_SOURCE_DIR=/path/to/SDL2-$native_version android/fetch-sources.sh
MSG
  exit 1
fi
java_version=$(sed -n 's/.*SDL_\(MAJOR\|MINOR\|MICRO\)_VERSION *= *\([0-9]*\);.*/\2/p' "$from/SDLActivity.java" | paste -sd.)
if [ -n "$java_version" ] && [ "$java_version" != "$native_version" ]; then
  echo "fetch-sources: SDL's Java glue in $from is $java_version, the native SDL is $native_version" >&2
  exit 1
fi
rm -rf "$java"
mkdir -p "$java"
cp "$from"/*.java "$java/"
echo "fetch-sources: SDL $native_version sources in $deps, its Java glue in $java"
