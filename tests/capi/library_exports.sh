#!/bin/sh
# The shared library exports the functions that specgate.h declares, and
# those of the earlier headers of the same major version (tests/capi/abi/
# specgate_*.h) that programs built against them call, and nothing else,
# under the SONAME of its major version.
#   library_exports.sh specgate.h libspecgate.so NM READELF MAJOR [EARLIER_HEADER ...]
set -eu
header=$1 library=$2 nm=$3 readelf=$4 major=$5
shift 5
declared=$(sed -n 's/^SPECGATE_API .*[ *]\([a-z_][a-z_0-9]*\)(.*/\1/p' "$header" "$@" | sort -u)
exported=$("$nm" -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$declared" != "$exported" ]; then
  printf 'declared:\n%s\nexported:\n%s\n' "$declared" "$exported"
  exit 1
fi
"$readelf" -d "$library" | grep -q "SONAME.*\[libspecgate\.so\.$major\]"
