#!/bin/sh
# The shared library exports the functions of its version script
# (src/lib/libspecgate.map) and nothing else, each at the version that
# the script gives it: at the last node that lists it as the default
# (NAME@@NODE), at any earlier one as the old definition kept (NAME@NODE);
# it defines those nodes and no others, under the SONAME of its major
# version. specgate.h and the earlier headers of the same major version
# (tests/capi/abi/specgate_*.h), whose programs still call them, declare
# the same functions.
#   library_exports.sh libspecgate.map specgate.h libspecgate.so NM READELF MAJOR [EARLIER_HEADER ...]
set -eu
script=$1 header=$2 library=$3 nm=$4 readelf=$5 major=$6
shift 6
# The script's nodes, then NAME@@NODE or NAME@NODE for each function.
versions=$(awk '
  /^[ \t]*#/ { next }
  /^[A-Za-z_][A-Za-z0-9_.]*[ \t]*\{/ { node = $1; nodes = nodes node "\n"; local = 0; next }
  /^[ \t]*local:/ { local = 1; next }
  /^[ \t]*global:/ { local = 0; next }
  /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*;/ && !local {
    name = $1; sub(/;.*/, "", name)
    if (!(name in last)) names[++count] = name
    else old = old name "@" last[name] "\n"
    last[name] = node
  }
  END {
    printf "%s", nodes
    for (i = 1; i <= count; ++i) print names[i] "@@" last[names[i]]
    printf "%s", old
  }' "$script" | sort)
listed=$(echo "$versions" | sed -n 's/@.*//p' | sort -u)
declared=$(sed -n 's/^SPECGATE_API .*[ *]\([a-z_][a-z_0-9]*\)(.*/\1/p' "$header" "$@" | sort -u)
# nm names a defined function NAME@@NODE or NAME@NODE, and each node as an
# absolute symbol of its own name.
exported=$("$nm" -D --defined-only "$library" | awk '{print $3}' | sort)
status=0
[ "$declared" = "$listed" ] || { printf 'in %s:\n%s\ndeclared in the headers:\n%s\n' "$script" "$listed" "$declared"; status=1; }
[ "$exported" = "$versions" ] || { printf 'in %s:\n%s\nexported:\n%s\n' "$script" "$versions" "$exported"; status=1; }
"$readelf" -d "$library" | grep -q "SONAME.*\[libspecgate\.so\.$major\]" || { echo "no SONAME libspecgate.so.$major"; status=1; }
exit $status
