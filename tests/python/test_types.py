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


@pytest.fixture(scope="module")
def checked(tmp_path_factory):
    """mypy's output, and the lines it flags in typed_usage.py and in wrong.py
    (typed_usage.py's lines, then WRONG's): one run for both, as each run
    reads numpy's stubs afresh."""
    usage = (HERE / "typed_usage.py").read_text()
    wrong = tmp_path_factory.mktemp("types") / "wrong.py"
    wrong.write_text(usage + "".join(line + "\n" for line in WRONG))
    r = mypy(HERE / "typed_usage.py", wrong)
    flagged = {"typed_usage.py": set(), "wrong.py": set()}
    for line in r.stdout.decode().splitlines():
        if ": error:" in line:
            path, number = line.split(":")[:2]
            flagged[pathlib.Path(path).name].add(int(number))
    return r.stdout.decode(), flagged, len(usage.splitlines()) + 1


def test_a_typed_program_passes(checked):
    said, flagged, _ = checked
    assert flagged["typed_usage.py"] == set(), said


def test_a_wrong_use_is_caught(checked):
    said, flagged, first = checked
    assert flagged["wrong.py"] == set(range(first, first + len(WRONG))), said
