// The page: a file in, the worker gates it, the pictures, the player and the
// downloads follow. A classic script, so that the page runs from file:// too.
'use strict';

const $ = (id) => document.getElementById(id);
const blockSize = 512;
const sliderScale = 100; // slider steps per decade of redparam

// ---- The worker --------------------------------------------------------

// The package here too, for what the page asks of a file before it is gated.
const packageLoading = import(specgatePackageURL);
const worker = new Worker(URL.createObjectURL(new Blob(
  [`(${specgateWorker})(${JSON.stringify(specgatePackageURL)});`], { type: 'text/javascript' })));
let job = 0;
let openJob = 0; // the job that opened the source shown
const state = {
  file: null,    // the File opened
  source: null,  // what is gated and played as the input: the file, or its canonical copy
  sourceName: '', repair: null, layout: null, redparam: 1,
  peaks: null, peakLines: null, before: null, columns: 0, bins: 0,
  gated: null, // {redparam, wav, silent, blocks, after}
};
const urls = { wav: null, peaks: null, copy: null };

function post(message) {
  job += 1;
  worker.postMessage({ ...message, job });
  clearTimeout(post.timer);
  if (message.type === 'open' || message.type === 'gate')
    post.timer = setTimeout(() => { $('progress-box').hidden = false; }, 200);
}

worker.onmessage = ({ data }) => {
  // The peaks of the source shown come from whichever of its jobs got that far.
  if (data.type === 'analysed' && data.job >= openJob) {
    Object.assign(state, { peaks: data.peaks, peakLines: data.peakLines, before: data.before, columns: data.columns, bins: data.bins });
    offerDownload('peaks', 'download-peaks', data.peakLines);
    showSuggestion();
    drawAll();
  }
  if (data.job !== job)
    return; // an answer to a question no longer asked
  if (data.type === 'header') {
    showLayout(data.header);
    showWarnings(data.warnings); // at once; the run's own follow with its end
  } else if (data.type === 'progress') {
    $('progress').value = data.total > 0 ? data.done / data.total : 1;
  } else if (data.type === 'gated') {
    finishJob();
    state.gated = data;
    offerDownload('wav', 'download-wav', data.wav);
    showWarnings(data.warnings);
    for (const id of ['choose', 'listen', 'save'])
      $(id).hidden = false;
    player.replaced();
    drawAll();
  } else if (data.type === 'failed') {
    finishJob();
    showError(data.message);
  }
};
worker.onerror = (event) => showError(`The gate could not start: ${event.message ?? 'unknown error'}`);

function finishJob() {
  clearTimeout(post.timer);
  $('progress-box').hidden = true;
}

// A download link offers a Blob, or nothing: while a pass runs, the gated WAV
// of another redparam is not what the command shows.
function offerDownload(key, linkId, blob) {
  if (urls[key])
    URL.revokeObjectURL(urls[key]);
  urls[key] = blob ? URL.createObjectURL(blob) : null;
  const link = $(linkId);
  if (urls[key]) {
    link.href = urls[key];
    link.removeAttribute('aria-disabled');
  } else {
    link.removeAttribute('href');
    link.setAttribute('aria-disabled', 'true');
  }
}

// ---- Opening a file ----------------------------------------------------

// The package's findings about the source's header, for the time axis and
// the player only: the gate reads nothing of it but the data size.
function showLayout(header) {
  const plausible = header.fmtId === 'fmt ' && header.channels >= 1 && header.channels <= 32 &&
                    header.sampleRate >= 3000 && header.sampleRate <= 768000;
  const l = state.layout = {
    declared: header.declared, channels: plausible ? header.channels : 1, rate: plausible ? header.sampleRate : 44100,
  };
  const declared = l.declared === 0 ? 'no samples declared' :
    `${l.declared.toLocaleString('en')} ${l.declared === 1 ? 'sample' : 'samples'} declared`;
  const blob = state.source;
  $('file-info').textContent =
    `${state.file.name}${blob === state.file ? '' : ` (its canonical copy, ${state.sourceName})`}: ${formatBytes(blob.size)}, ` +
    `${declared}, ${l.channels === 1 ? 'mono' : `${l.channels} channels`}, ${l.rate} Hz` +
    `${plausible ? '' : ' (guessed: the header gives no usable format)'}, ${formatTime(duration())}`;
  $('block-edges-ms').textContent = `${+(1000 * blockSeconds()).toPrecision(3)} ms`;
}

function reset() {
  state.source = state.repair = state.layout = state.peaks = state.gated = null;
  for (const id of ['error', 'warnings-box', 'refusal', 'repair', 'choose', 'listen', 'save'])
    $(id).hidden = true;
  offerDownload('wav', 'download-wav', null);
  offerDownload('peaks', 'download-peaks', null);
  offerDownload('copy', 'download-copy', null);
  $('suggestion').hidden = true;
  $('repair-button').disabled = false;
  player.stop();
  player.seek(0);
}

async function open(file) {
  state.file = file;
  reset();
  post({ type: 'close' }); // a pass over the last file ends, and its answers are not taken
  openJob = job;
  $('file-info').textContent = `${file.name}: ${formatBytes(file.size)}`;
  const names = outputNames(file.name);
  $('download-wav').download = names.wav;
  $('download-peaks').download = names.peaks;
  let verdict;
  try {
    verdict = await examineFile(file, (await packageLoading).checkHeader);
  } catch (error) {
    if (state.file === file)
      showError(`${file.name} cannot be read: ${error.message ?? error}`);
    return;
  }
  if (state.file !== file)
    return; // another file was opened meanwhile
  if (verdict.kind === 'refuse') {
    $('refusal-text').textContent = `${file.name} seems to be ${verdict.what}. ` +
      (verdict.command ? 'The page gates 16-bit PCM WAV files only: convert it first, then open the converted file.' :
                         'The page gates 16-bit PCM WAV files only.');
    $('refusal-command').textContent = verdict.command ?? '';
    $('refusal-command').parentElement.hidden = !verdict.command;
    $('refusal').hidden = false;
  } else if (verdict.kind === 'repair') {
    state.repair = verdict;
    const reasons = verdict.reasons.join(' and ');
    const where = verdict.dataOffset === 44 ? `its header has ${reasons}` :
      `its samples begin at byte ${verdict.dataOffset.toLocaleString('en')}, after ${reasons}, not at byte 44 where the program takes them`;
    $('repair-text').textContent =
      `${file.name} holds 16-bit PCM, but ${where}: as it is, the program would gate the wrong bytes, or too few or too many of them.`;
    $('repair-command').textContent = verdict.command;
    $('download-copy').download = verdict.copyName;
    offerDownload('copy', 'download-copy', canonicalCopy(file, verdict));
    $('repair').hidden = false;
    showWarnings(verdict.warnings);
  } else {
    startGating(file, file.name);
  }
  updateCommand(); // once the verdict is in: a repair's command makes the copy first
}

// Gates the file, or the canonical copy made of it.
function startGating(blob, name) {
  state.source = blob;
  state.sourceName = name;
  $('warnings-box').hidden = true;
  post({ type: 'open', file: blob, name, redparam: state.redparam });
  openJob = job;
}

$('repair-button').addEventListener('click', () => {
  if (state.repair && !state.source) {
    $('repair-button').disabled = true;
    startGating(canonicalCopy(state.file, state.repair), state.repair.copyName);
  }
});

$('file').addEventListener('change', (event) => {
  if (event.target.files.length > 0)
    open(event.target.files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
// Moving onto the text inside the box is no leaving of it.
drop.addEventListener('dragleave', (event) => {
  if (!drop.contains(event.relatedTarget))
    drop.classList.remove('over');
});
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  event.stopPropagation();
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

const slider = $('redparam-slider');

function setRedparam(value, from) {
  state.redparam = value;
  if (from !== 'number') {
    $('redparam').value = String(value);
    noteRedparam('');
  }
  if (from !== 'slider') {
    // 0 and below clear nothing: the slider's left end.
    const position = value > 0 ? Math.round(Math.log10(value) * sliderScale) : Number(slider.min);
    slider.value = String(Math.min(Number(slider.max), Math.max(Number(slider.min), position)));
  }
  slider.setAttribute('aria-valuetext', `${value} (threshold ${+(10 * value).toPrecision(6)})`);
  updateCommand();
  drawAll();
  if (state.source) {
    offerDownload('wav', 'download-wav', null);
    post({ type: 'gate', redparam: value });
  }
}

function noteRedparam(text, invalid = false) {
  $('redparam-note').textContent = text;
  $('redparam').setAttribute('aria-invalid', String(invalid));
}

// What a person types: a number in JavaScript's (and C's) form, or one with a
// decimal comma; nothing else is taken, and the page says why.
function readRedparam(text) {
  const trimmed = text.trim();
  const comma = /^[+-]?\d*,\d+$/.test(trimmed);
  const written = comma ? trimmed.replace(',', '.') : trimmed;
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(written))
    return { error: trimmed === '' ? 'Type a number' : `“${trimmed}” is not a number` };
  const value = Number(written);
  if (!Number.isFinite(value))
    return { error: `${trimmed} is beyond the largest number the program reads` };
  return { value, note: comma ? `Read as ${value}: the command line takes a decimal point.` : '' };
}

slider.addEventListener('input', (event) => {
  // Three significant digits: a value that reads well in the command line.
  const value = Number((10 ** (Number(event.target.value) / sliderScale)).toPrecision(3));
  setRedparam(value, 'slider');
});
$('redparam').addEventListener('input', (event) => {
  const read = readRedparam(event.target.value);
  if (read.error !== undefined) {
    noteRedparam(`${read.error}: redparam stays ${state.redparam}.`, true);
    return;
  }
  noteRedparam(read.value <= 0 ? 'At 0 or below the gate clears nothing.' : read.note);
  setRedparam(read.value, 'number');
});
$('redparam').addEventListener('change', (event) => {
  // Leaving the field shows the value in force.
  if (readRedparam(event.target.value).error === undefined)
    return;
  event.target.value = String(state.redparam);
  noteRedparam('');
});

// ---- The suggestion ----------------------------------------------------

// Otsu's threshold on the logarithms of the block peaks: the cut that makes
// the two groups' variance between them largest. A noisy recording's peaks
// have two humps, the noise and the material; where the gap between them is
// empty the cut goes to the gap's middle. Digital silence (a peak of 0) is
// left out. null for fewer than two distinct peaks.
function otsuThreshold(peaks) {
  const logs = [];
  for (const peak of peaks) {
    if (peak > 0 && Number.isFinite(peak))
      logs.push(Math.log10(peak));
  }
  const low = Math.min(...logs);
  const high = Math.max(...logs);
  if (logs.length < 2 || !(high > low))
    return null;
  const bins = 256;
  const counts = new Float64Array(bins);
  for (const v of logs)
    counts[Math.min(bins - 1, Math.floor(((v - low) / (high - low)) * bins))]++;
  let total = 0;
  let sum = 0;
  for (let i = 0; i < bins; i++) {
    total += counts[i];
    sum += i * counts[i];
  }
  let below = 0;
  let belowSum = 0;
  let best = -1;
  let first = 0;
  let last = 0;
  for (let t = 0; t < bins - 1; t++) {
    below += counts[t];
    belowSum += t * counts[t];
    const above = total - below;
    if (below === 0 || above === 0)
      continue;
    const difference = belowSum / below - (sum - belowSum) / above;
    const between = below * above * difference * difference;
    if (between > best) {
      best = between;
      first = last = t;
    } else if (between === best) {
      last = t;
    }
  }
  const cut = low + ((first + last) / 2 + 1) / bins * (high - low);
  const mean = (values) => 10 ** (values.reduce((a, b) => a + b, 0) / values.length);
  let spread = 0;
  for (let i = 0; i < bins; i++)
    spread += counts[i] * (i - sum / total) ** 2;
  return {
    threshold: 10 ** cut,
    quiet: mean(logs.filter((v) => v < cut)),
    loud: mean(logs.filter((v) => v >= cut)),
    separation: best / (total * spread), // Otsu's effectiveness: 1 for two points, near 0 for one hump
  };
}

function showSuggestion() {
  const found = otsuThreshold(state.peaks);
  const box = $('suggestion');
  box.hidden = found === null;
  if (found === null)
    return;
  const value = Number((found.threshold / 10).toPrecision(2));
  const at = (v) => String(+v.toPrecision(2));
  $('suggested').textContent = String(value);
  $('use-suggestion').textContent = `Use ${value}`;
  $('use-suggestion').dataset.redparam = String(value);
  $('suggestion-why').textContent =
    `The block peaks fall into a quiet group around ${at(found.quiet)}, most likely the noise, and a loud one around ` +
    `${at(found.loud)}, the material; Otsu's method on their logarithms puts the threshold, ${at(10 * value)}, between them` +
    `${found.separation < 0.7 ? ' (the groups overlap here, so listen before you keep it)' : ''}.`;
}

$('use-suggestion').addEventListener('click', (event) => setRedparam(Number(event.target.dataset.redparam), 'suggestion'));

// ---- The command line and the names ------------------------------------

// take.wav -> take.clean.wav (the extension's case kept), and take.peaks.txt.
function outputNames(name) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : '.wav';
  return { wav: `${stem}.clean${extension}`, peaks: `${stem}.peaks.txt` };
}

function updateCommand() {
  const name = state.file ? state.file.name : 'in.wav';
  const names = outputNames(name);
  const copy = state.repair ? `${state.repair.command} && ` : '';
  const input = state.repair ? state.repair.copyName : name;
  // String() gives the shortest text that reads back as the same double,
  // which is what the program's atof makes of it.
  $('command').textContent =
    `${copy}specgate ${quotedName(input)} ${quotedName(names.wav)} ${String(state.redparam)} > ${quotedName(names.peaks)}`;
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
  count.dataset.blocks = String(g.blocks);
}

const plotMargin = { left: 56, right: 12, top: 16, bottom: 40 };
const labelPixels = 12; // CSS pixels, at any width of the page

// Sizes the canvas's pixels to its width on the screen, so that labels are
// as large on a phone as on a desktop; drawing is then in CSS pixels of a
// plot `width` wide and `aspect` times as high (within the bounds).
function prepare(canvas, aspect, lowest, highest) {
  const width = Math.max(200, canvas.clientWidth || canvas.parentElement.clientWidth);
  const height = Math.round(Math.min(highest, Math.max(lowest, width * aspect)));
  const scale = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  canvas.style.height = `${height}px`;
  const context = canvas.getContext('2d');
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.clearRect(0, 0, width, height);
  context.font = `${labelPixels}px system-ui, sans-serif`;
  context.fillStyle = '#1d1f24';
  context.strokeStyle = '#1d1f24';
  return { context, width, height };
}

// A label centred on x, moved in so that none of it falls off the canvas.
function fillTextInside(context, text, x, y, canvasWidth) {
  const half = context.measureText(text).width / 2;
  context.fillText(text, Math.min(canvasWidth - half - 1, Math.max(half + 1, x)), y);
}

// A decade's label: 0.01 .. 1000 as they are, smaller ones as 1e-5.
function decadeLabel(decade) {
  return decade >= -2 ? String(+(10 ** decade).toPrecision(1)) : `1e${decade}`;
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
  if (bytes < 1e4)
    return `${bytes.toLocaleString('en')} ${bytes === 1 ? 'byte' : 'bytes'}`;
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

function timeAxis(context, left, top, width, seconds, canvasWidth) {
  const { ticks, label } = timeTicks(seconds, Math.max(2, Math.floor(width / 70)));
  context.textAlign = 'center';
  context.textBaseline = 'top';
  for (const { t, text } of ticks) {
    const x = left + (t / seconds) * width;
    context.fillRect(x, top, 1, 5);
    fillTextInside(context, text, x, top + 7, canvasWidth);
  }
  context.fillText(label, left + width / 2, top + 22);
}

function drawPeaks() {
  const canvas = $('peaks-plot');
  const { context, width: canvasWidth, height: canvasHeight } = prepare(canvas, 0.31, 200, 300);
  const width = canvasWidth - plotMargin.left - plotMargin.right;
  const height = canvasHeight - plotMargin.top - plotMargin.bottom;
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
    context.fillText(decadeLabel(decade), plotMargin.left - 6, y(v));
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
  timeAxis(context, plotMargin.left, plotMargin.top + height, width, seconds, canvasWidth);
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
  const { context, width: canvasWidth, height: canvasHeight } = prepare(canvas, 0.23, 170, 220);
  const width = canvasWidth - plotMargin.left - plotMargin.right;
  const height = canvasHeight - plotMargin.top - plotMargin.bottom;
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
    fillTextInside(context, decadeLabel(decade), x(10 ** decade), plotMargin.top + height + 7, canvasWidth);
  }
  fillTextInside(context, `peak magnitude${zeros > 0 ? ` (and ${zeros} blocks of digital silence)` : ''}`,
                 plotMargin.left + width / 2, plotMargin.top + height + 22, canvasWidth);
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
  const { context, width: canvasWidth, height: canvasHeight } = prepare(canvas, 0.5, 180, 300);
  const margin = { left: 52, right: 10, top: 24, bottom: 40 };
  const width = canvasWidth - margin.left - margin.right;
  const height = canvasHeight - margin.top - margin.bottom;
  const columns = state.columns;
  const bins = state.bins;
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvasWidth, canvasHeight);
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
  fillTextInside(context, title, margin.left + width / 2, 5, canvasWidth);
  timeAxis(context, margin.left, margin.top + height, width, Math.max(duration(), 1e-3), canvasWidth);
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

  // What is heard: the input, the gated output, or the residue (the input
  // minus the output: what the gate removes), as Blobs of the same layout.
  tracks() {
    const heard = document.querySelector('input[name="ab"]:checked').value;
    if (!state.gated || heard === 'before')
      return [state.source];
    return heard === 'after' ? [state.gated.wav] : [state.source, state.gated.wav];
  }

  position() {
    if (!this.playing)
      return this.offset;
    return Math.min(duration(), this.startOffset + (this.context.currentTime - this.startTime));
  }

  // One buffer of the first track, less the second if there is one; samples
  // a file lacks play as zeros.
  async segment(blobs, from, seconds) {
    const { channels, rate } = state.layout;
    const firstFrame = Math.floor(from * rate);
    const frames = Math.max(0, Math.min(Math.ceil(seconds * rate), Math.floor(state.layout.declared / channels) - firstFrame));
    const start = 44 + 2 * channels * firstFrame;
    const views = await Promise.all(blobs.map(async (blob) =>
      new DataView(await blob.slice(start, start + 2 * channels * frames).arrayBuffer())));
    const sample = (view, at) => (at + 1 < view.byteLength ? view.getInt16(at, true) : 0);
    const buffer = this.context.createBuffer(channels, Math.max(frames, 1), rate);
    for (let c = 0; c < channels; c++) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < frames; i++) {
        const at = 2 * (i * channels + c);
        data[i] = (views.length === 1 ? sample(views[0], at) : sample(views[0], at) - sample(views[1], at)) / 32768;
      }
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
    const blobs = this.tracks();
    const end = duration();
    while (generation === this.generation && next < end) {
      // Keep two seconds scheduled ahead of what is heard.
      if (when - this.context.currentTime > 2) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        continue;
      }
      const { buffer, frames } = await this.segment(blobs, next, 1);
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
for (const id of ['ab-before', 'ab-after', 'ab-residue'])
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

// The plots follow the page's width (a phone turned, a window resized).
let drawnWidth = 0;
new ResizeObserver(() => {
  const width = $('peaks-plot').clientWidth;
  if (width !== drawnWidth) {
    drawnWidth = width;
    drawAll();
  }
}).observe(document.querySelector('main'));

updateCommand();
updateStatus();
slider.setAttribute('aria-valuetext', '1 (threshold 10)');
