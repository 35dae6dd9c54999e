"""gate_file warns as the program warns a person at a terminal: the same
findings in the same words, the header's before the output is created."""

import struct
import warnings

import numpy as np
import pytest

import specgate
from conftest import noise, program_warnings, wav_bytes


def header_with(wav, offset, replacement):
    return wav[:offset] + replacement + wav[offset + len(replacement):]


def ffmpeg_like(samples):
    """ffmpeg's default WAV: a LIST chunk where the canonical data chunk belongs."""
    data = np.asarray(samples, dtype="<i2").tobytes()
    listing = b"INFO" + b"ISFT" + struct.pack("<I", 14) + b"Lavf59.27.100\0"
    fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 1, 44100, 88200, 2, 16)
    body = b"WAVE" + fmt + b"LIST" + struct.pack("<I", len(listing)) + listing + b"data" + struct.pack("<I", len(data))
    return b"RIFF" + struct.pack("<I", len(body) + len(data)) + body + data


TONE = noise(4000, 3000, 5)

# Inputs the program warns about, each with a part of what it says.
WARNED = {
    "text note": (b"a note, not a recording: remember to buy milk and tapes\n" * 2, "no canonical"),
    "ffmpeg LIST chunk": (ffmpeg_like(TONE), "only"),
    "streaming size": (header_with(wav_bytes(TONE), 40, struct.pack("<I", 0x7FFFF000)), "0x7ffff000"),
    "RIFX": (header_with(wav_bytes(TONE), 0, b"RIFX"), "RIFX"),
    "more declared than held": (wav_bytes(TONE, data_size=20000), "the other"),
}


@pytest.mark.parametrize("name", WARNED)
def test_gate_file_warns_in_the_programs_words(tmp_path, name):
    wav, said = WARNED[name]
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav)
    expected = program_warnings(infile, tmp_path / "program.wav")
    assert any(said in line for line in expected)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        specgate.gate_file(str(infile), str(tmp_path / "out.wav"))
    assert [str(w.message) for w in caught] == expected
    assert all(w.category is specgate.SpecgateWarning for w in caught)
    assert issubclass(specgate.SpecgateWarning, UserWarning)
    # Said where the user called gate_file, not inside the package.
    assert all(w.filename == __file__ for w in caught)


def test_a_canonical_file_gives_no_warning(tmp_path):
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav_bytes(TONE))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        specgate.gate_file(infile, tmp_path / "out.wav")


@pytest.mark.parametrize("name", ["text note", "ffmpeg LIST chunk", "streaming size", "RIFX"])
def test_a_header_warning_made_an_error_writes_nothing(tmp_path, name):
    wav, _ = WARNED[name]
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav)
    existing = tmp_path / "existing.wav"
    existing.write_bytes(b"an earlier run's output")
    with warnings.catch_warnings():
        warnings.simplefilter("error", specgate.SpecgateWarning)
        with pytest.raises(specgate.SpecgateWarning):
            specgate.gate_file(infile, tmp_path / "new.wav")
        with pytest.raises(specgate.SpecgateWarning):
            specgate.gate_file(infile, existing)
        with pytest.raises(specgate.SpecgateWarning) as raised:
            specgate.gate_file(infile, tmp_path / "new.wav")
    assert (raised.value.peaks, raised.value.report) == (None, None)  # stopped before it had any
    assert not (tmp_path / "new.wav").exists()
    assert existing.read_bytes() == b"an earlier run's output"


def test_the_report_and_the_end_of_run_warnings(tmp_path):
    # A full-scale square wave keeps its strongest harmonics and overshoots;
    # the header declares 1000 samples more than the file holds, which are
    # written as zeros.
    square = np.where(np.arange(3072) % 512 < 256, 32767, -32767).astype(np.int16)
    infile = tmp_path / "in.wav"
    infile.write_bytes(wav_bytes(square, data_size=8144))
    expected = program_warnings(infile, tmp_path / "program.wav", 10.0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        peaks, report = specgate.gate_file(infile, tmp_path / "out.wav", 10.0, return_report=True)
    assert [str(w.message) for w in caught] == expected
    assert report == specgate.FileReport(blocks=len(peaks), declared=4072, missing=1000, clipped=report.clipped)
    assert report.clipped > 0
    assert any(f"{report.clipped:,} of " in line and "clipped" in line for line in expected)
    # Made an error, the warning of clipped samples comes once the output is
    # whole, with what the run returns.
    infile.write_bytes(wav_bytes(square))
    program_warnings(infile, tmp_path / "program.wav", 10.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        peaks, report = specgate.gate_file(infile, tmp_path / "quiet.wav", 10.0, return_report=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(specgate.SpecgateWarning, match="clipped") as raised:
            specgate.gate_file(infile, tmp_path / "again.wav", 10.0)
    assert (tmp_path / "again.wav").read_bytes() == (tmp_path / "program.wav").read_bytes()
    assert np.array_equal(raised.value.peaks, peaks) and raised.value.report == report and report.clipped > 0


def test_threads_side_by_side_each_get_their_own_warnings(tmp_path):
    import concurrent.futures
    names = [tmp_path / f"take {i}.wav" for i in range(16)]
    for i, name in enumerate(names):
        name.write_bytes(wav_bytes(TONE, data_size=8000 + 2 * i) if i % 2 else wav_bytes(TONE))
    expected = [program_warnings(name, tmp_path / "program.wav") for name in names]

    def gate(run):
        said = []
        specgate.gate_file(names[run % len(names)], tmp_path / f"out {run}.wav", on_warning=said.append)
        return said

    with warnings.catch_warnings():
        warnings.simplefilter("error")  # none goes through the warnings module
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            assert list(pool.map(gate, range(4 * len(names)))) == expected * 4


def test_what_on_warning_raises_stops_the_run_as_an_error_would(tmp_path):
    infile = tmp_path / "in.wav"
    infile.write_bytes(WARNED["RIFX"][0])

    def refuse(text):
        raise RuntimeError(text)

    with pytest.raises(RuntimeError, match="RIFX"):
        specgate.gate_file(infile, tmp_path / "out.wav", on_warning=refuse)
    assert not (tmp_path / "out.wav").exists()
