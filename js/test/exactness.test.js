// The WebAssembly gate against the native program and library, bit for bit:
// gated bytes, peak lines and the peaks' doubles, on a table of inputs, and
// the streaming calls in random chunkings against one whole call.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';

import {bitsOf, nativePeakBits, packageDir, runProgram, sourceDir, writeInput} from './native.js';
import {bytesOf, noise, random, wav, wavWithList, wavWithLongFormat} from './fixtures.js';

const specgate = await import(path.join(packageDir, 'index.js'));

function square(blocks, high, low, half) {
  return Int16Array.from({length: blocks * 512}, (_, i) => (Math.floor(i / half) % 2 === 0 ? high : low));
}

function constant(count, value) {
  return new Int16Array(count).fill(value);
}

function joined(...arrays) {
  const out = new Int16Array(arrays.reduce((n, a) => n + a.length, 0));
  let at = 0;
  for (const a of arrays) {
    out.set(a, at);
    at += a.length;
  }
  return out;
}

// One block each of noise at several levels, tones, an impulse, silence,
// full scale and sparse spikes: the kinds that take the loops' every path
// (few or many bins kept, none, clipping).
function kindsOfBlocks() {
  const block = (f) => Int16Array.from({length: 512}, (_, i) => Math.max(-32768, Math.min(32767, Math.round(f(i)))));
  const next = random(99);
  return joined(
    noise(512, 30, 20), noise(512, 3000, 21), noise(512, 32767, 22),
    block((i) => 20000 * Math.sin(2 * Math.PI * 5 * i / 512)),
    block((i) => 9000 * Math.sin(2 * Math.PI * 37.3 * i / 512) + 4000 * Math.cos(2 * Math.PI * 200 * i / 512)),
    block((i) => (i === 100 ? 32767 : 0)), new Int16Array(512), block(() => -32768), block(() => 32767),
    block(() => (next() < 0.02 ? (next() < 0.5 ? -32768 : 32767) : 0)));
}

const example = new Uint8Array(fs.readFileSync(path.join(sourceDir, 'examples/noisy.wav')));

// name, the file's bytes, the redparams to run it at.
const files = [
  ['the example', example, [0.5, 1, 2, 4]],
  // A block of 640s has bin 0 at exactly 640 * 512 / 32768 = 10: the
  // threshold of redparam 1, which keeps it (cleared only below).
  ['threshold ties', wav(bytesOf(joined(constant(512, 640), constant(512, 639), constant(512, 641),
                                        constant(512, -640), constant(300, 640)))), [1, 0.999999, 1.000001, 0, -1]],
  ['clipping at full scale', wav(bytesOf(joined(square(4, 32767, -32768, 64), square(2, 32767, -32768, 1),
                                                noise(2048, 32768, 7)))), [0.01, 20, 300]],
  ['no samples', wav(new Uint8Array(0)), [1]],
  ['one sample', wav(bytesOf(noise(1, 20000, 1))), [1]],
  ['a short last block of 511', wav(bytesOf(noise(511, 3000, 2))), [1]],
  ['a short last block of 1', wav(bytesOf(noise(513, 3000, 3))), [1]],
  ['a short last block of 511 after a whole one', wav(bytesOf(noise(1023, 3000, 4))), [0.5]],
  ['an 18-byte fmt chunk', wavWithLongFormat(bytesOf(noise(100, 8000, 5))), [1]],
  ["ffmpeg's LIST chunk", wavWithList(bytesOf(noise(3000, 8000, 6))), [1]],
  ['more declared than the file holds, ending in half a sample',
   wav(new Uint8Array([...bytesOf(noise(1500, 8000, 8)), 0x81]), 20000), [1]],
  ['an odd data size, with more bytes than it declares', wav(bytesOf(noise(2000, 8000, 9)), 2001), [1]],
  ['a negative size, 0x80000000', wav(bytesOf(noise(600, 8000, 10)), 0x80000000), [1]],
  ['a negative size, 0xffffffff', wav(bytesOf(noise(600, 8000, 11)), 0xffffffff), [1]],
  ['a negative size, -2', wav(bytesOf(noise(600, 8000, 12)), -2), [1]],
  ['exactly 44 bytes, size 0', wav(new Uint8Array(0), 0), [1]],
  ['exactly 44 bytes, size 1000', wav(new Uint8Array(0), 1000), [1]],
];

// WavGate over the bytes in pieces of next() bytes; the rest by finish, or
// by finishPieces of `pieceSamples`.
function streamed(bytes, redparam, next, pieceSamples) {
  const wavGate = new specgate.WavGate(redparam, {size: bytes.length});
  const parts = [];
  const peaks = [];
  const take = (out) => {
    parts.push(out.wav);
    peaks.push(...out.peaks);
  };
  for (let at = 0; at < bytes.length;) {
    const n = next();
    take(wavGate.push(bytes.subarray(at, at + n)));
    at += n;
    // What the run still takes is what the file holds past here, up to its
    // declared end.
    const pushed = Math.min(at, bytes.length);
    const wanted = wavGate.header === null ? 44 - pushed : 44 + 2 * wavGate.header.declared - pushed;
    assert.equal(wavGate.bytesWanted, Math.max(0, wanted));
  }
  const outputBytes = wavGate.outputBytes;
  if (pieceSamples === undefined) {
    take(wavGate.finish());
  } else {
    for (const piece of wavGate.finishPieces(pieceSamples)) {
      assert.ok(piece.wav.length <= 2 * pieceSamples);
      take(piece);
    }
  }
  const wav = new Uint8Array(Buffer.concat(parts));
  assert.equal(outputBytes, wav.length);
  return {wav, peaks};
}

// Pieces about the header's end and the blocks' edges.
const chunkings = [1, 43, 44, 45, 511, 512, 513, 1025];

describe('gateWav gives the program\'s bytes, lines and peaks', () => {
  for (const [name, bytes, redparams] of files) {
    for (const redparam of redparams) {
      test(`${name}, redparam ${redparam}`, async () => {
        const input = writeInput(bytes);
        const native = await runProgram(input, redparam);
        assert.equal(native.status, 0, native.stderr);
        const wasm = specgate.gateWav(bytes, redparam);
        assert.ok(Buffer.from(wasm.wav).equals(Buffer.from(native.wav)), 'gated bytes differ');
        assert.equal(specgate.peakLines(wasm.peaks), native.lines);
        assert.deepEqual(bitsOf(wasm.peaks), nativePeakBits(input, redparam));

        const next = random(bytes.length);
        const inPieces = streamed(bytes, redparam, () => Math.floor(next() * 3000), 512 * (1 + bytes.length % 3));
        assert.ok(Buffer.from(inPieces.wav).equals(Buffer.from(native.wav)), 'WavGate\'s bytes differ');
        assert.deepEqual(bitsOf(inPieces.peaks), bitsOf(wasm.peaks));
        for (const size of chunkings) {
          const fixed = streamed(bytes, redparam, () => size);
          assert.ok(Buffer.from(fixed.wav).equals(Buffer.from(native.wav)), `pieces of ${size}: WavGate's bytes differ`);
          assert.deepEqual(bitsOf(fixed.peaks), bitsOf(wasm.peaks), `pieces of ${size}`);
        }
      });
    }
  }
});

describe('gate and Gate give the program\'s samples and peaks', () => {
  const signals = [
    ['the example\'s samples', new Int16Array(example.slice(44).buffer), 2],
    ['clipping at full scale', joined(square(3, 32767, -32768, 32), noise(1000, 32768, 14)), 20],
    ['a short last block', noise(5 * 512 + 77, 5000, 15), 1],
    ['blocks of every kind, dense', kindsOfBlocks(), 0.05],
    ['blocks of every kind', kindsOfBlocks(), 1],
    ['blocks of every kind, sparse', kindsOfBlocks(), 5],
  ];
  for (const [name, samples, redparam] of signals) {
    test(name, async () => {
      const input = writeInput(wav(bytesOf(samples)));
      const native = await runProgram(input, redparam);
      const whole = specgate.gate(samples, redparam);
      assert.ok(Buffer.from(bytesOf(whole.gated)).equals(Buffer.from(native.wav.subarray(44))));
      assert.deepEqual(bitsOf(whole.peaks), nativePeakBits(input, redparam));

      // Chunkings of every kind: empty pushes, single samples, pieces across
      // block edges, pieces of several blocks.
      for (const seed of [1, 2, 3]) {
        const next = random(seed);
        const g = new specgate.Gate(redparam);
        const gated = [];
        const peaks = [];
        for (let at = 0; at < samples.length;) {
          const n = [0, 1, 511, 512, 513][Math.floor(next() * 5)] + Math.floor(next() * (seed * 700));
          const out = g.push(samples.subarray(at, at + n));
          assert.equal(out.gated.length, 512 * out.peaks.length);
          gated.push(...out.gated);
          peaks.push(...out.peaks);
          at += n;
        }
        const last = g.finish();
        gated.push(...last.gated);
        peaks.push(...last.peaks);
        g.free();
        assert.deepEqual(Int16Array.from(gated), whole.gated, `seed ${seed}`);
        assert.deepEqual(bitsOf(peaks), bitsOf(whole.peaks), `seed ${seed}`);
      }
    });
  }
});

// One rule for redparam in every door: each value that atof gives the
// program is a number here, and gives the program's bytes, lines and
// peaks (NaN, 0 and negatives clear nothing, Infinity everything).
test('every redparam the program takes gives the program\'s result', async () => {
  const samples = noise(1500, 3000, 35);
  const bytes = wav(bytesOf(samples));
  const input = writeInput(bytes);
  const table = [['nan', NaN], ['inf', Infinity], ['-inf', -Infinity], ['0', 0], ['-0', -0], ['1e400', 1e400],
                 ['1e-310', 1e-310], ['-1', -1]];
  const silence = new Int16Array(samples.length);
  for (const [text, redparam] of table) {
    const native = await runProgram(input, text);
    assert.equal(native.status, 0, native.stderr);
    const wasm = specgate.gateWav(bytes, redparam);
    assert.ok(Buffer.from(wasm.wav).equals(Buffer.from(native.wav)), `${text}: gated bytes differ`);
    assert.equal(specgate.peakLines(wasm.peaks), native.lines, text);
    const {gated} = specgate.gate(samples, redparam);
    assert.ok(Buffer.from(bytesOf(gated)).equals(Buffer.from(native.wav.subarray(44))), text);
    assert.deepEqual(gated, redparam === Infinity ? silence : samples, text);
  }
});
