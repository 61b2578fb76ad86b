#!/usr/bin/env bash
# Every stage played from its track by this machine's player and by the ARM64 player (under
# qemu-user), each writing one game-state digest per frame. Prints a line per stage and, where the
# two CPUs part, the first frame that differs. Fails when a player does not clear every stage.
#
# The game's own code compiles without fused multiply-adds on both CPUs, but Debian's arm64 build
# of Bullet fuses them (thousands of fmadd/fmsub; its x86-64 build has none), so the physics, and
# with it the digests, part within the first frames. A difference is reported, not failed, until
# Bullet is built with the game's float flags on both (as the Android build does).
set -euo pipefail
cd "$(dirname "$0")/.."

native=build/dev/app/timberdash-play
arm=build/arm64/app/timberdash-play
out=out/cpus
for p in "$native" "$arm"; do
  [ -x "$p" ] || { echo "compare-cpus: $p is not built"; exit 1; }
done
# The float flags hold for every library of the game: not one fused multiply-add in them.
for lib in build/arm64/libtd_*.a build/arm64/app/libtd_*.a; do
  n=$(aarch64-linux-gnu-objdump -d "$lib" | grep -cE '\bf(n)?m(add|sub)\b' || true)
  if [ "$n" -ne 0 ]; then
    echo "compare-cpus: $lib holds $n fused multiply-adds; the build must pass -ffp-contract=off"
    exit 1
  fi
done

rm -rf "$out"
mkdir -p "$out/native" "$out/arm64"

# Both at once: the emulated run is the long one.
"$native" --demo --no-gpu --hashes --out "$out/native" > "$out/native.txt" 2>&1 &
native_pid=$!
qemu-aarch64 "$arm" --demo --no-gpu --hashes --out "$out/arm64" > "$out/arm64.txt" 2>&1 || arm_rc=$?
wait "$native_pid" || native_rc=$?
if [ "${native_rc:-0}" -ne 0 ] || [ "${arm_rc:-0}" -ne 0 ]; then
  echo "compare-cpus: a player did not clear every stage"
  echo "--- $(uname -m) ---"; cat "$out/native.txt"
  echo "--- aarch64 ---"; cat "$out/arm64.txt"
  exit 1
fi

differ=0
for a in "$out"/native/Stage_*.hashes; do
  name=$(basename "$a" .hashes)
  b="$out/arm64/$name.hashes"
  frames=$(wc -l < "$a")
  end_a=$(tail -n 1 "$a")
  end_b=$(tail -n 1 "$b" 2>/dev/null || echo none)
  if cmp -s "$a" "$b"; then
    echo "$name: end-state hash $end_a on $(uname -m) and aarch64 alike, all $frames frames"
  else
    first=$( (cmp "$a" "$b" 2>/dev/null || true) | sed -n 's/.* line \([0-9]*\).*/\1/p')
    echo "$name: $(uname -m) $end_a, aarch64 $end_b; the runs part at frame $(( ${first:-1} - 1 ))"
    differ=$((differ + 1))
  fi
done
if [ $differ -gt 0 ]; then
  fused=$(aarch64-linux-gnu-objdump -d /usr/lib/aarch64-linux-gnu/libBulletDynamics.so 2>/dev/null |
          grep -cE '\bf(n)?m(add|sub)\b' || true)
  echo "compare-cpus: $differ of 8 stages end in a different state on aarch64; Debian's arm64"
  echo "  libBulletDynamics.so holds ${fused:-?} fused multiply-adds, the game's own code none"
fi
