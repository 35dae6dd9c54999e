// A header with a streaming placeholder for its size (0x7ffff000, as sox
// and espeak-ng write to a pipe) makes the program write about a gigabyte of
// samples: WavGate, its finish in pieces, against the program, by digest. In a file of
// its own, so that it runs beside the other tests.
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import path from 'node:path';
import {test} from 'node:test';

import {packageDir, runProgram, writeInput} from './native.js';
import {bytesOf, noise, wav} from './fixtures.js';

const specgate = await import(path.join(packageDir, 'index.js'));

test('a streaming size, 0x7ffff000: a gigabyte of zeros after the samples', async () => {
  const bytes = wav(bytesOf(noise(1000, 8000, 13)), 0x7ffff000);
  const input = writeInput(bytes);
  const native = await runProgram(input, 1, {digest: true});
  assert.equal(native.status, 0, native.stderr);
  const wavGate = new specgate.WavGate(1, {size: bytes.length, name: input});
  const hash = createHash('sha256');
  const peaks = [];
  const take = (piece) => {
    hash.update(piece.wav);
    for (const p of piece.peaks)
      peaks.push(p);
  };
  take(wavGate.push(bytes));
  // The gigabyte handed over as it is made, a megabyte or so at a time.
  let pieces = 0;
  const last = wavGate.finish((piece) => {
    assert.ok(piece.wav.length <= (1 << 20) + 1024);
    take(piece);
    ++pieces;
  });
  take(last);
  const {warnings} = last;
  assert.ok(pieces > 1000);
  assert.equal(hash.digest('hex'), native.wav);
  assert.equal(specgate.peakLines(peaks), native.lines);
  assert.equal(peaks.length, Math.ceil(0x7ffff000 / 2 / 512));
  // Said once, as the program says it, at the end of the pieces.
  assert.equal(warnings.length, 2);
  assert.match(warnings[0].text, /^.* declares a data size of 0x7ffff000, which programs write when they stream/);
});

