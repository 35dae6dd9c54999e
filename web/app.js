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
  chosen: false, // a value was chosen for this file (else the page may start it at the suggestion)
  peaks: null, peakLines: null, before: null, columns: 0, bins: 0, wave: null, rms: null,
  view: null,      // {start, end, wave, rms}: the stretch the waveform is zoomed in on, or null for all of it
  selection: null, // {start, end} in seconds, the stretch of hiss the user selected
  stretch: null,   // {first, last, redparam}: the selection's whole blocks, and the value proposed for them
  gated: null,     // {redparam, wav, silent, silentBlocks, blocks, after}
};
const urls = { wav: null, peaks: null, copy: null };

// Each message ends the job before it: its progress bar goes with it.
function post(message) {
  job += 1;
  worker.postMessage({ ...message, job });
  finishJob();
  if (message.type === 'open' || message.type === 'gate')
    post.timer = setTimeout(() => { $('progress-box').hidden = false; }, 200);
}

worker.onmessage = ({ data }) => {
  // The peaks of the source shown come from whichever of its jobs got that far.
  if (data.type === 'analysed' && data.job >= openJob) {
    const first = state.peaks === null;
    Object.assign(state, { peaks: data.peaks, peakLines: data.peakLines, before: data.before, columns: data.columns, bins: data.bins, wave: data.wave, rms: data.rms });
    offerDownload('peaks', 'download-peaks', data.peakLines);
    if (first)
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
    showWarnings(data.warnings);
    offerDownload('wav', 'download-wav', data.wav);
    if (data.blocks === 0) {
      // Nothing to look at or hear; the downloads are still the program's.
      showNothing();
      $('save').hidden = false;
      updateStatus();
      return;
    }
    for (const id of ['choose', 'listen', 'save'])
      $(id).hidden = false;
    player.replaced();
    showStretch();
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
    `${state.file.name}${blob === state.file ? '' : ` (its tidy copy, ${state.sourceName})`}: ${formatBytes(blob.size)}, ` +
    `${declared}, ${l.channels === 1 ? 'mono' : `${l.channels} channels`}, ${l.rate} Hz` +
    `${plausible ? '' : ' (guessed: the header gives no usable format)'}, ${formatTime(duration())}`;
  $('block-edges-ms').textContent = `${+(1000 * blockSeconds()).toPrecision(3)} ms`;
}

// A file of no samples: the program writes its header and no line.
function showNothing() {
  const l = state.layout;
  const why = l && l.declared === 0 && state.source.size > 44 ? 'its header declares none' : 'it holds no sound after its header';
  $('nothing').textContent = `${state.file.name} has no samples (${why}): nothing to gate.`;
  $('nothing').hidden = false;
}

function reset() {
  state.source = state.repair = state.layout = state.peaks = state.gated = state.wave = state.rms = null;
  state.selection = state.stretch = state.view = null;
  state.chosen = false;
  for (const id of ['error', 'warnings-box', 'refusal', 'repair', 'choose', 'listen', 'save', 'nothing', 'no-floor', 'channels-note',
                  'zoom-in', 'zoom-out', 'clear-selection'])
    $(id).hidden = true;
  $('selection-text').textContent = '';
  delete $('selection-text').dataset.redparam;
  finishJob();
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
  setRedparam(1, 'open'); // each file starts from the program's default, or the suggestion for it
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
    $('repair-plain').textContent =
      `${file.name} is a WAV the page can clean, but it carries extra information before the sound, in a layout the program does not read: ` +
      'as it is, the program would clean the wrong part of it. The page can make a tidy copy with the same sound and clean that.';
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
  $('drop-note').textContent = '';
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
// One file at a time: of several dropped together the first is opened, and
// the page says so.
function openDropped(files) {
  const count = files.length;
  $('drop-note').textContent = count > 1 ?
    `${count} files were dropped; the page works on one at a time, so it opened the first, ${files[0].name}. Drop the others one by one.` : '';
  if (count > 0)
    open(files[0]);
}
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  event.stopPropagation();
  drop.classList.remove('over');
  openDropped(event.dataTransfer.files);
});
// A file dropped beside the box is opened too, rather than replacing the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => {
  event.preventDefault();
  openDropped(event.dataTransfer.files);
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

// from: what set it, 'open' and 'start' being the page's own choices, the
// rest a person's ('slider', 'number', 'suggestion', 'default', 'selection').
function setRedparam(value, from) {
  state.redparam = value;
  if (from !== 'open' && from !== 'start')
    state.chosen = true;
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
  showStart();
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

// Fewer blocks than these (about half a second) tell nothing of a noise floor.
const fewestBlocks = 40;

// What the peaks say about the noise. A noisy recording's peaks have two
// humps, the noise alone (pauses) and the material, with next to nothing
// between them: then Otsu's threshold on their logarithms, the cut that
// makes the two groups' variance between them largest, falls in the gap
// ({clear: true, threshold, quiet, loud, separation}). Where the peaks make
// one hump (hiss alone, music without pauses) or two that run into each
// other, no cut is the noise's ({clear: false, reason}). Digital silence (a
// peak of 0) is left out. Loops throughout: an hour holds 300,000 peaks.
function noiseFloor(peaks) {
  let low = Infinity;
  let high = -Infinity;
  let count = 0;
  for (const peak of peaks) {
    if (peak > 0 && Number.isFinite(peak)) {
      const v = Math.log10(peak);
      low = Math.min(low, v);
      high = Math.max(high, v);
      count++;
    }
  }
  if (count < fewestBlocks)
    return { clear: false, reason: 'short' };
  if (!(high > low))
    return { clear: false, reason: 'one' };
  const histogram = (bins) => {
    const counts = new Float64Array(bins);
    for (const peak of peaks) {
      if (peak > 0 && Number.isFinite(peak))
        counts[Math.min(bins - 1, Math.floor(((Math.log10(peak) - low) / (high - low)) * bins))]++;
    }
    return counts;
  };
  const bins = 256;
  const counts = histogram(bins);
  let sum = 0;
  for (let i = 0; i < bins; i++)
    sum += i * counts[i];
  let below = 0;
  let belowSum = 0;
  let best = -1;
  let first = 0;
  let last = 0;
  for (let t = 0; t < bins - 1; t++) {
    below += counts[t];
    belowSum += t * counts[t];
    const above = count - below;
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
  const cutBin = (first + last) / 2 + 1;
  const cut = low + (cutBin / bins) * (high - low);
  let spread = 0;
  for (let i = 0; i < bins; i++)
    spread += counts[i] * (i - sum / count) ** 2;
  let quietSum = 0;
  let quietCount = 0;
  let loudSum = 0;
  for (const peak of peaks) {
    if (peak > 0 && Number.isFinite(peak)) {
      const v = Math.log10(peak);
      if (v < cut) {
        quietSum += v;
        quietCount++;
      } else {
        loudSum += v;
      }
    }
  }
  const found = {
    threshold: 10 ** cut,
    quiet: 10 ** (quietSum / quietCount),
    loud: 10 ** (loudSum / (count - quietCount)),
    separation: best / (count * spread), // Otsu's effectiveness: 1 for two points, near 0.64 for one bell
  };
  // Two humps with a valley between: on a coarse histogram, smoothed over
  // three bars, the lowest bar between the humps' tops holds at most a
  // fifth of the lower top.
  const coarse = 40;
  const raw = histogram(coarse);
  const smooth = Float64Array.from(raw, (_, i) => (raw[Math.max(0, i - 1)] + raw[i] + raw[Math.min(coarse - 1, i + 1)]) / 3);
  const cutBar = Math.floor((cutBin / bins) * coarse);
  let quietTop = 0;
  let quietAt = 0;
  for (let i = 0; i < cutBar; i++) {
    if (smooth[i] > quietTop) {
      quietTop = smooth[i];
      quietAt = i;
    }
  }
  let loudTop = 0;
  let loudAt = coarse - 1;
  for (let i = cutBar; i < coarse; i++) {
    if (smooth[i] > loudTop) {
      loudTop = smooth[i];
      loudAt = i;
    }
  }
  let valley = Infinity;
  for (let i = quietAt; i <= loudAt; i++)
    valley = Math.min(valley, smooth[i]);
  const fewest = Math.max(3, 0.005 * count);
  if (quietCount < fewest || count - quietCount < fewest || valley > 0.2 * Math.min(quietTop, loudTop))
    return { ...found, clear: false, reason: 'overlap' };
  return { ...found, clear: true };
}

// Two significant figures: a value that reads well in the command line.
const roundedValue = (v) => Number(v.toPrecision(2));

// Where the peaks show the noise, the page starts at the value that
// silences it (unless a value was chosen meanwhile), and says so; where
// they do not, it keeps the program's default and says what to do.
function showSuggestion() {
  const found = noiseFloor(state.peaks);
  const at = (v) => String(+v.toPrecision(2));
  if (!found.clear) {
    const why = found.reason === 'short' ? 'The recording is too short to tell the hiss from the sound' :
      'There is no clear noise floor: the quiet moments and the loud ones do not fall into two separate groups ' +
      '(as with music that never pauses, or a recording of hiss alone)';
    $('no-floor-text').textContent = `${why}, so the page suggests nothing and keeps the program's default, 1. ` +
      'Drag across a stretch that is only hiss, if there is one, for the page to choose by it; or listen to “A − B: removed” ' +
      'before you keep a value, and lower it if you hear the sound you want in there.';
    $('no-floor').hidden = false;
    $('suggestion-why').textContent = found.threshold === undefined ? '' :
      `The block peaks, from ${at(found.quiet)} (the quieter group's middle) to ${at(found.loud)} (the louder one's), ` +
      `make no two groups with a gap between them (Otsu's method on their logarithms, separation ${found.separation.toFixed(2)}).`;
    return;
  }
  const value = roundedValue(found.threshold / 10);
  $('suggested').textContent = String(value);
  $('use-suggestion').dataset.redparam = String(value);
  $('suggestion-why').textContent =
    `The block peaks fall into a quiet group around ${at(found.quiet)}, most likely the noise, and a loud one around ` +
    `${at(found.loud)}, the material; Otsu's method on their logarithms puts the threshold, ${at(10 * value)}, between them ` +
    `(separation ${found.separation.toFixed(2)}).`;
  $('suggestion').hidden = false;
  if (!state.chosen)
    setRedparam(value, 'start');
  showStart();
}

// What the start box says: whether the suggestion is in force.
function showStart() {
  if ($('suggestion').hidden)
    return;
  const value = Number($('use-suggestion').dataset.redparam);
  const hiss = 'its quiet moments, most likely hiss alone, become silence and the louder ones keep their sound';
  $('start-text').textContent = state.redparam === value ?
    `The page opened at ${value}, the value this recording suggests: ${hiss}. The program's own default, 1, is a click away; listen before you download.` :
    `This recording suggests ${value}: ${hiss}. Now in force: ${state.redparam}.`;
  $('use-suggestion').disabled = state.redparam === value;
  $('use-default').disabled = state.redparam === 1;
}

$('use-suggestion').addEventListener('click', (event) => setRedparam(Number(event.currentTarget.dataset.redparam), 'suggestion'));
$('use-default').addEventListener('click', () => setRedparam(1, 'default'));

// ---- Choosing by a stretch of hiss --------------------------------------

// The whole blocks inside the selection: [first, last).
function selectedBlocks() {
  const { start, end } = state.selection;
  const { rate, channels } = state.layout;
  const blocks = state.peaks.length;
  const first = Math.min(blocks, Math.ceil((Math.round(start * rate) * channels) / blockSize));
  const endSample = Math.min(state.layout.declared, Math.round(end * rate) * channels);
  // A last, short block counts where the selection runs to the end.
  const last = endSample === state.layout.declared ? blocks : Math.floor(endSample / blockSize);
  return { first, last: Math.max(first, last) };
}

// The samples of blocks [first, last) as the run gates them: zeros for
// those the file lacks.
async function blockSamples(first, last) {
  const declared = state.layout.declared;
  const count = Math.min(declared, last * blockSize) - first * blockSize;
  const start = 44 + 2 * first * blockSize;
  const bytes = new Uint8Array(await state.source.slice(start, start + 2 * count).arrayBuffer());
  const samples = new Int16Array(count);
  const view = new DataView(bytes.buffer);
  for (let i = 0; 2 * i + 1 < bytes.length; i++)
    samples[i] = view.getInt16(2 * i, true);
  return samples;
}

// The next value up of three significant figures.
function nextUp(value) {
  const step = 10 ** (Math.floor(Math.log10(value)) - 2);
  return Number((Math.floor(value / step + 1e-9) * step + step).toPrecision(3));
}

// Read and gated in the page for the check: a stretch of hiss is seconds long.
const longestStretch = 300;

// The smallest value of three significant figures whose threshold is above
// every peak of the stretch; then the stretch gated at it, since a peak
// leaves out bin 256 (of the Nyquist frequency), which a block may hold
// above the threshold: raised until every block comes out silent.
async function proposeForStretch() {
  if (!state.peaks)
    return;
  const { first, last } = selectedBlocks();
  if (last - first === 0) {
    $('selection-text').textContent = `Select a longer stretch: a block is ${+(1000 * blockSeconds()).toPrecision(3)} ms here.`;
    return;
  }
  if (state.selection.end - state.selection.start > longestStretch) {
    $('selection-text').textContent = 'Select a shorter stretch, a few seconds of hiss alone (a pause between words): ' +
      `the page proposes a value for ${longestStretch / 60} minutes at most.`;
    return;
  }
  const selection = state.selection;
  let peak = 0;
  for (let i = first; i < last; i++)
    peak = Math.max(peak, state.peaks[i]);
  if (peak === 0) {
    $('selection-text').textContent = 'The stretch is digital silence already: every value above 0 keeps it silent.';
    return;
  }
  let value = Number((peak / 10).toPrecision(3));
  while (!(10 * value > peak))
    value = nextUp(value);
  const samples = await blockSamples(first, last);
  const { gate } = await packageLoading;
  for (;;) {
    const { gated } = gate(samples, value);
    if (gated.every((sample) => sample === 0))
      break;
    value = nextUp(value);
  }
  if (state.selection !== selection)
    return; // selected anew meanwhile
  state.stretch = { first, last, redparam: value };
  setRedparam(value, 'selection');
}

// What the value proposed for the stretch does, once the file is gated at it.
function showStretch() {
  const st = state.stretch;
  const g = state.gated;
  if (!st || !g || g.redparam !== state.redparam)
    return;
  let inside = 0;
  let elsewhere = 0;
  for (let i = 0; i < g.blocks; i++) {
    if (g.silentBlocks[i] === 1) {
      if (i >= st.first && i < st.last)
        inside++;
      else
        elsewhere++;
    }
  }
  const stretchBlocks = st.last - st.first;
  const rest = g.blocks - stretchBlocks;
  const percent = rest > 0 ? ` (${((100 * elsewhere) / rest).toFixed(1)} %)` : '';
  const what = g.redparam === st.redparam ?
    `${g.redparam} is the smallest value that silences the selected stretch` :
    `At ${g.redparam}, not the ${st.redparam} proposed for the selected stretch,`;
  const text = g.redparam === st.redparam ?
    `${what} (${inside} of its ${stretchBlocks} blocks silent); it also silences ${elsewhere.toLocaleString('en')} of the other ` +
      `${rest.toLocaleString('en')} blocks of the recording${percent}. ` +
      (2 * elsewhere > rest ? 'That is most of it: the stretch seems to hold more than hiss (a breath, a word); select a pause between words. ' : '') +
      'Listen to the rest before you keep it.' :
    `${what} ${inside} of its ${stretchBlocks} blocks are silent, and ${elsewhere.toLocaleString('en')} of the other ${rest.toLocaleString('en')}${percent}.`;
  const shown = $('selection-text');
  shown.textContent = text;
  shown.dataset.redparam = String(g.redparam);
  shown.dataset.inside = String(inside);
  shown.dataset.blocks = String(stretchBlocks);
}

function select(start, end) {
  const seconds = duration();
  const a = Math.max(0, Math.min(start, end));
  const b = Math.min(seconds, Math.max(start, end));
  state.selection = b > a ? { start: a, end: b } : null;
  state.stretch = null;
  $('clear-selection').hidden = $('zoom-in').hidden = state.selection === null;
  $('selection-text').textContent = state.selection ?
    `Selected ${formatTime(a)} to ${formatTime(b)}.` : '';
  delete $('selection-text').dataset.redparam;
  drawAll();
}

{
  const canvas = $('waveform');
  let from = null;
  const at = (event) => {
    const box = canvas.getBoundingClientRect();
    const { start, end } = waveView();
    return start + (Math.min(box.width, Math.max(0, event.clientX - box.left)) / box.width) * (end - start);
  };
  canvas.addEventListener('pointerdown', (event) => {
    if (!state.layout)
      return;
    canvas.setPointerCapture(event.pointerId);
    from = { t: at(event), x: event.clientX };
  });
  canvas.addEventListener('pointermove', (event) => {
    if (from !== null && Math.abs(event.clientX - from.x) >= 3)
      select(from.t, at(event));
  });
  canvas.addEventListener('pointerup', (event) => {
    if (from === null)
      return;
    const moved = Math.abs(event.clientX - from.x) >= 3;
    select(from.t, moved ? at(event) : from.t);
    from = null;
    if (state.selection) {
      player.selected();
      proposeForStretch();
    }
  });
}
// Without a pointer: the selection's ends where the player is, or has stopped.
let markedStart = null;
$('mark-start').addEventListener('click', () => {
  markedStart = player.position();
  select(0, 0);
  $('selection-text').textContent = `The selection starts at ${formatTime(markedStart)}: play on, and end it where the hiss ends.`;
});
$('mark-end').addEventListener('click', () => {
  const end = player.position();
  select(markedStart ?? 0, end);
  markedStart = null;
  if (state.selection) {
    player.selected();
    proposeForStretch();
  }
});
$('clear-selection').addEventListener('click', () => {
  select(0, 0);
  player.selected();
});
// An hour's pauses are a pixel wide: zooming in on a rough selection lets
// a finer one be made.
$('zoom-in').addEventListener('click', async () => {
  const { start, end } = state.selection;
  const pad = (end - start) / 4;
  const view = { start: Math.max(0, start - pad), end: Math.min(duration(), end + pad) };
  Object.assign(view, await waveOf(view.start, view.end, 4000));
  state.view = view;
  $('zoom-out').hidden = false;
  drawAll();
});
$('zoom-out').addEventListener('click', () => {
  state.view = null;
  $('zoom-out').hidden = true;
  drawAll();
});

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
  if (!state.peaks || !state.gated || !state.layout || state.gated.blocks === 0)
    return;
  showChannelsNote();
  showPosition();
  drawWaveform();
  drawPeaks();
  drawHistogram();
  drawSpectrogram($('before-spectrogram'), state.before, 'input');
  drawSpectrogram($('after-spectrogram'), state.gated.after, `gated, redparam ${state.gated.redparam}`);
}

function showChannelsNote() {
  const { rate, channels } = state.layout;
  const note = $('channels-note');
  note.hidden = channels === 1;
  if (channels > 1) {
    const kHz = (hz) => `${+(hz / 1000).toPrecision(4)} kHz`;
    note.textContent = `The ${channels} channels share one transform: the gate reads them interleaved, as the program does, ` +
      `so each block of 512 samples holds ${512 / channels} of each channel and bin k stands for k × ${channels} × ${rate} / 512 Hz. ` +
      `The pictures therefore reach ${kHz((rate * channels) / 2)}; the sound itself lies below ${kHz(rate / 2)} (the dashed line), ` +
      'and above it are mirror images, mostly of what differs between the channels.';
  }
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
  const percent = g.blocks > 0 ? `${((100 * g.silent) / g.blocks).toFixed(1)} %` : '0 %';
  count.textContent = g.redparam === state.redparam ?
    `At ${g.redparam}, ${percent} of the recording becomes silence (${g.silent.toLocaleString('en')} of its ` +
    `${g.blocks.toLocaleString('en')} blocks of ${+(1000 * blockSeconds()).toPrecision(3)} ms).` :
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

// The selection, as a band over a plot from x0 across width, for a time axis
// of `seconds`.
function shadeSelection(context, x0, top, width, height, seconds, from = 0) {
  const sel = state.selection;
  if (!sel)
    return;
  context.fillStyle = 'rgba(240, 160, 32, 0.25)';
  const a = x0 + ((sel.start - from) / seconds) * width;
  context.fillRect(a, top, Math.max(1, ((sel.end - sel.start) / seconds) * width), height);
}

function drawPeaks() {
  const canvas = $('peaks-plot');
  const { context, width: canvasWidth, height: canvasHeight } = prepare(canvas, 0.31, 200, 300);
  const margin = { ...plotMargin, top: 26 }; // the threshold's label above the plot, clear of the data
  const width = canvasWidth - margin.left - margin.right;
  const height = canvasHeight - margin.top - margin.bottom;
  const { low, high } = peakRange();
  const y = (v) => margin.top + height * (1 - (Math.log10(Math.max(v, low)) - Math.log10(low)) / (Math.log10(high) - Math.log10(low)));
  const peaks = state.peaks;
  const seconds = Math.max(peaks.length * blockSeconds(), 1e-3);
  const threshold = 10 * state.redparam;

  context.strokeStyle = '#e3e7ee';
  for (let decade = Math.ceil(Math.log10(low)); decade <= Math.log10(high); decade++) {
    const v = 10 ** decade;
    context.beginPath();
    context.moveTo(margin.left, y(v));
    context.lineTo(margin.left + width, y(v));
    context.stroke();
    context.textAlign = 'right';
    context.textBaseline = 'middle';
    context.fillText(decadeLabel(decade), margin.left - 6, y(v));
  }
  shadeSelection(context, margin.left, margin.top, width, height, seconds);
  // One column of pixels holds the blocks of its stretch of time: their
  // range (lowest to highest peak) faint, and how many of them lie at each
  // height darker where more do, so that an hour's pauses and speech show
  // as two bands rather than one. Blocks under the threshold are grey.
  const rows = Math.ceil(height) + 1;
  const column = new Uint32Array(rows);
  for (let px = 0; px < width; px++) {
    const first = Math.floor((px * peaks.length) / width);
    const last = Math.min(peaks.length, Math.max(first + 1, Math.floor(((px + 1) * peaks.length) / width)));
    if (first >= last)
      continue;
    let min = Infinity;
    let max = -Infinity;
    let most = 0;
    column.fill(0);
    for (let i = first; i < last; i++) {
      const peak = peaks[i];
      min = Math.min(min, peak);
      max = Math.max(max, peak);
      const row = Math.min(rows - 1, Math.max(0, Math.round(y(peak) - margin.top)));
      most = Math.max(most, ++column[row]);
    }
    const top = y(max);
    context.globalAlpha = 0.25;
    context.fillStyle = max < threshold ? '#a7adb8' : '#0b5cad';
    context.fillRect(margin.left + px, top, 1, Math.max(1.5, y(min) - top));
    for (let row = 0; row < rows; row++) {
      if (column[row] === 0)
        continue;
      const rowTop = margin.top + row - 0.75;
      context.globalAlpha = 0.35 + 0.65 * Math.sqrt(column[row] / most);
      context.fillStyle = y(threshold) < rowTop + 0.75 ? '#7d8491' : '#0b5cad';
      context.fillRect(margin.left + px, rowTop, 1, 2);
    }
  }
  context.globalAlpha = 1;
  context.fillStyle = '#1d1f24';
  context.strokeStyle = '#1d1f24';
  context.strokeRect(margin.left, margin.top, width, height);
  timeAxis(context, margin.left, margin.top + height, width, seconds, canvasWidth);
  context.save();
  context.translate(16, margin.top + height / 2);
  context.rotate(-Math.PI / 2);
  context.textAlign = 'center';
  context.fillText('peak magnitude', 0, 0);
  context.restore();
  if (threshold > 0) {
    context.strokeStyle = '#d0341c';
    context.lineWidth = 2;
    context.setLineDash([8, 5]);
    context.beginPath();
    context.moveTo(margin.left, y(threshold));
    context.lineTo(margin.left + width, y(threshold));
    // The key, in the margin above the plot.
    const text = `threshold ${+threshold.toPrecision(6)}`;
    const keyRight = margin.left + width - context.measureText(text).width - 10;
    context.moveTo(keyRight - 30, margin.top / 2);
    context.lineTo(keyRight - 4, margin.top / 2);
    context.stroke();
    context.setLineDash([]);
    context.lineWidth = 1;
    context.fillStyle = '#d0341c';
    context.textAlign = 'left';
    context.textBaseline = 'middle';
    context.fillText(text, keyRight, margin.top / 2);
  }
  canvas.setAttribute('aria-label', `Peak of every block over time: ${peaks.length} blocks, threshold ${+threshold.toPrecision(6)}`);
}

// The stretch of time the waveform shows: all of it, or the one zoomed in on.
function waveView() {
  return state.view ?? { start: 0, end: Math.max(duration(), 1e-3), wave: state.wave, rms: state.rms };
}

// The waveform's columns for a stretch of the file, read from it, for a
// view zoomed in on a selection: a few megabytes at a time.
async function waveOf(start, end, columns) {
  const { rate, channels, declared } = state.layout;
  const first = Math.floor(start * rate) * channels;
  const count = Math.max(0, Math.min(declared, Math.ceil(end * rate) * channels) - first);
  const width = Math.max(1, Math.min(columns, count));
  const wave = new Int16Array(2 * width);
  const squares = new Float64Array(width);
  const counts = new Float64Array(width);
  const piece = 1 << 21;
  for (let at = 0; at < count; at += piece) {
    const from = 44 + 2 * (first + at);
    const view = new DataView(await state.source.slice(from, from + 2 * Math.min(piece, count - at)).arrayBuffer());
    for (let i = 0; 2 * i + 1 < view.byteLength; i++) {
      const c = Math.floor(((at + i) * width) / count);
      const sample = view.getInt16(2 * i, true);
      wave[2 * c] = Math.min(wave[2 * c], sample);
      wave[2 * c + 1] = Math.max(wave[2 * c + 1], sample);
      squares[c] += sample * sample;
      counts[c]++;
    }
  }
  return { wave, rms: Float32Array.from(squares, (sum, c) => (counts[c] > 0 ? Math.sqrt(sum / counts[c]) : 0)) };
}

// The input's waveform across the whole canvas (the view's start at its
// left edge, its end at its right), for selecting a stretch by dragging
// across it: each column's range, and darker its root mean square.
function drawWaveform() {
  const canvas = $('waveform');
  const { context, width, height } = prepare(canvas, 0.16, 120, 170);
  const axis = 20; // the time labels, under the wave
  const mid = (height - axis) / 2;
  const { start, end, wave, rms } = waveView();
  const seconds = end - start;
  shadeSelection(context, 0, 0, width, height - axis, seconds, start);
  const columns = wave.length / 2;
  for (let px = 0; px < width; px++) {
    const first = Math.floor((px * columns) / width);
    const last = Math.min(columns, Math.max(first + 1, Math.floor(((px + 1) * columns) / width)));
    let low = 0;
    let high = 0;
    let loudness = 0;
    for (let c = first; c < last; c++) {
      low = Math.min(low, wave[2 * c]);
      high = Math.max(high, wave[2 * c + 1]);
      loudness = Math.max(loudness, rms[c]);
    }
    const top = mid - (high / 32768) * mid;
    context.fillStyle = '#8fb3dc';
    context.fillRect(px, top, 1, Math.max(1, mid - (low / 32768) * mid - top));
    context.fillStyle = '#0b5cad';
    const r = Math.min(mid, (loudness / 32768) * mid);
    context.fillRect(px, mid - r, 1, Math.max(1, 2 * r));
  }
  context.fillStyle = '#1d1f24';
  context.textAlign = 'center';
  context.textBaseline = 'top';
  const { ticks } = timeTicks(seconds, Math.max(2, Math.floor(width / 70)));
  const step = ticks.length > 1 ? ticks[1].t : seconds;
  const minutes = end >= 120;
  for (let t = Math.ceil(start / step - 1e-9) * step; t <= end + 1e-9; t += step) {
    const x = ((t - start) / seconds) * width;
    context.fillRect(x, height - axis, 1, 4);
    fillTextInside(context, minutes ? formatTime(t).replace(/\.0$/, '') : String(+t.toFixed(3)), x, height - axis + 5, width);
  }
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
  let most = 1;
  for (const count of counts)
    most = Math.max(most, count);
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
  // The gate transforms the channels interleaved (L R L R ...), as the
  // program reads them: bin k of a block stands for k × rate × channels / 512,
  // so the bins reach rate × channels / 2, and above rate / 2 (dashed) lie
  // mirror images, mostly of what differs between the channels.
  const { rate, channels } = state.layout;
  const top = (rate * channels) / 2000;
  const fstep = niceStep(top, 5);
  context.textAlign = 'right';
  context.textBaseline = 'middle';
  for (let f = 0; f <= top + 1e-9; f += fstep) {
    const yy = margin.top + height * (1 - f / top);
    context.fillRect(margin.left - 4, yy, 4, 1);
    context.fillText(f === 0 ? 'DC' : String(+f.toPrecision(3)), margin.left - 6, yy);
  }
  if (channels > 1) {
    const yy = margin.top + height * (1 - 1 / channels);
    context.strokeStyle = '#e8e8e8';
    context.setLineDash([6, 4]);
    context.beginPath();
    context.moveTo(margin.left, yy);
    context.lineTo(margin.left + width, yy);
    context.stroke();
    context.setLineDash([]);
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
    this.scheduled = []; // {when, from}: the last buffers begun, and where in the file each starts
  }

  // What is heard: the input, the gated output, or the residue (the input
  // minus the output: what the gate removes), as Blobs of the same layout.
  tracks() {
    const heard = document.querySelector('input[name="ab"]:checked').value;
    if (!state.gated || heard === 'before')
      return [state.source];
    return heard === 'after' ? [state.gated.wav] : [state.source, state.gated.wav];
  }

  // Where in the file what is heard now is: the last buffer begun, and how
  // far into it.
  position() {
    if (!this.playing)
      return this.offset;
    const now = this.context.currentTime;
    let heard = this.scheduled[0];
    for (const piece of this.scheduled) {
      if (piece.when <= now)
        heard = piece;
    }
    if (!heard)
      return this.startOffset;
    return Math.min(duration(), heard.from + Math.max(0, now - heard.when));
  }

  // What plays: the selection, over and over, or the file from `from` to its end.
  range() {
    const sel = state.selection;
    return sel ? { start: sel.start, end: sel.end, loop: true } : { start: 0, end: duration(), loop: false };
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
    const { start, end, loop } = this.range();
    if (loop && (from < start || from >= end))
      from = start;
    this.startOffset = from;
    this.scheduled = [];
    let next = from;
    let when = this.context.currentTime + 0.05;
    const blobs = this.tracks();
    while (generation === this.generation && next < end) {
      // Keep two seconds scheduled ahead of what is heard.
      if (when - this.context.currentTime > 2) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        continue;
      }
      const { buffer, frames } = await this.segment(blobs, next, Math.min(1, end - next));
      if (generation !== this.generation)
        return;
      const source = this.context.createBufferSource();
      source.buffer = buffer;
      source.connect(this.context.destination);
      source.start(when);
      this.sources.push(source);
      this.scheduled.push({ when, from: next });
      if (this.scheduled.length > 8)
        this.scheduled.shift();
      source.onended = () => { this.sources = this.sources.filter((s) => s !== source); };
      when += frames / state.layout.rate;
      next += frames / state.layout.rate;
      if (frames === 0)
        break;
      if (loop && next >= end - 0.5 / state.layout.rate)
        next = start; // round again, straight after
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

  // A new selection (or none): playing goes on over it.
  selected() {
    const { start, loop } = this.range();
    if (this.playing)
      this.seek(loop ? start : this.position());
    else if (loop)
      this.seek(start);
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
