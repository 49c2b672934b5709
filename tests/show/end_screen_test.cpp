// The end screen: its picture, the cursor left below it, and the break report over it.
#include "display/services.h"
#include "display/video.h"
#include "endscreen/crunched_screen.h"
#include "endscreen/end_screen.h"
#include "support/show_support.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// A text of the picture: where it stands and its colour (on black, no blink).
struct Placed {
  // Both are zero-based: row 1, column 0 is the frame's top left corner.
  int Row, Column;
  // One byte stands for one cell, so the text's size is also its width on the screen.
  std::string Text; // code page 437
  uint8_t Colour;
};

// With a corner character at either end this makes 79 characters, columns 0 to 78; the screen's
// column 79 is never part of the frame.
std::string Dashes77() {
  return std::string(77, '-');
}

// The list is built once, on the first call, and shared by all tests after that. Entries must not
// rely on overlapping: a later one would replace an earlier one's cells in ExpectEndScreen.
const std::vector<Placed>& Layout() {
  static const std::vector<Placed> layout = [] {
    std::vector<Placed> l = {
        {1, 0, "," + Dashes77() + ".", 5},
        {2, 4, "This message was ripped from THE GLOWWORM BBS 05.03.1995 by Vippus/QX!", 14},
        {3, 0, "\xC3" + Dashes77() + "\xB4", 5},
        {16, 0, "`" + Dashes77() + "'", 5},
        // Header, left column: labels end at column 6, colon at 7.
        {5, 3, "Date", 3},
        {5, 7, ":", 8},
        {5, 9, "05.03.95 (01:24)", 11},
        {6, 5, "To", 3},
        {6, 7, ":", 8},
        {6, 10, "ZORKMAN", 11},
        {7, 3, "From", 3},
        {7, 7, ":", 8},
        {7, 10, "MOLLUSK", 11},
        {8, 3, "Subj", 3},
        {8, 7, ":", 8},
        {8, 10, "qx", 11},
        {9, 3, "Read", 3},
        {9, 7, ":", 8},
        {9, 9, "NO", 11},
        {10, 3, "Conf", 3},
        {10, 7, ":", 8},
        {10, 9, "Scene (8)", 11},
        // Header, right column: labels end at column 44, colon at 45.
        {5, 39, "Number", 3},
        {5, 45, ":", 8},
        {5, 47, "53 of 55 (Refer# 15)", 11},
        {9, 39, "Status", 3},
        {9, 45, ":", 8},
        {9, 47, "PUBLIC MESSAGE", 11},
        {10, 36, "Read Type", 3},
        {10, 45, ":", 8},
        {10, 47, "GENERAL (A) (+)", 11},
        {12, 3, "->", 2},
        {12, 12, "\x99\x94.. No onhan noita, ainaki TUIKE ja QX..", 2},
        {14, 3, "QX on nyky\x84\x84n nostanut tasoa, ja ne rulez like hell. QX on laatua.", 10},
        {17, 12, "...greetings to all our fans, keep on counting on us...", 8},
    };
    for (int row = 2; row <= 15; ++row) {
      // Row 3 is the rule under the title, and its text already carries its own edge characters at
      // columns 0 and 78.
      if (row == 3) continue;
      l.push_back({row, 0, "|", 5});
      l.push_back({row, 78, "|", 5});
    }
    return l;
  }();
  return layout;
}

using CellReader = std::function<uint8_t(int column, int row)>;

// Checks a text screen against the picture.  Cells the picture writes hold its texts in
// their colours and, between them, spaces on black; every other cell keeps the blank left
// by the clearing, a space in `clearAttribute`.
void ExpectEndScreen(const CellReader& character, const CellReader& attribute,
                     uint8_t clearAttribute) {
  // Three kinds, because each is checked differently: a text cell needs its exact colour, a
  // written space only a black background, and a blank cell the whole attribute left by the
  // clearing.
  enum Kind { Blank, WrittenSpace, Text };
  struct Expected {
    Kind What = Blank;
    uint8_t Character = ' ';
    uint8_t Colour = 0;
  };
  // Every cell starts as Blank. The written area is marked next and the texts are laid over it
  // last; in another order the spaces would hide the texts.
  Expected screen[TextRows][TextColumns];
  for (int row = 1; row <= 16; ++row)
    for (int column = 0; column <= 78; ++column) screen[row][column].What = WrittenSpace;
  // The footer's row is written only as far as its text goes: spaces in columns 0 to 11, then 55
  // characters from column 12 to 66. From column 67 on the row must still be blank.
  for (int column = 0; column <= 11; ++column) screen[17][column].What = WrittenSpace;
  // Spaces inside a text count as Text too, so they need its colour. The cast keeps bytes such as
  // 0xC3 from turning negative where char is signed.
  for (const Placed& p : Layout())
    for (size_t i = 0; i < p.Text.size(); ++i)
      screen[p.Row][p.Column + i] = {Text, static_cast<uint8_t>(p.Text[i]), p.Colour};

  int mismatches = 0;
  for (int row = 0; row < TextRows; ++row)
    for (int column = 0; column < TextColumns; ++column) {
      const Expected& e = screen[row][column];
      uint8_t c = character(column, row), a = attribute(column, row);
      // A space shows no foreground, so for written spaces only the high four bits, background and
      // blink, have to be zero.
      bool ok = c == e.Character && (e.What == Text           ? a == e.Colour
                                     : e.What == WrittenSpace ? (a & 0xF0) == 0
                                                              : a == clearAttribute);
      // Only the first eight mismatches are reported; a picture shifted by one cell would
      // otherwise give hundreds of failures.
      if (ok || ++mismatches > 8) continue;
      // Row and column are printed before std::hex takes effect, so they stay decimal. The int
      // casts make the bytes print as numbers, not as characters.
      ADD_FAILURE() << "row " << row << " column " << column << ": character 0x" << std::hex
                    << int(c) << " attribute 0x" << int(a) << ", expected character 0x"
                    << int(e.Character)
                    << (e.What == Text           ? " in colour " + std::to_string(e.Colour)
                        : e.What == WrittenSpace ? std::string(" on black")
                                                 : std::string(" left blank"));
    }
}

// Live text memory is addressed by one running cell number: row 17, column 66 is 17 * 80 + 66 =
// 1426.
CellReader Characters() {
  return [](int column, int row) { return TextCellCharacter(row * TextColumns + column); };
}
CellReader Attributes() {
  return [](int column, int row) { return TextCellAttribute(row * TextColumns + column); };
}

class EndScreenTest : public ShowTest {
protected:
  // A start-up attribute of white on blue, so the cells the picture leaves alone show.
  static constexpr uint8_t StartAttribute = 0x1F;
  void SetUp() override {
    ShowTest::SetUp();
    // This has to come before the calls below: cell 0 is the only place where the test puts the
    // attribute that the cleared screen is expected to have.
    WriteTextCell(0, ' ', StartAttribute);
    StartServices();
    SetTextMode();
    ClearTextScreen();
  }
};

TEST_F(EndScreenTest, DecodesThePictureAndLeavesTheCursorOnRow22) {
  ASSERT_EQ(EndScreenData.size(), 550u);
  // Differs from StartAttribute, so an attribute that leaked into the blank cells would show as
  // well.
  CurrentAttribute = 0x4E; // put right at the end
  EndScreen();
  ExpectEndScreen(Characters(), Attributes(), StartAttribute);
  EXPECT_EQ(CursorColumn.load(), 0);
  EXPECT_EQ(CursorRow.load(), 22);
  EXPECT_EQ(CurrentAttribute, NormalAttribute.load());
}

TEST_F(EndScreenTest, StreamEndsWithTheLineStartOnRow23) {
  // Decodes the stream directly, without EndScreen's cursor handling, to see where the decoder
  // itself stops.
  CrunchedScreenState end =
      DecodeCrunchedScreenWithState(EndScreenData.data(), 0, EndScreenDataSize);
  EXPECT_EQ(end.LineStart, 23u * TextColumns);
  EXPECT_EQ(end.Cell, 23u * TextColumns);
  // The last write is the footer's last full stop, row 17 column 66.
  EXPECT_EQ(TextCellCharacter(17 * TextColumns + 66), '.');
  // The cell after the full stop still has the cleared attribute, so nothing was written beyond
  // the footer's text.
  EXPECT_EQ(TextCellAttribute(17 * TextColumns + 67), StartAttribute);
}

TEST_F(EndScreenTest, BreakRequestIsReportedOverTheBoxCorner) {
  CaptureOptions options;
  // A key pending from the start gives the break something to discard; the assertion below makes
  // sure it is really there first.
  options.KeyAt = {0};
  UseHost(options);
  ASSERT_TRUE(KeyWaiting());
  BreakPending = true;
  try {
    EndScreen();
    FAIL() << "the break request should end the program";
  } catch (const ShowStopped& end) {
    EXPECT_EQ(end.Code, 255);
  }
  // Cells 80 and 81 are row 1, columns 0 and 1, where the picture had its corner and first dash.
  EXPECT_EQ(TextCellCharacter(80), '^');
  EXPECT_EQ(TextCellCharacter(81), 'C');
  EXPECT_EQ(TextCellAttribute(80), StartAttribute);
  EXPECT_EQ(TextCellAttribute(81), StartAttribute);
  EXPECT_EQ(TextCellCharacter(82), '-') << "the rest of the picture stays";
  EXPECT_EQ(CursorColumn.load(), 0);
  EXPECT_EQ(CursorRow.load(), 2);
  EXPECT_FALSE(KeyWaiting()) << "pending keys are discarded";
}

// The whole show on the virtual clock.  The key at 100 s comes after the show's fixed waits
// and ends the closing note.
TEST(EndScreenExitTest, ShowEndsWithThePictureAndTheCursorBelowIt) {
  TempDir dir;
  dir.CopyData();
  ProcessResult r =
      RunCapture(dir.Path(), {"--out", dir / "out", "--key", "100000", "--trace", dir / "trace"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  VgaDump exit = VgaDump::Load(dir / "out/exit.vga");
  ASSERT_EQ(exit.Bytes.size(), StateDump::Size);
  EXPECT_FALSE(exit.Graphics());
  ExpectEndScreen([&](int c, int r) { return exit.Character(c, r); },
                  [&](int c, int r) { return exit.Attribute(c, r); }, 0x07);
  EXPECT_EQ(exit.CursorColumn(), 0);
  EXPECT_EQ(exit.CursorRow(), 22);

  std::vector<TraceLine> trace = ReadTrace(dir / "trace");
  int lineBreaks = 0;
  for (const TraceLine& t : trace)
    if (t.Op == "ConsoleWrite") {
      // The trace holds the escaped form, so this compares four visible characters, backslashes
      // included. The picture itself must not pass through ConsoleWrite.
      EXPECT_EQ(t.Args, "\\r\\n");
      ++lineBreaks;
    }
  // One line break for each row from the top down to the cursor's row 22.
  EXPECT_EQ(lineBreaks, 22);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().Op, "EndProgram");
  EXPECT_EQ(trace.back().Args, "0");
}

TEST(EndScreenExitTest, BreakDuringTheShowEndsWithCaretCAndCode255) {
  TempDir dir;
  dir.CopyData();
  ProcessResult r =
      RunCapture(dir.Path(), {"--out", dir / "out", "--break", "1000", "--trace", dir / "trace"});
  EXPECT_EQ(r.ExitCode, 255) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  VgaDump exit = VgaDump::Load(dir / "out/exit.vga");
  ASSERT_EQ(exit.Bytes.size(), StateDump::Size);
  // The first line break takes the cursor from row 0 to row 1, where the report lands; the cursor
  // then ends on row 2.
  EXPECT_EQ(exit.Character(0, 1), '^');
  EXPECT_EQ(exit.Character(1, 1), 'C');
  EXPECT_EQ(exit.Attribute(0, 1), 0x07);
  EXPECT_EQ(exit.Attribute(1, 1), 0x07);
  EXPECT_EQ(exit.CursorColumn(), 0);
  EXPECT_EQ(exit.CursorRow(), 2);
  // Apart from the report the picture is all there.
  ExpectEndScreen(
      [&](int c, int r) { return r == 1 && c < 2 ? std::string(",-")[c] : exit.Character(c, r); },
      [&](int c, int r) { return r == 1 && c < 2 ? uint8_t{5} : exit.Attribute(c, r); }, 0x07);

  std::vector<TraceLine> trace = ReadTrace(dir / "trace");
  int lineBreaks = 0;
  // The report itself is not traced as a ConsoleWrite, so the count stays at one.
  for (const TraceLine& t : trace) lineBreaks += t.Op == "ConsoleWrite";
  EXPECT_EQ(lineBreaks, 1) << "the break is honoured at the first line break";
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().Op, "EndProgram");
  EXPECT_EQ(trace.back().Args, "255");
}

} // namespace
