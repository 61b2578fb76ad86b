#!/usr/bin/env bash
# Every program given: --help prints its options on standard output and exits 0, an unknown
# option prints its usage on standard error and exits 2, and neither needs a display.
# TD_RUN_UNDER is the emulator a cross-built program needs (empty on the machine's own CPU).
set -u
run=${TD_RUN_UNDER:-}
fail=0
for prog in "$@"; do
  name=$(basename "$prog")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy $run "$prog" --help 2>/dev/null)
  rc=$?
  [ "$rc" -eq 0 ] || { echo "$name --help: exit $rc, expected 0"; fail=1; }
  grep -q "^usage: $name " <<<"$out" || { echo "$name --help: no 'usage: $name' line in: $out"; fail=1; }
  grep -q -- "--help" <<<"$out" || { echo "$name --help: does not list --help"; fail=1; }
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy $run "$prog" --no-such-option 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq 2 ] || { echo "$name --no-such-option: exit $rc, expected 2"; fail=1; }
  grep -q "usage: $name " <<<"$err" || { echo "$name --no-such-option: no usage on standard error: $err"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "$# programs answer --help with exit 0 and refuse an unknown option with exit 2"
exit "$fail"
