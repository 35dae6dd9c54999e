"""The module as a typed program uses it; test_types.py checks it with mypy --strict."""

import io
import pathlib

import numpy as np
from numpy.typing import NDArray

import specgate

samples: NDArray[np.int16] = np.zeros(600, np.int16)
gated, peaks = specgate.gate(samples, np.float64(2.0))
first: np.int16 = gated[0]
largest: float = float(peaks.max())
specgate.gate(samples, np.float32(0.5))
specgate.gate(samples, 1)

file_peaks: NDArray[np.float64] = specgate.gate_file(pathlib.Path("in.wav"), b"out.wav", np.float64(1.5))

g = specgate.Gate(np.float64(1.0))
pushed: tuple[NDArray[np.int16], NDArray[np.float64]] = g.push(samples)
threshold: float = g.redparam
waiting: int = g.pending
rest, last_peak = g.finish()

flag: bool = len(file_peaks) > 1
either = specgate.gate_file("in.wav", "out.wav", return_report=flag)
try:
    specgate.gate_file("in.wav", "out.wav")
except specgate.SpecgateWarning as warned:
    if warned.report is not None and warned.peaks is not None:
        clipped: int = warned.report.clipped
        first_peak: float = float(warned.peaks[0])

said: list[str] = []
buffer = io.BytesIO()
specgate.gate_file(io.BytesIO(b""), buffer, on_warning=said.append)
with open("in.wav", "rb") as source:
    specgate.gate_file(source, "out.wav")
w = specgate.WavGate(2.0, name="take.wav", size=1000)
piece_out, piece_peaks = w.push(b"RIFF")
ended: bytes = b"".join(out for out, _ in w.finish_pieces())
done: specgate.FileReport | None = w.report
try:
    specgate.gate_file("missing.wav", "out.wav")
except OSError as failed:
    message: str | None = specgate.message_of(failed)

from dask.array.core import Array  # noqa: E402

import specgate.dask  # noqa: E402


def gate_lazily(chunks: Array) -> tuple[Array, Array]:
    return specgate.dask.gate(chunks, np.float64(2.0))
