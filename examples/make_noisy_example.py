#!/usr/bin/env python3
"""Writes examples/noisy.wav: five seconds of 16 kHz mono, a few notes that
swell and fade, with gaps between them, over a steady bed of hiss."""

import math
import random
import struct
import sys
from pathlib import Path

RATE = 16000
SECONDS = 5
HISS = 0.02  # standard deviation, as a fraction of full scale

# (start s, length s, frequency Hz, peak amplitude)
NOTES = [
    (0.2, 0.9, 440.0, 0.30),
    (1.3, 0.7, 659.3, 0.12),
    (2.2, 1.0, 523.3, 0.05),
    (3.4, 1.2, 880.0, 0.20),
]


def sample(t, rng):
    value = rng.gauss(0.0, HISS)
    for start, length, freq, amp in NOTES:
        if start <= t < start + length:
            envelope = math.sin(math.pi * (t - start) / length)
            value += amp * envelope * math.sin(2 * math.pi * freq * t)
    return max(-32768, min(32767, round(value * 32768)))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("noisy.wav")
    rng = random.Random(2026)
    samples = [sample(i / RATE, rng) for i in range(RATE * SECONDS)]
    data = struct.pack("<%dh" % len(samples), *samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 1,
                         RATE, RATE * 2, 2, 16, b"data", len(data))
    out.write_bytes(header + data)


if __name__ == "__main__":
    main()
