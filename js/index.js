// specgate: the program's exact spectral gate, compiled to WebAssembly
// (specgate-wasm.js holds the library and the glue of src/glue.cpp). Every
// call is synchronous: the module is instantiated once, here.
import createSpecgate from './specgate-wasm.js';

const wasm = await createSpecgate();

export const BLOCK_SIZE = 512;
export const version = wasm.UTF8ToString(wasm._specgate_version());

const HEADER_SIZE = 44;
// Samples handed to the library per call. The scratch space below is all the
// wasm memory a stream of any length needs: inputs and results stay in
// JavaScript arrays, so the memory holds no copy of a whole file.
const CHUNK = 1 << 18;

// The library's status codes (include/specgate.h) that can reach here.
const statusCodes = ['OK', 'FILE_OPEN_ERROR', 'SHORT_HEADER', 'READ_ERROR', 'WRITE_ERROR', 'SAME_FILE',
                     'OUTPUT_IS_PEAK_OUTPUT', 'INPUT_IS_PEAK_OUTPUT', 'OUTPUT_BUSY', 'OUT_OF_MEMORY',
                     'INVALID_ARGUMENT', 'STOPPED'];

export class SpecgateError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'SpecgateError';
    this.code = code;
  }
}

function outOfMemory() {
  return new SpecgateError('OUT_OF_MEMORY', 'out of memory');
}

function allocate(bytes) {
  const pointer = wasm._malloc(bytes);
  if (pointer === 0)
    throw outOfMemory();
  return pointer;
}

const scratch = {
  samples: allocate(2 * CHUNK),
  gated: allocate(2 * (CHUNK + BLOCK_SIZE)),  // room for the samples a gate holds back, too
  peaks: allocate(8 * (CHUNK / BLOCK_SIZE + 1)),
  blocks: allocate(4),
  header: allocate(HEADER_SIZE),
};

function failure(status) {
  const code = statusCodes[status] ?? `STATUS_${status}`;
  return code === 'OUT_OF_MEMORY' ? outOfMemory()
                                  : new SpecgateError(code, wasm.UTF8ToString(wasm._specgate_js_last_message()));
}

// ---- Arguments ----

function describe(value) {
  if (value === null || value === undefined)
    return String(value);
  const tag = value[Symbol.toStringTag];
  return tag !== undefined ? `a ${tag}` : Array.isArray(value) ? 'an Array' : `a ${typeof value}`;
}

// By the tag rather than instanceof, so that arrays from another realm (a
// frame, node:vm) are taken too.
function isTyped(value, tag) {
  return ArrayBuffer.isView(value) && value[Symbol.toStringTag] === tag;
}

const conversion = 'Int16Array.from(f32, x => Math.max(-32768, Math.min(32767, Math.round(x * 32768))))';

function checkSamples(samples) {
  if (isTyped(samples, 'Int16Array'))
    return;
  if (isTyped(samples, 'Float32Array') || isTyped(samples, 'Float64Array'))
    throw new TypeError(`samples must be an Int16Array of 16-bit samples, not ${describe(samples)}; ` +
                        `audio in [-1, 1] (Web Audio's getChannelData) converts as the program reads it: ${conversion}`);
  throw new TypeError(`samples must be an Int16Array, not ${describe(samples)}`);
}

function checkBytes(bytes) {
  if (isTyped(bytes, 'Uint8Array'))
    return;
  const hint = bytes instanceof ArrayBuffer ? ' (for an ArrayBuffer, pass new Uint8Array(buffer))' : '';
  throw new TypeError(`the WAV file must be a Uint8Array of its bytes, not ${describe(bytes)}${hint}`);
}

function checkRedparam(redparam) {
  if (redparam === undefined)
    return 1;
  if (typeof redparam !== 'number')
    throw new TypeError(`redparam must be a finite number, not ${describe(redparam)}`);
  if (!Number.isFinite(redparam))
    throw new RangeError(`redparam must be a finite number, not ${redparam}`);
  return redparam;
}

function shortHeader(length) {
  return new SpecgateError('SHORT_HEADER',
                           `Input is shorter than a WAV header: ${length} bytes, where the header takes ${HEADER_SIZE}`);
}

// ---- The streaming gate ----

// A gate's wasm memory is released by free(); one that is dropped without it
// is released when the collector gets to it, which may be late or never.
const forgotten = new FinalizationRegistry((handle) => wasm._specgate_gate_free(handle));

// Frees an owner's gate now rather than when the owner is collected; returns
// the handle's value once freed (0), which a second call takes as done.
function release(owner, handle) {
  if (handle !== 0) {
    forgotten.unregister(owner);
    wasm._specgate_gate_free(handle);
  }
  return 0;
}

function newGate(redparam) {
  const handle = wasm._specgate_gate_new(redparam, 0);  // SPECGATE_UNIT_BEST, always there
  if (handle === 0)
    throw outOfMemory();
  return handle;
}

// Samples through the library, CHUNK at a time: `source` an Int16Array, or a
// Uint8Array of little-endian samples (an even number of bytes), as the
// samples of a WAV file are. The gated samples go to `gated` (of the same
// kind as source) from element `at`, the peaks to peaks from `peakAt`.
function feed(handle, source, gated, at, peaks, peakAt) {
  const bytes = isTyped(source, 'Uint8Array');
  const perSample = bytes ? 2 : 1;
  for (let start = 0; start < source.length; start += CHUNK * perSample) {
    const part = source.subarray(start, Math.min(source.length, start + CHUNK * perSample));
    const count = part.length / perSample;
    if (bytes)
      wasm.HEAPU8.set(part, scratch.samples);
    else
      wasm.HEAP16.set(part, scratch.samples >> 1);
    const status = wasm._specgate_gate_push(handle, scratch.samples, count, scratch.gated, scratch.peaks,
                                            scratch.blocks);
    if (status !== 0)
      throw failure(status);
    const blocks = wasm.HEAPU32[scratch.blocks >> 2];
    const done = blocks * BLOCK_SIZE;
    if (bytes)
      gated.set(wasm.HEAPU8.subarray(scratch.gated, scratch.gated + 2 * done), at);
    else
      gated.set(wasm.HEAP16.subarray(scratch.gated >> 1, (scratch.gated >> 1) + done), at);
    peaks.set(wasm.HEAPF64.subarray(scratch.peaks >> 3, (scratch.peaks >> 3) + blocks), peakAt);
    at += done * perSample;
    peakAt += blocks;
  }
  return {at, peakAt};
}

// The last, short block: its samples to gated from `at`, in the kind of
// gated (Int16Array, or Uint8Array of little-endian samples), its peak (if
// any samples were pending) to peaks[peakAt].
function finishInto(handle, gated, at, peaks, peakAt) {
  const pending = wasm._specgate_gate_pending(handle);
  const status = wasm._specgate_gate_finish(handle, scratch.gated, scratch.peaks, scratch.blocks);
  if (status !== 0)
    throw failure(status);
  if (isTyped(gated, 'Uint8Array'))
    gated.set(wasm.HEAPU8.subarray(scratch.gated, scratch.gated + 2 * pending), at);
  else
    gated.set(wasm.HEAP16.subarray(scratch.gated >> 1, (scratch.gated >> 1) + pending), at);
  if (pending > 0)
    peaks[peakAt] = wasm.HEAPF64[scratch.peaks >> 3];
}

export class Gate {
  #handle;

  constructor(redparam) {
    this.#handle = newGate(checkRedparam(redparam));
    forgotten.register(this, this.#handle, this);
  }

  #live() {
    if (this.#handle === 0)
      throw new Error('this Gate has been freed');
    return this.#handle;
  }

  get pending() {
    return wasm._specgate_gate_pending(this.#live());
  }

  push(samples) {
    checkSamples(samples);
    const handle = this.#live();
    const blocks = Math.floor((wasm._specgate_gate_pending(handle) + samples.length) / BLOCK_SIZE);
    const gated = new Int16Array(blocks * BLOCK_SIZE);
    const peaks = new Float64Array(blocks);
    feed(handle, samples, gated, 0, peaks, 0);
    return {gated, peaks};
  }

  finish() {
    const handle = this.#live();
    const pending = wasm._specgate_gate_pending(handle);
    const gated = new Int16Array(pending);
    const peaks = new Float64Array(pending > 0 ? 1 : 0);
    finishInto(handle, gated, 0, peaks, 0);
    return {gated, peaks};
  }

  free() {
    this.#handle = release(this, this.#handle);
  }
}
if (Symbol.dispose)
  Gate.prototype[Symbol.dispose] = Gate.prototype.free;

export function gate(samples, redparam) {
  checkSamples(samples);
  const handle = newGate(checkRedparam(redparam));
  try {
    const gated = new Int16Array(samples.length);
    const peaks = new Float64Array(Math.ceil(samples.length / BLOCK_SIZE));
    const whole = samples.length - samples.length % BLOCK_SIZE;
    feed(handle, samples, gated, 0, peaks, 0);
    finishInto(handle, gated, whole, peaks, whole / BLOCK_SIZE);
    return {gated, peaks};
  } finally {
    wasm._specgate_gate_free(handle);
  }
}

// ---- Whole WAV files ----

// The warnings that the last run's glue call worded, in the library's words.
function lastWarnings(count) {
  const warnings = [];
  for (let i = 0; i < count; ++i)
    warnings.push({text: wasm.UTF8ToString(wasm._specgate_js_warning(i))});
  return warnings;
}

// The name the warnings give the input, as the program gives the name it
// was given; a page passes the File's name.
function checkName(name) {
  if (typeof name !== 'string')
    throw new TypeError(`name must be the input's name, a string, not ${typeof name}`);
  return name;
}

// Calls use(pointer) with text as a NUL-terminated UTF-8 string in wasm
// memory, released after.
function withCString(text, use) {
  const encoded = new TextEncoder().encode(text + '\0');
  const pointer = allocate(encoded.length);
  try {
    wasm.HEAPU8.set(encoded, pointer);
    return use(pointer);
  } finally {
    wasm._free(pointer);
  }
}

// The input lies in the in-memory file system without a copy (canOwn); the
// output is a device that writes straight into one array, sized for the
// output the header makes.
const inputPath = '/specgate-input.wav';
const outputPath = '/specgate-output.wav';
let sink = null;
{
  const device = wasm.FS.makedev(64, 0);
  wasm.FS.registerDevice(device, {
    open() {},
    close() {},
    read() { return 0; },
    write(stream, buffer, offset, length) {
      sink.write(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length));
      return length;
    },
  });
  wasm.FS.mkdev(outputPath, device);
}

// The size of the output that a file of these bytes gives: the header, then
// as many samples as it declares (its data size, offset 40, signed, halved).
// Only to size the array: what is written is the library's.
function outputSizeFor(bytes) {
  const declared = new DataView(bytes.buffer, bytes.byteOffset, HEADER_SIZE).getInt32(40, true);
  return HEADER_SIZE + 2 * Math.max(0, Math.trunc(declared / 2));
}

class Sink {
  constructor(size) {
    this.bytes = new Uint8Array(size);
    this.used = 0;
  }

  write(part) {
    if (this.used + part.length > this.bytes.length) {
      const grown = new Uint8Array(Math.max(2 * this.bytes.length, this.used + part.length));
      grown.set(this.bytes.subarray(0, this.used));
      this.bytes = grown;
    }
    this.bytes.set(part, this.used);
    this.used += part.length;
  }
}

// A name in wasm memory for the library's calls, for the life of the module.
function cString(text) {
  const encoded = new TextEncoder().encode(text + '\0');
  const pointer = allocate(encoded.length);
  wasm.HEAPU8.set(encoded, pointer);
  return pointer;
}
const inputName = cString(inputPath);
const outputName = cString(outputPath);

export function gateWav(bytes, redparam, {name = 'input.wav'} = {}) {
  checkBytes(bytes);
  redparam = checkRedparam(redparam);
  name = checkName(name);
  if (bytes.length < HEADER_SIZE)
    throw shortHeader(bytes.length);  // as the library would, in a JavaScript program's words
  wasm.FS.writeFile(inputPath, bytes, {canOwn: true});
  sink = new Sink(outputSizeFor(bytes));
  try {
    const status = withCString(name, (shown) => wasm._specgate_js_gate_file(inputName, outputName, redparam, shown));
    if (status !== 0)
      throw failure(status);
    const count = wasm._specgate_js_file_peak_count();
    const from = wasm._specgate_js_file_peaks() >> 3;
    const peaks = wasm.HEAPF64.slice(from, from + count);
    const warnings = lastWarnings(wasm._specgate_js_warning_count());
    const wav = sink.used === sink.bytes.length ? sink.bytes : sink.bytes.slice(0, sink.used);
    return {wav, peaks, warnings};
  } finally {
    sink = null;
    wasm._specgate_js_file_done();
    wasm.FS.unlink(inputPath);  // and with it the file system's hold on the caller's bytes
  }
}

// The same rules as the library's, for a file that comes in pieces: the
// header's 44 bytes, then as many samples as its data size declares, zeros
// for those the file lacks (a last odd byte is the low byte of a sample whose
// high byte is zero, as the program reads it), and nothing after them. The
// tests hold it to gateWav and to the program on every odd header.
const zeros = new Uint8Array(2 * CHUNK);

export class WavGate {
  #handle;
  #header = new Uint8Array(HEADER_SIZE);
  #headerBytes = 0;
  #declared = 0;  // samples
  #taken = 0;     // samples given to the gate
  #supplied = 0;  // of those, how many the file held whole
  #odd = -1;      // a byte waiting for the other half of its sample
  #fileSize;
  #name;

  constructor(redparam, {size, name = 'input.wav'} = {}) {
    redparam = checkRedparam(redparam);
    this.#name = checkName(name);
    if (size !== undefined && !(Number.isSafeInteger(size) && size >= 0))
      throw new RangeError(`size must be the file's length in bytes, not ${size}`);
    this.#fileSize = size;
    this.#handle = newGate(redparam);
    forgotten.register(this, this.#handle, this);
  }

  #live() {
    if (this.#handle === 0)
      throw new Error('this WavGate has finished or been freed');
    return this.#handle;
  }

  push(bytes) {
    checkBytes(bytes);
    const handle = this.#live();
    let headerOut = 0;
    if (this.#headerBytes < HEADER_SIZE) {
      const part = bytes.subarray(0, HEADER_SIZE - this.#headerBytes);
      this.#header.set(part, this.#headerBytes);
      this.#headerBytes += part.length;
      bytes = bytes.subarray(part.length);
      if (this.#headerBytes < HEADER_SIZE)
        return {wav: new Uint8Array(0), peaks: new Float64Array(0)};
      this.#declared = outputSizeFor(this.#header) / 2 - HEADER_SIZE / 2;
      headerOut = HEADER_SIZE;
    }
    const wanted = 2 * (this.#declared - this.#taken) - (this.#odd >= 0 ? 1 : 0);
    let data = bytes.subarray(0, Math.max(0, Math.min(bytes.length, wanted)));
    let pair = null;
    if (this.#odd >= 0 && data.length > 0) {
      pair = Uint8Array.of(this.#odd, data[0]);
      data = data.subarray(1);
      this.#odd = -1;
    }
    if (data.length % 2 === 1) {
      this.#odd = data[data.length - 1];
      data = data.subarray(0, data.length - 1);
    }
    const count = (pair ? 1 : 0) + data.length / 2;
    const blocks = Math.floor((wasm._specgate_gate_pending(handle) + count) / BLOCK_SIZE);
    const wav = new Uint8Array(headerOut + 2 * BLOCK_SIZE * blocks);
    wav.set(this.#header.subarray(0, headerOut));
    const peaks = new Float64Array(blocks);
    let to = {at: headerOut, peakAt: 0};
    if (pair)
      to = feed(handle, pair, wav, to.at, peaks, to.peakAt);
    feed(handle, data, wav, to.at, peaks, to.peakAt);
    this.#taken += count;
    this.#supplied += count;
    return {wav, peaks};
  }

  // The rest of the output in pieces of at most `samples` samples (and their
  // peaks), so that a header that declares far more than the file holds
  // (0x7ffff000, a streaming placeholder: a gigabyte of zeros, as the
  // program writes) need not be one array. The last piece also carries the
  // warnings; the WavGate is then finished and its wasm memory released.
  * finishPieces(samples = 1 << 20) {
    if (!(Number.isSafeInteger(samples) && samples >= BLOCK_SIZE))
      throw new RangeError(`a piece must hold at least ${BLOCK_SIZE} samples, not ${samples}`);
    const handle = this.#live();
    if (this.#headerBytes < HEADER_SIZE)
      throw shortHeader(this.#headerBytes);
    const piece = samples - samples % BLOCK_SIZE;
    for (;;) {
      const pending = wasm._specgate_gate_pending(handle);
      const rest = this.#declared - this.#taken;
      if (pending + rest <= piece)
        break;
      const count = piece - pending;  // completes whole blocks only
      const wav = new Uint8Array(2 * piece);
      const peaks = new Float64Array(piece / BLOCK_SIZE);
      this.#zerosOrLastByte(handle, count, wav, peaks);
      yield {wav, peaks};
    }
    const pending = wasm._specgate_gate_pending(handle);
    const rest = this.#declared - this.#taken;
    const wav = new Uint8Array(2 * (pending + rest));
    const peaks = new Float64Array(Math.ceil((pending + rest) / BLOCK_SIZE));
    const to = this.#zerosOrLastByte(handle, rest, wav, peaks);
    finishInto(handle, wav, to.at, peaks, to.peakAt);
    const held = this.#fileSize === undefined ? -1 : Math.floor(Math.max(0, this.#fileSize - HEADER_SIZE) / 2);
    wasm.HEAPU8.set(this.#header, scratch.header);
    const missing = this.#declared - this.#supplied;
    const warnings = lastWarnings(withCString(this.#name,
        (shown) => wasm._specgate_js_stream_warnings(scratch.header, held, missing, shown)));
    this.free();
    yield {wav, peaks, warnings};
  }

  // The rest of the output at once: finishPieces in one array.
  finish() {
    const pieces = [...this.finishPieces(Number.MAX_SAFE_INTEGER - Number.MAX_SAFE_INTEGER % BLOCK_SIZE)];
    return pieces[pieces.length - 1];
  }

  // The next `count` samples the file lacked: the low byte waiting for its
  // other half, then zeros.
  #zerosOrLastByte(handle, count, wav, peaks) {
    let to = {at: 0, peakAt: 0};
    if (count > 0 && this.#odd >= 0) {
      to = feed(handle, Uint8Array.of(this.#odd, 0), wav, to.at, peaks, to.peakAt);
      this.#odd = -1;
      count -= 1;
      this.#taken += 1;
    }
    for (; count > 0; count -= CHUNK) {
      const part = Math.min(count, CHUNK);
      to = feed(handle, zeros.subarray(0, 2 * part), wav, to.at, peaks, to.peakAt);
      this.#taken += part;
    }
    return to;
  }

  free() {
    this.#handle = release(this, this.#handle);
  }
}
if (Symbol.dispose)
  WavGate.prototype[Symbol.dispose] = WavGate.prototype.free;

// ---- Peak lines ----

const LINES_AT_ONCE = 1 << 16;

export function peakLines(peaks) {
  if (!isTyped(peaks, 'Float64Array'))
    peaks = Float64Array.from(peaks);
  const room = allocate(8 * Math.min(peaks.length, LINES_AT_ONCE) || 8);
  try {
    let text = '';
    for (let start = 0; start < peaks.length; start += LINES_AT_ONCE) {
      const part = peaks.subarray(start, start + LINES_AT_ONCE);
      wasm.HEAPF64.set(part, room >> 3);
      text += wasm.UTF8ToString(wasm._specgate_js_peak_lines(room, part.length));
    }
    return text;
  } finally {
    wasm._free(room);
  }
}
