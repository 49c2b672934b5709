// The page on a phone (Chromium's device emulation: a touch screen 393 CSS pixels wide), served
// under a strict content security policy.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assertEndScreenIs, endScreenInView, endScreenRowFaults, launch, openPage, overflow, phone, serve,
  waitForEnd, waitForShowMs,
} from './browser.mjs';
import { capture, webSite } from './native.mjs';

const policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

let chromium;
let server;
before(async () => {
  chromium = await launch();
  server = await serve(webSite, { headers: { 'Content-Security-Policy': policy } });
});
after(async () => {
  server?.close();
  await chromium?.close();
});

// The middle of the picture's box, where a finger goes.
async function middle(page) {
  const box = await page.$eval('#screen', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  return box;
}

async function startOnPhone(browser = chromium.browser) {
  const { page, messages } = await openPage(browser, server.url, { device: phone });
  const prompt = await page.$eval('#overlay', (e) => e.textContent);
  await page.tap('#overlay');
  await page.waitForFunction(() => IntroProbe.showClock() > 0);
  return { page, messages, prompt };
}

// Both rows wait for the whole show (a break too is honoured only at the end screen), mostly
// idle: they run side by side.
describe('on a phone', { concurrency: true }, () => {
  test('a tap at the closing note ends the show; the end screen fits the width and keeps its colours', async () => {
    const { page, messages } = await startOnPhone();
    try {
      await waitForShowMs(page, 67500);
      const finger = await middle(page);
      await page.touchscreen.tap(finger.x, finger.y);
      await page.waitForFunction(() => IntroProbe.lastKeyMs() !== null);
      const keyMs = Math.floor(await page.evaluate(() => IntroProbe.lastKeyMs()));
      const end = await waitForEnd(page);
      assert.equal(end.code, 0);
      const native = capture(['--key', String(keyMs)]);
      assert.equal(native.code, 0);
      // Under the policy too: colours from classes, nothing refused.
      await assertEndScreenIs(page, native.dumps.exit);
      assert.deepEqual(messages.filter((m) => /Content Security Policy/i.test(m)), []);
      // 80 columns on 393 pixels: scaled to fit, nothing to scroll, no row over another.
      assert.deepEqual(await overflow(page), { width: 0, height: 0, window: 0 });
      assert.ok(await endScreenInView(page), 'the end screen is not wholly in view');
      assert.deepEqual(await endScreenRowFaults(page), []);
      // The controls after the end: the picture and back, and playing again.
      assert.ok(await page.$eval('#again', (e) => !e.hidden && e.getBoundingClientRect().width > 0));
      await page.tap('#view');
      assert.ok(await page.$eval('#picture', (e) => !e.hidden));
      await page.tap('#view');
      assert.ok(await endScreenInView(page));
    } finally {
      await page.close();
    }
  });

  test('a long press asks for a break', async () => {
    // A browser of its own: beside another page in the same window, this page would be hidden.
    const own = await launch();
    const { page, prompt } = await startOnPhone(own.browser);
    try {
      await waitForShowMs(page, 3000);
      const finger = await middle(page);
      await page.touchscreen.touchStart(finger.x, finger.y);
      await page.waitForFunction(() => IntroProbe.lastKeyMs() !== null);
      await page.touchscreen.touchEnd();
      const breakMs = Math.floor(await page.evaluate(() => IntroProbe.lastKeyMs()));
      const end = await waitForEnd(page);
      assert.equal(end.code, 255);
      assert.ok(end.rows.some((row) => row.includes('^C')));
      await assertEndScreenIs(page, capture(['--break', String(breakMs)]).dumps.exit);
      assert.deepEqual(await overflow(page), { width: 0, height: 0, window: 0 });
      assert.equal(prompt, 'tap to start');
    } finally {
      await page.close();
      await own.close();
    }
  });
});
