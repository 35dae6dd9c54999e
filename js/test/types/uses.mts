// The package as a TypeScript program under --strict uses it: every call,
// `using`, and a switch over every error code.
import {BLOCK_SIZE, checkHeader, gate, Gate, gateWav, init, peakLines, SpecgateError, version, WavGate} from 'specgate';
import type {SpecgateErrorCode, WavHeader, WavReport, Warning} from 'specgate';

await init();
const samples = new Int16Array(BLOCK_SIZE * 2);
const {gated, peaks}: {gated: Int16Array, peaks: Float64Array} = gate(samples, 2);
{
  using g = new Gate(1);
  const pushed = g.push(samples);
  const pending: number = g.pending;
  console.log(pushed.gated.length, g.finish().peaks.length, pending);
}

const wav = new Uint8Array(44);
const result = gateWav(wav, 1, {name: 'take.wav'});
const header: WavHeader = result.header;
const report: WavReport = result.report;
const texts: string[] = result.warnings.map((w: Warning) => w.text);
const checked = checkHeader(wav, {size: 44, name: 'take.wav'});
const channels: number = checked.header.channels + checked.outputBytes;
{
  using stream = new WavGate(1, {size: wav.length, name: 'take.wav'});
  const first = stream.push(wav);
  const known: WavHeader | null = stream.header;
  const size: number | null = stream.outputBytes;
  const wanted: number = stream.bytesWanted;
  const rest = stream.finish((piece) => piece.wav.length);
  console.log(first.warnings.length, known?.declared, rest.report.missing, size, wanted);
}

// Exhaustive: a code the union lacks, or one it has too many, fails here.
function explain(code: SpecgateErrorCode): string {
  switch (code) {
  case 'FILE_OPEN_ERROR': case 'SHORT_HEADER': case 'READ_ERROR': case 'WRITE_ERROR': case 'SAME_FILE':
  case 'OUTPUT_IS_PEAK_OUTPUT': case 'INPUT_IS_PEAK_OUTPUT': case 'OUTPUT_BUSY': case 'OUT_OF_MEMORY':
  case 'INVALID_ARGUMENT': case 'STOPPED': case 'INPUT_BUSY': case 'INTERNAL_ERROR':
    return code;
  default: {
    const never: never = code;
    return never;
  }
  }
}
try {
  gateWav(new Uint8Array(3));
} catch (error) {
  if (error instanceof SpecgateError)
    console.log(explain(error.code), error.message);
}
console.log(version, gated.length, peakLines(peaks), header.canonical, report.blocks, texts, channels);
