// What a test of the page needs: the program's answers, the page served on
// 127.0.0.1 (from the repository, or from web/ alone as a web server holds
// it), a fresh Chromium tab per case, the page's downloads, and WAV files
// made in memory. Not a test file of its own (ctest runs *.test.mjs).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { loggedErrors, savingDownloads } from './tab.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const program = resolve(root, process.env.SPECGATE_PROGRAM ?? 'build/specgate');
export const work = mkdtempSync(join(tmpdir(), 'specgate-podcast-'));

export function runProgram(input, redparam) {
  const out = join(work, `program-${redparam}.wav`);
  const peaks = execFileSync(program, [input, out, String(redparam)], { maxBuffer: 1 << 30 });
  const wav = readFileSync(out);
  rmSync(out);
  return { wav, peaks };
}

export const peakValues = (peaks) => peaks.toString().split('\n').filter((line) => line !== '').map(Number);

// Whether each block of 512 samples of a program's output is all zeros.
export function silentFlags(wav) {
  const flags = [];
  for (let at = 44; at < wav.length; at += 1024)
    flags.push(wav.subarray(at, Math.min(at + 1024, wav.length)).every((b) => b === 0));
  return flags;
}

// A tool's output file, made in the work folder.
export function made(tool, args, name) {
  const path = join(work, name);
  execFileSync(tool, args(path), { stdio: ['ignore', 'ignore', 'pipe'] });
  return path;
}

export const hasTool = (tool, flag = '--version') => spawnSync(tool, [flag]).status === 0;

// A canonical WAV of these samples (interleaved where channels > 1).
export function wavBytes(samples, { channels = 1, rate = 16000 } = {}) {
  const bytes = Buffer.alloc(44 + 2 * samples.length);
  bytes.write('RIFF', 0, 'latin1');
  bytes.writeUInt32LE(36 + 2 * samples.length, 4);
  bytes.write('WAVEfmt ', 8, 'latin1');
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(channels, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(2 * channels * rate, 28);
  bytes.writeUInt16LE(2 * channels, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36, 'latin1');
  bytes.writeUInt32LE(2 * samples.length, 40);
  Buffer.from(Int16Array.from(samples).buffer).copy(bytes, 44);
  return bytes;
}

// ---- The page, served and driven ---------------------------------------

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.md': 'text/markdown' };

function serveFolder(folder) {
  return (request, response) => {
    const path = resolve(folder, '.' + decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!path.startsWith(folder + sep) || !existsSync(path)) {
      response.writeHead(404).end();
      return;
    }
    try {
      response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' }).end(readFileSync(path));
    } catch {
      response.writeHead(404).end();
    }
  };
}

let browser;
const servers = [];
// The page's address each way of serving it: the repository served (the
// page at /web/), web/ alone served as a site, and the file itself.
export const pages = {};

export async function start() {
  assert.ok(existsSync(program), `no program at ${program}: build it first, or set SPECGATE_PROGRAM`);
  assert.ok(existsSync(join(root, 'web/dist/specgate-package.js')), 'no web/dist/specgate-package.js: run node web/build.mjs');
  for (const [folder, path] of [[root, '/web/index.html'], [join(root, 'web'), '/index.html']]) {
    const server = createServer(serveFolder(folder));
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    servers.push(server);
    pages[folder === root ? 'http://' : 'http:// (web/ as the site)'] = `http://127.0.0.1:${server.address().port}${path}`;
  }
  pages['file://'] = pathToFileURL(join(root, 'web/index.html')).href;
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: false,
    userDataDir: mkdtempSync(join(work, 'profile-')),
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
           ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
}

export async function stop() {
  await browser?.close();
  for (const server of servers) {
    server.close();
    server.closeAllConnections();
  }
  rmSync(work, { recursive: true, force: true });
}

// A fresh tab on the page (each case its own: Chromium refuses a tab's
// tenth download or so), with what it logs as an error kept, and downloads
// into a folder of its own.
export async function openPage(url = pages['http://'], { viewport = { width: 1100, height: 900 }, beforeLoad = null } = {}) {
  const page = await browser.newPage();
  if (beforeLoad)
    await page.evaluateOnNewDocument(beforeLoad);
  await page.setViewport(viewport);
  const failures = loggedErrors(page);
  await page.goto(url, { waitUntil: 'load' });
  const { session, downloads } = await savingDownloads(page, work);
  return { page, session, downloads, failures };
}

export async function withPage(options, use) {
  const tab = await openPage(options?.url, options);
  try {
    await use(tab);
    assert.deepEqual(tab.failures, [], 'the page logged errors');
  } finally {
    await tab.page.close();
  }
}

export async function loadFile(page, path) {
  await (await page.$('#file')).uploadFile(path);
}

// Waits until the page shows the result of gating at `redparam`, or at
// whatever value it opened at (null); returns the value and the count of
// silent blocks.
export async function gatedAt(page, redparam = null, timeout = 120000) {
  await page.waitForFunction(
    (r) => {
      const count = document.querySelector('#silent-count');
      const shown = !document.querySelector('#save').hidden && count.dataset.redparam !== undefined &&
                    count.dataset.redparam === document.querySelector('#redparam').value;
      return (shown && (r === null || count.dataset.redparam === r)) || !document.querySelector('#error').hidden;
    },
    { timeout, polling: 50 }, redparam === null ? null : String(redparam));
  const error = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  assert.equal(error, '', 'the page shows an error');
  return page.$eval('#silent-count', (e) => ({ redparam: Number(e.dataset.redparam), silent: Number(e.dataset.silent) }));
}

export const shown = (page, selector) => page.$eval(selector, (e) => !e.hidden && e.getClientRects().length > 0);
export const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

export { download } from './tab.mjs';

export const frames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
