"""The module on a Dask cluster of worker processes, and the Dask recipe,
examples/gate_all_dask.py: every output and peak line is the program's, and
a failure stops nothing else."""

import importlib
import json
import operator
import os
import pathlib
import signal
import subprocess
import sys
import time

import dask
import numpy as np
import pytest

import specgate
from conftest import noise, program_warnings, run_program, tone, wav_bytes

distributed = pytest.importorskip("distributed")

RECIPE = pathlib.Path(os.environ["SPECGATE_SOURCE_DIR"], "examples", "gate_all_dask.py")


@pytest.fixture
def gate_all_dask(monkeypatch):
    """The recipe as another script imports it, from its folder."""
    monkeypatch.syspath_prepend(str(RECIPE.parent))
    return importlib.import_module("gate_all_dask")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        yield client


def test_functions_arrays_and_gates_go_to_the_workers(client):
    arrays = [noise(600 + 900 * i, 3000, 40 + i) for i in range(8)]
    gated = client.gather(client.map(specgate.gate, arrays))
    for samples, (out, peaks) in zip(arrays, gated):
        expected_out, expected_peaks = specgate.gate(samples)
        assert np.array_equal(out, expected_out) and np.array_equal(peaks, expected_peaks)
    g = specgate.Gate(0.5)
    g.push(arrays[3])
    out, peaks = client.submit(operator.methodcaller("finish"), g).result()
    expected_out, expected_peaks = g.finish()
    assert len(out) > 0 and np.array_equal(out, expected_out) and np.array_equal(peaks, expected_peaks)


def write_recordings(folder, names):
    for i, name in enumerate(names):
        samples = tone(1000 + 300 * i, 3000 + 400 * i, 20.0 + i) if i % 3 else noise(200 * i + 5, 500, i)
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(wav_bytes(samples))


def assert_gated_as_the_program(tmp_path, path, output, peaks):
    expected = run_program(path, tmp_path / "program.wav", 2.0)
    assert expected.returncode == 0
    assert pathlib.Path(output).read_bytes() == (tmp_path / "program.wav").read_bytes(), path
    assert pathlib.Path(peaks).read_bytes() == expected.stdout, path


def test_names_of_inputs_and_outputs(gate_all_dask, tmp_path, monkeypatch):
    folder = tmp_path / "recordings"
    # Names that differ only in case, or whose outputs the old mapping mixed
    # up (TAKE.WAV.wav and TAKE.WAV), keep outputs of their own.
    names = ["take.wav", "take.WAV", "TAKE.WAV.wav", "TAKE.WAV", "e.Wav", "day two/a b.wav", "day two/-c.wav"]
    write_recordings(folder, names)
    for old in ["old.clean.wav", "old.CLEAN.WAV", "x.Clean.Wav"]:  # outputs of an earlier run
        (folder / old).write_bytes(wav_bytes(noise(600, 100, 99)))
    (folder / "folder.wav").mkdir()
    (folder / "dangling.wav").symlink_to(folder / "nothing")
    paths = gate_all_dask.wav_files(folder)
    assert paths == sorted(str(folder / name) for name in names)
    outputs = [gate_all_dask.output_name(p) for p in paths] + [gate_all_dask.peaks_name(p) for p in paths]
    assert len(set(outputs)) == len(outputs) and not set(outputs) & set(paths)
    assert [pathlib.Path(gate_all_dask.output_name(str(folder / n))).name for n in ["take.wav", "take.WAV", "e.Wav"]] \
        == ["take.clean.wav", "take.clean.WAV", "e.clean.Wav"]
    # Outputs are never taken as inputs, in any case.
    assert all(pathlib.Path(p).name.lower().endswith(".clean.wav") for p in map(gate_all_dask.output_name, paths))
    monkeypatch.chdir(folder / "day two")  # relative names are taken from where the script runs
    assert gate_all_dask.wav_files(".") == [str(folder / "day two" / n) for n in ["-c.wav", "a b.wav"]]


def test_local_names_are_never_chains_of_urls(gate_all_dask, tmp_path, monkeypatch):
    write_recordings(tmp_path, ["take::2.wav", "take"])
    monkeypatch.chdir(tmp_path)
    assert gate_all_dask.inputs(["take::2.wav"]) == [str(tmp_path / "take::2.wav")]
    assert gate_all_dask.wav_files(".") == [str(tmp_path / "take::2.wav")]
    path = str(tmp_path / "take::2.wav")
    gate_all_dask.gate_one(path, 2.0)
    assert_gated_as_the_program(tmp_path, path, tmp_path / "take::2.clean.wav", tmp_path / "take::2.clean.wav.peaks")
    assert not (tmp_path / "take.clean").exists()


def test_the_script_gates_every_file_it_can_and_lists_the_warnings_and_failures(tmp_path):
    folder = tmp_path / "recordings"
    names = [f"take {i:03}.wav" for i in range(200)]
    write_recordings(folder, names)
    (folder / "aaa_notes.wav").write_bytes(b"junk\n")  # first in order, shorter than a header
    (folder / "bbb_text.wav").write_bytes(b"a note, not a recording: remember to buy milk and tapes\n" * 2)
    (folder / "ccc_short.wav").write_bytes(wav_bytes(noise(600, 100, 8), data_size=2000))
    (folder / "zzz.wav").write_bytes(wav_bytes(noise(600, 100, 7)))
    (folder / "zzz.clean.wav.peaks").write_bytes(b"an earlier run's lines\n")
    (folder / "zzz.clean.wav").mkdir()  # its output cannot be created
    r = subprocess.run([sys.executable, str(RECIPE), "--workers", "2", "recordings", "recordings/zzz.wav",
                        str(folder / "zzz.wav")], cwd=tmp_path, capture_output=True, timeout=240)
    assert r.returncode == 1, r.stderr.decode()
    # The list comes last: the warnings, then one line for each failure,
    # each file once (Dask may say other things before it).
    lines = r.stderr.decode().splitlines()
    listed = [line for line in lines if str(folder) in line]
    assert listed == lines[-len(listed):]
    short = folder / "ccc_short.wav"
    clipped = [f"warning: {folder / name}: {text}" for name in names
               for text in program_warnings(folder / name, tmp_path / "program.wav", 2.0)]
    assert clipped and all("clipped" in line for line in clipped)
    # A file that does not gate as it is, left ungated as the shell recipe
    # leaves it, with what the program would warn of.
    assert listed == [f"warning: {short} declares 1,000 samples but holds 600; the other 400 will be written as zeros"] \
        + clipped + [
        f"Input is shorter than a WAV header: {folder / 'aaa_notes.wav'}",
        f"Not a WAV file (it does not begin with RIFF and WAVE): {folder / 'bbb_text.wav'}",
        f"Left ungated, as it does not gate as it is (--as-is gates it): {short}",
        f"File open error: {folder / 'zzz.clean.wav'}: Is a directory"], r.stderr.decode()
    assert r.stdout.decode() == "200 gated, 1 skipped, 3 failed\nskipped: not canonical; --as-is gates them as they are\n"
    assert not (folder / "ccc_short.clean.wav").exists()
    for name in names:
        path = folder / name
        assert_gated_as_the_program(tmp_path, path, path.with_suffix(".clean.wav"), f"{path.with_suffix('.clean.wav')}.peaks")
    # A failed or refused run leaves what was there, and makes nothing.
    assert (folder / "zzz.clean.wav.peaks").read_bytes() == b"an earlier run's lines\n"
    assert sorted(p.name for p in folder.iterdir() if p.name[:3] in ["aaa", "bbb", "zzz"]) == \
        ["aaa_notes.wav", "bbb_text.wav", "zzz.clean.wav", "zzz.clean.wav.peaks", "zzz.wav"]


def test_another_script_uses_the_recipe_from_another_folder(gate_all_dask, client, tmp_path, monkeypatch):
    client.upload_file(str(RECIPE))  # the workers import it as the client does
    folder = tmp_path / "recordings"
    write_recordings(folder, ["a.wav", "b.WAV"])
    # Relative names, given where the client runs but not the workers.
    monkeypatch.chdir(folder)
    missing = "missing.wav"
    said, failures = gate_all_dask.gate_all(client, ["a.wav", "b.WAV", missing, "./a.wav"])
    assert said == []
    assert [(path, type(error)) for path, error in failures] == [(str(folder / missing), FileNotFoundError)]
    assert gate_all_dask.failure_line(*failures[0]) == f"File open error: {folder / missing}: No such file or directory"
    assert gate_all_dask.failure_line("x.wav", RuntimeError("worker lost")) == "x.wav: RuntimeError: worker lost"
    for name, output in [("a.wav", "a.clean.wav"), ("b.WAV", "b.clean.WAV")]:
        assert_gated_as_the_program(tmp_path, folder / name, folder / output, folder / f"{output}.peaks")
    # What a task sends back is the count of its blocks and its warnings, not its peaks.
    assert gate_all_dask.gate_one(str(folder / "a.wav"), 2.0) == \
        (len((folder / "a.clean.wav.peaks").read_text().split()), [])


def test_files_that_do_not_gate_as_they_are_are_left_ungated_unless_told(gate_all_dask, client, tmp_path):
    client.upload_file(str(RECIPE))
    folder = tmp_path / "recordings"
    write_recordings(folder, ["take.wav"])
    listed = bytearray(wav_bytes(tone(3000, 3000, 20.0)))
    listed[36:40] = b"LIST"  # ffmpeg's LIST chunk where data belongs
    (folder / "list.wav").write_bytes(listed)
    paths = [str(folder / "list.wav"), str(folder / "take.wav")]
    said, failures = gate_all_dask.gate_all(client, paths)
    # The words of specgate --check, which the shell recipe prints.
    check = subprocess.run([os.environ["SPECGATE_PATH"], "--check", paths[0]], capture_output=True, timeout=60)
    assert check.returncode == 1
    assert said == [(paths[0], text) for text in check.stdout.decode().splitlines()]
    assert [(path, type(error).__name__) for path, error in failures] == [(paths[0], "LeftUngated")]
    assert gate_all_dask.summary(paths, failures) == \
        "1 gated, 1 skipped, 0 failed\nskipped: not canonical; --as-is gates them as they are"
    assert not (folder / "list.clean.wav").exists()
    assert_gated_as_the_program(tmp_path, folder / "take.wav", folder / "take.clean.wav", folder / "take.clean.wav.peaks")

    said, failures = gate_all_dask.gate_all(client, paths, as_is=True)
    assert failures == [] and [text for _, text in said][:len(check.stdout.splitlines())] == \
        check.stdout.decode().splitlines()
    assert gate_all_dask.summary(paths, failures) == "2 gated, 0 skipped, 0 failed"
    assert_gated_as_the_program(tmp_path, folder / "list.wav", folder / "list.clean.wav", folder / "list.clean.wav.peaks")


class RealCluster:
    """A scheduler and worker processes started with distributed's own commands, as a user starts them."""

    def __init__(self, folder):
        self.folder = folder
        self.file = folder / "scheduler.json"
        self.processes = []
        self.scheduler = self.start("dask_scheduler", "--scheduler-file", str(self.file), "--port", "0",
                                    "--dashboard-address", ":0")
        deadline = time.monotonic() + 60
        while (address := self.written_address()) is None:
            assert time.monotonic() < deadline and self.scheduler.poll() is None, \
                "the scheduler did not write its address within 60 s"
            time.sleep(0.1)
        self.address = address

    def written_address(self):
        """The address in the scheduler's file, once it is written whole."""
        try:
            return json.loads(self.file.read_text())["address"]
        except (FileNotFoundError, json.JSONDecodeError, KeyError):
            return None

    def start(self, command, *args, environment=None):
        # A session of its own, so that a worker's nanny and its process are killed together.
        process = subprocess.Popen([sys.executable, "-m", f"distributed.cli.{command}", *args], cwd=self.folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                                   env=environment)
        self.processes.append(process)
        return process

    def worker(self, environment=None):
        return self.start("dask_worker", self.address, "--nthreads", "1", "--no-dashboard", environment=environment)

    @staticmethod
    def kill(process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=60)

    def close(self):
        for process in reversed(self.processes):
            self.kill(process)


@pytest.fixture
def real_cluster(tmp_path):
    cluster = RealCluster(tmp_path)
    yield cluster
    cluster.close()


def recipe(*args, cwd):
    return subprocess.Popen([sys.executable, str(RECIPE), *args], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def test_a_worker_killed_mid_run_on_a_real_cluster(tmp_path, real_cluster):
    folder = tmp_path / "recordings"
    names = [f"take {i:03}.wav" for i in range(400)]
    for i, name in enumerate(names):
        (folder / name).parent.mkdir(exist_ok=True)
        (folder / name).write_bytes(wav_bytes(tone(60000 + 10 * i, 3000, 20.0 + i % 7)))
    (folder / "junk.wav").write_bytes(bytes(range(256)) * 40)
    (folder / "zzz.wav").write_bytes(wav_bytes(noise(600, 100, 7)))
    (folder / "zzz.clean.wav").mkdir()  # an output that cannot be written
    first, _ = real_cluster.worker(), real_cluster.worker()
    run = recipe("--scheduler", real_cluster.address, "recordings", cwd=tmp_path)
    # Once the run is under way, the first worker goes, with whatever it holds.
    deadline = time.monotonic() + 120
    while len(list(folder.glob("*.peaks"))) < 40:
        assert time.monotonic() < deadline and run.poll() is None, run.stderr.read().decode()
        time.sleep(0.01)
    real_cluster.kill(first)
    assert run.poll() is None and len(list(folder.glob("*.peaks"))) < len(names)
    out, err = run.communicate(timeout=240)
    assert run.returncode == 1, err.decode()
    lines = err.decode().splitlines()
    assert lines[-2:] == [f"Not a WAV file (it does not begin with RIFF and WAVE): {folder / 'junk.wav'}",
                          f"File open error: {folder / 'zzz.clean.wav'}: Is a directory"], err.decode()
    for name in names:
        path = folder / name
        assert_gated_as_the_program(tmp_path, path, path.with_suffix(".clean.wav"), f"{path.with_suffix('.clean.wav')}.peaks")
    # (A run that the lost worker had under way may leave its temporary file:
    # nothing is left to remove it.)
    assert not (folder / "junk.clean.wav").exists() and not (folder / "junk.clean.wav.peaks").exists()


def test_the_run_fails_within_its_wait_when_its_only_worker_is_killed(tmp_path, real_cluster):
    folder = tmp_path / "recordings"
    folder.mkdir()
    for i in range(400):
        (folder / f"take {i:03}.wav").write_bytes(wav_bytes(tone(60000 + 10 * i, 3000, 20.0 + i % 7)))
    only = real_cluster.worker()
    run = recipe("--scheduler", real_cluster.address, "--wait", "3", "recordings", cwd=tmp_path)
    deadline = time.monotonic() + 120
    while len(list(folder.glob("*.peaks"))) < 25:
        assert time.monotonic() < deadline and run.poll() is None, run.stderr.read().decode()
        time.sleep(0.01)
    real_cluster.kill(only)
    assert run.poll() is None, "the run ended before its worker was killed"
    try:
        _, err = run.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        raise AssertionError("the run did not end within 60 s of its only worker's death") from None
    last = err.decode().splitlines()[-1]
    assert run.returncode == 1 and last.startswith(
        f"gate_all_dask: every worker left the scheduler at {real_cluster.address}, and none joined within 3 s; "), \
        err.decode()
    assert last.endswith(" of 400 files were gated, the rest not")


def test_the_imported_recipe_sends_itself_to_a_real_clusters_workers(gate_all_dask, tmp_path, real_cluster):
    write_recordings(tmp_path, ["a.wav"])
    real_cluster.worker()  # with specgate on its PYTHONPATH, but not the recipe
    with distributed.Client(real_cluster.address) as client:
        with pytest.raises(gate_all_dask.Unready) as unready:
            gate_all_dask.check_workers(client, 60)
    assert str(unready.value).startswith("workers that cannot import this recipe's module gate_all_dask: tcp://")
    assert str(unready.value).endswith(f"client.upload_file({str(RECIPE)!r}), or put {RECIPE.parent} on their "
                                       "PYTHONPATH")
    assert gate_all_dask.main(["--scheduler", real_cluster.address, "--wait", "60", str(tmp_path / "a.wav")]) == 0
    assert_gated_as_the_program(tmp_path, tmp_path / "a.wav", tmp_path / "a.clean.wav", tmp_path / "a.clean.wav.peaks")


def test_workers_that_cannot_import_specgate_are_said_at_the_start(tmp_path, real_cluster):
    (tmp_path / "a.wav").write_bytes(wav_bytes(noise(600, 100, 7)))
    # No worker yet: the wait ends.
    started = time.monotonic()
    run = recipe("--scheduler", real_cluster.address, "--wait", "2", "a.wav", cwd=tmp_path)
    _, err = run.communicate(timeout=120)
    assert run.returncode == 1 and time.monotonic() - started < 60
    assert err.decode().splitlines()[-1] == (
        f"gate_all_dask: no worker joined the scheduler at {real_cluster.address} within 2 s; start one with the "
        f"Python that has specgate: {sys.executable} -m dask worker {real_cluster.address} --nthreads 1")
    # A worker of a Python that cannot import specgate, as the docs once started it.
    real_cluster.worker(environment={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    run = recipe("--scheduler", real_cluster.address, "--wait", "60", "a.wav", cwd=tmp_path)
    _, err = run.communicate(timeout=120)
    last = err.decode().splitlines()[-1]
    assert run.returncode == 1 and "No module named 'specgate'" in last, err.decode()
    assert last.startswith("gate_all_dask: workers that cannot import specgate: tcp://")
    assert last.endswith(f"{sys.executable} -m dask worker {real_cluster.address} --nthreads 1")
    assert not (tmp_path / "a.clean.wav").exists()


@pytest.mark.parametrize("shape", [(100000,), (50000, 2), (20001, 5), (700,), (0,)])
def test_a_dask_array_in_chunks_of_1000_is_gated_as_gate_gates_it(shape):
    import dask.array as da
    import specgate.dask
    samples = tone(int(np.prod(shape)), 8000, 37.5).reshape(shape)
    chunked = da.from_array(samples, chunks=(1000,) + shape[1:])
    gated, peaks = specgate.dask.gate(chunked, 2.0)
    expected_gated, expected_peaks = specgate.gate(samples, 2.0)
    assert gated.shape == samples.shape and gated.dtype == np.int16 and peaks.dtype == np.float64
    computed_gated, computed_peaks = dask.compute(gated, peaks)
    assert np.array_equal(computed_gated, expected_gated) and np.array_equal(computed_peaks, expected_peaks)
    if len(samples) > 1000:
        # What gating each chunk as it comes would give: other blocks.
        naive = chunked.map_blocks(lambda x: specgate.gate(x, 2.0)[0]).compute()
        assert not np.array_equal(naive, expected_gated)


def test_a_dask_array_of_other_samples_is_refused():
    import dask.array as da
    import specgate.dask
    with pytest.raises(TypeError, match="dask array"):
        specgate.dask.gate(np.zeros(10, np.int16))
    # specgate.gate's advice: floats scaled, not cast to silence.
    for dtype in [np.float32, ">i2", np.int32]:
        with pytest.raises(TypeError) as gates:
            specgate.gate(np.zeros(10, dtype=dtype))
        with pytest.raises(TypeError) as ours:
            specgate.dask.gate(da.zeros(10, dtype=dtype))
        assert str(ours.value) == str(gates.value)
    known = da.from_array(np.arange(5000, dtype=np.int16), chunks=1000)
    with pytest.raises(ValueError, match=r"chunks of unknown size .* x\.compute_chunk_sizes\(\)"):
        specgate.dask.gate(known[known > 5])
    with pytest.raises(ValueError, match="3-D"):
        specgate.dask.gate(da.zeros((2, 2, 2), dtype=np.int16))
    with pytest.raises(TypeError, match="redparam"):
        specgate.dask.gate(da.zeros(10, dtype=np.int16), "2")


def test_the_recipe_on_a_memory_folder(gate_all_dask, tmp_path):
    fsspec = pytest.importorskip("fsspec")
    memory = fsspec.filesystem("memory")
    names = ["a.wav", "day two/b.WAV", "c.clean.wav"]  # the last, an earlier run's output
    for i, name in enumerate(names):
        memory.pipe(f"/takes/{name}", wav_bytes(tone(3000 + 500 * i, 6000, 30.0 + i)))
    memory.pipe("/takes/note.wav", b"a note, not a recording: remember to buy milk and tapes\n" * 2)
    memory.pipe("/takes/short.wav", wav_bytes(noise(600, 100, 8), data_size=2000))
    # The memory file system is this process's: workers that are threads of it.
    with distributed.LocalCluster(n_workers=2, processes=False, dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        paths = gate_all_dask.inputs(["memory://takes", "memory://takes/a.wav"])
        assert paths == ["memory:///takes/a.wav", "memory:///takes/day two/b.WAV", "memory:///takes/note.wav",
                         "memory:///takes/short.wav"]
        said, failures = gate_all_dask.gate_all(client, paths, as_is=True)  # short.wav too, as it is
    assert said == [("memory:///takes/short.wav", "memory:///takes/short.wav declares 1,000 samples but holds 600; "
                                                  "the other 400 will be written as zeros")]
    assert [gate_all_dask.failure_line(*f) for f in failures] == [
        "Not a WAV file (it does not begin with RIFF and WAVE): memory:///takes/note.wav"]
    for name, output in [("a.wav", "a.clean.wav"), ("day two/b.WAV", "day two/b.clean.WAV"),
                         ("short.wav", "short.clean.wav")]:
        local = tmp_path / "local.wav"
        local.write_bytes(memory.cat(f"/takes/{name}"))
        (tmp_path / "output.wav").write_bytes(memory.cat(f"/takes/{output}"))
        (tmp_path / "output.peaks").write_bytes(memory.cat(f"/takes/{output}.peaks"))
        assert_gated_as_the_program(tmp_path, local, tmp_path / "output.wav", tmp_path / "output.peaks")
    assert not [p for p in memory.find("/takes") if p.endswith(".tmp") or "note.clean" in p]
