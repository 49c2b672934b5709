// The page's costs in headless chromium with a software compositor, beside floors measured in
// the same run: CPU of the browser's processes over the whole show against a page that only
// puts a 320x200 ImageData on a canvas at 70 Hz, scaled the same way (floor.html), and at the
// closing note against an animation loop that draws nothing (idle.html); what the page loads;
// the first frame after the start click; the show's pace against the virtual clock.  The page
// with the hosts' sharp scaler filling the canvas (#scaled) is measured too, as the alternative
// to the browser's pixelated scaling.  The results go to stdout as a Markdown section, progress
// to stderr.
//
//   node bench/web/web_page.mjs     (scripts/bench.sh; tests/web's npm packages installed)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, serve, siteCopy, waitForEnd } from '../../tests/web/browser.mjs';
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

// Waits in the page until the show's clock reads `ms`, looking at it seldom (the tests' wait
// looks every 5 ms, which the browser's CPU would count).
const sleepUntilShowMs = (page, ms) => page.evaluate((t) => new Promise((resolve) => {
  const look = () => {
    const left = t - IntroProbe.showClock();
    if (left <= 0) resolve();
    else setTimeout(look, Math.max(2, Math.min(1000, left - 20)));
  };
  look();
}), ms);

async function measureShow(hash = '') {
  const chromium = await launch(software);
  const server = await serve(webSite);
  try {
    const { page } = await openPage(chromium.browser, server.url + hash);
    const pid = chromium.browser.process().pid;
    const cpu0 = treeCpuSeconds(pid), wall0 = performance.now();
    await page.click('#overlay');
    await sleepUntilShowMs(page, 67500);
    await page.keyboard.press('Space');
    const keyMs = Math.floor(await page.evaluate(() => IntroProbe.lastKeyMs()));
    await waitForEnd(page);
    const cpu = treeCpuSeconds(pid) - cpu0, wall = (performance.now() - wall0) / 1000;
    const timing = await page.evaluate(() => ({
      firstFrame: IntroProbe.firstFrameMs() - IntroProbe.startMs(), endMs: IntroProbe.endMs(),
    }));
    const weight = server.served.reduce((sum, file) => sum + file.bytes, 0);
    return { cpu, wall, keyMs, weight, served: server.served, ...timing };
  } finally {
    server.close();
    await chromium.close();
  }
}

// CPU of a page in the same browser set-up for `seconds`: one of this folder's floor pages.
async function measureFloor(seconds, name = 'floor.html') {
  const chromium = await launch(software);
  const folder = siteCopy(here, (dir) => fs.copyFileSync(path.join(webSite, 'page.css'), path.join(dir, 'page.css')));
  const server = await serve(folder);
  try {
    const page = await chromium.browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    const pid = chromium.browser.process().pid;
    await page.goto(`${server.url}${name}`);
    const cpu0 = treeCpuSeconds(pid);
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    return { cpu: treeCpuSeconds(pid) - cpu0 };
  } finally {
    server.close();
    await chromium.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// CPU of the page for `seconds` at the closing note (a still picture but for the note's blink,
// the music playing on).
async function measureStill(seconds) {
  const chromium = await launch(software);
  const server = await serve(webSite);
  try {
    const { page } = await openPage(chromium.browser, server.url);
    const pid = chromium.browser.process().pid;
    await page.click('#overlay');
    await sleepUntilShowMs(page, stillFromMs);
    const cpu0 = treeCpuSeconds(pid), show0 = await page.evaluate(() => IntroProbe.showClock());
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const cpu = treeCpuSeconds(pid) - cpu0;
    const shown = (await page.evaluate(() => IntroProbe.showClock())) - show0;
    return { cpu, shown };
  } finally {
    server.close();
    await chromium.close();
  }
}

// The closing note waits for a key from about 68 s into the show.
const stillFromMs = 69000, stillSeconds = 15;
const percent = (cpu, seconds) => `${((100 * cpu) / seconds).toFixed(1)} %`;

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

const still = await measureStill(stillSeconds);
const idle = await measureFloor(stillSeconds, 'idle.html');
console.error(`the still: ${still.cpu.toFixed(2)} s, the idle loop ${idle.cpu.toFixed(2)} s`);

const kB = (name) => Math.round(show.served.filter((f) => f.name.startsWith(name)).reduce((sum, f) => sum + f.bytes, 0) / 1000);
console.log(`## The page (web build)

\`node bench/web/web_page.mjs\` (run by \`scripts/bench.sh\`, after \`scripts/web.sh --no-serve\`):
headless chromium with a software compositor, the show mixing its music with libxmp compiled to
WebAssembly as it plays. CPU is the browser's processes' (renderer, GPU, browser, audio) from
/proc. The whole show runs from the start click to the end screen (Space at the closing note),
beside the floor: a page that only puts a new 320×200 ImageData on a canvas at 70 Hz, scaled
the same way, for as long, in the same run. The closing note (a still picture but for its blink,
the music playing on) is measured for ${stillSeconds} s from ${stillFromMs / 1000} s into the show, beside an
animation loop that draws nothing, for as long, in the same run. The show's pace is its time at
the end screen over the virtual clock's (\`intro-capture\` with the key at the same moment).
`);
const rows = [
  ['CPU over the whole show, the mixing included', `${show.cpu.toFixed(1)} s in ${show.wall.toFixed(1)} s`, `${floor.cpu.toFixed(1)} s (70 Hz ImageData)`, (show.cpu / floor.cpu).toFixed(2), '≤ 1.00'],
  ['CPU with the sharp scaler in the page instead (#scaled)', `${scaled.cpu.toFixed(1)} s in ${scaled.wall.toFixed(1)} s`, `${floor.cpu.toFixed(1)} s (70 Hz ImageData)`, (scaled.cpu / floor.cpu).toFixed(2), '(the alternative)'],
  ['CPU at the closing note, a still picture', `${percent(still.cpu, stillSeconds)} of a core`, `${percent(idle.cpu, stillSeconds)} (an empty animation loop)`, (still.cpu / idle.cpu).toFixed(2), '≤ 1.00'],
  ['page weight (everything the page loads)', `${(show.weight / 1e6).toFixed(2)} MB (intro.wasm ${kB('intro.wasm')} kB, intro.js ${kB('intro.js')} kB, music.dat ${kB('music.dat')} kB)`, '', '', '≤ 0.6 MB'],
  ['first frame after the start click', `${show.firstFrame.toFixed(0)} ms`, '', '', '≤ 100 ms'],
  ['show pace (end-screen time over the virtual clock\'s)', `${(show.endMs / virtualEnd).toFixed(4)} (${show.endMs.toFixed(0)} / ${virtualEnd} ms)`, '', '', '≤ 1.001'],
];
console.log('| figure | measured | reference, same run | ratio | goal |\n|---|---|---|---|---|');
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
