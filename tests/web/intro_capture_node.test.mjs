// intro-capture.js under node against the native intro-capture: the same run must give the same
// dumps, trace, standard output and exit code, byte for byte.
//
// INTRO_BUILD_DIR and INTRO_WEB_BUILD_DIR name the native and the web build (default: build/ and
// build-web/ in the source tree); scripts/web.sh --test sets both.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {existsSync, readFileSync} from 'node:fs';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {s3mModule} from './s3m_fixture.mjs';

const sourceDir = fileURLToPath(new URL('../..', import.meta.url));
const nativeBuild = process.env.INTRO_BUILD_DIR || path.join(sourceDir, 'build');
const webBuild = process.env.INTRO_WEB_BUILD_DIR || path.join(sourceDir, 'build-web');
const nativeCapture = path.join(nativeBuild, 'intro-capture');
const nodeCapture = path.join(webBuild, 'intro-capture.js');
const dataFiles = ['LOGO.GFX', 'intro.pal', 'music.dat'];

// A run takes about a second natively and two under node; the limit only catches a hang, and
// grows on a machine with few cores and for a native build under the sanitizers.
const sanitized = (() => {
  try {
    return /^INTRO_SANITIZE:STRING=.+$/m.test(
        readFileSync(path.join(nativeBuild, 'CMakeCache.txt'), 'utf8'));
  } catch {
    return false;
  }
})();
const runLimitMs =
    60000 * Math.max(1, 8 / os.availableParallelism()) * (sanitized ? 10 : 1);

// Runs `command args` in `cwd` until it exits; resolves to its exit code and output.
function run(command, args, cwd, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, {cwd, env, stdio: ['ignore', 'pipe', 'pipe']});
    const stdout = [], stderr = [];
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    const limit = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(command)} ${args.join(' ')}: still running after ${
          runLimitMs / 1000} s`));
    }, runLimitMs);
    child.on('error', (error) => {
      clearTimeout(limit);
      reject(error);
    });
    child.on('close', (code, signal) => {
      clearTimeout(limit);
      resolve({
        code: signal ? `signal ${signal}` : code,
        stdout: Buffer.concat(stdout),
        stderr: Buffer.concat(stderr),
      });
    });
  });
}

// A working directory with the data files, but for those left out; music.dat cut to its first
// `musicBytes` bytes, or replaced by `music`, when that is given.
async function dataDirectory(parent, name, {leaveOut = [], musicBytes, music} = {}) {
  const dir = path.join(parent, name);
  await fs.mkdir(dir);
  for (const file of dataFiles) {
    if (leaveOut.includes(file)) continue;
    let bytes = await fs.readFile(path.join(sourceDir, 'data', file));
    if (file === 'music.dat' && musicBytes !== undefined) bytes = bytes.subarray(0, musicBytes);
    if (file === 'music.dat' && music) bytes = music;
    await fs.writeFile(path.join(dir, file), bytes);
  }
  return dir;
}

// The environment of a run: the caller's, without the settings that change the show.
function runEnvironment(extra = {}) {
  const env = {...process.env, ...extra};
  for (const name of ['MIDAS', 'INTRO_PLASMA'])
    if (!(name in extra)) delete env[name];
  return env;
}

async function withTemporaryDirectory(body) {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'intro-web-'));
  try {
    return await body(dir);
  } finally {
    await fs.rm(dir, {recursive: true, force: true});
  }
}

function builds() {
  assert.ok(existsSync(nativeCapture), `no native intro-capture at ${nativeCapture}`);
  assert.ok(existsSync(nodeCapture), `no intro-capture.js at ${nodeCapture}`);
}

// Where two files first differ, for the message.
function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; ++i)
    if (a[i] !== b[i]) return `byte ${i}: ${a[i]} natively, ${b[i]} under node`;
  return `${a.length} bytes natively, ${b.length} under node`;
}

// The show's closing note waits for a key from about 68 s on; the plasma runs from about 3 s to
// 12.8 s.  The show reads its options from its second argument on.
const scenarios = [
  {name: 'a key at the closing note', args: ['--key', '70000'], code: 0,
   trace: '70047\tEndProgram\t0'},
  {name: 'a key mid-plasma', args: ['--key', '10000'], code: 0, trace: '\tEndProgram\t0'},
  {name: 'a break', args: ['--break', '20000'], code: 255, trace: '\tEndProgram\t255'},
  {name: '-s5', args: ['--key', '70000', '--', '-s5', '-s5'], code: 0, trace: ' Device=5\n'},
  {name: '-s5 from the environment', args: ['--key', '70000'], env: {MIDAS: '-s5'}, code: 0,
   trace: ' Device=5\n'},
  {name: 'the plasma unpaced', args: ['--plasma', 'free', '--key', '70000'], code: 0,
   trace: '\tEndProgram\t0'},
  {name: 'a time limit', args: ['--until', '30000'], code: 124, trace: '\tSweepToBlack\t'},
  {name: 'a missing LOGO.GFX', args: [], data: {leaveOut: ['LOGO.GFX']}, code: 2,
   trace: '\tLoadLogoImage\tLOGO.GFX\n'},
  // The web build's module player judges a module as libxmp does: music.dat's ten orders name
  // patterns 0 to 9, which end at byte 11,324; its samples follow.
  {name: 'a module cut in its patterns', args: [], data: {musicBytes: 11323}, code: 0,
   trace: 'MIDAS Error: Invalid module file'},
  {name: 'a module cut in its samples', args: ['--key', '70000'], data: {musicBytes: 11324},
   code: 0, trace: '\tSoundPlayModule\tFormat=MOD Channels=4\n'},
  // S3Ms: the channels counted up to the last one set (a disabled or FM channel counts), and
  // the header's tables checked as libxmp checks them.  The first second is enough.
  ...[
    {name: 'a channel after a gap', module: {channels: [0, 1, 2, 3, 255, 255, 10]},
     trace: 'Format=S3M Channels=7\n'},
    {name: 'disabled and FM channels', module: {channels: [0, 1, 16, 0x83, 0x84]},
     trace: 'Format=S3M Channels=5\n'},
    {name: 'a sample instrument', module: {instrument: {type: 1, magic: 'SCRS'}},
     trace: 'Format=S3M Channels=4\n'},
    {name: 'a sample instrument without its tag', module: {instrument: {type: 1, magic: 'SCRI'}},
     trace: 'MIDAS Error: Invalid module file'},
    {name: 'an FM instrument', module: {instrument: {type: 8, magic: 'SCRI'}},
     trace: 'Format=S3M Channels=4\n'},
    {name: 'an FM instrument without its tag', module: {instrument: {type: 2, magic: 'SCRS'}},
     trace: 'MIDAS Error: Invalid module file'},
    {name: '255 orders', module: {orders: 255}, trace: 'Format=S3M Channels=4\n'},
    {name: '256 orders', module: {orders: 256}, trace: 'MIDAS Error: Invalid module file'},
    {name: '256 patterns', module: {patterns: 256}, trace: 'MIDAS Error: Invalid module file'},
    {name: 'a pattern past the end', module: {patternAt: 0x400},
     trace: 'MIDAS Error: Invalid module file'},
  ].map(({name, module, trace}) => ({
          name: `an S3M: ${name}`,
          args: ['--until', '1000'],
          data: {music: s3mModule(module)},
          code: trace.startsWith('MIDAS') ? 0 : 124,
          trace,
        })),
];

for (const scenario of scenarios) {
  test(`node and native intro-capture agree: ${scenario.name}`, {timeout: 3 * runLimitMs},
       async () => {
         builds();
         await withTemporaryDirectory(async (tmp) => {
           // The same relative names in both runs, so that even the messages may be compared.
           const args = ['--out', 'dumps', '--dump-every', '20', '--dump-format', 'vga', '--trace',
                         'trace.txt', ...scenario.args];
           const env = runEnvironment(scenario.env);
           const nativeDir = await dataDirectory(tmp, 'native', scenario.data);
           const nodeDir = await dataDirectory(tmp, 'node', scenario.data);
           const [native, node] = await Promise.all([
             run(nativeCapture, args, nativeDir, env),
             run(process.execPath, [nodeCapture, ...args], nodeDir, env),
           ]);

           assert.equal(native.code, scenario.code, `native exit code; stderr: ${native.stderr}`);
           assert.equal(node.code, native.code, `exit code under node; stderr: ${node.stderr}`);
           assert.equal(node.stdout.toString('latin1'), native.stdout.toString('latin1'));
           assert.equal(node.stderr.toString(), native.stderr.toString());

           const nativeTrace = await fs.readFile(path.join(nativeDir, 'trace.txt'));
           const nodeTrace = await fs.readFile(path.join(nodeDir, 'trace.txt'));
           assert.ok(nativeTrace.toString().includes(scenario.trace),
                     `the native trace has no ${JSON.stringify(scenario.trace)}`);
           assert.ok(nodeTrace.equals(nativeTrace),
                     `the traces differ at ${firstDifference(nativeTrace, nodeTrace)}`);

           const nativeDumps = (await fs.readdir(path.join(nativeDir, 'dumps'))).sort();
           const nodeDumps = (await fs.readdir(path.join(nodeDir, 'dumps'))).sort();
           assert.ok(nativeDumps.includes('exit.vga'), 'no final dump natively');
           assert.deepEqual(nodeDumps, nativeDumps, 'the dumps written');
           for (const name of nativeDumps) {
             const a = await fs.readFile(path.join(nativeDir, 'dumps', name));
             const b = await fs.readFile(path.join(nodeDir, 'dumps', name));
             assert.ok(a.equals(b), `dump ${name} differs at ${firstDifference(a, b)}`);
           }
         });
       });
}

// The music as WAV, mixed by the same module library built for WebAssembly: the same bytes for
// every shape of the sound options (rate, 8 bits, mono, the tempo effects, the silent device).
// Eight seconds are enough to reach the module's first notes and a few patterns.
const soundRows = [
  {name: 'the defaults', options: []},
  {name: '-m22050 -om', options: ['-m22050', '-om']},
  {name: '-o8', options: ['-o8']},
  {name: '-m11025 -o8m', options: ['-m11025', '-o8m']},
  {name: '-o8m -os1', options: ['-o8m', '-os1']},
  {name: 'the lowest rate, -m4000', options: ['-m4000']},
  {name: 'past the highest rate, -m65535', options: ['-m65535']},
  {name: '-t', options: ['-t']},
  {name: 'the silent device, -s5', options: ['-s5']},
  {name: 'from the environment', options: [], env: {MIDAS: '-m8000 -o8m'}},
];

test('node and native intro-capture write the same WAV', {timeout: 3 * runLimitMs}, async (t) => {
  builds();
  for (const row of soundRows) {
    await t.test(row.name, async () => {
      await withTemporaryDirectory(async (tmp) => {
        const args = ['--wav', 'music.wav', '--until', '8000', '--', ...row.options];
        const env = runEnvironment(row.env);
        const nativeDir = await dataDirectory(tmp, 'native');
        const nodeDir = await dataDirectory(tmp, 'node');
        const [native, node] = await Promise.all([
          run(nativeCapture, args, nativeDir, env),
          run(process.execPath, [nodeCapture, ...args], nodeDir, env),
        ]);
        assert.equal(native.code, 124, `native exit code; stderr: ${native.stderr}`);
        assert.equal(node.code, native.code, `exit code under node; stderr: ${node.stderr}`);
        const a = await fs.readFile(path.join(nativeDir, 'music.wav'));
        const b = await fs.readFile(path.join(nodeDir, 'music.wav'));
        assert.ok(a.length > 44 + 8000, `a native WAV of only ${a.length} bytes`);
        assert.ok(a.equals(b), `the WAVs differ at ${firstDifference(a, b)}`);
      });
    });
  }
});

// What this build cannot write is refused before the run, with one line and a usage error, and
// nothing is made.
const refusals = [
  {name: 'pictures as PNG (the default format)', args: ['--out', 'dumps', '--dump-at', '100'],
   message: /^intro-capture: PNG pictures are not written in this build: dump with --dump-format vga\n$/},
  {name: 'pictures as PNG, asked for', args: ['--dump-format', 'png', '--out', 'dumps'],
   message: /^intro-capture: PNG pictures are not written in this build/},
  {name: 'pictures as PNG after a flag', args: ['--quiet', '--out', 'dumps'],
   message: /^intro-capture: PNG pictures are not written in this build/},
  {name: 'the last format counts', args: ['--dump-format', 'vga', '--dump-format', 'both', '--out', 'dumps'],
   message: /^intro-capture: PNG pictures are not written in this build/},
  {name: 'a video', args: ['--video', 'show.mp4'],
   message: /^intro-capture: --video: videos are not recorded in this build\n$/},
];

test('intro-capture.js refuses what it cannot write', {timeout: 3 * runLimitMs}, async (t) => {
  builds();
  for (const refusal of refusals) {
    await t.test(refusal.name, async () => {
      await withTemporaryDirectory(async (tmp) => {
        const dir = await dataDirectory(tmp, 'run');
        const result = await run(process.execPath, [nodeCapture, ...refusal.args], dir,
                                 runEnvironment());
        assert.equal(result.code, 64);
        assert.match(result.stderr.toString(), refusal.message);
        assert.equal(result.stdout.length, 0);
        assert.deepEqual((await fs.readdir(dir)).sort(), [...dataFiles].sort());
      });
    });
  }
});

// Files as the native build makes them: with the umask's modes, and /dev/stdout written into
// the pipe it is.
test('intro-capture.js writes files and pipes as the native build does', {timeout: 3 * runLimitMs},
     async () => {
       builds();
       await withTemporaryDirectory(async (tmp) => {
         const args = ['--until', '1000', '--out', 'dumps', '--dump-format', 'vga', '--trace',
                       '/dev/stdout', '--dump-at', '500'];
         const nativeDir = await dataDirectory(tmp, 'native');
         const nodeDir = await dataDirectory(tmp, 'node');
         const [native, node] = await Promise.all([
           run(nativeCapture, args, nativeDir, runEnvironment()),
           run(process.execPath, [nodeCapture, ...args], nodeDir, runEnvironment()),
         ]);
         assert.equal(native.code, 124, `native stderr: ${native.stderr}`);
         assert.equal(node.code, native.code, `stderr under node: ${node.stderr}`);
         assert.ok(native.stdout.toString().includes('\tSetGraphicsMode\t'));
         assert.ok(node.stdout.equals(native.stdout), 'the trace in the pipe differs');
         for (const name of ['500.vga', 'exit.vga']) {
           const nativeMode = (await fs.stat(path.join(nativeDir, 'dumps', name))).mode & 0o777;
           const nodeMode = (await fs.stat(path.join(nodeDir, 'dumps', name))).mode & 0o777;
           assert.equal(nodeMode.toString(8), nativeMode.toString(8), `the mode of ${name}`);
         }
       });
     });
