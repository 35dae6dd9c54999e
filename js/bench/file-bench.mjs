// A whole file in Node beside the native program: the program, the program
// held to its SSE2 unit (bench/specgate_unit of a -DSPECGATE_BENCH=ON
// build), and gate-file.mjs on each package given, interleaved round after
// round on bench/run.py's signal; the best round of each counts.
//   node js/bench/file-bench.mjs BENCH_BUILD [PACKAGE ...] [--minutes 10] [--rounds 5] [--signal mixed|dense]
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at < 0 ? fallback : args.splice(at, 2)[1];
};
const minutes = Number(option('--minutes', '10'));
const rounds = Number(option('--rounds', '5'));
const signal = option('--signal', 'mixed');
const [build, ...packages] = args;
if (build === undefined)
  throw new Error('usage: file-bench.mjs BENCH_BUILD [PACKAGE ...] [--minutes M] [--rounds R] [--signal mixed|dense]');
if (packages.length === 0)
  packages.push(path.join(here, '../../build-wasm/js/package'));

const programs = [
  ['specgate', [path.join(build, 'specgate')]],
  ['sse2 only', [path.join(build, 'bench/specgate_unit'), 'sse2']],
  ...packages.map((dir) => [`node ${dir}`, null, dir]),
];

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'specgate-file-bench-'));
try {
  const input = path.join(tmp, 'in.wav');
  execFileSync('python3', [path.join(here, '../../bench/run.py'), '--write-signal', input, String(minutes), signal]);
  const blocks = Math.ceil((fs.statSync(input).size - 44) / 2 / 512);
  const best = new Map(programs.map(([name]) => [name, Infinity]));
  const lines = new Map();
  for (let round = 0; round < rounds; ++round) {
    for (const [name, command, dir] of programs) {
      const output = path.join(tmp, 'out.wav');
      fs.rmSync(output, {force: true});
      const argv = command ? [...command, input, output, '1'] : [process.execPath, path.join(here, 'gate-file.mjs'), input, output, '1', dir];
      const start = performance.now();
      const run = spawnSync(argv[0], argv.slice(1), {maxBuffer: 1 << 30});
      const seconds = (performance.now() - start) / 1000;
      if (run.status !== 0)
        throw new Error(`${name} failed: ${run.stderr}`);
      best.set(name, Math.min(best.get(name), seconds));
      const digest = `${run.stdout.length}:${fs.readFileSync(output).length}`;
      if (lines.has('digest') && lines.get('digest') !== digest)
        throw new Error(`${name} gave other output than the program`);
      lines.set('digest', digest);
    }
  }
  console.log(`${minutes} min of 44.1 kHz mono, ${signal} signal: ${blocks} blocks, best of ${rounds} interleaved rounds`);
  const sse2 = best.get('sse2 only');
  for (const [name] of programs) {
    const seconds = best.get(name);
    console.log(`${name.padEnd(40)} ${seconds.toFixed(3).padStart(7)} s ${(1e9 * seconds / blocks).toFixed(0).padStart(6)} ns/block ` +
                `${(seconds / sse2).toFixed(2).padStart(5)}x sse2 only`);
  }
} finally {
  fs.rmSync(tmp, {recursive: true, force: true});
}
