// The page's worker. It is started from a Blob made of this function's own
// text (Chromium starts no worker from a file:// script), so the function
// takes everything it needs from its argument and its own body.
//
// Messages in:  {type: 'open', job, file, name, redparam}  a new file (a File or
//                                                     a Blob and its name): its peaks,
//                                                     the input's spectrogram, and a gating
//               {type: 'gate', job, redparam}         gate the open file again
//               {type: 'close', job}                  end what runs; gate nothing
// Messages out: {type: 'progress', job, done, total}
//               {type: 'header', job, header, warnings}  the package's findings about the
//                                                     header, and the program's warnings about it
//               {type: 'analysed', job, peaks, peakLines, before, columns, bins, wave}
//                                                     wave: the input's lowest and highest
//                                                     sample in each of its columns; rms: their
//                                                     root mean square
//               {type: 'gated', job, redparam, wav, silent, silentBlocks, blocks, after, warnings}
//                                                     silentBlocks: 1 for each block gated to silence
//               {type: 'failed', job, code, message}
// A newer message ends the job that runs (between two pieces of the file).
function specgateWorker(packageURL) {
  'use strict';
  const headerBytes = 44;           // of the output, before its samples
  const blockBytes = 1024;          // 512 samples of 2 bytes
  const pieceBytes = 4 * 1024 * 1024; // read and gated at a time: memory stays flat for any length
  const readsAhead = 4;
  const maxColumns = 800;           // of the spectrograms
  const bins = 257;                 // 0 .. 8 kHz for a 16 kHz file: bins 0 .. 256 of 512
  const waveColumns = 4000;         // of the waveform: more than a screen's pixels across

  const loading = import(packageURL);
  let file = null;
  let fileName = '';
  let analysed = false; // the peaks and the input's spectrogram of this file are sent
  let columnBlocks = [];
  let latestJob = 0;
  let queue = Promise.resolve();

  class Superseded extends Error {}

  // A windowed 512-point transform of one block, in dB below full scale, for
  // the pictures only: the gate itself is the package's.
  const size = 512;
  const hann = Float64Array.from({ length: size }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / size));
  const cosines = Float64Array.from({ length: size / 2 }, (_, i) => Math.cos((2 * Math.PI * i) / size));
  const sines = Float64Array.from({ length: size / 2 }, (_, i) => -Math.sin((2 * Math.PI * i) / size));
  const re = new Float64Array(size);
  const im = new Float64Array(size);
  function spectrumColumn(view, offset, count, into, at) {
    re.fill(0);
    im.fill(0);
    for (let i = 0; i < count; i++)
      re[i] = (view.getInt16(offset + 2 * i, true) / 32768) * hann[i];
    for (let i = 1, j = 0; i < size; i++) {
      let bit = size >> 1;
      for (; j & bit; bit >>= 1)
        j ^= bit;
      j ^= bit;
      if (i < j) {
        [re[i], re[j]] = [re[j], re[i]];
        [im[i], im[j]] = [im[j], im[i]];
      }
    }
    for (let length = 2; length <= size; length <<= 1) {
      const half = length >> 1;
      const stride = size / length;
      for (let start = 0; start < size; start += length) {
        for (let k = 0; k < half; k++) {
          const wr = cosines[k * stride];
          const wi = sines[k * stride];
          const a = start + k;
          const b = a + half;
          const tr = re[b] * wr - im[b] * wi;
          const ti = re[b] * wi + im[b] * wr;
          re[b] = re[a] - tr;
          im[b] = im[a] - ti;
          re[a] += tr;
          im[a] += ti;
        }
      }
    }
    // A full-scale sine gives a bin of 128 through the window (sum 256, half
    // of it in each of the two mirrored bins): that is 0 dB.
    for (let k = 0; k < bins; k++)
      into[at + k] = 20 * Math.log10(Math.sqrt(re[k] * re[k] + im[k] * im[k]) / 128 + 1e-12);
  }

  // Cuts a stream of bytes, after `skip` of them, into blocks of 512 samples
  // (the last one shorter) for `onBlock(view, offset, samples, index)`.
  class Blocks {
    constructor(skip, onBlock) {
      this.skip = skip;
      this.onBlock = onBlock;
      this.carry = new Uint8Array(blockBytes);
      this.carryView = new DataView(this.carry.buffer);
      this.held = 0;
      this.index = 0;
    }
    push(bytes) {
      let at = Math.min(this.skip, bytes.length);
      this.skip -= at;
      if (this.held > 0) {
        const take = Math.min(blockBytes - this.held, bytes.length - at);
        this.carry.set(bytes.subarray(at, at + take), this.held);
        this.held += take;
        at += take;
        if (this.held < blockBytes)
          return;
        this.onBlock(this.carryView, 0, 512, this.index++);
        this.held = 0;
      }
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      for (; bytes.length - at >= blockBytes; at += blockBytes)
        this.onBlock(view, at, 512, this.index++);
      this.carry.set(bytes.subarray(at), 0);
      this.held = bytes.length - at;
    }
    finish() {
      if (this.held >= 2)
        this.onBlock(this.carryView, 0, this.held >> 1, this.index++);
      this.held = 0;
    }
  }

  function isSilent(view, offset, samples) {
    for (let i = 0; i < 2 * samples; i += 2) {
      if (view.getUint16(offset + i) !== 0)
        return false;
    }
    return true;
  }

  // The blocks whose spectra make the columns: all of them, or evenly spread.
  function chooseColumns(declared) {
    const blocks = Math.ceil(declared / 512);
    const columns = Math.min(blocks, maxColumns);
    return Array.from({ length: columns }, (_, c) => Math.floor((c * blocks) / columns));
  }

  // The lowest and highest sample of every stretch of blocks that makes a
  // column of the waveform, as pairs, and their root mean square.
  function waveform(declared) {
    const blocks = Math.ceil(declared / 512);
    const columns = Math.min(blocks, waveColumns);
    const wave = new Int16Array(2 * columns);
    const rms = new Float32Array(columns);
    const squares = new Float64Array(columns);
    const counts = new Float64Array(columns);
    return {
      wave,
      rms() {
        for (let c = 0; c < columns; c++)
          rms[c] = counts[c] > 0 ? Math.sqrt(squares[c] / counts[c]) : 0;
        return rms;
      },
      onBlock(view, offset, samples, index) {
        const column = Math.floor((index * columns) / blocks);
        if (column >= columns)
          return; // bytes past the declared samples, which the run does not take
        let low = wave[2 * column];
        let high = wave[2 * column + 1];
        let sum = 0;
        for (let i = 0; i < 2 * samples; i += 2) {
          const sample = view.getInt16(offset + i, true);
          if (sample < low)
            low = sample;
          if (sample > high)
            high = sample;
          sum += sample * sample;
        }
        wave[2 * column] = low;
        wave[2 * column + 1] = high;
        squares[column] += sum;
        counts[column] += samples;
      },
    };
  }

  function spectrogram() {
    const values = new Float32Array(columnBlocks.length * bins).fill(-200);
    let next = 0;
    return {
      values,
      onBlock(view, offset, samples, index) {
        if (next < columnBlocks.length && columnBlocks[next] === index)
          spectrumColumn(view, offset, samples, values, bins * next++);
      },
    };
  }

  // One pass over the file through the package's streaming WAV gate, which
  // keeps the program's rules (header copied, declared size, missing samples
  // as zeros); only a piece of the file is in memory at a time.
  async function gatePass(job, redparam, analyse) {
    const specgate = await loading;
    // The header's findings come first, for the page's axes and player; a
    // file shorter than a header is refused here, in the library's words.
    const checked = specgate.checkHeader(new Uint8Array(await file.slice(0, headerBytes).arrayBuffer()),
                                         { size: file.size, name: fileName });
    self.postMessage({ type: 'header', job, header: checked.header, warnings: checked.warnings.map((warning) => warning.text) });
    columnBlocks = chooseColumns(checked.header.declared);
    const parts = [];
    const peakParts = [];
    const peakChunks = [];
    let silent = 0;
    let silentBlocks = new Uint8Array(1024);
    const after = spectrogram();
    const before = analyse ? spectrogram() : null;
    const wave = analyse ? waveform(checked.header.declared) : null;
    const output = new Blocks(headerBytes, (view, offset, samples, index) => {
      if (index === silentBlocks.length) {
        const grown = new Uint8Array(2 * index);
        grown.set(silentBlocks);
        silentBlocks = grown;
      }
      if (isSilent(view, offset, samples)) {
        silent++;
        silentBlocks[index] = 1;
      }
      after.onBlock(view, offset, samples, index);
    });
    const input = analyse ? new Blocks(headerBytes, (view, offset, samples, index) => {
      before.onBlock(view, offset, samples, index);
      wave.onBlock(view, offset, samples, index);
    }) : null;
    // Progress counts output bytes: a header may declare far more samples
    // than the file holds, and the program writes zeros for them.
    const expected = checked.outputBytes;
    let written = 0;
    const take = (result) => {
      written += result.wav.length;
      parts.push(new Blob([result.wav]));
      output.push(result.wav);
      if (analyse && result.peaks.length > 0) {
        peakChunks.push(result.peaks);
        peakParts.push(specgate.peakLines(result.peaks));
      }
    };

    const progress = () => {
      self.postMessage({ type: 'progress', job, done: written, total: expected });
      if (job !== latestJob)
        throw new Superseded();
    };
    const gate = new specgate.WavGate(redparam, { size: file.size, name: fileName });
    try {
      // Pieces are read a few ahead of the one gated: a File is read by the
      // browser beside this thread, and a read or two at a time leaves this
      // thread waiting for a third of a pass. The run takes the header and
      // the declared samples, as many bytes as its output has, and reads
      // end there (or at the file's end), as the program's do: no read ahead
      // is made for nothing.
      const taken = Math.min(file.size, expected);
      const reads = [];
      let asked = 0;
      const readAhead = () => {
        for (; reads.length < readsAhead && asked < taken; asked += pieceBytes)
          reads.push(file.slice(asked, asked + pieceBytes).arrayBuffer());
      };
      while (asked < taken || reads.length > 0) {
        readAhead();
        const bytes = new Uint8Array(await reads.shift());
        take(gate.push(bytes));
        if (input)
          input.push(bytes);
        progress();
      }
      let warnings = [];
      for (const piece of gate.finishPieces(pieceBytes / 2)) {
        take(piece);
        warnings = piece.warnings ?? warnings;
        // A turn of the event loop between pieces, for a newer message to come in.
        await new Promise((resolve) => setTimeout(resolve, 0));
        progress();
      }
      output.finish();
      const blocks = output.index;
      if (analyse) {
        input.finish();
        const peaks = new Float64Array(peakChunks.reduce((n, c) => n + c.length, 0));
        peakChunks.reduce((at, c) => (peaks.set(c, at), at + c.length), 0);
        self.postMessage({
          type: 'analysed', job, peaks, before: before.values, columns: columnBlocks.length, bins, wave: wave.wave, rms: wave.rms(),
          peakLines: new Blob(peakParts, { type: 'text/plain' }),
        });
        analysed = true;
      }
      self.postMessage({
        type: 'gated', job, redparam, silent, silentBlocks: silentBlocks.slice(0, blocks), blocks, after: after.values,
        wav: new Blob(parts, { type: 'audio/wav' }),
        warnings: warnings.map((warning) => warning.text),
      });
    } finally {
      gate.free();
    }
  }

  async function handle(message) {
    if (message.job !== latestJob)
      return; // a newer one is queued
    try {
      if (message.type === 'close') {
        file = null;
        return;
      }
      if (message.type === 'open') {
        file = message.file;
        fileName = message.name;
        analysed = false;
      }
      // A gating asked for before the first pass ended does that pass's work too.
      await gatePass(message.job, message.redparam, !analysed);
    } catch (error) {
      if (error instanceof Superseded)
        return;
      self.postMessage({ type: 'failed', job: message.job, code: error.code ?? '', message: String(error.message ?? error) });
    }
  }

  self.onmessage = (event) => {
    latestJob = event.data.job;
    queue = queue.then(() => handle(event.data));
  };
}
