// Turning the display's pictures into terminal output: kitty graphics and sixels from the
// display's own palette indices (pixel_frames.h), block symbols in 24-bit colour worked out here
// (each cell from the means of its four quadrants), in 256 colours the same cells in the nearest
// of the 240 standard colours, in 16 colours with libchafa.
//
// The picture (320x200 in graphics mode, 720x400 in text mode) is shown at the VGA's 4:3 shape,
// allowing for the shape of the terminal's cells, as large as the terminal allows and centred.
// What a snapshot lists as changed is all that is drawn again: kitty gets the whole picture
// anew (a whole multiple of it, which the terminal scales to the picture's cells), sixels the
// cell rows that changed, symbols the cells.
#pragma once

#include "hosts/common/frame_snapshot.h"
#include "hosts/terminal/pixel_frames.h"
#include "platform/display_state.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TerminalGraphics : uint8_t { Kitty, Sixels, Symbols, Colours256, Colours16 };

// "kitty", "sixels", "symbols", "256", "16"; the names INTRO_TERMINAL takes.
const char* TerminalGraphicsName(TerminalGraphics graphics);
bool ParseTerminalGraphics(const char* name, TerminalGraphics& graphics);
inline bool PixelGraphics(TerminalGraphics graphics) {
  return graphics == TerminalGraphics::Kitty || graphics == TerminalGraphics::Sixels;
}

// The terminal's size: its cells, and each cell's size in pixels (0 when unknown).
struct TerminalSize {
  int Columns = 80;
  int Rows = 24;
  int CellWidth = 0;
  int CellHeight = 0;
};

// Where the picture goes, in cells from the top-left corner (0-based).
struct PictureCells {
  int Column = 0;
  int Row = 0;
  int Width = 0;
  int Height = 0;
};

// Whether a cell's size in pixels is one a real terminal has: 4 to 64 pixels wide, 8 to 128
// tall.  Figures outside that (from the terminal's answers or the kernel's window size) are
// taken as unknown, and pictures of pixels are not made for them.
bool PlausibleCell(int width, int height);
// The most a picture of pixels may have: pixels on each side, pixels in all, and bytes in one
// frame.  Past those the painter draws symbols instead.
constexpr int MostPictureSide = 4096;
constexpr long MostPicturePixels = 4096L * 2304;
constexpr size_t MostFrameBytes = 32u << 20;
// The most cells a picture may span; a larger terminal gets the picture in this much of it.
constexpr int MostColumns = 1024, MostRows = 512;

// The largest area of whole cells whose shape is nearest 4:3 given the cells' pixel size
// (cells twice as tall as wide when unknown), centred in `size`.  `reserveLastRow` keeps the
// bottom row free (pictures of pixels there would scroll the screen).  Empty when the terminal
// has no room at all.
PictureCells LayPicture(const TerminalSize& size, bool reserveLastRow);

class TerminalPainter {
public:
  // `synchronized`: bracket each frame with the synchronized-update mode (DEC 2026).
  TerminalPainter(TerminalGraphics graphics, bool synchronized);
  ~TerminalPainter();
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // What the painter draws: the form it was made for, or symbols where that form needs pixels
  // and the terminal's figures do not allow them (PixelsRefused says why).
  TerminalGraphics Graphics() const { return Mode; }
  const std::string& PixelsRefused() const { return Refused; }
  // The terminal now has `size`; the next frame clears the screen and is written whole.
  void Resize(const TerminalSize& size);
  const PictureCells& Picture() const { return Area; }
  // Forgets what the terminal shows: the next frame is written whole.
  void Invalidate() { Fresh = true; }
  // Sixel pictures sent whole every time rather than only the rows that changed: konsole
  // drops parts of an earlier sixel picture that a later one overlaps only in part.
  void SendSixelsWhole(bool whole) { WholeSixels = whole; }

  // Appends to `out` the bytes that turn what the terminal shows into `shot`'s picture,
  // redrawing what `shot.Changed()` lists (everything after a resize or Invalidate).  The text
  // screen goes as characters when it fits.  Appends nothing when nothing visible changed.
  void Paint(const FrameSnapshot& shot, std::string& out);

  // Whether the text screen fits as characters (TextColumns x TextRows cells at least).
  bool TextFits() const { return Size.Columns >= TextColumns && Size.Rows >= TextRows; }
  // The scale at which pictures of pixels go out: a source pixel becomes a square of this many
  // terminal pixels on a side (kitty's are then scaled by the terminal to the picture's cells).
  int PixelScale(int width, int height) const;
  // Where sixels put a picture of `width` x `height` at that scale, in pixels from the
  // top-left corner of the terminal's first cell: centred in whole cells of the picture's.
  PixelArea SixelPlace(int width, int height, int scale) const;

private:
  enum class Content : uint8_t { None, Picture, Text };
  void Begin(Content content, std::string& frame);
  void End(std::string& frame, std::string& out);
  // The text screen as characters in its colours, centred: the cells `shot` lists as changed.
  void PaintText(const FrameSnapshot& shot, std::string& out);
  // `shot`'s picture as pixels or symbols: the source lines [first, end) changed.
  void PaintPicture(const FrameSnapshot& shot, int first, int end, std::string& out);
  void PaintPixels(const FrameSnapshot& shot, int first, int end, std::string& frame);
  void PaintKitty(const IndexedPicture& picture, std::string& frame);
  void PaintSixels(const IndexedPicture& picture, int first, int end, std::string& frame);
  void CellRowsChanged(const FrameSnapshot& shot, int first, int end);
  struct Cell {
    uint32_t Character = 0;
    int32_t Foreground = -1;
    int32_t Background = -1;
    bool operator==(const Cell&) const = default;
  };
  void MakeCanvas();
  void PaintSymbols(std::string& frame, bool whole);
  // Works out the cells of row `row` of the picture from the source lines [first, end).
  void BlockRow(const uint32_t* pixels, int width, int height, int row, int first, int end);
  // Whether the cells are worked out by the painter itself (24-bit and 256 colours), not by
  // libchafa (16 colours).
  bool OwnCells() const {
    return Mode == TerminalGraphics::Symbols || Mode == TerminalGraphics::Colours256;
  }
  void AppendColours(std::string& out, int32_t foreground, int32_t background);

  TerminalGraphics Wanted; // the form asked for
  TerminalGraphics Mode;   // the form drawn
  std::string Refused;
  bool Synchronized;
  bool WholeSixels = false;
  TerminalSize Size;
  PictureCells Area;
  bool Fresh = true;
  struct Chafa;
  Chafa* Lib = nullptr;
  std::vector<Cell> Shown; // symbols: what each cell of the picture holds on the terminal
  Content Last = Content::None;
  unsigned KittyImage = 0; // the kitty image on the screen (0: none)
};
