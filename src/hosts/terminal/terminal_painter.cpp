#include "hosts/terminal/terminal_painter.h"

#include "hosts/common/render.h"
#include "hosts/common/terminal.h"

#include <chafa.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The nearest of the 240 colours every 256-colour terminal has alike (16 to 255: the 6x6x6
// cube, then 24 greys) to 0xRRGGBB.
int32_t Nearest240(int32_t colour) {
  static constexpr int Levels[] = {0, 95, 135, 175, 215, 255};
  int rgb[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
  int cube[3], cubeDistance = 0;
  for (int k = 0; k < 3; ++k) {
    int best = 0;
    for (int l = 1; l < 6; ++l)
      if (std::abs(Levels[l] - rgb[k]) < std::abs(Levels[best] - rgb[k])) best = l;
    cube[k] = best;
    cubeDistance += (Levels[best] - rgb[k]) * (Levels[best] - rgb[k]);
  }
  int grey = std::clamp(((rgb[0] + rgb[1] + rgb[2]) / 3 - 8 + 5) / 10, 0, 23);
  int level = 8 + 10 * grey, greyDistance = 0;
  for (int k = 0; k < 3; ++k) greyDistance += (level - rgb[k]) * (level - rgb[k]);
  if (greyDistance < cubeDistance) return 232 + grey;
  return 16 + 36 * cube[0] + 6 * cube[1] + cube[2];
}

constexpr const char* Names[] = {"kitty", "sixels", "symbols", "256", "16"};

// Cells of unknown size are taken as twice as tall as wide, as most terminal fonts are.
constexpr int AssumedCellWidth = 8;
constexpr int AssumedCellHeight = 16;

void AppendMoveTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, static_cast<unsigned>(row + 1));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(column + 1));
  out += 'H';
}

// The most a picture of pixels is scaled up: kitty scales it the rest of the way.
constexpr int MostKittyScale = 4;
constexpr int MostSixelScale = 16;
// The two kitty images that take turns on the screen.
constexpr unsigned KittyImages[2] = {7301, 7302};

// `source` (`width` x `height` indices) sampled to `toWidth` x `toHeight`, nearest pixel.
void Resample(const uint8_t* source, int width, int height, int toWidth, int toHeight,
              std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(toWidth) * toHeight);
  for (int y = 0; y < toHeight; ++y) {
    const uint8_t* line = source + static_cast<size_t>(y * height / toHeight) * width;
    for (int x = 0; x < toWidth; ++x)
      out[static_cast<size_t>(y) * toWidth + x] = line[x * width / toWidth];
  }
}

} // namespace

const char* TerminalGraphicsName(TerminalGraphics graphics) {
  return Names[static_cast<int>(graphics)];
}

bool ParseTerminalGraphics(const char* name, TerminalGraphics& graphics) {
  if (!name) return false;
  for (int i = 0; i < 5; ++i)
    if (std::strcmp(name, Names[i]) == 0) {
      graphics = static_cast<TerminalGraphics>(i);
      return true;
    }
  return false;
}

bool PlausibleCell(int width, int height) {
  return width >= 4 && width <= 64 && height >= 8 && height <= 128;
}

PictureCells LayPicture(const TerminalSize& size, bool reserveLastRow) {
  int columns = std::max(size.Columns, 0);
  int rows = std::max(size.Rows - (reserveLastRow ? 1 : 0), 0);
  bool known = size.CellWidth > 0 && size.CellHeight > 0;
  long cellWidth = known ? size.CellWidth : AssumedCellWidth;
  long cellHeight = known ? size.CellHeight : AssumedCellHeight;
  PictureCells area;
  if (columns == 0 || rows == 0) return area;
  // The widest picture that fits: width * cellWidth * 3 == height * cellHeight * 4.
  long width = std::min<long>(columns, (rows * cellHeight * 4) / (cellWidth * 3));
  long height = (width * cellWidth * 3 + cellHeight * 2) / (cellHeight * 4);
  height = std::clamp<long>(height, 1, rows);
  width = std::max<long>(width, 1);
  area.Width = static_cast<int>(width);
  area.Height = static_cast<int>(height);
  area.Column = (columns - area.Width) / 2;
  area.Row = (rows - area.Height) / 2;
  return area;
}

struct TerminalPainter::Chafa {
  ChafaCanvasConfig* Config = nullptr;
  // Symbols in 256 or 16 colours: one canvas for each row of cells, so that only the rows whose
  // pixels changed are worked out again.
  std::vector<ChafaCanvas*> Rows;
  std::vector<bool> RowChanged;
  // Symbols in 24-bit colour are worked out here, not by chafa: each row's cells.
  std::vector<uint32_t> Glyphs;
  std::vector<int32_t> Fore, Back;
  ChafaSymbolMap* Symbols = nullptr;
  // The picture as last painted (symbols), kept up to date by rendering what changed.
  std::vector<uint32_t> Picture;
  int PictureWidth = 0;
  // Pictures of pixels: the indices (the text mode's, or the picture resampled) and colours.
  std::vector<uint32_t> TextPicture;
  std::vector<uint8_t> Indices;
  uint32_t Colours[256] = {};
  std::string Png;

  void DropCanvases() {
    for (ChafaCanvas* row : Rows) chafa_canvas_unref(row);
    Rows.clear();
    if (Config) chafa_canvas_config_unref(Config);
    Config = nullptr;
  }
  ~Chafa() {
    DropCanvases();
    if (Symbols) chafa_symbol_map_unref(Symbols);
  }
};

TerminalPainter::TerminalPainter(TerminalGraphics graphics, bool synchronized)
    : Wanted(graphics), Mode(graphics), Synchronized(synchronized), Lib(new Chafa) {
  // One frame at a time on the calling thread: a pool of threads costs more than it saves on
  // pictures this small.
  chafa_set_n_threads(1);
  Lib->Symbols = chafa_symbol_map_new();
  // Block elements only: every terminal font has them, and each is one cell wide.
  chafa_symbol_map_add_by_tags(
      Lib->Symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                 CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD));
  Resize(Size);
}

TerminalPainter::~TerminalPainter() {
  delete Lib;
}

void TerminalPainter::Resize(const TerminalSize& size) {
  Size = size;
  Size.Columns = std::clamp(Size.Columns, 0, MostColumns);
  Size.Rows = std::clamp(Size.Rows, 0, MostRows);
  bool said = Size.CellWidth != 0 || Size.CellHeight != 0;
  if (!PlausibleCell(Size.CellWidth, Size.CellHeight)) Size.CellWidth = Size.CellHeight = 0;
  Mode = Wanted;
  Refused.clear();
  if (PixelGraphics(Wanted)) {
    if (said && Size.CellWidth == 0) {
      Refused = "cells of " + std::to_string(size.CellWidth) + "x" +
                std::to_string(size.CellHeight) + " pixels (real ones are 4-64 by 8-128)";
    } else {
      PictureCells area = LayPicture(Size, true);
      long width =
          static_cast<long>(area.Width) * (Size.CellWidth > 0 ? Size.CellWidth : AssumedCellWidth);
      long height = static_cast<long>(area.Height) *
                    (Size.CellHeight > 0 ? Size.CellHeight : AssumedCellHeight);
      if (width > MostPictureSide || height > MostPictureSide || width * height > MostPicturePixels)
        Refused = "a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels (at most " + std::to_string(MostPictureSide) + " on a side)";
    }
    if (!Refused.empty()) Mode = TerminalGraphics::Symbols;
  }
  Area = LayPicture(Size, PixelGraphics(Mode));
  Fresh = true;
  MakeCanvas();
}

int TerminalPainter::PixelScale(int width, int height) const {
  int cellWidth = Size.CellWidth > 0 ? Size.CellWidth : AssumedCellWidth;
  int cellHeight = Size.CellHeight > 0 ? Size.CellHeight : AssumedCellHeight;
  bool kitty = Mode == TerminalGraphics::Kitty;
  int scale = WholeMultiple(width, height, Area.Width * cellWidth, Area.Height * cellHeight,
                            kitty ? MostKittyScale : MostSixelScale);
  // kitty scales a picture down as well as up.
  return kitty ? std::max(scale, 1) : scale;
}

PixelArea TerminalPainter::SixelPlace(int width, int height, int scale) const {
  int cellWidth = Size.CellWidth > 0 ? Size.CellWidth : AssumedCellWidth;
  int cellHeight = Size.CellHeight > 0 ? Size.CellHeight : AssumedCellHeight;
  int columns = (width * scale + cellWidth - 1) / cellWidth;
  int rows = (height * scale + cellHeight - 1) / cellHeight;
  return PixelArea{(Area.Column + std::max(Area.Width - columns, 0) / 2) * cellWidth,
                   (Area.Row + std::max(Area.Height - rows, 0) / 2) * cellHeight, width * scale,
                   height * scale};
}

void TerminalPainter::MakeCanvas() {
  Lib->DropCanvases();
  Lib->PictureWidth = 0;
  Shown.clear();
  KittyImage = 0;
  if (Area.Width <= 0 || Area.Height <= 0 || PixelGraphics(Mode)) return;

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_canvas_mode(
      config, Mode == TerminalGraphics::Colours256  ? CHAFA_CANVAS_MODE_INDEXED_240
              : Mode == TerminalGraphics::Colours16 ? CHAFA_CANVAS_MODE_INDEXED_16
                                                    : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config, Lib->Symbols);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  // The picture's own colours, untouched: no contrast stretching.
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // The least work per cell: the show changes much of its picture 70 times a second.
  chafa_canvas_config_set_work_factor(config, 0.0f);
  Lib->Config = config;
  chafa_canvas_config_set_geometry(config, Area.Width, 1);
  if (!OwnCells())
    for (int row = 0; row < Area.Height; ++row) Lib->Rows.push_back(chafa_canvas_new(config));
  Lib->RowChanged.assign(static_cast<size_t>(Area.Height), true);
  size_t cells = static_cast<size_t>(Area.Width) * Area.Height;
  Lib->Glyphs.assign(cells, ' ');
  Lib->Fore.assign(cells, 0);
  Lib->Back.assign(cells, 0);
  Shown.assign(cells, Cell{});
}

void TerminalPainter::Paint(const FrameSnapshot& shot, std::string& out) {
  if (!shot.Graphics() && TextFits()) {
    // The text screen as text: sharper than any picture of it, and far fewer bytes.
    PaintText(shot, out);
    return;
  }
  if (Area.Width <= 0 || Area.Height <= 0) {
    if (Fresh) {
      // No room for a picture: a blank screen.
      std::string frame;
      Begin(Content::Picture, frame);
      End(frame, out);
    }
    return;
  }
  if (Last != Content::Picture || Lib->PictureWidth != shot.Width()) Fresh = true;
  // The source lines that changed.
  int first = Fresh ? 0 : shot.Height(), end = Fresh ? shot.Height() : 0;
  for (const FrameSnapshot::Rect& part : shot.Changed()) {
    first = std::min(first, part.Y);
    end = std::max(end, part.Y + part.Height);
  }
  if (first >= end) return;
  PaintPicture(shot, first, end, out);
}

void TerminalPainter::PaintPicture(const FrameSnapshot& shot, int first, int end,
                                   std::string& out) {
  std::string frame;
  Begin(Content::Picture, frame);
  bool whole = Fresh || (Mode == TerminalGraphics::Sixels && WholeSixels);
  if (PixelGraphics(Mode)) {
    Lib->PictureWidth = shot.Width();
    PaintPixels(shot, whole ? 0 : first, whole ? shot.Height() : end, frame);
  } else {
    CellRowsChanged(shot, first, end);
    PaintSymbols(frame, whole);
  }
  End(frame, out);
}

void TerminalPainter::CellRowsChanged(const FrameSnapshot& shot, int first, int end) {
  int width = shot.Width(), height = shot.Height();
  std::vector<uint32_t>& picture = Lib->Picture;
  if (Fresh) {
    picture.resize(static_cast<size_t>(width) * height);
    shot.Render(picture.data());
    Lib->PictureWidth = width;
  } else {
    for (const FrameSnapshot::Rect& part : shot.Changed()) shot.RenderPart(part, picture.data());
  }
  for (int row = 0; row < Area.Height; ++row) {
    // The source lines this row of cells shows (a line on a boundary counts for both).
    int top = row * height / Area.Height;
    int bottom = std::max(top + 1, ((row + 1) * height + Area.Height - 1) / Area.Height);
    bool changed = Fresh || (top < end && bottom > first);
    Lib->RowChanged[static_cast<size_t>(row)] = changed;
    if (!changed) continue;
    if (OwnCells())
      BlockRow(picture.data(), width, height, row, top, bottom);
    else
      chafa_canvas_draw_all_pixels(
          Lib->Rows[static_cast<size_t>(row)], CHAFA_PIXEL_BGRA8_UNASSOCIATED,
          reinterpret_cast<const guint8*>(picture.data() + static_cast<size_t>(top) * width), width,
          bottom - top, width * 4);
  }
}

void TerminalPainter::Begin(Content content, std::string& frame) {
  if (Fresh || Last != content) {
    // Black around the picture, as around the VGA's.
    frame += "\x1b[0;40m\x1b[2J\x1b[0m";
    if (Mode == TerminalGraphics::Kitty) frame += "\x1b_Ga=d,d=a,q=2\x1b\\";
    KittyImage = 0;
    Fresh = true;
  }
  Last = content;
}

void TerminalPainter::End(std::string& frame, std::string& out) {
  Fresh = false;
  if (frame.empty()) return;
  if (Synchronized) out += "\x1b[?2026h";
  out += frame;
  if (Synchronized) out += "\x1b[?2026l";
}

void TerminalPainter::PaintText(const FrameSnapshot& shot, std::string& out) {
  std::string frame;
  Begin(Content::Text, frame);
  const uint8_t* cells = shot.TextCells();
  int left = (Size.Columns - TextColumns) / 2, top = (Size.Rows - TextRows) / 2;
  int attribute = -1;
  auto cell = [&](int column, int row) {
    int index = row * TextColumns + column;
    uint8_t character = cells[index * 2];
    uint8_t attr = cells[index * 2 + 1];
    // A blinking character in its off phase is a blank in its background.
    if ((attr & 0x80) && !shot.Look().BlinkOn) character = ' ';
    attr &= 0x7F;
    if (attr != attribute) {
      bool standard = Mode == TerminalGraphics::Colours16 || Mode == TerminalGraphics::Colours256;
      AppendTextCellStyle(frame, attr,
                          standard ? TerminalColours::Standard16 : TerminalColours::TrueColour);
      attribute = attr;
    }
    AppendCp437AsUtf8(frame, character);
  };
  auto run = [&](int row, int from, int to) {
    AppendMoveTo(frame, left + from, top + row);
    for (int column = from; column < to; ++column) cell(column, row);
  };
  if (Fresh) {
    for (int row = 0; row < TextRows; ++row) run(row, 0, TextColumns);
  } else {
    for (const FrameSnapshot::Rect& part : shot.Changed())
      for (int row = part.Y / 16; row < (part.Y + part.Height + 15) / 16; ++row)
        run(row, part.X / 9, std::min(TextColumns, (part.X + part.Width + 8) / 9));
  }
  if (!frame.empty()) frame += "\x1b[0m";
  End(frame, out);
}

void TerminalPainter::PaintPixels(const FrameSnapshot& shot, int first, int end,
                                  std::string& frame) {
  IndexedPicture picture{shot.Indices(), shot.Width(), shot.Height(), Lib->Colours};
  if (shot.Graphics()) {
    for (int c = 0; c < 256; ++c)
      Lib->Colours[c] = static_cast<uint32_t>(DacTo8Bit(shot.Dac()[c * 3])) << 16 |
                        static_cast<uint32_t>(DacTo8Bit(shot.Dac()[c * 3 + 1])) << 8 |
                        DacTo8Bit(shot.Dac()[c * 3 + 2]);
  } else {
    // The text mode's picture in its 16 colours, as indices.
    Lib->TextPicture.resize(static_cast<size_t>(shot.Width()) * shot.Height());
    shot.Render(Lib->TextPicture.data());
    Lib->Indices.resize(Lib->TextPicture.size());
    for (int c = 0; c < 16; ++c) Lib->Colours[c] = TextColour(c) & 0xFFFFFF;
    for (size_t i = 0; i < Lib->TextPicture.size(); ++i) {
      uint8_t c = 0;
      while (c < 15 && (TextColour(c) & 0xFFFFFF) != (Lib->TextPicture[i] & 0xFFFFFF)) ++c;
      Lib->Indices[i] = c;
    }
    picture.Pixels = Lib->Indices.data();
  }
  if (Mode == TerminalGraphics::Kitty)
    PaintKitty(picture, frame);
  else
    PaintSixels(picture, first, end, frame);
  if (frame.size() > MostFrameBytes) {
    // Too much for one frame: symbols from the next frame on.
    Refused = "frames of " + std::to_string(frame.size()) + " bytes";
    frame.clear();
    Mode = TerminalGraphics::Symbols;
    Area = LayPicture(Size, false);
    MakeCanvas();
    Fresh = true;
  }
}

void TerminalPainter::PaintKitty(const IndexedPicture& picture, std::string& frame) {
  Lib->Png.clear();
  AppendIndexedPng(picture, PixelScale(picture.Width, picture.Height), Lib->Png);
  // The new image goes up before the one it replaces is deleted.
  unsigned image = KittyImage == KittyImages[0] ? KittyImages[1] : KittyImages[0];
  AppendMoveTo(frame, Area.Column, Area.Row);
  AppendKittyImage(Lib->Png, image, Area.Width, Area.Height, KittyImage, frame);
  KittyImage = image;
}

void TerminalPainter::PaintSixels(const IndexedPicture& source, int first, int end,
                                  std::string& frame) {
  int cellWidth = Size.CellWidth > 0 ? Size.CellWidth : AssumedCellWidth;
  int cellHeight = Size.CellHeight > 0 ? Size.CellHeight : AssumedCellHeight;
  IndexedPicture picture = source;
  int scale = PixelScale(source.Width, source.Height);
  if (scale == 0) {
    // Smaller than the picture itself: sampled down to the room there is.
    PixelArea fit = FourByThreeArea(Area.Width * cellWidth, Area.Height * cellHeight);
    Resample(source.Pixels, source.Width, source.Height, std::max(fit.Width, 1),
             std::max(fit.Height, 1), Lib->Indices);
    picture = IndexedPicture{Lib->Indices.data(), std::max(fit.Width, 1), std::max(fit.Height, 1),
                             source.Colours};
    first = first * picture.Height / source.Height;
    end = (end * picture.Height + source.Height - 1) / source.Height;
    scale = 1;
  }
  // Centred in the picture's cells; what changed, from the top of its first cell's row.
  PixelArea place = SixelPlace(picture.Width, picture.Height, scale);
  int firstRow = first * scale / cellHeight;
  int endRow = (end * scale + cellHeight - 1) / cellHeight;
  AppendMoveTo(frame, place.X / cellWidth, place.Y / cellHeight + firstRow);
  AppendSixels(picture, scale, firstRow * cellHeight, endRow * cellHeight, frame);
}

void TerminalPainter::AppendColours(std::string& out, int32_t foreground, int32_t background) {
  auto one = [&](int32_t colour, bool fore) {
    colour = std::max(colour, 0);
    if (Mode != TerminalGraphics::Colours256 && Mode != TerminalGraphics::Colours16) {
      out += fore ? "38;2;" : "48;2;";
      AppendNumber(out, (colour >> 16) & 0xFF);
      out += ';';
      AppendNumber(out, (colour >> 8) & 0xFF);
      out += ';';
      AppendNumber(out, colour & 0xFF);
    } else if (Mode == TerminalGraphics::Colours256) {
      out += fore ? "38;5;" : "48;5;";
      AppendNumber(out, static_cast<unsigned>(colour & 0xFF));
    } else {
      int index = colour & 15;
      AppendNumber(out, static_cast<unsigned>((index < 8 ? (fore ? 30 : 40) : (fore ? 90 : 100)) +
                                              (index & 7)));
    }
  };
  out += "\x1b[";
  one(foreground, true);
  out += ';';
  one(background, false);
  out += 'm';
}

void TerminalPainter::PaintSymbols(std::string& frame, bool whole) {
  int32_t foreground = -2, background = -2; // colours in force on the terminal (-2: unknown)
  int nextColumn = -1, nextRow = -1;        // where the terminal's cursor is after the last cell
  for (int y = 0; y < Area.Height; ++y) {
    if (!Lib->RowChanged[static_cast<size_t>(y)]) continue;
    ChafaCanvas* canvas = OwnCells() ? nullptr : Lib->Rows[static_cast<size_t>(y)];
    bool indexed = Mode == TerminalGraphics::Colours256;
    for (int x = 0; x < Area.Width; ++x) {
      Cell cell;
      if (canvas) {
        cell.Character = chafa_canvas_get_char_at(canvas, x, 0);
        gint fg = 0, bg = 0;
        chafa_canvas_get_raw_colors_at(canvas, x, 0, &fg, &bg);
        cell.Foreground = fg;
        cell.Background = bg;
      } else {
        size_t at = static_cast<size_t>(y) * Area.Width + x;
        cell.Character = Lib->Glyphs[at];
        cell.Foreground = indexed ? Nearest240(Lib->Fore[at]) : Lib->Fore[at];
        cell.Background = indexed ? Nearest240(Lib->Back[at]) : Lib->Back[at];
      }
      if (cell.Character == 0) cell.Character = ' ';
      // A cell of one colour is a space in it, however chafa drew it.
      if (cell.Character == 0x2588) cell.Background = cell.Foreground;
      if (cell.Foreground == cell.Background) cell.Character = ' ';
      if (cell.Character == ' ') cell.Foreground = cell.Background;
      Cell& shown = Shown[static_cast<size_t>(y) * Area.Width + x];
      if (!whole && shown == cell) continue;
      shown = cell;
      int column = Area.Column + x, row = Area.Row + y;
      if (column != nextColumn || row != nextRow) AppendMoveTo(frame, column, row);
      if (cell.Foreground != foreground || cell.Background != background) {
        AppendColours(frame, cell.Foreground, cell.Background);
        foreground = cell.Foreground;
        background = cell.Background;
      }
      AppendUtf8(frame, cell.Character);
      nextColumn = column + 1;
      nextRow = row;
    }
  }
  if (!frame.empty()) frame += "\x1b[0m";
}

namespace {

// A cell's four quadrants (top left, top right, bottom left, bottom right): the mean colour of
// the source pixels whose centres fall in each, and how many there are.
struct Quadrants {
  double Mean[4][3] = {};
  double Count[4] = {};
};

Quadrants CellQuadrants(const uint32_t* pixels, int width, int height, long columns, long rows,
                        int column, int row, int first, int end) {
  int x0 = static_cast<int>(column * width / columns);
  int x1 = std::max(x0 + 1, static_cast<int>(((column + 1) * width + columns - 1) / columns));
  long sum[4][3] = {}, count[4] = {};
  for (int y = first; y < end; ++y) {
    int lower = (2L * y + 1) * rows >= (2L * row + 1) * height ? 2 : 0;
    const uint32_t* line = pixels + static_cast<size_t>(y) * width;
    for (int x = x0; x < x1; ++x) {
      int q = lower + ((2L * x + 1) * columns >= (2L * column + 1) * width ? 1 : 0);
      uint32_t p = line[x];
      sum[q][0] += (p >> 16) & 0xFF;
      sum[q][1] += (p >> 8) & 0xFF;
      sum[q][2] += p & 0xFF;
      ++count[q];
    }
  }
  // A quadrant with no pixel of its own takes its neighbour's across, then below or above.
  for (int q = 0; q < 4; ++q)
    if (count[q] == 0) {
      int from = count[q ^ 1] ? q ^ 1 : count[q ^ 2] ? q ^ 2 : q ^ 3;
      for (int c = 0; c < 3; ++c) sum[q][c] = sum[from][c];
      count[q] = count[from];
    }
  Quadrants quadrants;
  for (int q = 0; q < 4; ++q) {
    quadrants.Count[q] = static_cast<double>(count[q]);
    for (int c = 0; c < 3; ++c)
      quadrants.Mean[q][c] = count[q] ? static_cast<double>(sum[q][c]) / quadrants.Count[q] : 0;
  }
  return quadrants;
}

struct Block {
  int Mask = 0; // the quadrants in the foreground
  int32_t Fore = 0, Back = 0;
};

int32_t Pack(const double* rgb) {
  return static_cast<int32_t>(static_cast<int>(rgb[0] + 0.5) << 16 |
                              static_cast<int>(rgb[1] + 0.5) << 8 | static_cast<int>(rgb[2] + 0.5));
}

// The way of parting the quadrants in two whose two colours, the means of its parts, are
// nearest the quadrants' means.
Block BestBlock(const Quadrants& quadrants) {
  Block best;
  double bestError = -1;
  for (int mask = 0; mask < 8; ++mask) { // each way of parting the quadrants once
    double part[2][3] = {}, weight[2] = {};
    for (int q = 0; q < 4; ++q) {
      int side = (mask >> q) & 1;
      for (int c = 0; c < 3; ++c) part[side][c] += quadrants.Mean[q][c] * quadrants.Count[q];
      weight[side] += quadrants.Count[q];
    }
    for (int side = 0; side < 2; ++side)
      for (int c = 0; c < 3; ++c) part[side][c] = weight[side] ? part[side][c] / weight[side] : 0;
    double error = 0;
    for (int q = 0; q < 4; ++q) {
      int side = (mask >> q) & 1;
      for (int c = 0; c < 3; ++c) {
        double d = quadrants.Mean[q][c] - part[side][c];
        error += d * d * quadrants.Count[q];
      }
    }
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = Block{mask, Pack(part[1]), Pack(part[0])};
    }
  }
  return best;
}

} // namespace

void TerminalPainter::BlockRow(const uint32_t* pixels, int width, int height, int row, int first,
                               int end) {
  // Each cell's source pixels fall into its four quadrants by their centres; the cell becomes
  // the block character (a space, a half, one, two or three quadrants) whose two colours, the
  // means of its two parts, are nearest the quadrants' means.
  static constexpr uint32_t Glyph[16] = {' ',    0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                         0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                         0x2584, 0x2599, 0x259F, 0x2588};
  for (int column = 0; column < Area.Width; ++column) {
    Block block = BestBlock(
        CellQuadrants(pixels, width, height, Area.Width, Area.Height, column, row, first, end));
    size_t at = static_cast<size_t>(row) * Area.Width + column;
    Lib->Glyphs[at] = Glyph[block.Mask];
    Lib->Fore[at] = block.Mask ? block.Fore : block.Back;
    Lib->Back[at] = block.Back;
  }
}
