// What a user gets: the tarball of `npm pack`, installed offline into a
// fresh folder, imported there by name.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {packageDir, workDir} from './native.js';

test('npm pack gives a tarball that installs offline and imports', () => {
  const {version} = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
  const packed = path.join(workDir, 'packed');
  const fresh = path.join(workDir, 'fresh');
  fs.mkdirSync(packed);
  fs.mkdirSync(fresh);
  const npm = {stdio: ['ignore', 'pipe', 'inherit'], env: {...process.env, npm_config_cache: path.join(workDir, 'npm-cache')}};
  execFileSync('npm', ['pack', packageDir, '--pack-destination', packed], npm);
  const tarball = path.join(packed, `specgate-${version}.tgz`);
  assert.ok(fs.existsSync(tarball));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', tarball], {...npm, cwd: fresh});
  const installed = fs.readdirSync(path.join(fresh, 'node_modules/specgate')).sort();
  assert.deepEqual(installed, ['README.md', 'index.d.ts', 'index.js', 'package.json', 'specgate-wasm.js']);
  const script = "import('specgate').then(s => { const r = s.gate(Int16Array.from({length: 600}, (_, i) => i * 37 % 2000 - 1000), 1); " +
                 "process.stdout.write(`${s.version} ${r.gated.length} ${s.peakLines(r.peaks)}`); })";
  const printed = execFileSync('node', ['-e', script], {cwd: fresh}).toString();
  assert.match(printed, new RegExp(`^${version.replaceAll('.', '\\.')} 600 \\S+\\n\\S+\\n$`));
});
