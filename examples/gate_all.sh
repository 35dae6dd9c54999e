find . -type f -iname '*.wav' ! -iname '*.clean.wav' -print0 |
  xargs -0 -r -n 1 -P "$(nproc)" sh -c '
    out="${1%.*}.clean.${1##*.}"; part="$out.peaks.$$"
    (set -C; : > "$part") || exit 1
    specgate "$1" "$out" 2 >> "$part" && mv -f "$part" "$out.peaks" || { rm -f "$part"; exit 1; }' sh
