find . -type f -iname '*.wav' ! -iname '*.clean.wav' -print0 |
  xargs -0 -r -n 1 -P "$(nproc)" sh -c '
    found=$(specgate --check "$2" 2>&1); checked=$?
    if [ "$checked" -eq 1 ] && [ "$1" != 1 ]; then
      printf "%s\n%s left ungated\n" "$found" "$2" >&2; echo skipped; exit
    elif [ "$checked" -gt 1 ]; then
      printf "%s\n" "$found" >&2; echo failed; exit
    fi
    out="${2%.*}.clean.${2##*.}"; part="$out.peaks.$$"; made=; stop=
    unfinished() { [ -z "$made" ] || rm -f "$part"; }
    trap unfinished EXIT; trap "stop=1" INT TERM HUP PIPE
    set -C; true > "$part" || { echo failed; exit; }; made=1
    trap "exit 130" INT TERM HUP PIPE; [ -z "$stop" ] || exit 130
    if SPECGATE_WARNINGS=1 specgate "$2" "$out" 2 >> "$part" && mv -f "$part" "$out.peaks"
    then echo gated; else rm -f "$part"; echo failed; fi' sh "${GATE_AS_IS-}" |
  awk '{ n[$1]++ } END { printf "%d gated, %d skipped, %d failed\n", n["gated"], n["skipped"], n["failed"]
    if (n["skipped"]) print "skipped: not canonical; GATE_AS_IS=1 gates them as they are"
    exit n["skipped"] + n["failed"] > 0 }'
