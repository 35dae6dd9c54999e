// The package's face: its errors, its version, and what it does with the
// caller's arrays and its own wasm memory.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {packageDir, sourceDir} from './native.js';
import {bytesOf, noise, wav} from './fixtures.js';

const specgate = await import(path.join(packageDir, 'index.js'));

test('the version is the project\'s, in the library and in package.json', () => {
  const project = fs.readFileSync(path.join(sourceDir, 'CMakeLists.txt'), 'utf8').match(/project\(specgate VERSION (\S+)/)[1];
  assert.equal(specgate.version, project);
  assert.equal(JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8')).version, project);
});

test('samples of another type are refused, Web Audio\'s with the conversion', () => {
  const f32 = new Float32Array([0.5, -1, 1]);
  for (const call of [() => specgate.gate(f32, 1), () => new specgate.Gate(1).push(f32)])
    assert.throws(call, {name: 'TypeError', message: /not a Float32Array.*Int16Array\.from\(f32, x => Math\.max\(-32768, Math\.min\(32767, Math\.round\(x \* 32768\)\)\)\)/});
  // The conversion given is the program's reading of such audio: full scale
  // is 32768, clamped.
  const converted = Int16Array.from(f32, x => Math.max(-32768, Math.min(32767, Math.round(x * 32768))));
  assert.deepEqual(converted, Int16Array.of(16384, -32768, 32767));
  for (const wrong of [[1, 2, 3], new Uint16Array(3), new Int32Array(3), null, undefined])
    assert.throws(() => specgate.gate(wrong, 1), {name: 'TypeError', message: /samples must be an Int16Array/});
});

test('WAV bytes of another type are refused', () => {
  const bytes = wav(bytesOf(noise(600, 100, 1)));
  assert.throws(() => specgate.gateWav(bytes.buffer, 1), {name: 'TypeError', message: /new Uint8Array\(buffer\)/});
  assert.throws(() => specgate.gateWav(new Int16Array(bytes.buffer), 1), {name: 'TypeError'});
  assert.throws(() => new specgate.WavGate(1).push('RIFF'), {name: 'TypeError'});
  // A Node Buffer is a Uint8Array, and taken as one.
  assert.deepEqual(specgate.gateWav(Buffer.from(bytes), 1).wav, specgate.gateWav(bytes, 1).wav);
});

test('redparam must be a finite number; left out, it is the program\'s 1', () => {
  const samples = noise(1000, 3000, 2);
  for (const bad of [NaN, Infinity, -Infinity])
    assert.throws(() => specgate.gate(samples, bad), {name: 'RangeError', message: /redparam must be a finite number/});
  for (const bad of ['2', null, 2n])
    assert.throws(() => new specgate.Gate(bad), {name: 'TypeError', message: /redparam must be a finite number/});
  assert.throws(() => specgate.gateWav(wav(new Uint8Array(0)), NaN), {name: 'RangeError'});
  assert.deepEqual(specgate.gate(samples), specgate.gate(samples, 1));
});

test('a WAV file shorter than a header is refused with its length', () => {
  assert.throws(() => specgate.gateWav(new Uint8Array(43), 1),
                {name: 'SpecgateError', code: 'SHORT_HEADER', message: /shorter than a WAV header: 43 bytes/});
});

test('gateWav leaves the caller\'s bytes as they were, run after run', () => {
  const bytes = wav(bytesOf(noise(3000, 20000, 3)));
  const copy = bytes.slice();
  const first = specgate.gateWav(bytes, 2);
  const second = specgate.gateWav(bytes, 2);
  assert.deepEqual(bytes, copy);
  assert.deepEqual(second, first);
});

test('a freed gate refuses further use; free may be called again', () => {
  const g = new specgate.Gate(1);
  g.push(noise(700, 100, 4));
  assert.equal(g.pending, 188);
  g.free();
  g.free();
  assert.throws(() => g.push(new Int16Array(1)), /freed/);
  assert.throws(() => g.finish(), /freed/);
  const w = new specgate.WavGate(1);
  w.push(wav(new Uint8Array(0)));
  w.finish();
  assert.throws(() => w.push(new Uint8Array(1)), /finished or been freed/);
});

test('gates in use at once keep their own streams', () => {
  const a = noise(2000, 5000, 5);
  const b = noise(2000, 5000, 6);
  const ga = new specgate.Gate(1);
  const gb = new specgate.Gate(3);
  const outA = [ga.push(a.subarray(0, 700)), gb.push(b.subarray(0, 300)), ga.push(a.subarray(700)), gb.push(b.subarray(300))];
  const lastA = ga.finish();
  const lastB = gb.finish();
  assert.deepEqual(Int16Array.from([...outA[0].gated, ...outA[2].gated, ...lastA.gated]), specgate.gate(a, 1).gated);
  assert.deepEqual(Int16Array.from([...outA[1].gated, ...outA[3].gated, ...lastB.gated]), specgate.gate(b, 3).gated);
});

test('peakLines takes any array of numbers', () => {
  assert.equal(specgate.peakLines([0, 1, 10.5, 123456789, 1e-7]), '0\n1\n10.5\n1.23457e+08\n1e-07\n');
  assert.equal(specgate.peakLines(new Float64Array(0)), '');
});
