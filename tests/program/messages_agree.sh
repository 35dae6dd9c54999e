#!/bin/sh
# The messages that name a file, as the library words them (the table of
# status facts in src/lib/errors.cpp), are each listed in the manual page's
# DIAGNOSTICS, in the table of docs/program.md and beside their status in
# specgate.h; and neither page lists one that the library does not give.
#   messages_agree.sh errors.cpp program.md manual.1.in specgate.h
errors=$1 program=$2 manual=$3 header=$4
library=$(awk -F'"' '/^ *\{SPECGATE_[A-Z_]*, ".*", true\},$/ { print $4 }' "$errors" | sort)
[ -n "$library" ] || { echo "no message with a name found in $errors"; exit 1; }
inProgram=$(sed -n 's/^| 1 | `\(.*\): NAME` |.*/\1/p' "$program" | sort)
inManual=$(sed -n 's/^\.BI "\(.*\): " name$/\1/p' "$manual" | sort)
status=0
[ "$inProgram" = "$library" ] || { printf 'docs/program.md lists:\n%s\nthe library gives:\n%s\n' "$inProgram" "$library"; status=1; }
[ "$inManual" = "$library" ] || { printf 'the manual lists:\n%s\nthe library gives:\n%s\n' "$inManual" "$library"; status=1; }
echo "$library" | while IFS= read -r text; do
  grep -qF "\"$text: " "$header" || { echo "specgate.h does not give \"$text: ...\""; exit 1; }
done || status=1
exit $status
