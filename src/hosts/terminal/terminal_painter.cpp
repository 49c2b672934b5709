#include "hosts/terminal/terminal_painter.h"

#include "hosts/common/render.h"
#include "hosts/common/terminal.h"

#include <chafa.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* Names[] = {"kitty", "sixels", "symbols", "256", "16"};

// Cells of unknown size are taken as twice as tall as wide, as most terminal fonts are.
constexpr int AssumedCellWidth = 8;
constexpr int AssumedCellHeight = 16;

void AppendNumber(std::string& out, unsigned value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) out += digits[--n];
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendMoveTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, static_cast<unsigned>(row + 1));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(column + 1));
  out += 'H';
}

// The sequences chafa needs to write pictures of pixels, taken from its own description of a
// terminal that has them.
ChafaTermInfo* PixelTermInfo(TerminalGraphics graphics) {
  gchar term[] = "TERM=mlterm";
  gchar kitty[] = "TERM=xterm-kitty";
  gchar* env[] = {graphics == TerminalGraphics::Kitty ? kitty : term, nullptr};
  return chafa_term_db_detect(chafa_term_db_get_default(), env);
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
  // Pictures of pixels: one canvas for the whole picture.  Symbols: one canvas for each row of
  // cells, so that only the rows whose pixels changed are worked out again.
  ChafaCanvas* Canvas = nullptr;
  std::vector<ChafaCanvas*> Rows;
  std::vector<bool> RowChanged;
  // Symbols in 24-bit colour are worked out here, not by chafa: each row's cells.
  std::vector<uint32_t> Glyphs;
  std::vector<int32_t> Fore, Back;
  ChafaSymbolMap* Symbols = nullptr;
  ChafaTermInfo* Term = nullptr;
  std::vector<uint32_t> Last; // the picture last painted
  int LastWidth = 0;
  int LastHeight = 0;

  void DropCanvases() {
    if (Canvas) chafa_canvas_unref(Canvas);
    Canvas = nullptr;
    for (ChafaCanvas* row : Rows) chafa_canvas_unref(row);
    Rows.clear();
    if (Config) chafa_canvas_config_unref(Config);
    Config = nullptr;
  }
  ~Chafa() {
    DropCanvases();
    if (Symbols) chafa_symbol_map_unref(Symbols);
    if (Term) chafa_term_info_unref(Term);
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
  if (PixelGraphics(graphics)) Lib->Term = PixelTermInfo(graphics);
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

void TerminalPainter::MakeCanvas() {
  Lib->DropCanvases();
  Lib->LastWidth = Lib->LastHeight = 0;
  Shown.clear();
  if (Area.Width <= 0 || Area.Height <= 0) return;

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  switch (Mode) {
  case TerminalGraphics::Kitty:
  case TerminalGraphics::Sixels:
    chafa_canvas_config_set_pixel_mode(
        config, Mode == TerminalGraphics::Kitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_SIXELS);
    chafa_canvas_config_set_cell_geometry(
        config, Size.CellWidth > 0 ? Size.CellWidth : AssumedCellWidth,
        Size.CellHeight > 0 ? Size.CellHeight : AssumedCellHeight);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    break;
  case TerminalGraphics::Symbols:
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    break;
  case TerminalGraphics::Colours256:
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_240);
    break;
  case TerminalGraphics::Colours16:
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
    break;
  }
  chafa_canvas_config_set_symbol_map(config, Lib->Symbols);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  // The picture's own colours, untouched: no contrast stretching.
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // The least work per cell: the show changes much of its picture 70 times a second.
  chafa_canvas_config_set_work_factor(config, 0.0f);
  Lib->Config = config;
  if (PixelGraphics(Mode)) {
    chafa_canvas_config_set_geometry(config, Area.Width, Area.Height);
    Lib->Canvas = chafa_canvas_new(config);
  } else {
    chafa_canvas_config_set_geometry(config, Area.Width, 1);
    if (Mode != TerminalGraphics::Symbols)
      for (int row = 0; row < Area.Height; ++row) Lib->Rows.push_back(chafa_canvas_new(config));
    Lib->RowChanged.assign(static_cast<size_t>(Area.Height), true);
    size_t cells = static_cast<size_t>(Area.Width) * Area.Height;
    Lib->Glyphs.assign(cells, ' ');
    Lib->Fore.assign(cells, 0);
    Lib->Back.assign(cells, 0);
    Shown.assign(static_cast<size_t>(Area.Width) * Area.Height, Cell{});
  }
}

void TerminalPainter::Paint(const uint32_t* pixels, int width, int height, std::string& out) {
  if (Area.Width <= 0 || Area.Height <= 0 || width <= 0 || height <= 0) {
    if (Fresh) {
      // No room for a picture: a blank screen.
      std::string frame;
      Begin(Content::Picture, frame);
      End(frame, out);
    }
    return;
  }
  if (Last != Content::Picture) Fresh = true;
  bool whole = Fresh || width != Lib->LastWidth || height != Lib->LastHeight;
  const uint32_t* last = Lib->Last.data();
  bool any = whole;
  if (PixelGraphics(Mode)) {
    any = any || std::memcmp(last, pixels, static_cast<size_t>(width) * height * 4) != 0;
    if (any)
      chafa_canvas_draw_all_pixels(Lib->Canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                                   reinterpret_cast<const guint8*>(pixels), width, height,
                                   width * 4);
  } else {
    for (int row = 0; row < Area.Height; ++row) {
      // The source lines this row of cells shows (a line on a boundary counts for both).
      int first = row * height / Area.Height;
      int end = std::max(first + 1, ((row + 1) * height + Area.Height - 1) / Area.Height);
      size_t offset = static_cast<size_t>(first) * width;
      size_t count = static_cast<size_t>(end - first) * width;
      bool changed = whole || std::memcmp(last + offset, pixels + offset, count * 4) != 0;
      Lib->RowChanged[static_cast<size_t>(row)] = changed;
      if (!changed) continue;
      any = true;
      if (Mode == TerminalGraphics::Symbols)
        BlockRow(pixels, width, height, row, first, end);
      else
        chafa_canvas_draw_all_pixels(
            Lib->Rows[static_cast<size_t>(row)], CHAFA_PIXEL_BGRA8_UNASSOCIATED,
            reinterpret_cast<const guint8*>(pixels + offset), width, end - first, width * 4);
    }
  }
  if (!any) return;
  Lib->Last.assign(pixels, pixels + static_cast<size_t>(width) * height);
  Lib->LastWidth = width;
  Lib->LastHeight = height;

  std::string frame;
  Begin(Content::Picture, frame);
  if (PixelGraphics(Mode))
    PaintPixels(frame);
  else
    PaintSymbols(frame, whole);
  End(frame, out);
}

void TerminalPainter::Begin(Content content, std::string& frame) {
  if (Fresh || Last != content) {
    // Black around the picture, as around the VGA's.
    frame += "\x1b[0;40m\x1b[2J\x1b[0m";
    if (Mode == TerminalGraphics::Kitty) frame += "\x1b_Ga=d,d=a,q=2\x1b\\";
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

void TerminalPainter::PaintText(const uint8_t* cells, bool blinkOn, std::string& out) {
  // The VGA orders blue, green, red; the terminal's eight colours red, green, blue.
  static constexpr int Standard[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string frame;
  Begin(Content::Text, frame);
  bool whole = Fresh;
  int left = (Size.Columns - 80) / 2, top = (Size.Rows - 25) / 2;
  int attribute = -1;
  int nextColumn = -1, nextRow = -1;
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      int index = row * 80 + column;
      uint8_t character = cells[index * 2];
      uint8_t attr = cells[index * 2 + 1];
      // A blinking character in its off phase is a blank in its background.
      if ((attr & 0x80) && !blinkOn) character = ' ';
      attr &= 0x7F;
      uint16_t shown = static_cast<uint16_t>(character | attr << 8);
      if (!whole && ShownText[index] == shown) continue;
      ShownText[index] = shown;
      if (left + column != nextColumn || top + row != nextRow)
        AppendMoveTo(frame, left + column, top + row);
      if (attr != attribute) {
        int fg = attr & 15, bg = (attr >> 4) & 7;
        if (Mode == TerminalGraphics::Colours16 || Mode == TerminalGraphics::Colours256) {
          frame += "\x1b[0;";
          AppendNumber(frame, static_cast<unsigned>((fg < 8 ? 30 : 90) + Standard[fg & 7]));
          frame += ';';
          AppendNumber(frame, static_cast<unsigned>(40 + Standard[bg]));
          frame += 'm';
        } else {
          AppendColours(frame, static_cast<int32_t>(TextColour(fg) & 0xFFFFFF),
                        static_cast<int32_t>(TextColour(bg) & 0xFFFFFF));
        }
        attribute = attr;
      }
      AppendCp437AsUtf8(frame, character);
      nextColumn = left + column + 1;
      nextRow = top + row;
    }
  if (!frame.empty()) frame += "\x1b[0m";
  End(frame, out);
}

void TerminalPainter::PaintPixels(std::string& frame) {
  // Kitty keeps every picture it was sent; the previous one goes first.
  if (Mode == TerminalGraphics::Kitty) frame += "\x1b_Ga=d,d=a,q=2\x1b\\";
  AppendMoveTo(frame, Area.Column, Area.Row);
  GString* image = chafa_canvas_print(Lib->Canvas, Lib->Term);
  if (image->len <= MostFrameBytes) {
    frame.append(image->str, image->len);
  } else {
    // Too much for one frame: symbols from the next frame on.
    Refused = "frames of " + std::to_string(image->len) + " bytes";
    Mode = TerminalGraphics::Symbols;
    Area = LayPicture(Size, false);
    MakeCanvas();
    Fresh = true;
  }
  g_string_free(image, TRUE);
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
    ChafaCanvas* canvas =
        Mode == TerminalGraphics::Symbols ? nullptr : Lib->Rows[static_cast<size_t>(y)];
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
        cell.Foreground = Lib->Fore[at];
        cell.Background = Lib->Back[at];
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

void TerminalPainter::BlockRow(const uint32_t* pixels, int width, int height, int row, int first,
                               int end) {
  // Each cell's source pixels fall into its four quadrants by their centres; the cell becomes
  // the block character (a space, a half, one, two or three quadrants) whose two colours, the
  // means of its two parts, are nearest the quadrants' means.
  static constexpr uint32_t Glyph[16] = {' ',    0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                         0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                         0x2584, 0x2599, 0x259F, 0x2588};
  long w = Area.Width, h = Area.Height;
  for (int column = 0; column < Area.Width; ++column) {
    int x0 = static_cast<int>(column * width / w);
    int x1 = std::max(x0 + 1, static_cast<int>(((column + 1) * width + w - 1) / w));
    long sum[4][3] = {}, count[4] = {};
    for (int y = first; y < end; ++y) {
      int lower = (2L * y + 1) * h >= (2L * row + 1) * height ? 2 : 0;
      const uint32_t* line = pixels + static_cast<size_t>(y) * width;
      for (int x = x0; x < x1; ++x) {
        int q = lower + ((2L * x + 1) * w >= (2L * column + 1) * width ? 1 : 0);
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
    double mean[4][3];
    for (int q = 0; q < 4; ++q)
      for (int c = 0; c < 3; ++c)
        mean[q][c] = count[q] ? static_cast<double>(sum[q][c]) / static_cast<double>(count[q]) : 0;
    int best = 0;
    double bestError = -1;
    int32_t bestFore = 0, bestBack = 0;
    auto pack = [](const double* rgb) {
      return static_cast<int32_t>(static_cast<int>(rgb[0] + 0.5) << 16 |
                                  static_cast<int>(rgb[1] + 0.5) << 8 |
                                  static_cast<int>(rgb[2] + 0.5));
    };
    for (int mask = 0; mask < 8; ++mask) { // each way of parting the quadrants once
      double part[2][3] = {}, weight[2] = {};
      for (int q = 0; q < 4; ++q) {
        int side = (mask >> q) & 1;
        for (int c = 0; c < 3; ++c) part[side][c] += mean[q][c] * static_cast<double>(count[q]);
        weight[side] += static_cast<double>(count[q]);
      }
      for (int side = 0; side < 2; ++side)
        for (int c = 0; c < 3; ++c) part[side][c] = weight[side] ? part[side][c] / weight[side] : 0;
      double error = 0;
      for (int q = 0; q < 4; ++q) {
        int side = (mask >> q) & 1;
        for (int c = 0; c < 3; ++c) {
          double d = mean[q][c] - part[side][c];
          error += d * d * static_cast<double>(count[q]);
        }
      }
      if (bestError < 0 || error < bestError) {
        bestError = error;
        best = mask;
        bestFore = pack(part[1]);
        bestBack = pack(part[0]);
      }
    }
    size_t at = static_cast<size_t>(row) * Area.Width + column;
    Lib->Glyphs[at] = Glyph[best];
    Lib->Fore[at] = best ? bestFore : bestBack;
    Lib->Back[at] = bestBack;
  }
}
