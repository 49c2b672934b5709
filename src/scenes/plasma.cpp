/*
 * Moves colour through a fixed palette by rewriting the whole picture each frame, every row
 * shifted by an offset from two wave tables that must be filled beforehand. A frame is drawn, held
 * if paced, and only then is the key test made, so at least one frame appears.
 */
#include "scenes/plasma.h"

#include "display/services.h"
#include "display/trace.h"
#include "display/video.h"
#include "scenes/wave_tables.h"

void SetRampPalette() {
  for (uint8_t k = 0; k <= 63; ++k) {
    const uint8_t half = k >> 1;
    SetDacEntry(k, half, k, 0);
    SetDacEntry(127 - k, half, k, 0);
    SetDacEntry(128 + k, k, 0, half);
    SetDacEntry(255 - k, k, 0, half);
  }
}

void DrawMirroredRow(uint8_t start, int16_t base, uint16_t row) {
  if (start > 160) return;
  const uint16_t rowStart = static_cast<uint16_t>(row * 320u);
  // At x = 160 the mirrored write lands on column 159 again, so both centre columns end with 160 +
  // base.
  for (uint16_t x = start; x <= 160; ++x) {
    const uint8_t colour = static_cast<uint8_t>(x + base);
    WriteFrameByte(static_cast<uint16_t>(rowStart + x), colour);
    WriteFrameByte(static_cast<uint16_t>(rowStart + 319 - x), colour);
  }
}

namespace {

// The colour offset of row y in frame i (229..512): the wave-table indices stay inside 0..1024.
int16_t PlasmaRowBase(uint16_t frame, uint16_t y) {
  const int wave1 = WaveTable1[960 - frame - y];
  const int wave2 = WaveTable2[frame - y];
  // With wave1 in 122..178 and wave2 in 16..72, the offset stays within 38..113.
  return static_cast<int16_t>(wave1 - wave2 / 3 - 60);
}

void DrawPlasmaFrame(uint16_t frame) {
  for (uint16_t y = 0; y <= 199; ++y) DrawMirroredRow(0, PlasmaRowBase(frame, y), y);
}

} // namespace

void PlasmaScene() {
  SetRampPalette();
  const bool paced = TheHost->PaceAnimation();
  const uint64_t start = TheHost->NowMs();
  uint64_t drawn = 0; // frames drawn so far
  uint16_t i = FirstPlasmaFrame - 1;
  while (true) {
    ++i;
    TraceOp("PlasmaFrame", "%u", i);
    DrawPlasmaFrame(i);
    // Deadlines count from start, so rounding never accumulates: 14, 28, 42 ms, and exactly 1000
    // after 70 frames.
    ++drawn;
    // Paced, the frame stays on screen until the next refresh is due.
    if (paced) TheHost->WaitUntil(start + drawn * 1000 / RefreshHz);
    if (KeyWaiting()) return;
    if (i == LastPlasmaFrame) return;
  }
}
