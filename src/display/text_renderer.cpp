/*
 * Three entry points share one loop, which turns glyph bits into frame-buffer bytes and differs by
 * mode only in what an ink pixel receives. Pixels without ink are left as they were.
 * FetchFontTable must have run since the last PowerOnDisplay, because glyph rows are read through
 * FontTable, which is null until then.
 */
#include "display/text_renderer.h"

#include "display/services.h"
#include "display/trace.h"
#include "display/video.h"

namespace {

enum class InkMode : uint8_t { Add, Sub, Solid };

// Indexed by InkMode, so the order must match the enum.
const char* const ModeNames[] = {"DrawTextAdd", "DrawTextSub", "DrawTextSolid"};

void DrawText(InkMode mode, int16_t x, int16_t y, std::string_view text, uint8_t colour) {
  if (text.size() > 255) text = text.substr(0, 255);
  TraceOp(ModeNames[static_cast<int>(mode)], "%d %d %zu", x, y, text.size());
  if (text.empty()) return;
  // The solid mode starts its cells seven columns further left.
  const uint16_t d = mode == InkMode::Solid ? static_cast<uint16_t>(-7) : 0;
  for (size_t index = 0; index < text.size(); ++index) {
    const uint16_t q = static_cast<uint16_t>(index + 1);
    const uint8_t c = static_cast<uint8_t>(text[index]);
    for (uint16_t r = 0; r <= 7; ++r) {
      const uint8_t g = FontTable[8 * c + r];
      // All of it in 16-bit arithmetic: the row start and every sum wrap modulo 65,536.
      const uint16_t rowStart = static_cast<uint16_t>(static_cast<uint16_t>(y + r) * 320u);
      // With x = 0 and y = 0 the first character starts at offset 8; in solid mode 8 + 65529 =
      // 65537 wraps to 1.
      const uint16_t cellStart = static_cast<uint16_t>(rowStart + 8 * q + x + d);
      for (uint16_t k = 0; k <= 7; ++k) {
        if (((g << k) & 0x80) == 0) continue;
        const uint16_t offset = static_cast<uint16_t>(cellStart + k);
        switch (mode) {
        case InkMode::Add:
          // The cast wraps the sum: index 200 becomes 265 - 256 = 9, and subtracting 65 from 9
          // gives 200 again.
          WriteFrameByte(offset, static_cast<uint8_t>(ReadFrameByte(offset) + TextShift));
          break;
        case InkMode::Sub:
          WriteFrameByte(offset, static_cast<uint8_t>(ReadFrameByte(offset) - TextShift));
          break;
        case InkMode::Solid:
          WriteFrameByte(offset, colour);
          break;
        }
      }
    }
    // Blank glyphs wait too, so typing time depends only on the text's length.
    WaitMs(CharacterWaitMs);
  }
}

} // namespace

void DrawTextAdd(int16_t x, int16_t y, std::string_view text) {
  DrawText(InkMode::Add, x, y, text, 0);
}

void DrawTextSub(int16_t x, int16_t y, std::string_view text) {
  DrawText(InkMode::Sub, x, y, text, 0);
}

void DrawTextSolid(int16_t x, int16_t y, std::string_view text, uint8_t colour) {
  DrawText(InkMode::Solid, x, y, text, colour);
}
