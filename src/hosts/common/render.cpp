/*
 * Converts copies of the display's contents into opaque pixels, with one routine for graphics and
 * one for text. Both write only the requested part but address it within the whole picture, so the
 * buffer must have room for all of it. Nothing is clipped: the caller keeps the part within
 * bounds.
 */
#include "hosts/common/render.h"

#include "platform/display_state.h"
#include "platform/vga_rom.h"

uint32_t TextColour(int index) {
  const uint8_t* rgb = VgaDefaultPalette + (index & 15) * 3;
  return 0xFF000000u | (uint32_t{DacTo8Bit(rgb[0])} << 16) | (uint32_t{DacTo8Bit(rgb[1])} << 8) |
         DacTo8Bit(rgb[2]);
}

void RenderGraphicsPart(const uint8_t* frame, const uint8_t* palette, int x, int y, int width,
                        int height, uint32_t* pixels) {
  // Converting the palette once per call leaves a single lookup per pixel, however small the part.
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = palette + i * 3;
    colours[i] = 0xFF000000u | (uint32_t{DacTo8Bit(c[0])} << 16) |
                 (uint32_t{DacTo8Bit(c[1])} << 8) | DacTo8Bit(c[2]);
  }
  for (int row = y; row < y + height; ++row) {
    const uint8_t* in = frame + row * ScreenWidth;
    uint32_t* out = pixels + row * ScreenWidth;
    for (int column = x; column < x + width; ++column) out[column] = colours[in[column]];
  }
}

void RenderTextPart(const uint8_t* cells, int cursorColumn, int cursorRow, bool blinkOn,
                    bool cursorOn, int firstColumn, int firstRow, int columns, int rows,
                    uint32_t* pixels) {
  int cursorCell = cursorRow * TextColumns + cursorColumn;
  for (int row = firstRow; row < firstRow + rows; ++row) {
    for (int column = firstColumn; column < firstColumn + columns; ++column) {
      int cell = row * TextColumns + column;
      uint8_t ch = cells[cell * 2];
      uint8_t attr = cells[cell * 2 + 1];
      uint32_t fg = TextColour(attr & 15);
      // Bit 7 is blink, so the background has three bits: 0x9E is colour 14 on 1, blinking.
      uint32_t bg = TextColour((attr >> 4) & 7);
      bool hidden = (attr & 0x80) && !blinkOn;
      const uint8_t* glyph = VgaFont8x16 + ch * 16;
      // Line-drawing characters carry their eighth column into the ninth.
      bool extend = ch >= 0xC0 && ch <= 0xDF;
      for (int y = 0; y < 16; ++y) {
        uint8_t bits = hidden ? 0 : glyph[y];
        // Applied after the blink, so the cursor still shows on a hidden character.
        if (cursorOn && cell == cursorCell && y >= 14) bits = 0xFF;
        uint32_t* out =
            pixels + (row * TextCellHeight + y) * TextPixelWidth + column * TextCellWidth;
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
        // The cursor needs its own test here, since outside 0xC0 to 0xDF the eighth column is not
        // carried over.
        bool ninth = (extend && (bits & 1)) || (cursorOn && cell == cursorCell && y >= 14);
        out[8] = ninth ? fg : bg;
      }
    }
  }
}
