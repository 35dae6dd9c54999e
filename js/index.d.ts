// specgate: the program's exact spectral gate in WebAssembly.
/// <reference lib="esnext.disposable" />

/** The library's version, the program's (`specgate --version`). */
export const version: string;
/** Samples per block: each gets one peak. */
export const BLOCK_SIZE: 512;

/** Starts the WebAssembly, once (later calls return the same promise):
 * from `source`, by default the `specgate.wasm` beside the module: a URL
 * (a string or a URL), a Request or a Response to fetch it by, its bytes
 * (an ArrayBuffer or a view of one) or a compiled WebAssembly.Module.
 * Typed without the DOM's names of those, so that a program compiled
 * without the DOM's declarations can use the package. Needed before the
 * first call in a browser or a bundle; in Node the module has started on
 * `import` or `require`, and `specgate/inline` starts on import. A failed
 * start may be tried again. */
export function init(source?: string | ArrayBuffer | ArrayBufferView | object): Promise<void>;

/** The library's status names, each the `code` of a SpecgateError. */
export type SpecgateErrorCode =
  | 'FILE_OPEN_ERROR'
  | 'SHORT_HEADER'
  | 'READ_ERROR'
  | 'WRITE_ERROR'
  | 'SAME_FILE'
  | 'OUTPUT_IS_PEAK_OUTPUT'
  | 'INPUT_IS_PEAK_OUTPUT'
  | 'OUTPUT_BUSY'
  | 'OUT_OF_MEMORY'
  | 'INVALID_ARGUMENT'
  | 'STOPPED'
  | 'INPUT_BUSY'
  | 'INTERNAL_ERROR';

/** Thrown for what the library refuses, with its message: "SHORT_HEADER"
 * for a WAV file shorter than a header ("Input is shorter than a WAV
 * header: NAME"), "OUT_OF_MEMORY" when the WebAssembly memory cannot grow.
 * Wrong arguments throw TypeError (a value of the wrong type, a detached
 * buffer, an option the call does not take) or RangeError (a number out of
 * range); a call on a freed Gate, or on a WavGate that has finished or been
 * freed, throws TypeError. */
export class SpecgateError extends Error {
  name: 'SpecgateError';
  code: SpecgateErrorCode;
}

export interface GateResult {
  /** The gated samples, byte for byte the program's output samples. */
  gated: Int16Array;
  /** One per block: the largest magnitude of bins 0 .. 255 before gating. */
  peaks: Float64Array;
}

/** Gates samples as the program gates a file's: threshold 10 × redparam
 * (any number, as the program's: NaN, 0 and negatives clear nothing,
 * Infinity and anything above 51.2 everything; default 1, as the
 * program's). */
export function gate(samples: Int16Array, redparam?: number): GateResult;

/** The gate as a stream: any chunking of push calls, then finish, gives
 * what gate gives for the whole. It holds a gate of the library's, about
 * 35 kB of WebAssembly memory with the samples pending, until free(); one
 * that is dropped without it is freed when the garbage collector finalizes
 * it, which may be late. */
export class Gate {
  constructor(redparam?: number);
  /** Samples held back, waiting for a whole block (less than 512). */
  readonly pending: number;
  /** The blocks that this push completes: gated.length = 512 × peaks.length. */
  push(samples: Int16Array): GateResult;
  /** The last, short block (no peak if nothing was pending); the gate can
   * then take a new stream. */
  finish(): GateResult;
  /** Ends the gate's use and frees its memory; any later call throws a
   * TypeError ("this Gate has been freed"). */
  free(): void;
  [Symbol.dispose](): void;
}

/** A warning the program shows on a terminal, in its words, without the
 * leading "specgate: warning: " and the newline. */
export interface Warning {
  text: string;
}

/** What the library finds in the 44 header bytes against the file's
 * length: the header's own fields as they are, and how they differ from
 * the canonical 16-bit PCM header. The fmt chunk's numbers mean something
 * only where fmtId is "fmt ". */
export interface WavHeader {
  /** The 44 bytes. */
  bytes: Uint8Array;
  /** No field differs from the canonical header's. */
  canonical: boolean;
  /** Which fields differ: bytes 0-3 not "RIFF", 8-11 not "WAVE", 12-15 not
   * "fmt ", the fmt chunk's size not 16, the format tag not 1 (PCM), bits
   * per sample not 16, bytes 36-39 not "data". */
  differences: {
    riffId: boolean; waveId: boolean; fmtId: boolean; fmtSize: boolean; formatTag: boolean; bits: boolean;
    dataId: boolean;
  };
  /** What the data size means for the run: a streaming placeholder
   * (0x7ffff000, 0x7fffffff, 0x80000000, 0xffffffff); 2 GiB or more, read
   * as negative, so that the output is the header alone; more declared than
   * the file holds (the rest written as zeros); less (the rest left out). */
  dataSizeFindings: {streaming: boolean; twoGiBOrMore: boolean; moreThanFile: boolean; lessThanFile: boolean};
  /** Bytes 0-3, 8-11, 12-15, 36-39, each byte as one character (Latin-1). */
  riffId: string;
  waveId: string;
  fmtId: string;
  dataId: string;
  fmtSize: number;
  formatTag: number;
  channels: number;
  sampleRate: number;
  byteRate: number;
  bitsPerSample: number;
  /** Bytes 40-43, unsigned. */
  dataSize: number;
  /** The samples the run takes: dataSize read as signed, halved toward
   * zero, 0 where that is negative. */
  declared: number;
  /** Samples the file holds after byte 44, where its size was given; -1
   * where it was not. */
  samplesInFile: number;
}

/** What a run did, as the program's report of it. */
export interface WavReport {
  /** Blocks gated and written. */
  blocks: number;
  /** Samples the header declares (0 when it declares none). */
  declared: number;
  /** Of those, how many the input did not supply (written as zeros). */
  missing: number;
  /** Samples clipped to 16 bits. */
  clipped: number;
}

export interface WavPiece {
  /** The next bytes of the output file. */
  wav: Uint8Array;
  /** The peaks of the blocks whose bytes these are. */
  peaks: Float64Array;
}

export interface WavPush extends WavPiece {
  /** The warnings this push told: the header's, from the push that
   * completes its 44 bytes. */
  warnings: Warning[];
}

export interface WavResult extends WavPiece {
  /** Every warning the program gives for the file, in order. */
  warnings: Warning[];
  header: WavHeader;
  report: WavReport;
}

export interface WavOptions {
  /** The input's name in the warnings and messages (default "input.wav"),
   * as the program names the file it was given; a page passes the File's
   * name. */
  name?: string;
}

/** The program's rules on a whole WAV file's bytes (`specgate in.wav out.wav
 * R` writes the same wav, and prints peakLines(peaks)): the header copied,
 * the samples its data size declares gated, zeros for those the file lacks.
 * The bytes are not changed, nor held in WebAssembly memory. */
export function gateWav(wav: Uint8Array, redparam?: number, options?: WavOptions): WavResult;

/** The library's findings about a file's first 44 bytes, the warnings the
 * program gives about them and the output's length, before anything is
 * gated. size: the whole
 * file's length in bytes, where known (File.size). Throws SHORT_HEADER for
 * fewer than 44 bytes. */
export function checkHeader(bytes: Uint8Array, options?: WavOptions & {size?: number}): {
  header: WavHeader;
  warnings: Warning[];
  /** The length of the output that gating the file gives: the header and
   * the declared samples. */
  outputBytes: number;
};

/** gateWav's rules on a file that arrives in pieces (a long recording read
 * in slices): the library's WAV stream. The concatenated wav of every push,
 * then finish, is gateWav's wav, and the warnings are the same. Holds about
 * 35 kB of WebAssembly memory until finish() or free(); one that is dropped
 * without either is freed when the garbage collector finalizes it, which
 * may be late. */
export class WavGate {
  /** size: the whole file's length in bytes, when known (File.size), for
   * the warnings of a file shorter than its header says, as the program
   * words them for a file rather than a pipe. */
  constructor(redparam?: number, options?: WavOptions & {size?: number});
  /** The header's findings, once its 44 bytes are in; null before. */
  readonly header: WavHeader | null;
  /** How many more bytes of the file the run takes: the rest of the header,
   * then the rest of the declared data; 0 once it has all. A reader need
   * read no further (the program reads no further); pushing more does no
   * harm. */
  readonly bytesWanted: number;
  /** The length of the whole output (the header and the declared samples),
   * once the header is in; null before. */
  readonly outputBytes: number | null;
  /** The output bytes ready so far: the header once 44 bytes are in, then
   * gated samples, a block at a time. */
  push(bytes: Uint8Array): WavPush;
  /** The rest of the output: the last samples, and zeros for those the file
   * lacked; then the WavGate is finished and its memory freed. With onPiece,
   * the rest is handed to it as it is made (about a megabyte at a time) and
   * the result holds what remains, so that a header that declares gigabytes
   * (0x7ffff000, a streaming placeholder) needs no array of them. What
   * onPiece throws, finish throws, and the WavGate is ended; push and finish
   * cannot be called from within onPiece, and a free() there is done once
   * finish returns. */
  finish(onPiece?: (piece: WavPiece) => void): WavResult;
  /** finish, in pieces of at most `samples` samples (default 2^20), whole
   * blocks each: `samples` is at least 512 (else a RangeError) and rounded
   * down to a multiple of 512. Each is made as it is asked for, so that a
   * header that declares gigabytes needs one piece's memory; the last has
   * the warnings, the header and the report. Left before its end (break,
   * return()), it frees the WavGate. */
  finishPieces(samples?: number): Generator<WavPiece | WavResult, void, undefined>;
  /** Releases the WebAssembly memory now (finish does it too); any later
   * call throws a TypeError ("this WavGate has finished or been freed"). */
  free(): void;
  [Symbol.dispose](): void;
}

/** The program's standard output for these peaks: each in C's %g form (6
 * significant digits), one a line. */
export function peakLines(peaks: Float64Array | ArrayLike<number>): string;
