// The page: a file in, the worker gates it, the pictures, the player and the
// downloads follow. A classic script, so that the page runs from file:// too.
'use strict';

const $ = (id) => document.getElementById(id);
const blockSize = 512;
const sliderScale = 100; // slider steps per decade of redparam

// ---- The worker --------------------------------------------------------

const worker = new Worker(URL.createObjectURL(new Blob(
  [`(${specgateWorker})(${JSON.stringify(specgatePackageURL)});`], { type: 'text/javascript' })));
let job = 0;
let openJob = 0; // the job that opened the file shown
const state = {
  file: null, layout: null, redparam: 1, peaks: null, peakLines: null, before: null, columns: 0, bins: 0,
  gated: null, // {redparam, wav, silent, blocks, after}
};
const urls = { wav: null, peaks: null };

function post(message) {
  job += 1;
  worker.postMessage({ ...message, job });
  clearTimeout(post.timer);
  post.timer = setTimeout(() => { $('progress-box').hidden = false; }, 200);
}

worker.onmessage = ({ data }) => {
  // The peaks of the file shown come from whichever of its jobs got that far.
  if (data.type === 'analysed' && data.job >= openJob) {
    Object.assign(state, { peaks: data.peaks, peakLines: data.peakLines, before: data.before, columns: data.columns, bins: data.bins });
    replaceURL('peaks', 'download-peaks', data.peakLines);
    drawAll();
  }
  if (data.job !== job)
    return; // an answer to a question no longer asked
  if (data.type === 'progress') {
    $('progress').value = data.total > 0 ? data.done / data.total : 1;
  } else if (data.type === 'gated') {
    finishJob();
    state.gated = data;
    replaceURL('wav', 'download-wav', data.wav);
    showWarnings(data.warnings);
    for (const id of ['choose', 'listen', 'save'])
      $(id).hidden = false;
    player.replaced();
    drawAll();
  } else if (data.type === 'failed') {
    finishJob();
    showError(data.code === 'SHORT_HEADER' ? `Input is shorter than a WAV header: ${state.file.name}` : data.message);
  }
};
worker.onerror = (event) => showError(`The gate could not start: ${event.message ?? 'unknown error'}`);

function finishJob() {
  clearTimeout(post.timer);
  $('progress-box').hidden = true;
}

function replaceURL(key, linkId, blob) {
  if (urls[key])
    URL.revokeObjectURL(urls[key]);
  urls[key] = URL.createObjectURL(blob);
  $(linkId).href = urls[key];
}

// ---- Opening a file ----------------------------------------------------

// What the header says, for the time axis and the player only: the gate reads
// nothing of it but the data size.
async function layoutOf(file) {
  const header = new Uint8Array(await file.slice(0, 44).arrayBuffer());
  if (header.length < 44)
    return null;
  const view = new DataView(header.buffer);
  const declared = Math.max(0, Math.trunc(view.getInt32(40, true) / 2));
  const fmt = String.fromCharCode(...header.subarray(12, 16)) === 'fmt ';
  const channels = fmt ? view.getUint16(22, true) : 0;
  const rate = fmt ? view.getUint32(24, true) : 0;
  const plausible = channels >= 1 && channels <= 32 && rate >= 3000 && rate <= 768000;
  return { declared, channels: plausible ? channels : 1, rate: plausible ? rate : 44100, guessed: !plausible };
}

async function open(file) {
  state.file = file;
  state.peaks = state.gated = null;
  $('error').hidden = true;
  $('warnings-box').hidden = true;
  for (const id of ['choose', 'listen', 'save'])
    $(id).hidden = true;
  player.stop();
  player.seek(0);
  state.layout = null;
  post({ type: 'open', file, redparam: state.redparam });
  openJob = job;
  updateCommand();
  state.layout = await layoutOf(file);
  const names = outputNames(file.name);
  $('download-wav').download = names.wav;
  $('download-peaks').download = names.peaks;
  const l = state.layout;
  $('file-info').textContent = l === null ? `${file.name}: ${file.size} bytes` :
    `${file.name}: ${formatBytes(file.size)}, ${l.declared.toLocaleString('en')} samples declared, ` +
    `${l.channels === 1 ? 'mono' : `${l.channels} channels`}, ${l.rate} Hz` +
    `${l.guessed ? ' (guessed: the header gives no usable format)' : ''}, ${formatTime(duration())}`;
  drawAll();
}

$('file').addEventListener('change', (event) => {
  if (event.target.files.length > 0)
    open(event.target.files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length > 0)
    open(event.dataTransfer.files[0]);
});
// A file dropped beside the box is opened too, rather than replacing the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => {
  event.preventDefault();
  if (event.dataTransfer.files.length > 0)
    open(event.dataTransfer.files[0]);
});

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = false;
}

function showWarnings(warnings) {
  const list = $('warnings');
  list.replaceChildren(...warnings.map((text) => {
    const item = document.createElement('li');
    item.textContent = `specgate: warning: ${text}`;
    return item;
  }));
  $('warnings-box').hidden = warnings.length === 0;
}

// ---- redparam ----------------------------------------------------------

function setRedparam(value, from) {
  state.redparam = value;
  if (from !== 'number')
    $('redparam').value = String(value);
  if (from !== 'slider' && value > 0)
    $('redparam-slider').value = String(Math.round(Math.log10(value) * sliderScale));
  updateCommand();
  drawAll();
  if (state.file)
    post({ type: 'gate', redparam: value });
}

$('redparam-slider').addEventListener('input', (event) => {
  // Three significant digits: a value that reads well in the command line.
  const value = Number((10 ** (Number(event.target.value) / sliderScale)).toPrecision(3));
  setRedparam(value, 'slider');
});
$('redparam').addEventListener('input', (event) => {
  const value = event.target.valueAsNumber;
  if (Number.isFinite(value))
    setRedparam(value, 'number');
});

// ---- The command line and the names ------------------------------------

// take.wav -> take.clean.wav (the extension's case kept), and take.peaks.txt.
function outputNames(name) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : '.wav';
  return { wav: `${stem}.clean${extension}`, peaks: `${stem}.peaks.txt` };
}

// One word for a POSIX shell: plain when it can be, else in single quotes; a
// name that starts with '-' gets ./ so that no program takes it for an option.
function shellWord(name) {
  const word = name.startsWith('-') ? `./${name}` : name;
  return /^[A-Za-z0-9_.,:@%+=/-]+$/.test(word) ? word : `'${word.replaceAll("'", "'\\''")}'`;
}

function updateCommand() {
  const name = state.file ? state.file.name : 'in.wav';
  const names = outputNames(name);
  // String() gives the shortest text that reads back as the same double,
  // which is what the program's atof makes of it.
  $('command').textContent =
    `specgate ${shellWord(name)} ${shellWord(names.wav)} ${String(state.redparam)} > ${shellWord(names.peaks)}`;
}

// ---- Pictures ----------------------------------------------------------

function duration() {
  const l = state.layout;
  return l ? Math.floor(l.declared / l.channels) / l.rate : 0;
}

function blockSeconds() {
  const l = state.layout;
  return blockSize / (l.rate * l.channels);
}

function drawAll() {
  updateStatus();
  if (!state.peaks || !state.gated || !state.layout)
    return;
  showPosition();
  drawPeaks();
  drawHistogram();
  drawSpectrogram($('before-spectrogram'), state.before, 'input');
  drawSpectrogram($('after-spectrogram'), state.gated.after, `gated, redparam ${state.gated.redparam}`);
}

function updateStatus() {
  const threshold = 10 * state.redparam;
  $('threshold').textContent = `Threshold 10 × ${state.redparam} = ${+threshold.toPrecision(6)}.`;
  const count = $('silent-count');
  const g = state.gated;
  if (!g) {
    count.textContent = '';
    return;
  }
  const percent = g.blocks > 0 ? ` (${((100 * g.silent) / g.blocks).toFixed(1)} %)` : '';
  count.textContent = g.redparam === state.redparam ?
    `${g.silent.toLocaleString('en')} of ${g.blocks.toLocaleString('en')} blocks gated to silence${percent}.` :
    'Gating…';
  count.dataset.redparam = String(g.redparam);
  count.dataset.silent = String(g.silent);
}

const plotMargin = { left: 64, right: 16, top: 16, bottom: 40 };

function prepare(canvas) {
  const context = canvas.getContext('2d');
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.font = '13px system-ui, sans-serif';
  context.fillStyle = '#1d1f24';
  context.strokeStyle = '#1d1f24';
  return context;
}

function niceStep(span, target) {
  const raw = span / target;
  const power = 10 ** Math.floor(Math.log10(raw));
  return [1, 2, 5, 10].map((f) => f * power).find((step) => step >= raw);
}

function formatTime(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - 60 * minutes;
  return `${minutes}:${rest.toFixed(1).padStart(4, '0')}`;
}

function formatBytes(bytes) {
  return bytes < 1e6 ? `${(bytes / 1e3).toFixed(1)} kB` : `${(bytes / 1e6).toFixed(1)} MB`;
}

// The peaks' range on a log axis: every threshold the slider reaches fits.
function peakRange() {
  let low = 0.1;
  for (const peak of state.peaks) {
    if (peak > 0 && peak < low)
      low = peak;
  }
  return { low: low / 1.5, high: 1000 };
}

// Ticks along a time axis: seconds for a short file, minutes:seconds beyond.
function timeTicks(seconds, count) {
  const minutes = seconds >= 120;
  const step = minutes ? 60 * niceStep(seconds / 60, count) : niceStep(seconds, count);
  const ticks = [];
  for (let t = 0; t <= seconds + 1e-9; t += step)
    ticks.push({ t, text: minutes ? formatTime(t).replace(/\.0$/, '') : String(+t.toFixed(3)) });
  return { ticks, label: minutes ? 'time (min:s)' : 'time (s)' };
}

function timeAxis(context, left, top, width, seconds, count) {
  const { ticks, label } = timeTicks(seconds, count);
  context.textAlign = 'center';
  context.textBaseline = 'top';
  for (const { t, text } of ticks) {
    const x = left + (t / seconds) * width;
    context.fillRect(x, top, 1, 5);
    context.fillText(text, x, top + 7);
  }
  context.fillText(label, left + width / 2, top + 22);
}

function drawPeaks() {
  const canvas = $('peaks-plot');
  const context = prepare(canvas);
  const width = canvas.width - plotMargin.left - plotMargin.right;
  const height = canvas.height - plotMargin.top - plotMargin.bottom;
  const { low, high } = peakRange();
  const y = (v) => plotMargin.top + height * (1 - (Math.log10(Math.max(v, low)) - Math.log10(low)) / (Math.log10(high) - Math.log10(low)));
  const peaks = state.peaks;
  const seconds = Math.max(peaks.length * blockSeconds(), 1e-3);
  const threshold = 10 * state.redparam;

  context.strokeStyle = '#e3e7ee';
  for (let decade = Math.ceil(Math.log10(low)); decade <= Math.log10(high); decade++) {
    const v = 10 ** decade;
    context.beginPath();
    context.moveTo(plotMargin.left, y(v));
    context.lineTo(plotMargin.left + width, y(v));
    context.stroke();
    context.textAlign = 'right';
    context.textBaseline = 'middle';
    context.fillText(String(+v.toPrecision(1)), plotMargin.left - 6, y(v));
  }
  // One column of pixels holds the range of the blocks in it; blocks under
  // the threshold are grey.
  for (let px = 0; px < width; px++) {
    const first = Math.floor((px * peaks.length) / width);
    const last = Math.max(first + 1, Math.floor(((px + 1) * peaks.length) / width));
    let min = Infinity;
    let max = 0;
    for (let i = first; i < last && i < peaks.length; i++) {
      min = Math.min(min, peaks[i]);
      max = Math.max(max, peaks[i]);
    }
    if (max === 0 && min === Infinity)
      continue;
    context.fillStyle = max < threshold ? '#a7adb8' : '#0b5cad';
    const top = y(max);
    context.fillRect(plotMargin.left + px, top, 1, Math.max(1.5, y(min) - top));
  }
  context.fillStyle = '#1d1f24';
  context.strokeStyle = '#1d1f24';
  context.strokeRect(plotMargin.left, plotMargin.top, width, height);
  timeAxis(context, plotMargin.left, plotMargin.top + height, width, seconds, 10);
  context.save();
  context.translate(16, plotMargin.top + height / 2);
  context.rotate(-Math.PI / 2);
  context.textAlign = 'center';
  context.fillText('peak magnitude', 0, 0);
  context.restore();
  if (threshold > 0) {
    context.strokeStyle = '#d0341c';
    context.lineWidth = 2;
    context.setLineDash([8, 5]);
    context.beginPath();
    context.moveTo(plotMargin.left, y(threshold));
    context.lineTo(plotMargin.left + width, y(threshold));
    context.stroke();
    context.setLineDash([]);
    context.lineWidth = 1;
    context.fillStyle = '#d0341c';
    context.textAlign = 'right';
    context.textBaseline = 'bottom';
    context.fillText(`threshold ${+threshold.toPrecision(6)}`, plotMargin.left + width - 6, y(threshold) - 3);
  }
  canvas.setAttribute('aria-label', `Peak of every block over time: ${peaks.length} blocks, threshold ${+threshold.toPrecision(6)}`);
}

function drawHistogram() {
  const canvas = $('histogram');
  const context = prepare(canvas);
  const width = canvas.width - plotMargin.left - plotMargin.right;
  const height = canvas.height - plotMargin.top - plotMargin.bottom;
  const { low, high } = peakRange();
  const bars = 80;
  const logLow = Math.log10(low);
  const span = Math.log10(high) - logLow;
  const counts = new Uint32Array(bars);
  let zeros = 0;
  for (const peak of state.peaks) {
    if (peak === 0)
      zeros++;
    else
      counts[Math.min(bars - 1, Math.max(0, Math.floor(((Math.log10(peak) - logLow) / span) * bars)))]++;
  }
  const most = Math.max(1, ...counts);
  const threshold = 10 * state.redparam;
  const x = (v) => plotMargin.left + ((Math.log10(v) - logLow) / span) * width;
  for (let b = 0; b < bars; b++) {
    const h = (counts[b] / most) * height;
    const left = plotMargin.left + (b / bars) * width;
    context.fillStyle = 10 ** (logLow + ((b + 1) / bars) * span) <= threshold ? '#a7adb8' : '#0b5cad';
    context.fillRect(left + 0.5, plotMargin.top + height - h, width / bars - 1, h);
  }
  context.fillStyle = '#1d1f24';
  context.strokeRect(plotMargin.left, plotMargin.top, width, height);
  context.textAlign = 'center';
  context.textBaseline = 'top';
  for (let decade = Math.ceil(logLow); decade <= Math.log10(high); decade++) {
    context.fillRect(x(10 ** decade), plotMargin.top + height, 1, 5);
    context.fillText(String(+(10 ** decade).toPrecision(1)), x(10 ** decade), plotMargin.top + height + 7);
  }
  context.fillText(`peak magnitude${zeros > 0 ? ` (and ${zeros} blocks of digital silence)` : ''}`, plotMargin.left + width / 2, plotMargin.top + height + 22);
  context.textAlign = 'right';
  context.textBaseline = 'top';
  context.fillText(String(most), plotMargin.left - 6, plotMargin.top);
  context.textBaseline = 'bottom';
  context.fillText('0', plotMargin.left - 6, plotMargin.top + height);
  if (threshold > low && threshold < high) {
    context.strokeStyle = '#d0341c';
    context.lineWidth = 2;
    context.setLineDash([8, 5]);
    context.beginPath();
    context.moveTo(x(threshold), plotMargin.top);
    context.lineTo(x(threshold), plotMargin.top + height);
    context.stroke();
    context.setLineDash([]);
    context.lineWidth = 1;
  }
  canvas.setAttribute('aria-label', `Histogram of ${state.peaks.length} block peaks; ${zeros} blocks are digital silence`);
}

// Black through purple, red and yellow to white, as sox draws its spectrograms.
const palette = (() => {
  const stops = [[0, 0, 0, 0], [0.2, 40, 0, 100], [0.4, 140, 0, 150], [0.6, 225, 30, 40], [0.8, 255, 160, 0], [0.93, 255, 250, 90], [1, 255, 255, 255]];
  const table = new Uint8ClampedArray(256 * 3);
  for (let i = 0; i < 256; i++) {
    const t = i / 255;
    const k = stops.findIndex((s) => s[0] >= t);
    const [t0, ...c0] = stops[Math.max(0, k - 1)];
    const [t1, ...c1] = stops[k];
    const f = t1 > t0 ? (t - t0) / (t1 - t0) : 0;
    for (let c = 0; c < 3; c++)
      table[3 * i + c] = c0[c] + f * (c1[c] - c0[c]);
  }
  return table;
})();

function drawSpectrogram(canvas, values, title) {
  const context = prepare(canvas);
  const margin = { left: 52, right: 10, top: 24, bottom: 40 };
  const width = canvas.width - margin.left - margin.right;
  const height = canvas.height - margin.top - margin.bottom;
  const columns = state.columns;
  const bins = state.bins;
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (columns > 0) {
    const image = new ImageData(columns, bins);
    for (let c = 0; c < columns; c++) {
      for (let k = 0; k < bins; k++) {
        const level = Math.round(((Math.max(-90, Math.min(0, values[c * bins + k])) + 90) / 90) * 255);
        const at = 4 * ((bins - 1 - k) * columns + c);
        image.data.set(palette.subarray(3 * level, 3 * level + 3), at);
        image.data[at + 3] = 255;
      }
    }
    const scratch = new OffscreenCanvas(columns, bins);
    scratch.getContext('2d').putImageData(image, 0, 0);
    context.imageSmoothingEnabled = columns > width;
    context.drawImage(scratch, margin.left, margin.top, width, height);
  }
  context.fillStyle = '#e8e8e8';
  context.textAlign = 'center';
  context.textBaseline = 'top';
  context.fillText(title, margin.left + width / 2, 5);
  timeAxis(context, margin.left, margin.top + height, width, Math.max(duration(), 1e-3), 6);
  const nyquist = state.layout.rate / state.layout.channels / 2000;
  const fstep = niceStep(nyquist, 5);
  context.textAlign = 'right';
  context.textBaseline = 'middle';
  for (let f = 0; f <= nyquist + 1e-9; f += fstep) {
    const yy = margin.top + height * (1 - f / nyquist);
    context.fillRect(margin.left - 4, yy, 4, 1);
    context.fillText(f === 0 ? 'DC' : String(+f.toPrecision(3)), margin.left - 6, yy);
  }
  context.save();
  context.translate(12, margin.top + height / 2);
  context.rotate(-Math.PI / 2);
  context.textAlign = 'center';
  context.fillText('frequency (kHz)', 0, 0);
  context.restore();
}

// ---- Playing -----------------------------------------------------------

// Plays a WAV's samples through Web Audio a few seconds at a time, read from
// the Blob as they are needed: an hour is never decoded whole.
class Player {
  constructor() {
    this.context = null;
    this.sources = [];
    this.playing = false;
    this.offset = 0; // seconds, while stopped
    this.generation = 0;
  }

  track() {
    const after = $('ab-after').checked;
    return after && state.gated ? state.gated.wav : state.file;
  }

  position() {
    if (!this.playing)
      return this.offset;
    return Math.min(duration(), this.startOffset + (this.context.currentTime - this.startTime));
  }

  async segment(blob, from, seconds) {
    const { channels, rate } = state.layout;
    const firstFrame = Math.floor(from * rate);
    const frames = Math.max(0, Math.min(Math.ceil(seconds * rate), Math.floor(state.layout.declared / channels) - firstFrame));
    const start = 44 + 2 * channels * firstFrame;
    const bytes = new Uint8Array(await blob.slice(start, start + 2 * channels * frames).arrayBuffer());
    const view = new DataView(bytes.buffer);
    const buffer = this.context.createBuffer(channels, Math.max(frames, 1), rate);
    for (let c = 0; c < channels; c++) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < frames && 2 * (i * channels + c) + 1 < bytes.length; i++)
        data[i] = view.getInt16(2 * (i * channels + c), true) / 32768;
    }
    return { buffer, frames };
  }

  async start(from) {
    this.context ??= new AudioContext();
    await this.context.resume();
    const generation = ++this.generation;
    this.playing = true;
    this.startOffset = from;
    this.startTime = this.context.currentTime + 0.05;
    let next = from;
    let when = this.startTime;
    const blob = this.track();
    const end = duration();
    while (generation === this.generation && next < end) {
      // Keep two seconds scheduled ahead of what is heard.
      if (when - this.context.currentTime > 2) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        continue;
      }
      const { buffer, frames } = await this.segment(blob, next, 1);
      if (generation !== this.generation)
        return;
      const source = this.context.createBufferSource();
      source.buffer = buffer;
      source.connect(this.context.destination);
      source.start(when);
      this.sources.push(source);
      source.onended = () => { this.sources = this.sources.filter((s) => s !== source); };
      when += frames / state.layout.rate;
      next += frames / state.layout.rate;
      if (frames === 0)
        break;
    }
    const left = when - this.context.currentTime;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, left * 1000)));
    if (generation === this.generation) {
      this.stop();
      this.seek(0);
    }
  }

  stop() {
    if (this.playing)
      this.offset = this.position();
    this.generation++;
    this.playing = false;
    for (const source of this.sources)
      source.stop();
    this.sources = [];
    $('play').textContent = 'Play';
    $('play').setAttribute('aria-pressed', 'false');
  }

  toggle() {
    if (this.playing) {
      this.stop();
    } else {
      $('play').textContent = 'Pause';
      $('play').setAttribute('aria-pressed', 'true');
      this.start(this.offset >= duration() ? 0 : this.offset);
    }
  }

  seek(seconds) {
    const wasPlaying = this.playing;
    this.stop();
    this.offset = seconds;
    if (wasPlaying)
      this.toggle();
    showPosition();
  }

  // A/B, or a new gating while B plays: go on from the same place.
  replaced() {
    if (this.playing)
      this.seek(this.position());
  }
}

const player = new Player();
$('play').addEventListener('click', () => player.toggle());
for (const id of ['ab-before', 'ab-after'])
  $(id).addEventListener('change', () => player.replaced());
$('position').addEventListener('input', (event) => player.seek(Number(event.target.value)));

function showPosition() {
  const seconds = player.position();
  const slider = $('position');
  slider.max = String(duration());
  if (document.activeElement !== slider || player.playing)
    slider.value = String(seconds);
  slider.setAttribute('aria-valuetext', formatTime(seconds));
  $('time').textContent = `${formatTime(seconds)} / ${formatTime(duration())}`;
}
setInterval(() => { if (player.playing) showPosition(); }, 100);

updateCommand();
updateStatus();
