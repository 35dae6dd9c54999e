#!/bin/sh
# Writes the ABI baseline, libspecgate.abi beside this script, from a
# build: run it for a release, or with a change that check_abi.sh fails
# and that is compatible all the same (a field appended to a growable
# struct), after the build and its tests.
#   tests/capi/abi/update_baseline.sh [BUILD_DIR]   (default: build)
# The library it reads is the build's copy with the interface's debugging
# information (tests/capi/CMakeLists.txt, target specgate_abi).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
cmake --build "$build" --target specgate_abi
library=$(ls "$build"/tests/capi/abi/libspecgate.so.*.*.*)
abidw --no-show-locs --no-corpus-path --no-comp-dir-path "$library" > "$here/libspecgate.abi"
echo "wrote $here/libspecgate.abi from $library"
