#!/bin/sh
# The Python package as a user installs it: pip into a fresh virtual
# environment, without build isolation and without an index (nothing is
# fetched), imported from another folder, where it gates a file as the
# program does; then built as a wheel. Built from a copy of the source,
# as setup.py's build writes _skbuild/ beside it, tied to the interpreter
# of the environment it was made for.
#   pip_package.sh PYTHON SOURCE_DIR PROGRAM
set -eu
python=$1
source_dir=$2
program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
noisy="$source_dir/examples/noisy.wav"
mkdir "$work/source"
tar -C "$source_dir" --exclude='./build*' --exclude=./_skbuild --exclude=./.git --exclude='*.egg-info' \
  --exclude=node_modules --exclude=./dist -cf - . | tar -C "$work/source" -xf -

"$python" -m venv --system-site-packages "$work/env"
(cd "$work/source" && "$work/env/bin/pip" install -q --no-build-isolation --no-index .)
"$program" "$noisy" "$work/program.wav" > "$work/program.peaks"
(cd "$work" && env/bin/python -c '
import sys, numpy, specgate
assert specgate.__file__.startswith(sys.prefix), specgate.__file__
peaks = specgate.gate_file(sys.argv[1], "module.wav")
assert open("module.wav", "rb").read() == open("program.wav", "rb").read()
assert "".join(f"{p:g}\n" for p in peaks) == open("program.peaks").read()
print("specgate", specgate.__version__, "from", specgate.__file__)
' "$noisy")
(cd "$work/source" && "$python" -m build --wheel --no-isolation --outdir "$work/dist" .)
ls "$work"/dist/specgate-*.whl
