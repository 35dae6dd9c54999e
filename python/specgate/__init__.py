"""The exact spectral gate of the specgate program, for numpy arrays and WAV files.

Blocks of 512 int16 samples go through a 512-point FFT, every bin whose
magnitude is below 10 x redparam is cleared, and the block goes back; each
block's peak magnitude (before gating) is reported. The samples and peaks are
bit for bit the program's, on every machine.

    gated, peaks = specgate.gate(samples, redparam=1.0)
    peaks = specgate.gate_file("in.wav", "out.wav", redparam=1.0)
    peaks, report = specgate.gate_file("in.wav", "out.wav", return_report=True)
    g = specgate.Gate(redparam=1.0); g.push(chunk) ...; g.finish()

The functions and Gate pickle, so they go to other processes as they are
(multiprocessing, concurrent.futures, Dask). Every exception raised for a
failure of the library carries the program's message for it as the attribute
specgate_message, such as "File open error: in.wav".
"""

try:
    import numpy  # noqa: F401  (the compiled module's arrays are numpy's)
except ImportError as missing:
    raise ImportError("specgate needs numpy: install it (Debian: apt-get install python3-numpy; "
                      "elsewhere: pip install numpy)") from missing

import warnings
from typing import NamedTuple

from . import _specgate
from ._specgate import __version__

__all__ = ["FileReport", "Gate", "SpecgateWarning", "__version__", "gate", "gate_file"]


class SpecgateWarning(UserWarning):
    """What the program warns a person at a terminal about, in its words.

    gate_file gives these with warnings.warn: a header that is not the
    canonical 16-bit PCM one, a data size that streaming programs write or
    that the file does not hold, 2 GiB or more of data, before the output is
    created (so that warnings.simplefilter("error", specgate.SpecgateWarning)
    stops the run with nothing written); samples missing and written as
    zeros, and samples clipped to 16 bits, at the end.

    One of the end made an error is raised once the output is whole, and
    carries what the run returns as peaks and report (both None on a warning
    about the header, which stops the run before it has any).
    """

    peaks = None
    """The peaks of the run that this warning ends, as gate_file returns them."""
    report = None
    """That run's FileReport."""


class FileReport(NamedTuple):
    """What a run of gate_file did, in samples but for blocks."""

    blocks: int
    """Blocks gated and written (the number of peaks)."""
    declared: int
    """Samples the header declares (0 when it declares none, or a negative size)."""
    missing: int
    """Of those, how many the input did not hold: written as zeros."""
    clipped: int
    """Output samples clipped to the 16-bit range."""


def gate(samples, redparam=1.0):
    """Gates samples as the program gates a file's samples; returns (gated, peaks).

    samples: numpy int16 in the machine's byte order, 1-D, or 2-D frames x
    channels (interleaved, as the program reads a stereo file: row after
    row). gated is int16 of the same shape, byte for byte the program's
    output samples; peaks is float64, one per block of 512 samples (the last
    may be shorter), each printed with %g the program's peak line.

    An array of channels x frames, such as librosa's (2, N) for stereo, is
    gated row after row too: the whole first channel, then the second, unlike
    the program. Gate its transposition instead, which is frames x channels:

        gated, peaks = specgate.gate(samples.T)   # gated.T is channels x frames again

    Raises:
        TypeError: samples that are not int16 in the machine's byte order
            (a float, wider or unsigned dtype, '>i2' on a little-endian
            machine, bytes, a list), with the conversion that fits; nothing
            is converted silently, as a conversion would have to choose a
            scale.
        ValueError: an array of more than two dimensions, or none.
        MemoryError: out of memory.
    """
    return _specgate.gate(samples, _threshold(redparam), "best")


def gate_file(infile, outfile, redparam=1.0, *, return_report=False):
    """Gates the WAV file infile into outfile as the program does; returns the peaks.

    The same order of opening, the same refusals and the same output bytes;
    nothing is printed. Names are str, bytes or os.PathLike. The peaks are
    float64, one per block, as gate returns them; with return_report=True,
    (peaks, FileReport).

    What the program warns about on a terminal is given as SpecgateWarning
    (warnings.warn), in the same words: the header's findings before the
    output is created, samples missing or clipped at the end.

    Raises:
        OSError: the file could not be opened, read or written, as open()
            raises it: the subclass of its errno (FileNotFoundError,
            PermissionError, IsADirectoryError, ...), with errno, strerror
            (the system's words) and filename (the file concerned), such as
            "[Errno 2] No such file or directory: 'in.wav'".
        BlockingIOError: the output, or the input, is being written by
            another run (an OSError, errno EWOULDBLOCK).
        SpecgateWarning: where a warnings filter turns the warnings into
            errors; one about the header stops the run before the output is
            created, one at the end is raised once the output is whole and
            carries the run's peaks and report as its attributes peaks and
            report.
        ValueError: the input and the output are the same file, or the
            input is shorter than a WAV header; or a name holds a NUL byte:
            "embedded null byte", as open() says.
        TypeError: a name that is not str, bytes or os.PathLike; a redparam
            that is not a number (a str too).
        MemoryError: out of memory.
        RuntimeError: an internal error of the library (a fault of ours).
        KeyboardInterrupt: Ctrl-C while the run waits for its input (a pipe);
            any exception that a signal handler raises stops the run the
            same way.

    The exceptions of a failed run (OSError and its subclasses, ValueError
    but for a NUL, MemoryError) carry the program's message as
    specgate_message, such as "File open error: in.wav"; for ValueError it
    is also str(error).
    """
    peaks, report, said_at_end = _specgate.gate_file(infile, outfile, _threshold(redparam), "best", SpecgateWarning)
    report = FileReport(*report)
    for text in said_at_end:
        try:
            warnings.warn(text, SpecgateWarning, stacklevel=2)
        except SpecgateWarning as error:
            error.peaks, error.report = peaks, report
            raise
    return (peaks, report) if return_report else peaks


class Gate:
    """A gate for a stream of int16 samples in chunks of any size.

    push and finish together return exactly what specgate.gate returns for
    the whole stream. A push of a 2-D array (frames x channels) returns its
    gated samples as frames x channels where they are whole frames of the
    stream (always, for one or two channels), else flat; finish shapes the
    rest by the channels of the last push. Frames are pushed from the
    stream's start, or after samples that make whole frames.

    A Gate can be copied (copy.copy, copy.deepcopy) and pickled with the
    samples it holds, so that it can go on in another process; threads may
    share one.

    Raises TypeError for a redparam that is not a number, MemoryError when
    out of memory.
    """

    __slots__ = ("_gate",)

    def __init__(self, redparam=1.0):
        self._gate = _specgate.Gate(_threshold(redparam), "best")

    @classmethod
    def _on_unit(cls, redparam, unit):
        """A gate on the vector unit named, for the tests of each unit."""
        gate = cls.__new__(cls)
        gate._gate = _specgate.Gate(redparam, unit)
        return gate

    def push(self, samples):
        """Takes int16 samples; returns (gated, peaks) of every block they complete.

        The samples of a block not yet complete wait in the gate (see pending).

        Raises:
            TypeError: samples that are not int16 in the machine's byte order
                (with the conversion that fits), or a masked array.
            ValueError: an array of more than two dimensions; frames pushed
                after samples that are not whole frames of as many channels,
                whose channels would come back in the wrong columns.
            MemoryError: out of memory.
        """
        return self._gate.push(samples)

    def finish(self):
        """Gates what is left as a last, short block; returns (gated, peaks).

        Both are empty when nothing was left. The gate can then take a new
        stream.

        Raises MemoryError when out of memory.
        """
        return self._gate.finish()

    @property
    def redparam(self):
        """The threshold is 10 x redparam."""
        return self._gate.redparam

    @property
    def pending(self):
        """How many samples wait for their block to be complete (less than 512)."""
        return self._gate.pending

    def __repr__(self):
        return repr(self._gate)

    def __getstate__(self):
        return self._gate

    def __setstate__(self, state):
        self._gate = state

    def __copy__(self):
        twin = Gate.__new__(Gate)
        twin._gate = self._gate.__copy__()
        return twin

    def __deepcopy__(self, memo):
        return self.__copy__()


def _threshold(redparam):
    """redparam as the float the library takes; a str is refused, as by the
    stub (SupportsFloat), rather than parsed."""
    if not hasattr(type(redparam), "__float__"):
        raise TypeError(f"redparam must be a number, not {type(redparam).__name__}")
    return float(redparam)
