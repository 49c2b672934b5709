// The native intro-capture as the page's tests compare with it: end screens and pictures from
// its state dumps (.vga: mode, frame buffer, palette, text screen, cursor).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const nativeBuild = path.resolve(repo, process.env.INTRO_BUILD_DIR ?? 'build');
export const webSite = path.join(path.resolve(repo, process.env.INTRO_WEB_BUILD_DIR ?? 'build-web'), 'site');
export const dataDir = path.join(repo, 'data');

// Runs intro-capture in `cwd` (default: the data files) with `options` before `--` and the
// show's arguments after it; returns the dumps it wrote, by name.
export function capture(options, showArgs = [], { cwd = dataDir } = {}) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-native-'));
  const run = spawnSync(path.join(nativeBuild, 'intro-capture'),
    ['--out', out, '--dump-format', 'vga', ...options, '--', ...showArgs], { cwd, encoding: 'utf8' });
  const dumps = {};
  for (const name of fs.readdirSync(out)) dumps[name.replace(/\.vga$/, '')] = fs.readFileSync(path.join(out, name));
  fs.rmSync(out, { recursive: true, force: true });
  return { code: run.status, stdout: run.stdout, dumps };
}

const FrameBytes = 65536, PaletteBytes = 768;
const TextOffset = 1 + FrameBytes + PaletteBytes;

// Code page 437 as Unicode: the control codes as their graphic symbols, 0 as a space and
// 0xFF as a no-break space.
const low = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';
const high = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
export const cp437 = (c) => (c < 32 ? low[c] : c === 0x7f ? '⌂' : c < 128 ? String.fromCharCode(c) : high[c - 128]);

// The 16 text colours as the VGA shows them.
const textColours = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];

// The text screen of a dump: 25 rows of 80 cells, each its character and its colours.
export function textCells(dump) {
  const rows = [];
  for (let r = 0; r < 25; ++r) {
    const row = [];
    for (let c = 0; c < 80; ++c) {
      const at = TextOffset + (r * 80 + c) * 2;
      const attribute = dump[at + 1];
      row.push({ char: cp437(dump[at]), fg: textColours[attribute & 15], bg: textColours[(attribute >> 4) & 7] });
    }
    rows.push(row);
  }
  return rows;
}

export const rowText = (row) => row.map((cell) => cell.char).join('').replace(/ +$/, '');

// The graphics picture of a dump: 320x200 RGBA bytes through its palette.
export function picture(dump) {
  const rgba = new Uint8Array(320 * 200 * 4);
  const dac = (c) => Math.floor(((c & 63) * 255 + 31) / 63);
  for (let i = 0; i < 320 * 200; ++i) {
    const index = dump[1 + i];
    const p = 1 + FrameBytes + index * 3;
    rgba.set([dac(dump[p]), dac(dump[p + 1]), dac(dump[p + 2]), 255], i * 4);
  }
  return rgba;
}
