"""gate_file on file objects (io.BytesIO, open(), fsspec's) and WavGate on
bytes in pieces, against the program run on a file of the same bytes under
the name that they give."""

import errno
import io
import os
import struct
import threading
import warnings

import numpy as np
import pytest

import specgate
from conftest import noise, peak_lines, program_warnings, run_program, tone, wav_bytes

fsspec = pytest.importorskip("fsspec")


def header_with(wav, offset, replacement):
    return wav[:offset] + replacement + wav[offset + len(replacement):]


SQUARE = np.where(np.arange(3072) % 512 < 256, 32767, -32767).astype(np.int16)  # clips where gated at 10

# WAV bytes that take each of the file rules.
WAVS = {
    "canonical": (wav_bytes(tone(9000, 8000, 37.5)), 1.0),
    "more declared than held, odd last byte": (wav_bytes(noise(1000, 3000, 9), data_size=5001)[:-1] + b"\x7f", 1.0),
    "less declared than held": (wav_bytes(noise(1000, 3000, 9), data_size=1999), 1.0),
    "streaming size, read as negative": (header_with(wav_bytes(noise(4000, 3000, 5)), 40, b"\xff" * 4), 0.5),
    # Not a WAV at all, with a small size where a WAV has its data size.
    "a picture": (b"\x89PNG\r\n\x1a\n" + bytes(range(32)) + struct.pack("<I", 1000) + bytes(range(256)) * 3, 1.0),
    "clipped": (wav_bytes(SQUARE), 10.0),
}


class Doors:
    """Each way of giving the input, and the output, with the name it goes by."""

    def __init__(self, tmp_path):
        self.tmp_path = tmp_path
        self.memory = fsspec.filesystem("memory")

    def input(self, kind, wav):
        if kind == "BytesIO":
            return io.BytesIO(wav), "<BytesIO>"
        if kind == "open":
            (self.tmp_path / "in.wav").write_bytes(wav)
            return open(self.tmp_path / "in.wav", "rb"), str(self.tmp_path / "in.wav")
        self.memory.pipe("/recordings/in.wav", wav)
        return fsspec.open("memory://recordings/in.wav", "rb").open(), "memory:///recordings/in.wav"

    def output(self, kind):
        """The output to give, and a function that reads back what it holds."""
        if kind == "BytesIO":
            out = io.BytesIO()
            return out, out.getvalue
        if kind == "name":
            return self.tmp_path / "out.wav", (self.tmp_path / "out.wav").read_bytes
        if kind == "open":
            out = open(self.tmp_path / "out.wav", "wb")
            return out, lambda: (out.close(), (self.tmp_path / "out.wav").read_bytes())[1]
        out = fsspec.open("memory://recordings/out.wav", "wb").open()
        return out, lambda: (out.close(), self.memory.cat("/recordings/out.wav"))[1]


def the_program_on(tmp_path, wav, name, redparam):
    """The program's output, peak lines and warnings for wav in a file named name, as given."""
    folder = tmp_path / "program"
    infile = folder / name.replace("memory:///", "memory:/")
    folder.mkdir(exist_ok=True)
    infile.parent.mkdir(parents=True, exist_ok=True)
    infile.write_bytes(wav)
    said = program_warnings(name, folder / "out.wav", redparam, cwd=folder)
    r = run_program(infile, folder / "out.wav", redparam)
    assert r.returncode == 0
    return (folder / "out.wav").read_bytes(), r.stdout.decode().splitlines(), said


@pytest.mark.parametrize("doors", [("BytesIO", "BytesIO"), ("open", "BytesIO"), ("memory", "memory"),
                                   ("BytesIO", "name"), ("open", "open"), ("open", "memory")])
@pytest.mark.parametrize("case", WAVS)
def test_gate_file_on_file_objects_is_the_program(tmp_path, case, doors):
    wav, redparam = WAVS[case]
    source, name = Doors(tmp_path).input(doors[0], wav)
    output, written = Doors(tmp_path).output(doors[1])
    with source, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        peaks, report = specgate.gate_file(source, output, redparam, return_report=True)
        assert not source.closed  # the caller's to close
    expected_output, expected_lines, expected_warnings = the_program_on(tmp_path, wav, name, redparam)
    assert written() == expected_output
    assert peak_lines(peaks) == expected_lines and report.blocks == len(peaks)
    assert [str(w.message) for w in caught] == expected_warnings
    assert all(w.filename == __file__ for w in caught)


class Collector:
    """A writer as people write them: it may take part of what it is given
    and say how much, or take it all and return None."""

    def __init__(self, most):
        self.most, self.parts = most, []

    def write(self, data):
        self.parts.append(bytes(data[:self.most]))
        return min(self.most, len(data)) if self.most is not None else None


@pytest.mark.parametrize("most", [None, 1000])
def test_a_writer_that_takes_part_or_returns_none_gets_every_byte(tmp_path, most):
    wav = WAVS["canonical"][0]
    sink = Collector(most)
    specgate.gate_file(io.BytesIO(wav), sink)
    assert b"".join(sink.parts) == the_program_on(tmp_path, wav, "<BytesIO>", 1.0)[0]


def test_a_stream_without_a_name_is_called_input_wav():
    g = specgate.WavGate()
    g.push(b"RIFF")
    with pytest.raises(ValueError, match="^Input is shorter than a WAV header: input.wav$"):
        list(g.finish_pieces())


def test_an_input_object_is_read_no_further_than_its_data(tmp_path):
    wav = WAVS["less declared than held"][0]
    declared = 44 + 1998  # the odd byte of the size is left out too
    source = io.BytesIO(wav + b"the next file's bytes")
    g = specgate.WavGate()
    assert g.bytes_wanted == 44
    g.push(wav[:100])
    assert g.bytes_wanted == declared - 100
    specgate.gate_file(source, io.BytesIO())
    assert source.tell() == declared


def test_an_input_object_is_read_from_where_it_stands(tmp_path):
    wav = wav_bytes(noise(2000, 3000, 21), data_size=8000)  # declares more than it holds: the length counts
    source = io.BytesIO(b"not part of it" + wav)
    source.seek(len(b"not part of it"))
    out = io.BytesIO(b"kept:")
    out.seek(0, io.SEEK_END)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        specgate.gate_file(source, out)
    expected_output, _, expected_warnings = the_program_on(tmp_path, wav, "<BytesIO>", 1.0)
    assert out.getvalue() == b"kept:" + expected_output
    assert [str(w.message) for w in caught] == expected_warnings


@pytest.mark.parametrize("pieces", [1, 43, 44, 45, 513, 1 << 20])
def test_wavgate_in_any_pieces_is_gate_file(tmp_path, pieces):
    wav, redparam = WAVS["more declared than held, odd last byte"]
    g = specgate.WavGate(redparam, name="take.wav", size=len(wav))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        parts = [g.push(wav[i:i + pieces]) for i in range(0, len(wav), pieces)] + list(g.finish_pieces())
    expected_output, expected_lines, expected_warnings = the_program_on(tmp_path, wav, "take.wav", redparam)
    assert b"".join(out for out, _ in parts) == expected_output
    assert peak_lines(np.concatenate([peaks for _, peaks in parts])) == expected_lines
    assert [str(w.message) for w in caught] == expected_warnings
    assert g.report == specgate.FileReport(blocks=len(expected_lines), declared=2500, missing=1500, clipped=0)
    with pytest.raises(ValueError):
        g.push(b"more")


def test_a_short_input_object_creates_no_output(tmp_path):
    with pytest.raises(ValueError) as raised:
        specgate.gate_file(io.BytesIO(wav_bytes([])[:30]), tmp_path / "out.wav")
    assert raised.value.specgate_message == str(raised.value) == "Input is shorter than a WAV header: <BytesIO>"
    assert not (tmp_path / "out.wav").exists()


def test_warnings_made_errors_with_file_objects(tmp_path):
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("error", specgate.SpecgateWarning)
        # About the header: nothing is written.
        with pytest.raises(specgate.SpecgateWarning):
            specgate.gate_file(io.BytesIO(WAVS["a picture"][0]), out)
        assert out.getvalue() == b""
        with pytest.raises(specgate.SpecgateWarning):
            specgate.gate_file(io.BytesIO(WAVS["a picture"][0]), tmp_path / "out.wav")
        assert not (tmp_path / "out.wav").exists()
        g = specgate.WavGate()
        with pytest.raises(specgate.SpecgateWarning):
            g.push(WAVS["a picture"][0])
        with pytest.raises(ValueError, match="ended"):
            g.push(b"")
        # At the end: the output is whole, and the run's results come with it.
        with pytest.raises(specgate.SpecgateWarning, match="clipped") as raised:
            specgate.gate_file(io.BytesIO(WAVS["clipped"][0]), out, 10.0)
        g = specgate.WavGate(10.0)
        first, _ = g.push(WAVS["clipped"][0])
        with pytest.raises(specgate.SpecgateWarning, match="clipped") as at_finish:
            list(g.finish_pieces())
    expected_output, expected_lines, _ = the_program_on(tmp_path, WAVS["clipped"][0], "<BytesIO>", 10.0)
    assert out.getvalue() == expected_output and peak_lines(raised.value.peaks) == expected_lines
    assert raised.value.report.clipped > 0
    assert first + at_finish.value.output == expected_output and at_finish.value.report == raised.value.report


def test_one_object_on_both_sides_is_refused():
    wav = wav_bytes(noise(600, 3000, 10))
    both = io.BytesIO(wav)
    with pytest.raises(ValueError, match="^Input and output are the same file: <BytesIO>$"):
        specgate.gate_file(both, both)
    assert both.getvalue() == wav


def test_one_file_on_both_sides_is_refused_by_its_descriptors(tmp_path):
    path = tmp_path / "in.wav"
    wav = wav_bytes(noise(600, 3000, 10))
    path.write_bytes(wav)
    link = tmp_path / "link.wav"
    link.symlink_to(path)
    r = run_program(path, link)
    for output in [link, open(path, "r+b")]:
        with open(path, "rb") as source, pytest.raises(ValueError) as raised:
            specgate.gate_file(source, output)
        assert raised.value.specgate_message == str(raised.value)
        assert str(raised.value).startswith("Input and output are the same file: ")
        if output is link:
            assert raised.value.specgate_message == r.stderr.decode().strip()
        else:
            output.close()
    assert path.read_bytes() == wav


def test_failures_of_names_beside_an_object_carry_the_programs_message(tmp_path):
    wav = WAVS["canonical"][0]
    nowhere = tmp_path / "no such folder" / "out.wav"
    with pytest.raises(FileNotFoundError) as raised:
        specgate.gate_file(io.BytesIO(wav), nowhere)
    assert raised.value.specgate_message == f"File open error: {nowhere}"
    with pytest.raises(OSError) as raised:
        specgate.gate_file(io.BytesIO(wav), "/dev/full")
    assert raised.value.specgate_message == "Write error: /dev/full"
    with pytest.raises(FileNotFoundError) as raised:
        specgate.gate_file(tmp_path / "missing.wav", io.BytesIO())
    assert raised.value.specgate_message == f"File open error: {tmp_path / 'missing.wav'}"
    assert specgate.message_of(raised.value) == raised.value.specgate_message
    assert specgate.message_of(OSError()) is None


def test_an_object_with_no_name_is_input_wav_in_the_commands():
    listed = header_with(WAVS["canonical"][0], 36, b"LIST")
    said = []
    specgate.gate_file(io.BytesIO(listed), io.BytesIO(), on_warning=said.append)
    assert said[0].startswith("<BytesIO> has no canonical 16-bit PCM WAV header")
    assert said[-1].startswith("INPUT.wav stands for <BytesIO> saved to a file; a canonical copy: sox INPUT.wav -b 16 ")
    assert "'<BytesIO>'" not in "".join(said)


def test_a_wavgates_warnings_go_to_on_warning_where_it_is_given():
    wav, _ = WAVS["more declared than held, odd last byte"]
    said = []
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        g = specgate.WavGate(name="take.wav", size=len(wav), on_warning=said.append)
        g.push(wav)
        g.finish()
    assert said == specgate_warnings_of(wav)


def specgate_warnings_of(wav):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        g = specgate.WavGate(name="take.wav", size=len(wav))
        g.push(wav)
        g.finish()
    return [str(w.message) for w in caught]


def test_a_wavgate_shows_what_it_was_made_with_and_where_it_stands():
    wav = WAVS["canonical"][0]
    g = specgate.WavGate(2.0, name="take.wav", size=len(wav))
    assert repr(g) == f"WavGate(redparam=2.0, name='take.wav', size={len(wav)}, bytes_wanted=44)"
    g.push(wav[:100])
    assert repr(g).endswith(f", bytes_wanted={len(wav) - 100})")
    g.push(wav[100:])
    g.finish()
    assert repr(g) == f"WavGate(redparam=2.0, name='take.wav', size={len(wav)}, finished)"
    assert repr(specgate.WavGate()) == "WavGate(redparam=1.0, name='input.wav', size=None, bytes_wanted=44)"


@pytest.mark.parametrize("call, message", [
    (lambda: specgate.WavGate(name=3), "^name must be the input's name \\(str, bytes or os.PathLike\\), not int$"),
    (lambda: specgate.WavGate(size="100"), "^size must be the input's length in bytes \\(an int\\) or None, not str$"),
    (lambda: specgate.WavGate(size=1.5), "not float$"),
    (lambda: specgate.WavGate("1"), "^redparam must be a number, not str$"),
    (lambda: specgate.WavGate().push("RIFF"), "^piece must be bytes, bytearray or memoryview, not str$"),
    (lambda: specgate.WavGate().push(44), "not int$"),
])
def test_a_wavgate_names_what_it_was_given_wrongly(call, message):
    with pytest.raises(TypeError, match=message):
        call()


@pytest.mark.parametrize("held", ["input", "output"])
def test_a_name_beside_an_object_is_locked_as_the_program_locks_it(tmp_path, held):
    import fcntl
    import subprocess
    from conftest import PROGRAM
    wav = WAVS["canonical"][0]
    files = {"input": tmp_path / "in.wav", "output": tmp_path / "out.wav"}
    files["input"].write_bytes(wav)
    files["output"].write_bytes(b"kept")
    with open(files[held], "r+b") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        r = subprocess.run([PROGRAM, str(files["input"]), str(files["output"])], capture_output=True, timeout=60)
        given = (files["input"], io.BytesIO()) if held == "input" else (io.BytesIO(wav), files["output"])
        with pytest.raises(BlockingIOError) as raised:
            specgate.gate_file(*given)
    assert raised.value.specgate_message == r.stderr.decode().strip()
    assert (raised.value.errno, raised.value.filename) == (errno.EWOULDBLOCK, str(files[held]))
    assert files["output"].read_bytes() == b"kept"
    # Unheld, an output is emptied before it is written.
    specgate.gate_file(io.BytesIO(wav), files["output"])
    assert files["output"].read_bytes() == the_program_on(tmp_path, wav, "<BytesIO>", 1.0)[0]


# A file that holds 200 kB and declares five times as much: the zeros that
# it lacks come out a MiB at most at a time, through WavGate and through a
# writer, and joined they are the program's output. (bench/python_bench.py
# --part declared measures the peak memory of 2 GiB declared so.)
MOSTLY_DECLARED = wav_bytes(noise(100_000, 3000, 41), data_size=5 * 1_048_576 + 3)


@pytest.mark.parametrize("door", ["WavGate", "writer"])
def test_zeros_declared_and_lacking_come_out_in_pieces_of_a_mib(tmp_path, door):
    wav = MOSTLY_DECLARED
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", specgate.SpecgateWarning)
        if door == "WavGate":
            g = specgate.WavGate(name="<BytesIO>", size=len(wav))
            first, _ = g.push(wav)
            pieces = [out for out, _ in g.finish_pieces()]
            assert g.report.missing == 5 * 1_048_576 // 2 + 1 - 100_000
        else:
            sink = Collector(None)
            specgate.gate_file(io.BytesIO(wav), sink)
            first, pieces = b"", sink.parts
    assert len(pieces) >= 5 and max(len(piece) for piece in pieces) <= 1 << 20
    assert first + b"".join(pieces) == the_program_on(tmp_path, wav, "<BytesIO>", 1.0)[0]


def test_a_finish_not_taken_to_its_end_has_no_report_and_takes_no_push():
    g = specgate.WavGate()
    g.push(MOSTLY_DECLARED)
    pieces = g.finish_pieces()
    next(pieces)
    assert g.report is None
    with pytest.raises(ValueError):
        g.push(b"\0")


# About 160 kB: more than a pipe holds.
NOISY = wav_bytes(noise(80_000, 3000, 43))


class FailingAfter(io.RawIOBase):
    """An input that gives `good` bytes of wav, then raises OSError."""

    def __init__(self, wav, good):
        self.body, self.at, self.good = wav, 0, good

    def readable(self):
        return True

    def readinto(self, into):
        if self.at >= self.good:
            raise OSError(errno.EIO, "the network went away")
        count = min(len(into), self.good - self.at)
        into[:count] = self.body[self.at:self.at + count]
        self.at += count
        return count


def test_a_failing_input_object_leaves_a_named_output_as_it_was(tmp_path):
    existing = tmp_path / "exists.wav"
    existing.write_bytes(b"something else" * 10_000)
    existing.chmod(0o640)
    with pytest.raises(OSError, match="the network went away"):
        specgate.gate_file(io.BufferedReader(FailingAfter(NOISY, 100_000)), existing, 2)
    assert existing.read_bytes() == b"something else" * 10_000
    assert [p.name for p in tmp_path.iterdir()] == ["exists.wav"]
    # and a run that ends well replaces it whole, keeping its permissions
    specgate.gate_file(io.BytesIO(NOISY), existing, 2)
    assert existing.read_bytes() == the_program_on(tmp_path, NOISY, "<BytesIO>", 2)[0]
    assert existing.stat().st_mode & 0o777 == 0o640


def test_a_named_output_of_several_hard_links_is_written_where_it_is(tmp_path):
    existing = tmp_path / "exists.wav"
    existing.write_bytes(b"something else")
    (tmp_path / "link.wav").hardlink_to(existing)
    specgate.gate_file(io.BytesIO(NOISY), existing, 2)
    expected = the_program_on(tmp_path, NOISY, "<BytesIO>", 2)[0]
    assert existing.read_bytes() == (tmp_path / "link.wav").read_bytes() == expected
    assert existing.stat().st_nlink == 2


def deadline_join(thread):
    thread.join(timeout=60)
    assert not thread.is_alive(), "the other end of the pipe did not finish within 60 s"


def test_a_non_blocking_pipe_as_output_gets_every_byte(tmp_path):
    infile = tmp_path / "noisy.wav"
    infile.write_bytes(NOISY)
    r, w = os.pipe()
    os.set_blocking(w, False)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(r, "rb").read()))
    reader.start()
    with open(w, "wb", buffering=0) as sink:
        peaks = specgate.gate_file(infile, sink, 2)
    deadline_join(reader)
    assert len(peaks) == 157
    assert got[0] == the_program_on(tmp_path, NOISY, "noisy.wav", 2)[0]


class SeesEmpty(io.FileIO):
    """A non-blocking pipe's end that tells when a read found it empty (None)."""

    empty = None

    def read(self, size=-1):
        piece = super().read(size)
        if piece is None:
            self.empty.set()
        return piece


def test_a_non_blocking_pipe_as_input_is_waited_for_not_ended(tmp_path):
    r, w = os.pipe()
    os.set_blocking(r, False)
    source = SeesEmpty(r, "rb")
    source.empty = threading.Event()

    def write():
        with open(w, "wb") as pipe:
            pipe.write(NOISY[:30_000])
            pipe.flush()
            assert source.empty.wait(60), "the read never found the pipe empty"
            pipe.write(NOISY[30_000:])

    writer = threading.Thread(target=write)
    writer.start()
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("error", specgate.SpecgateWarning)  # no samples missing
        peaks, report = specgate.gate_file(source, out, 2, return_report=True)
    deadline_join(writer)
    source.close()
    assert source.empty.is_set() and report.missing == 0 and len(peaks) == 157
    assert out.getvalue() == the_program_on(tmp_path, NOISY, "<BytesIO>", 2)[0]


class RawWriter(io.RawIOBase):
    """A raw writer without a descriptor whose write returns `answer`."""

    def __init__(self, answer):
        self.answer = answer

    def writable(self):
        return True

    def write(self, data):
        return self.answer


@pytest.mark.parametrize("answer, error, words", [
    (None, BlockingIOError, "write would block, and <RawWriter> has no descriptor to wait for"),
    (0, OSError, "<RawWriter>'s write took 0 of 44 bytes"),
    ("x", TypeError, "<RawWriter>'s write returned 'x' \\(str\\), not the number of bytes written"),
    (1.5, TypeError, "returned 1.5 \\(float\\)"),
])
def test_a_raw_writer_that_takes_nothing_is_an_error_not_a_loss_or_a_hang(answer, error, words):
    with pytest.raises(error, match=words):
        specgate.gate_file(io.BytesIO(NOISY), RawWriter(answer))


def test_a_raw_reader_without_a_descriptor_that_would_block_is_an_error():
    class Empty(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, into):
            return None

    with pytest.raises(BlockingIOError, match="read would block, and <Empty> has no descriptor"):
        specgate.gate_file(Empty(), io.BytesIO())
