// What an opened file is, before anything is gated, and the canonical copy
// of a 16-bit PCM WAV whose samples do not begin at byte 44. A classic
// script, as app.js is.
//
// The program takes any file as a WAV with a 44-byte header. A person who
// opens an MP3 or a README here wants to be told, not handed gigabytes of
// noise; a WAV whose samples sit after a LIST or fact chunk or an extensible
// fmt chunk is gated as it is by the program (mostly not at all), but its
// samples can be moved behind a canonical header without changing one of
// them, as sox does.
'use strict';

const filesHeaderBytes = 44;

async function bytesOf(blob, start, length) {
  return new Uint8Array(await blob.slice(start, start + length).arrayBuffer());
}

function fourCC(bytes, at) {
  return String.fromCharCode(...bytes.subarray(at, at + 4));
}

// What the first bytes of a file that is not a RIFF WAVE look like: magic
// numbers of the formats people mistake for WAV, then text. sound: whether
// ffmpeg makes a WAV of it.
function seemsToBe(head) {
  const id = fourCC(head, 0);
  const form = fourCC(head, 8);
  if (id === 'RIFF') {
    const forms = { 'AVI ': ['an AVI video', true], WEBP: ['a WebP image', false], RMID: ['a MIDI file', false] };
    const [what, sound] = forms[form] ?? [`a RIFF file of type '${form.replace(/[^\x20-\x7e]/g, '?')}', not WAVE`, false];
    return { what, sound };
  }
  const magics = [
    ['fLaC', 0, 'a FLAC file', true], ['ID3', 0, 'an MP3 file', true], ['FORM', 0, 'an AIFF file', true],
    ['caff', 0, 'a CAF file', true], ['.snd', 0, 'a Sun/NeXT AU file', true], ['wvpk', 0, 'a WavPack file', true],
    ['MAC ', 0, "a Monkey's Audio file", true], ['ftyp', 4, 'an MP4/M4A file', true],
    ['\x1a\x45\xdf\xa3', 0, 'a Matroska/WebM file', true], ['MThd', 0, 'a MIDI file', false],
    ['PK\x03\x04', 0, 'a ZIP archive', false], ['%PDF', 0, 'a PDF document', false], ['\x89PNG', 0, 'a PNG image', false],
    ['GIF8', 0, 'a GIF image', false],
  ];
  for (const [magic, at, what, sound] of magics) {
    if (String.fromCharCode(...head.subarray(at, at + magic.length)) === magic)
      return { what, sound };
  }
  if (id === 'OggS') {
    const text = String.fromCharCode(...head.subarray(0, 64));
    return { what: text.includes('OpusHead') ? 'an Ogg Opus file' : text.includes('vorbis') ? 'an Ogg Vorbis file' : 'an Ogg file', sound: true };
  }
  if (head[0] === 0xff && (head[1] & 0xf6) === 0xf0)
    return { what: 'an AAC file', sound: true };
  if (head[0] === 0xff && (head[1] & 0xe0) === 0xe0 && (head[1] & 0x06) !== 0)
    return { what: 'an MP3 file', sound: true };
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff)
    return { what: 'a JPEG image', sound: false };
  if (head[0] === 0x1f && head[1] === 0x8b)
    return { what: 'a gzip archive', sound: false };
  // Text: UTF-8 throughout (a sequence cut at the end of the sample aside),
  // with no control character but tabs, line ends and form feeds.
  for (let cut = 0; cut < 4 && cut < head.length; cut++) {
    try {
      const text = new TextDecoder('utf-8', { fatal: true }).decode(head.subarray(0, head.length - cut));
      if (!/[\x00-\x08\x0b\x0e-\x1f\x7f]/.test(text))
        return { what: 'a text file', sound: false };
      break;
    } catch { /* a character cut short at the end: try a byte less */ }
  }
  return { what: 'not a WAV file (it does not begin with RIFF … WAVE)', sound: false };
}

// Format tags of the WAV encodings that are not 16-bit PCM, for saying what a
// file holds.
const formatNames = {
  1: 'PCM', 2: 'Microsoft ADPCM', 3: 'floating-point', 6: 'A-law', 7: 'µ-law', 0x11: 'IMA ADPCM',
  0x31: 'GSM 6.10', 0x50: 'MPEG audio', 0x55: 'MP3',
};
// Encodings that sox reads; ffmpeg reads the rest.
const soxReads = new Set([1, 2, 3, 6, 7, 0x11, 0x31]);

// The fmt chunk's numbers; an extensible one's format is its subformat's tag.
function formatOf(body) {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const tag = view.getUint16(0, true);
  const extensible = tag === 0xfffe && body.length >= 40;
  return {
    size: body.length,
    tag: extensible ? view.getUint16(24, true) : tag,
    extensible,
    channels: view.getUint16(2, true),
    rate: view.getUint32(4, true),
    bits: view.getUint16(14, true),
  };
}

// Reads a file's bytes through a window of 64 KiB, so that walking many
// small chunks (or a damaged file's zeros, 8 bytes a chunk) reads the file
// once rather than once a chunk.
class WindowReader {
  constructor(file) {
    this.file = file;
    this.start = 0;
    this.bytes = new Uint8Array(0);
  }

  async read(at, length) {
    if (at < this.start || at + length > this.start + this.bytes.length) {
      this.start = at;
      this.bytes = await bytesOf(this.file, at, Math.max(length, 64 * 1024));
    }
    return this.bytes.subarray(at - this.start, at - this.start + length);
  }
}

// Walks the RIFF chunks to the fmt and the data chunk, as sox does: every
// chunk's length rounded up to an even number of bytes.
async function chunksOf(file) {
  const reader = new WindowReader(file);
  let at = 12;
  let format = null;
  const before = new Set(); // the ids of the other chunks before the data
  while (at + 8 <= file.size) {
    const head = await reader.read(at, 8);
    const id = fourCC(head, 0);
    const size = new DataView(head.buffer, head.byteOffset, 8).getUint32(4, true);
    if (id === 'data')
      return { format, before, dataOffset: at + 8, dataSize: size };
    if (id === 'fmt ' && format === null && size >= 16)
      format = formatOf(await reader.read(at + 8, Math.min(size, 40)));
    else
      before.add(id.replace(/[^\x20-\x7e]/g, '?'));
    at += 8 + size + (size % 2);
  }
  return { format, before, dataOffset: -1, dataSize: 0 };
}

// The shell word for a name, as the command lines show it.
function quotedName(name) {
  const word = name.startsWith('-') ? `./${name}` : name;
  return /^[A-Za-z0-9_.,:@%+=/-]+$/.test(word) ? word : `'${word.replaceAll("'", "'\\''")}'`;
}

// name.ext -> name.wav or name.canonical.wav (never the name itself).
function convertedName(name, suffix) {
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}${suffix}.wav`;
}

// What to do with a file:
//   {kind: 'gate'}     the program's rules apply as they are (a canonical
//                      header, or a WAV whose data chunk is not to be found)
//   {kind: 'repair', ...} 16-bit PCM in one or two channels, elsewhere
//                      than after a canonical header: the copy can be made
//                      (and the program's warnings about the file as it is)
//   {kind: 'refuse', what, command}  not a WAV, or not 16-bit PCM in one or
//                      two channels: to be converted first, with command
// checkHeader is the package's: whether the 44 bytes are a canonical header
// with a data size the program takes as it is.
async function examineFile(file, checkHeader) {
  const head = await bytesOf(file, 0, 4096);
  // No metadata and no encoder tag: ffmpeg then writes the 44-byte header
  // alone before the samples, a WAV the program reads as it is.
  const ffmpegTo = (out) => `ffmpeg -i ${quotedName(file.name)} -map_metadata -1 -fflags +bitexact -c:a pcm_s16le ${quotedName(out)}`;
  if (head.length === 0)
    return { kind: 'refuse', what: 'an empty file', command: null };
  if (head.length < 12 || fourCC(head, 8) !== 'WAVE' || !['RIFF', 'RIFX', 'RF64', 'BW64'].includes(fourCC(head, 0))) {
    const { what, sound } = seemsToBe(head);
    return { kind: 'refuse', what, command: sound ? ffmpegTo(convertedName(file.name, '')) : null };
  }
  if (head.length < filesHeaderBytes)
    return { kind: 'gate' }; // the package says what is missing
  const copyName = convertedName(file.name, '.canonical');
  const soxTo = (extra = '') => `sox ${quotedName(file.name)} -b 16 -e signed-integer ${quotedName(copyName)}${extra}`;
  if (fourCC(head, 0) === 'RIFX')
    return { kind: 'refuse', what: 'a big-endian WAV (RIFX), whose samples the gate would read byte-swapped', command: soxTo() };
  if (fourCC(head, 0) !== 'RIFF')
    return { kind: 'refuse', what: 'an RF64 WAV (a WAV beyond 4 GB)', command: ffmpegTo(copyName) };

  const chunks = await chunksOf(file);
  const format = chunks.format;
  if (format === null)
    return { kind: 'refuse', what: 'a WAV without a format chunk before its samples, so that nothing says they are PCM', command: null };
  const pcm16 = format.tag === 1 && format.bits === 16;
  if (!pcm16) {
    const name = formatNames[format.tag] ?? `format ${format.tag}`;
    const encoding = format.tag === 1 || format.tag === 3 ? `${format.bits}-bit ${name}` : name;
    return {
      kind: 'refuse', what: `a WAV of ${encoding} samples, not 16-bit PCM`,
      command: soxReads.has(format.tag) ? soxTo(format.channels > 2 ? ' remix 1 2' : '') : ffmpegTo(copyName),
    };
  }
  if (chunks.dataOffset < 0)
    return { kind: 'gate' };
  const { header, warnings } = checkHeader(head.subarray(0, filesHeaderBytes), { size: file.size, name: file.name });
  // A stream's placeholder size (0xffffffff ...) is no count of samples: a
  // reader takes them up to the end of the file, as sox does.
  const streaming = header.dataSizeFindings.streaming;
  if (header.canonical && !streaming)
    return { kind: 'gate' };
  if (format.channels < 1 || format.channels > 2) {
    return {
      kind: 'refuse', what: `a WAV of ${format.channels} channels; the page makes canonical copies of one or two`,
      command: soxTo(format.channels > 2 ? ' remix 1 2' : ''),
    };
  }
  // As sox copies: the samples the data chunk declares, as far as the file
  // holds them, in whole frames.
  const frameBytes = 2 * format.channels;
  const bytes = Math.min(chunks.dataSize, file.size - chunks.dataOffset);
  const dataBytes = bytes - (bytes % frameBytes);
  const reasons = [];
  if (format.extensible)
    reasons.push('an extensible fmt chunk');
  else if (format.size !== 16)
    reasons.push(`a fmt chunk of ${format.size} bytes`);
  for (const id of chunks.before)
    reasons.push(`a ${id.trim() || id} chunk`);
  if (streaming)
    reasons.push('a data size of a stream to a pipe');
  return {
    kind: 'repair', channels: format.channels, rate: format.rate, dataOffset: chunks.dataOffset, dataBytes,
    reasons, copyName, command: soxTo(), warnings: warnings.map((warning) => warning.text),
  };
}

// The 44-byte header sox writes for 16-bit PCM samples.
function canonicalHeaderFor(channels, rate, dataBytes) {
  const header = new Uint8Array(filesHeaderBytes);
  const view = new DataView(header.buffer);
  header.set([...'RIFF'].map((c) => c.charCodeAt(0)), 0);
  view.setUint32(4, 36 + dataBytes, true);
  header.set([...'WAVEfmt '].map((c) => c.charCodeAt(0)), 8);
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  header.set([...'data'].map((c) => c.charCodeAt(0)), 36);
  view.setUint32(40, dataBytes, true);
  return header;
}

// The copy as a Blob: the header and a slice of the file, so that nothing is
// read before it is gated or played.
function canonicalCopy(file, repair) {
  return new Blob([canonicalHeaderFor(repair.channels, repair.rate, repair.dataBytes),
                   file.slice(repair.dataOffset, repair.dataOffset + repair.dataBytes)], { type: 'audio/wav' });
}
