// Small WAV files made here: a canonical 16-bit mono header with any data
// size field, and headers as other programs write them.
export function random(seed) {
  // mulberry32: the same numbers on every machine.
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function noise(count, amplitude, seed) {
  const next = random(seed);
  return Int16Array.from({length: count}, () => Math.round((2 * next() - 1) * amplitude));
}

export function bytesOf(samples) {
  const out = new Uint8Array(2 * samples.length);
  const view = new DataView(out.buffer);
  samples.forEach((s, i) => view.setInt16(2 * i, s, true));
  return out;
}

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function chunk(id, size) {
  const out = new Uint8Array(8);
  out.set(new TextEncoder().encode(id));
  new DataView(out.buffer).setUint32(4, size >>> 0, true);
  return out;
}

function format(fmtSize) {
  const body = new Uint8Array(fmtSize);
  const view = new DataView(body.buffer);
  view.setUint16(0, 1, true);        // PCM
  view.setUint16(2, 1, true);        // mono
  view.setUint32(4, 44100, true);
  view.setUint32(8, 88200, true);
  view.setUint16(12, 2, true);
  view.setUint16(14, 16, true);
  return concat(chunk('fmt ', fmtSize), body);
}

// data: the bytes after the header; dataSize: the field at offset 40
// (default: data's length).
export function wav(data, dataSize = data.length) {
  return concat(chunk('RIFF', 36 + data.length), new TextEncoder().encode('WAVE'), format(16),
                chunk('data', dataSize), data);
}

// An fmt chunk of 18 bytes (with cbSize), as ffmpeg and some recorders
// write: the data chunk starts 2 bytes later than the program reads it.
export function wavWithLongFormat(data) {
  return concat(chunk('RIFF', 38 + data.length), new TextEncoder().encode('WAVE'), format(18),
                chunk('data', data.length), data);
}

// ffmpeg's default: a LIST chunk between fmt and data.
export function wavWithList(data) {
  const info = concat(new TextEncoder().encode('INFOISFT'), new Uint8Array([14, 0, 0, 0]),
                      new TextEncoder().encode('Lavf60.16.100\0'));
  return concat(chunk('RIFF', 36 + 8 + info.length + 8 + data.length), new TextEncoder().encode('WAVE'), format(16),
                chunk('LIST', info.length), info, chunk('data', data.length), data);
}
