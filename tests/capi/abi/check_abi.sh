#!/bin/sh
# The library keeps the ABI of the baseline: abidiff finds nothing but
# added functions. abidiff's exit status counts a changed layout as a
# change (bit 2) and only a removed function as incompatible (bit 3), so
# any status left once added functions are set aside fails: a reordered
# or resized struct too. A field appended to a growable struct, which
# specgate.h allows, shows here as well; its commit regenerates the
# baseline (update_baseline.sh) once the change is seen to append only.
# A new SONAME is a new ABI, to which the baseline does not apply.
#   check_abi.sh libspecgate.abi LIBRARY abidiff.supp READELF
# Exit status 77 (skipped) without abidiff or with a new SONAME.
set -u
baseline=$1 library=$2 suppressions=$3 readelf=$4
if ! command -v abidiff > /dev/null; then
  echo "abidiff is not installed (Debian's abigail-tools): the ABI is not checked"
  exit 77
fi
was=$(sed -n "s/.*<abi-corpus .*soname='\([^']*\)'.*/\1/p" "$baseline" | head -n 1)
now=$("$readelf" -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$was" != "$now" ]; then
  echo "the SONAME is $now, the baseline's $was: a new ABI; update_baseline.sh makes its baseline"
  exit 77
fi
abidiff --no-added-syms --suppressions "$suppressions" "$baseline" "$library"
status=$?
if [ "$status" -ne 0 ]; then
  echo "abidiff exit status $status: the ABI of $was changed (see above)"
  exit 1
fi
