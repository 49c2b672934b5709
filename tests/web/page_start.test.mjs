// The page's start: loading with its progress, a click or key while loading, files that fail to
// load (each named on the page), the page opened as a file, and what the page is around the
// show (its bar, icon, names, the browser's own keys, a reload after an update).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, overflow, pageStatus, serve, siteCopy, waitForShowMs } from './browser.mjs';
import { webSite } from './native.mjs';

let chromium;
before(async () => {
  chromium = await launch();
});
after(async () => chromium?.close());

const overlayText = (page) => page.$eval('#overlay', (e) => (e.hidden ? null : e.textContent));

describe('the start', () => {
  for (const how of ['click', 'key']) {
    test(`a ${how} while loading is remembered, and the show starts when loaded`, async () => {
      const server = await serve(webSite, { hold: ['intro.wasm', 'music.dat'] });
      const { page } = await openPage(chromium.browser, server.url, { ready: false });
      try {
        await page.waitForFunction(() => /^Loading… \d+ %$/.test(document.getElementById('overlay').textContent));
        if (how === 'click') await page.click('#overlay');
        else await page.keyboard.press('Enter');
        assert.match(await overlayText(page), /^Loading… \d+ % \(the show starts when it is loaded\)$/);
        assert.equal(await page.evaluate(() => IntroProbe.showClock()), 0);
        server.release();
        await waitForShowMs(page, 500);
        assert.equal(await overlayText(page), null);
        assert.equal(await pageStatus(page), '');
      } finally {
        await page.close();
        server.close();
      }
    });
  }

  // The show's clock is the sound as heard: an output that plays on but is never heard (its
  // latency always ahead of its clock) must not hold the show.
  test('a sound output that plays but is never heard is named, and the show goes on', async () => {
    const server = await serve(webSite);
    const { page } = await openPage(chromium.browser, server.url);
    try {
      await page.evaluate(() => {
        Object.defineProperty(AudioContext.prototype, 'outputLatency', { get() { return this.currentTime + 1; } });
      });
      await page.click('#overlay');
      await page.waitForFunction(() => IntroAudio.state()?.failed);
      assert.equal(await pageStatus(page), 'The sound output does not play: the show goes on in silence.');
      const state = await page.evaluate(() => IntroAudio.state());
      assert.ok(state.played > 0 && state.heard === 0, JSON.stringify(state));
      await waitForShowMs(page, 1000);
    } finally {
      await page.close();
      server.close();
    }
  });

  test('a transfer that stands still is named on the page', async () => {
    const server = await serve(webSite, { stall: ['music.dat'] });
    const { page } = await openPage(chromium.browser, server.url, { ready: false });
    try {
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.match(await pageStatus(page), /^music\.dat is not arriving: its transfer has stood still for \d+ s\.$/);
      assert.match(await overlayText(page), /^Loading…/);
    } finally {
      await page.close();
      server.close();
    }
  });

  // A file of the site missing, refused or damaged: the page names it, in one line.
  const write = (name, change) => (dir) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, change(fs.readFileSync(file)));
  };
  const remove = (name) => (dir) => fs.rmSync(path.join(dir, name));
  const faults = [
    { name: 'intro.wasm missing', change: remove('intro.wasm'), said: /^intro\.wasm did not load: the server answered 404/ },
    { name: 'intro.wasm refused', refuse: 'intro.wasm', said: /^intro\.wasm did not load: the server answered 403/ },
    { name: 'intro.wasm cut short', change: write('intro.wasm', (b) => b.subarray(0, b.length >> 1)), said: /^intro\.wasm is damaged: / },
    { name: 'intro.js missing', change: remove('intro.js'), said: /^intro\.js did not load: it is missing or refused\.$/ },
    { name: 'intro.js damaged', change: write('intro.js', (b) => b.subarray(0, b.length >> 1)), said: /^intro\.js is damaged: / },
    { name: 'page.css missing', change: remove('page.css'), said: /^page\.css did not load: it is missing or refused\.$/, ready: true },
    { name: 'LOGO.GFX missing', change: remove('LOGO.GFX'), said: /^LOGO\.GFX did not load: the server answered 404/, ready: true },
    // The sound output's player, which the program loads itself once the show starts.
    { name: 'audio-worklet.js missing', change: remove('audio-worklet.js'), said: /^The sound cannot play here \(audio-worklet\.js did not load\)/, ready: true, start: true },
  ];
  for (const fault of faults) {
    test(fault.name, async () => {
      const site = fault.change ? siteCopy(webSite, fault.change) : webSite;
      const server = await serve(site, { refuse: fault.refuse ? [fault.refuse] : [] });
      const { page } = await openPage(chromium.browser, server.url, { ready: false });
      try {
        if (fault.start) {
          await page.waitForFunction(() => document.body.dataset.ready === '1');
          await page.click('#overlay');
        }
        await page.waitForFunction(() => document.getElementById('status').textContent !== '');
        const said = await pageStatus(page);
        assert.match(said, fault.said);
        assert.equal(said.split('\n').length, 1, said);
        // Whether the show can still start (it reports a missing data file itself).
        if (fault.ready) await page.waitForFunction(() => document.body.dataset.ready === '1');
        else assert.equal(await page.evaluate(() => document.body.dataset.ready), undefined);
      } finally {
        await page.close();
        server.close();
        if (site !== webSite) fs.rmSync(site, { recursive: true, force: true });
      }
    });
  }

  test('page.js missing: the page says so', async () => {
    const site = siteCopy(webSite, remove('page.js'));
    const server = await serve(site);
    const { page } = await openPage(chromium.browser, server.url, { ready: false });
    try {
      await page.waitForFunction(() => getComputedStyle(document.getElementById('no-script-file')).visibility === 'visible');
      assert.match(await page.evaluate(() => document.body.innerText), /page\.js\) did not load/);
    } finally {
      await page.close();
      server.close();
      fs.rmSync(site, { recursive: true, force: true });
    }
  });

  test('opened as a file, the page says to serve it', async () => {
    const { page } = await openPage(chromium.browser, `file://${webSite}/index.html`, { ready: false });
    try {
      // Chromium refuses a page from a file its module: the page's line for a program that did
      // not run says why.
      await page.waitForFunction(() => getComputedStyle(document.getElementById('no-script-file')).visibility === 'visible');
      assert.match(await page.$eval('#no-script-file', (e) => e.textContent.replace(/\s+/g, ' ')),
        /did not load: .* Opened as a file, .* serve its folder over http/);
      assert.equal(await pageStatus(page), '');
    } finally {
      await page.close();
    }
  });

  test('without JavaScript the page says it needs it', async () => {
    const server = await serve(webSite);
    const page = await chromium.browser.newPage();
    try {
      await page.setJavaScriptEnabled(false);
      await page.goto(server.url);
      const shown = await page.evaluate(() => document.body.innerText);
      assert.match(shown, /The show needs JavaScript/);
      assert.doesNotMatch(shown, /did not load/);
    } finally {
      await page.close();
      server.close();
    }
  });
});

describe('around the show', () => {
  test("the bar, the icon, the canvas's name, the browser's own keys, no scrollbars", async () => {
    const server = await serve(webSite);
    const { page } = await openPage(chromium.browser, server.url);
    try {
      const about = await page.$eval('#about', (e) => e.textContent.replace(/\s+/g, ' '));
      assert.match(about, /QX! intro.*Ctrl\+C/);
      assert.equal(await page.$eval('#picture', (e) => e.getAttribute('aria-label') !== '' && e.getAttribute('role')), 'img');
      const icon = await page.$eval('link[rel=icon]', async (e) => {
        const response = await fetch(e.href);
        return { ok: response.ok, type: response.headers.get('Content-Type') };
      });
      assert.deepEqual(icon, { ok: true, type: 'image/png' });
      await page.click('#overlay');
      await waitForShowMs(page, 500);
      // The bar lies under the picture's box, not over it; nothing scrolls.
      const [screen, bar] = await page.evaluate(() => ['screen', 'bar'].map((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: r.height };
      }));
      assert.ok(bar.top >= screen.bottom && bar.height > 0, JSON.stringify({ screen, bar }));
      assert.deepEqual(await overflow(page), { width: 0, height: 0, window: 0 });
      // The browser's shortcuts are not the show's keys, and the page leaves them to the browser.
      await page.evaluate(() => {
        window.seen = [];
        window.addEventListener('keydown', (event) => {
          window.seen.push({ key: event.key, left: !event.defaultPrevented });
          event.preventDefault(); // the test's own: no reload or zoom here
        });
      });
      const shortcuts = [['F5'], ['Control', 'KeyR'], ['Control', 'KeyL'], ['Control', 'Equal'], ['Control', 'Minus'],
        ['Alt', 'ArrowLeft']];
      for (const keys of shortcuts) {
        for (const key of keys) await page.keyboard.down(key);
        for (const key of keys.reverse()) await page.keyboard.up(key);
      }
      const seen = await page.evaluate(() => window.seen.filter((k) => !['Control', 'Alt'].includes(k.key)));
      assert.equal(seen.length, shortcuts.length);
      assert.ok(seen.every((k) => k.left), JSON.stringify(seen));
      assert.equal(await page.evaluate(() => IntroProbe.lastKeyMs()), null);
      // The sound switch, and fullscreen (the picture's box then fills the screen, no bar).
      await page.click('#sound');
      assert.deepEqual(await page.$eval('#sound', (e) => [e.textContent, e.getAttribute('aria-pressed')]), ['Sound: off', 'false']);
      await page.click('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement !== null &&
        document.getElementById('bar').getBoundingClientRect().height === 0);
      assert.equal(await page.evaluate(() => IntroProbe.lastKeyMs()), null);
    } finally {
      await page.close();
      server.close();
    }
  });

  test("the page names its own files by their content, so that a reload gets a new build's", () => {
    const page = fs.readFileSync(path.join(webSite, 'index.html'), 'utf8');
    for (const name of ['page.css', 'page.js', 'intro.js', 'intro.wasm']) {
      const hash = crypto.createHash('sha256').update(fs.readFileSync(path.join(webSite, name))).digest('hex');
      assert.ok(page.includes(`"${name}?v=${hash.slice(0, 12)}"`), name);
    }
  });
});
