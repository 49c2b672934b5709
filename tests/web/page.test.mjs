// The page in a real browser (Debian's chromium, headless) against the native intro-capture.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, patience, serve, siteCopy, waitForEnd, waitForShowMs } from './browser.mjs';
import { capture, dataDir, nativeMusic, picture, rowText, textCells, webSite } from './native.mjs';

let chromium;
before(async () => {
  assert.ok(fs.existsSync(path.join(webSite, 'index.html')), `no site in ${webSite}`);
  chromium = await launch();
});
after(async () => chromium?.close());

// Opens `query` on a site (the built one unless given) and starts the show with a click (or
// with a key).
async function startShow(query = '', { site = webSite, refuse = [], byKey = false } = {}) {
  const server = await serve(site, { refuse });
  const { page, messages } = await openPage(chromium.browser, server.url + query);
  if (byKey) await page.keyboard.press('Enter');
  else await page.click('#overlay');
  return { page, messages, close: async () => { await page.close(); server.close(); } };
}

const ctrlC = async (page) => {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
};

// The end screen in the page: its rows of text and every cell's colours, from the spans.
async function pageEndScreen(page) {
  return page.evaluate(() => {
    const cells = [];
    for (const span of document.querySelectorAll('#end-screen span')) {
      const style = getComputedStyle(span);
      for (const char of span.textContent) cells.push({ char, fg: style.color, bg: style.backgroundColor });
    }
    return { text: document.getElementById('end-screen').innerText, cells };
  });
}

const css = (rgb) => `rgb(${rgb >> 16}, ${(rgb >> 8) & 255}, ${rgb & 255})`;

// The page's end screen holds the native one's 25 rows, as text and in its colours.
async function assertEndScreenIs(page, dump) {
  const expected = textCells(dump);
  const shown = await pageEndScreen(page);
  const rows = shown.text.split('\n').slice(0, 25).map((row) => row.replace(/ +$/, ''));
  assert.deepEqual(rows, expected.map(rowText));
  assert.equal(shown.cells.length, 25 * 80);
  const colours = (cells) => cells.map((cell) => `${cell.fg}/${cell.bg}`);
  assert.deepEqual(colours(shown.cells), colours(expected.flat().map((c) => ({ fg: css(c.fg), bg: css(c.bg) }))));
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
          assert.equal(await page.evaluate(() => IntroPage.showClock()), 0);
          assert.equal(await page.$eval('#overlay', (e) => (e.hidden ? '' : e.textContent)), 'click or press a key');
          await page.click('#overlay');
          let missed = false;
          for (const h of holds) {
            await waitForShowMs(page, h.at);
            const shown = await page.evaluate(() => {
              const canvas = document.getElementById('picture');
              const box = canvas.getBoundingClientRect();
              return {
                ms: IntroPage.showClock(), width: canvas.width, height: canvas.height,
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

  test('Space at the closing note ends the show with the native end screen', async () => {
    const show = await startShow();
    try {
      await waitForShowMs(show.page, 67500);
      await show.page.keyboard.press('Space');
      const keyMs = Math.floor(await show.page.evaluate(() => IntroPage.lastKeyMs()));
      const end = await waitForEnd(show.page);
      assert.equal(end.code, 0);
      const native = capture(['--key', String(keyMs)]);
      assert.equal(native.code, 0);
      await assertEndScreenIs(show.page, native.dumps.exit);
      // The end screen stays in the canvas too, as text mode's 720x400 pixels.
      assert.deepEqual(await show.page.$eval('#picture', (c) => [c.width, c.height]), [720, 400]);
    } finally {
      await show.close();
    }
  });

  test('Ctrl+C mid-show gives the break ending', async () => {
    const show = await startShow();
    try {
      await waitForShowMs(show.page, 36000);
      await ctrlC(show.page);
      const breakMs = Math.floor(await show.page.evaluate(() => IntroPage.lastKeyMs()));
      const end = await waitForEnd(show.page);
      assert.equal(end.code, 255);
      const native = capture(['--break', String(breakMs)]);
      assert.equal(native.code, 255);
      await assertEndScreenIs(show.page, native.dumps.exit);
      assert.ok(end.rows.some((row) => row.includes('^C')));
    } finally {
      await show.close();
    }
  });

  // Bad inputs end in the show's own report on the page, as the native build reports them.
  const badInputs = [
    { name: 'an unknown option', query: '?-q', args: ['qx-intro', '-q'], expect: 'MIDAS Error: ' },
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

describe('the music', () => {
  test('plays from the module start (started by a click or a key), silent with the silent device or another module', async () => {
    const cases = [
      { query: '', playing: true },
      { query: '?-s5', playing: false, byKey: true },
      {
        query: '', playing: false, status: /not the module/,
        // A module that plays, but not the one the music was rendered from.
        change: (dir) => {
          const file = path.join(dir, 'music.dat');
          const bytes = fs.readFileSync(file);
          bytes[bytes.length - 1] ^= 1;
          fs.writeFileSync(file, bytes);
        },
      },
    ];
    for (const c of cases) {
      const site = c.change ? siteCopy(webSite, c.change) : webSite;
      const show = await startShow(c.query, { site, byKey: c.byKey });
      try {
        await waitForShowMs(show.page, 1500);
        assert.ok(await show.page.$eval('#overlay', (e) => e.hidden));
        const state = await show.page.evaluate(() => IntroPage.musicState());
        assert.equal(state.playing, c.playing, `${c.query} ${c.change ? 'changed module' : ''}`);
        const status = await show.page.$eval('#status', (e) => e.textContent);
        if (c.status) assert.match(status, c.status);
      } finally {
        await show.close();
        if (site !== webSite) fs.rmSync(site, { recursive: true, force: true });
      }
    }
  });

  test('a hidden tab stops the show and its music together, and they go on in step', async () => {
    const show = await startShow();
    try {
      await waitForShowMs(show.page, 2000);
      const before = await show.page.evaluate(() => IntroPage.musicState());
      assert.equal(before.audio, 'running');
      const other = await chromium.browser.newPage();
      try {
        await other.bringToFront();
        await show.page.waitForFunction(() => document.hidden);
        const stoppedAt = await show.page.evaluate(() => IntroPage.showClock());
        // A second of the machine's time in the other tab.
        await other.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1000)));
        const hidden = await show.page.evaluate(() => ({ ms: IntroPage.showClock(), ...IntroPage.musicState() }));
        assert.equal(hidden.ms, stoppedAt);
        assert.equal(hidden.audio, 'suspended');
      } finally {
        await other.close();
      }
      await show.page.bringToFront();
      await show.page.waitForFunction(() => !document.hidden && IntroPage.musicState().audio === 'running');
      await waitForShowMs(show.page, 3000);
      const after = await show.page.evaluate(() => IntroPage.musicState());
      // The music neither ran on nor fell behind by the second the tab was hidden.
      assert.ok(Math.abs(after.lead - before.lead) < 200, `${before.lead} ms ahead before, ${after.lead} ms after`);
    } finally {
      await show.close();
    }
  });

  test("the page's music against intro-capture's over one pass and across the loop", async () => {
    const info = JSON.parse(fs.readFileSync(path.join(webSite, 'music.json'), 'utf8'));
    const passMs = Math.ceil((info.loopEnd - info.loopStart) / info.rate * 1000);
    const native = nativeMusic(2 * passMs + 5000, info.rate);
    const server = await serve(webSite);
    const { page } = await openPage(chromium.browser, server.url);
    try {
      // The native stream from the module's start, as floats, handed to the page.
      const pcm = new Int16Array(native.bytes.buffer, native.bytes.byteOffset, native.bytes.length / 2);
      const frames = info.loopEnd + 2 * info.rate;
      const reference = pcm.subarray(native.startFrame * 2, (native.startFrame + frames) * 2);
      assert.equal(reference.length, frames * 2);
      await page.exposeFunction('nativeChunk', (from, to) => Array.from(reference.subarray(from, to)));
      const result = await page.evaluate(async (frames, loopEnd, rate) => {
        const { buffer, loopStart, loopEnd: end } = IntroPage.musicBuffer();
        // The page's loop, rendered offline exactly as it plays.
        const offline = new OfflineAudioContext(2, frames, rate);
        const source = offline.createBufferSource();
        Object.assign(source, { buffer, loop: true, loopStart, loopEnd: end });
        source.connect(offline.destination);
        source.start();
        const rendered = await offline.startRendering();
        const left = rendered.getChannelData(0), right = rendered.getChannelData(1);
        const native = new Float32Array(frames * 2);
        for (let at = 0; at < frames * 2; at += 1 << 20) {
          const chunk = await window.nativeChunk(at, Math.min(frames * 2, at + (1 << 20)));
          for (let i = 0; i < chunk.length; ++i) native[at + i] = chunk[i] / 32768;
        }
        // Signal to noise over [from, to) frames, with the page's music shifted by `lag`.
        const snr = (from, to, lag = 0) => {
          let signal = 0, noise = 0;
          for (let i = from; i < to; ++i) {
            const a = native[i * 2], b = native[i * 2 + 1];
            signal += a * a + b * b;
            noise += (left[i + lag] - a) ** 2 + (right[i + lag] - b) ** 2;
          }
          return 10 * Math.log10(signal / noise);
        };
        const second = rate;
        return {
          decodedFrames: buffer.length,
          pass: snr(0, loopEnd),
          seam: snr(loopEnd - second, loopEnd + second),
          lags: [-2, -1, 0, 1, 2].map((lag) => snr(second, 10 * second, lag)),
        };
      }, frames, info.loopEnd, info.rate);
      console.log(`music against intro-capture --wav: ${result.decodedFrames} frames decoded; ` +
        `SNR over one pass ${result.pass.toFixed(1)} dB, across the loop ${result.seam.toFixed(1)} dB`);
      assert.equal(result.decodedFrames, info.frames);
      // Opus at 96 kb/s keeps what is heard, not the waveform: about 20 dB here.
      assert.ok(result.pass > 15, `SNR over one pass ${result.pass} dB`);
      assert.ok(result.seam > 15, `SNR across the loop ${result.seam} dB`);
      // In step to the frame: shifted by a frame or two either way, it matches worse.
      const best = result.lags.indexOf(Math.max(...result.lags));
      assert.equal(best, 2, `SNR by lag -2..2: ${result.lags.map((v) => v.toFixed(2)).join(' ')}`);
    } finally {
      await page.close();
      server.close();
    }
  });
});
