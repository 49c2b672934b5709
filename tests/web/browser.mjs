// What the page's tests share: a static server for a site folder on 127.0.0.1, Debian's chromium
// and firefox-esr driven through puppeteer-core, and timeouts that grow on a small or busy
// machine.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { rowText, textCells } from './native.mjs';

// Every wait in these tests is for a condition; this is only how long before it counts as never.
export const patience = Math.round(60000 * Math.max(1, 8 / os.availableParallelism()));

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.opus': 'audio/ogg', '.png': 'image/png',
};

const typeOf = (name) => types[path.extname(name)] ?? 'application/octet-stream';

// Serves `root` on a random port.  `refuse` names files answered with 403 Forbidden; `stall`
// names files whose transfer stands still after their first bytes; `hold` names files whose
// answers wait until release() (all but their first bytes); `headers` go with every answer.
export function serve(root, { refuse = [], stall = [], hold = [], headers = {} } = {}) {
  const served = [];
  const stalled = [];
  let held = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    if (hold.includes(name) && held !== null) {
      const bytes = fs.readFileSync(path.join(root, name));
      response.writeHead(200, { ...headers, 'Content-Length': bytes.length, 'Content-Type': typeOf(name) });
      response.write(bytes.subarray(0, 1024));
      held.push(() => response.end(bytes.subarray(1024)));
      return;
    }
    respond(name, response);
  });
  const release = () => {
    for (const finish of held ?? []) finish();
    held = null;
  };
  const respond = (name, response) => {
    const file = path.join(root, name);
    if (refuse.includes(name)) {
      response.writeHead(403, headers).end();
      return;
    }
    if (stall.includes(name)) {
      const bytes = fs.readFileSync(file);
      response.writeHead(200, { ...headers, 'Content-Length': bytes.length, 'Content-Type': typeOf(name) });
      response.write(bytes.subarray(0, 16));
      stalled.push(response);
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error || !file.startsWith(root)) {
        response.writeHead(404).end();
        return;
      }
      served.push({ name, bytes: bytes.length });
      response.writeHead(200, { ...headers, 'Content-Type': typeOf(name) });
      response.end(bytes);
    });
  };
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const close = () => {
        release();
        for (const response of stalled) response.destroy();
        server.close();
      };
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, served, release, close });
    });
  });
}

// A copy of the site in a fresh folder, changed by `change(folder)`.
export function siteCopy(site, change) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-site-'));
  for (const entry of fs.readdirSync(site, { withFileTypes: true }))
    if (entry.isFile()) fs.copyFileSync(path.join(site, entry.name), path.join(folder, entry.name));
  change(folder);
  return folder;
}

// `sound`: the browser plays its sound (puppeteer mutes it unless told).
export async function launch(extraArgs = [], { sound = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-chromium-'));
  const args = [
    '--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--autoplay-policy=no-user-gesture-required', '--window-size=1024,768', ...extraArgs,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args, timeout: patience,
    ignoreDefaultArgs: sound ? ['--mute-audio'] : [],
    protocolTimeout: patience * 4,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Debian's firefox-esr over WebDriver BiDi, headless, sound allowed without a click.  `env` adds
// to its environment, `prefs` to its preferences.
export async function launchFirefox({ env = {}, prefs = {} } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-firefox-'));
  const browser = await puppeteer.launch({
    browser: 'firefox', protocol: 'webDriverBiDi', executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true, userDataDir: profile, timeout: patience, protocolTimeout: patience * 4,
    env: { ...process.env, ...env },
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0, ...prefs },
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A phone as Chromium's device emulation makes one: 393 x 852 CSS pixels at 3 device pixels
// each, a touch screen and a mobile browser's viewport.
export const phone = {
  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
    'Chrome/126.0.0.0 Mobile Safari/537.36',
  viewport: { width: 393, height: 852, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
};

// The tests' view of the page, installed in it as `IntroProbe`: the show's clock, and the
// times the page tells of with its events (null until it has).
function installProbe() {
  const seen = { startMs: null, firstFrameMs: null, lastKeyMs: null, endMs: null };
  const events = { start: 'startMs', 'first-frame': 'firstFrameMs', key: 'lastKeyMs', end: 'endMs' };
  for (const [event, name] of Object.entries(events))
    document.addEventListener(`intro-${event}`, (e) => { seen[name] = e.detail; });
  const probe = { showClock: () => (document.body.dataset.ready === '1' ? Module._intro_now() : 0) };
  for (const name of Object.keys(seen)) probe[name] = () => seen[name];
  globalThis.IntroProbe = probe;
}

// Opens the page (as `device`, if given) and waits until it is ready to start (unless `ready`
// is false).
export async function openPage(browser, url, { device = null, ready = true } = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(patience);
  const messages = [];
  page.on('console', (message) => messages.push(message.text()));
  page.on('pageerror', (error) => messages.push(`page error: ${error.message}`));
  if (device) await page.emulate(device);
  else await page.setViewport({ width: 1024, height: 768 });
  await page.goto(url);
  await page.evaluate(installProbe);
  if (ready) await page.waitForFunction(() => document.body.dataset.ready === '1');
  return { page, messages };
}

// The page's own messages, one a line.
export const pageStatus = (page) => page.$eval('#status', (e) => e.textContent);

// The page's size against its window's: nothing may stick out (which would scroll).
export const overflow = (page) => page.evaluate(() => {
  const root = document.documentElement;
  return { width: root.scrollWidth - root.clientWidth, height: root.scrollHeight - root.clientHeight,
    window: window.innerWidth - root.clientWidth };
});

// The show's clock in the page.
export const showMs = (page) => page.evaluate(() => IntroProbe.showClock());

export async function waitForShowMs(page, ms) {
  await page.waitForFunction((t) => IntroProbe.showClock() >= t, { polling: 5, timeout: ms + patience }, ms);
}

export async function waitForEnd(page) {
  await page.waitForFunction(() => document.body.dataset.exitCode !== undefined, { timeout: 80000 + patience });
  return page.evaluate(() => ({
    code: Number(document.body.dataset.exitCode),
    rows: document.getElementById('end-screen').innerText.split('\n'),
    console: document.getElementById('console').textContent,
  }));
}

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
export async function assertEndScreenIs(page, dump) {
  const expected = textCells(dump);
  const shown = await pageEndScreen(page);
  const rows = shown.text.split('\n').slice(0, 25).map((row) => row.replace(/ +$/, ''));
  assert.deepEqual(rows, expected.map(rowText));
  assert.equal(shown.cells.length, 25 * 80);
  const colours = (cells) => cells.map((cell) => `${cell.fg}/${cell.bg}`);
  assert.deepEqual(colours(shown.cells), colours(expected.flat().map((c) => ({ fg: css(c.fg), bg: css(c.bg) }))));
}

export const ctrlC = async (page) => {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
};

// Whether the end screen's text is shown whole within the picture's box and the window.
export const endScreenInView = (page) => page.evaluate(() => {
  const text = document.getElementById('end-screen');
  if (text.hidden) return false;
  const box = text.getBoundingClientRect(), screen = document.getElementById('screen').getBoundingClientRect();
  return box.width > 0 && box.left >= screen.left && box.right <= screen.right + 0.5 && box.top >= screen.top &&
    box.bottom <= screen.bottom + 0.5 && box.right <= window.innerWidth && box.bottom <= window.innerHeight;
});

// Each row of the end screen against the next: the row's cells (the boxes with its background)
// hold its characters' full height, and do not reach into the next row.  Returns the faults.
export const endScreenRowFaults = (page) => page.evaluate(() => {
  const rows = [];
  let row = [];
  for (const node of document.getElementById('end-screen').childNodes) {
    if (node.nodeType === Node.ELEMENT_NODE) row.push(node);
    if (node.textContent.endsWith('\n') || (node.nextSibling?.nodeType === Node.TEXT_NODE)) {
      if (row.length) rows.push(row);
      row = [];
    }
  }
  if (row.length) rows.push(row);
  const faults = [];
  let above = null;
  rows.forEach((spans, i) => {
    const box = spans[0].getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(spans[0]);
    const glyphs = range.getBoundingClientRect();
    if (glyphs.top < box.top - 0.5 || glyphs.bottom > box.bottom + 0.5)
      faults.push(`row ${i}: characters ${glyphs.top}..${glyphs.bottom} outside its cells ${box.top}..${box.bottom}`);
    if (above !== null && box.top < above - 0.5) faults.push(`row ${i} starts at ${box.top}, above the row above's end ${above}`);
    above = box.bottom;
  });
  if (rows.length < 25) faults.push(`${rows.length} rows`);
  return faults;
});
