// The page in a real browser (Debian's chromium, headless) against the native intro-capture.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { assertEndScreenIs, ctrlC, endScreenInView, launch, openPage, overflow, serve, siteCopy, waitForEnd, waitForShowMs } from './browser.mjs';
import { capture, dataDir, picture, webSite } from './native.mjs';

let chromium;
before(async () => {
  assert.ok(fs.existsSync(path.join(webSite, 'index.html')), `no site in ${webSite}`);
  chromium = await launch();
});
after(async () => chromium?.close());

// Opens `query` on a site (the built one unless given) and starts the show with a click (or
// with a key).
async function startShow(query = '', { site = webSite, refuse = [], byKey = false, browser = chromium.browser } = {}) {
  const server = await serve(site, { refuse });
  const { page, messages } = await openPage(browser, server.url + query);
  if (byKey) await page.keyboard.press('Enter');
  else await page.click('#overlay');
  return { page, messages, close: async () => { await page.close(); server.close(); } };
}

describe('the page', () => {
  test('waits for a click, then plays; the canvas holds the native pictures', async () => {
    // Moments the picture holds still, natively from `from` to `to` ms: the canvas is read at
    // `at`, and must be the native picture at that time.
    const holds = [
      { name: 'the logo', from: 100, at: 400, to: 1000 },
      { name: 'the credits over the plasma', from: 15300, at: 16300, to: 17400 },
    ];
    const native = capture(['--dump-at', holds.flatMap((h) => [h.from, h.at, h.to]).join(','), '--until', '17500']);
    for (const h of holds) assert.deepEqual(native.dumps[String(h.from)], native.dumps[String(h.to)], h.name);
    const server = await serve(webSite);
    try {
      // A machine too busy to read the canvas within a hold gets another show.
      for (let attempt = 1; ; ++attempt) {
        const { page } = await openPage(chromium.browser, server.url);
        try {
          assert.equal(await page.evaluate(() => IntroProbe.showClock()), 0);
          assert.equal(await page.$eval('#overlay', (e) => (e.hidden ? '' : e.textContent)), 'click or press a key');
          await page.click('#overlay');
          let missed = false;
          for (const h of holds) {
            await waitForShowMs(page, h.at);
            const shown = await page.evaluate(() => {
              const canvas = document.getElementById('picture');
              const box = canvas.getBoundingClientRect();
              return {
                ms: IntroProbe.showClock(), width: canvas.width, height: canvas.height,
                ratio: box.width / box.height, rendering: getComputedStyle(canvas).imageRendering,
                pixels: Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data),
              };
            });
            if (shown.ms >= h.to && attempt < 3) {
              missed = true;
              break;
            }
            assert.ok(shown.ms < h.to, `${h.name}: read at ${shown.ms} ms, past the hold`);
            assert.deepEqual([shown.width, shown.height], [320, 200]);
            assert.ok(Math.abs(shown.ratio - 4 / 3) < 0.01, `shown at ${shown.ratio}:1`);
            assert.equal(shown.rendering, 'pixelated');
            assert.ok(Buffer.from(picture(native.dumps[String(h.at)])).equals(Buffer.from(shown.pixels)),
              `${h.name}: the canvas differs from the native picture`);
          }
          if (!missed) return;
        } finally {
          await page.close();
        }
      }
    } finally {
      server.close();
    }
  });

  // Each of these waits for the whole show (a break too is honoured only at the end screen),
  // mostly idle: they run side by side.
  describe('to the end', { concurrency: true }, () => {
    test('Space at the closing note ends the show with the native end screen', async () => {
      const show = await startShow();
      try {
        // A still picture (the show holds it from 34.6 s to 39.6 s) costs no animation frames:
        // the page asks the show again only when the hold ends.
        await waitForShowMs(show.page, 35000);
        await show.page.evaluate(() => {
          const frame = Module._intro_frame;
          globalThis.framesAsked = 0;
          Module._intro_frame = () => ++globalThis.framesAsked && frame();
        });
        await waitForShowMs(show.page, 37000);
        const asked = await show.page.evaluate(() => globalThis.framesAsked);
        assert.ok(asked <= 2, `the page asked the show for ${asked} frames in 2 s of a still picture`);
        await waitForShowMs(show.page, 67500);
        await show.page.keyboard.press('Space');
        const keyMs = Math.floor(await show.page.evaluate(() => IntroProbe.lastKeyMs()));
        const end = await waitForEnd(show.page);
        assert.equal(end.code, 0);
        const native = capture(['--key', String(keyMs)]);
        assert.equal(native.code, 0);
        await assertEndScreenIs(show.page, native.dumps.exit);
        // The end screen stays in the canvas too, as text mode's 720x400 pixels, shown again by
        // the control under it; the text is in the picture's place, whole, and nothing scrolls.
        assert.deepEqual(await show.page.$eval('#picture', (c) => [c.width, c.height]), [720, 400]);
        assert.deepEqual(await overflow(show.page), { width: 0, height: 0, window: 0 });
        assert.ok(await endScreenInView(show.page), 'the end screen is not wholly in view');
        await show.page.click('#view');
        assert.deepEqual(await show.page.evaluate(() => [document.getElementById('picture').hidden,
          document.getElementById('end-screen').hidden]), [false, true]);
        await show.page.click('#view');
        assert.ok(await endScreenInView(show.page), 'the end screen did not come back');
      } finally {
        await show.close();
      }
    });

    test('Ctrl+C mid-show gives the break ending', async () => {
      // A browser of its own: beside another page in the same window, this page would be hidden.
      const own = await launch();
      const show = await startShow('', { browser: own.browser });
      try {
        await waitForShowMs(show.page, 36000);
        await ctrlC(show.page);
        const breakMs = Math.floor(await show.page.evaluate(() => IntroProbe.lastKeyMs()));
        const end = await waitForEnd(show.page);
        assert.equal(end.code, 255);
        const native = capture(['--break', String(breakMs)]);
        assert.equal(native.code, 255);
        await assertEndScreenIs(show.page, native.dumps.exit);
        assert.ok(end.rows.some((row) => row.includes('^C')));
      } finally {
        await show.close();
        await own.close();
      }
    });
  });

  // Bad inputs end in the show's own report on the page, as the native build reports them.
  const badInputs = [
    { name: 'an unknown option', query: '?args=-q', args: ['qx-intro', '-q'], expect: 'MIDAS Error: ' },
    { name: 'LOGO.GFX missing', drop: 'LOGO.GFX', expect: 'Runtime error' },
    { name: 'music.dat missing', drop: 'music.dat', expect: 'MIDAS Error: ' },
    { name: 'LOGO.GFX refused by the server', refuse: 'LOGO.GFX', drop: 'LOGO.GFX', expect: 'Runtime error' },
  ];
  for (const bad of badInputs) {
    test(`${bad.name}: the show's own report`, async () => {
      const site = bad.drop && !bad.refuse ? siteCopy(webSite, (dir) => fs.rmSync(path.join(dir, bad.drop))) : webSite;
      const data = bad.drop ? siteCopy(dataDir, (dir) => fs.rmSync(path.join(dir, bad.drop))) : dataDir;
      const show = await startShow(bad.query ?? '', { site, refuse: bad.refuse ? [bad.refuse] : [] });
      try {
        const end = await waitForEnd(show.page);
        const native = capture([], bad.args ?? [], { cwd: data });
        assert.equal(end.code, native.code);
        await assertEndScreenIs(show.page, native.dumps.exit);
        // What the show writes to its standard output is on the page too.
        assert.equal(end.console, native.stdout.replace(/\r\n/g, '\n'));
        const said = end.rows.join('\n') + end.console;
        assert.ok(said.includes(bad.expect), said);
      } finally {
        await show.close();
        if (site !== webSite) fs.rmSync(site, { recursive: true, force: true });
        if (data !== dataDir) fs.rmSync(data, { recursive: true, force: true });
      }
    });
  }
});
