// The page's costs in headless chromium with a software compositor, beside a floor measured in
// the same run: CPU of the browser's processes over the whole show against a page that only
// puts a 320x200 ImageData on a canvas at 70 Hz, scaled the same way; what the page loads; the
// first frame after the start click; the show's pace against the virtual clock.  The page
// with the hosts' sharp scaler filling the canvas (#scaled) is measured too, as the alternative
// to the browser's pixelated scaling.
//
//   node bench/web/web_page.mjs     (scripts/bench.sh; tests/web's npm packages installed)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, serve, siteCopy, waitForEnd, waitForShowMs } from '../../tests/web/browser.mjs';
import { capture, webSite } from '../../tests/web/native.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
// With --disable-gpu (always given): the compositor in software too.
const software = ['--disable-gpu-compositing'];

// CPU seconds of a process and all its descendants, from /proc.
function treeCpuSeconds(root) {
  const parents = new Map(), cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, t] of cpu) if (inTree(pid)) ticks += t;
  return ticks / 100;
}

async function measureShow(hash = '') {
  const chromium = await launch(software);
  const server = await serve(webSite);
  try {
    const { page } = await openPage(chromium.browser, server.url + hash);
    const pid = chromium.browser.process().pid;
    const cpu0 = treeCpuSeconds(pid), wall0 = performance.now();
    await page.click('#overlay');
    await waitForShowMs(page, 67500);
    await page.keyboard.press('Space');
    const keyMs = Math.floor(await page.evaluate(() => IntroProbe.lastKeyMs()));
    await waitForEnd(page);
    const cpu = treeCpuSeconds(pid) - cpu0, wall = (performance.now() - wall0) / 1000;
    const timing = await page.evaluate(() => ({
      firstFrame: IntroProbe.firstFrameMs() - IntroProbe.startMs(), endMs: IntroProbe.endMs(),
    }));
    const weight = server.served.reduce((sum, file) => sum + file.bytes, 0);
    return { cpu, wall, keyMs, weight, ...timing };
  } finally {
    server.close();
    await chromium.close();
  }
}

async function measureFloor(seconds) {
  const chromium = await launch(software);
  const folder = siteCopy(here, (dir) => fs.copyFileSync(path.join(webSite, 'page.css'), path.join(dir, 'page.css')));
  const server = await serve(folder);
  try {
    const page = await chromium.browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    const pid = chromium.browser.process().pid;
    await page.goto(`${server.url}floor.html`);
    const cpu0 = treeCpuSeconds(pid);
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    return { cpu: treeCpuSeconds(pid) - cpu0 };
  } finally {
    server.close();
    await chromium.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const show = await measureShow();
const floor = await measureFloor(show.wall);
// The alternative: the hosts' sharp scaler filling the canvas at its shown size.
const scaled = await measureShow('#scaled');
// The virtual clock's end of the same run: intro-capture with the key at the same show time.
const traceFile = path.join(os.tmpdir(), `intro-bench-${process.pid}.trace`);
capture(['--key', String(show.keyMs), '--trace', traceFile]);
const lines = fs.readFileSync(traceFile, 'utf8').trim().split('\n');
fs.rmSync(traceFile);
const virtualEnd = Number(lines[lines.length - 1].split('\t')[0]);

const rows = [
  ['CPU (renderer, GPU, browser) over the whole show', `${show.cpu.toFixed(1)} s in ${show.wall.toFixed(1)} s, ${(show.cpu / floor.cpu).toFixed(2)} x the floor's ${floor.cpu.toFixed(1)} s`, 'at most the floor\'s'],
  ['CPU with the sharp scaler in the page instead (#scaled)', `${scaled.cpu.toFixed(1)} s in ${scaled.wall.toFixed(1)} s, ${(scaled.cpu / floor.cpu).toFixed(2)} x the floor's`, '(the alternative)'],
  ['page weight (everything the page loads)', `${(show.weight / 1e6).toFixed(2)} MB`, '≤ 0.6 MB'],
  ['first frame after the start click', `${show.firstFrame.toFixed(0)} ms`, '≤ 100 ms'],
  ['show pace (end-screen time over the virtual clock\'s)', `${(show.endMs / virtualEnd).toFixed(4)} (${show.endMs.toFixed(0)} / ${virtualEnd} ms)`, '≤ 1.001'],
];
console.log('| figure | measured | goal |\n|---|---|---|');
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
