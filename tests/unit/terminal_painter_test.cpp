// The terminal host's pure parts: where the picture goes, what the terminal's answers and keys
// mean, which form of picture a terminal gets, and what the painter writes (read back through
// the test terminal model).
#include "hosts/common/render.h"
#include "hosts/terminal/terminal_caps.h"
#include "hosts/terminal/terminal_painter.h"
#include "support/terminal_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct LayCase {
  TerminalSize Size;
  bool ReserveLastRow;
  PictureCells Expected;
};

TEST(LayPicture, LargestCentredFourByThree) {
  const LayCase cases[] = {
      // Cells of unknown size count as 1:2.
      {{120, 40, 0, 0}, false, {7, 0, 106, 40}},
      {{80, 24, 10, 20}, false, {8, 0, 64, 24}},
      {{200, 50, 8, 16}, false, {33, 0, 133, 50}},
      // Taller than wide: the picture's width fills, centred up and down.
      {{100, 100, 8, 16}, false, {0, 31, 100, 38}},
      // Square cells.
      {{100, 40, 10, 10}, false, {23, 0, 53, 40}},
      // The bottom row kept free for pictures of pixels.
      {{120, 41, 0, 0}, true, {7, 0, 106, 40}},
      {{1, 1, 0, 0}, false, {0, 0, 1, 1}},
      {{0, 0, 0, 0}, false, {0, 0, 0, 0}},
      {{80, 1, 0, 0}, true, {0, 0, 0, 0}},
  };
  for (const LayCase& c : cases) {
    PictureCells got = LayPicture(c.Size, c.ReserveLastRow);
    SCOPED_TRACE(testing::Message() << c.Size.Columns << "x" << c.Size.Rows << " cells of "
                                    << c.Size.CellWidth << "x" << c.Size.CellHeight);
    EXPECT_EQ(got.Column, c.Expected.Column);
    EXPECT_EQ(got.Row, c.Expected.Row);
    EXPECT_EQ(got.Width, c.Expected.Width);
    EXPECT_EQ(got.Height, c.Expected.Height);
  }
}

TEST(LayPicture, AlwaysFitsAndKeepsTheShapeWithinACell) {
  for (int cellWidth : {6, 8, 9, 10, 12})
    for (int cellHeight : {12, 16, 17, 20, 24})
      for (int columns = 10; columns <= 300; columns += 7)
        for (int rows = 5; rows <= 90; rows += 5) {
          PictureCells p = LayPicture({columns, rows, cellWidth, cellHeight}, false);
          ASSERT_GE(p.Column, 0);
          ASSERT_GE(p.Row, 0);
          ASSERT_LE(p.Column + p.Width, columns);
          ASSERT_LE(p.Row + p.Height, rows);
          EXPECT_LE(std::abs(2 * p.Column + p.Width - columns), 1) << "centred across";
          EXPECT_LE(std::abs(2 * p.Row + p.Height - rows), 1) << "centred up and down";
          // Either side of the picture reaches the terminal's edge, and 4:3 holds to within a
          // cell in the other direction.
          EXPECT_TRUE(p.Width == columns || p.Height == rows);
          double ideal = p.Width * cellWidth * 3.0 / (4.0 * cellHeight);
          EXPECT_LE(std::abs(p.Height - ideal), 1.0)
              << columns << "x" << rows << " cells of " << cellWidth << "x" << cellHeight;
        }
}

TEST(TerminalGraphicsNames, RoundTripAndRefuseOthers) {
  for (TerminalGraphics g :
       {TerminalGraphics::Kitty, TerminalGraphics::Sixels, TerminalGraphics::Symbols,
        TerminalGraphics::Colours256, TerminalGraphics::Colours16}) {
    TerminalGraphics parsed{};
    ASSERT_TRUE(ParseTerminalGraphics(TerminalGraphicsName(g), parsed));
    EXPECT_EQ(parsed, g);
  }
  TerminalGraphics parsed{};
  for (const char* bad : {"", "Kitty", "sixel", "truecolor", "8"})
    EXPECT_FALSE(ParseTerminalGraphics(bad, parsed)) << bad;
  EXPECT_FALSE(ParseTerminalGraphics(nullptr, parsed));
}

struct AnswerCase {
  const char* Name;
  std::string Replies;
  bool Complete;
  TerminalAnswers Expected;
};

TEST(TerminalAnswersParse, WhatEachAnswerMeans) {
  const AnswerCase cases[] = {
      {"sixels in the attributes", "\x1b[?62;4;22c", true, {true, true, false, false, 0, 0}},
      {"no sixels", "\x1b[?64;22c", true, {true, false, false, false, 0, 0}},
      {"the parameter 4 only counts after the class", "\x1b[?4c", true, {true}},
      {"kitty acknowledges", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", true, {true, false, true}},
      {"kitty refuses", "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?62c", true, {true}},
      {"cell size", "\x1b[6;20;10t\x1b[?1;2c", true, {true, false, false, false, 10, 20}},
      {"cell size from the text area",
       "\x1b[4;800;1200t\x1b[8;40;120t\x1b[?6c",
       true,
       {true, false, false, false, 10, 20}},
      {"synchronized updates known", "\x1b[?2026;2$y\x1b[?62c", true, {true, false, false, true}},
      {"synchronized updates unknown", "\x1b[?2026;0$y\x1b[?62c", true, {true}},
      {"no attributes yet", "\x1b[6;20;10t\x1b[?62;4", false, {}},
      {"nothing", "", false, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TerminalAnswers got;
    size_t used = ParseTerminalAnswers(c.Replies, got);
    EXPECT_EQ(used != 0, c.Complete);
    if (!c.Complete) continue;
    EXPECT_EQ(used, c.Replies.size());
    EXPECT_EQ(got.Answered, c.Expected.Answered);
    EXPECT_EQ(got.Sixels, c.Expected.Sixels);
    EXPECT_EQ(got.Kitty, c.Expected.Kitty);
    EXPECT_EQ(got.Synchronized, c.Expected.Synchronized);
    EXPECT_EQ(got.CellWidth, c.Expected.CellWidth);
    EXPECT_EQ(got.CellHeight, c.Expected.CellHeight);
  }
  // What follows the attributes' answer is not part of the answers.
  TerminalAnswers got;
  EXPECT_EQ(ParseTerminalAnswers("\x1b[?62cxy", got), 6u);
}

TEST(ChooseTerminalGraphics, BestTheTerminalOffers) {
  TerminalAnswers none, sixels, kitty, silent;
  none.Answered = sixels.Answered = kitty.Answered = true;
  sixels.Sixels = true;
  kitty.Kitty = true;
  struct Case {
    const char* Name;
    TerminalEnvironment Env;
    TerminalAnswers Answers;
    TerminalGraphics Expected;
  } cases[] = {
      {"kitty answered", {"xterm-256color"}, kitty, TerminalGraphics::Kitty},
      {"kitty by name, silent", {"xterm-kitty"}, silent, TerminalGraphics::Kitty},
      {"kitty's window, silent", {"xterm", nullptr, "1"}, silent, TerminalGraphics::Kitty},
      {"kitty by name inside tmux",
       {"tmux-256color", nullptr, "1", nullptr, "/tmp/t,1,0"},
       silent,
       TerminalGraphics::Colours256},
      {"sixels", {"xterm"}, sixels, TerminalGraphics::Sixels},
      {"truecolor by COLORTERM", {"xterm-256color", "truecolor"}, none, TerminalGraphics::Symbols},
      {"24bit", {"screen", "24bit"}, none, TerminalGraphics::Symbols},
      {"direct colour TERM", {"xterm-direct"}, none, TerminalGraphics::Symbols},
      {"WezTerm", {"xterm-256color", nullptr, nullptr, "WezTerm"}, none, TerminalGraphics::Symbols},
      {"256 colours", {"xterm-256color"}, none, TerminalGraphics::Colours256},
      {"16 colours", {"xterm"}, none, TerminalGraphics::Colours16},
      {"the console", {"linux"}, silent, TerminalGraphics::Colours16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseTerminalGraphics(c.Env, c.Answers), c.Expected) << c.Name;
}

// Every way of cutting `bytes` into pieces of `step` bytes, fed to a fresh reader.
int KeysInPieces(const std::string& bytes, size_t step, bool expecting, bool* quit = nullptr) {
  TerminalKeyReader reader;
  reader.ExpectAnswers(expecting);
  int keys = 0;
  for (size_t i = 0; i < bytes.size(); i += step)
    keys += reader.Take(std::string_view(bytes).substr(i, step));
  if (quit) *quit = reader.QuitAsked();
  return keys;
}

TEST(TerminalKeyReader, KeysCountAnswersNeverDoHoweverTheyArrive) {
  const std::string answers = "\x1b_Gi=31;OK\x1b\\\x1b[?2026;2$y\x1b[6;20;10t\x1b[4;800;1200t"
                              "\x1b[8;40;120t\x1b[?62;4;22c";
  struct Case {
    const char* Name;
    std::string In;
    int Keys; // fed whole, or in any pieces while answers are on their way
  } cases[] = {
      {"a key", "a", 1},
      {"three", "ab ", 3},
      {"Enter", "\r", 1},
      {"a key of two bytes", "\xc3\xa9", 1},
      {"an arrow", "\x1b[A", 1},
      {"F5", "\x1b[15~", 1},
      {"F1", "\x1bOP", 1},
      {"Escape alone", "\x1b", 1},
      {"a sequence cut off", "\x1b[", 0},
      {"device attributes", "\x1b[?62;4c", 0},
      {"cell size", "\x1b[6;20;10t", 0},
      {"mode report", "\x1b[?2026;2$y", 0},
      {"kitty's answer", "\x1b_Gi=31;OK\x1b\\", 0},
      {"kitty's answer cut off", "\x1b_Gi=31;OK", 0},
      {"every answer", answers, 0},
      {"an answer, then a key", "\x1b[?62cq", 1},
      {"a key, the answers, a key", "x" + answers + "y", 2},
      {"a cell size answer of a megabyte", "\x1b[6;" + std::string(1 << 20, '9') + ";10t", 0},
      {"device attributes of a million ';'", "\x1b[?62" + std::string(1000000, ';') + "c", 0},
  };
  for (const Case& c : cases)
    for (size_t step : {c.In.size() ? c.In.size() : 1, size_t{1}, size_t{2}, size_t{3}, size_t{7}})
      for (bool expecting : {true, false}) {
        if (!expecting && step < c.In.size()) continue;
        SCOPED_TRACE(testing::Message() << c.Name << " in pieces of " << step
                                        << (expecting ? ", answers expected" : ""));
        // An Escape at the very end waits for what follows while answers are expected.
        int wanted = c.Keys - (expecting && c.In == "\x1b" ? 1 : 0);
        EXPECT_EQ(KeysInPieces(c.In, step, expecting), wanted);
      }
  // With no answer on its way, an Escape at the end of a read is the Escape key, and what
  // follows it in the next read is part of the same press.
  EXPECT_EQ(KeysInPieces("\x1b[15~", 1, false), 1);
  EXPECT_EQ(KeysInPieces("\x1bOPx", 1, false), 2);
  // Answers wholly late, a byte at a time, while answers are still expected: not one key, and
  // the keys after them count.
  EXPECT_EQ(KeysInPieces(answers, 1, true), 0);
  EXPECT_EQ(KeysInPieces(answers + "k", 1, true), 1);
  // Once the device attributes are in, an Escape is the Escape key again.
  TerminalKeyReader reader;
  reader.ExpectAnswers(true);
  EXPECT_EQ(reader.Take(answers), 0);
  EXPECT_FALSE(reader.ExpectingAnswers());
  EXPECT_EQ(reader.Take("\x1b"), 1);
}

TEST(TerminalKeyReader, CtrlQAsksToQuit) {
  for (const std::string& in :
       {std::string("\x11"), std::string("ab\x11"), std::string("\x1b[?62c\x11")}) {
    bool quit = false;
    EXPECT_GE(KeysInPieces(in, 1, false, &quit), 1);
    EXPECT_TRUE(quit) << testing::PrintToString(in);
  }
  bool quit = true;
  KeysInPieces("q\x1b[6;17;9tQ\x1b", 1, false, &quit);
  EXPECT_FALSE(quit) << "q, Q and Escape do not quit";
}

// A picture of one colour with a rectangle of another.
std::vector<uint32_t> Picture(int width, int height, uint32_t colour, int x0 = 0, int y0 = 0,
                              int x1 = 0, int y1 = 0, uint32_t other = 0) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) pixels[static_cast<size_t>(y) * width + x] = other;
  return pixels;
}

constexpr uint32_t Orange = 0xFFE07010u, Blue = 0xFF1020C0u;

TerminalScreen Fed(const std::vector<std::string>& outputs, int columns, int rows) {
  TerminalScreen screen(columns, rows);
  for (const std::string& out : outputs) screen.Feed(out);
  return screen;
}

bool SameScreen(const TerminalScreen& a, const TerminalScreen& b) {
  for (int row = 0; row < a.Rows; ++row)
    for (int column = 0; column < a.Columns; ++column)
      if (a.Cell(column, row).Text != b.Cell(column, row).Text ||
          !(a.Cell(column, row).Style == b.Cell(column, row).Style))
        return false;
  return true;
}

TEST(TerminalPainter, SymbolsFillThePictureInItsColoursAndNothingElse) {
  TerminalPainter painter(TerminalGraphics::Symbols, false);
  painter.Resize({120, 40, 0, 0});
  std::string out;
  auto pixels = Picture(320, 200, Orange);
  painter.Paint(pixels.data(), 320, 200, out);
  TerminalScreen screen = Fed({out}, 120, 40);
  PictureCells area = painter.Picture();
  for (int row = 0; row < 40; ++row)
    for (int column = 0; column < 120; ++column) {
      bool inside = column >= area.Column && column < area.Column + area.Width && row >= area.Row &&
                    row < area.Row + area.Height;
      const TerminalCell& cell = screen.Cell(column, row);
      if (inside) {
        ASSERT_EQ(cell.Style.Background, TrueColour | 0xE07010) << column << "," << row;
        ASSERT_EQ(cell.Text, " ");
      } else {
        ASSERT_EQ(cell.Style.Background, DefaultColour) << column << "," << row;
      }
    }
  EXPECT_EQ(screen.Unknown, 0);
  // The same picture again: nothing to write.
  std::string again;
  painter.Paint(pixels.data(), 320, 200, again);
  EXPECT_EQ(again, "");
}

TEST(TerminalPainter, OnlyChangedCellsAreWrittenAndTheResultIsTheWholePicture) {
  for (TerminalGraphics mode :
       {TerminalGraphics::Symbols, TerminalGraphics::Colours256, TerminalGraphics::Colours16}) {
    SCOPED_TRACE(TerminalGraphicsName(mode));
    TerminalPainter painter(mode, false);
    painter.Resize({120, 40, 0, 0});
    // A gradient, so that every cell has colours of its own.
    std::vector<uint32_t> first(320 * 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        first[static_cast<size_t>(y) * 320 + x] = 0xFF000000u |
                                                  static_cast<uint32_t>(x * 255 / 319) << 16 |
                                                  static_cast<uint32_t>(y * 255 / 199) << 8 | 0x40;
    auto second = first;
    for (int y = 100; y < 120; ++y)
      for (int x = 40; x < 100; ++x) second[static_cast<size_t>(y) * 320 + x] = 0xFF00FF00u;
    std::string whole, change;
    painter.Paint(first.data(), 320, 200, whole);
    painter.Paint(second.data(), 320, 200, change);
    ASSERT_FALSE(change.empty());
    EXPECT_LT(change.size() * 10, whole.size()) << "a small change writes little";

    TerminalPainter fresh(mode, false);
    fresh.Resize({120, 40, 0, 0});
    std::string direct;
    fresh.Paint(second.data(), 320, 200, direct);
    EXPECT_TRUE(SameScreen(Fed({whole, change}, 120, 40), Fed({direct}, 120, 40)));
    // Palette colours in the 256- and 16-colour modes, 24-bit ones otherwise.
    TerminalScreen screen = Fed({direct}, 120, 40);
    int background = screen.Cell(60, 30).Style.Background;
    if (mode == TerminalGraphics::Symbols)
      EXPECT_EQ(background & TrueColour, TrueColour);
    else
      EXPECT_TRUE(background >= 0 && background < (mode == TerminalGraphics::Colours16 ? 16 : 256))
          << background;
  }
}

TEST(TerminalPainter, SynchronizedUpdatesBracketEachFrameWhereWanted) {
  auto pixels = Picture(320, 200, Blue);
  for (bool synchronized : {false, true}) {
    TerminalPainter painter(TerminalGraphics::Symbols, synchronized);
    painter.Resize({80, 24, 0, 0});
    std::string out;
    painter.Paint(pixels.data(), 320, 200, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.rfind("\x1b[?2026h", 0) == 0, synchronized);
    EXPECT_EQ(out.size() >= 8 && out.compare(out.size() - 8, 8, "\x1b[?2026l") == 0, synchronized);
  }
}

TEST(TerminalPainter, AResizeRepaintsEverythingInTheNewPlace) {
  TerminalPainter painter(TerminalGraphics::Symbols, false);
  painter.Resize({120, 40, 0, 0});
  auto pixels = Picture(320, 200, Orange);
  std::string out;
  painter.Paint(pixels.data(), 320, 200, out);
  painter.Resize({100, 30, 0, 0});
  out.clear();
  painter.Paint(pixels.data(), 320, 200, out);
  ASSERT_NE(out.find("\x1b[2J"), std::string::npos) << "the screen is cleared first";
  TerminalScreen screen = Fed({out}, 100, 30);
  EXPECT_EQ(painter.Picture().Column, 10);
  EXPECT_EQ(painter.Picture().Width, 80);
  EXPECT_EQ(screen.Cell(9, 15).Style.Background, DefaultColour);
  EXPECT_EQ(screen.Cell(10, 15).Style.Background, TrueColour | 0xE07010);
  EXPECT_EQ(screen.Cell(89, 29).Style.Background, TrueColour | 0xE07010);
  EXPECT_EQ(screen.Cell(90, 0).Style.Background, DefaultColour);
}

TEST(TerminalPainter, TextScreenAsCharactersInItsColours) {
  TerminalPainter painter(TerminalGraphics::Symbols, false);
  painter.Resize({100, 30, 0, 0});
  ASSERT_TRUE(painter.TextFits());
  uint8_t cells[80 * 25 * 2];
  for (int i = 0; i < 80 * 25; ++i) {
    cells[i * 2] = ' ';
    cells[i * 2 + 1] = 0x07;
  }
  const char* hello = "HELLO";
  for (int i = 0; i < 5; ++i) {
    cells[i * 2] = static_cast<uint8_t>(hello[i]);
    cells[i * 2 + 1] = 0x1E; // yellow on blue
  }
  cells[(80 + 0) * 2] = 0xDB; // a full block, blinking
  cells[(80 + 0) * 2 + 1] = 0x8F;
  std::string out;
  painter.PaintText(cells, true, out);
  TerminalScreen screen = Fed({out}, 100, 30);
  // 80x25 centred in 100x30: from column 10, row 2.
  EXPECT_EQ(screen.Text(10, 2, 5), "HELLO");
  EXPECT_EQ(screen.Cell(10, 2).Style.Foreground, TrueColour | (TextColour(14) & 0xFFFFFF));
  EXPECT_EQ(screen.Cell(10, 2).Style.Background, TrueColour | (TextColour(1) & 0xFFFFFF));
  EXPECT_EQ(screen.Text(10, 3, 1), "█");
  // Unchanged: nothing.  The blink's off phase: only the blinking cell.
  std::string again;
  painter.PaintText(cells, true, again);
  EXPECT_EQ(again, "");
  painter.PaintText(cells, false, again);
  screen.Feed(again);
  EXPECT_EQ(screen.Text(10, 3, 1), " ");
  EXPECT_EQ(screen.Text(10, 2, 5), "HELLO");
  EXPECT_LT(again.size(), 64u) << "one cell";
  // A picture after the text clears the screen first.
  auto pixels = Picture(320, 200, Blue);
  std::string picture;
  painter.Paint(pixels.data(), 320, 200, picture);
  EXPECT_NE(picture.find("\x1b[2J"), std::string::npos);
  // In 16 colours the standard SGR colours (VGA's yellow is bright yellow, 93 on 44).
  TerminalPainter standard(TerminalGraphics::Colours16, false);
  standard.Resize({80, 25, 0, 0});
  std::string sixteen;
  standard.PaintText(cells, true, sixteen);
  TerminalScreen plain = Fed({sixteen}, 80, 25);
  EXPECT_EQ(plain.Cell(0, 0).Style.Foreground, 11);
  EXPECT_EQ(plain.Cell(0, 0).Style.Background, 4);
  // Smaller than 80x25: the text screen becomes a picture.
  standard.Resize({79, 25, 0, 0});
  EXPECT_FALSE(standard.TextFits());
}

TEST(TerminalPainter, PicturesOfPixelsWholeAndOnlyWhenChanged) {
  for (TerminalGraphics mode : {TerminalGraphics::Sixels, TerminalGraphics::Kitty}) {
    SCOPED_TRACE(TerminalGraphicsName(mode));
    TerminalPainter painter(mode, false);
    painter.Resize({80, 25, 10, 20});
    EXPECT_EQ(painter.Picture().Height, 24) << "the bottom row stays free";
    auto pixels = Picture(320, 200, Orange, 0, 0, 100, 100, Blue);
    std::string out;
    painter.Paint(pixels.data(), 320, 200, out);
    if (mode == TerminalGraphics::Sixels) {
      size_t start = out.find("\x1bP");
      ASSERT_NE(start, std::string::npos);
      EXPECT_NE(out.find('q', start), std::string::npos);
      EXPECT_NE(out.find("\x1b\\", start), std::string::npos);
    } else {
      EXPECT_NE(out.find("\x1b_Ga=T"), std::string::npos) << "a picture transmitted and shown";
    }
    std::string again;
    painter.Paint(pixels.data(), 320, 200, again);
    EXPECT_EQ(again, "");
  }
}

} // namespace
