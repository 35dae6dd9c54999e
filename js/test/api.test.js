// The package's face: its errors, its version, its codes, and what it does
// with the caller's arrays.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {packageDir, program, runProgram, sourceDir, workDir} from './native.js';
import {bytesOf, noise, wav, wavWithList} from './fixtures.js';

const specgate = await import(path.join(packageDir, 'index.js'));

test('the version is the project\'s and the program\'s, in the calls and in package.json', () => {
  const project = fs.readFileSync(path.join(sourceDir, 'CMakeLists.txt'), 'utf8').match(/project\(specgate VERSION (\S+)/)[1];
  assert.equal(specgate.version, project);
  assert.match(execFileSync(program, ['--version']).toString(), new RegExp(`\\b${project.replaceAll('.', '\\.')}\\b`));
  assert.equal(JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8')).version, project);
});

test('the error codes declared are the library\'s statuses', () => {
  const statuses = JSON.parse(fs.readFileSync(path.join(sourceDir, 'src/lib/statuses.json'), 'utf8'));
  const declarations = fs.readFileSync(path.join(packageDir, 'index.d.ts'), 'utf8');
  const union = declarations.match(/export type SpecgateErrorCode =([^;]*);/)[1];
  assert.deepEqual([...union.matchAll(/'([A-Z_]+)'/g)].map((m) => m[1]),
                   statuses.filter((s) => s.name !== 'OK').map((s) => s.name));
});

test('Web Audio\'s samples are refused with a conversion that reads them as the program does', async () => {
  const f32 = Float32Array.of(0.5, -1, 1, 1.5, -0.25, 1 / 32768, -0.9999);
  let message;
  for (const call of [() => specgate.gate(f32, 1), () => new specgate.Gate(1).push(f32)]) {
    assert.throws(call, (error) => {
      assert.equal(error.name, 'TypeError');
      message = error.message;
      return /not a Float32Array/.test(message);
    });
  }
  // The conversion the message gives, run as given: full scale is 32768,
  // clamped, as the program reads a 16-bit file made of the same audio.
  const given = message.slice(message.lastIndexOf(': ') + 2);
  const converted = new Function('f32', `return ${given};`)(f32);
  assert.deepEqual(converted, Int16Array.of(16384, -32768, 32767, 32767, -8192, 1, -32765));
  const native = await runProgram(writeTemp(wav(bytesOf(converted))), 1);
  assert.deepEqual(specgate.gate(converted, 1).gated, new Int16Array(native.wav.slice(44).buffer));
});

function writeTemp(bytes) {
  const name = path.join(workDir, `api-${Math.random().toString(36).slice(2)}.wav`);
  fs.writeFileSync(name, bytes);
  return name;
}

test('arguments of another type are refused, each named with its article', () => {
  const bytes = wav(bytesOf(noise(600, 100, 1)));
  const cases = [
    [() => specgate.gateWav(bytes.buffer, 1), /not an ArrayBuffer \(for an ArrayBuffer, pass new Uint8Array\(buffer\)\)/],
    [() => specgate.gateWav(new Int8Array(4), 1), /must be a Uint8Array of its bytes, not an Int8Array$/],
    [() => specgate.gateWav({}, 1), /not an object$/],
    [() => specgate.gate([1, 2, 3], 1), /samples must be an Int16Array, not an Array$/],
    [() => specgate.gate(new Uint16Array(3), 1), /not a Uint16Array$/],
    [() => specgate.gate(null, 1), /not null$/],
    [() => new specgate.WavGate(1).push('RIFF'), /not a string$/],
    [() => specgate.gateWav(bytes, 1, null), /options must be an object, not null$/],
    [() => specgate.gateWav(bytes, 1, 'take.wav'), /options must be an object, not a string$/],
    [() => specgate.gateWav(bytes, 1, {name: 3}), /name must be the input's name, a string, not a number$/],
    [() => new specgate.WavGate(1, {name: null}), /name must .* not null$/],
    [() => new specgate.WavGate(1, {size: '100'}), /size must be the file's length in bytes, a number, not a string$/],
    [() => specgate.checkHeader(bytes, {size: 10n}), /not a bigint$/],
    [() => new specgate.Gate('2'), /redparam must be a number, not a string$/],
    [() => specgate.gate(new Int16Array(1), 2n), /not a bigint$/],
    [() => specgate.peakLines('abc'), /peaks must be a Float64Array or an array of numbers, not a string$/],
    [() => specgate.peakLines(5), /not a number$/],
    [() => specgate.peakLines([1, '2']), /peaks must be numbers, not a string at 1$/],
    [() => new specgate.WavGate(1).finish('all'), /onPiece must be a function, not a string$/],
  ];
  for (const [call, message] of cases)
    assert.throws(call, {name: 'TypeError', message}, String(call));
  // A Node Buffer is a Uint8Array, and taken as one.
  assert.deepEqual(specgate.gateWav(Buffer.from(bytes), 1).wav, specgate.gateWav(bytes, 1).wav);
});

test('sizes out of range are refused; redparam left out is the program\'s 1', () => {
  const samples = noise(1000, 3000, 2);
  const cases = [
    [() => new specgate.WavGate(1, {size: -1}), /size must be the file's length in bytes, a whole number of 0 or more, not -1/],
    [() => new specgate.WavGate(1, {size: 1.5}), /not 1\.5/],
    [() => new specgate.WavGate(1).finishPieces(100).next(), /a piece must hold at least 512 samples, not 100/],
  ];
  for (const [call, message] of cases)
    assert.throws(call, {name: 'RangeError', message}, String(call));
  assert.deepEqual(specgate.gate(samples), specgate.gate(samples, 1));
});

test('a detached buffer is refused, not taken as empty', () => {
  const detached = (Type, length) => {
    const array = new Type(length);
    structuredClone(array.buffer, {transfer: [array.buffer]});
    return array;
  };
  const stream = new specgate.Gate(1);
  const wavStream = new specgate.WavGate(1);
  const cases = [
    () => specgate.gate(detached(Int16Array, 600), 1),
    () => stream.push(detached(Int16Array, 600)),
    () => specgate.gateWav(detached(Uint8Array, 100), 1),
    () => wavStream.push(detached(Uint8Array, 100)),
    () => specgate.checkHeader(detached(Uint8Array, 44)),
    () => specgate.peakLines(detached(Float64Array, 3)),
  ];
  for (const call of cases)
    assert.throws(call, {name: 'TypeError', message: /whose buffer is detached \(transferred to a worker or elsewhere\)/},
                  String(call));
  // Empty arrays are empty inputs, as ever.
  assert.deepEqual(specgate.gate(new Int16Array(0), 1), {gated: new Int16Array(0), peaks: new Float64Array(0)});
  assert.equal(specgate.peakLines(new Float64Array(0)), '');
});

test('a WAV file shorter than a header: the program\'s message, naming the input', async () => {
  const folder = fs.mkdtempSync(path.join(workDir, 'short-'));
  fs.writeFileSync(path.join(folder, 'take one.wav'), new Uint8Array(43));
  const shown = execFileSync('sh', ['-c', `'${program}' 'take one.wav' out.wav 1 2>&1 >/dev/null; true`], {cwd: folder})
    .toString().trimEnd();
  const expected = {name: 'SpecgateError', code: 'SHORT_HEADER', message: shown};
  assert.equal(shown, 'Input is shorter than a WAV header: take one.wav');
  for (const length of [0, 43]) {
    assert.throws(() => specgate.gateWav(new Uint8Array(length), 1, {name: 'take one.wav'}), expected);
    assert.throws(() => specgate.checkHeader(new Uint8Array(length), {name: 'take one.wav'}), expected);
    const stream = new specgate.WavGate(1, {name: 'take one.wav'});
    assert.equal(stream.push(new Uint8Array(length)).wav.length, 0);
    assert.equal(stream.header, null);
    assert.throws(() => stream.finish(), expected);
  }
  // 44 bytes are a whole header, of no samples.
  const header = wav(new Uint8Array(0));
  assert.equal(specgate.checkHeader(header).header.declared, 0);
  assert.deepEqual(specgate.gateWav(header, 1).wav, header);
});

test('gateWav leaves the caller\'s bytes as they were, run after run', () => {
  const bytes = wav(bytesOf(noise(3000, 20000, 3)));
  const copy = bytes.slice();
  const first = specgate.gateWav(bytes, 2);
  const second = specgate.gateWav(bytes, 2);
  assert.deepEqual(bytes, copy);
  assert.deepEqual(second, first);
});

test('a freed or finished gate refuses further use; free may be called again; Symbol.dispose frees', () => {
  const g = new specgate.Gate(1);
  g.push(noise(700, 100, 4));
  assert.equal(g.pending, 188);
  g.free();
  g.free();
  for (const call of [() => g.push(new Int16Array(1)), () => g.finish(), () => g.pending])
    assert.throws(call, {name: 'TypeError', message: 'this Gate has been freed'});
  const w = new specgate.WavGate(1);
  w.push(wav(new Uint8Array(0)));
  w.finish();
  for (const call of [() => w.push(new Uint8Array(1)), () => w.finish(), () => w.header, () => [...w.finishPieces()]])
    assert.throws(call, {name: 'TypeError', message: 'this WavGate has finished or been freed'});
  // What `using` calls at the end of its block (Node 20 has the symbol, not
  // yet the syntax; TypeScript compiles it: pack.test.js).
  const scoped = [new specgate.WavGate(1), new specgate.Gate(1)];
  for (const gate of scoped)
    gate[Symbol.dispose]();
  assert.throws(() => scoped[0].push(new Uint8Array(1)), /this WavGate has finished or been freed/);
  assert.throws(() => scoped[1].push(new Int16Array(1)), /this Gate has been freed/);
});

test('options that no call takes are refused, each named', () => {
  const bytes = wav(bytesOf(noise(600, 100, 5)));
  const calls = {
    gateWav: () => specgate.gateWav(bytes, 1, {nmae: 'take.wav'}),
    checkHeader: () => specgate.checkHeader(bytes, {name: 'take.wav', sise: bytes.length}),
    WavGate: () => new specgate.WavGate(1, {size: bytes.length, redparam: 2}),
  };
  const unknown = {gateWav: 'nmae', checkHeader: 'sise', WavGate: 'redparam'};
  for (const [call, run] of Object.entries(calls))
    assert.throws(run, {name: 'TypeError', message: new RegExp(`^${call} takes no option "${unknown[call]}" \\(its options: name`)}, call);
  // gateWav takes the length from the bytes themselves.
  assert.throws(() => specgate.gateWav(bytes, 1, {size: 3}), /gateWav takes no option "size" \(its options: name\)/);
});

test('gates in use at once keep their own streams and redparams', () => {
  const a = noise(2000, 5000, 5);
  const b = noise(2000, 5000, 6);
  const ga = new specgate.Gate(1);
  const gb = new specgate.Gate(3);
  const outA = [ga.push(a.subarray(0, 700)), gb.push(b.subarray(0, 300)), ga.push(a.subarray(700)), gb.push(b.subarray(300))];
  const wholeB = specgate.gate(b, 3);
  const lastA = ga.finish();
  const lastB = gb.finish();
  assert.deepEqual(Int16Array.from([...outA[0].gated, ...outA[2].gated, ...lastA.gated]), specgate.gate(a, 1).gated);
  assert.deepEqual(Int16Array.from([...outA[1].gated, ...outA[3].gated, ...lastB.gated]), wholeB.gated);
});

test('init() in Node: already started, the same promise each time', async () => {
  assert.equal(specgate.init(), specgate.init());
  await specgate.init();
});

test('peakLines takes arrays of numbers', () => {
  assert.equal(specgate.peakLines([0, 1, 10.5, 123456789, 1e-7]), '0\n1\n10.5\n1.23457e+08\n1e-07\n');
  assert.equal(specgate.peakLines(Float64Array.of(2.5)), '2.5\n');
  assert.equal(specgate.peakLines([]), '');
});

test('the header\'s findings and the run\'s report, from the library', () => {
  const samples = bytesOf(noise(3000, 3000, 7));
  const withSize = (bytes, size) => {
    const copy = bytes.slice();
    new DataView(copy.buffer).setUint32(40, size, true);
    return copy;
  };
  const none = {riffId: false, waveId: false, fmtId: false, fmtSize: false, formatTag: false, bits: false, dataId: false};
  const sizeNone = {streaming: false, twoGiBOrMore: false, moreThanFile: false, lessThanFile: false};
  const cases = [
    {bytes: wav(samples), header: {canonical: true, differences: none, dataSizeFindings: sizeNone, declared: 3000}},
    {bytes: wavWithList(samples), header: {canonical: false, differences: {...none, dataId: true}, dataId: 'LIST',
                                           dataSizeFindings: {...sizeNone, lessThanFile: true}}},
    {bytes: wav(samples, 0x7ffff000), header: {dataSizeFindings: {...sizeNone, streaming: true, moreThanFile: true},
                                                 dataSize: 0x7ffff000, declared: 0x7ffff000 / 2}},
    {bytes: withSize(wav(samples), 0x90000000), header: {declared: 0, dataSizeFindings: {...sizeNone, twoGiBOrMore: true,
                                                                                           lessThanFile: true}},
     report: {blocks: 0, declared: 0, missing: 0}},
    {bytes: wav(samples, 9001), header: {declared: 4500}, report: {blocks: 9, declared: 4500, missing: 1500}},
  ];
  for (const {bytes, header, report} of cases) {
    const checked = specgate.checkHeader(bytes, {size: bytes.length});
    const found = checked.header;
    assert.equal(checked.outputBytes, 44 + 2 * found.declared);
    assert.deepEqual(found.bytes, bytes.subarray(0, 44));
    assert.equal(found.samplesInFile, Math.floor((bytes.length - 44) / 2));
    assert.equal(found.channels, 1);
    assert.equal(found.sampleRate, 44100);
    for (const [key, value] of Object.entries(header))
      assert.deepEqual(found[key], value, key);
    const run = specgate.gateWav(bytes, 1);
    assert.deepEqual(run.header, found);
    for (const [key, value] of Object.entries(report ?? {}))
      assert.equal(run.report[key], value, key);
  }
  assert.equal(specgate.checkHeader(wav(samples)).header.samplesInFile, -1);
  const square = Int16Array.from({length: 2048}, (_, i) => (i % 512 < 256 ? 32767 : -32767));
  assert.ok(specgate.gateWav(wav(bytesOf(square)), 10).report.clipped > 0);
});

test('what onPiece throws, finish throws as it was thrown, and the WavGate is ended; free() in onPiece does no harm', () => {
  // The header declares three megabytes more than the file holds: pieces
  // made inside the library's finish, and the last one after it.
  const bytes = wav(bytesOf(noise(1000, 3000, 14)), 2 * 1600000);
  const before = specgate.gateWav(bytes, 1);
  const started = () => {
    const gate = new specgate.WavGate(1, {size: bytes.length});
    gate.push(bytes);
    return gate;
  };
  const run = (onPiece) => {
    const gate = started();
    const pieces = [];
    const result = gate.finish((piece) => {
      pieces.push(piece);
      onPiece(gate, pieces.length);
    });
    return {gate, pieces, result};
  };
  const whole = run(() => {});
  const count = whole.pieces.length;
  assert.ok(count >= 3);
  const mine = new Error('the writer is full');
  const nested = /push and finish cannot be called from within the WavGate's own onPiece/;
  const cases = [
    ['an Error, in the first piece', (gate, n) => { if (n === 1) throw mine; }, (error) => error === mine],
    ['an Error, in the last piece', (gate, n) => { if (n === count) throw mine; }, (error) => error === mine],
    ['a string, in the second piece', (gate, n) => { if (n === 2) throw 'stop'; }, (error) => error === 'stop'],
    ['a push of its own', (gate) => gate.push(new Uint8Array(1)), nested],
    ['a finish of its own', (gate) => gate.finish(), nested],
  ];
  for (const [name, onPiece, thrown] of cases) {
    let gate;
    assert.throws(() => run((g, n) => onPiece(gate = g, n)), thrown, name);
    for (const call of [() => gate.push(new Uint8Array(1)), () => gate.finish(), () => gate.header])
      assert.throws(call, /this WavGate has finished or been freed/, name);
  }
  const freed = run((gate) => gate.free());
  assert.deepEqual(freed.pieces, whole.pieces);
  assert.deepEqual(freed.result, whole.result);
  assert.throws(() => freed.gate.push(new Uint8Array(1)), /this WavGate has finished or been freed/);
  // The package goes on as before.
  assert.deepEqual(specgate.gateWav(bytes, 1), before);
});

test('finishPieces makes each piece as it is asked for, and one left before its end frees the WavGate', () => {
  const declared = 8 << 20;  // 8 MiB of zeros that the file lacks
  const bytes = wav(bytesOf(noise(1000, 8000, 5)), declared);
  const whole = specgate.gateWav(bytes, 1);
  const wavGate = new specgate.WavGate(1, {size: bytes.length});
  const parts = [wavGate.push(bytes).wav];
  const pieces = wavGate.finishPieces(1 << 18);
  for (let i = 0; i < 3; ++i) {
    const {value, done} = pieces.next();
    assert.ok(!done && value.wav.length === 1 << 19 && value.report === undefined);
    parts.push(value.wav);
    // The rest is still to be made: the gate lives on between pieces.
    assert.equal(wavGate.outputBytes, 44 + declared);
  }
  for (const piece of pieces)
    parts.push(piece.wav);
  assert.ok(Buffer.concat(parts).equals(Buffer.from(whole.wav)));
  const left = new specgate.WavGate(1, {size: bytes.length});
  left.push(bytes);
  const early = left.finishPieces();
  early.next();
  early.return();
  assert.throws(() => left.outputBytes, /finished or been freed/);
});
