import os
from typing import Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def gate(samples: npt.NDArray[np.int16], redparam: float = 1.0) -> tuple[npt.NDArray[np.int16], npt.NDArray[np.float64]]:
    """Gates int16 samples (1-D, or 2-D frames x channels); returns (gated, peaks)."""

def gate_file(infile: _Path, outfile: _Path, redparam: float = 1.0) -> npt.NDArray[np.float64]:
    """Gates the WAV file infile into outfile as the program does; returns the peaks."""

class Gate:
    """A gate for a stream of int16 samples in chunks of any size."""

    def __init__(self, redparam: float = 1.0) -> None: ...
    def push(self, samples: npt.NDArray[np.int16]) -> tuple[npt.NDArray[np.int16], npt.NDArray[np.float64]]:
        """Returns (gated, peaks) of every block completed so far."""
    def finish(self) -> tuple[npt.NDArray[np.int16], npt.NDArray[np.float64]]:
        """Returns (gated, peaks) of the last, short block; empty when nothing was left."""
