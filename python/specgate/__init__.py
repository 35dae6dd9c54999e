"""The exact spectral gate of the specgate program, for numpy arrays and WAV files.

Blocks of 512 int16 samples go through a 512-point FFT, every bin whose
magnitude is below 10 x redparam is cleared, and the block goes back; each
block's peak magnitude (before gating) is reported. The samples and peaks are
bit for bit the program's, on every machine.

    gated, peaks = specgate.gate(samples, redparam=1.0)
    peaks = specgate.gate_file("in.wav", "out.wav", redparam=1.0)
    peaks, report = specgate.gate_file("in.wav", "out.wav", return_report=True)
    peaks = specgate.gate_file(io.BytesIO(body), output_file)   # file objects too
    g = specgate.Gate(redparam=1.0); g.push(chunk) ...; g.finish()
    w = specgate.WavGate(name="take.wav"); w.push(piece) ...; w.finish()   # a WAV file's bytes
    gated, peaks = specgate.dask.gate(dask_array)   # import specgate.dask

The functions and Gate pickle, so they go to other processes as they are
(multiprocessing, concurrent.futures, Dask). Every exception raised for a
failure of the library carries the program's message for it as the attribute
specgate_message, such as "File open error: in.wav"; message_of(error) reads
it where a type checker knows no such attribute of OSError.
"""

try:
    import numpy as np
except ImportError as missing:
    raise ImportError("specgate needs numpy: install it (Debian: apt-get install python3-numpy; "
                      "elsewhere: pip install numpy)") from missing

import contextlib
import errno
import fcntl
import io
import operator
import os
import select
import stat
import warnings
from typing import NamedTuple

from . import _specgate
from ._specgate import __version__

__all__ = ["FileReport", "Gate", "SpecgateWarning", "WavGate", "__version__", "gate", "gate_file", "message_of"]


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
    """The peaks of the run that this warning ends, as gate_file returns them
    (from WavGate.finish: the last peaks; from finish_pieces: those of the
    last piece)."""
    report = None
    """That run's FileReport."""
    output = None
    """From WavGate.finish: the output's last bytes; from finish_pieces: the last piece."""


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


def gate_file(infile, outfile, redparam=1.0, *, return_report=False, on_warning=None):
    """Gates the WAV file infile into outfile as the program does; returns the peaks.

    The same order of opening, the same refusals and the same output bytes;
    nothing is printed. Each of infile and outfile is a name (str, bytes or
    os.PathLike) or a binary file object: one open(..., "rb") or "wb"
    returns, an io.BytesIO, a file that fsspec opens. The peaks are float64,
    one per block, as gate returns them; with return_report=True, (peaks,
    FileReport).

    With names on both sides the run is the program's: the locks that keep
    two runs off one file, and an existing output replaced only by a whole
    new one. With a file object on either side the bytes go through the
    same gate (WavGate) in pieces: an input object is read from where it
    stands to the end of the data its header declares (or its own end), an
    output object written from where it stands and left open. A raw file's
    None from read or write (a non-blocking pipe, empty or full for now) is
    waited for on its descriptor, and is a BlockingIOError where it has
    none; a write that takes 0 bytes is an OSError, one that returns no int
    a TypeError. A name on the other side is opened once the input's header
    has been taken, for an output, and locked as the program locks its
    files (refused when another run writes it); a named output is written
    beside it, NAME.specgate-unfinished, and renamed onto it once the run
    is done, as the program replaces it, so that a failure leaves it as it
    was (a FIFO, a device, one of several hard links or another's file is
    written where it is, as the program writes it). The input and output
    are refused as the same file wherever both have a descriptor
    (fileno()), or are one object. Warnings and messages name an object by
    its name (or fsspec's URL), else by its type, such as <BytesIO>.

    What the program warns about on a terminal is given as SpecgateWarning
    (warnings.warn), in the same words: the header's findings before the
    output is created (or written to), samples missing or clipped at the end.
    With on_warning, a function, each warning's text goes to it instead (the
    warnings module is the process's, on_warning the call's own: what
    threads that gate side by side use to tell their warnings apart); an
    exception it raises stops the run as a warning made an error does.

    Raises:
        OSError: the file could not be opened, read or written, as open()
            raises it: the subclass of its errno (FileNotFoundError,
            PermissionError, IsADirectoryError, ...), with errno, strerror
            (the system's words) and filename (the file concerned), such as
            "[Errno 2] No such file or directory: 'in.wav'". A file object's
            own exceptions go through as they are.
        BlockingIOError: the output, or the input, is being written by
            another run (an OSError, errno EWOULDBLOCK); a raw file object
            without a descriptor would block (its read or write returned
            None).
        SpecgateWarning: where a warnings filter turns the warnings into
            errors; one about the header stops the run before the output is
            created, one at the end is raised once the output is whole and
            carries the run's peaks and report as its attributes peaks and
            report.
        ValueError: the input and the output are the same file, or the
            input is shorter than a WAV header; or a name holds a NUL byte:
            "embedded null byte", as open() says.
        TypeError: a name that is not str, bytes or os.PathLike, nor a file
            object; a redparam that is not a number (a str too).
        MemoryError: out of memory.
        RuntimeError: an internal error of the library (a fault of ours).
        KeyboardInterrupt: Ctrl-C during the run, also while it waits for
            its input (a pipe); the output is then as it was. Any exception
            that a signal handler raises stops the run the same way.

    The exceptions of a failed run (OSError and its subclasses, ValueError
    but for a NUL, MemoryError) carry the program's message as
    specgate_message, such as "File open error: in.wav"; for ValueError it
    is also str(error).
    """
    return _gate_file(infile, outfile, _threshold(redparam), "best", return_report, on_warning)


def _warner(on_warning, depth):
    """on_warning, or warnings.warn for the line depth frames above the caller of what it returns."""
    if on_warning is not None:
        return on_warning
    return lambda text: warnings.warn(text, SpecgateWarning, stacklevel=depth + 1)


def _gate_file(infile, outfile, redparam, unit, return_report, on_warning=None):
    # Each depth counts the frames up to the line that called gate_file.
    say = _warner(on_warning, 3)
    if hasattr(infile, "read") or hasattr(outfile, "write"):
        peaks, report, said_at_end = _gate_file_objects(infile, outfile, redparam, unit, _warner(on_warning, 4))
    else:
        peaks, report, said_at_end = _specgate.gate_file(infile, outfile, redparam, unit, say)
    report = FileReport(*report)
    for text in said_at_end:
        try:
            say(text)
        except SpecgateWarning as error:
            error.peaks, error.report = peaks, report
            raise
    return (peaks, report) if return_report else peaks


# The bytes read from an input object at a time, and the most of the
# output that a part of a WAV stream's finish gives.
_PIECE = 1 << 20


def _gate_file_objects(infile, outfile, redparam, unit, say):
    """gate_file where a side is a file object; returns (peaks, report, the texts of the end's warnings)."""
    with contextlib.ExitStack() as files:
        source = infile if hasattr(infile, "read") else _opened(files, infile, False)
        _refuse_the_same_file(source, outfile)
        stream = _specgate.WavStream(redparam, unit, _name_of(infile), _bytes_left(source))
        sink = outfile if hasattr(outfile, "write") else None
        peaks = _Peaks(stream)
        # No further than the run takes, as the program reads: the bytes past
        # the declared data are left out.
        while (wanted := stream.bytes_wanted) > 0 and (piece := _read(source, infile, wanted)):
            out, more, said = stream.push(piece)
            for text in said:  # the header's, before a byte is written
                say(text)
            sink = _write(files, sink, outfile, out)
            peaks.add(more)
        # The rest a piece at a time, as a header may declare gigabytes that
        # the input lacks.
        report = None
        while report is None:
            out, more, said_at_end, report = stream.finish_part(_PIECE)
            sink = _write(files, sink, outfile, out)
            peaks.add(more)
    return peaks.all, report, said_at_end


class _Peaks:
    """A run's peaks, gathered into one array of the size that the header
    gives, so that a header that declares gigabytes costs their peaks once
    rather than twice, as joining them at the end would."""

    def __init__(self, stream):
        self._stream, self.all, self._filled = stream, np.empty(0), 0

    def add(self, peaks):
        if self.all.size == 0 and peaks.size:  # the header is in before the first block
            self.all = np.empty(self._stream.blocks)
        self.all[self._filled:self._filled + peaks.size] = peaks
        self._filled += peaks.size


def _opened(files, name, for_output):
    """The file of a name, closed with files, locked as the program locks
    its files: the input shared, the output exclusively, each refused when
    another run writes it. An output that the program would replace is
    written beside it and renamed onto it once the run is done, so that a
    failure leaves it as it was; any other (a FIFO, a device, a hard link)
    is written where it is, emptied once it is locked. Unbuffered, as the
    pieces are large, and so that a failure to write is one of a write.
    The OSErrors carry the program's messages, as gate_file's do."""
    if for_output:
        replaced = _replacement_target(name)
        if replaced is not None:
            return files.enter_context(_replacing(name, replaced))
    try:
        descriptor = os.open(name, (os.O_WRONLY | os.O_CREAT if for_output else os.O_RDONLY) | os.O_CLOEXEC, 0o666)
    except OSError as error:
        raise _failure(error, "FILE_OPEN_ERROR", name)
    file = files.enter_context(open(descriptor, "wb" if for_output else "rb", buffering=0))
    _lock(descriptor, fcntl.LOCK_EX if for_output else fcntl.LOCK_SH, name, for_output)
    if for_output and stat.S_ISREG(os.fstat(descriptor).st_mode):
        os.ftruncate(descriptor, 0)  # written where it is: emptied once it is locked
    return file


def _failure(error, status, name):
    error.filename = os.fsdecode(name)
    error.specgate_message = _specgate.message(status, name)
    return error


def _lock(descriptor, how, name, for_output):
    try:
        fcntl.flock(descriptor, how | fcntl.LOCK_NB)
    except BlockingIOError:
        busy = BlockingIOError(errno.EWOULDBLOCK, os.strerror(errno.EWOULDBLOCK), os.fsdecode(name))
        busy.specgate_message = _specgate.message("OUTPUT_BUSY" if for_output else "INPUT_BUSY", name)
        raise busy from None


def _replacement_target(name):
    """The file that a named output leads to (through its links), when it is
    to be replaced, as the program chooses: one not there yet, or a regular
    file of ours alone (one link, our own, writable), in a folder that we
    may write, with room in its name for the new file's suffix. None when it
    is to be written where it is: a FIFO, a device, a descriptor's name
    under /proc, another's file, one of several hard links."""
    target = os.path.realpath(name)
    folder, last = os.path.split(target)
    if target.startswith("/proc/") or len(os.fsencode(last)) + len(_NEW_FILE_SUFFIX) + 11 > 255:
        return None
    try:
        found = os.stat(target)
    except FileNotFoundError:
        found = None
    ours = (found is not None and stat.S_ISREG(found.st_mode) and found.st_nlink == 1
            and found.st_uid == os.geteuid() and os.access(target, os.W_OK, effective_ids=True))
    if not (found is None or ours) or not os.access(folder, os.W_OK | os.X_OK, effective_ids=True):
        return None
    return target


# The program's name for a new output beside the one that it replaces.
_NEW_FILE_SUFFIX = ".specgate-unfinished"


@contextlib.contextmanager
def _replacing(name, target):
    """A new file beside target, as the program makes it
    (NAME.specgate-unfinished, with the old file's permissions), renamed
    onto target when the run ends well and removed when it fails. The old
    file is held with a shared lock meanwhile: a run that writes it in
    place holds it exclusively, and is refused."""
    with contextlib.ExitStack() as held:
        try:
            old = os.open(target, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except FileNotFoundError:
            before = None
        else:
            held.callback(os.close, old)
            _lock(old, fcntl.LOCK_SH, name, True)
            before = os.fstat(old)
        new = target + _NEW_FILE_SUFFIX
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
        try:
            try:
                descriptor = os.open(new, flags, 0o600 if before else 0o666)
            except FileExistsError:  # left by a run that was killed
                new += f".{os.getpid()}"
                descriptor = os.open(new, flags, 0o600 if before else 0o666)
        except OSError as error:
            raise _failure(error, "FILE_OPEN_ERROR", name)
        with open(descriptor, "wb", buffering=0) as file:
            try:
                fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
                if before:
                    os.fchmod(descriptor, stat.S_IMODE(before.st_mode))
                yield file
                os.fsync(descriptor)  # on disk before the rename, as the program does
                os.replace(new, target)
            except BaseException:
                os.unlink(new)
                raise


def _read(source, infile, wanted):
    """The next bytes of the input, at most wanted. A raw file's None (it
    would block: a non-blocking pipe that is empty for now) waits for the
    descriptor, or is a BlockingIOError where it has none; never the end."""
    try:
        while (piece := source.read(min(_PIECE, wanted))) is None:
            _wait_for(source, select.POLLIN, "read")
        return piece
    except OSError as error:
        if not hasattr(infile, "read"):
            error.specgate_message = _specgate.message("READ_ERROR", infile)
        raise


def _wait_for(file, event, what):
    """Waits until file's descriptor is ready for event (Ctrl-C ends the
    wait); BlockingIOError where it has no descriptor to wait for."""
    descriptor = _descriptor(file)
    if descriptor is None:
        raise BlockingIOError(errno.EAGAIN, f"{what} would block, and {_name_of(file)} has no descriptor to wait for")
    ready = select.poll()
    ready.register(descriptor, event)
    ready.poll()


def _write(files, sink, outfile, out):
    """Writes out whole, and opens a named output at the first bytes.
    Returns the output's file object. A raw file may take part of what it
    is given, and returns None when it would block (a non-blocking pipe that
    is full): then it is waited for. Any other writer that returns None, as
    many of Python's own file-likes do, has taken it all, as
    shutil.copyfileobj takes it."""
    if not out:
        return sink
    if sink is None:
        sink = _opened(files, outfile, True)
    raw = isinstance(sink, io.RawIOBase)
    try:
        view = memoryview(out)
        while view:
            taken = sink.write(view)
            if taken is None:
                if not raw:
                    break
                _wait_for(sink, select.POLLOUT, "write")
                continue
            if not isinstance(taken, int):
                raise TypeError(f"{_name_of(sink)}'s write returned {taken!r} ({type(taken).__name__}), "
                                f"not the number of bytes written")
            if not 0 < taken <= len(view):
                raise OSError(errno.EIO, f"{_name_of(sink)}'s write took {taken} of {len(view)} bytes")
            view = view[taken:]
    except OSError as error:
        if not hasattr(outfile, "write"):
            error.specgate_message = _specgate.message("WRITE_ERROR", outfile)
        raise
    return sink


def _descriptor(file):
    try:
        return file.fileno()
    except (AttributeError, OSError, ValueError):  # io.UnsupportedOperation is both of the last
        return None


def _refuse_the_same_file(source, outfile):
    """The program's refusal of one file as both input and output, where
    both sides have one, and of one object (a BytesIO, say) as both."""
    into = _descriptor(outfile) if hasattr(outfile, "write") else outfile
    found = _descriptor(source)
    if source is outfile:
        same = True
    elif into is None or found is None:
        return
    else:
        try:
            there = os.stat(into)
        except (FileNotFoundError, NotADirectoryError):  # a name that open() will create
            return
        here = os.fstat(found)
        same = (here.st_dev, here.st_ino) == (there.st_dev, there.st_ino)
    if same:
        message = _specgate.message("SAME_FILE", _name_of(outfile))
        error = ValueError(message)
        error.specgate_message = message
        raise error


def _bytes_left(source):
    """How many bytes the input holds from where it stands, where that is
    known (a regular file, a buffer, a file that fsspec opens); else -1."""
    try:
        if not source.seekable():
            return -1
        here = source.tell()
        end = source.seek(0, os.SEEK_END)
        source.seek(here)
        return end - here
    except (AttributeError, OSError, ValueError):
        return -1


def _name_of(file):
    """How warnings and messages name a file: its name as given, or the
    name of a file object (fsspec's URL for its files), else its type."""
    if not hasattr(file, "read") and not hasattr(file, "write"):
        return file
    name = getattr(file, "name", None)
    if isinstance(name, (str, bytes, os.PathLike)):
        return name
    path, fs = getattr(file, "path", None), getattr(file, "fs", None)
    if isinstance(path, str) and fs is not None:
        return fs.unstrip_protocol(path)
    return f"<{type(file).__name__}>"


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


class WavGate:
    """The gate of a WAV file whose bytes come in pieces of any size: from a
    socket, an HTTP body, an object in a store.

        g = specgate.WavGate(redparam=1.0, name="take.wav", size=len(body))
        for piece in pieces:
            out, peaks = g.push(piece)     # the output's bytes and the peaks that this piece completes
        for out, peaks in g.finish_pieces():   # the declared samples not given (zeros), the last block,
            ...                                # a MiB at a time (or all at once: g.finish())
        g.report                           # a FileReport, once finished

    The output's bytes, one push after another, and the peaks are those
    gate_file writes and returns for a file of the same bytes, bit for bit:
    the header's 44 bytes as they are, then the samples the header
    declares. name is what the warnings and the short header's message call
    the input ("input.wav" unless given, as in the JavaScript package); size, the whole input's length in bytes where it is known,
    as the program knows a regular file's (None: a pipe's, unknown), and the
    header's warnings depend on it.

    The program's warnings come as SpecgateWarning: the header's from the
    push that completes it, the end's from finish. One made an error by a
    filter ends the gate, which then takes nothing more; from finish it
    carries what finish would return (from finish_pieces, the last piece)
    as its attributes output and peaks, and the report. With on_warning, a function of one str, each warning's text
    goes to it instead, as with gate_file (what it raises ends the gate in
    the same way).

    Raises TypeError for a redparam that is not a number.
    """

    __slots__ = ("_stream", "_report", "_made", "_say")

    def __init__(self, redparam=1.0, *, name="input.wav", size=None, on_warning=None):
        redparam = _threshold(redparam)
        if not isinstance(name, (str, bytes, os.PathLike)):
            raise TypeError(f"name must be the input's name (str, bytes or os.PathLike), not {type(name).__name__}")
        if size is not None:
            try:
                size = operator.index(size)
            except TypeError:
                raise TypeError(f"size must be the input's length in bytes (an int) or None, "
                                f"not {type(size).__name__}") from None
        self._stream = _specgate.WavStream(redparam, "best", name, -1 if size is None else size)
        self._report = None
        self._made = (redparam, name, size)
        self._say = on_warning

    def __repr__(self):
        redparam, name, size = self._made
        if self._stream is None:
            state = "ended by a warning"
        elif self._report is not None:
            state = "finished"
        else:
            state = f"bytes_wanted={self._stream.bytes_wanted}"
        return f"WavGate(redparam={redparam!r}, name={name!r}, size={size!r}, {state})"

    def push(self, piece):
        """Takes the file's next bytes (bytes, bytearray, memoryview); returns (output bytes, peaks).

        Raises:
            TypeError: a piece that is not bytes.
            SpecgateWarning: a warning about the header, made an error.
            ValueError: after finish, or after a failure.
            MemoryError: out of memory.
        """
        try:
            memoryview(piece).release()
        except TypeError:
            raise TypeError(f"piece must be bytes, bytearray or memoryview, not {type(piece).__name__}") from None
        out, peaks, said = self._live().push(piece)
        self._warn(said)
        return out, peaks

    def finish(self):
        """Ends the input; returns (the output's last bytes, the last peaks).

        The last bytes are the declared samples that were not pushed, as
        zeros, and the last, short block, whole: for a header that declares
        far more than came, finish_pieces gives them a MiB at a time. The
        report is then in report.

        Raises what finish_pieces raises; a SpecgateWarning carries the
        whole of the last bytes and peaks as output and peaks.
        """
        outs, peaks = [], []
        try:
            for out, some in self.finish_pieces():
                outs.append(out)
                peaks.append(some)
        except SpecgateWarning as error:
            if hasattr(error, "output"):
                outs.append(error.output)
                peaks.append(error.peaks)
                error.output, error.peaks = b"".join(outs), np.concatenate(peaks)
            raise
        return b"".join(outs), np.concatenate(peaks)

    def finish_pieces(self):
        """Ends the input; returns an iterator of (output bytes, peaks), the rest of the output in pieces.

        The rest is the declared samples that were not pushed, as zeros, and
        the last, short block, in pieces of at most a MiB (1,048,576 bytes),
        each made as the iterator is asked for it: a header that declares
        2 GiB that the input lacks needs no more memory than one piece. The
        iterator must be taken to its end; the report is then in report.

            for out, peaks in g.finish_pieces():
                sink.write(out)

        Raises, from the iterator:
            ValueError: fewer than 44 bytes in all, "Input is shorter than
                a WAV header: NAME" (with the program's message as
                specgate_message); after finish, or after a failure.
            SpecgateWarning: a warning at the end made an error, instead of
                the last piece, which it carries as output and peaks, with
                the report.
            MemoryError: out of memory.
        """
        stream = self._live()
        report = None
        while report is None:
            out, peaks, said, report = stream.finish_part(_PIECE)
            if report is not None:
                self._report = FileReport(*report)
                try:
                    self._warn(said)
                except SpecgateWarning as error:
                    error.output, error.peaks, error.report = out, peaks, self._report
                    raise
            yield out, peaks

    @property
    def report(self):
        """What the run did, as gate_file's FileReport; None before finish."""
        return self._report

    @property
    def bytes_wanted(self):
        """How many more bytes the gate takes: the rest of the header, then
        of the declared data (0 once it has them all). A reader need read no
        further; bytes past them are left out."""
        return self._live().bytes_wanted

    def _live(self):
        if self._stream is None:
            raise ValueError("this WavGate was ended by a warning made an error")
        return self._stream

    def _warn(self, texts):
        say = _warner(self._say, 3)  # warnings.warn for the line that called push or finish
        for text in texts:
            try:
                say(text)
            except BaseException:
                self._stream = None
                raise


def message_of(error):
    """The program's message that a failure of the library carries
    (its specgate_message), such as "File open error: in.wav"; None for an
    exception that carries none."""
    return getattr(error, "specgate_message", None)


def _threshold(redparam):
    """redparam as the float the library takes; a str is refused, as by the
    stub (SupportsFloat), rather than parsed."""
    if not hasattr(type(redparam), "__float__"):
        raise TypeError(f"redparam must be a number, not {type(redparam).__name__}")
    return float(redparam)
