#!/usr/bin/env bash
# The lines of src/lib that the fuzz targets reach from their seed corpora:
# each target built with clang's source-based coverage (in its own build
# folder, build-coverage unless given), run once over every seed
# (-runs=0), the profiles merged, and llvm-cov's report for src/lib.
#   fuzz/coverage.sh [BUILD_DIR]
# Prints the report; the merged profile is BUILD_DIR/fuzz.profdata, for
# `llvm-cov show` on a file.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-coverage}"
coverage="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$build" -G Ninja -DSPECGATE_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$coverage" -DCMAKE_EXE_LINKER_FLAGS="$coverage" >/dev/null
cmake --build "$build" -j "${JOBS:-6}" --target fuzz_gatefile fuzz_units fuzz_stream fuzz_wavstream >/dev/null

profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for pair in gatefile:corpus units:corpus_units stream:corpus_stream wavstream:corpus_wavstream; do
  target="fuzz_${pair%%:*}"
  LLVM_PROFILE_FILE="$profiles/$target.profraw" "$build/fuzz/$target" -runs=0 "fuzz/${pair#*:}" 2>/dev/null
  objects+=(-object "$build/fuzz/$target")
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/fuzz.profdata"
llvm-cov report -instr-profile="$build/fuzz.profdata" "${objects[@]:1}" "$PWD/src/lib"
