"""specgate.gate for dask arrays: the samples of a recording too long for
memory, or spread over a cluster, gated in chunks that are whole blocks.

    import dask.array as da
    import specgate.dask

    samples = da.from_zarr("take.zarr")              # int16, 1-D or frames x channels
    gated, peaks = specgate.dask.gate(samples, redparam=2.0)
    gated.to_zarr("take.clean.zarr"); peaks.compute()

The gate works block by block, 512 samples in the stream's order, so
map_blocks of specgate.gate over chunks that are not whole blocks would
gate other blocks than the program (and give other bytes): gate rechunks
the array first, to chunks of whole blocks as near the given size as may
be (the last may be shorter), and each chunk is gated by one task. The
results are, bit for bit, specgate.gate's on the whole array.
"""

import math

import dask
import dask.array as da
import numpy as np

import specgate

__all__ = ["gate"]

BLOCK = 512


def gate(samples, redparam=1.0):
    """Gates a dask array as specgate.gate gates a numpy array; returns (gated, peaks), dask arrays.

    samples: a dask array of int16 in the machine's byte order, 1-D, or
    2-D frames x channels (interleaved, row after row, as the program reads
    a stereo file). gated has its shape and dtype, peaks is float64, one per
    block of 512 samples. Nothing is computed until they are.

    Raises:
        TypeError: samples that are not a dask array of int16 in the
            machine's byte order, with specgate.gate's advice on the
            conversion; a redparam that is not a number.
        ValueError: an array of more than two dimensions, or none; one
            whose chunk sizes are unknown (x.compute_chunk_sizes() finds them).
    """
    if not isinstance(samples, da.Array):
        raise TypeError(f"specgate.dask.gate takes a dask array, not {type(samples).__name__}; "
                        "specgate.gate takes numpy arrays")
    if samples.dtype != np.int16:
        # specgate.gate's refusal of an empty array of the dtype, with the
        # conversion that fits it (the scaling of floats, the byte order).
        specgate.gate(np.empty(0, samples.dtype))
    if samples.ndim not in (1, 2):
        raise ValueError(f"samples must be 1-D, or 2-D frames x channels, not {samples.ndim}-D")
    if math.isnan(samples.shape[0]):
        raise ValueError("samples have chunks of unknown size (such as a boolean index gives), and the blocks of "
                         "512 samples cannot be found; x.compute_chunk_sizes() finds them first")
    redparam = specgate._threshold(redparam)
    channels = samples.shape[1] if samples.ndim == 2 else 1
    # Rows of frames that hold whole blocks: a multiple of this many frames.
    frames_per_step = BLOCK // math.gcd(BLOCK, channels)
    size = max(samples.chunksize[0], 1)
    step = max(1, round(size / frames_per_step)) * frames_per_step
    whole = samples.rechunk({0: step, 1: -1} if samples.ndim == 2 else {0: step})
    gate_chunk = dask.delayed(specgate.gate, nout=2, pure=True)
    gated_parts, peak_parts = [], []
    for chunk, rows in zip(whole.to_delayed().ravel(), whole.chunks[0]):
        shape = (rows,) + whole.shape[1:]
        result = gate_chunk(chunk, redparam)
        gated_parts.append(da.from_delayed(result[0], shape, dtype=np.int16))
        peak_parts.append(da.from_delayed(result[1], (-(-rows * channels // BLOCK),), dtype=np.float64))
    return da.concatenate(gated_parts), da.concatenate(peak_parts)
