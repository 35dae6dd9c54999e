// specgate: the program's exact spectral gate in WebAssembly.

/** The library's version, the program's (`specgate --version`). */
export const version: string;
/** Samples per block: each gets one peak. */
export const BLOCK_SIZE: 512;

export interface GateResult {
  /** The gated samples, byte for byte the program's output samples. */
  gated: Int16Array;
  /** One per block: the largest magnitude of bins 0 .. 255 before gating. */
  peaks: Float64Array;
}

/** A warning the program shows on a terminal, in its words, without the
 * leading "specgate: warning: " and the newline. */
export interface Warning {
  text: string;
}

export interface WavResult {
  /** The output file's bytes: `specgate in.wav out.wav R` writes the same. */
  wav: Uint8Array;
  /** `peakLines(peaks)` is the program's standard output. */
  peaks: Float64Array;
  warnings: Warning[];
}

export interface WavPiece {
  wav: Uint8Array;
  peaks: Float64Array;
}

/** Thrown for what the library refuses: code "SHORT_HEADER" for a file
 * shorter than a WAV header, "OUT_OF_MEMORY". Wrong argument types throw
 * TypeError, a non-finite redparam RangeError. */
export class SpecgateError extends Error {
  code: string;
}

/** Gates samples as the program gates a file's: threshold 10 × redparam
 * (finite; default 1, as the program's). */
export function gate(samples: Int16Array, redparam?: number): GateResult;

/** The gate as a stream: any chunking of push calls, then finish, gives
 * what gate gives for the whole. Holds wasm memory until free(). */
export class Gate {
  constructor(redparam?: number);
  /** Samples held back, waiting for a whole block (less than 512). */
  readonly pending: number;
  /** The blocks that this push completes: gated.length = 512 × peaks.length. */
  push(samples: Int16Array): GateResult;
  /** The last, short block (no peak if nothing was pending); the gate can
   * then take a new stream. */
  finish(): GateResult;
  /** Releases the gate's wasm memory now; any later call throws. */
  free(): void;
}

/** The program's rules on a whole WAV file's bytes: the header copied, the
 * samples its data size declares gated, zeros for those the file lacks. The
 * bytes are not changed (nor copied into wasm memory). The warnings are the
 * program's for the file, naming it `name` (default "input.wav"). */
export function gateWav(wav: Uint8Array, redparam?: number, options?: {name?: string}): WavResult;

/** gateWav's rules on a file that arrives in pieces (a long recording read
 * in slices). The concatenated wav of every push, then finish, is gateWav's
 * wav. */
export class WavGate {
  /** size: the whole file's length in bytes, when known (File.size), for the
   * warnings of a file shorter than its header says; name: the input's name
   * in the warnings (default "input.wav"), as in gateWav. */
  constructor(redparam?: number, options?: {size?: number, name?: string});
  /** The output bytes ready so far: the header once 44 bytes are in, then
   * gated samples, a block at a time. */
  push(bytes: Uint8Array): WavPiece;
  /** The rest of the output: the last samples, and zeros for those the file
   * lacked; then the WavGate is finished. */
  finish(): WavResult;
  /** finish in pieces of at most `samples` samples (default 2^20), for a
   * header that declares gigabytes; the last piece has the warnings. */
  finishPieces(samples?: number): Generator<WavPiece | WavResult, void, undefined>;
  /** Releases the wasm memory now (finish does it too). */
  free(): void;
}

/** The program's standard output for these peaks: each in C's %g form (6
 * significant digits), one a line. */
export function peakLines(peaks: Float64Array | ArrayLike<number>): string;
