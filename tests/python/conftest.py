"""What the Python tests share: WAV files they write themselves, and the
built program (SPECGATE_PATH, set by CMake) as the oracle."""

import os
import pty
import signal
import struct
import subprocess

import numpy as np
import pytest

PROGRAM = os.environ["SPECGATE_PATH"]


def wav_bytes(samples, channels=1, data_size=None):
    """A canonical 16-bit PCM header and the samples, little-endian."""
    data = np.asarray(samples, dtype="<i2").tobytes()
    size = len(data) if data_size is None else data_size
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", (36 + size) & 0xFFFFFFFF, b"WAVE", b"fmt ", 16, 1, channels,
                         44100, 44100 * 2 * channels, 2 * channels, 16, b"data", size & 0xFFFFFFFF)
    return header + data


def noise(count, level, seed):
    rng = np.random.default_rng(seed)
    return np.clip(np.round(rng.normal(0.0, level, count)), -32768, 32767).astype(np.int16)


def tone(count, amplitude, period):
    """A sine over faint noise: some blocks keep bins, the quiet ones none."""
    t = np.arange(count)
    envelope = np.abs(np.sin(2 * np.pi * t / (count + 1)))
    value = amplitude * envelope * np.sin(2 * np.pi * t / period) + noise(count, 40, count)
    return np.clip(np.round(value), -32768, 32767).astype(np.int16)


def run_program(infile, outfile, redparam=None):
    args = [PROGRAM, str(infile), str(outfile)] + ([] if redparam is None else [repr(redparam)])
    return subprocess.run(args, capture_output=True, timeout=60)


class ProgramResult:
    def __init__(self, status, output, lines, err):
        self.status = status
        self.output = output    # the output file's bytes, None when there is none
        self.lines = lines      # the peak lines
        self.err = err


@pytest.fixture
def program(tmp_path):
    """Runs the program on WAV bytes (or an existing input path) in a folder of its own."""
    count = [0]

    def run(wav, redparam=None):
        count[0] += 1
        infile = tmp_path / f"program-in-{count[0]}.wav"
        outfile = tmp_path / f"program-out-{count[0]}.wav"
        infile.write_bytes(wav)
        r = run_program(infile, outfile, redparam)
        output = outfile.read_bytes() if outfile.exists() else None
        return ProgramResult(r.returncode, output, r.stdout.decode().splitlines(), r.stderr.decode())

    return run


def peak_lines(peaks):
    """The program prints each peak with %g."""
    return ["%g" % p for p in peaks]


def program_warnings(infile, outfile, redparam=None, cwd=None):
    """The warnings the program shows with standard error on a terminal, without its "specgate: warning: "."""
    prefix = "specgate: warning: "
    controller, terminal = pty.openpty()
    args = [PROGRAM, str(infile), str(outfile)] + ([] if redparam is None else [repr(redparam)])
    try:
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=terminal, timeout=60, check=False, cwd=cwd)
    finally:
        os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # the terminal's other end is closed: all is read
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    lines = shown.decode().replace("\r\n", "\n").splitlines()
    return [line[len(prefix):] for line in lines if line.startswith(prefix)]


@pytest.fixture
def ctrl_c():
    """SIGINT raising KeyboardInterrupt, as in a Python started at a terminal.

    A Python that a shell starts in the background (`ctest ... &` in a
    script) inherits SIGINT ignored and keeps it so: a Ctrl-C test there
    would wait for a signal that never comes.
    """
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, before)
