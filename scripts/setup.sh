#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, only those missing.
#   scripts/setup.sh        what the build, the tests and the tools need
#   scripts/setup.sh fuzz   that, and what the fuzz targets need too
# Installing needs root: run it as root, or as a user who may use sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libbullet-dev libglm-dev
  libpugixml-dev nlohmann-json3-dev libstb-dev libtinygltf-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  glslang-tools xvfb xauth xdotool sox fonts-dejavu-core
)

for extra in "$@"; do
  case "$extra" in
    # libFuzzer lives in clang's runtime libraries, which clang only recommends.
    fuzz) PACKAGES+=(libclang-rt-dev) ;;
    *) echo "setup: unknown part '$extra' (there is: fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "setup: these Debian packages are missing: ${missing[*]}"
      echo "setup: installing them needs root, and there is no sudo here. As root, run:"
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
      echo "setup: then run this again."
    } >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
