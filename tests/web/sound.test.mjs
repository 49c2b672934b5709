// The page's sound as it is heard: Debian's chromium playing into a sound server of the test's
// own (a null sink), recorded, and matched against intro-capture --wav.  The music must be in
// step with the picture, within 20 ms, on every start and after the tab was hidden and shown.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, serve, waitForShowMs } from './browser.mjs';
import { dataDir, nativeBuild, webSite } from './native.mjs';
import { launchFirefox, recordRate, soundServer } from './sound_server.mjs';

const toleranceMs = 20;

// intro-capture's music at the recording's rate, as mono samples, and the show's time of its
// first frame (where the output opens).
function nativeStream(untilMs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-wav-'));
  const wav = path.join(dir, 'music.wav'), trace = path.join(dir, 'trace');
  spawnSync(path.join(nativeBuild, 'intro-capture'),
    ['--wav', wav, '--trace', trace, '--until', String(untilMs), '--', 'x', `-m${recordRate}`], { cwd: dataDir });
  const line = fs.readFileSync(trace, 'utf8').split('\n').find((l) => l.split('\t')[1] === 'SoundInit');
  const bytes = fs.readFileSync(wav).subarray(44);
  fs.rmSync(dir, { recursive: true, force: true });
  const stereo = new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  return { samples: mono(stereo), startMs: Number(line.split('\t')[0]) };
}

function mono(stereo) {
  const out = new Float32Array(stereo.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = stereo[2 * i] + stereo[2 * i + 1];
  return out;
}

// Where `excerpt` lies in `signal`, searched from `from` to `to`: the offset of best normalized
// correlation, and that correlation.
function locate(signal, excerpt, from, to) {
  let energy = 0;
  for (const v of excerpt) energy += v * v;
  let best = { at: -1, score: -Infinity };
  for (let at = Math.max(0, from); at <= Math.min(to, signal.length - excerpt.length); ++at) {
    let dot = 0, power = 0;
    for (let i = 0; i < excerpt.length; i += 2) {
      const s = signal[at + i];
      dot += s * excerpt[i];
      power += s * s;
    }
    const score = dot / Math.sqrt(power * energy / 2 + 1);
    if (score > best.score) best = { at, score };
  }
  return best;
}

// Pairs of the machine's time and the show's clock, taken as frames are drawn.
async function clockSamples(page, count) {
  return page.evaluate((n) => new Promise((resolve) => {
    const out = [];
    const frame = () => {
      out.push({ wall: performance.timeOrigin + performance.now(), show: Module._intro_now() });
      if (out.length < n) setTimeout(() => requestAnimationFrame(frame), 40);
      else resolve(out);
    };
    requestAnimationFrame(frame);
  }), count);
}

// How late the music is heard against the picture, in ms, at each of `clock`'s pairs: where
// the recording holds intro-capture's frame for that moment of the show, on the machine's
// clock, less when that moment was drawn.
function lags(recording, native, clock) {
  const signal = mono(recording.samples);
  const mid = clock[Math.floor(clock.length / 2)];
  const frameOf = (showMs) => Math.round(((showMs - native.startMs) * recordRate) / 1000);
  const k = frameOf(mid.show);
  const excerpt = native.samples.subarray(k, k + 4096);
  const expected = Math.round(((mid.wall - recording.firstMs) * recordRate) / 1000);
  const found = locate(signal, excerpt, expected - recordRate, expected + recordRate);
  assert.ok(found.score > 0.9, `the recording does not hold the music (correlation ${found.score.toFixed(3)})`);
  const shift = found.at - k; // recorded frame = native frame + shift
  return clock.map(({ wall, show }) =>
    recording.firstMs + ((frameOf(show) + shift) * 1000) / recordRate - wall);
}

const describeLags = (values) => values.map((v) => v.toFixed(1)).join(' ');

const browsers = {
  chromium: async (server) => {
    process.env.PULSE_SERVER = server;
    try {
      return await launch([], { sound: true });
    } finally {
      delete process.env.PULSE_SERVER;
    }
  },
  firefox: launchFirefox,
};

for (const [name, launchBrowser] of Object.entries(browsers)) describe(`the music as heard in ${name}`, () => {
  let sound, chromium, native;
  before(async () => {
    sound = await soundServer();
    chromium = await launchBrowser(sound.server);
    native = nativeStream(12000);
  });
  after(async () => {
    await chromium?.close();
    await sound?.close();
  });

  // The show started by a click; `noWorklet`: in a page without AudioWorklet.
  async function playing(query = '', { noWorklet = false } = {}) {
    const server = await serve(webSite);
    const { page, messages } = await openPage(chromium.browser, server.url + query);
    // A page opened after another was brought to the front may open behind it, hidden, where
    // the show's clock stands still as it should: these rows want the show in view.
    await page.bringToFront();
    if (noWorklet) await page.evaluate(() => { delete window.AudioWorkletNode; });
    const recording = sound.record();
    await page.click('#overlay');
    return { page, messages, recording, close: async () => { await page.close(); server.close(); } };
  }

  test('is in step with the picture on every start, from an AudioWorklet or a ScriptProcessor', async () => {
    for (const start of [1, 2, 'ScriptProcessor']) {
      const noWorklet = start === 'ScriptProcessor';
      const show = await playing('', { noWorklet });
      try {
        await waitForShowMs(show.page, 3000);
        const clock = await clockSamples(show.page, 20);
        const recorded = await show.recording.stop();
        const state = await show.page.evaluate(() =>
          ({ ...IntroAudio.state(), status: document.getElementById('status').textContent }));
        assert.equal(state.worklet, !noWorklet, 'the music plays from an AudioWorklet');
        assert.ok(!state.failed, `the sound failed: ${JSON.stringify(state)}`);
        const values = lags(recorded, native, clock);
        console.log(`${name}, start ${start}: the music against the picture, ms: ${describeLags(values)}`);
        assert.ok(values.every((v) => Math.abs(v) <= toleranceMs), describeLags(values));
      } finally {
        await show.close();
      }
    }
  });

  test('is in step after the tab was hidden and shown', async () => {
    const show = await playing();
    try {
      await waitForShowMs(show.page, 2000);
      for (let round = 0; round < 2; ++round) {
        const other = await chromium.browser.newPage();
        await other.bringToFront();
        await show.page.waitForFunction(() => document.hidden);
        await other.evaluate(() => new Promise((resolve) => setTimeout(resolve, 700)));
        await other.close();
        await show.page.bringToFront();
        await show.page.waitForFunction(() => !document.hidden);
      }
      const from = await show.page.evaluate(() => Module._intro_now());
      await waitForShowMs(show.page, from + 500);
      const clock = await clockSamples(show.page, 20);
      const recorded = await show.recording.stop();
      const values = lags(recorded, native, clock);
      console.log(`${name}, after hide and show: the music against the picture, ms: ${describeLags(values)}`);
      assert.ok(values.every((v) => Math.abs(v) <= toleranceMs), describeLags(values));
    } finally {
      await show.close();
    }
  });

  test('stands still with the show in a hidden tab; mixes at -m; the silent device opens none', async () => {
    const show = await playing();
    try {
      await waitForShowMs(show.page, 1500);
      const other = await chromium.browser.newPage();
      try {
        await other.bringToFront();
        await show.page.waitForFunction(() => document.hidden && IntroAudio.state().context === 'suspended');
        const hidden = await show.page.evaluate(() => ({ ms: Module._intro_now(), ...IntroAudio.state() }));
        await other.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
        const later = await show.page.evaluate(() => ({ ms: Module._intro_now(), ...IntroAudio.state() }));
        assert.ok(later.ms - hidden.ms < 1, `the show ran on by ${later.ms - hidden.ms} ms while hidden`);
        assert.equal(later.played, hidden.played);
      } finally {
        await other.close();
      }
      await show.page.bringToFront();
      await show.page.waitForFunction(() => IntroAudio.state().context === 'running');
      await show.recording.stop();
    } finally {
      await show.close();
    }
    const rate = await playing('?args=-m22050');
    try {
      await waitForShowMs(rate.page, 500);
      const state = await rate.page.evaluate(() => IntroAudio.state());
      assert.equal(state.rate, 22050);
      await rate.recording.stop();
    } finally {
      await rate.close();
    }
    const silent = await playing('?args=-s5');
    try {
      await waitForShowMs(silent.page, 1500);
      assert.equal(await silent.page.evaluate(() => IntroAudio.state()), null);
      await silent.recording.stop();
    } finally {
      await silent.close();
    }
  });
});

test('without a sound server Firefox says so on the page, and the show goes on in silence', async () => {
  const nowhere = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-no-pulse-'));
  const firefox = await launchFirefox(`unix:${path.join(nowhere, 'native')}`);
  const server = await serve(webSite);
  try {
    const { page } = await openPage(firefox.browser, server.url);
    await page.click('#overlay');
    await page.waitForFunction(() => IntroAudio.state() && IntroAudio.state().failed);
    assert.match(await page.$eval('#status', (e) => e.textContent), /^No sound output is there/);
    const from = await page.evaluate(() => Module._intro_now());
    await waitForShowMs(page, from + 1000);
  } finally {
    server.close();
    await firefox.close();
    fs.rmSync(nowhere, { recursive: true, force: true });
  }
});
