// The terminal host's pure parts: where the picture goes, what the terminal's answers and keys
// mean, which form of picture a terminal gets, and what the painter writes (read back through
// the test terminal model).
#include "hosts/common/render.h"
#include "hosts/terminal/terminal_caps.h"
#include "hosts/terminal/terminal_painter.h"
#include "support/terminal_screen.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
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
  keys += reader.Pause(); // then nothing more comes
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
  // With no answer on its way, an Escape at the end of a read is the Escape key once nothing
  // follows, and what follows it in the next read is part of the same press.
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
  EXPECT_EQ(reader.Take("\x1b"), 0);
  EXPECT_EQ(reader.Pause(), 1);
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

// A display of its own, for the painter to take snapshots of as the terminal display does.
class Screen {
public:
  Screen() { Graphics(); }
  // Palette entry `index` in 6-bit components; its colour as the painter shows it.
  static int Shown(uint8_t r, uint8_t g, uint8_t b) {
    return TrueColour | DacTo8Bit(r) << 16 | DacTo8Bit(g) << 8 | DacTo8Bit(b);
  }
  void Colour(int index, uint8_t r, uint8_t g, uint8_t b) {
    State->DacPalette[index * 3] = r;
    State->DacPalette[index * 3 + 1] = g;
    State->DacPalette[index * 3 + 2] = b;
  }
  void Fill(int x0, int y0, int x1, int y1, uint8_t index) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) State->FrameBuffer[y * ScreenWidth + x] = index;
  }
  void Set(int x, int y, uint8_t index) { State->FrameBuffer[y * ScreenWidth + x] = index; }
  void Graphics() { State->Mode = GraphicsMode; }
  void Text(const uint8_t* cells) {
    State->Mode = TextMode;
    for (int i = 0; i < TextScreenSize; ++i) State->TextScreen[i] = cells[i];
  }
  // The display as the painter gets it, blinking characters on or off.
  // Every take counts as a change, as the show's every store does: this display's stores
  // are direct.
  const FrameSnapshot& Take(bool blinkOn = true) {
    State->Changes.fetch_add(1, std::memory_order_release);
    Shot.Take(DisplayView(*State), TextLook{blinkOn, false});
    return Shot;
  }
  std::string Paint(TerminalPainter& painter, bool blinkOn = true) {
    std::string out;
    painter.Paint(Take(blinkOn), out);
    return out;
  }
  // 0xRRGGBB of each pixel, as the palette shows them.
  uint32_t Rgb(int x, int y) const {
    int index = State->FrameBuffer[y * ScreenWidth + x];
    return static_cast<uint32_t>(DacTo8Bit(State->DacPalette[index * 3])) << 16 |
           static_cast<uint32_t>(DacTo8Bit(State->DacPalette[index * 3 + 1])) << 8 |
           DacTo8Bit(State->DacPalette[index * 3 + 2]);
  }

private:
  std::unique_ptr<DisplayState> State = std::make_unique<DisplayState>();
  FrameSnapshot Shot;
};

// Orange in entry 1, blue in entry 2.
constexpr uint8_t OrangeDac[3] = {56, 28, 4}, BlueDac[3] = {4, 8, 48};
const int Orange = Screen::Shown(56, 28, 4), Blue = Screen::Shown(4, 8, 48);

void OrangeAndBlue(Screen& screen) {
  screen.Colour(1, OrangeDac[0], OrangeDac[1], OrangeDac[2]);
  screen.Colour(2, BlueDac[0], BlueDac[1], BlueDac[2]);
  screen.Fill(0, 0, ScreenWidth, ScreenHeight, 1);
}

// A gradient through 256 entries, so that every cell has colours of its own.
void Gradient(Screen& screen) {
  for (int i = 0; i < 256; ++i)
    screen.Colour(i, static_cast<uint8_t>(i / 4), static_cast<uint8_t>(63 - i / 4), 16);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      screen.Set(x, y, static_cast<uint8_t>((x + y) * 255 / 518));
}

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
  Screen display;
  OrangeAndBlue(display);
  TerminalScreen screen = Fed({display.Paint(painter)}, 120, 40);
  PictureCells area = painter.Picture();
  for (int row = 0; row < 40; ++row)
    for (int column = 0; column < 120; ++column) {
      bool inside = column >= area.Column && column < area.Column + area.Width && row >= area.Row &&
                    row < area.Row + area.Height;
      const TerminalCell& cell = screen.Cell(column, row);
      if (inside) {
        ASSERT_EQ(cell.Style.Background, Orange) << column << "," << row;
        ASSERT_EQ(cell.Text, " ");
      } else {
        ASSERT_EQ(cell.Style.Background, DefaultColour) << column << "," << row;
      }
    }
  EXPECT_EQ(screen.Unknown, 0);
  // The same picture again: nothing to write.
  EXPECT_EQ(display.Paint(painter), "");
}

TEST(TerminalPainter, OnlyChangedCellsAreWrittenAndTheResultIsTheWholePicture) {
  for (TerminalGraphics mode :
       {TerminalGraphics::Symbols, TerminalGraphics::Colours256, TerminalGraphics::Colours16}) {
    SCOPED_TRACE(TerminalGraphicsName(mode));
    TerminalPainter painter(mode, false);
    painter.Resize({120, 40, 0, 0});
    Screen display;
    Gradient(display);
    std::string whole = display.Paint(painter);
    display.Fill(40, 100, 100, 120, 0);
    std::string change = display.Paint(painter);
    ASSERT_FALSE(change.empty());
    EXPECT_LT(change.size() * 10, whole.size()) << "a small change writes little";
    // A change of palette entry 0 only: the cells of that rectangle again.
    display.Colour(0, 63, 63, 0);
    std::string recoloured = display.Paint(painter);
    ASSERT_FALSE(recoloured.empty());
    EXPECT_LT(recoloured.size() * 10, whole.size());

    TerminalPainter fresh(mode, false);
    fresh.Resize({120, 40, 0, 0});
    std::string direct = display.Paint(fresh);
    EXPECT_TRUE(SameScreen(Fed({whole, change, recoloured}, 120, 40), Fed({direct}, 120, 40)));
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

// In 256 colours the cells are the 24-bit ones, each colour the nearest of the 240 that every
// such terminal has alike (16 to 255: the 6x6x6 cube, then 24 greys).
TEST(TerminalPainter, In256ColoursEachCellIsNearTheTrueColourOne) {
  auto rgb = [](int index, int c) {
    static constexpr int Levels[] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) return 8 + 10 * (index - 232);
    int cube = index - 16;
    return Levels[c == 0 ? cube / 36 : c == 1 ? cube / 6 % 6 : cube % 6];
  };
  Screen display;
  Gradient(display);
  TerminalPainter exact(TerminalGraphics::Symbols, false),
      indexed(TerminalGraphics::Colours256, false);
  exact.Resize({120, 40, 0, 0});
  indexed.Resize({120, 40, 0, 0});
  TerminalScreen want = Fed({display.Paint(exact)}, 120, 40);
  TerminalScreen got = Fed({display.Paint(indexed)}, 120, 40);
  PictureCells area = indexed.Picture();
  for (int row = area.Row; row < area.Row + area.Height; ++row)
    for (int column = area.Column; column < area.Column + area.Width; ++column) {
      int index = got.Cell(column, row).Style.Background;
      int colour = want.Cell(column, row).Style.Background;
      ASSERT_TRUE(index >= 16 && index < 256) << column << "," << row << ": " << index;
      for (int c = 0; c < 3; ++c)
        ASSERT_LE(std::abs(rgb(index, c) - ((colour >> (16 - 8 * c)) & 0xFF)), 48)
            << column << "," << row << " channel " << c;
    }
}

TEST(TerminalPainter, SynchronizedUpdatesBracketEachFrameWhereWanted) {
  for (TerminalGraphics mode : {TerminalGraphics::Symbols, TerminalGraphics::Kitty})
    for (bool synchronized : {false, true}) {
      TerminalPainter painter(mode, synchronized);
      painter.Resize({80, 24, 10, 20});
      Screen display;
      OrangeAndBlue(display);
      std::string out = display.Paint(painter);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.rfind("\x1b[?2026h", 0) == 0, synchronized);
      EXPECT_EQ(out.size() >= 8 && out.compare(out.size() - 8, 8, "\x1b[?2026l") == 0,
                synchronized);
    }
}

TEST(TerminalPainter, AResizeRepaintsEverythingInTheNewPlace) {
  TerminalPainter painter(TerminalGraphics::Symbols, false);
  painter.Resize({120, 40, 0, 0});
  Screen display;
  OrangeAndBlue(display);
  display.Paint(painter);
  painter.Resize({100, 30, 0, 0});
  std::string out = display.Paint(painter);
  ASSERT_NE(out.find("\x1b[2J"), std::string::npos) << "the screen is cleared first";
  TerminalScreen screen = Fed({out}, 100, 30);
  EXPECT_EQ(painter.Picture().Column, 10);
  EXPECT_EQ(painter.Picture().Width, 80);
  EXPECT_EQ(screen.Cell(9, 15).Style.Background, DefaultColour);
  EXPECT_EQ(screen.Cell(10, 15).Style.Background, Orange);
  EXPECT_EQ(screen.Cell(89, 29).Style.Background, Orange);
  EXPECT_EQ(screen.Cell(90, 0).Style.Background, DefaultColour);
}

TEST(TerminalPainter, TextScreenAsCharactersInItsColours) {
  TerminalPainter painter(TerminalGraphics::Symbols, false);
  painter.Resize({100, 30, 0, 0});
  ASSERT_TRUE(painter.TextFits());
  uint8_t cells[TextScreenSize];
  for (int i = 0; i < TextColumns * TextRows; ++i) {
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
  Screen display;
  display.Text(cells);
  TerminalScreen screen = Fed({display.Paint(painter)}, 100, 30);
  // 80x25 centred in 100x30: from column 10, row 2.
  EXPECT_EQ(screen.Text(10, 2, 5), "HELLO");
  EXPECT_EQ(screen.Cell(10, 2).Style.Foreground, TrueColour | (TextColour(14) & 0xFFFFFF));
  EXPECT_EQ(screen.Cell(10, 2).Style.Background, TrueColour | (TextColour(1) & 0xFFFFFF));
  EXPECT_EQ(screen.Text(10, 3, 1), "█");
  // Unchanged: nothing.  The blink's off phase: only the blinking cell.
  EXPECT_EQ(display.Paint(painter), "");
  std::string again = display.Paint(painter, false);
  screen.Feed(again);
  EXPECT_EQ(screen.Text(10, 3, 1), " ");
  EXPECT_EQ(screen.Text(10, 2, 5), "HELLO");
  EXPECT_LT(again.size(), 64u) << "one cell";
  // A character typed: that cell only.
  cells[(80 * 10 + 7) * 2] = 'X';
  display.Text(cells);
  std::string typed = display.Paint(painter, false);
  screen.Feed(typed);
  EXPECT_EQ(screen.Text(17, 12, 1), "X");
  EXPECT_LT(typed.size(), 64u) << "one cell";
  // A picture after the text clears the screen first.
  display.Graphics();
  EXPECT_NE(display.Paint(painter).find("\x1b[2J"), std::string::npos);
  // In 16 colours the standard SGR colours (VGA's yellow is bright yellow, 93 on 44).
  TerminalPainter standard(TerminalGraphics::Colours16, false);
  standard.Resize({80, 25, 0, 0});
  Screen text;
  text.Text(cells);
  TerminalScreen plain = Fed({text.Paint(standard)}, 80, 25);
  EXPECT_EQ(plain.Cell(0, 0).Style.Foreground, 11);
  EXPECT_EQ(plain.Cell(0, 0).Style.Background, 4);
  // Smaller than 80x25: the text screen becomes a picture.
  standard.Resize({79, 25, 0, 0});
  EXPECT_FALSE(standard.TextFits());
}

// kitty's graphics commands in `out`: their keys and their payloads.
struct KittyCommand {
  std::map<std::string, std::string> Keys;
  std::string Payload;
};

std::vector<KittyCommand> KittyCommands(const std::string& out) {
  std::vector<KittyCommand> commands;
  for (size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at)) {
    size_t end = out.find("\x1b\\", at);
    std::string body = out.substr(at + 3, end - at - 3);
    size_t semicolon = body.find(';');
    KittyCommand command;
    std::string keys = body.substr(0, semicolon);
    for (size_t k = 0; k < keys.size();) {
      size_t comma = keys.find(',', k);
      std::string pair = keys.substr(k, comma - k);
      command.Keys[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
      k = comma == std::string::npos ? keys.size() : comma + 1;
    }
    if (semicolon != std::string::npos) command.Payload = body.substr(semicolon + 1);
    commands.push_back(command);
    at = end;
  }
  return commands;
}

std::string Base64Decoded(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || !at) continue;
    bits = bits << 6 | static_cast<uint32_t>(at - digits);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The RGB pixels of a PNG, and its size; empty when it is not one.
std::vector<uint8_t> PngPixels(const std::string& png, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

// How many pixels of `pixels` (`scale` times the display's picture) differ from the display.
int WrongPixels(const Screen& display, const std::vector<uint8_t>& pixels, int scale) {
  int wrong = 0;
  for (int y = 0; y < ScreenHeight * scale; ++y)
    for (int x = 0; x < ScreenWidth * scale; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * ScreenWidth * scale + x) * 3];
      uint32_t rgb = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      wrong += rgb != display.Rgb(x / scale, y / scale);
    }
  return wrong;
}

// The picture kitty is sent in `out`, decoded.
std::vector<uint8_t> KittyPicture(const std::string& out, int& width, int& height) {
  std::string payload;
  for (const KittyCommand& command : KittyCommands(out))
    if (command.Keys.count("m")) payload += command.Payload;
  return PngPixels(Base64Decoded(payload), width, height);
}

TEST(TerminalPainter, KittyGetsTheDisplaysPictureAtAWholeMultipleReplacedInPlace) {
  TerminalPainter painter(TerminalGraphics::Kitty, false);
  painter.Resize({120, 40, 10, 20});
  // 104x39 cells of 10x20 pixels: three times the picture fits.
  ASSERT_EQ(painter.Picture().Width, 104);
  ASSERT_EQ(painter.Picture().Height, 39);
  EXPECT_EQ(painter.PixelScale(ScreenWidth, ScreenHeight), 3);
  Screen display;
  Gradient(display);
  std::string first = display.Paint(painter);
  std::vector<KittyCommand> commands = KittyCommands(first);
  ASSERT_GE(commands.size(), 2u);
  const KittyCommand* shown = nullptr;
  for (const KittyCommand& command : commands)
    if (command.Keys.count("a") && command.Keys.at("a") == "T") shown = &command;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Keys.at("f"), "100");
  EXPECT_EQ(shown->Keys.at("c"), "104");
  EXPECT_EQ(shown->Keys.at("r"), "39");
  EXPECT_EQ(shown->Keys.at("q"), "2") << "no replies to read as keys";
  EXPECT_EQ(shown->Keys.at("C"), "1") << "the cursor stays";
  for (const KittyCommand& command : commands) EXPECT_LE(command.Payload.size(), 4096u);
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = KittyPicture(first, width, height);
  ASSERT_EQ(width, 960);
  ASSERT_EQ(height, 600);
  EXPECT_EQ(WrongPixels(display, pixels, 3), 0);
  std::string firstImage = shown->Keys.at("i");

  // A change: a new image, shown before the old one is deleted, and nothing else deleted.
  display.Fill(10, 10, 50, 50, 3);
  std::string second = display.Paint(painter);
  size_t sent = second.find("a=T");
  size_t deleted = second.find("a=d");
  ASSERT_NE(sent, std::string::npos);
  ASSERT_NE(deleted, std::string::npos);
  EXPECT_LT(sent, deleted);
  EXPECT_EQ(second.find("d=a"), std::string::npos) << "the screen is never empty";
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
  std::vector<KittyCommand> next = KittyCommands(second);
  EXPECT_EQ(next.back().Keys.at("i"), firstImage);
  EXPECT_EQ(next.back().Keys.at("d"), "I");
  EXPECT_NE(next.front().Keys.at("i"), firstImage);
  pixels = KittyPicture(second, width, height);
  EXPECT_EQ(WrongPixels(display, pixels, 3), 0);
  // Unchanged: nothing.
  EXPECT_EQ(display.Paint(painter), "");
}

TEST(TerminalPainter, KittyFramesStayWellUnderWhatTheTerminalHoldsPending) {
  // The worst picture there is: every pixel and every entry at random, at the largest scale.
  std::mt19937 random(7);
  Screen display;
  for (int i = 0; i < 256; ++i)
    display.Colour(i, static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
                   static_cast<uint8_t>(random() % 64));
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) display.Set(x, y, static_cast<uint8_t>(random()));
  TerminalPainter painter(TerminalGraphics::Kitty, true);
  painter.Resize({400, 120, 10, 20});
  ASSERT_EQ(painter.PixelScale(ScreenWidth, ScreenHeight), 4);
  std::string out = display.Paint(painter);
  EXPECT_LT(out.size(), 160u * 1024);
  int width = 0, height = 0;
  EXPECT_EQ(WrongPixels(display, KittyPicture(out, width, height), 4), 0);
}

// What a terminal with sixels shows after `outputs`: the pixels of `columns` x `rows` cells
// of `cellWidth` x `cellHeight` (0xRRGGBB, -1 where no sixel went).
struct SixelScreen {
  int Width, Height, CellWidth, CellHeight;
  std::vector<int> Pixels;
  int Images = 0;
  int ImageRows = 0; // the height of the last image, in pixels

  SixelScreen(int columns, int rows, int cellWidth, int cellHeight)
      : Width(columns * cellWidth), Height(rows * cellHeight), CellWidth(cellWidth),
        CellHeight(cellHeight), Pixels(static_cast<size_t>(Width) * Height, -1) {}

  int At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }

  void Feed(const std::string& out) {
    int row = 0, column = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out.compare(i, 2, "\x1b[") == 0) {
        size_t end = out.find_first_of("HmJlh", i + 2);
        if (out[end] == 'H') std::sscanf(out.c_str() + i + 2, "%d;%d", &row, &column);
        i = end;
      } else if (out.compare(i, 2, "\x1bP") == 0) {
        size_t end = out.find("\x1b\\", i);
        Image(out.substr(out.find('q', i) + 1, end - out.find('q', i) - 1),
              (column - 1) * CellWidth, (row - 1) * CellHeight);
        i = end + 1;
      }
    }
  }

  void Image(const std::string& body, int left, int top) {
    ++Images;
    std::map<int, int> registers;
    int colour = 0, x = 0, y = 0, bottom = 0;
    for (size_t i = 0; i < body.size();) {
      char c = body[i];
      auto number = [&] {
        int value = 0;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
          value = value * 10 + (body[i++] - '0');
        return value;
      };
      if (c == '"') {
        for (++i; i < body.size() &&
                  (std::isdigit(static_cast<unsigned char>(body[i])) || body[i] == ';');)
          ++i;
      } else if (c == '#') {
        ++i;
        colour = number();
        if (i < body.size() && body[i] == ';') {
          int v[4] = {};
          for (int k = 0; k < 4 && body[i] == ';'; ++k) {
            ++i;
            v[k] = number();
          }
          auto eight = [](int percent) { return (percent * 255 + 50) / 100; };
          registers[colour] = eight(v[1]) << 16 | eight(v[2]) << 8 | eight(v[3]);
        }
      } else if (c == '$') {
        x = 0, ++i;
      } else if (c == '-') {
        x = 0, y += 6, ++i;
      } else {
        int count = 1;
        if (c == '!') {
          ++i;
          count = number();
          c = body[i];
        }
        ++i;
        for (int n = 0; n < count; ++n, ++x)
          for (int bit = 0; bit < 6; ++bit)
            if ((c - 63) >> bit & 1) {
              int px = left + x, py = top + y + bit;
              if (px < Width && py < Height)
                Pixels[static_cast<size_t>(py) * Width + px] = registers[colour];
              bottom = std::max(bottom, y + bit + 1);
            }
      }
    }
    ImageRows = bottom;
  }
};

// How many of the picture's pixels on `screen` (from `left`, `top`, `scale` times the display's)
// are not the display's, allowing for the registers' percentages.
int WrongSixelPixels(const Screen& display, const SixelScreen& screen, int left, int top,
                     int scale) {
  int wrong = 0;
  for (int y = 0; y < ScreenHeight * scale; ++y)
    for (int x = 0; x < ScreenWidth * scale; ++x) {
      int got = screen.At(left + x, top + y);
      uint32_t want = display.Rgb(x / scale, y / scale);
      bool near = got >= 0;
      for (int shift = 0; shift <= 16 && near; shift += 8)
        near = std::abs((got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) <= 2;
      wrong += !near;
    }
  return wrong;
}

TEST(TerminalPainter, SixelsFromTheIndicesScaledWholeAndOnlyTheCellRowsThatChanged) {
  TerminalPainter painter(TerminalGraphics::Sixels, false);
  painter.Resize({120, 40, 6, 13});
  // 112x39 cells of 6x13 pixels (672x507): twice the picture, 107 x 31 cells of it centred.
  ASSERT_EQ(painter.PixelScale(ScreenWidth, ScreenHeight), 2);
  Screen display;
  Gradient(display);
  SixelScreen screen(120, 40, 6, 13);
  std::string first = display.Paint(painter);
  EXPECT_EQ(first.find("chafa"), std::string::npos);
  screen.Feed(first);
  PictureCells area = painter.Picture();
  int left = (area.Column + (area.Width - 107) / 2) * 6,
      top = (area.Row + (area.Height - 31) / 2) * 13;
  EXPECT_EQ(WrongSixelPixels(display, screen, left, top, 2), 0);
  EXPECT_EQ(screen.At(left - 1, top), -1) << "nothing left of the picture";

  // Rows 100 to 104 change (200 to 209 scaled): the cell rows 15 and 16 of the picture only.
  display.Fill(30, 100, 90, 105, 0);
  std::string change = display.Paint(painter);
  screen.Feed(change);
  EXPECT_EQ(screen.Images, 2);
  EXPECT_EQ(screen.ImageRows, 26);
  EXPECT_LT(change.size() * 8, first.size());
  EXPECT_EQ(WrongSixelPixels(display, screen, left, top, 2), 0);
  // Entry 0 recoloured: the rows where it is, from the top-left corner to the rectangle.
  display.Colour(0, 63, 0, 63);
  screen.Feed(display.Paint(painter));
  EXPECT_EQ(screen.ImageRows, 17 * 13);
  EXPECT_EQ(WrongSixelPixels(display, screen, left, top, 2), 0);
  EXPECT_EQ(display.Paint(painter), "");
}

// konsole drops what a later sixel image overlaps in part: there every change is the whole
// picture, and no change is nothing.
TEST(TerminalPainter, SixelsSentWholeWhereAskedStillOnlyWhenChanged) {
  TerminalPainter painter(TerminalGraphics::Sixels, false);
  painter.Resize({120, 40, 6, 13});
  painter.SendSixelsWhole(true);
  Screen display;
  Gradient(display);
  SixelScreen screen(120, 40, 6, 13);
  screen.Feed(display.Paint(painter));
  display.Fill(30, 100, 90, 105, 0);
  screen.Feed(display.Paint(painter));
  EXPECT_EQ(screen.Images, 2);
  EXPECT_EQ(screen.ImageRows, ScreenHeight * 2);
  PictureCells area = painter.Picture();
  int left = (area.Column + (area.Width - 107) / 2) * 6,
      top = (area.Row + (area.Height - 31) / 2) * 13;
  EXPECT_EQ(WrongSixelPixels(display, screen, left, top, 2), 0);
  EXPECT_EQ(display.Paint(painter), "");
}

TEST(TerminalPainter, SixelsInLessRoomThanThePictureAreSampledToFit) {
  TerminalPainter painter(TerminalGraphics::Sixels, false);
  painter.Resize({40, 12, 8, 16});
  ASSERT_EQ(painter.Graphics(), TerminalGraphics::Sixels);
  EXPECT_EQ(painter.PixelScale(ScreenWidth, ScreenHeight), 0);
  Screen display;
  OrangeAndBlue(display);
  display.Fill(0, 0, 160, 200, 2);
  SixelScreen screen(40, 12, 8, 16);
  screen.Feed(display.Paint(painter));
  PictureCells area = painter.Picture();
  int drawn = 0;
  for (int y = 0; y < screen.Height; ++y)
    for (int x = 0; x < screen.Width; ++x) {
      if (screen.At(x, y) < 0) continue;
      ++drawn;
      ASSERT_GE(x, area.Column * 8);
      ASSERT_LT(x, (area.Column + area.Width) * 8);
      ASSERT_LT(y, (area.Row + area.Height) * 16);
    }
  EXPECT_GT(drawn, area.Width * 8 * area.Height * 16 * 9 / 10);
  // The left half blue, the right half orange (to within the registers' percentages).
  int middle = area.Row * 16 + area.Height * 8;
  auto near = [](int got, int want) {
    for (int shift = 0; shift <= 16; shift += 8)
      if (std::abs((got >> shift & 0xFF) - (want >> shift & 0xFF)) > 2) return false;
    return true;
  };
  EXPECT_TRUE(near(screen.At(area.Column * 8 + 2, middle), Blue));
  EXPECT_TRUE(near(screen.At((area.Column + area.Width) * 8 - 3, middle), Orange));
}

} // namespace
