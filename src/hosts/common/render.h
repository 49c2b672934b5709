// Turning the display's contents into pixels, the same way for every host.
#pragma once

#include "platform/display_state.h"

#include <cstdint>

// Text mode's cells are 9x16 pixels.
constexpr int TextCellWidth = 9;
constexpr int TextCellHeight = 16;
constexpr int TextPixelWidth = TextColumns * TextCellWidth; // 720
constexpr int TextPixelHeight = TextRows * TextCellHeight;  // 400

// A 6-bit DAC component as an 8-bit intensity.
constexpr uint8_t DacTo8Bit(uint8_t c) {
  return static_cast<uint8_t>(((c & 63) * 255 + 31) / 63);
}

// 0xAARRGGBB of one of the 16 text colours, as the VGA shows them in text mode.
uint32_t TextColour(int index);

// Part of the picture, from copies of the display's contents, into the whole picture's
// `pixels` (the rest is left as it is).  Graphics: `frame` the 64,000 visible bytes of
// FrameBuffer and `palette` the 768 bytes of DacPalette, through which the pixels
// `x`..`x + width - 1` of rows `y`..`y + height - 1` (of 320x200) are drawn.  Text: `cells` the
// 4,000 bytes of TextScreen, of which the cells of `columns` columns from `firstColumn` in
// `rows` rows from `firstRow` are drawn in 9x16 cells with the 8x16 font (of 720x400);
// blinking characters show when `blinkOn`, the cursor (two scan lines at the bottom of its
// cell) when `cursorOn`.  Pixels are 0xAARRGGBB.
void RenderGraphicsPart(const uint8_t* frame, const uint8_t* palette, int x, int y, int width,
                        int height, uint32_t* pixels);
void RenderTextPart(const uint8_t* cells, int cursorColumn, int cursorRow, bool blinkOn,
                    bool cursorOn, int firstColumn, int firstRow, int columns, int rows,
                    uint32_t* pixels);
