// What a user gets: the tarball of `npm pack`, installed offline into a
// fresh folder, used there by name from an ES module, from CommonJS, the
// way a page or a bundle starts it (init() fetching the separate .wasm) and
// from TypeScript under --strict.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {before, test} from 'node:test';

import {packageDir, sourceDir, workDir} from './native.js';

const fresh = path.join(workDir, 'fresh');
const installed = path.join(fresh, 'node_modules/specgate');
const {version} = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));

before(() => {
  const packed = path.join(workDir, 'packed');
  fs.mkdirSync(packed);
  fs.mkdirSync(fresh);
  fs.writeFileSync(path.join(fresh, 'package.json'), '{"private": true, "type": "module"}\n');
  const npm = {stdio: ['ignore', 'pipe', 'inherit'], env: {...process.env, npm_config_cache: path.join(workDir, 'npm-cache')}};
  execFileSync('npm', ['pack', packageDir, '--pack-destination', packed], npm);
  const tarball = path.join(packed, `specgate-${version}.tgz`);
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', tarball], {...npm, cwd: fresh});
});

function node(args, options = {}) {
  return execFileSync(process.execPath, args, {cwd: fresh, ...options}).toString();
}

const use = 'const r = s.gate(Int16Array.from({length: 600}, (_, i) => i * 37 % 2000 - 1000), 1); ' +
            'process.stdout.write(`${s.version} ${r.gated.length} ${s.peakLines(r.peaks)}`);';
const printed = new RegExp(`^${version.replaceAll('.', '\\.')} 600 \\S+\\n\\S+\\n$`);

test('the tarball holds the modules, the separate .wasm, the declarations and the licence', () => {
  assert.deepEqual(fs.readdirSync(installed).sort(),
                   ['LICENSE', 'README.md', 'index.cjs', 'index.d.cts', 'index.d.ts', 'index.js', 'inline.js', 'package.json',
                    'specgate.wasm']);
  assert.equal(fs.readFileSync(path.join(installed, 'LICENSE'), 'utf8'), fs.readFileSync(path.join(sourceDir, 'LICENSE'), 'utf8'));
});

test('import from an ES module, and require from CommonJS, with no await', () => {
  assert.match(node(['--input-type=module', '-e', `import * as s from 'specgate'; ${use}`]), printed);
  assert.match(node(['--input-type=commonjs', '-e', `const s = require('specgate'); ${use}`]), printed);
  // A CommonJS file of the user's, as most Node programs still are.
  fs.writeFileSync(path.join(fresh, 'old.cjs'), `const s = require('specgate');\n${use}\n`);
  assert.match(node(['old.cjs']), printed);
});

test('where Node does not start it, init() fetches the separate .wasm; calls before it say so', async () => {
  const wasm = fs.readFileSync(path.join(installed, 'specgate.wasm'));
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'content-type': 'application/wasm'});
    response.end(wasm);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const url = `http://127.0.0.1:${server.address().port}/specgate.wasm`;
    // As in a browser: no process.getBuiltinModule, so nothing starts on import.
    const script = 'delete process.getBuiltinModule; const s = await import("specgate"); ' +
                   'try { s.gate(new Int16Array(1)); } catch (e) { console.log(e.message); } ' +
                   `await s.init(new URL(${JSON.stringify(url)})); ${use}`;
    const child = spawn(process.execPath, ['--input-type=module', '-e', script], {cwd: fresh});
    const out = [];
    child.stdout.on('data', (d) => out.push(d));
    const status = await new Promise((resolve) => child.on('close', resolve));
    assert.equal(status, 0);
    const [refusal, rest] = Buffer.concat(out).toString().split(/\n(.*)/s);
    assert.equal(refusal, 'specgate is not started: await init() before the first call');
    assert.match(rest, printed);
  } finally {
    server.close();
  }
});

test('specgate/inline starts with the WebAssembly inside it, the .wasm beside it gone', () => {
  const alone = path.join(workDir, 'inline-alone');
  fs.mkdirSync(alone);
  for (const file of ['index.js', 'inline.js'])
    fs.copyFileSync(path.join(installed, file), path.join(alone, file));
  const script = `delete process.getBuiltinModule; const s = await import(${JSON.stringify(path.join(alone, 'inline.js'))}); ${use}`;
  assert.match(node(['--input-type=module', '-e', script]), printed);
});

test('TypeScript --strict compiles a program that uses every call, `using` and every error code, with the DOM\'s declarations and without', () => {
  const types = path.join(sourceDir, 'js/test/types');
  const tsc = path.join(types, 'node_modules/typescript/bin/tsc');
  assert.ok(fs.existsSync(tsc), `no TypeScript: run npm ci in ${types}`);
  for (const file of ['uses.mts', 'uses.cts', 'tsconfig.json', 'nodom.mts', 'tsconfig.nodom.json'])
    fs.copyFileSync(path.join(types, file), path.join(fresh, file));
  for (const project of ['tsconfig.json', 'tsconfig.nodom.json'])
    execFileSync(process.execPath, [tsc, '-p', path.join(fresh, project)], {cwd: fresh, stdio: 'inherit'});
  // And a program that misuses it does not compile.
  fs.writeFileSync(path.join(fresh, 'wrong.mts'), "import {gate} from 'specgate';\ngate(new Float32Array(3));\n");
  assert.throws(() => execFileSync(process.execPath, [tsc, '--strict', '--noEmit', '--module', 'nodenext', '--lib', 'es2022,dom',
                                                      'wrong.mts'], {cwd: fresh, stdio: 'pipe'}),
                (error) => /TS2345/.test(error.stdout.toString()));
});
