from typing import SupportsFloat

import dask.array as da

__all__ = ["gate"]

def gate(samples: da.Array, redparam: SupportsFloat = 1.0) -> tuple[da.Array, da.Array]:
    """Gates a dask array of int16 samples in chunks of whole blocks; returns (gated, peaks)."""
