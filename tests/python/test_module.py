"""specgate.gate, Gate and gate_file against the program, bit for bit."""

import copy
import errno
import os
import pathlib
import pickle
import subprocess
import sys
import time
import warnings

import numpy as np
import pytest

import specgate
from conftest import PROGRAM, noise, peak_lines, tone, wav_bytes

UNITS = specgate._specgate.units()

# Lengths around the block size, a short last block, none at all; loud
# noise (which clips where gated), a tone over faint noise, silence.
SIGNALS = {
    "empty": np.zeros(0, np.int16),
    "one sample": np.array([12000], np.int16),
    "short block": noise(511, 3000, 1),
    "one block": noise(512, 3000, 2),
    "block and one": noise(513, 3000, 3),
    "loud noise": noise(9000, 20000, 4),
    "tone": tone(20000, 8000, 37.5),
    "silence": np.zeros(3000, np.int16),
}


@pytest.mark.parametrize("unit", UNITS)
@pytest.mark.parametrize("redparam", [0.0, 0.5, 2.0])
@pytest.mark.parametrize("name", SIGNALS)
def test_gate_is_the_program(program, name, redparam, unit):
    samples = SIGNALS[name]
    expected = program(wav_bytes(samples), redparam)
    gated, peaks = specgate._specgate.gate(samples, redparam, unit)
    assert gated.dtype == np.int16 and gated.shape == samples.shape
    assert peaks.dtype == np.float64 and len(peaks) == -(-len(samples) // 512)
    assert gated.astype("<i2").tobytes() == expected.output[44:]
    assert peak_lines(peaks) == expected.lines


# One rule for redparam in every door: each value that atof gives the
# program is a float here, gated alike (NaN, 0 and negatives clear nothing,
# inf everything). The text is what the program is given.
@pytest.mark.parametrize("text", ["nan", "inf", "-inf", "0", "-0", "1e400", "1e-310", "-1"])
def test_every_redparam_the_program_takes_gives_its_result(tmp_path, text):
    samples = noise(1500, 3000, 36)
    wav = wav_bytes(samples)
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav)
    r = subprocess.run([PROGRAM, str(infile), str(tmp_path / "program.wav"), text], capture_output=True, timeout=60)
    assert r.returncode == 0
    expected = (tmp_path / "program.wav").read_bytes()
    redparam = float(text)
    gated, peaks = specgate.gate(samples, redparam)
    assert gated.astype("<i2").tobytes() == expected[44:]
    assert np.array_equal(gated, np.zeros_like(samples) if redparam == np.inf else samples)
    assert peak_lines(specgate.gate_file(infile, tmp_path / "out.wav", redparam)) == r.stdout.decode().splitlines()
    assert (tmp_path / "out.wav").read_bytes() == expected


def test_stereo_frames_are_gated_interleaved(program):
    frames = np.stack([tone(7000, 9000, 50.0), noise(7000, 500, 5)], axis=1)
    expected = program(wav_bytes(frames, channels=2))
    gated, peaks = specgate.gate(frames)
    assert gated.shape == frames.shape
    assert gated.tobytes() == expected.output[44:]
    assert peak_lines(peaks) == expected.lines


@pytest.mark.parametrize("view", [
    lambda x: x[::2],                                      # strided
    lambda x: x[::-1],                                     # negative stride
    lambda x: np.asfortranarray(x[:8000].reshape(4000, 2)),  # frames x channels stored by column
    lambda x: x[:9000].reshape(2, 4500).T,                 # a transposed view
])
def test_views_are_gated_in_their_logical_order(view):
    x = view(tone(20000, 6000, 41.0))
    gated, peaks = specgate.gate(x)
    contiguous = np.ascontiguousarray(x)
    expected_gated, expected_peaks = specgate.gate(contiguous)
    assert gated.shape == x.shape
    assert np.array_equal(gated, expected_gated)
    assert np.array_equal(peaks, expected_peaks)
    assert np.array_equal(x, contiguous)  # the input is left as it was


@pytest.mark.parametrize("chunks", [
    [1] * 700,
    [511, 1, 512, 1023, 3],
    [0, 5000, 0],
    [20000],
])
def test_any_chunking_gives_what_gate_gives(chunks):
    samples = tone(sum(chunks) + 777, 7000, 29.0)
    whole_gated, whole_peaks = specgate.gate(samples, 1.5)
    g = specgate.Gate(1.5)
    parts, position = [], 0
    for size in chunks + [777]:
        parts.append(g.push(samples[position:position + size]))
        position += size
        assert len(parts[-1][0]) == 512 * len(parts[-1][1])  # whole blocks only
    parts.append(g.finish())
    assert np.array_equal(np.concatenate([p[0] for p in parts]), whole_gated)
    assert np.array_equal(np.concatenate([p[1] for p in parts]), whole_peaks)
    # Finished, the gate takes a new stream from its start.
    again = [g.push(samples), g.finish()]
    assert np.array_equal(np.concatenate([p[0] for p in again]), whole_gated)


# Pushes (frames x channels, or flat) and the shapes that come back, finish's
# last: rows are frames of the stream, whose frames start at its sample 0.
FRAMINGS = {
    "stereo": ([(300, 2), (600, 2)], [(256, 2), (512, 2), (132, 2)]),
    "stereo after whole frames given flat": ([(2,), (700, 2)], [(0,), (512, 2), (189, 2)]),
    "three channels where blocks end inside frames": ([(200, 3), (500, 3)], [(512,), (1536,), (52,)]),
    "three channels, blocks ending on frames": ([(512, 3), (10, 3)], [(512, 3), (0, 3), (10, 3)]),
}


@pytest.mark.parametrize("name", FRAMINGS)
def test_pushed_frames_come_back_as_the_streams_frames(name):
    pushes, shapes = FRAMINGS[name]
    chunks = [noise(int(np.prod(shape)), 3000, 6 + i).reshape(shape) for i, shape in enumerate(pushes)]
    whole, _ = specgate.gate(np.concatenate([c.ravel() for c in chunks]))
    g = specgate.Gate()
    outputs = [g.push(c)[0] for c in chunks] + [g.finish()[0]]
    assert [out.shape for out in outputs] == shapes
    assert np.array_equal(np.concatenate([out.ravel() for out in outputs]), whole)


def test_frames_that_would_begin_inside_a_frame_are_refused():
    g = specgate.Gate()
    g.push(noise(1, 3000, 7))
    frames = noise(1200, 3000, 8).reshape(600, 2)
    with pytest.raises(ValueError, match="1 sample into a frame"):
        g.push(frames)
    assert g.pending == 1  # the refused frames are not taken
    g.push(noise(1, 3000, 9))
    assert g.push(frames)[0].shape == (512, 2)


def test_a_finished_gate_takes_frames_whatever_the_last_stream_ended_on():
    frames = noise(1200, 3000, 11).reshape(600, 2)
    whole, _ = specgate.gate(frames)
    g = specgate.Gate()
    # Streams that end inside a frame of two channels, flat or in frames of one.
    for last in [noise(1001, 3000, 10), noise(7, 3000, 12).reshape(7, 1)]:
        g.push(last)
        g.finish()
        gated, _ = g.push(frames)
        rest, _ = g.finish()
        assert (gated.shape, rest.shape) == ((512, 2), (88, 2))
        assert np.array_equal(np.concatenate([gated, rest]), whole)


NATIVE = np.dtype(np.int16).str        # '<i2' on a little-endian machine
FOREIGN = np.dtype(np.int16).newbyteorder().str
FLOATS = "np.clip(np.round(x * 32768), -32768, 32767).astype(np.int16)"

# With the extremes, which the suggested conversion of floats must keep.
VALUES = np.concatenate([noise(600, 3000, 14), [-32768, 32767]]).astype(np.int16)

# What is given, what the refusal must say and must not, and the conversions
# that it suggests, which must give back the values. All TypeError, but for
# the ranks.
REFUSALS = {
    "float64": (VALUES / 32768.0, [FLOATS], [], [lambda x: eval(FLOATS)]),
    "float32": ((VALUES / 32768.0).astype(np.float32), [FLOATS], [], [lambda x: eval(FLOATS)]),
    "int32": (VALUES.astype(np.int32), ["not int32", "x.astype(np.int16)"], [], [lambda x: x.astype(np.int16)]),
    "uint16": (np.zeros(600, np.uint16), ["not uint16", "x.astype(np.int16)"], [], []),
    "other byte order": (VALUES.astype(FOREIGN), ["byte order", f"x.astype('{NATIVE}')",
                                                  f"x.byteswap().view('{NATIVE}')"], ["fit in 16 bits"],
                         [lambda x: x.astype(NATIVE), lambda x: x.byteswap().view(NATIVE)]),
    "bytes": (VALUES.tobytes(), ["not bytes", "np.frombuffer(b, np.int16)"], ["astype", "uint8", "|S"],
              [lambda b: np.frombuffer(b, np.int16)]),
    "bytearray": (bytearray(VALUES.tobytes()), ["not bytearray", "np.frombuffer(b, np.int16)"], ["astype", "uint8"],
                  [lambda b: np.frombuffer(b, np.int16)]),
    "memoryview": (memoryview(VALUES.tobytes()), ["not memoryview", "np.frombuffer(b, np.int16)"],
                   ["astype", "uint8"], [lambda b: np.frombuffer(b, np.int16)]),
    "list": (VALUES.tolist(), ["not a list", "np.array(x, dtype=np.int16)"], ["int64"],
             [lambda x: np.array(x, dtype=np.int16)]),
    "list of floats": ((VALUES / 32768.0).tolist(), ["not a list", "np.round(np.asarray(x) * 32768)"], ["float64"],
                       [lambda x: np.clip(np.round(np.asarray(x) * 32768), -32768, 32767).astype(np.int16)]),
    "masked array": (np.ma.masked_array(VALUES, mask=VALUES > 1000), ["not a masked array", "x.filled(0)"], [],
                     [lambda x: x.filled(0)]),
    "three dimensions": (np.zeros((2, 2, 2), np.int16), ["not 3-D"], [], []),
    "a scalar": (np.int16(3), ["not 0-D"], [], []),
}


@pytest.mark.parametrize("name", REFUSALS)
def test_other_samples_are_refused_with_the_conversion_that_fits(name):
    given, says, never, conversions = REFUSALS[name]
    refusal = ValueError if name in ["three dimensions", "a scalar"] else TypeError
    for call in [specgate.gate, specgate.Gate().push]:
        with pytest.raises(refusal) as raised:
            call(given)
        for words in says:
            assert words in str(raised.value)
        for words in never:
            assert words not in str(raised.value)
    for convert in conversions:
        converted = convert(given)
        assert type(converted) is np.ndarray and converted.dtype == np.int16
        expected = np.where(VALUES > 1000, 0, VALUES) if name == "masked array" else VALUES
        assert np.array_equal(converted, expected)


@pytest.mark.parametrize("travel", [
    lambda x: pickle.loads(pickle.dumps(x)),               # as multiprocessing and Dask send it
    lambda x: x.view(np.dtype(np.int16).newbyteorder().newbyteorder()),
])
def test_every_dtype_equal_to_int16_is_taken(travel):
    samples = noise(1500, 3000, 15)
    x = travel(samples)
    assert x.dtype == np.int16
    gated, peaks = specgate.gate(x)
    assert np.array_equal(gated, specgate.gate(samples)[0]) and len(peaks) == 3
    g = specgate.Gate()
    assert len(g.push(x)[1]) == 2


@pytest.mark.parametrize("unit", UNITS)
def test_gate_file_is_the_program(program, tmp_path, unit):
    wav = wav_bytes(tone(30000, 9000, 61.0))
    expected = program(wav, 0.75)
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav)
    peaks = specgate._gate_file(infile, str(tmp_path / "out.wav"), 0.75, unit, False)
    assert (tmp_path / "out.wav").read_bytes() == expected.output
    assert peak_lines(peaks) == expected.lines


def test_gate_file_follows_the_header_as_the_program_does(program, tmp_path):
    # A header that declares more samples than there are, and one with an odd
    # data size: the program writes zeros for the missing and drops the odd byte.
    for wav in [wav_bytes(noise(1000, 3000, 9), data_size=5001), wav_bytes(noise(1000, 3000, 9), data_size=1999)]:
        expected = program(wav)
        infile = tmp_path / "in.wav"
        infile.write_bytes(wav)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", specgate.SpecgateWarning)  # held to the program's in test_warnings.py
            peaks = specgate.gate_file(pathlib.Path(infile), tmp_path / "out.wav")
        assert (tmp_path / "out.wav").read_bytes() == expected.output
        assert peak_lines(peaks) == expected.lines


def failing_cases(tmp_path):
    """(input, output, exception, errno, the name in the message, the message's start) of each refusal."""
    good = tmp_path / "good.wav"
    good.write_bytes(wav_bytes(noise(600, 3000, 10)))
    short = tmp_path / "short.wav"
    short.write_bytes(wav_bytes([])[:30])
    folder = tmp_path / "folder"
    folder.mkdir()
    link = tmp_path / "link.wav"
    link.symlink_to(good)
    missing = tmp_path / "missing.wav"
    nowhere = tmp_path / "no such folder" / "out.wav"
    through_a_file = good / "out.wav"
    return [
        (missing, tmp_path / "o1.wav", FileNotFoundError, errno.ENOENT, missing, "File open error: "),
        (folder, tmp_path / "o2.wav", IsADirectoryError, errno.EISDIR, folder, "File open error: "),
        (good, nowhere, FileNotFoundError, errno.ENOENT, nowhere, "File open error: "),
        (good, folder, IsADirectoryError, errno.EISDIR, folder, "File open error: "),
        (good, through_a_file, NotADirectoryError, errno.ENOTDIR, through_a_file, "File open error: "),
        (good, pathlib.Path("/dev/full"), OSError, errno.ENOSPC, "/dev/full", "Write error: "),
        (short, tmp_path / "o3.wav", ValueError, None, short, "Input is shorter than a WAV header: "),
        (good, link, ValueError, None, link, "Input and output are the same file: "),
        (good, good, ValueError, None, good, "Input and output are the same file: "),
    ]


def test_failures_raise_as_open_does_with_the_programs_message(tmp_path):
    for infile, outfile, exception, code, name, start in failing_cases(tmp_path):
        before = {p: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()}
        r = subprocess.run([PROGRAM, str(infile), str(outfile)], capture_output=True, timeout=60)
        program_message = r.stderr.decode().strip()
        assert r.returncode == 1 and program_message == start + str(name)
        with pytest.raises(exception) as raised:
            specgate.gate_file(infile, outfile)
        error = raised.value
        assert type(error) is exception and error.specgate_message == program_message
        if code is not None:
            # OSError(errno, strerror, filename), as open() raises it: the
            # subclass of the errno, the system's words, the name once.
            assert (error.errno, error.strerror, error.filename) == (code, os.strerror(code), str(name))
            assert str(error) == f"[Errno {code}] {os.strerror(code)}: {str(name)!r}"
        else:
            assert str(error) == program_message
        # Nothing was created, emptied or changed.
        assert {p: p.read_bytes() for p in tmp_path.iterdir() if p.is_file()} == before


def test_a_missing_file_reads_as_open_says_it(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as expected:
        open("nope.wav", "rb")
    with pytest.raises(FileNotFoundError) as raised:
        specgate.gate_file("nope.wav", "out.wav")
    assert str(raised.value) == str(expected.value) == "[Errno 2] No such file or directory: 'nope.wav'"
    assert raised.value.specgate_message == "File open error: nope.wav"


class Name:
    """A name given as os.PathLike."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("kind", [str, os.fsencode, Name])
@pytest.mark.parametrize("which", ["input", "output"])
def test_a_nul_in_a_name_is_refused_as_open_does(tmp_path, monkeypatch, kind, which):
    monkeypatch.chdir(tmp_path)
    pathlib.Path("in.wav").write_bytes(wav_bytes(noise(600, 3000, 13)))
    names = ["in.wav", "out.wav"]
    cut = int(which == "output")
    names[cut] = names[cut][:1] + "\0.wav"
    with pytest.raises(ValueError) as expected:
        open(kind(names[cut]), "wb")
    with pytest.raises(ValueError) as raised:
        specgate.gate_file(kind(names[0]), kind(names[1]))
    assert str(raised.value) == str(expected.value) == "embedded null byte"
    assert sorted(os.listdir()) == ["in.wav"]  # nothing written, under a cut name or another


def test_version_is_the_programs():
    r = subprocess.run([PROGRAM, "--version"], capture_output=True, timeout=60)
    assert r.stdout.decode() == f"specgate {specgate.__version__}\n"


def test_unknown_unit_is_refused():
    with pytest.raises(ValueError):
        specgate._specgate.gate(np.zeros(10, np.int16), 1.0, "mmx")


def test_ctrl_c_stops_a_run_that_waits_on_a_pipe(tmp_path, ctrl_c):
    import signal
    import threading
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    ended = threading.Event()
    gave_up = []

    # A writer that opens the pipe, which it can once the run has opened it
    # for reading, and then sends nothing: the run waits in its read until
    # SIGINT. A run that goes on waiting gets the pipe's end after a while.
    def open_and_interrupt():
        with open(fifo, "wb"):
            os.kill(os.getpid(), signal.SIGINT)
            if not ended.wait(60):
                gave_up.append(True)

    writer = threading.Thread(target=open_and_interrupt, daemon=True)
    writer.start()
    try:
        with pytest.raises(BaseException) as raised:
            specgate.gate_file(fifo, tmp_path / "out.wav")
    finally:
        ended.set()
        writer.join(timeout=60)
    assert not gave_up, "the run went on waiting on its pipe for 60 s after SIGINT"
    assert raised.type is KeyboardInterrupt


def test_ctrl_c_stops_a_run_over_regular_files_with_the_output_as_it_was(tmp_path, ctrl_c):
    import signal
    import threading
    infile = tmp_path / "long.wav"
    infile.write_bytes(wav_bytes(noise(512 * 40000, 3000, 5)))
    out = tmp_path / "out.wav"
    out.write_bytes(b"the previous output")
    unfinished = tmp_path / "out.wav.specgate-unfinished"
    seen = []

    def interrupt_once_writing():
        deadline = time.monotonic() + 60
        while not unfinished.exists() and time.monotonic() < deadline:
            time.sleep(0.001)
        if unfinished.exists():
            seen.append(unfinished.name)
            os.kill(os.getpid(), signal.SIGINT)

    interrupter = threading.Thread(target=interrupt_once_writing, daemon=True)
    interrupter.start()
    try:
        specgate.gate_file(infile, out)
        interrupted = False
    except KeyboardInterrupt:
        interrupted = True
    interrupter.join(timeout=60)
    assert seen, f"no {unfinished.name} was seen while the run went on"
    assert interrupted, "the run ended whole, without KeyboardInterrupt"
    assert out.read_bytes() == b"the previous output"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["long.wav", "out.wav"]


def test_installed_where_its_python_finds_it(tmp_path):
    install = subprocess.run(["cmake", "--install", os.environ["SPECGATE_BUILD_DIR"], "--prefix", str(tmp_path)],
                             capture_output=True, timeout=120)
    assert install.returncode == 0, install.stderr
    site = tmp_path / os.environ["SPECGATE_PYTHON_INSTALL_DIR"]
    assert (site / "specgate" / "__init__.pyi").exists()
    check = "import numpy, specgate; print(specgate.__file__); print(specgate.gate(numpy.full(512, 640, numpy.int16))[1])"
    r = subprocess.run([sys.executable, "-c", check], capture_output=True, timeout=60, cwd=tmp_path,
                       env={**os.environ, "PYTHONPATH": str(site)})
    assert r.stdout.decode() == f"{site / 'specgate' / '__init__.py'}\n[10.]\n", r.stderr


def test_threads_share_a_gate_without_deadlock():
    import concurrent.futures
    g = specgate.Gate()
    chunk = noise(5000, 3000, 12)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: g.push(chunk), range(200)))
    # Every push completed its blocks: 200 x 5000 samples in all.
    assert sum(len(peaks) for _, peaks in results) + len(g.finish()[1]) == -(-200 * 5000 // 512)


def test_a_gate_shows_its_state_and_keeps_it_read_only():
    g = specgate.Gate(np.float32(1.5))
    g.push(noise(812, 3000, 16))
    assert repr(g) == "Gate(redparam=1.5, pending=300)"
    assert (g.redparam, g.pending) == (1.5, 300)
    for name in ["redparam", "pending"]:
        with pytest.raises(AttributeError):
            setattr(g, name, 2)
    g.finish()
    assert repr(g) == "Gate(redparam=1.5, pending=0)"


COPIES = {
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    "pickle": lambda g: pickle.loads(pickle.dumps(g)),
}


@pytest.mark.parametrize("how", COPIES)
@pytest.mark.parametrize("shape", [(1500,), (750, 2), (300, 5)])
def test_a_copied_gate_goes_on_as_the_original_would(how, shape):
    samples = tone(4000 * shape[-1] if len(shape) > 1 else 4000, 7000, 31.0)
    first = noise(int(np.prod(shape)), 3000, 17).reshape(shape)
    g = specgate.Gate(0.75)
    g.push(first)
    twin = COPIES[how](g)
    assert type(twin) is specgate.Gate and repr(twin) == repr(g)
    rest = samples.reshape(-1, *shape[1:]) if len(shape) > 1 else samples
    ours = [twin.push(rest), twin.finish()]
    theirs = [g.push(rest), g.finish()]
    for (gated, peaks), (expected_gated, expected_peaks) in zip(ours, theirs):
        assert gated.shape == expected_gated.shape  # the channels of the last push too
        assert np.array_equal(gated, expected_gated) and np.array_equal(peaks, expected_peaks)


@pytest.mark.parametrize("how", COPIES)
def test_a_copy_is_where_the_original_is_in_its_stream(how):
    g = specgate.Gate()
    g.push(noise(600, 3000, 20).reshape(300, 2))
    twin = COPIES[how](g)
    # Finished with no push of its own, by the channels of the original's last.
    assert twin.finish()[0].shape == g.finish()[0].shape == (44, 2)
    g.push(noise(3, 3000, 21))  # a sample into a frame of two channels
    twin = COPIES[how](g)
    frames = noise(1200, 3000, 22).reshape(600, 2)
    for gate in (g, twin):
        with pytest.raises(ValueError, match="1 sample into a frame"):
            gate.push(frames)


def test_a_copy_is_a_gate_of_its_own():
    g = specgate.Gate()
    g.push(noise(100, 3000, 18))
    twin = copy.copy(g)
    twin.push(noise(900, 3000, 19))
    assert (g.pending, twin.pending) == (100, 488)
    assert g.finish()[0].shape == (100,)


def test_functions_pickle_by_their_names():
    for function in [specgate.gate, specgate.gate_file]:
        assert pickle.loads(pickle.dumps(function)) is function
    assert pickle.loads(pickle.dumps(specgate.Gate)) is specgate.Gate


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_arrays_functions_and_gates_go_to_other_processes(method):
    import multiprocessing
    import operator
    arrays = [noise(600 + 700 * i, 3000, 20 + i) for i in range(6)]
    gates = []
    for i, samples in enumerate(arrays):
        gates.append(specgate.Gate(0.5 + i))
        gates[-1].push(samples)
    with multiprocessing.get_context(method).Pool(2) as pool:
        gated = pool.map(specgate.gate, arrays)  # arrays, pickled, come back as int16 and go in
        finished = pool.map(operator.methodcaller("finish"), gates)
    for samples, (out, peaks) in zip(arrays, gated):
        expected_out, expected_peaks = specgate.gate(samples)
        assert np.array_equal(out, expected_out) and np.array_equal(peaks, expected_peaks)
    for g, (out, peaks) in zip(gates, finished):
        expected_out, expected_peaks = g.finish()
        assert len(out) > 0 and np.array_equal(out, expected_out) and np.array_equal(peaks, expected_peaks)


def test_help_shows_the_signatures_that_are_called():
    import inspect
    import pydoc
    for function, signature in [(specgate.gate, "(samples, redparam=1.0)"),
                                (specgate.gate_file, "(infile, outfile, redparam=1.0, *, return_report=False, on_warning=None)"),
                                (specgate.Gate, "(redparam=1.0)"), (specgate.Gate.push, "(self, samples)"),
                                (specgate.Gate.finish, "(self)")]:
        assert str(inspect.signature(function)) == signature
    text = pydoc.render_doc(specgate.Gate)
    assert "Gate(redparam=1.0)" in text and "unit" not in text and "object" not in text.replace("builtins.object", "")


@pytest.mark.parametrize("call", [specgate.gate, lambda _, redparam: specgate.Gate(redparam)])
@pytest.mark.parametrize("redparam", ["2", b"2"], ids=["str", "bytes"])
def test_a_redparam_given_as_text_is_refused_as_the_stub_says(call, redparam):
    with pytest.raises(TypeError, match="redparam must be a number"):
        call(VALUES, redparam)


def test_a_redparam_given_as_text_is_refused_before_a_file_is_touched(tmp_path):
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav_bytes(VALUES))
    with pytest.raises(TypeError, match="not str"):
        specgate.gate_file(infile, tmp_path / "out.wav", "2")
    assert not (tmp_path / "out.wav").exists()


def test_a_missing_numpy_is_said_at_import(tmp_path):
    # numpy made unimportable, as where it is not installed.
    check = "import sys; sys.modules['numpy'] = None; import specgate"
    r = subprocess.run([sys.executable, "-c", check], capture_output=True, timeout=60, cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr.decode().strip().splitlines()[-1].startswith("ImportError: specgate needs numpy: install it")

def test_ctrl_c_stops_a_run_that_waits_on_a_stalled_output(tmp_path, ctrl_c):
    import fcntl
    import signal
    import termios
    import threading
    import time
    from conftest import run_program
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav_bytes(noise(512 * 400, 3000, 12)))  # far more than a pipe holds
    whole = tmp_path / "whole.wav"
    assert run_program(infile, whole).returncode == 0
    fifo = tmp_path / "out.fifo"
    os.mkfifo(fifo)
    # A reader that opens the pipe and reads nothing until the run is over,
    # so that the pipe fills and the run waits in its write: SIGINT comes
    # once the pipe has no room for another block. A run that goes on
    # waiting is drained after a while.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    room = fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ)
    over = threading.Event()
    received = []
    missed = []
    sent = []

    def held(fd):
        return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, bytes(4)), sys.byteorder)

    def fill_interrupt_and_drain():
        deadline = time.monotonic() + 60
        while held(reader) + 1024 <= room and not over.is_set():
            if time.monotonic() > deadline:
                missed.append(f"the pipe held {held(reader)} of {room} bytes after 60 s")
                break
            time.sleep(0.001)
        if not missed and not over.is_set():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
            if not over.wait(60):
                missed.append("the run went on waiting to write for 60 s after SIGINT")
        os.set_blocking(reader, True)
        while chunk := os.read(reader, 65536):
            received.append(chunk)

    draining = threading.Thread(target=fill_interrupt_and_drain, daemon=True)
    draining.start()
    try:
        specgate.gate_file(infile, fifo)
        interrupted = False
    except KeyboardInterrupt:
        interrupted = True
    stopped = time.monotonic()
    over.set()
    draining.join(timeout=60)
    os.close(reader)
    assert not missed, missed[0]
    assert interrupted, "the run ended whole, without KeyboardInterrupt"
    assert stopped - sent[0] < 5, f"the run stopped {stopped - sent[0]:.1f} s after SIGINT"
    # What the reader gets: the header and whole blocks, as the program writes them.
    output = b"".join(received)
    assert len(output) >= 44 and (len(output) - 44) % 1024 == 0
    assert output == whole.read_bytes()[:len(output)]


@pytest.mark.parametrize("held, start", [("output", "Output is being written by another run: "),
                                         ("input", "Input is being written by another run: ")])
def test_a_file_that_another_run_writes_is_busy(tmp_path, held, start):
    import fcntl
    files = {"input": tmp_path / "in.wav", "output": tmp_path / "out.wav"}
    files["input"].write_bytes(wav_bytes(noise(600, 3000, 11)))
    if held == "output":
        files["output"].write_bytes(b"kept")
    with open(files[held], "r+b") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        r = subprocess.run([PROGRAM, str(files["input"]), str(files["output"])], capture_output=True, timeout=60)
        with pytest.raises(BlockingIOError) as raised:
            specgate.gate_file(files["input"], files["output"])
    assert raised.value.specgate_message == r.stderr.decode().strip() == start + str(files[held])
    assert (raised.value.errno, raised.value.filename) == (errno.EWOULDBLOCK, str(files[held]))
    assert (files["output"].read_bytes() == b"kept") if held == "output" else not files["output"].exists()
