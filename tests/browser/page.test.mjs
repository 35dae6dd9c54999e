// The page in web/, driven in the system's Chromium: its downloads against
// the program's output (and sox's canonical copies), the silent-block count
// as the slider moves, what it refuses, suggests and plays, no request beyond
// the page's own files, from http:// and from file://.
//
//   SPECGATE_PROGRAM=build/specgate SPECGATE_JS=build-wasm/js/package/index.js node --test tests/browser/
//
// Needs web/dist/specgate-package.js (node web/build.mjs) and Chromium at
// /usr/bin/chromium (or CHROMIUM=...). Nothing downloads a browser.
// SPECGATE_SCREENSHOT=docs/web-page.png keeps the screenshot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer, { TimeoutError } from 'puppeteer-core';
import { download, loggedErrors, savingDownloads } from './tab.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const program = resolve(root, process.env.SPECGATE_PROGRAM ?? 'build/specgate');
const example = join(root, 'examples/noisy.wav');
// The package web/dist was made from (node web/build.mjs takes the same path).
const packagePath = resolve(root, process.env.SPECGATE_JS ?? 'build-wasm/js/package/index.js');
const work = mkdtempSync(join(tmpdir(), 'specgate-page-'));

// ---- The program's answers -----------------------------------------------

function runProgram(input, redparam) {
  const out = join(work, `program-${redparam}.wav`);
  const peaks = execFileSync(program, [input, out, String(redparam)]);
  const wav = readFileSync(out);
  rmSync(out);
  return { wav, peaks };
}

// The program's warnings as a person sees them: standard error on a
// terminal (script(1) gives it one), the input named as the page names it.
function warningsOnTerminal(input, redparam = 1) {
  const quote = (word) => `'${word.replaceAll("'", "'\\''")}'`;
  const command = `${quote(program)} ${quote(basename(input))} ${quote(join(work, 'terminal.wav'))} ${redparam} > /dev/null`;
  const run = spawnSync('script', ['-qec', command, '/dev/null'], { cwd: dirname(input), encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.split(/\r?\n/).filter((line) => line.startsWith('specgate: warning: '));
}

// A tool's output file, made in the work folder.
function made(tool, args, name) {
  const path = join(work, name);
  execFileSync(tool, args(path), { stdio: ['ignore', 'ignore', 'pipe'] });
  return path;
}

// What sox writes as the canonical copy of a file.
function soxCopy(input) {
  const path = made('sox', (out) => [input, '-b', '16', '-e', 'signed-integer', out], `sox-${basename(input)}`);
  const bytes = readFileSync(path);
  rmSync(path);
  return bytes;
}

// The peak lines as numbers.
const peakValues = (peaks) => peaks.toString().split('\n').filter((line) => line !== '').map(Number);

// Blocks of the output whose samples are all zero (the last may be short).
function silentBlocks(wav) {
  let silent = 0;
  for (let at = 44; at < wav.length; at += 1024) {
    if (wav.subarray(at, Math.min(at + 1024, wav.length)).every((b) => b === 0))
      silent++;
  }
  return silent;
}

// ---- A static server for the repository, on 127.0.0.1 ---------------------

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
let server;
let origin;

function serve(request, response) {
  const path = resolve(root, '.' + decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (!path.startsWith(root + sep) || !existsSync(path)) {
    response.writeHead(404).end();
    return;
  }
  try {
    const body = readFileSync(path);
    response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' }).end(body);
  } catch {
    response.writeHead(404).end();
  }
}

let browser;

before(async () => {
  assert.ok(existsSync(program), `no program at ${program}: build it first, or set SPECGATE_PROGRAM`);
  assert.ok(existsSync(join(root, 'web/dist/specgate-package.js')), 'no web/dist/specgate-package.js: run node web/build.mjs');
  for (const [tool, flag] of [['sox', '--version'], ['ffmpeg', '-version'], ['script', '--version']])
    assert.equal(spawnSync(tool, [flag]).status, 0, `${tool} is needed, to make files and copies to hold the page's to`);
  server = createServer(serve);
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  origin = `http://127.0.0.1:${server.address().port}`;
  // The browser in a profile of its own, asking nothing of the network.
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: false,
    userDataDir: mkdtempSync(join(work, 'profile-')),
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
           ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  server?.closeAllConnections();
  rmSync(work, { recursive: true, force: true });
});

// ---- Driving the page --------------------------------------------------------

const pages = {
  'http://': () => `${origin}/web/index.html`,
  'file://': () => pathToFileURL(join(root, 'web/index.html')).href,
};

// Opens the page with every request checked: the page's own files (its own
// origin, or file: under web/) and data:/blob: URLs pass, anything else is
// refused and recorded.
async function openPage(url, viewport = { width: 1100, height: 900 }, beforeLoad = null) {
  const page = await browser.newPage();
  if (beforeLoad)
    await page.evaluateOnNewDocument(beforeLoad);
  await page.setViewport(viewport);
  const outside = [];
  const own = url.startsWith('file:') ? pathToFileURL(join(root, 'web')).href + '/' : origin + '/';
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const target = request.url();
    if (target.startsWith(own) || target.startsWith('data:') || target.startsWith('blob:')) {
      request.continue();
    } else {
      outside.push(target);
      request.abort();
    }
  });
  const failures = loggedErrors(page);
  await page.goto(url, { waitUntil: 'load' });
  const { session, downloads } = await savingDownloads(page, work);
  return { page, session, downloads, outside, failures };
}


// Runs use(tab) in a page of its own, closed after it.
async function inTab(url, use, ...options) {
  const tab = await openPage(url, ...options);
  try {
    return await use(tab);
  } finally {
    await tab.page.close();
  }
}

async function loadFile(page, path) {
  const input = await page.$('#file');
  await input.uploadFile(path);
}

// Waits until predicate(arg) holds in the page, for a minute at most (a
// busy machine's while); past that, fails saying what did not happen.
async function until(page, what, predicate, arg) {
  try {
    await page.waitForFunction(predicate, { timeout: 60000 }, arg);
  } catch (error) {
    throw error instanceof TimeoutError ? new Error(`${what}: not within 60 s`) : error;
  }
}

// Waits until the page shows the result of gating at this redparam.
async function gatedAt(page, redparam) {
  await until(page, `the page's gating at redparam ${redparam}`,
    (r) => (document.querySelector('#silent-count').dataset.redparam === r && !document.querySelector('#save').hidden) ||
           !document.querySelector('#error').hidden,
    String(redparam));
  const error = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  assert.equal(error, '', 'the page shows an error');
  return Number(await page.$eval('#silent-count', (e) => e.dataset.silent));
}

// The page opens a file at the value its peaks suggest, where they suggest
// one: the program's default is a click away.
async function atDefault(page) {
  await page.waitForFunction(() => !document.querySelector('#save').hidden || !document.querySelector('#error').hidden, { timeout: 60000 });
  if (await page.$eval('#redparam', (e) => e.value) !== '1')
    await page.click('#use-default');
  return gatedAt(page, 1);
}

async function typeRedparam(page, redparam) {
  await page.$eval('#redparam', (field, r) => {
    field.value = r;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, String(redparam));
  return gatedAt(page, redparam);
}


// ---- Tests ------------------------------------------------------------------

for (const [scheme, url] of Object.entries(pages)) {
  test(`from ${scheme}: the downloads are the program's bytes at three redparams, and nothing leaves the page`, async () => {
    const tab = await openPage(url());
    try {
      await loadFile(tab.page, example);
      await atDefault(tab.page);
      for (const redparam of [2, 0.5, 1]) {
        const silent = await typeRedparam(tab.page, redparam);
        const expected = runProgram(example, redparam);
        const wav = await download(tab, '#download-wav');
        const peaks = await download(tab, '#download-peaks');
        assert.ok(wav.equals(expected.wav), `gated WAV at redparam ${redparam} differs from the program's`);
        assert.ok(peaks.equals(expected.peaks), `peak lines at redparam ${redparam} differ from the program's`);
        assert.equal(silent, silentBlocks(expected.wav), `silent blocks at redparam ${redparam}`);
        assert.equal(await tab.page.$eval('#command', (e) => e.textContent),
                     `specgate noisy.wav noisy.clean.wav ${redparam} > noisy.peaks.txt`);
      }
      assert.deepEqual(tab.outside, []);
      assert.deepEqual(tab.failures, []);
    } finally {
      await tab.page.close();
    }
  });
}

test('moving the slider by keyboard gives the program\'s count of blocks gated to silence', async () => {
  const tab = await openPage(pages['http://']());
  try {
    await loadFile(tab.page, example);
    await atDefault(tab.page);
    await tab.page.focus('#redparam-slider');
    // Each key press asks for a new gating; only the last one's answer counts.
    for (const [key, times] of [['ArrowLeft', 96], ['ArrowRight', 30], ['End', 1], ['Home', 1]]) {
      for (let i = 0; i < times; i++)
        await tab.page.keyboard.press(key);
      const redparam = Number(await tab.page.$eval('#redparam', (e) => e.value));
      const silent = await gatedAt(tab.page, redparam);
      assert.equal(silent, silentBlocks(runProgram(example, redparam).wav), `silent blocks at redparam ${redparam}`);
    }
    assert.deepEqual(tab.outside, []);
    assert.deepEqual(tab.failures, []);
  } finally {
    await tab.page.close();
  }
});

// ---- Files of every odd kind, made here ------------------------------------

function wavFile({ dataSize, samples, extra = [], header = 'canonical' }) {
  const bytes = Buffer.alloc(44 + 2 * samples.length + extra.length);
  bytes.write('RIFF', 0, 'latin1');
  bytes.writeUInt32LE(36 + Math.max(0, dataSize), 4);
  bytes.write('WAVEfmt ', 8, 'latin1');
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(16000, 24);
  bytes.writeUInt32LE(32000, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write(header === 'LIST' ? 'LIST' : 'data', 36, 'latin1');
  bytes.writeInt32LE(dataSize, 40);
  samples.forEach((s, i) => bytes.writeInt16LE(s, 44 + 2 * i));
  Buffer.from(extra).copy(bytes, 44 + 2 * samples.length);
  return bytes;
}

const ramp = (n, f) => Array.from({ length: n }, (_, i) => f(i));
const fixtures = {
  // Peaks of 2^-15 and so in exponent form; a block of the Nyquist
  // frequency alone, whose bin 256 no peak includes; full-scale squares that
  // the gate pushes past the 16-bit range.
  'quiet, nyquist, clipping': wavFile({
    dataSize: 2 * 2048,
    samples: [...ramp(512, (i) => (i === 7 ? 1 : 0)), ...ramp(512, (i) => (i % 2 ? -3 : 3)),
              ...ramp(512, (i) => (i % 64 < 32 ? 32767 : -32768)), ...ramp(512, () => 0)],
  }),
  // The header declares more than the file holds, which ends in half a sample.
  'samples missing, an odd last byte': wavFile({ dataSize: 2 * 1500, samples: ramp(900, (i) => (i * 37) % 2001 - 1000), extra: [0xab] }),
  // A short last block, bytes past the declared size, an odd data size.
  'short last block, trailing bytes': wavFile({ dataSize: 2 * 700 + 1, samples: ramp(800, (i) => (i * 91) % 3001 - 1500) }),
  'negative data size': wavFile({ dataSize: -2, samples: ramp(600, (i) => i) }),
  // The last block holds one sample, and gets a line of its own.
  'a last block of one sample': wavFile({ dataSize: 2 * 1025, samples: ramp(1025, (i) => (i * 57) % 1001 - 500) }),
  'LIST where data belongs': wavFile({ dataSize: 2 * 600, samples: ramp(600, (i) => (i * 13) % 401 - 200), header: 'LIST' }),
};

test('odd files: the downloads are the program\'s bytes, the blocks its lines, the warnings its own on a terminal', async () => {
  const { gateWav } = await import(pathToFileURL(packagePath).href);
  let warned = 0;
  for (const [name, bytes] of Object.entries(fixtures)) {
    await inTab(pages['http://'](), async (tab) => {
      const path = join(work, `${name.replace(/\W+/g, '-')}.wav`);
      writeFileSync(path, bytes);
      await loadFile(tab.page, path);
      await gatedAt(tab.page, 1);
      const expected = runProgram(path, 1);
      assert.ok((await download(tab, '#download-wav')).equals(expected.wav), `${name}: gated WAV`);
      assert.ok((await download(tab, '#download-peaks')).equals(expected.peaks), `${name}: peak lines`);
      assert.equal(await tab.page.$eval('#silent-count', (e) => Number(e.dataset.blocks)), peakValues(expected.peaks).length,
                   `${name}: the blocks counted are the program's lines`);
      const warnings = warningsOnTerminal(path);
      assert.deepEqual(await tab.page.$$eval('#warnings li', (items) => items.map((item) => item.textContent)),
                       warnings, `${name}: warnings`);
      warned += warnings.length;
      assert.deepEqual(tab.outside, []);
    });
  }
  assert.ok(warned > 0, 'some of the odd files are warned about');
  // The words of a refusal are the package's.
  await inTab(pages['http://'](), async (tab) => {
    const short = join(work, 'short.wav');
    const shortBytes = Buffer.from('RIFF\x10\0\0\0WAVE', 'latin1');
    writeFileSync(short, shortBytes);
    await loadFile(tab.page, short);
    await until(tab.page, 'the refusal of short.wav', () => !document.querySelector('#error').hidden);
    const refusal = () => {
      try {
        gateWav(shortBytes, 1, { name: 'short.wav' });
      } catch (error) {
        return error;
      }
      return null;
    };
    const refused = refusal();
    assert.equal(refused?.code, 'SHORT_HEADER');
    assert.equal(await tab.page.$eval('#error', (e) => e.textContent), refused.message);
    assert.deepEqual(tab.outside, []);
  });
});

// From the moment the switch at selector changes (before the page's own
// handler runs), window.positions: the position shown then, and on each
// frame after it.
function positionsFromTheSwitch(page, selector) {
  return page.$eval(selector, (input) => input.addEventListener('change', () => {
    const shown = () => Number(document.querySelector('#position').value);
    window.positions = [shown()];
    const look = () => {
      window.positions.push(shown());
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }, { capture: true, once: true }));
}

test('the A/B switch keeps the playing position', async () => {
  const tab = await openPage(pages['file://']());
  try {
    await loadFile(tab.page, example);
    await atDefault(tab.page);
    await tab.page.focus('#play');
    await tab.page.keyboard.press('Space');
    await until(tab.page, 'playing past 0.5 s', () => Number(document.querySelector('#position').value) > 0.5);
    await positionsFromTheSwitch(tab.page, '#ab-before');
    await tab.page.click('#ab-before');
    await until(tab.page, 'after the switch, playing on from where it was',
                () => window.positions.at(-1) > window.positions[0] + 0.1);
    const [at, first, ...after] = await tab.page.evaluate(() => window.positions);
    assert.ok(first < at + 1.5 && Math.min(first, ...after) >= at - 0.1, `position ${at} s became ${first} s, then as low as ${Math.min(...after)} s`);
    assert.equal(await tab.page.$eval('#play', (e) => e.getAttribute('aria-pressed')), 'true');
    assert.deepEqual(tab.failures, []);
  } finally {
    await tab.page.close();
  }
});

test('at phone width nothing needs scrolling sideways; a screenshot at desktop width', async () => {
  const phone = await openPage(pages['http://'](), { width: 390, height: 800, deviceScaleFactor: 2 });
  try {
    await loadFile(phone.page, example);
    await atDefault(phone.page);
    assert.ok(await phone.page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
              'the page is wider than a phone');
  } finally {
    await phone.page.close();
  }
  const tab = await openPage(pages['http://'](), { width: 1100, height: 900 });
  try {
    await loadFile(tab.page, example);
    await typeRedparam(tab.page, 0.2);
    // The whole page in the viewport: canvases beyond it come out blank.
    const height = await tab.page.evaluate(() => document.documentElement.scrollHeight);
    await tab.page.setViewport({ width: 1100, height });
    await tab.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await tab.page.screenshot({ path: process.env.SPECGATE_SCREENSHOT ?? join(work, 'web-page.png') });
    assert.deepEqual(tab.failures, []);
  } finally {
    await tab.page.close();
  }
});

// ---- What the page refuses, repairs and suggests ----------------------------

// A 10-minute recording: long enough for a pass to be caught running, and for
// minutes on the time axes.
const longRecording = () => made('sox', (out) => ['-n', '-r', '8000', '-c', '1', '-b', '16', out, 'synth', '600', 'whitenoise', 'vol', '0.01'],
                                 'ten-minutes.wav');

test('while a pass runs, the gated WAV is not offered; after it, the command\'s bytes are', async () => {
  const path = longRecording();
  const tab = await openPage(pages['http://']());
  try {
    await loadFile(tab.page, path);
    await gatedAt(tab.page, 1);
    // Checked in the same turn as the new value, then on every frame until
    // the pass ends: no link to the WAV of redparam 1 under the command of 3.
    const offered = await tab.page.evaluate(() => new Promise((done) => {
      const field = document.querySelector('#redparam');
      const link = document.querySelector('#download-wav');
      field.value = '3';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      const seen = [link.hasAttribute('href')];
      const look = () => {
        if (document.querySelector('#silent-count').dataset.redparam === '3') {
          done(seen);
          return;
        }
        seen.push(link.hasAttribute('href'));
        requestAnimationFrame(look);
      };
      look();
    }));
    assert.deepEqual(offered.filter(Boolean), [], `offered during the pass: ${offered.length} looks`);
    assert.ok((await download(tab, '#download-wav')).equals(runProgram(path, 3).wav), 'the WAV after the pass');
    assert.match(await tab.page.$eval('#command', (e) => e.textContent), / 3 > /);
  } finally {
    await tab.page.close();
  }
});

test('files that are not 16-bit PCM WAV are refused, saying what they seem to be, with nothing to gate or play', async () => {
  const readme = join(work, 'notes.txt');
  writeFileSync(readme, readFileSync(join(root, 'README.md')));
  const cases = [
    [readme, /notes\.txt seems to be a text file\. The page gates 16-bit PCM WAV files only\.$/, /^$/],
    [made('ffmpeg', (out) => ['-loglevel', 'error', '-i', example, '-c:a', 'libmp3lame', out], 'song.mp3'), /an MP3 file/, /^ffmpeg -i song\.mp3 /],
    [made('ffmpeg', (out) => ['-loglevel', 'error', '-i', example, '-c:a', 'libmp3lame', '-write_id3v2', '0', out], 'bare.mp3'), /an MP3 file/, /^ffmpeg /],
    [made('sox', (out) => [example, out], 'song.flac'), /a FLAC file/, /^ffmpeg -i song\.flac /],
    [made('ffmpeg', (out) => ['-loglevel', 'error', '-i', example, '-c:a', 'libvorbis', out], 'song.ogg'), /an Ogg Vorbis file/, /^ffmpeg /],
    [made('sox', (out) => [example, '-b', '24', out], 'deep.wav'), /a WAV of 24-bit PCM samples/, /^sox deep\.wav -b 16 -e signed-integer deep\.canonical\.wav$/],
    [made('sox', (out) => [example, '-e', 'floating-point', out], 'float.wav'), /a WAV of 32-bit floating-point samples/, /^sox /],
    [made('sox', (out) => [example, '-c', '3', out], 'three.wav'), /a WAV of 3 channels/, /remix 1 2$/],
  ];
  const tab = await openPage(pages['file://']());
  try {
    for (const [path, what, command] of cases) {
      await loadFile(tab.page, path);
      await until(tab.page, `the refusal of ${basename(path)}`, () => !document.querySelector('#refusal').hidden);
      // Nothing of it is gated: give a pass the time to come back.
      await new Promise((done) => setTimeout(done, 300));
      const shown = await tab.page.evaluate(() => ({
        text: document.querySelector('#refusal-text').textContent,
        command: document.querySelector('#refusal-command').textContent,
        sections: ['#choose', '#listen', '#save'].filter((id) => !document.querySelector(id).hidden),
        links: ['#download-wav', '#download-peaks'].filter((id) => document.querySelector(id).hasAttribute('href')),
      }));
      assert.match(shown.text, what, basename(path));
      assert.match(shown.command, command, basename(path));
      assert.deepEqual(shown.sections, [], `${basename(path)}: nothing to choose, play or save`);
      assert.deepEqual(shown.links, [], `${basename(path)}: nothing to download`);
    }
    assert.deepEqual(tab.failures, []);
  } finally {
    await tab.page.close();
  }
});

// Chunks of a RIFF file, each padded to an even length as RIFF has it.
function riff(chunks) {
  const parts = chunks.map(([id, body]) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'latin1');
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length % 2)]);
  });
  const body = Buffer.concat([Buffer.from('WAVE'), ...parts]);
  const head = Buffer.alloc(8);
  head.write('RIFF');
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]);
}

function fmt({ channels = 1, size = 16, extensible = false }) {
  const body = Buffer.alloc(size);
  body.writeUInt16LE(extensible ? 0xfffe : 1, 0);
  body.writeUInt16LE(channels, 2);
  body.writeUInt32LE(16000, 4);
  body.writeUInt32LE(32000 * channels, 8);
  body.writeUInt16LE(2 * channels, 12);
  body.writeUInt16LE(16, 14);
  if (size >= 18)
    body.writeUInt16LE(size - 18, 16);
  if (extensible) {
    body.writeUInt16LE(16, 18);
    body.writeUInt32LE(channels === 2 ? 3 : 4, 20);
    Buffer.from('0100000000001000800000aa00389b71', 'hex').copy(body, 24);
  }
  return body;
}

const noise = (samples) => Buffer.from(Int16Array.from({ length: samples }, (_, i) => ((i * 7919) % 20001) - 10000).buffer);

test('a 16-bit PCM WAV with other chunks: the canonical copy is sox\'s, and gating it gives the command\'s bytes', async () => {
  const cases = {
    // ffmpeg's own WAV has a LIST chunk before the samples; above 48 kHz it
    // writes an extensible fmt chunk.
    'ffmpeg.wav': readFileSync(made('ffmpeg', (out) => ['-loglevel', 'error', '-i', example, out], 'ffmpeg-made.wav')),
    'stereo-extensible.wav': readFileSync(made('ffmpeg', (out) => ['-loglevel', 'error', '-i', example, '-ac', '2', '-ar', '96000', out], 'ffmpeg-96k.wav')),
    'fmt18-fact.wav': riff([['fmt ', fmt({ size: 18 })], ['fact', Buffer.from([0xe8, 3, 0, 0])], ['data', noise(1000)]]),
    'odd-list.wav': riff([['fmt ', fmt({ channels: 2 })], ['LIST', Buffer.from('INFOabc')], ['data', noise(1001)]]),
    'cut-short.wav': riff([['fmt ', fmt({ extensible: true, size: 40 })], ['data', noise(3000)]]).subarray(0, 2001),
    'piped.wav': (() => {
      const bytes = riff([['fmt ', fmt({})], ['data', noise(2000)]]);
      bytes.writeUInt32LE(0xffffffff, 40);
      return bytes;
    })(),
  };
  for (const [name, bytes] of Object.entries(cases)) {
    await inTab(pages['http://'](), async (tab) => {
      const path = join(work, name);
      writeFileSync(path, bytes);
      const stem = name.replace(/\.wav$/, '');
      const copy = soxCopy(path);
      await loadFile(tab.page, path);
      await until(tab.page, `the offer to repair ${name}`, () => !document.querySelector('#repair').hidden);
      assert.equal(await tab.page.$eval('#repair-command', (e) => e.textContent), `sox ${name} -b 16 -e signed-integer ${stem}.canonical.wav`);
      assert.ok((await download(tab, '#download-copy')).equals(copy), `${name}: the copy is sox's`);
      await until(tab.page, `the warnings about ${name}`, () => !document.querySelector('#warnings-box').hidden);
      assert.deepEqual(await tab.page.$$eval('#warnings li', (items) => items.map((item) => item.textContent)),
                       warningsOnTerminal(path), `${name}: the program's warnings about the file as it is`);
      await tab.page.click('#repair-button');
      await atDefault(tab.page);
      const copyPath = join(work, `${stem}.canonical.wav`);
      writeFileSync(copyPath, copy);
      const expected = runProgram(copyPath, 1);
      assert.ok((await download(tab, '#download-wav')).equals(expected.wav), `${name}: gated copy`);
      assert.ok((await download(tab, '#download-peaks')).equals(expected.peaks), `${name}: peak lines`);
      assert.equal(await tab.page.$eval('#command', (e) => e.textContent),
                   `sox ${name} -b 16 -e signed-integer ${stem}.canonical.wav && specgate ${stem}.canonical.wav ${stem}.clean.wav 1 > ${stem}.peaks.txt`);
      assert.deepEqual(await tab.page.$$eval('#warnings li', (items) => items.map((item) => item.textContent)),
                       warningsOnTerminal(copyPath), `${name}: warnings`);
      assert.deepEqual(tab.outside, []);
    });
  }
});

// Blocks of 512 samples: quiet noise in some, a loud tone in the others, so
// that the peaks form two humps far apart.
function twoHumps(pattern) {
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) - 0.5;
  const samples = [];
  for (const loud of pattern) {
    for (let i = 0; i < 512; i++)
      samples.push(Math.round(loud ? 3000 * Math.sin((2 * Math.PI * 40 * i) / 512) + 80 * random() : 60 * random()));
  }
  return wavFile({ dataSize: 2 * samples.length, samples });
}

test('the suggested redparam puts the threshold between the two humps of the peaks', async () => {
  const pattern = Array.from({ length: 90 }, (_, i) => i % 3 === 0);
  const path = join(work, 'two-humps.wav');
  writeFileSync(path, twoHumps(pattern));
  const peaks = peakValues(runProgram(path, 1).peaks);
  const quietest = Math.max(...peaks.filter((_, i) => !pattern[i]));
  const loudest = Math.min(...peaks.filter((_, i) => pattern[i]));
  const tab = await openPage(pages['http://']());
  try {
    await loadFile(tab.page, path);
    await until(tab.page, 'a suggested redparam', () => !document.querySelector('#suggestion').hidden);
    const suggested = Number(await tab.page.$eval('#suggested', (e) => e.textContent));
    await gatedAt(tab.page, suggested); // the page opens at it
    assert.ok(10 * suggested > quietest && 10 * suggested < loudest,
              `threshold ${10 * suggested} is not between the noise's peaks (up to ${quietest}) and the tone's (from ${loudest})`);
    assert.match(await tab.page.$eval('#suggestion-why', (e) => e.textContent), /Otsu's method/);
    // Beside it, why material ticks and what helps, in this file's time.
    assert.match(await tab.page.$eval('#block-edges', (e) => e.textContent),
                 /starts afresh every 512 samples \(32 ms here\), so .* tick at those block edges; a lower redparam/);
    const guidance = await tab.page.$eval('#guidance', (e) => e.getAttribute('href'));
    assert.equal(guidance, 'guide.html');
    await tab.page.click('#use-suggestion');
    const silent = await gatedAt(tab.page, suggested);
    assert.equal(silent, pattern.filter((loud) => !loud).length, 'the noise blocks, and only they, are silenced');
    assert.equal(await tab.page.$eval('#redparam', (e) => e.value), String(suggested));
  } finally {
    await tab.page.close();
  }
});

test('the residue plays the input minus the output, from the same position', async () => {
  // Every buffer the page schedules, with what was chosen to be heard.
  const tab = await openPage(pages['http://'](), undefined, () => {
    window.scheduled = [];
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      window.scheduled.push({ heard: document.querySelector('input[name="ab"]:checked').value,
                              samples: Array.from(this.buffer.getChannelData(0)) });
      return start.apply(this, args);
    };
  });
  try {
    await loadFile(tab.page, example);
    await atDefault(tab.page);
    await tab.page.click('#play');
    await until(tab.page, 'playing past 0.5 s', () => Number(document.querySelector('#position').value) > 0.5);
    await positionsFromTheSwitch(tab.page, '#ab-residue');
    await tab.page.click('#ab-residue');
    await until(tab.page, 'a buffer of the residue scheduled', () => window.scheduled.some((s) => s.heard === 'residue'));
    const position = await tab.page.evaluate(() => window.positions[0]);
    const played = await tab.page.evaluate(() => window.scheduled.find((s) => s.heard === 'residue').samples);
    const input = readFileSync(example);
    const output = runProgram(example, 1).wav;
    const rate = input.readUInt32LE(24);
    const residue = (frame) => (input.readInt16LE(44 + 2 * frame) - output.readInt16LE(44 + 2 * frame)) / 32768;
    // Where in the file the first residue buffer starts: its first 64 samples
    // are found once, near where A/B had got to.
    const starts = [];
    for (let frame = 0; 44 + 2 * (frame + 64) <= input.length; frame++) {
      if (played.slice(0, 64).every((value, i) => Math.fround(residue(frame + i)) === value))
        starts.push(frame);
    }
    assert.equal(starts.length, 1, 'the residue buffer is found once in the input minus the output');
    // The position slider moves in tenths of a second.
    assert.ok(starts[0] / rate > position - 0.1 && starts[0] / rate < position + 1.5, `residue from ${starts[0] / rate} s, A/B was at ${position} s`);
    assert.ok(played.every((value, i) => Math.fround(residue(starts[0] + i)) === value), 'every sample of the buffer');
    assert.ok(played.some((value) => value !== 0), 'something is removed');
    assert.deepEqual(tab.failures, []);
  } finally {
    await tab.page.close();
  }
});

test('the number field takes what the command can say, and says what it does not take', async () => {
  const tab = await openPage(pages['http://']());
  try {
    await loadFile(tab.page, example);
    await atDefault(tab.page);
    const sliderLeft = await tab.page.$eval('#redparam-slider', (e) => e.min);
    // [typed, redparam then in force, a word of the note, the slider's place]
    const cases = [
      ['1,5', 1.5, /Read as 1\.5/, '18'],
      ['abc', 1.5, /“abc” is not a number: redparam stays 1\.5/, '18'],
      ['2e', 1.5, /“2e” is not a number/, '18'],
      ['', 1.5, /Type a number/, '18'],
      ['1e400', 1.5, /1e400 is beyond/, '18'],
      ['0', 0, /clears nothing/, sliderLeft],
      ['2', 2, /^$/, '30'],
      ['-3', -3, /clears nothing/, sliderLeft],
      ['.25', 0.25, /^$/, '-60'],
    ];
    for (const [typed, redparam, note, place] of cases) {
      const shown = await tab.page.evaluate((text) => {
        const field = document.querySelector('#redparam');
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        const slider = document.querySelector('#redparam-slider');
        return { command: document.querySelector('#command').textContent, note: document.querySelector('#redparam-note').textContent,
                 invalid: field.getAttribute('aria-invalid'), place: slider.value, spoken: slider.getAttribute('aria-valuetext') };
      }, typed);
      assert.equal(shown.command, `specgate noisy.wav noisy.clean.wav ${redparam} > noisy.peaks.txt`, `"${typed}": command`);
      assert.match(shown.note, note, `"${typed}": note`);
      assert.equal(shown.invalid, String(redparam !== Number(typed.replace(',', '.')) || typed === ''), `"${typed}": aria-invalid`);
      assert.equal(shown.place, place, `"${typed}": slider`);
      assert.equal(shown.spoken, `${redparam} (threshold ${+(10 * redparam).toPrecision(6)})`, `"${typed}": aria-valuetext`);
    }
    await gatedAt(tab.page, 0.25);
    assert.ok((await download(tab, '#download-wav')).equals(runProgram(example, 0.25).wav));
    // Leaving a field that holds no number shows the value in force.
    await tab.page.$eval('#redparam', (field) => {
      field.value = 'x';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new Event('change', { bubbles: true }));
    });
    assert.equal(await tab.page.$eval('#redparam', (e) => e.value), '0.25');
  } finally {
    await tab.page.close();
  }
});

test('at 375 px every plot label is readable and inside its canvas; small files are told in bytes and samples', async () => {
  // Every label drawn, in CSS pixels: its height and its extent across.
  const tab = await openPage(pages['http://'](), { width: 375, height: 800, deviceScaleFactor: 2 }, () => {
    window.labels = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
      const m = this.getTransform();
      const toCSS = this.canvas.clientWidth / this.canvas.width;
      const width = this.measureText(text).width;
      const left = { left: x, start: x, right: x - width, end: x - width, center: x - width / 2 }[this.textAlign];
      window.labels.push({ text, canvas: this.canvas.id, rotated: m.b !== 0, px: parseFloat(this.font) * Math.hypot(m.a, m.b) * toCSS,
                           left: (m.a * left + m.e) * toCSS, right: (m.a * (left + width) + m.e) * toCSS, edge: this.canvas.clientWidth });
      return fillText.call(this, text, x, y, ...rest);
    };
  });
  try {
    await loadFile(tab.page, longRecording());
    await gatedAt(tab.page, 1);
    await tab.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const labels = await tab.page.evaluate(() => window.labels);
    assert.ok(labels.some((l) => l.text === '10:00'), 'the time axis ends at 10:00');
    for (const label of labels) {
      assert.ok(label.px >= 11, `"${label.text}" on ${label.canvas} is ${label.px.toFixed(1)} px tall`);
      if (!label.rotated)
        assert.ok(label.left >= 0 && label.right <= label.edge, `"${label.text}" on ${label.canvas} spans ${label.left.toFixed(1)}..${label.right.toFixed(1)} of ${label.edge}`);
    }
    for (const [name, samples, shown] of [['header.wav', 0, /^header\.wav: 44 bytes, no samples declared, mono/],
                                          ['one.wav', 1, /^one\.wav: 46 bytes, 1 sample declared, mono/]]) {
      const path = join(work, name);
      writeFileSync(path, wavFile({ dataSize: 2 * samples, samples: ramp(samples, () => 5) }));
      await loadFile(tab.page, path);
      await until(tab.page, `what ${name} holds`, (n) => document.querySelector('#file-info').textContent.startsWith(`${n}: 4`) &&
                                                         document.querySelector('#file-info').textContent.includes('declared'), name);
      assert.match(await tab.page.$eval('#file-info', (e) => e.textContent), shown);
    }
  } finally {
    await tab.page.close();
  }
});

test('the drop box stays lit while a file is dragged over the text inside it', async () => {
  const tab = await openPage(pages['http://']());
  try {
    const lit = await tab.page.evaluate(() => {
      const box = document.querySelector('#drop');
      const text = box.querySelector('span');
      const states = [];
      box.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
      states.push(box.classList.contains('over'));
      // Onto the text: the box is left for a child of its own.
      box.dispatchEvent(new DragEvent('dragleave', { bubbles: true, relatedTarget: text }));
      states.push(box.classList.contains('over'));
      text.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
      states.push(box.classList.contains('over'));
      // Out of the box altogether.
      box.dispatchEvent(new DragEvent('dragleave', { bubbles: true, relatedTarget: document.body }));
      states.push(box.classList.contains('over'));
      return states;
    });
    assert.deepEqual(lit, [true, true, true, false]);
  } finally {
    await tab.page.close();
  }
});
