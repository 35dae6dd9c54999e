// gateWav and WavGate warn as the program warns a person at a terminal: the
// same findings, in the same words, naming the input as it was named.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {bytesOf, noise, wav, wavWithList, wavWithLongFormat} from './fixtures.js';
import {packageDir, program, workDir} from './native.js';

const {checkHeader, gateWav, WavGate} = await import(path.join(packageDir, 'index.js'));

const PREFIX = 'specgate: warning: ';

// The program's warning lines, with standard error on a terminal (script
// gives it one) and the input named `name` in a folder of its own.
function programWarnings(bytes, name, redparam) {
  const folder = fs.mkdtempSync(path.join(workDir, 'warnings-'));
  fs.writeFileSync(path.join(folder, name), bytes);
  const command = `'${program}' '${name}' out.wav ${redparam} 2>&1 >/dev/null`;
  const shown = execFileSync('script', ['-qec', command, '/dev/null'], {cwd: folder}).toString();
  return shown.replace(/\r\n/g, '\n').split('\n').filter((l) => l.startsWith(PREFIX)).map((l) => l.slice(PREFIX.length));
}

function withSize(bytes, dataSize) {
  const copy = bytes.slice();
  new DataView(copy.buffer).setUint32(40, dataSize, true);
  return copy;
}

function square(count) {
  return Int16Array.from({length: count}, (_, i) => (i % 512 < 256 ? 32767 : -32767));
}

const samples = bytesOf(noise(3000, 3000, 11));
const cases = [
  {name: 'canonical', bytes: wav(samples), redparam: 1, none: true},
  {name: 'ffmpeg LIST chunk', bytes: wavWithList(samples), redparam: 1},
  {name: 'an 18-byte fmt chunk', bytes: wavWithLongFormat(samples), redparam: 1},
  {name: 'a negative size', bytes: withSize(wav(samples), 0x90000000), redparam: 1},
  {name: 'more declared than held', bytes: wav(samples, 9000), redparam: 1},
  {name: 'samples clipped', bytes: wav(bytesOf(square(2048))), redparam: 10},
  {name: 'a text note', bytes: new TextEncoder().encode('remember: tapes, milk, and a new needle\n'.repeat(2)),
   redparam: 1},
];

for (const c of cases) {
  test(`warnings as the program's: ${c.name}`, () => {
    const expected = programWarnings(c.bytes, 'take one.wav', c.redparam);
    assert.equal(expected.length === 0, c.none === true, expected.join('\n'));
    const texts = (warnings) => warnings.map((w) => w.text);
    assert.deepEqual(texts(gateWav(c.bytes, c.redparam, {name: 'take one.wav'}).warnings), expected);
    // The stream, told the file's size as a page is by the File: the
    // header's warnings from the push that completes it, all at the end.
    const stream = new WavGate(c.redparam, {size: c.bytes.length, name: 'take one.wav'});
    const early = [...stream.push(c.bytes.subarray(0, 30)).warnings, ...stream.push(c.bytes.subarray(30)).warnings];
    const last = stream.finish(() => {});
    assert.deepEqual(texts(last.warnings), expected);
    assert.deepEqual(texts(early), expected.slice(0, early.length));
    assert.deepEqual(texts(checkHeader(c.bytes, {size: c.bytes.length, name: 'take one.wav'}).warnings), texts(early));
  });
}

test('a name must be a string', () => {
  assert.throws(() => gateWav(wav(samples), 1, {name: 3}), TypeError);
  assert.throws(() => new WavGate(1, {name: null}), TypeError);
});
