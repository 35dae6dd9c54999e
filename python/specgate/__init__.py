"""The exact spectral gate of the specgate program, for numpy arrays and WAV files.

Blocks of 512 int16 samples go through a 512-point FFT, every bin whose
magnitude is below 10 x redparam is cleared, and the block goes back; each
block's peak magnitude (before gating) is reported. The samples and peaks are
bit for bit the program's, on every machine.

    gated, peaks = specgate.gate(samples, redparam=1.0)
    peaks = specgate.gate_file("in.wav", "out.wav", redparam=1.0)
    g = specgate.Gate(redparam=1.0); g.push(chunk) ...; g.finish()
"""

from ._specgate import Gate, __version__, gate, gate_file

__all__ = ["Gate", "__version__", "gate", "gate_file"]
