// The program's command line on the package, for timing beside it:
//   node js/bench/gate-file.mjs IN OUT [REDPARAM] [PACKAGE] > peaks.txt
// reads the whole file, gateWav, writes the output and the peak lines.
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [input, output, redparam = '1', packageDir = path.join(here, '../../build-wasm/js/package')] = process.argv.slice(2);
const specgate = await import(pathToFileURL(path.join(path.resolve(packageDir), 'index.js')).href);
await specgate.init?.();
const {wav, peaks} = specgate.gateWav(fs.readFileSync(input), Number(redparam));
fs.writeFileSync(output, wav);
fs.writeSync(1, specgate.peakLines(peaks));
