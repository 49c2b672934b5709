// The page in Debian's firefox-esr (headless, over WebDriver BiDi): the start, the break and its
// end screen, and a browser without a sound server.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertEndScreenIs, ctrlC, launchFirefox, openPage, overflow, pageStatus, serve, waitForEnd, waitForShowMs } from './browser.mjs';
import { capture, webSite } from './native.mjs';

let firefox;
let server;
before(async () => {
  // Its sound only through a sound server that is not there.
  firefox = await launchFirefox({ env: { PULSE_SERVER: 'unix:/nonexistent/pulse' }, prefs: { 'media.cubeb.backend': 'pulse' } });
  server = await serve(webSite);
});
after(async () => {
  server?.close();
  await firefox?.close();
});

describe('in Firefox', () => {
  test('a click starts the show, Ctrl+C breaks it with the native end screen; no sound server is said', async () => {
    const { page } = await openPage(firefox.browser, server.url);
    try {
      assert.equal(await page.$eval('#overlay', (e) => e.textContent), 'click or press a key');
      await page.click('#overlay');
      await waitForShowMs(page, 3000);
      assert.equal(await page.$eval('#overlay', (e) => e.hidden), true);
      await page.waitForFunction(() => /^No sound output is there/.test(document.getElementById('status').textContent));
      assert.equal((await pageStatus(page)).split('\n').length, 1);
      await ctrlC(page);
      await page.waitForFunction(() => IntroProbe.lastKeyMs() !== null);
      const breakMs = Math.floor(await page.evaluate(() => IntroProbe.lastKeyMs()));
      const end = await waitForEnd(page);
      assert.equal(end.code, 255);
      await assertEndScreenIs(page, capture(['--break', String(breakMs)]).dumps.exit);
      assert.deepEqual(await overflow(page), { width: 0, height: 0, window: 0 });
    } finally {
      await page.close();
    }
  });
});
