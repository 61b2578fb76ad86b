#!/usr/bin/env bash
# Synthesises the game's sound effects into assets/Sound with sox (Debian package "sox").
#
#   CutPole     a single bite of the saw into stone: a rasping burst that dies away (one-shot)
#   CutBoard1   the saw's engine, a low two-stroke drone                    (loop)
#   CutBoard2   the chain's buzz through wood                               (loop)
#   CutBoard3   the chain's high whine                                      (loop)
#
# The three CutBoard layers play together while a board is being cut, so each is quiet on its own.
# Loops last exactly one second and every tone and tremolo is a whole number of hertz, so the end
# of each loop meets its start without a click. Noise is seeded, so a rebuild gives the same files.
#
#   bash scripts/make_sounds.sh
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/assets/Sound"
mkdir -p "$out"
fmt=(-r 22050 -c 1 -b 16 -e signed-integer)

# Engine: sawtooth at 85 Hz with its second harmonic, throbbing at 25 Hz like a small two-stroke.
sox -R -n "${fmt[@]}" "$out/CutBoard1.wav" synth 1.0 sawtooth 85 synth 1.0 sine amod 25 40 \
    vol 0.45 lowpass 900

# Chain through wood: band-limited noise, chopped at 40 Hz by the passing teeth.
sox -R -n "${fmt[@]}" "$out/CutBoard2.wav" synth 1.0 pinknoise synth 1.0 sine amod 40 60 \
    vol 0.5 bandpass 1400 900 vol 3

# Chain whine: a square wave high up with a slow 3 Hz wobble of loudness.
sox -R -n "${fmt[@]}" "$out/CutBoard3.wav" synth 1.0 square 1320 synth 1.0 sine amod 3 30 \
    vol 0.12 lowpass 4000

# Stone: a short noisy rasp with a low knock under it, fading out over a third of a second.
sox -R -n "${fmt[@]}" "$out/CutPole_rasp.wav" synth 0.4 brownnoise synth 0.4 sine amod 55 80 \
    vol 0.7 bandpass 1800 1200 fade q 0.003 0.4 0.32
sox -R -n "${fmt[@]}" "$out/CutPole_knock.wav" synth 0.4 sine 110 fade q 0.002 0.4 0.36
sox -R -m "$out/CutPole_rasp.wav" "$out/CutPole_knock.wav" "${fmt[@]}" "$out/CutPole.wav" norm -3
rm -f "$out/CutPole_rasp.wav" "$out/CutPole_knock.wav"

ls -l "$out"
