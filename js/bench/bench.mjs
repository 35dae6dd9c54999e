// ns per block of the WebAssembly gate under Node, to set beside the native
// units (build-bench/bench/bench_kernels --benchmark_filter=gateBlock, the
// same block): node js/bench/bench.mjs [package dir] [seconds per figure]
//   one push:  Gate.push of one block at a time, the calls' cost included;
//   gate():    a minute of such blocks in one call.
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const packageDir = path.resolve(process.argv[2] ?? path.join(here, '../../build-wasm/js/package'));
const seconds = Number(process.argv[3] ?? 2);
const specgate = await import(path.join(packageDir, 'index.js'));

// bench_kernels's block: noise of deviation 1500 over a slow sine of 8000
// (its own generator differs, the character does not).
function noisyBlock() {
  let seed = 1;
  const uniform = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) + 1) / 4294967298;
  return Int16Array.from({length: 512}, (_, i) => {
    const gauss = Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
    return Math.trunc(1500 * gauss + 8000 * Math.sin(0.05 * i));
  });
}

function best(run, blocksPerRun) {
  let fastest = Infinity;
  const end = performance.now() + 1000 * seconds;
  while (performance.now() < end) {
    const start = performance.now();
    run();
    fastest = Math.min(fastest, (performance.now() - start) * 1e6 / blocksPerRun);
  }
  return fastest;
}

const block = noisyBlock();
const minute = new Int16Array(512 * 5168);  // 60 s at 44.1 kHz
for (let at = 0; at < minute.length; at += 512)
  minute.set(block, at);

console.log(`specgate ${specgate.version} in WebAssembly, Node ${process.versions.node}`);
for (const [name, redparam] of [['gateBlock', 1], ['gateBlock dense', 0.05]]) {
  const g = new specgate.Gate(redparam);
  const pushes = 1000;
  const perPush = best(() => { for (let i = 0; i < pushes; ++i) g.push(block); }, pushes);
  g.free();
  const whole = best(() => specgate.gate(minute, redparam), minute.length / 512);
  console.log(`${name.padEnd(16)} one push ${perPush.toFixed(0).padStart(6)} ns/block   gate() ${whole.toFixed(0).padStart(6)} ns/block`);
}
