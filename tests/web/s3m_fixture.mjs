// Small Scream Tracker 3 modules for the tests, made in code: one pattern (64 empty rows) at
// byte 4,096, optionally one instrument at byte 512, in a file of 12,288 bytes.
//
//   channels     the 32 channel settings (255: no channel), missing ones 255
//   orders       how many orders the header counts (the first plays pattern 0, the rest end)
//   patterns     how many patterns the header counts (all but the first empty)
//   instrument   {type, magic}: the instrument's type byte and the four bytes at its 76
//   patternAt    where the first pattern's place says it is, in 16-byte units
export function s3mModule({channels = [0, 1, 2, 3], orders = 2, patterns = 1, instrument,
                           patternAt = 0x100} = {}) {
  const m = Buffer.alloc(0x3000);
  m.write('test', 0);
  m[28] = 0x1a;
  m[29] = 16;
  m.writeUInt16LE(orders, 32);
  m.writeUInt16LE(instrument ? 1 : 0, 34);
  m.writeUInt16LE(patterns, 36);
  m.writeUInt16LE(0x1320, 40);
  m.writeUInt16LE(2, 42);
  m.write('SCRM', 44);
  m[48] = 64;  // global volume
  m[49] = 6;   // speed
  m[50] = 125; // tempo
  m[51] = 0xb0;
  for (let i = 0; i < 32; ++i) m[64 + i] = channels[i] ?? 255;
  m.fill(255, 96, 96 + orders);
  m[96] = 0;
  let at = 96 + orders;
  if (instrument) {
    m.writeUInt16LE(0x20, at);
    at += 2;
    m[0x200] = instrument.type;
    m.write(instrument.magic ?? '', 0x200 + 76);
  }
  m.writeUInt16LE(patternAt, at);
  m.writeUInt16LE(66, 0x1000); // the packed pattern's length: itself and 64 row ends
  return m;
}
