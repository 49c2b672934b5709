// Turning the display's contents into pixels, the same way for every host.
#pragma once

#include <cstdint>

constexpr int TextPixelWidth = 720;  // 80 cells of 9 pixels
constexpr int TextPixelHeight = 400; // 25 cells of 16 pixels

// A 6-bit DAC component as an 8-bit intensity.
constexpr uint8_t DacTo8Bit(uint8_t c) {
  return static_cast<uint8_t>(((c & 63) * 255 + 31) / 63);
}

// 0xAARRGGBB of one of the 16 text colours, as the VGA shows them in text mode.
uint32_t TextColour(int index);

// FrameBuffer through DacPalette, 320x200 pixels of 0xAARRGGBB.
void RenderGraphics(uint32_t* pixels);
// TextScreen in 9x16 cells with the 8x16 font, 720x400 pixels of 0xAARRGGBB.  Blinking
// characters show when `blinkOn`; the cursor (two scan lines at the bottom of its cell) shows
// when `cursorOn`.
void RenderText(uint32_t* pixels, bool blinkOn, bool cursorOn);

// The same from copies of the display's contents: `frame` the 64,000 visible bytes of
// FrameBuffer, `palette` the 768 bytes of DacPalette, `cells` the 4,000 bytes of TextScreen.
void RenderGraphicsFrom(const uint8_t* frame, const uint8_t* palette, uint32_t* pixels);
void RenderTextFrom(const uint8_t* cells, int cursorColumn, int cursorRow, bool blinkOn,
                    bool cursorOn, uint32_t* pixels);

// The same for part of the picture only, into the whole picture's `pixels` (the rest is left as
// it is): the graphics pixels `x`..`x + width - 1` of rows `y`..`y + height - 1`, and the text
// cells of `columns` columns from `firstColumn` in `rows` rows from `firstRow`.
void RenderGraphicsPart(const uint8_t* frame, const uint8_t* palette, int x, int y, int width,
                        int height, uint32_t* pixels);
void RenderTextPart(const uint8_t* cells, int cursorColumn, int cursorRow, bool blinkOn,
                    bool cursorOn, int firstColumn, int firstRow, int columns, int rows,
                    uint32_t* pixels);
