// What bundlers make of the package, as the README says: webpack 5 emits
// specgate.wasm as an asset from `new URL('./specgate.wasm',
// import.meta.url)`; esbuild leaves that URL as it is and copies nothing,
// so the file must be put beside its bundle (or specgate/inline used).
// The bundlers come from js/test/bundlers' lock file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {before, test} from 'node:test';

import {packageDir, sourceDir, workDir} from './native.js';

const modules = path.join(sourceDir, 'js/test/bundlers/node_modules');
const require = createRequire(path.join(modules, 'x.js'));
const project = path.join(workDir, 'bundled');
const wasm = fs.readFileSync(path.join(packageDir, 'specgate.wasm'));

before(() => {
  assert.ok(fs.existsSync(path.join(modules, 'webpack')), `no bundlers: run npm ci in ${path.dirname(modules)}`);
  fs.mkdirSync(path.join(project, 'node_modules'), {recursive: true});
  fs.cpSync(packageDir, path.join(project, 'node_modules/specgate'), {recursive: true});
  fs.writeFileSync(path.join(project, 'package.json'), '{"private": true, "type": "module"}\n');
  fs.writeFileSync(path.join(project, 'entry.js'),
                   "import {init, gate} from 'specgate';\nawait init();\nconsole.log(gate(new Int16Array(512)).peaks[0]);\n");
  fs.writeFileSync(path.join(project, 'inline.js'),
                   "import {gate} from 'specgate/inline';\nconsole.log(gate(new Int16Array(512)).peaks[0]);\n");
});

test('webpack 5 emits specgate.wasm beside the bundle, under the name the bundle fetches', async () => {
  const webpack = require('webpack');
  const out = path.join(project, 'webpack');
  const stats = await new Promise((resolve, reject) => webpack({
    mode: 'production', context: project, entry: './entry.js', target: 'web', output: {path: out},
  }, (error, result) => (error ? reject(error) : resolve(result))));
  assert.ok(!stats.hasErrors(), stats.toString());
  const emitted = fs.readdirSync(out).filter((name) => name.endsWith('.wasm'));
  assert.equal(emitted.length, 1, `emitted: ${fs.readdirSync(out)}`);
  assert.ok(fs.readFileSync(path.join(out, emitted[0])).equals(wasm), 'the asset is the package\'s specgate.wasm');
  assert.ok(fs.readFileSync(path.join(out, 'main.js'), 'utf8').includes(emitted[0]), 'the bundle names the asset');
});

test('esbuild bundles the module and copies no .wasm; specgate/inline carries it inside', async () => {
  const esbuild = require('esbuild');
  const out = path.join(project, 'esbuild');
  await esbuild.build({absWorkingDir: project, entryPoints: ['entry.js', 'inline.js'], bundle: true, format: 'esm',
                       platform: 'browser', outdir: out, logLevel: 'silent'});
  assert.deepEqual(fs.readdirSync(out).sort(), ['entry.js', 'inline.js']);
  assert.match(fs.readFileSync(path.join(out, 'entry.js'), 'utf8'), /new URL\("\.\/specgate\.wasm", import\.meta\.url\)/,
               'the bundle fetches specgate.wasm beside itself');
  const inline = fs.readFileSync(path.join(out, 'inline.js'), 'utf8');
  assert.ok(inline.length > wasm.length, 'the inline bundle holds the WebAssembly');
});
