// The program's command line on the package, for timing beside it:
//   node js/bench/gate-file.mjs IN OUT [REDPARAM] [PACKAGE] [--stream] > peaks.txt
// reads the whole file, gateWav, writes the output and the peak lines; with
// --stream, reads a megabyte at a time through a WavGate, writing the
// output as it comes, as the program does.
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const streaming = args.includes('--stream');
const [input, output, redparam = '1', packageDir = path.join(here, '../../build-wasm/js/package')] =
  args.filter((a) => a !== '--stream');
const specgate = await import(pathToFileURL(path.join(path.resolve(packageDir), 'index.js')).href);
await specgate.init?.();
if (!streaming) {
  const {wav, peaks} = specgate.gateWav(fs.readFileSync(input), Number(redparam));
  fs.writeFileSync(output, wav);
  fs.writeSync(1, specgate.peakLines(peaks));
} else {
  const from = fs.openSync(input, 'r');
  const to = fs.openSync(output, 'w');
  const stream = new specgate.WavGate(Number(redparam), {size: fs.fstatSync(from).size, name: input});
  const buffer = new Uint8Array(1 << 20);
  const take = ({wav, peaks}) => {
    fs.writeSync(to, wav);
    fs.writeSync(1, specgate.peakLines(peaks));
  };
  for (let read; (read = fs.readSync(from, buffer)) > 0;)
    take(stream.push(buffer.subarray(0, read)));
  take(stream.finish(take));
  fs.closeSync(to);
}
