#!/usr/bin/env bash
# Installs what `make test-arm64` needs beside the usual packages: Debian's aarch64 cross
# compiler, qemu-user to run its programs, and the arm64 builds of the libraries (multiarch).
# Only what is missing; adds the arm64 architecture to dpkg the first time.
# With --android-check: only the JDK, whose jni.h `make check-android` compiles against.
set -euo pipefail

# SDL2_mixer's arm64 dev package cannot be installed beside the amd64 one (its fluidsynth and
# jack dependencies clash), so the ARM64 build uses the null audio back end: the tests never
# open an audio device, and qemu has none.
PACKAGES=(
  g++-aarch64-linux-gnu qemu-user
  libsdl2-dev:arm64 libbullet-dev:arm64 libepoxy-dev:arm64 libpugixml-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64 libstb-dev:arm64
)

if [ "${1:-}" = "--android-check" ]; then
  PACKAGES=(openjdk-17-jdk-headless)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

added=0
if [ "${1:-}" != "--android-check" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "setup-arm64: adding the arm64 architecture to dpkg"
  $SUDO dpkg --add-architecture arm64
  added=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ $added -eq 0 ] && exit 0

echo "setup-arm64: installing ${missing[*]}"
$SUDO apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
