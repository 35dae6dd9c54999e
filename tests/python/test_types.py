"""The stub, specgate/__init__.pyi, under mypy: what a typed program writes passes,
and what is wrong is caught."""

import os
import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("mypy")
HERE = pathlib.Path(__file__).parent


def mypy(*files):
    # mypy reads the package's stub where the tests import the package from.
    environment = {**os.environ, "MYPYPATH": os.environ["PYTHONPATH"]}
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                           *map(str, files)], capture_output=True, timeout=300, env=environment, cwd=HERE)


def test_a_typed_program_passes():
    r = mypy(HERE / "typed_usage.py")
    assert r.returncode == 0, r.stdout.decode()


# Each of these lines, after typed_usage.py's, is an error of its own.
WRONG = [
    'specgate.gate(samples, "2")',
    "specgate.gate(samples, redparam=None)",
    'specgate.gate_file(1, "out.wav")',
    "g.redparam = 2.0",
    "g.pending = 3",
    "name: str = specgate.gate(samples)[0]",
    "specgate.Gate().push(samples).size",
    'specgate.gate_file(io.StringIO(), "out.wav")',
    'specgate.WavGate().push("text")',
    'specgate.gate_file("in.wav", "out.wav", on_warning=len(said))',
    "specgate.dask.gate(samples, \"2\")",
]


def test_a_wrong_use_is_caught(tmp_path):
    usage = (HERE / "typed_usage.py").read_text()
    program = tmp_path / "wrong.py"
    program.write_text(usage + "".join(line + "\n" for line in WRONG))
    r = mypy(program)
    first = len(usage.splitlines()) + 1
    flagged = {int(e.split(":")[1]) for e in r.stdout.decode().splitlines() if ": error:" in e}
    assert r.returncode == 1 and flagged == set(range(first, first + len(WRONG))), r.stdout.decode()
