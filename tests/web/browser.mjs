// What the page's tests share: a static server for a site folder on 127.0.0.1, Debian's chromium
// driven through puppeteer-core, and timeouts that grow on a small or busy machine.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// Every wait in these tests is for a condition; this is only how long before it counts as never.
export const patience = Math.round(60000 * Math.max(1, 8 / os.availableParallelism()));

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.opus': 'audio/ogg',
};

// Serves `root` on a random port.  `refuse` names files answered with 403 Forbidden.
export function serve(root, { refuse = [] } = {}) {
  const served = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(root, name);
    if (refuse.includes(name)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error || !file.startsWith(root)) {
        response.writeHead(404).end();
        return;
      }
      served.push({ name, bytes: bytes.length });
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
      response.end(bytes);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, served, close: () => server.close() });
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

export async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-chromium-'));
  const args = [
    '--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--autoplay-policy=no-user-gesture-required', '--window-size=1024,768', ...extraArgs,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args, timeout: patience,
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

// Opens the page and waits until it is ready to start.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  page.setDefaultTimeout(patience);
  const messages = [];
  page.on('console', (message) => messages.push(message.text()));
  page.on('pageerror', (error) => messages.push(`page error: ${error.message}`));
  await page.setViewport({ width: 1024, height: 768 });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  return { page, messages };
}

// The show's clock in the page.
export const showMs = (page) => page.evaluate(() => IntroPage.showClock());

export async function waitForShowMs(page, ms) {
  await page.waitForFunction((t) => IntroPage.showClock() >= t, { polling: 5, timeout: ms + patience }, ms);
}

export async function waitForEnd(page) {
  await page.waitForFunction(() => document.body.dataset.exitCode !== undefined, { timeout: 80000 + patience });
  return page.evaluate(() => ({
    code: Number(document.body.dataset.exitCode),
    rows: document.getElementById('end-screen').innerText.split('\n'),
    console: document.getElementById('console').textContent,
  }));
}
