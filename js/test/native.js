// The native side of the comparisons: the program of the native build
// (SPECGATE_NATIVE_BUILD, by default build/ of the source tree), and a small
// program on its library that prints the peaks' bits (native_peaks.c),
// compiled here against that build's libspecgate.a.
import {execFileSync, spawn} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const nativeBuild = path.resolve(process.env.SPECGATE_NATIVE_BUILD ?? path.join(sourceDir, 'build'));
export const packageDir = path.resolve(process.env.SPECGATE_PACKAGE ?? path.join(sourceDir, 'build-wasm/js/package'));
export const program = path.join(nativeBuild, 'specgate');

export const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'specgate-js-'));
process.on('exit', () => fs.rmSync(workDir, {recursive: true, force: true}));

const peaksProgram = path.join(workDir, 'native_peaks');
// The build's include folder holds the generated specgate_version.h.
execFileSync(process.env.CC ?? 'cc', ['-std=c99', '-O2', path.join(here, 'native_peaks.c'), '-I', path.join(sourceDir, 'include'),
                                      '-I', path.join(nativeBuild, 'include'),
                                      path.join(nativeBuild, 'libspecgate.a'), '-lstdc++', '-lm', '-o', peaksProgram]);

let files = 0;
export function writeInput(bytes) {
  const name = path.join(workDir, `in${files++}.wav`);
  fs.writeFileSync(name, bytes);
  return name;
}

// The program on a file: its exit status, standard error, peak lines and
// the output's bytes (or, with digest, their SHA-256 only, for outputs of
// gigabytes). The output goes to a FIFO, which the program writes in order
// as it does a file (Node's own pipes to a child are sockets, which cannot
// be opened by name). A run that has not ended after five minutes is killed
// and fails.
export function runProgram(input, redparam, {digest = false} = {}) {
  const fifo = path.join(workDir, `out${files++}.fifo`);
  execFileSync('mkfifo', [fifo]);
  return new Promise((resolve, reject) => {
    const child = spawn(program, [input, fifo, String(redparam)], {stdio: ['ignore', 'pipe', 'pipe']});
    const lines = [];
    const errors = [];
    const hash = createHash('sha256');
    const chunks = [];
    child.stdout.on('data', (d) => lines.push(d));
    child.stderr.on('data', (d) => errors.push(d));
    const output = fs.createReadStream(fifo);
    output.on('data', (d) => (digest ? hash.update(d) : chunks.push(d)));
    const outputRead = new Promise((done) => output.on('close', done));
    const deadline = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the program on ${input} did not end within five minutes`));
    }, 300000);
    child.on('error', reject);
    child.on('close', async (status) => {
      clearTimeout(deadline);
      if (status !== 0)
        fs.closeSync(fs.openSync(fifo, 'w'));  // the program did not open it: end the read
      await outputRead;
      fs.rmSync(fifo);
      resolve({
      status,
      stderr: Buffer.concat(errors).toString(),
      lines: Buffer.concat(lines).toString(),
        wav: digest ? hash.digest('hex') : new Uint8Array(Buffer.concat(chunks)),
      });
    });
  });
}

// The native library's peaks for a file, as the bits of each double.
export function nativePeakBits(input, redparam) {
  const text = execFileSync(peaksProgram, [input, '/dev/null', String(redparam)], {maxBuffer: 1 << 30}).toString();
  return text === '' ? [] : text.trimEnd().split('\n');
}

export function bitsOf(peaks) {
  return Array.from(new BigUint64Array(Float64Array.from(peaks).buffer), (b) => b.toString(16).padStart(16, '0'));
}
