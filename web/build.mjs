// Makes dist/specgate-package.js: the package's single-file ES module (the
// WebAssembly inside, started on import) as a data: URL in a classic
// script. Chromium runs neither module scripts nor workers from
// file://, and fetches nothing there; a classic worker made from a Blob can
// import a data: URL, and that works from file:// and http:// alike.
//
//   node web/build.mjs [path/to/package/index.js]   (or SPECGATE_JS; default:
//     the package as the wasm preset builds it, build-wasm/js/package/): the
//     package's inline.js beside the path is taken
//
// Relative imports inside the package are inlined as data: URLs of their own,
// so a package split into several files still loads.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const given = process.argv[2] ?? process.env.SPECGATE_JS ?? resolve(here, '../build-wasm/js/package/index.js');
const entry = resolve(dirname(resolve(given)), 'inline.js');

function dataURL(path, seen = new Set()) {
  if (seen.has(path))
    throw new Error(`import cycle through ${path}`);
  const inner = new Set(seen).add(path);
  const source = readFileSync(path, 'utf8').replace(
    /(\bfrom\s*|\bimport\s*\(?\s*)(['"])(\.{1,2}\/[^'"]+)\2/g,
    (_, lead, quote, specifier) => lead + JSON.stringify(dataURL(resolve(dirname(path), specifier), inner)));
  return 'data:text/javascript;base64,' + Buffer.from(source, 'utf8').toString('base64');
}

const out = resolve(here, 'dist/specgate-package.js');
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, `// Made by web/build.mjs from ${JSON.stringify(entry.split('/').slice(-3).join('/'))}; do not edit.\n` +
                   `var specgatePackageURL = ${JSON.stringify(dataURL(entry))};\n`);
console.log(`wrote ${out}`);
