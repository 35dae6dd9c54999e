// The WebAssembly build's vector units (the portable one and the one on
// WebAssembly's SIMD) against the reference arithmetic, bit for bit: the
// program of units.cpp, which the wasm preset builds beside the package.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import path from 'node:path';
import {test} from 'node:test';

import {packageDir} from './native.js';

test('every unit of the WebAssembly build gives the reference\'s bits', () => {
  const program = path.join(packageDir, '../test/units.js');
  const said = execFileSync(process.execPath, [program]).toString();
  assert.match(said, /^2 units, \d+ checks, 0 differences\n$/);
});
