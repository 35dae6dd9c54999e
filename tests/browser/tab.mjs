// What a test keeps of a tab of the page: what the page logs as an error,
// and its downloads, each a click as a person's and the bytes Chromium
// saved. Not a test file of its own (ctest runs *.test.mjs).
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

// The page's errors (uncaught, or logged to the console as errors), as
// they come.
export function loggedErrors(page) {
  const failures = [];
  page.on('pageerror', (error) => failures.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error')
      failures.push(message.text());
  });
  return failures;
}

// Downloads of the loaded page saved into a new folder in work, with events
// that download() waits on: {session, downloads}.
export async function savingDownloads(page, work) {
  const downloads = mkdtempSync(join(work, 'downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
  return { session, downloads };
}

// Chromium drops the 11th download of a tab (and the 22nd), whoever clicks:
// a test that saves more opens a tab for each file.
const downloadsPerTab = 10;

// Clicks a download link of tab ({page, session, downloads}, as
// savingDownloads gives them) and returns the bytes Chromium saved.
export async function download(tab, selector) {
  const { page, session, downloads } = tab;
  tab.downloaded = (tab.downloaded ?? 0) + 1;
  assert.ok(tab.downloaded <= downloadsPerTab, `${selector}: download ${tab.downloaded} of one tab, which Chromium may drop`);
  let timer;
  const done = new Promise((resolvePath, reject) => {
    timer = setTimeout(() => reject(new Error(`download of ${selector} did not complete within 60 s`)), 60000);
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
  // A click of the mouse, as a person's (Chromium blocks a second download
  // that no gesture started), once the page has settled where it is.
  await page.$eval(selector, (link) => new Promise((settled) => {
    link.scrollIntoView({ block: 'center' });
    requestAnimationFrame(() => requestAnimationFrame(settled));
  }));
  await page.click(selector);
  try {
    return readFileSync(await done);
  } finally {
    clearTimeout(timer);
  }
}
