#!/usr/bin/env python3
"""End-to-end benchmark: times specgate beside the plain reference
implementation, the same gate on FFTW (when built) and an I/O floor that only
reads, prints and writes, on one long deterministic test signal. The programs
run interleaved, round after round, so that a change in the machine's speed
touches all of them alike; the best round of each counts.

    cmake -S . -B build-bench -G Ninja -DSPECGATE_BENCH=ON
    cmake --build build-bench
    python3 bench/run.py build-bench [--minutes 10] [--rounds 5]
"""

import argparse
import array
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

RATE = 44100


def write_signal(path, minutes, kind):
    """Mono, 16-bit. "mixed": a tone that comes and goes over hiss, so that
    about half the blocks are gated to silence. "dense": loud noise in every
    block, so that every block keeps bins and needs the inverse transform."""
    rng = random.Random(12345)
    count = int(minutes * 60 * RATE)
    samples = array.array("h", bytes(2 * count))
    for i in range(count):
        t = i / RATE
        if kind == "dense":
            value = rng.gauss(0.0, 0.3)
        else:
            value = 0.25 * math.sin(2 * math.pi * 440 * t) * max(0.0, math.sin(2 * math.pi * 0.1 * t))
            value += rng.gauss(0.0, 0.02)
        samples[i] = max(-32768, min(32767, int(32768 * value)))
    data = samples.tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 1,
                         RATE, 2 * RATE, 2, 16, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)
    return count


def run_once(command, infile, outfile, peaks, rss_file):
    """Wall time and peak RSS (KiB) of one run. GNU time reports the RSS: a
    child forked from this Python process would count Python's own pages.
    The previous run's outputs are removed and written back first, so that no
    program pays for emptying or flushing the files of the one before it."""
    for path in (outfile, peaks):
        if os.path.exists(path):
            os.remove(path)
    os.sync()
    with open(peaks, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", rss_file, *command, infile, outfile, "1"],
                                 stdout=out)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(command)} failed with status {status}")
    with open(rss_file) as f:
        return elapsed, int(f.read().split()[-1])


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--write-signal":
        write_signal(sys.argv[2], float(sys.argv[3]), sys.argv[4])
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder configured with -DSPECGATE_BENCH=ON")
    parser.add_argument("--minutes", type=float, default=10.0, help="length of the test signal")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--signal", choices=["mixed", "dense"], default="mixed")
    args = parser.parse_args()

    unit = os.path.join(args.build, "bench", "specgate_unit")
    programs = {
        "specgate": [os.path.join(args.build, "specgate")],
        "sse2 only": [unit, "sse2"],
        "portable": [unit, "portable"],
        "reference": [os.path.join(args.build, "bench", "specgate_reference")],
        "fftw": [os.path.join(args.build, "bench", "specgate_fftw")],
        "io floor": [os.path.join(args.build, "bench", "specgate_copy")],
    }
    programs = {name: command for name, command in programs.items() if os.path.exists(command[0])}

    with tempfile.TemporaryDirectory() as tmp:
        infile = os.path.join(tmp, "in.wav")
        # Written by a child, so that no program forked from here inherits
        # (and reports as its own peak RSS) the memory that made the signal.
        subprocess.run([sys.executable, __file__, "--write-signal", infile, str(args.minutes), args.signal],
                       check=True)
        samples = (os.path.getsize(infile) - 44) // 2
        blocks = math.ceil(samples / 512)
        best = {name: math.inf for name in programs}
        rss = {name: 0 for name in programs}
        for _ in range(args.rounds):
            for name, command in programs.items():
                elapsed, kib = run_once(command, infile, os.path.join(tmp, "out.wav"), os.path.join(tmp, "peaks.txt"),
                                        os.path.join(tmp, "rss.txt"))
                best[name] = min(best[name], elapsed)
                rss[name] = max(rss[name], kib)

        print(f"{args.minutes:g} min of 44.1 kHz mono, {args.signal} signal: {blocks} blocks, "
              f"best of {args.rounds} interleaved rounds")
        print(f"{'program':<10} {'seconds':>8} {'ns/block':>9} {'peak RSS':>10} {'reference / it':>15}")
        for name in programs:
            ratio = best["reference"] / best[name] if "reference" in best else math.nan
            print(f"{name:<10} {best[name]:8.3f} {1e9 * best[name] / blocks:9.0f} {rss[name]:7d} KiB {ratio:14.2f}x")
        if "fftw" in best:
            print(f"specgate vs fftw: {best['fftw'] / best['specgate']:.2f}x faster")


if __name__ == "__main__":
    main()
