// The text screen as it is left on the terminal.
#include "display/video.h"
#include "hosts/common/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A blank screen in the start-up attribute.
struct Screen {
  uint8_t Cells[TextScreenSize];
  explicit Screen(uint8_t attribute = 0x07) {
    for (int cell = 0; cell < TextColumns * TextRows; ++cell) {
      Cells[cell * 2] = ' ';
      Cells[cell * 2 + 1] = attribute;
    }
  }
  void Put(int column, int row, const std::string& text, uint8_t attribute = 0x07) {
    for (size_t i = 0; i < text.size(); ++i) {
      Cells[(row * TextColumns + column + static_cast<int>(i)) * 2] = static_cast<uint8_t>(text[i]);
      Cells[(row * TextColumns + column + static_cast<int>(i)) * 2 + 1] = attribute;
    }
  }
};

// Just enough of a terminal to replay the output: CR, LF, cursor up and forward, SGR, UTF-8.
struct Terminal {
  std::string Grid[TextRows][TextColumns];  // the character written to each cell
  std::string Style[TextRows][TextColumns]; // the SGR parameters in force when it was written
  int Row = 0, Column = 0, Lines = 1;
  std::string Current;
  std::vector<std::string> StylesAtLineBreaks;
  bool Garbage = false; // a control byte or sequence the renderer should never send

  explicit Terminal(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == '\r') {
        Column = 0;
        ++i;
      } else if (c == '\n') {
        StylesAtLineBreaks.push_back(Current);
        ++Row;
        Lines = std::max(Lines, Row + 1);
        ++i;
      } else if (c == 0x1b) {
        size_t end = bytes.find_first_of("mAC", i + 2);
        if (bytes[i + 1] != '[' || end == std::string::npos) {
          Garbage = true;
          return;
        }
        std::string parameters = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'm') Current = parameters;
        if (bytes[end] == 'A') Row -= std::stoi(parameters);
        if (bytes[end] == 'C') Column += std::stoi(parameters);
        i = end + 1;
      } else if (c < 0x20 || c == 0x7f) {
        Garbage = true;
        return;
      } else {
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (Row < TextRows && Column < TextColumns) {
          Grid[Row][Column] = bytes.substr(i, length);
          Style[Row][Column] = Current;
        }
        ++Column;
        i += length;
      }
    }
  }
};

std::string Utf8(uint8_t c) {
  std::string out;
  AppendCp437AsUtf8(out, c);
  return out;
}

std::string Render(const Screen& screen, int column, int row,
                   TerminalColours colours = TerminalColours::Standard16) {
  return TextScreenAsTerminalOutput(screen.Cells, column, row, 0x07, colours);
}

TEST(TerminalText, CodePage437AsUtf8) {
  struct Case {
    uint8_t Code;
    const char* Text;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"},      {0x07, "•"}, {0x0A, "◙"},
      {0x0D, "♪"}, {0x1B, "←"}, {0x1F, "▼"}, {'A', "A"},       {'~', "~"},  {0x7F, "⌂"},
      {0x8E, "Ä"}, {0x94, "ö"}, {0xB0, "░"}, {0xB3, "│"},      {0xC9, "╔"}, {0xDB, "█"},
      {0xE1, "ß"}, {0xEC, "∞"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.Code), c.Text) << "code " << int{c.Code};
}

TEST(TerminalText, EveryCodeReachesTheTerminalAsAPrintableCharacter) {
  Screen screen;
  for (int code = 0; code < 256; ++code)
    screen.Cells[(code / 64 * TextColumns + code % 64) * 2] = static_cast<uint8_t>(code);
  Terminal terminal(Render(screen, 0, 4));
  ASSERT_FALSE(terminal.Garbage);
  for (int code = 0; code < 256; ++code) {
    // Blanks at the end of a row in the start-up attribute may be left out.
    if (code == 0xFF) continue;
    EXPECT_EQ(terminal.Grid[code / 64][code % 64], Utf8(static_cast<uint8_t>(code))) << code;
  }
}

TEST(TerminalText, RowsDownToTheLowerOfLastTextAndCursor) {
  struct Case {
    int TextRow, CursorColumn, CursorRow, Lines;
  };
  const Case cases[] = {
      {5, 0, 22, 23},   // the end screen: picture above, prompt on row 22
      {10, 7, 3, 11},   // the cursor above the text: it goes back up
      {24, 79, 24, 25}, // the whole screen
      {-1, 0, 0, 1},    // nothing at all: the prompt stays on its line
  };
  for (const Case& c : cases) {
    Screen screen;
    if (c.TextRow >= 0) screen.Put(3, c.TextRow, "text");
    Terminal terminal(Render(screen, c.CursorColumn, c.CursorRow));
    EXPECT_EQ(terminal.Lines, c.Lines) << "text on row " << c.TextRow;
    EXPECT_EQ(terminal.Row, c.CursorRow) << "text on row " << c.TextRow;
    EXPECT_EQ(terminal.Column, c.CursorColumn) << "text on row " << c.TextRow;
    if (c.TextRow >= 0) {
      EXPECT_EQ(terminal.Grid[c.TextRow][3], "t");
    }
  }
}

TEST(TerminalText, EveryCellOfThePictureInItsVgaColours) {
  Screen screen;
  screen.Put(0, 1, "text");
  Terminal terminal(Render(screen, 0, 4));
  ASSERT_FALSE(terminal.Garbage);
  // The start-up attribute too, background and all, on every cell of the rows down to the last
  // with text: the box looks the same on a white terminal.
  for (int row = 0; row <= 1; ++row)
    for (int column = 0; column < TextColumns; ++column)
      ASSERT_EQ(terminal.Style[row][column], "0;37;40") << row << "," << column;
  // Below it, down to the cursor, nothing is painted.
  EXPECT_TRUE(terminal.Grid[2][0].empty());
  EXPECT_EQ(terminal.Current, "0");
}

TEST(TerminalText, WithoutColoursTheTerminalsOwnAndNoTrailingBlanks) {
  Screen screen;
  screen.Put(0, 0, "plain text");
  screen.Put(20, 0, "  ", 0x1E);
  EXPECT_EQ(Render(screen, 0, 1, TerminalColours::None), "\rplain text\r\n\r");
}

TEST(TerminalText, ColoursOfTheCells) {
  struct Case {
    uint8_t Attribute;
    TerminalColours Colours;
    const char* Style;
  };
  const Case cases[] = {
      {0x1E, TerminalColours::Standard16, "0;93;44"},   // yellow on blue
      {0x04, TerminalColours::Standard16, "0;31;40"},   // red on black
      {0x06, TerminalColours::Standard16, "0;33;40"},   // brown
      {0x08, TerminalColours::Standard16, "0;90;40"},   // dark grey
      {0x71, TerminalColours::Standard16, "0;34;47"},   // blue on light grey
      {0x8F, TerminalColours::Standard16, "0;97;40;5"}, // blinking white
      {0x87, TerminalColours::Standard16, "0;37;40;5"}, // the start-up attribute, blinking
      {0x07, TerminalColours::Standard16, "0;37;40"},   // the start-up attribute
      {0x06, TerminalColours::TrueColour, "0;38;2;170;85;0;48;2;0;0;0"},
      {0x1F, TerminalColours::TrueColour, "0;38;2;255;255;255;48;2;0;0;170"},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.Put(2, 0, "X", c.Attribute);
    screen.Put(3, 0, "y");
    Terminal terminal(Render(screen, 0, 0, c.Colours));
    ASSERT_FALSE(terminal.Garbage);
    EXPECT_EQ(terminal.Style[0][2], c.Style) << "attribute " << int{c.Attribute};
    EXPECT_EQ(terminal.Style[0][3], c.Colours == TerminalColours::TrueColour
                                        ? "0;38;2;170;170;170;48;2;0;0;0"
                                        : "0;37;40")
        << "attribute " << int{c.Attribute};
    EXPECT_EQ(terminal.Current, "0") << "colours left set at the end";
  }
}

TEST(TerminalText, ColouredBlanksAreKeptAndRowsEndInDefaultColours) {
  Screen screen;
  screen.Put(70, 2, "          ", 0x10); // blue background to the end of the row
  screen.Put(0, 3, "x", 0x4F);
  Terminal terminal(Render(screen, 0, 5));
  EXPECT_EQ(terminal.Lines, 6);
  EXPECT_EQ(terminal.Grid[2][79], " ");
  EXPECT_EQ(terminal.Style[2][79], "0;30;44");
  // No line break is written while a colour is set: it would paint the new line.
  for (const std::string& style : terminal.StylesAtLineBreaks)
    EXPECT_TRUE(style.empty() || style == "0") << style;
  EXPECT_EQ(terminal.Current, "0");
}

TEST(TerminalText, ColourChoiceFromColorterm) {
  EXPECT_EQ(TerminalColoursFor("truecolor"), TerminalColours::TrueColour);
  EXPECT_EQ(TerminalColoursFor("24bit"), TerminalColours::TrueColour);
  EXPECT_EQ(TerminalColoursFor(nullptr), TerminalColours::Standard16);
  EXPECT_EQ(TerminalColoursFor(""), TerminalColours::Standard16);
  EXPECT_EQ(TerminalColoursFor("yes"), TerminalColours::Standard16);
}

} // namespace
