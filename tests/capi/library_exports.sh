#!/bin/sh
# The shared library exports the functions of the list (library_exports.txt)
# and nothing else, under the SONAME of its major version; specgate.h
# declares the same functions.
#   library_exports.sh library_exports.txt specgate.h libspecgate.so NM READELF MAJOR
set -eu
list=$1 header=$2 library=$3 nm=$4 readelf=$5 major=$6
listed=$(grep -v -e '^#' -e '^$' "$list" | sort)
declared=$(sed -n 's/^SPECGATE_API .*[ *]\([a-z_][a-z_0-9]*\)(.*/\1/p' "$header" | sort)
exported=$("$nm" -D --defined-only "$library" | awk '{print $3}' | sort)
status=0
[ "$declared" = "$listed" ] || { printf 'listed:\n%s\ndeclared in specgate.h:\n%s\n' "$listed" "$declared"; status=1; }
[ "$exported" = "$listed" ] || { printf 'listed:\n%s\nexported:\n%s\n' "$listed" "$exported"; status=1; }
"$readelf" -d "$library" | grep -q "SONAME.*\[libspecgate\.so\.$major\]" || { echo "no SONAME libspecgate.so.$major"; status=1; }
exit $status
