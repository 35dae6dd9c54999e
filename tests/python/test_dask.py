"""The README's Dask recipe, as written, on a LocalCluster of two worker
processes: every output and peak array is the program's."""

import os
import pathlib
import re

import numpy as np
import pytest

from conftest import noise, peak_lines, run_program, tone, wav_bytes

distributed = pytest.importorskip("distributed")


def recipe():
    """The first Python block after the "## Many files with Dask" heading."""
    readme = pathlib.Path(os.environ["SPECGATE_SOURCE_DIR"], "README.md").read_text()
    section = readme.index("## Many files with Dask")
    match = re.compile(r"```python\n(.*?)```", re.S).search(readme, section)
    assert match, 'no Python block under "## Many files with Dask" in README.md'
    return match.group(1)


def test_dask_recipe_from_the_readme(tmp_path):
    # Its functions live in a module of their own that the workers cannot
    # import, so Dask sends them by value, as it does a script's.
    namespace = {"__name__": "gate_folder"}
    exec(compile(recipe(), "README.md: gate_folder.py", "exec"), namespace)

    folder = tmp_path / "recordings"
    (folder / "day two").mkdir(parents=True)
    # take.wav and take.WAV, which differ only in case, keep outputs of their own.
    names = [f"take {i}.wav" for i in range(18)] + ["day two/a b.WAV", "day two/-c.wav", "e.Wav", "f.wav",
                                                    "take.wav", "take.WAV"]
    for i, name in enumerate(names):
        samples = tone(2000 + 1500 * i, 3000 + 400 * i, 20.0 + i) if i % 3 else noise(700 * i + 5, 500, i)
        (folder / name).write_bytes(wav_bytes(samples))
    (folder / "old.clean.wav").write_bytes(wav_bytes(noise(600, 100, 99)))  # an earlier run's output

    paths = namespace["wav_files"](folder)
    assert sorted(pathlib.Path(p).relative_to(folder).as_posix() for p in paths) == sorted(names)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        all_peaks = namespace["gate_all"](client, paths)

    assert len(all_peaks) == len(paths)
    for path, peaks in zip(paths, all_peaks):
        stem = path[:-4] if path.endswith(".wav") else path  # NAME.WAV keeps its own outputs
        expected = run_program(path, tmp_path / "program.wav", 2.0)
        assert expected.returncode == 0
        assert pathlib.Path(stem + ".clean.wav").read_bytes() == (tmp_path / "program.wav").read_bytes(), path
        assert pathlib.Path(stem + ".peaks").read_bytes() == expected.stdout, path
        assert isinstance(peaks, np.ndarray) and peak_lines(peaks) == expected.stdout.decode().splitlines(), path
    assert not (folder / "old.clean.clean.wav").exists()


def test_dask_recipe_raises_the_programs_failure(tmp_path):
    namespace = {"__name__": "gate_folder"}
    exec(compile(recipe(), "README.md: gate_folder.py", "exec"), namespace)
    missing = str(tmp_path / "missing.wav")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        with pytest.raises(FileNotFoundError, match="File open error: "):
            namespace["gate_all"](client, [missing])
