// A sound server of the tests' own: pulseaudio with a null sink, on a socket in a fresh
// folder (never the machine's or another run's), and recordings of what is played into it,
// each sample placed on the machine's clock.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { patience } from './browser.mjs';

export const recordRate = 44100;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const wallMs = () => performance.timeOrigin + performance.now();

export async function soundServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-pulse-'));
  const socket = path.join(dir, 'native');
  const env = { ...process.env, HOME: dir, PULSE_RUNTIME_PATH: dir, PULSE_STATE_PATH: dir };
  delete env.PULSE_SERVER;
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    '-L', `module-null-sink sink_name=intro rate=${recordRate} channels=2`], { env, stdio: 'ignore' });
  const clientEnv = { ...env, PULSE_SERVER: `unix:${socket}` };
  const deadline = Date.now() + patience;
  while (spawnSync('pactl', ['info'], { env: clientEnv, stdio: 'ignore' }).status !== 0) {
    if (Date.now() > deadline || server.exitCode !== null) throw new Error('pulseaudio did not start');
    await sleep(50);
  }
  return {
    server: `unix:${socket}`,
    // Records the null sink until stop(); stop() gives the samples (16-bit stereo at
    // recordRate) and the machine's time of the first, in ms.
    record() {
      const parec = spawn('parec', ['--device=intro.monitor', '--format=s16le', `--rate=${recordRate}`,
        '--channels=2', '--latency-msec=5'], { env: clientEnv, stdio: ['ignore', 'pipe', 'ignore'] });
      const chunks = [];
      let bytes = 0, firstMs = Infinity;
      parec.stdout.on('data', (chunk) => {
        chunks.push(chunk);
        bytes += chunk.length;
        // A chunk comes when its last sample is in, and never before: the earliest arrival
        // less the samples before it is the best estimate of the start.
        firstMs = Math.min(firstMs, wallMs() - (bytes / 4 / recordRate) * 1000);
      });
      return {
        async stop() {
          parec.kill();
          await new Promise((resolve) => parec.on('close', resolve));
          const all = Buffer.concat(chunks);
          const samples = new Int16Array(all.buffer.slice(all.byteOffset, all.byteOffset + (all.length & ~1)));
          return { samples, firstMs };
        },
      };
    },
    async close() {
      server.kill();
      await new Promise((resolve) => (server.exitCode !== null ? resolve() : server.on('close', resolve)));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Debian's firefox-esr over WebDriver BiDi, headless, playing into the sound server at `server`
// without waiting for a click.
export async function launchFirefox(server) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-firefox-'));
  const browser = await puppeteer.launch({
    // `product` for puppeteer-core 22, `browser` from 23 on.
    browser: 'firefox', product: 'firefox', protocol: 'webDriverBiDi', executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true, userDataDir: profile, timeout: patience, protocolTimeout: patience * 4,
    env: { ...process.env, PULSE_SERVER: server },
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
