#!/usr/bin/env bash
# Regenerates the pictures in docs/ from the bundled example: frequency plots of
# examples/noisy.wav before and after the gate, and its per-block peaks over
# time against the threshold. Needs sox and gnuplot (Debian: sox,
# gnuplot-nox); installs them when run as root, else says what is missing.
#
#   docs/make_pictures.sh [path/to/specgate] [redparam]
set -euo pipefail
cd "$(dirname "$0")/.."
specgate="${1:-build/specgate}"
redparam="${2:-1}"

missing=()
command -v sox >/dev/null || missing+=(sox)
command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update && apt-get install -y "${missing[@]}"
  else
    echo "please install: ${missing[*]}" >&2
    exit 1
  fi
fi
[ -x "$specgate" ] || { echo "no program at $specgate: build it first (see README)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$specgate" examples/noisy.wav "$work/clean.wav" "$redparam" > "$work/peaks.txt"

for which in noisy clean; do
  file=examples/noisy.wav
  [ "$which" = clean ] && file="$work/clean.wav"
  sox "$file" -n spectrogram -x 600 -y 257 -z 90 -t "$which (redparam $redparam)" -c "" -o "docs/$which-frequencies.png"
done

rate=16000
gnuplot <<PLOT
set terminal png size 900,380
set output "docs/peaks.png"
set title "Peak magnitude per 512-sample block of examples/noisy.wav"
set xlabel "time (s)"
set ylabel "peak magnitude"
set logscale y
set key top right
plot "$work/peaks.txt" using ((\$0 * 512) / $rate):1 with steps title "block peak", \
     10 * $redparam with lines dashtype 2 title "threshold 10 x redparam = $(awk -v r="$redparam" 'BEGIN { print 10 * r }')"
PLOT
echo "wrote docs/noisy-frequencies.png docs/clean-frequencies.png docs/peaks.png"
