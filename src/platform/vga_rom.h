// The VGA's own tables, as its ROM holds them (extracted from a VGA BIOS image by
// tools/extract_vga_rom): the character sets of code page 437 and the default palette.
#pragma once

#include <cstdint>

extern const uint8_t VgaFont8x8[256 * 8];        // 8 row bytes per glyph, bit 7 the leftmost pixel
extern const uint8_t VgaFont8x16[256 * 16];      // the text mode's font, 16 rows per glyph
extern const uint8_t VgaDefaultPalette[256 * 3]; // red, green, blue per entry, 0..63
