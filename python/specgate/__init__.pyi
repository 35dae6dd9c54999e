import os
from typing import Any, Callable, Iterator, Literal, NamedTuple, Protocol, SupportsFloat, Union, overload

import numpy as np
from numpy.typing import NDArray

__version__: str
__all__ = ["FileReport", "Gate", "SpecgateWarning", "WavGate", "__version__", "gate", "gate_file", "message_of"]

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class _Readable(Protocol):
    def read(self, size: int = ..., /) -> bytes: ...

class _Writable(Protocol):
    def write(self, data: memoryview, /) -> int | None: ...

_Say = Callable[[str], object] | None

def gate(samples: NDArray[np.int16], redparam: SupportsFloat = 1.0) -> tuple[NDArray[np.int16], NDArray[np.float64]]:
    """Gates int16 samples (1-D, or 2-D frames x channels); returns (gated, peaks)."""

def message_of(error: BaseException) -> str | None:
    """The program's message that a failure of the library carries (specgate_message), or None."""

class SpecgateWarning(UserWarning):
    """What the program warns a person at a terminal about, in its words."""

    peaks: NDArray[np.float64] | None
    report: FileReport | None
    output: bytes | None

class FileReport(NamedTuple):
    blocks: int
    declared: int
    missing: int
    clipped: int

@overload
def gate_file(infile: _Path | _Readable, outfile: _Path | _Writable, redparam: SupportsFloat = 1.0, *,
              return_report: Literal[False] = False, on_warning: _Say = None) -> NDArray[np.float64]:
    """Gates the WAV file infile into outfile as the program does; returns the peaks."""
@overload
def gate_file(infile: _Path | _Readable, outfile: _Path | _Writable, redparam: SupportsFloat = 1.0, *,
              return_report: Literal[True], on_warning: _Say = None) -> tuple[NDArray[np.float64], FileReport]: ...
@overload
def gate_file(infile: _Path | _Readable, outfile: _Path | _Writable, redparam: SupportsFloat = 1.0, *,
              return_report: bool, on_warning: _Say = None) -> NDArray[np.float64] | tuple[NDArray[np.float64], FileReport]: ...

class Gate:
    """A gate for a stream of int16 samples in chunks of any size; copies and pickles with what it holds."""

    def __init__(self, redparam: SupportsFloat = 1.0) -> None: ...
    @property
    def redparam(self) -> float: ...
    @property
    def pending(self) -> int:
        """How many samples wait for their block to be complete (less than 512)."""
    def push(self, samples: NDArray[np.int16]) -> tuple[NDArray[np.int16], NDArray[np.float64]]:
        """Returns (gated, peaks) of every block that these samples complete."""
    def finish(self) -> tuple[NDArray[np.int16], NDArray[np.float64]]:
        """Returns (gated, peaks) of the last, short block; empty when nothing was left."""
    def __copy__(self) -> Gate: ...
    def __deepcopy__(self, memo: Any) -> Gate: ...

class WavGate:
    """The gate of a WAV file whose bytes come in pieces of any size."""

    def __init__(self, redparam: SupportsFloat = 1.0, *, name: _Path = "input.wav", size: int | None = None,
                 on_warning: _Say = None) -> None: ...
    def push(self, piece: bytes | bytearray | memoryview) -> tuple[bytes, NDArray[np.float64]]:
        """Returns the output's bytes and the peaks that this piece completes."""
    def finish(self) -> tuple[bytes, NDArray[np.float64]]:
        """The output's last bytes and the last peaks."""
    def finish_pieces(self) -> Iterator[tuple[bytes, NDArray[np.float64]]]:
        """The output's last bytes and the last peaks, in pieces of at most a MiB."""
    @property
    def report(self) -> FileReport | None: ...
    @property
    def bytes_wanted(self) -> int: ...
