// Makes the package's modules from Emscripten's glue (createSpecgate, built
// without a module format of its own) and the calls (api.js):
//   index.js     an ES module, for bundlers, browsers and Node;
//   index.cjs    the same as CommonJS, for require();
//   inline.js    the ES module with the WebAssembly inside, started on
//                import, for a page opened from file://, which can fetch
//                nothing beside it.
// Both of the first two read specgate.wasm beside them (in Node, at once on
// import; elsewhere on init()).
//   node assemble.mjs GLUE.js GLUE.wasm API.js OUTPUT_DIR
import fs from 'node:fs';
import path from 'node:path';

const [gluePath, wasmPath, apiPath, out] = process.argv.slice(2);
const glue = fs.readFileSync(gluePath, 'utf8');
const api = fs.readFileSync(apiPath, 'utf8');

// Emscripten ends its glue with the lines that hand createSpecgate to
// CommonJS or AMD; the ends below export it their own way.
const handOver = glue.indexOf("if (typeof exports === 'object' && typeof module === 'object')");
if (handOver < 0)
  throw new Error(`${gluePath}: no CommonJS ending where Emscripten writes it`);
const factory = glue.slice(0, handOver);

const exported = ['BLOCK_SIZE', 'version', 'init', 'SpecgateError', 'gate', 'Gate', 'gateWav', 'checkHeader',
                  'WavGate', 'peakLines'];
const made = '// Made by js/src/assemble.mjs from the package\'s sources (js/src/api.js); do not edit.\n';

fs.writeFileSync(path.join(out, 'index.js'), `${made}${factory}\n${api}
function defaultWasm() {
  return new URL('./specgate.wasm', import.meta.url);
}

// In Node, the WebAssembly starts here, on import, from the file beside
// this one (without an import of Node's modules, which a bundler for the
// web would have to resolve).
if (typeof process === 'object' && typeof process.getBuiltinModule === 'function') {
  const {readFileSync} = process.getBuiltinModule('node:fs');
  const {fileURLToPath} = process.getBuiltinModule('node:url');
  startSynchronously(readFileSync(fileURLToPath(defaultWasm())));
}

export {${exported.join(', ')}};
`);

fs.writeFileSync(path.join(out, 'index.cjs'), `${made}'use strict';\n${factory}\n${api}
function defaultWasm() {
  return require('node:path').join(__dirname, 'specgate.wasm');
}

// The WebAssembly starts here, on require, from the file beside this one.
startSynchronously(require('node:fs').readFileSync(defaultWasm()));

module.exports = {${exported.join(', ')}};
`);

const wasm = fs.readFileSync(wasmPath);
fs.copyFileSync(wasmPath, path.join(out, 'specgate.wasm'));
fs.writeFileSync(path.join(out, 'inline.js'), `${made}import {init} from './index.js';
export * from './index.js';

await init(Uint8Array.from(atob('${wasm.toString('base64')}'), (c) => c.charCodeAt(0)));
`);
