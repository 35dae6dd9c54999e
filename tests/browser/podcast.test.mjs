// The page as a person with a podcast uses it: episodes of any length, a
// start that does not ruin speech, a stretch of hiss to choose by, words
// that say when the peaks show no noise floor, and the smaller things such a
// person runs into. Each case a fresh tab.
//
//   SPECGATE_PROGRAM=build/specgate node --test tests/browser/podcast.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execSync } from 'node:child_process';
import { closeSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { get } from 'node:http';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  download, frames, gatedAt, hasTool, loadFile, made, pages, peakValues, root, runProgram, shown, silentFlags,
  start, stop, text, wavBytes, withPage, work,
} from './driver.mjs';

before(start);
after(stop);

// A reproducible noise in [-0.5, 0.5).
function noise(seed = 12345) {
  return () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) - 0.5;
}

// Blocks of quiet noise and blocks of a loud tone over noise, as `pattern`
// (true: loud) says, in `channels` interleaved.
function humps(pattern, channels = 1) {
  const random = noise();
  const samples = new Int16Array(512 * pattern.length);
  pattern.forEach((loud, b) => {
    for (let i = 0; i < 512; i++) {
      const frame = Math.floor(i / channels);
      samples[512 * b + i] = Math.round(loud ? 3000 * Math.sin((2 * Math.PI * 20 * frame) / 256) + 80 * random() : 60 * random());
    }
  });
  return samples;
}

// Speech with pauses under hiss: espeak-ng's voice, and sox's white noise
// at about -55 dBFS. The pauses are where the voice alone is silent.
const haveSpeech = hasTool('espeak-ng') && hasTool('sox');
function speechUnderHiss() {
  const voice = made('espeak-ng', (out) => ['-w', out, '-g', '20',
    'Welcome back to the show. Today we talk about gardening, and why tomatoes need sun. Let us begin with the soil.'], 'voice.wav');
  const seconds = execSync(`soxi -D ${voice}`).toString().trim();
  const hiss = made('sox', (out) => ['-n', '-r', '22050', '-b', '16', '-c', '1', out, 'synth', seconds, 'whitenoise', 'vol', '0.004'], 'hiss.wav');
  const path = made('sox', (out) => ['-m', '-v', '1', voice, '-v', '1', hiss, out], 'episode.wav');
  return { path, voice: readFileSync(voice) };
}

// The longest run of the voice's own silence (|sample| <= 1), in seconds.
function longestPause(voiceWav) {
  const rate = voiceWav.readUInt32LE(24);
  let best = [0, 0];
  let from = null;
  for (let i = 0, at = 44; at + 1 < voiceWav.length; i++, at += 2) {
    if (Math.abs(voiceWav.readInt16LE(at)) <= 1) {
      from ??= i;
      if (i + 1 - from > best[1] - best[0])
        best = [from, i + 1];
    } else {
      from = null;
    }
  }
  return best.map((frame) => frame / rate);
}

// ---- Any length, and a start that keeps the speech ----------------------------

test('an episode of more than 150,000 blocks: the suggestion appears, the page opens at it, and the peaks plot shows two bands', async () => {
  // 151,000 blocks of 16 kHz stereo (40 minutes, 155 MB): a period of 100
  // blocks written over and over.
  const period = humps(Array.from({ length: 100 }, (_, b) => b % 5 < 3), 2);
  const path = join(work, 'forty-minutes.wav');
  const periods = 1510;
  const header = wavBytes([], { channels: 2, rate: 16000 });
  header.writeUInt32LE(36 + periods * period.byteLength, 4);
  header.writeUInt32LE(periods * period.byteLength, 40);
  const file = openSync(path, 'w');
  writeSync(file, header);
  for (let i = 0; i < periods; i++)
    writeSync(file, period);
  closeSync(file);

  // The threshold's label and the plot's frame, as drawn.
  await withPage({ beforeLoad: () => {
    window.drawn = [];
    const { fillText, strokeRect } = CanvasRenderingContext2D.prototype;
    CanvasRenderingContext2D.prototype.fillText = function (label, x, y, ...rest) {
      if (this.canvas.id === 'peaks-plot' && String(label).startsWith('threshold'))
        window.drawn.push({ label, x, y, width: this.measureText(label).width, align: this.textAlign });
      return fillText.call(this, label, x, y, ...rest);
    };
    CanvasRenderingContext2D.prototype.strokeRect = function (x, y, w, h) {
      if (this.canvas.id === 'peaks-plot')
        window.drawn.push({ frame: { x, y, w, h } });
      return strokeRect.call(this, x, y, w, h);
    };
  } }, async ({ page }) => {
    await loadFile(page, path);
    const { redparam } = await gatedAt(page, null, 300000);
    assert.ok(await shown(page, '#suggestion'), 'a suggestion is shown');
    assert.equal(redparam, Number(await text(page, '#suggested')), 'the page opened at the suggested value');
    // The label sits above the frame, clear of every block drawn in it.
    await frames(page);
    const drawn = await page.evaluate(() => window.drawn);
    const frame = drawn.findLast((d) => d.frame).frame;
    const label = drawn.findLast((d) => d.label);
    assert.ok(label.y + 7 < frame.y, `the threshold's label (at y ${label.y}) is above the plot (from y ${frame.y})`);
    // Every column holds blocks of both kinds: two dark bands, with lighter
    // pixels between them, not one solid band.
    const column = await page.evaluate((f) => {
      const canvas = document.querySelector('#peaks-plot');
      const scale = canvas.width / canvas.clientWidth;
      const x = Math.round((f.x + f.w / 2) * scale);
      const data = canvas.getContext('2d').getImageData(x, Math.round(f.y * scale), 1, Math.round(f.h * scale)).data;
      const ink = [];
      for (let i = 0; i < data.length; i += 4)
        ink.push(255 - Math.min(data[i], data[i + 1], data[i + 2]));
      return ink;
    }, frame);
    const darkest = Math.max(...column);
    const inked = column.map((ink, row) => [ink, row]).filter(([ink]) => ink > 0.6 * darkest).map(([, row]) => row);
    const between = column.slice(inked[0], inked.at(-1)).filter((ink) => ink < 0.4 * darkest);
    assert.ok(between.length >= 5, `rows ${inked[0]}..${inked.at(-1)} of the middle column are one band`);
  });
});

test('speech under hiss opens at the suggested value, saying so, with the program\'s default a click away', { skip: !haveSpeech && 'needs espeak-ng and sox' }, async () => {
  const { path, voice } = speechUnderHiss();
  await withPage({}, async (tab) => {
    const { page } = tab;
    await loadFile(page, path);
    const { redparam, silent } = await gatedAt(page);
    assert.notEqual(redparam, 1, 'the page opens at the suggestion, not at 1');
    assert.equal(redparam, Number(await text(page, '#suggested')));
    assert.match(await text(page, '#start-text'), new RegExp(`opened at ${redparam}, the value this recording suggests.*default, 1`));
    assert.equal(await text(page, '#command'), `specgate episode.wav episode.clean.wav ${redparam} > episode.peaks.txt`);
    const expected = runProgram(path, redparam);
    assert.ok((await download(tab, '#download-wav')).equals(expected.wav), 'the download is the program\'s at the value in force');
    // What it does: the pauses go, and the blocks it silences hold next to
    // none of the voice's energy.
    const flags = silentFlags(expected.wav);
    const energy = (block) => {
      let sum = 0;
      for (let at = 44 + 1024 * block; at < Math.min(44 + 1024 * (block + 1), voice.length - 1); at += 2)
        sum += voice.readInt16LE(at) ** 2;
      return sum;
    };
    const pause = (block) => {
      for (let at = 44 + 1024 * block; at < Math.min(44 + 1024 * (block + 1), voice.length - 1); at += 2) {
        if (Math.abs(voice.readInt16LE(at)) > 1)
          return false;
      }
      return true;
    };
    const blocks = flags.map((_, b) => b);
    const total = blocks.reduce((sum, b) => sum + energy(b), 0);
    const lost = blocks.filter((b) => flags[b]).reduce((sum, b) => sum + energy(b), 0);
    assert.ok(lost < 0.001 * total, `${(100 * lost / total).toFixed(2)} % of the voice's energy is in the blocks silenced`);
    const pauses = blocks.filter(pause);
    assert.ok(pauses.filter((b) => flags[b]).length >= 0.9 * pauses.length,
              `${pauses.filter((b) => flags[b]).length} of ${pauses.length} blocks of pause silenced`);
    assert.equal(silent, flags.filter(Boolean).length);
    await page.click('#use-default');
    await gatedAt(page, 1);
    assert.equal(await text(page, '#command'), 'specgate episode.wav episode.clean.wav 1 > episode.peaks.txt');
    assert.ok((await download(tab, '#download-wav')).equals(runProgram(path, 1).wav));
  });
});

// ---- Honest words ------------------------------------------------------------

test('music without pauses and hiss alone: no clear noise floor, the program\'s default kept, and what to do', async () => {
  const synth = (name, ...effects) => made('sox', (out) => ['-n', '-r', '44100', '-b', '16', '-c', '1', out, 'synth', '10', ...effects], name);
  const hiss = synth('hiss.wav', 'whitenoise', 'vol', '0.005');
  // Three sustained notes swelling and fading, over the same hiss.
  const notes = synth('notes.wav', 'sine', '220', 'sine', '277', 'sine', '330', 'tremolo', '0.3', '80');
  const music = made('sox', (out) => ['-m', notes, hiss, out], 'music.wav');
  for (const path of [music, hiss]) {
    const name = path.split('/').at(-1);
    await withPage({}, async ({ page }) => {
      await loadFile(page, path);
      const { redparam } = await gatedAt(page);
      assert.equal(redparam, 1, `${name}: the program's default kept`);
      assert.ok(await shown(page, '#no-floor'), `${name}: the page says there is no clear noise floor`);
      assert.ok(!(await shown(page, '#suggestion')), `${name}: no suggestion`);
      assert.match(await text(page, '#no-floor-text'), /no clear noise floor.*keeps the program's default, 1\..*stretch that is only hiss.*listen/);
      assert.equal(await text(page, '#command'), `specgate ${name} ${name.replace('.wav', '.clean.wav')} 1 > ${name.replace('.wav', '.peaks.txt')}`);
    });
  }
});

// ---- Choosing by a stretch of hiss -----------------------------------------

test('a stretch of hiss selected on the waveform: the smallest value that silences it, the command, the download, a loop', { skip: !haveSpeech && 'needs espeak-ng and sox' }, async () => {
  const { path, voice } = speechUnderHiss();
  const [from, to] = longestPause(voice);
  assert.ok(to - from > 0.2, `a pause of ${to - from} s`);
  // Every buffer the page schedules: its length, and what is heard.
  await withPage({ beforeLoad: () => {
    window.scheduled = [];
    const startNode = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      window.scheduled.push({ heard: document.querySelector('input[name="ab"]:checked').value, seconds: this.buffer.duration });
      return startNode.apply(this, args);
    };
  } }, async (tab) => {
    const { page } = tab;
    await loadFile(page, path);
    await gatedAt(page);
    const seconds = voice.readUInt32LE(40) / 2 / voice.readUInt32LE(24);
    await page.$eval('#waveform', (e) => e.scrollIntoView({ block: 'center' }));
    const box = await (await page.$('#waveform')).boundingBox();
    const x = (t) => box.x + (t / seconds) * box.width;
    const y = box.y + box.height / 3;
    const a = from + 0.1 * (to - from);
    const b = to - 0.1 * (to - from);
    await page.mouse.move(x(a), y);
    await page.mouse.down();
    await page.mouse.move(x((a + b) / 2), y, { steps: 4 });
    await page.mouse.move(x(b), y, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('#selection-text').dataset.redparam !== undefined, { timeout: 60000 });
    const { redparam } = await gatedAt(page);
    const stretch = await page.$eval('#selection-text', (e) => ({ ...e.dataset, text: e.textContent }));
    assert.equal(Number(stretch.redparam), redparam);
    assert.equal(stretch.inside, stretch.blocks, 'every block of the stretch silent');
    assert.match(stretch.text, new RegExp(`^${redparam} is the smallest value that silences the selected stretch .*it also silences [\\d,]+ of the other`));
    assert.equal(await text(page, '#command'), `specgate episode.wav episode.clean.wav ${redparam} > episode.peaks.txt`);
    const expected = runProgram(path, redparam);
    assert.ok((await download(tab, '#download-wav')).equals(expected.wav), 'the download is the program\'s at the proposed value');
    // The blocks wholly inside the selection, in the program's output: all
    // silent at the value, not all at the next value down.
    const rate = voice.readUInt32LE(24);
    const first = Math.ceil((Math.round(a * rate)) / 512);
    const last = Math.floor(Math.round(b * rate) / 512);
    assert.equal(Number(stretch.blocks), last - first);
    assert.ok(silentFlags(expected.wav).slice(first, last).every(Boolean), 'the program silences the stretch at the value');
    const step = 10 ** (Math.floor(Math.log10(redparam)) - 2);
    const below = Number((redparam - step).toPrecision(3));
    assert.ok(!silentFlags(runProgram(path, below).wav).slice(first, last).every(Boolean), `${below} would not silence it all`);

    // Playing loops over the selection, in A, B and A − B alike.
    for (const heard of ['before', 'after', 'residue']) {
      await page.click(`#ab-${heard}`);
      if (await page.$eval('#play', (e) => e.getAttribute('aria-pressed') === 'false'))
        await page.click('#play');
      const positions = await page.evaluate(() => new Promise((done) => {
        const seen = [];
        const timer = setInterval(() => {
          seen.push(Number(document.querySelector('#position').value));
          if (seen.length > 3 && seen.at(-1) < seen.at(-2)) {
            clearInterval(timer);
            done(seen);
          }
        }, 40);
        setTimeout(() => { clearInterval(timer); done(seen); }, 10000);
      }));
      assert.ok(positions.at(-1) < positions.at(-2), `${heard}: the position went back to the selection's start`);
      for (const position of positions)
        assert.ok(position >= a - 0.15 && position <= b + 0.15, `${heard}: at ${position} s, outside ${a}..${b}`);
      assert.ok(await page.evaluate((h) => window.scheduled.some((s) => s.heard === h), heard));
    }
  });
});

// ---- The rest of the list ------------------------------------------------------

test('a second file opened while a pass runs: the progress bar goes, whatever the second file is', async () => {
  // Half an hour of 16 kHz hiss (58 MB): a pass long enough to be caught.
  const random = noise(7);
  const long = join(work, 'half-hour.wav');
  writeFileSync(long, wavBytes(Int16Array.from({ length: 16000 * 1800 }, () => Math.round(400 * random()))));
  const example = join(root, 'examples/noisy.wav');
  const notes = join(work, 'notes.txt');
  writeFileSync(notes, 'Show notes: gardening.\n');
  const seconds = [
    notes,
    made('ffmpeg', (out) => ['-loglevel', 'error', '-i', example, '-c:a', 'libmp3lame', out], 'second.mp3'),
    made('sox', (out) => [example, '-b', '24', out], 'deep.wav'),
    made('ffmpeg', (out) => ['-loglevel', 'error', '-i', example, out], 'tagged.wav'), // a LIST chunk: the repair is offered
  ];
  for (const second of seconds) {
    await withPage({}, async ({ page }) => {
      await loadFile(page, long);
      await page.waitForFunction(() => !document.querySelector('#progress-box').hidden, { timeout: 60000, polling: 20 });
      await loadFile(page, second);
      await page.waitForFunction(() => !document.querySelector('#refusal').hidden || !document.querySelector('#repair').hidden,
                                 { timeout: 20000 });
      await frames(page);
      assert.ok(!(await shown(page, '#progress-box')), `${second}: the progress bar is still shown`);
    });
  }
});

test('a stereo tone is drawn at its frequency, and the page says that the channels share the transform', async () => {
  const path = made('sox', (out) => ['-n', '-r', '44100', '-b', '16', '-c', '2', out, 'synth', '3', 'sine', '1000', 'vol', '0.5'], 'stereo-tone.wav');
  await withPage({ beforeLoad: () => {
    window.ticks = [];
    const { fillText } = CanvasRenderingContext2D.prototype;
    CanvasRenderingContext2D.prototype.fillText = function (label, x, y, ...rest) {
      if (this.canvas.id === 'before-spectrogram' && this.textAlign === 'right')
        window.ticks.push({ label: String(label), y });
      return fillText.call(this, label, x, y, ...rest);
    };
  } }, async ({ page }) => {
    await loadFile(page, path);
    await gatedAt(page);
    await frames(page);
    // The frequency axis's ticks (kHz), and the brightest row of the middle
    // column of the input's spectrogram.
    const { ticks, row } = await page.evaluate(() => {
      const canvas = document.querySelector('#before-spectrogram');
      const scale = canvas.width / canvas.clientWidth;
      const ticks = window.ticks.slice(-12).map((t) => ({ khz: t.label === 'DC' ? 0 : Number(t.label), y: t.y }));
      const top = Math.min(...ticks.map((t) => t.y));
      const bottom = Math.max(...ticks.map((t) => t.y));
      const data = canvas.getContext('2d').getImageData(Math.round(canvas.width / 2), Math.round(top * scale), 1,
                                                        Math.round((bottom - top) * scale)).data;
      let best = 0;
      let bestRow = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] + data[i + 1] + data[i + 2] > best) {
          best = data[i] + data[i + 1] + data[i + 2];
          bestRow = i / 4;
        }
      }
      return { ticks, row: top + bestRow / scale };
    });
    const dc = ticks.find((t) => t.khz === 0);
    const highest = ticks.reduce((a, b) => (b.khz > a.khz ? b : a));
    const khz = ((dc.y - row) / (dc.y - highest.y)) * highest.khz;
    assert.ok(Math.abs(khz - 1) < 0.35, `the tone is drawn at ${khz.toFixed(2)} kHz`);
    assert.ok(highest.khz >= 40, `the axis reaches ${highest.khz} kHz: the bins of two interleaved channels of 44.1 kHz`);
    assert.ok(await shown(page, '#channels-note'));
    assert.match(await text(page, '#channels-note'), /2 channels share one transform.*bin k stands for k × 2 × 44100 \/ 512 Hz/);
  });
});

test('a refused MP3\'s ffmpeg command makes, in one step, a WAV the page gates as it is', async () => {
  const mp3 = made('ffmpeg', (out) => ['-loglevel', 'error', '-i', join(root, 'examples/noisy.wav'), '-c:a', 'libmp3lame', out], 'take.mp3');
  await withPage({}, async ({ page }) => {
    await loadFile(page, mp3);
    await page.waitForFunction(() => !document.querySelector('#refusal').hidden);
    const command = await text(page, '#refusal-command');
    assert.match(command, /^ffmpeg -i take\.mp3 -map_metadata -1 -fflags \+bitexact -c:a pcm_s16le take\.wav$/);
    execSync(`${command} -loglevel error`, { cwd: work });
    await loadFile(page, join(work, 'take.wav'));
    await gatedAt(page);
    assert.ok(!(await shown(page, '#repair')), 'no repair asked for');
    assert.ok(!(await shown(page, '#refusal')));
  });
});

test('a WAV of no samples is told as nothing to gate, with no plots and no Play; its download is still the program\'s', async () => {
  const path = join(work, 'empty.wav');
  writeFileSync(path, wavBytes([]));
  await withPage({}, async (tab) => {
    await loadFile(tab.page, path);
    await tab.page.waitForFunction(() => !document.querySelector('#nothing').hidden, { timeout: 20000 });
    assert.match(await text(tab.page, '#nothing'), /^empty\.wav has no samples .*: nothing to gate\.$/);
    for (const section of ['#choose', '#listen'])
      assert.ok(!(await shown(tab.page, section)), `${section} is shown`);
    assert.ok((await download(tab, '#download-wav')).equals(runProgram(path, 1).wav));
  });
});

test('two files dropped at once: the first is opened, and the page says so', async () => {
  await withPage({}, async ({ page }) => {
    const bytes = [...wavBytes(Array.from({ length: 40000 }, (_, i) => (i * 37) % 2001 - 1000))];
    await page.evaluate((data) => {
      const transfer = new DataTransfer();
      for (const name of ['one.wav', 'two.wav'])
        transfer.items.add(new File([new Uint8Array(data)], name, { type: 'audio/wav' }));
      document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, bytes);
    await gatedAt(page);
    assert.match(await text(page, '#drop-note'), /^2 files were dropped; .* opened the first, one\.wav\./);
    assert.match(await text(page, '#file-info'), /^one\.wav: /);
  });
});

test('the guidance opens in a new tab, as a page that is there whichever way the page is served', async () => {
  const fetched = (url) => new Promise((done, fail) => {
    get(url, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => done({ status: response.statusCode, body }));
    }).on('error', fail);
  });
  for (const [way, url] of Object.entries(pages)) {
    await withPage({ url }, async ({ page }) => {
      const link = await page.$eval('#guidance', (a) => ({ href: a.href, target: a.target, rel: a.rel }));
      assert.equal(link.target, '_blank', way);
      assert.match(link.rel, /noopener/);
      const body = way === 'file://' ? readFileSync(fileURLToPath(link.href), 'utf8') : await (async () => {
        const answer = await fetched(link.href);
        assert.equal(answer.status, 200, `${way}: ${link.href}`);
        return answer.body;
      })();
      assert.match(body, /<h1>How to choose how much to take out<\/h1>/, way);
    });
  }
});

test('the repair notice is announced', async () => {
  const tagged = made('ffmpeg', (out) => ['-loglevel', 'error', '-i', join(root, 'examples/noisy.wav'), out], 'announced.wav');
  await withPage({}, async ({ page }) => {
    await loadFile(page, tagged);
    await page.waitForFunction(() => !document.querySelector('#repair').hidden);
    assert.match(await page.$eval('#repair', (e) => e.getAttribute('role') ?? ''), /^(status|alert)$/);
    assert.match(await text(page, '#repair-plain'), /extra information before the sound/);
  });
});

test('without a pointer: the selection\'s ends marked where the player is', async () => {
  const example = join(root, 'examples/noisy.wav');
  await withPage({}, async ({ page }) => {
    await loadFile(page, example);
    await gatedAt(page);
    const seekAndMark = (seconds, button) => page.evaluate((s, b) => {
      const position = document.querySelector('#position');
      position.value = String(s);
      position.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector(b).click();
    }, seconds, button);
    // The example's first 0.2 s are hiss alone.
    await seekAndMark(0, '#mark-start');
    await seekAndMark(0.2, '#mark-end');
    await page.waitForFunction(() => document.querySelector('#selection-text').dataset.redparam !== undefined, { timeout: 20000 });
    const { redparam } = await gatedAt(page);
    const stretch = await page.$eval('#selection-text', (e) => ({ ...e.dataset }));
    assert.equal(Number(stretch.redparam), redparam);
    assert.equal(stretch.blocks, String(Math.floor((0.2 * 16000) / 512)));
    assert.equal(stretch.inside, stretch.blocks);
    assert.ok(silentFlags(runProgram(example, redparam).wav).slice(0, Number(stretch.blocks)).every(Boolean));
  });
});
