#!/usr/bin/python3
"""Benchmarks of the Python module, the program's start-up and many small
files. Needs a build with -DSPECGATE_PYTHON=ON, numpy, and for the parts
that use them sox, Dask (python3-distributed) and valgrind:

    cmake -S . -B build -G Ninja -DSPECGATE_PYTHON=ON && cmake --build build
    /usr/bin/python3 bench/python_bench.py build [--part memory|files|dask|startup|declared] [--rounds 5]

memory:  specgate.gate on 10 minutes of samples in memory, against a numpy
         gate vectorised over all blocks (np.fft, the same threshold rule) and
         against the program on the same samples (a file, and its peak lines
         to a file).
files:   a folder of one-second clips: the program and `sox in.wav out.wav`,
         one process per file, one after the other, in interleaved rounds;
         and one Python process calling gate_file in a loop.
dask:    the README's Dask recipe on a LocalCluster of 1 and 4 worker
         processes over 200 ten-second files.
startup: the instructions of `specgate --version` under callgrind.
declared: a 200 kB file whose header declares 0x7ff00000 bytes, gated in a
         process of its own through each door (names, a file object, a
         writer, an fsspec URL, WavGate.finish): the process's peak RSS and
         time, and how long it takes to end after a SIGINT (Ctrl-C) sent a
         second into the run.

Times are the best of the rounds (wall clock); the runs alternate round by
round, so that a change in the machine's speed touches all alike.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE = 44100
HERE = os.path.dirname(os.path.abspath(__file__))


def signal(seconds, seed):
    """The mixed signal of run.py: a tone that comes and goes over hiss."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * RATE)) / RATE
    value = 0.25 * np.sin(2 * np.pi * 440 * t) * np.maximum(0.0, np.sin(2 * np.pi * 0.1 * t + seed))
    value += rng.normal(0.0, 0.02, t.size)
    return np.clip(np.round(value * 32768), -32768, 32767).astype(np.int16)


def write_wav(path, samples):
    import struct
    data = samples.astype("<i2").tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 1, RATE, 2 * RATE,
                         2, 16, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def numpy_gate(samples, redparam=1.0):
    """The same gate in numpy, vectorised over all blocks (not bit-exact:
    numpy's FFT rounds otherwise)."""
    padded = np.zeros(-(-samples.size // 512) * 512)
    padded[:samples.size] = samples / 32768.0
    spectrum = np.fft.fft(padded.reshape(-1, 512), axis=1)
    magnitude = np.abs(spectrum)
    peaks = magnitude[:, :256].max(axis=1)
    spectrum[magnitude < 10.0 * redparam] = 0
    gated = np.fft.ifft(spectrum, axis=1).real
    return np.clip(np.floor(gated * 32768 + 0.5), -32768, 32767).astype(np.int16).ravel()[:samples.size], peaks


def best_of(rounds, runs):
    """Runs each of runs (name -> callable) once per round, interleaved."""
    best = {name: math.inf for name in runs}
    for _ in range(rounds):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            best[name] = min(best[name], time.perf_counter() - start)
    return best


def memory(args, specgate, program, tmp):
    samples = signal(600, 1)
    infile, outfile, peaks = (os.path.join(tmp, name) for name in ("in.wav", "out.wav", "peaks.txt"))
    write_wav(infile, samples)

    def run_program():
        with open(peaks, "wb") as out:
            subprocess.run([program, infile, outfile, "1"], stdout=out, check=True)

    best = best_of(args.rounds, {
        "specgate.gate": lambda: specgate.gate(samples),
        "numpy gate": lambda: numpy_gate(samples),
        "program (file to file)": run_program,
    })
    blocks = -(-samples.size // 512)
    print(f"10 min of 44.1 kHz mono in memory ({blocks} blocks), best of {args.rounds}")
    for name, seconds in best.items():
        print(f"  {name:<24} {seconds:8.3f} s {1e9 * seconds / blocks:8.0f} ns/block")
    print(f"  numpy / gate: {best['numpy gate'] / best['specgate.gate']:.1f}x;"
          f" program / gate: {best['program (file to file)'] / best['specgate.gate']:.2f}x")


def files(args, specgate, program, tmp):
    count = args.files
    clips = os.path.join(tmp, "clips")
    outs = os.path.join(tmp, "outs")
    os.makedirs(clips)
    os.makedirs(outs)
    for i in range(count):
        write_wav(os.path.join(clips, f"clip{i:04d}.wav"), signal(1, i))
    names = sorted(os.listdir(clips))
    # The loops run in a shell, as a script would, so that no Python cost
    # per process is counted.
    loop = 'for f in "$1"/*.wav; do %s; done'
    runs = {
        "specgate": lambda: subprocess.run(
            ["sh", "-c", loop % '"$2" "$f" "$3/${f##*/}" > /dev/null', "sh", clips, program, outs], check=True),
    }
    if shutil.which("sox"):
        runs["sox in.wav out.wav"] = lambda: subprocess.run(
            ["sh", "-c", loop % 'sox "$f" "$3/${f##*/}"', "sh", clips, "", outs], check=True)

    def in_process():
        for name in names:
            specgate.gate_file(os.path.join(clips, name), os.path.join(outs, name))

    runs["gate_file, one Python process"] = in_process
    best = best_of(args.rounds, runs)
    print(f"{count} one-second clips, one after the other, best of {args.rounds}")
    for name, seconds in best.items():
        print(f"  {name:<30} {count / seconds:8.0f} files/s {1e3 * seconds / count:7.2f} ms/file")
    if "sox in.wav out.wav" in best:
        print(f"  specgate / sox: {best['sox in.wav out.wav'] / best['specgate']:.2f}x the files per second")


def dask(args, specgate, program, tmp):
    import distributed
    with open(os.path.join(HERE, "..", "README.md")) as f:
        readme = f.read()
    recipe = re.compile(r"```python\n(.*?)```", re.S).search(readme, readme.index("## Many files with Dask")).group(1)
    namespace = {"__name__": "gate_folder"}
    exec(recipe, namespace)
    folder = os.path.join(tmp, "recordings")
    os.makedirs(folder)
    for i in range(200):
        write_wav(os.path.join(folder, f"take{i:03d}.wav"), signal(10, i))
    paths = namespace["wav_files"](folder)
    print(f"the README's Dask recipe, {len(paths)} ten-second files, best of {args.rounds}")
    for workers in (1, 4):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            namespace["gate_all"](client, paths[:4])  # workers started and the module imported
            seconds = best_of(args.rounds, {"run": lambda: namespace["gate_all"](client, paths)})["run"]
        print(f"  {workers} worker(s): {seconds:7.3f} s, {len(paths) / seconds:6.0f} files/s")
    start = time.perf_counter()
    for path in paths:
        specgate.gate_file(path, os.path.splitext(path)[0] + ".clean.wav", 2.0)
    seconds = time.perf_counter() - start
    print(f"  gate_file in a loop, no Dask: {seconds:7.3f} s, {len(paths) / seconds:6.0f} files/s")


def startup(args, specgate, program, tmp):
    out = os.path.join(tmp, "callgrind.out")
    r = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", program, "--version"],
                       capture_output=True, text=True, check=True)
    instructions = re.search(r"Collected : (\d+)", r.stderr).group(1)
    print(f"specgate --version: {int(instructions):,} instructions (callgrind), binary {os.path.getsize(program):,} bytes")


# Each door of the declared part, in a process of its own: input, output.
DECLARED_DOORS = {
    "names": "specgate.gate_file(IN, os.devnull)",
    "a file object": "specgate.gate_file(open(IN, 'rb'), open(os.devnull, 'wb'))",
    "a writer": "specgate.gate_file(IN, Writer())",
    "an fsspec URL": "specgate.gate_file(fsspec.open('file://' + IN, 'rb').open(), open(os.devnull, 'wb'))",
    "WavGate.finish": "w = specgate.WavGate(size=os.path.getsize(IN)); w.push(open(IN, 'rb').read())\n"
                      "for out, _ in w.finish_pieces(): pass",
}


def declared(args, specgate, program, tmp):
    import signal as signals
    infile = os.path.join(tmp, "declared.wav")
    write_wav(infile, signal(100_000 / RATE, 3))
    with open(infile, "r+b") as f:  # the header declares 0x7ff00000 bytes, the file holds 200 kB
        f.seek(40)
        f.write((0x7FF00000).to_bytes(4, "little"))
    prelude = ("import os, warnings, fsspec, specgate\n"
               "warnings.simplefilter('ignore')\n"
               f"IN = {infile!r}\n"
               "class Writer:\n    def write(self, data): return len(data)\n")
    print("a 200 kB file that declares 0x7ff00000 bytes: peak RSS, time; time to end after SIGINT at 1 s")
    for door, code in DECLARED_DOORS.items():
        start = time.perf_counter()
        child = subprocess.Popen([sys.executable, "-c", prelude + code], stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        child = subprocess.Popen([sys.executable, "-c", prelude + code], stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        sent = time.perf_counter()
        child.send_signal(signals.SIGINT)
        child.wait()
        print(f"  {door:<16} {usage.ru_maxrss / 1024:7.1f} MB {seconds:7.2f} s,"
              f" ended {1e3 * (time.perf_counter() - sent):6.1f} ms after SIGINT")


PARTS = {"memory": memory, "files": files, "dask": dask, "startup": startup, "declared": declared}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="a build folder configured with -DSPECGATE_PYTHON=ON")
    parser.add_argument("--part", choices=PARTS, action="append", help="what to run (default: all)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", type=int, default=500, help="how many one-second clips")
    args = parser.parse_args()
    # The Dask workers are processes of their own: they find it by PYTHONPATH.
    package = os.path.join(os.path.abspath(args.build), "python")
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [package, os.environ.get("PYTHONPATH")]))
    sys.path.insert(0, package)
    import specgate
    program = os.path.join(args.build, "specgate")
    for part in args.part or PARTS:
        with tempfile.TemporaryDirectory() as tmp:
            PARTS[part](args, specgate, program, tmp)


if __name__ == "__main__":
    main()
