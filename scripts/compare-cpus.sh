#!/usr/bin/env bash
# Every stage played from its track by this machine's player and by the ARM64 player (under
# qemu-user), each writing one game-state digest per frame; the two must agree frame for frame.
# Prints a line per stage and, where they part, the first frame that differs.
set -euo pipefail
cd "$(dirname "$0")/.."

native=build/dev/app/timberdash-play
arm=build/arm64/app/timberdash-play
out=out/cpus
for p in "$native" "$arm"; do
  [ -x "$p" ] || { echo "compare-cpus: $p is not built"; exit 1; }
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
    first=$(cmp "$a" "$b" 2>/dev/null | sed -n 's/.* line \([0-9]*\).*/\1/p')
    echo "$name: $(uname -m) $end_a, aarch64 $end_b; the runs part at frame $(( ${first:-1} - 1 ))"
    differ=1
  fi
done
exit $differ
