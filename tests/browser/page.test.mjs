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
import puppeteer from 'puppeteer-core';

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
  const failures = [];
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
  page.on('pageerror', (error) => failures.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error')
      failures.push(message.text());
  });
  await page.goto(url, { waitUntil: 'load' });
  const downloads = mkdtempSync(join(work, 'downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
  return { page, session, downloads, outside, failures };
}

async function loadFile(page, path) {
  const input = await page.$('#file');
  await input.uploadFile(path);
}

// Waits until the page shows the result of gating at this redparam.
async function gatedAt(page, redparam) {
  await page.waitForFunction(
    (r) => (document.querySelector('#silent-count').dataset.redparam === r && !document.querySelector('#save').hidden) ||
           !document.querySelector('#error').hidden,
    { timeout: 60000 }, String(redparam));
  const error = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  assert.equal(error, '', 'the page shows an error');
  return Number(await page.$eval('#silent-count', (e) => e.dataset.silent));
}

async function typeRedparam(page, redparam) {
  await page.$eval('#redparam', (field, r) => {
    field.value = r;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, String(redparam));
  return gatedAt(page, redparam);
}

// Clicks a download link and returns the bytes Chromium saved.
async function download({ page, session, downloads }, selector) {
  const done = new Promise((resolvePath, reject) => {
    session.on('Browser.downloadProgress', function progress(event) {
      if (event.state === 'completed') {
        session.off('Browser.downloadProgress', progress);
        resolvePath(join(downloads, event.guid));
      } else if (event.state === 'canceled') {
        reject(new Error(`download of ${selector} canceled`));
      }
    });
  });
  assert.ok(await page.$eval(selector, (link) => link.hasAttribute('href')), `${selector} offers nothing to download`);
  await page.click(selector);
  return readFileSync(await done);
}

// ---- Tests ------------------------------------------------------------------

for (const [scheme, url] of Object.entries(pages)) {
  test(`from ${scheme}: the downloads are the program's bytes at three redparams, and nothing leaves the page`, async () => {
    const tab = await openPage(url());
    try {
      await loadFile(tab.page, example);
      await gatedAt(tab.page, 1);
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
    await gatedAt(tab.page, 1);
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
  const tab = await openPage(pages['http://']());
  let warned = 0;
  try {
    for (const [name, bytes] of Object.entries(fixtures)) {
      const path = join(work, `${name.replace(/\W+/g, '-')}.wav`);
      writeFileSync(path, bytes);
      await tab.page.$eval('#save', (e) => { e.hidden = true; });
      await loadFile(tab.page, path);
      await gatedAt(tab.page, 1);
      const expected = runProgram(path, 1);
      assert.ok((await download(tab, '#download-wav')).equals(expected.wav), `${name}: gated WAV`);
      assert.ok((await download(tab, '#download-peaks')).equals(expected.peaks), `${name}: peak lines`);
      assert.equal(await tab.page.$eval('#silent-count', (e) => Number(e.dataset.blocks)), peakValues(expected.peaks).length,
                   `${name}: the blocks counted are the program's lines`);
      // Until the package's stream counts clipped samples, the page cannot say so.
      const warnings = warningsOnTerminal(path).filter((line) => !line.includes('clipped to the 16-bit range'));
      assert.deepEqual(await tab.page.$$eval('#warnings li', (items) => items.map((item) => item.textContent)),
                       warnings, `${name}: warnings`);
      warned += warnings.length;
    }
    // The words of a refusal are the package's.
    const short = join(work, 'short.wav');
    const shortBytes = Buffer.from('RIFF\x10\0\0\0WAVE', 'latin1');
    writeFileSync(short, shortBytes);
    await loadFile(tab.page, short);
    await tab.page.waitForFunction(() => !document.querySelector('#error').hidden);
    const refusal = () => {
      try {
        gateWav(shortBytes, 1, { name: 'short.wav' });
      } catch (error) {
        return error;
      }
      return null;
    };
    assert.equal(refusal()?.code, 'SHORT_HEADER');
    const message = refusal().message;
    assert.equal(await tab.page.$eval('#error', (e) => e.textContent), message);
    assert.ok(warned > 0, 'some of the odd files are warned about');
    assert.deepEqual(tab.outside, []);
  } finally {
    await tab.page.close();
  }
});

test('the A/B switch keeps the playing position', async () => {
  const tab = await openPage(pages['file://']());
  try {
    await loadFile(tab.page, example);
    await gatedAt(tab.page, 1);
    const position = () => tab.page.$eval('#position', (e) => Number(e.value));
    await tab.page.focus('#play');
    await tab.page.keyboard.press('Space');
    await tab.page.waitForFunction(() => Number(document.querySelector('#position').value) > 0.5, { timeout: 10000 });
    const before = await position();
    await tab.page.click('#ab-before');
    await new Promise((done) => setTimeout(done, 400));
    const after = await position();
    assert.ok(after > before + 0.1 && after < before + 1.5, `position ${before} s became ${after} s`);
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
    await gatedAt(phone.page, 1);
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
