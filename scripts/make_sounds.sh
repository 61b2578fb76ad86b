#!/usr/bin/env bash
# Synthesises the game's sound effects into assets/Sound with sox (Debian package "sox").
#
#   CutPole     a single bite of the saw into stone: a rasping burst that dies away (one-shot)
#   CutBoard1   the saw's engine, a low two-stroke drone                    (loop)
#   CutBoard2   the chain's buzz through wood                               (loop)
#   CutBoard3   the chain's high whine                                      (loop)
#   PickUp      a bright two-note chime when a "+" is taken                  (one-shot)
#   BladeBreak  a steel snap with a short ring, as a blade breaks or is cut  (one-shot)
#   PillarHit   a heavy clang on a dangerous pillar                         (one-shot)
#   Fall        a falling whistle ending in a thump: the run is over         (one-shot)
#   StageClear  a rising major arpeggio with a held top note                 (one-shot)
#   ChainsawIdle the saws ticking over while the runner runs, under the cuts (loop)
#   Music       eight seconds of bass, chords and hi-hat at 120 bpm          (music loop)
#
# The three CutBoard layers play together while a board is being cut, so each is quiet on its own.
# Loops last exactly one second (the music exactly eight) and every tone and tremolo is a whole number of hertz, so the end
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

# One-shots end in a short fade so a cut-off channel never clicks; peaks sit near the cut sounds'.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Pick-up: E6 then B6, each a sine with its octave, ringing off quickly.
sox -R -n "${fmt[@]}" "$tmp/a.wav" synth 0.09 sine 1319 sine 2638 fade q 0.003 0.09 0.02
sox -R -n "${fmt[@]}" "$tmp/b.wav" synth 0.3 sine 1976 sine 3951 fade q 0.003 0.3 0.26
sox "$tmp/a.wav" "$tmp/b.wav" "${fmt[@]}" "$out/PickUp.wav" norm -4

# Blade break: a crack of white noise over inharmonic steel partials that die in a third of a second.
sox -R -n "${fmt[@]}" "$tmp/crack.wav" synth 0.35 whitenoise vol 0.6 fade q 0.001 0.35 0.32 highpass 2500
sox -R -n "${fmt[@]}" "$tmp/ring.wav" synth 0.35 sine 2350 sine 3170 sine 4410 fade q 0.001 0.35 0.3 vol 0.5
sox -R -m "$tmp/crack.wav" "$tmp/ring.wav" "${fmt[@]}" "$out/BladeBreak.wav" norm -5

# Dangerous pillar: a low thud with a clanging metal plate over it.
sox -R -n "${fmt[@]}" "$tmp/thud.wav" synth 0.5 sine 75 fade q 0.002 0.5 0.45
sox -R -n "${fmt[@]}" "$tmp/clang.wav" synth 0.5 square 610 square 917 vol 0.35 fade q 0.001 0.5 0.46 lowpass 3000
sox -R -m "$tmp/thud.wav" "$tmp/clang.wav" "${fmt[@]}" "$out/PillarHit.wav" norm -3

# Fall: a whistle sliding down from 900 to 140 Hz, then a dull thump.
sox -R -n "${fmt[@]}" "$tmp/slide.wav" synth 0.7 triangle 900-140 fade q 0.01 0.7 0.1 vol 0.5
sox -R -n "${fmt[@]}" "$tmp/bump.wav" synth 0.3 sine 60 fade q 0.002 0.3 0.27
sox "$tmp/slide.wav" "$tmp/bump.wav" "${fmt[@]}" "$out/Fall.wav" norm -4

# Stage clear: C5 E5 G5 and a held C6, a soft square lead doubled an octave down.
notes=()
for n in 523:0.11 659:0.11 784:0.11 1047:0.6; do
    f=${n%%:*} d=${n##*:}
    sox -R -n "${fmt[@]}" "$tmp/n$f.wav" synth "$d" square "$f" sine "$((f / 2))" vol 0.45 fade q 0.004 "$d" 0.03 lowpass 3500
    notes+=("$tmp/n$f.wav")
done
sox "${notes[@]}" "${fmt[@]}" "$out/StageClear.wav" fade q 0 0 0.35 norm -4

# Idle: the engine ticking over, a low sawtooth pulsed 12 times a second; well under the cuts.
sox -R -n "${fmt[@]}" "$out/ChainsawIdle.wav" synth 1.0 sawtooth 56 synth 1.0 sine amod 12 70 vol 0.6 \
    lowpass 500 norm -16

# Music: four bars of A minor - F - C - G at 120 bpm (half a second a beat). Every note is a whole
# number of samples long and the bars add up to exactly eight seconds, so the loop meets itself.
bass=() chords=()
for bar in "110 220 262 330" "87 175 220 262" "131 262 330 392" "98 196 247 294"; do
    set -- $bar
    for beat in 1 2 3 4; do
        sox -R -n "${fmt[@]}" "$tmp/b$1_$beat.wav" synth 0.5 triangle "$1" fade q 0.005 0.5 0.2
        bass+=("$tmp/b$1_$beat.wav")
    done
    sox -R -n "${fmt[@]}" "$tmp/c$1.wav" synth 2.0 sine "$2" sine "$3" sine "$4" synth 2.0 sine amod 2 40 \
        fade q 0.05 2.0 0.3
    chords+=("$tmp/c$1.wav")
done
sox "${bass[@]}" "${fmt[@]}" "$tmp/bass.wav" vol 0.8
sox "${chords[@]}" "${fmt[@]}" "$tmp/chords.wav" vol 0.35
hats=()
for i in $(seq 16); do
    sox -R -n "${fmt[@]}" "$tmp/h$i.wav" synth 0.25 whitenoise \
        vol "$([ $((i % 2)) = 0 ] && echo 0.15 || echo 0.3)" fade q 0.001 0.25 0.22 highpass 7000
    hats+=("$tmp/h$i.wav")
done
sox "${hats[@]}" "${hats[@]}" "${fmt[@]}" "$tmp/hats.wav"
sox -R -m "$tmp/bass.wav" "$tmp/chords.wav" "$tmp/hats.wav" "${fmt[@]}" "$out/Music.wav" trim 0 8.0 norm -8

ls -l "$out"
