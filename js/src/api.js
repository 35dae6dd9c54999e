// The package's calls, on the library and the glue of glue.cpp compiled to
// WebAssembly. This file is not a module of its own: assemble.mjs puts it
// between Emscripten's glue (createSpecgate) and the ends that make it an
// ES module (index.js) and a CommonJS one (index.cjs).

const BLOCK_SIZE = 512;
const HEADER_SIZE = 44;
const version = '@PROJECT_VERSION@';
// Samples (or bytes, for WAV files) handed to the library per call. The
// scratch space of that size is all the wasm memory a run of any length
// needs: inputs and results stay in JavaScript arrays.
const CHUNK = 1 << 18;

let wasm = null;     // the Emscripten module, once started
let scratch = null;  // its working space
let starting = null; // init()'s promise

class SpecgateError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'SpecgateError';
    this.code = code;
  }
}

function started() {
  if (wasm === null)
    throw new Error('specgate is not started: await init() before the first call');
  return wasm;
}

// ---- Starting ----

// The compiled module from what init() was given: a WebAssembly.Module, the
// .wasm file's bytes, a Response, or a URL to fetch.
async function compiled(source) {
  if (source instanceof WebAssembly.Module)
    return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source))
    return WebAssembly.compile(source);
  const response = await (typeof Response === 'function' && source instanceof Response ? source : fetch(source));
  if (!response.ok)
    throw new Error(`specgate could not fetch its WebAssembly from ${response.url || source}: ${response.status}`);
  if (typeof WebAssembly.compileStreaming === 'function' && response.headers.get('content-type') === 'application/wasm')
    return WebAssembly.compileStreaming(response);
  return WebAssembly.compile(await response.arrayBuffer());
}

// Instantiates the compiled module with the glue's imports: at once where
// `synchronously` (Node, where any size may be), else as the browser wants.
// The glue only logs what its instantiateWasm throws: a failure is kept
// here and thrown (at once) or rejected (in `ready`) instead.
function instantiate(module, synchronously) {
  let failed;
  const rejected = new Promise((_, reject) => (failed = reject));
  let thrown = null;
  const moduleArgument = {
    instantiateWasm(imports, receive) {
      if (synchronously) {
        try {
          const instance = new WebAssembly.Instance(module, imports);
          receive(instance, module);
          return instance.exports;
        } catch (error) {
          thrown = error;
          throw error;
        }
      }
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), failed);
      return {};
    },
  };
  const ready = createSpecgate(moduleArgument);
  if (thrown !== null)
    throw thrown;
  return {moduleArgument, ready: Promise.race([ready, rejected])};
}

function begin(module) {
  const allocate = (bytes) => {
    const pointer = module._malloc(bytes);
    if (pointer === 0)
      throw new SpecgateError('OUT_OF_MEMORY', 'out of memory');
    return pointer;
  };
  scratch = {
    samples: allocate(2 * CHUNK),
    gated: allocate(2 * (CHUNK + BLOCK_SIZE)),
    peaks: allocate(8 * (CHUNK / BLOCK_SIZE + 1)),
    blocks: allocate(8),
    stream: allocate(4),
    values: allocate(8 * 16),
    ids: allocate(16),
  };
  module.specgateReceived = received;
  wasm = module;
}

// Starts from the .wasm file's bytes, before returning.
function startSynchronously(bytes) {
  if (wasm !== null)
    return;
  const {moduleArgument} = instantiate(new WebAssembly.Module(bytes), true);
  begin(moduleArgument);
  starting = Promise.resolve();
}

// Starts the WebAssembly, once: from `source` (a URL, a Response, the
// .wasm file's bytes or a compiled WebAssembly.Module), by default the
// specgate.wasm beside this file. In Node it has started on import.
function init(source) {
  if (starting === null) {
    starting = (async () => {
      const {moduleArgument, ready} = instantiate(await compiled(source ?? defaultWasm()), false);
      await ready;
      begin(moduleArgument);
    })();
    starting.catch(() => (starting = null));  // a failed start may be tried again
  }
  return starting;
}

// ---- Arguments ----

// By the sound: an Int8Array, an ArrayBuffer, an object; a Uint8Array.
function article(word) {
  return /^([aeio]|u(?!int))/i.test(word) ? `an ${word}` : `a ${word}`;
}

function describe(value) {
  if (value === null || value === undefined)
    return String(value);
  if (Array.isArray(value))
    return 'an Array';
  const tag = typeof value === 'object' ? value[Symbol.toStringTag] : undefined;
  return article(tag ?? typeof value);
}

// By the tag rather than instanceof, so that arrays from another realm (a
// frame, node:vm) are taken too.
function isTyped(value, tag) {
  return ArrayBuffer.isView(value) && value[Symbol.toStringTag] === tag;
}

// A view of a buffer that was transferred (to a worker, by postMessage) or
// detached: it reads as empty, which must not pass for an empty input.
function isDetached(view) {
  if (view.byteLength !== 0)
    return false;
  try {
    new Uint8Array(view.buffer);
    return false;
  } catch {
    return true;
  }
}

function refuseDetached(what, view) {
  if (isDetached(view))
    throw new TypeError(`${what} is ${article(view[Symbol.toStringTag])} whose buffer is detached ` +
                        '(transferred to a worker or elsewhere): it holds nothing to read');
}

const conversion = 'Int16Array.from(f32, x => Math.max(-32768, Math.min(32767, Math.round(x * 32768))))';

function checkSamples(samples) {
  if (isTyped(samples, 'Int16Array')) {
    refuseDetached('samples', samples);
    return;
  }
  if (isTyped(samples, 'Float32Array') || isTyped(samples, 'Float64Array'))
    throw new TypeError(`samples must be an Int16Array of 16-bit samples, not ${describe(samples)}; ` +
                        `audio in [-1, 1] (Web Audio's getChannelData) converts as the program reads it: ${conversion}`);
  throw new TypeError(`samples must be an Int16Array, not ${describe(samples)}`);
}

function checkBytes(bytes) {
  if (isTyped(bytes, 'Uint8Array')) {
    refuseDetached('the WAV file', bytes);
    return;
  }
  const hint = bytes instanceof ArrayBuffer ? ' (for an ArrayBuffer, pass new Uint8Array(buffer))' : '';
  throw new TypeError(`the WAV file must be a Uint8Array of its bytes, not ${describe(bytes)}${hint}`);
}

// Any number, as the program takes whatever atof gives: NaN, 0 and
// negatives clear nothing, Infinity everything.
function checkRedparam(redparam) {
  if (redparam === undefined)
    return 1;
  if (typeof redparam !== 'number')
    throw new TypeError(`redparam must be a number, not ${describe(redparam)}`);
  return redparam;
}

function checkOptions(options) {
  if (options === undefined)
    return {};
  if (typeof options !== 'object' || options === null || Array.isArray(options))
    throw new TypeError(`options must be an object, not ${describe(options)}`);
  return options;
}

// The name the warnings and messages give the input, as the program gives
// the name it was given; a page passes the File's name.
function checkName(name) {
  if (name === undefined)
    return 'input.wav';
  if (typeof name !== 'string')
    throw new TypeError(`name must be the input's name, a string, not ${describe(name)}`);
  return name;
}

// The whole file's length in bytes, where known.
function checkSize(size) {
  if (size === undefined)
    return -1;
  if (typeof size !== 'number')
    throw new TypeError(`size must be the file's length in bytes, a number, not ${describe(size)}`);
  if (!(Number.isSafeInteger(size) && size >= 0))
    throw new RangeError(`size must be the file's length in bytes, a whole number of 0 or more, not ${size}`);
  return size;
}

// Options that no call takes are refused rather than ignored: a misspelt
// `nmae` would otherwise word every warning for "input.wav".
function checkKeys(options, allowed, call) {
  for (const key of Object.keys(options)) {
    if (!allowed.includes(key))
      throw new TypeError(`${call} takes no option "${key}" (its options: ${allowed.join(', ')})`);
  }
  return options;
}

// A call on a Gate or a WavGate whose use has ended.
function ended(what) {
  return new TypeError(what);
}

function failure(status) {
  const code = wasm.UTF8ToString(wasm._specgate_status_name(status));
  return new SpecgateError(code, wasm.UTF8ToString(wasm._specgate_js_last_message()));
}

function outOfMemory() {
  const status = wasm._specgate_js_out_of_memory();
  return new SpecgateError(wasm.UTF8ToString(wasm._specgate_status_name(status)),
                           wasm.UTF8ToString(wasm._specgate_status_string(status)));
}

function allocate(bytes) {
  const pointer = wasm._malloc(bytes);
  if (pointer === 0)
    throw outOfMemory();
  return pointer;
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

// ---- Samples ----

// The library's gate for one redparam, kept for gate()'s next call with
// the same: every call leaves it empty.
let cachedGate = {handle: 0, redparam: NaN};

function gateFor(redparam) {
  if (cachedGate.handle !== 0 && Object.is(cachedGate.redparam, redparam))
    return cachedGate.handle;
  const handle = wasm._specgate_gate_new(redparam, 0);  // SPECGATE_UNIT_BEST, always there
  if (handle === 0)
    throw outOfMemory();
  if (cachedGate.handle !== 0)
    wasm._specgate_gate_free(cachedGate.handle);
  cachedGate = {handle, redparam};
  return handle;
}

// A failed call leaves the library's gate as it was part way: made anew
// next time.
function dropGate() {
  wasm._specgate_gate_free(cachedGate.handle);
  cachedGate = {handle: 0, redparam: NaN};
}

// Whole blocks of samples (source, from `from`, count a multiple of 512)
// through the gate, CHUNK at a time, into gated from `at` and peaks from
// `peakAt`.
function gateBlocks(handle, source, from, count, gated, at, peaks, peakAt) {
  for (let done = 0; done < count;) {
    const part = Math.min(CHUNK, count - done);
    wasm.HEAP16.set(source.subarray(from + done, from + done + part), scratch.samples >> 1);
    const status = wasm._specgate_gate_push(handle, scratch.samples, part, scratch.gated, scratch.peaks, scratch.blocks);
    if (status !== 0) {
      dropGate();
      throw failure(status);
    }
    gated.set(wasm.HEAP16.subarray(scratch.gated >> 1, (scratch.gated >> 1) + part), at + done);
    peaks.set(wasm.HEAPF64.subarray(scratch.peaks >> 3, (scratch.peaks >> 3) + part / BLOCK_SIZE),
              peakAt + done / BLOCK_SIZE);
    done += part;
  }
}

// The last, short block of count samples (0 < count < 512): its samples to
// gated from `at`, its peak to peaks[peakAt].
function gateLastBlock(handle, source, from, count, gated, at, peaks, peakAt) {
  wasm.HEAP16.set(source.subarray(from, from + count), scratch.samples >> 1);
  let status = wasm._specgate_gate_push(handle, scratch.samples, count, scratch.gated, scratch.peaks, scratch.blocks);
  if (status === 0)
    status = wasm._specgate_gate_finish(handle, scratch.gated, scratch.peaks, scratch.blocks);
  if (status !== 0) {
    dropGate();
    throw failure(status);
  }
  gated.set(wasm.HEAP16.subarray(scratch.gated >> 1, (scratch.gated >> 1) + count), at);
  peaks[peakAt] = wasm.HEAPF64[scratch.peaks >> 3];
}

function gate(samples, redparam) {
  started();
  checkSamples(samples);
  const handle = gateFor(checkRedparam(redparam));
  const gated = new Int16Array(samples.length);
  const peaks = new Float64Array(Math.ceil(samples.length / BLOCK_SIZE));
  const whole = samples.length - samples.length % BLOCK_SIZE;
  gateBlocks(handle, samples, 0, whole, gated, 0, peaks, 0);
  if (whole < samples.length)
    gateLastBlock(handle, samples, whole, samples.length - whole, gated, whole, peaks, whole / BLOCK_SIZE);
  return {gated, peaks};
}

const freed = 'this Gate has been freed';

// A Gate's library gate is released by free(); one that is dropped without
// it is released when the collector gets to it, which may be late or never.
const forgottenGates = new FinalizationRegistry((handle) => wasm._specgate_gate_free(handle));

// The library's gate of its own: the library holds the samples waiting for
// a whole block, as it does for any caller.
class Gate {
  #handle;

  constructor(redparam) {
    started();
    this.#handle = wasm._specgate_gate_new(checkRedparam(redparam), 0);  // SPECGATE_UNIT_BEST
    if (this.#handle === 0)
      throw outOfMemory();
    forgottenGates.register(this, this.#handle, this);
  }

  #live() {
    if (this.#handle === 0)
      throw ended(freed);
    return this.#handle;
  }

  get pending() {
    return wasm._specgate_gate_pending(this.#live());
  }

  // The samples, CHUNK at a time, through the scratch space: each part's
  // completed blocks (the pending samples and the part make at most
  // CHUNK + 511 samples) come back there.
  push(samples) {
    checkSamples(samples);
    const handle = this.#live();
    const blocks = Math.floor((wasm._specgate_gate_pending(handle) + samples.length) / BLOCK_SIZE);
    const gated = new Int16Array(blocks * BLOCK_SIZE);
    const peaks = new Float64Array(blocks);
    let done = 0;  // blocks completed
    for (let at = 0; at < samples.length; at += CHUNK) {
      const part = samples.subarray(at, at + CHUNK);
      wasm.HEAP16.set(part, scratch.samples >> 1);
      const status = wasm._specgate_gate_push(handle, scratch.samples, part.length, scratch.gated, scratch.peaks, scratch.blocks);
      if (status !== 0)
        throw failure(status);
      const completed = wasm.HEAPU32[scratch.blocks >> 2];
      gated.set(wasm.HEAP16.subarray(scratch.gated >> 1, (scratch.gated >> 1) + completed * BLOCK_SIZE), done * BLOCK_SIZE);
      peaks.set(wasm.HEAPF64.subarray(scratch.peaks >> 3, (scratch.peaks >> 3) + completed), done);
      done += completed;
    }
    return {gated, peaks};
  }

  finish() {
    const handle = this.#live();
    const count = wasm._specgate_gate_pending(handle);
    const status = wasm._specgate_gate_finish(handle, scratch.gated, scratch.peaks, scratch.blocks);
    if (status !== 0)
      throw failure(status);
    return {gated: wasm.HEAP16.slice(scratch.gated >> 1, (scratch.gated >> 1) + count),
            peaks: wasm.HEAPF64.slice(scratch.peaks >> 3, (scratch.peaks >> 3) + (count > 0 ? 1 : 0))};
  }

  free() {
    if (this.#handle !== 0) {
      forgottenGates.unregister(this);
      wasm._specgate_gate_free(this.#handle);
      this.#handle = 0;
    }
  }
}

// ---- WAV files ----

// Each bit of the header's findings (specgate.h: SPECGATE_DIFFERS_* and
// SPECGATE_SIZE_*, whose values never change) by the name it has here.
const differenceBits = {riffId: 0x01, waveId: 0x02, fmtId: 0x04, fmtSize: 0x08, formatTag: 0x10, bits: 0x20,
                        dataId: 0x40};
const dataSizeBits = {streaming: 0x01, twoGiBOrMore: 0x02, moreThanFile: 0x04, lessThanFile: 0x08};

function bitsByName(value, bits) {
  return Object.fromEntries(Object.entries(bits).map(([name, bit]) => [name, (value & bit) !== 0]));
}

// The library's findings about a header, as an object.
function findingsAt(pointer, header) {
  wasm._specgate_js_findings_values(pointer, scratch.values, scratch.ids);
  const v = wasm.HEAPF64.slice(scratch.values >> 3, (scratch.values >> 3) + 11);
  const ids = wasm.HEAPU8.slice(scratch.ids, scratch.ids + 16);
  const id = (at) => String.fromCharCode(...ids.subarray(at, at + 4));
  return {
    bytes: header,
    canonical: v[0] === 0,
    differences: bitsByName(v[0], differenceBits),
    dataSizeFindings: bitsByName(v[1], dataSizeBits),
    riffId: id(0), waveId: id(4), fmtId: id(8), dataId: id(12),
    fmtSize: v[2], formatTag: v[3], channels: v[4], sampleRate: v[5], byteRate: v[6], bitsPerSample: v[7],
    dataSize: v[8], declared: v[9], samplesInFile: v[10],
  };
}

function reportAt(pointer) {
  wasm._specgate_js_report_values(pointer, scratch.values);
  const v = wasm.HEAPF64.slice(scratch.values >> 3, (scratch.values >> 3) + 4);
  return {blocks: v[0], declared: v[1], missing: v[2], clipped: v[3]};
}

// The streams by their place in wasm memory, for the glue's deliveries of
// output bytes and peaks (received, below) while one of their calls runs.
const receivers = new Map();

function received(stream, bytes, count, peaks, peakCount) {
  return receivers.get(stream).deliver(wasm.HEAPU8.subarray(bytes, bytes + count),
                                       wasm.HEAPF64.subarray(peaks >> 3, (peaks >> 3) + peakCount));
}

// A stream's memory is released by free(); one that is dropped without it
// is released when the collector gets to it, which may be late or never.
const forgotten = new FinalizationRegistry((stream) => wasm._specgate_js_stream_free(stream));

// Arrays of one Type as one.
function joined(parts, Type) {
  if (parts.length === 1)
    return parts[0];
  const out = new Type(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// Pieces of output and peaks as they arrive, joined at the end of a call.
class Pieces {
  #bytes = [];
  #peaks = [];

  receive(bytes, peaks) {
    this.#bytes.push(bytes.slice());
    this.#peaks.push(peaks.slice());
  }

  take() {
    const result = {wav: joined(this.#bytes, Uint8Array), peaks: joined(this.#peaks, Float64Array)};
    this.#bytes = [];
    this.#peaks = [];
    return result;
  }
}

const reentered = 'push and finish cannot be called from within the WavGate\'s own onPiece';

// The library's WAV stream: the program's rules on a file's bytes in any
// pieces.
class WavStream {
  pointer;
  #header = null;
  #into = null;        // the receiver of the call that runs, if one does
  #thrown = null;      // what it threw, as {error}
  #freeLater = false;  // free() was asked for during a call

  constructor(redparam, name, size) {
    const status = withCString(name, (shown) => wasm._specgate_js_stream_new(redparam, shown, size, scratch.stream));
    // The glue's own memory failing leaves no last failure to read.
    if (status !== 0)
      throw status === wasm._specgate_js_out_of_memory() ? outOfMemory() : failure(status);
    this.pointer = wasm.HEAPU32[scratch.stream >> 2];
  }

  get header() {
    if (this.#header === null) {
      const at = wasm._specgate_js_stream_header(this.pointer);
      if (at !== 0)
        this.#header = findingsAt(wasm._specgate_js_stream_findings(this.pointer), wasm.HEAPU8.slice(at, at + HEADER_SIZE));
    }
    return this.#header;
  }

  get outputBytes() {
    return wasm._specgate_js_stream_output_bytes(this.pointer);
  }

  get bytesWanted() {
    return wasm._specgate_js_stream_bytes_wanted(this.pointer);
  }

  // A delivery of the call that runs. What the receiver throws (a caller's
  // onPiece) must not unwind through the library, whose catch (...) would
  // take it and abort: it is kept for the call to throw, and the non-zero
  // return stops the stream.
  deliver(bytes, peaks) {
    try {
      this.#into.receive(bytes, peaks);
      return 0;
    } catch (error) {
      this.#thrown = {error};
      return 1;
    }
  }

  #begin(into) {
    if (this.#into !== null)
      throw new Error(reentered);
    this.#into = into;
    receivers.set(this.pointer, this);
  }

  // The receiver's own error where it stopped the call.
  #failure(status) {
    return this.#thrown !== null ? this.#thrown.error : failure(status);
  }

  #end() {
    receivers.delete(this.pointer);
    this.#into = null;
    this.#thrown = null;
    if (this.#freeLater)
      this.free();
  }

  // bytes in pieces of CHUNK, through the scratch space, each delivered to
  // `into` (a receiver) as it completes.
  push(bytes, into) {
    this.#begin(into);
    try {
      let at = 0;
      do {
        const part = bytes.subarray(at, at + CHUNK);
        wasm.HEAPU8.set(part, scratch.samples);
        const status = wasm._specgate_js_stream_push(this.pointer, scratch.samples, part.length);
        if (status !== 0)
          throw this.#failure(status);
        at += CHUNK;
      } while (at < bytes.length);
    } finally {
      this.#end();
    }
  }

  // The rest into `into`; the report, and the warnings and the header, read
  // before a free() asked for meanwhile is done.
  finish(into) {
    this.#begin(into);
    try {
      const status = wasm._specgate_js_stream_finish(this.pointer);
      if (status !== 0)
        throw this.#failure(status);
      return {report: reportAt(wasm._specgate_js_stream_report(this.pointer)), warnings: this.warnings(),
              header: this.header};
    } finally {
      this.#end();
    }
  }

  // A part of the finish into `into`, at most `bytes` of output: null while
  // more is left, then what finish returns.
  finishPart(into, bytes) {
    this.#begin(into);
    try {
      const status = wasm._specgate_js_stream_finish_part(this.pointer, bytes);
      if (status !== 0)
        throw this.#failure(status);
      if (!wasm._specgate_js_stream_finished(this.pointer))
        return null;
      return {report: reportAt(wasm._specgate_js_stream_report(this.pointer)), warnings: this.warnings(),
              header: this.header};
    } finally {
      this.#end();
    }
  }

  // The warnings told since the last look, in the library's words.
  warnings() {
    const warnings = [];
    const count = wasm._specgate_js_stream_warning_count(this.pointer);
    for (let i = 0; i < count; ++i)
      warnings.push({text: wasm.UTF8ToString(wasm._specgate_js_stream_warning(this.pointer, i))});
    wasm._specgate_js_stream_warnings_done(this.pointer);
    return warnings;
  }

  // Asked for during a call (by its receiver), done once the call returns:
  // the library's stream is in use until then.
  free() {
    if (this.#into !== null) {
      this.#freeLater = true;
      return;
    }
    wasm._specgate_js_stream_free(this.pointer);
    this.pointer = 0;
  }
}

// The output written straight into one array of its final size, known
// once the header is in.
class WholeOutput {
  #stream;
  wav = null;
  #at = 0;
  #peaks = [];

  constructor(stream) {
    this.#stream = stream;
  }

  receive(bytes, peaks) {
    if (this.wav === null)
      this.wav = new Uint8Array(this.#stream.outputBytes);
    this.wav.set(bytes, this.#at);
    this.#at += bytes.length;
    this.#peaks.push(peaks.slice());
  }

  get peaks() {
    return joined(this.#peaks, Float64Array);
  }
}

function gateWav(bytes, redparam, options) {
  started();
  checkBytes(bytes);
  redparam = checkRedparam(redparam);
  const name = checkName(checkKeys(checkOptions(options), ['name'], 'gateWav').name);
  const stream = new WavStream(redparam, name, bytes.length);
  try {
    const output = new WholeOutput(stream);
    stream.push(bytes, output);
    const {report, warnings, header} = stream.finish(output);
    return {wav: output.wav, peaks: output.peaks, warnings, header, report};
  } finally {
    stream.free();
  }
}

// The library's findings about the first 44 bytes of a file of `size`
// bytes (where known), with the warnings the program gives about them.
function checkHeader(bytes, options) {
  started();
  checkBytes(bytes);
  const {name, size} = checkKeys(checkOptions(options), ['name', 'size'], 'checkHeader');
  const stream = new WavStream(1, checkName(name), checkSize(size));
  try {
    if (bytes.length < HEADER_SIZE)
      stream.finish(new Pieces());  // throws the library's SHORT_HEADER
    stream.push(bytes.subarray(0, HEADER_SIZE), new Pieces());
    return {header: stream.header, warnings: stream.warnings(), outputBytes: stream.outputBytes};
  } finally {
    stream.free();
  }
}

const finished = 'this WavGate has finished or been freed';

class WavGate {
  #stream;
  #warnings = [];  // every warning of the run so far

  constructor(redparam, options) {
    started();
    redparam = checkRedparam(redparam);
    const {name, size} = checkKeys(checkOptions(options), ['name', 'size'], 'WavGate');
    this.#stream = new WavStream(redparam, checkName(name), checkSize(size));
    forgotten.register(this, this.#stream.pointer, this);
  }

  #live() {
    if (this.#stream === null)
      throw ended(finished);
    return this.#stream;
  }

  // The header's findings once its 44 bytes are in; null before.
  get header() {
    return this.#live().header;
  }

  // How many more bytes of the file the run takes; a reader need read no
  // further, as the program reads no further.
  get bytesWanted() {
    return this.#live().bytesWanted;
  }

  // The length of the whole output once the header is in; null before.
  get outputBytes() {
    const bytes = this.#live().outputBytes;
    return bytes < 0 ? null : bytes;
  }

  push(bytes) {
    checkBytes(bytes);
    const stream = this.#live();
    const pieces = new Pieces();
    try {
      stream.push(bytes, pieces);
    } catch (error) {
      this.free();
      throw error;
    }
    const warnings = stream.warnings();
    this.#warnings.push(...warnings);
    return {...pieces.take(), warnings};
  }

  // The rest of the output: the last samples, zeros for those the file
  // lacked; with onPiece, handed over as it is made, about a megabyte at a
  // time, so that a header that declares gigabytes needs no array of them.
  finish(onPiece) {
    if (onPiece !== undefined && typeof onPiece !== 'function')
      throw new TypeError(`onPiece must be a function, not ${describe(onPiece)}`);
    const pieces = new Pieces();
    const into = onPiece === undefined ? pieces
                                       : {receive: (wav, peaks) => onPiece({wav: wav.slice(), peaks: peaks.slice()})};
    const done = this.#finish(into);
    return {...pieces.take(), ...done};
  }

  // The stream's finish into a receiver of views of the WebAssembly memory,
  // valid during the call only; the warnings, the header and the report.
  #finish(into) {
    const stream = this.#live();
    try {
      const {report, warnings, header} = stream.finish(into);
      this.#warnings.push(...warnings);
      return {warnings: this.#warnings, header, report};
    } finally {
      this.free();
    }
  }

  // finish, in pieces of at most `samples` samples, each made as it is
  // asked for; the last also has the warnings and the report. One that is
  // left before its end frees the WavGate.
  * finishPieces(samples = 1 << 20) {
    if (!(Number.isSafeInteger(samples) && samples >= BLOCK_SIZE))
      throw new RangeError(`a piece must hold at least ${BLOCK_SIZE} samples, not ${samples}`);
    const size = 2 * (samples - samples % BLOCK_SIZE);  // bytes, whole blocks
    const stream = this.#live();
    try {
      for (;;) {
        const piece = new Pieces();
        const done = stream.finishPart(piece, size);
        if (done !== null) {
          this.#warnings.push(...done.warnings);
          yield {...piece.take(), warnings: this.#warnings, header: done.header, report: done.report};
          return;
        }
        yield piece.take();
      }
    } finally {
      this.free();
    }
  }

  free() {
    if (this.#stream !== null) {
      forgotten.unregister(this);
      this.#stream.free();
      this.#stream = null;
    }
  }
}

// `using` frees them, where the runtime has it.
if (typeof Symbol.dispose === 'symbol') {
  Gate.prototype[Symbol.dispose] = Gate.prototype.free;
  WavGate.prototype[Symbol.dispose] = WavGate.prototype.free;
}

// ---- Peak lines ----

const LINES_AT_ONCE = 1 << 16;

function checkPeaks(peaks) {
  if (isTyped(peaks, 'Float64Array')) {
    refuseDetached('peaks', peaks);
    return peaks;
  }
  const arrayLike = typeof peaks === 'object' && peaks !== null && Number.isSafeInteger(peaks.length);
  if (!arrayLike || (ArrayBuffer.isView(peaks) && isDetached(peaks)))
    throw new TypeError(`peaks must be a Float64Array or an array of numbers, not ${describe(peaks)}`);
  const numbers = Float64Array.from(peaks, (p, i) => {
    if (typeof p !== 'number')
      throw new TypeError(`peaks must be numbers, not ${describe(p)} at ${i}`);
    return p;
  });
  return numbers;
}

function peakLines(peaks) {
  started();
  peaks = checkPeaks(peaks);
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
