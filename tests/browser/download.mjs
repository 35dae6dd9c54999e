// The page's downloads as a test takes them: a click, as a person's, and
// the bytes Chromium saved. Not a test file of its own (ctest runs
// *.test.mjs).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// Chromium drops the 11th download of a tab (and the 22nd), whoever clicks:
// a test that saves more opens a tab for each file.
const downloadsPerTab = 10;

// Clicks a download link of tab ({page, session, downloads}, the session
// with Browser.setDownloadBehavior's events into downloads) and returns the
// bytes Chromium saved.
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
