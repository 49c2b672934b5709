// Pictures of pixels for the terminal, made from the display's own palette indices: an indexed
// PNG for kitty's graphics protocol, and sixels whose colour registers are the palette.  Both
// scale by whole multiples (a source pixel becomes a square of scale x scale), so the picture
// stays as sharp as the VGA's.
#pragma once

#include "hosts/common/plain_text.h"

#include <cstdint>
#include <string>

// A picture of palette indices and the colour of each index (0xRRGGBB).
struct IndexedPicture {
  const uint8_t* Pixels = nullptr; // Width x Height indices, row by row
  int Width = 0;
  int Height = 0;
  const uint32_t* Colours = nullptr; // 256 entries
};

// The largest whole multiple, at most `most`, at which `width` x `height` fits in `roomWidth` x
// `roomHeight`; 0 when not even the picture itself fits.
int WholeMultiple(int width, int height, int roomWidth, int roomHeight, int most);

// `picture` scaled by `scale` as an 8-bit indexed PNG, appended to `out`.
void AppendIndexedPng(const IndexedPicture& picture, int scale, std::string& out);

// The kitty graphics commands that transmit `png` as image `id` and place it at the cursor over
// `columns` x `rows` cells (the terminal scales it to them) without moving the cursor, then
// delete image `previous` (0: none).  The new picture is up before the old one goes, so the
// screen is never empty between them.  In chunks of 4096 base64 characters, no replies.
void AppendKittyImage(const std::string& png, unsigned id, int columns, int rows, unsigned previous,
                      std::string& out);

// A sixel image of the rows [firstRow, endRow) of `picture` scaled by `scale` (rows of the
// scaled picture), drawn at the cursor.  The colour registers are the palette entries the rows
// use.
void AppendSixels(const IndexedPicture& picture, int scale, int firstRow, int endRow,
                  std::string& out);
