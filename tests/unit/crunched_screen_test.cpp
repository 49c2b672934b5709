// The crunched text-screen decoder, code by code.
#include "display/video.h"
#include "endscreen/crunched_screen.h"
#include "support/show_support.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// What a cell holds before a case runs, so that every cell the decoder writes shows.
constexpr uint8_t UntouchedCharacter = 0xB0;
constexpr uint8_t UntouchedAttribute = 0x5A;

// Cells written from `cell` on: the characters of `text`, all in `attribute`.
struct Span {
  // The running cell number, row * 80 + column; a text longer than the rest of its row goes on
  // into the next.
  int Cell;
  std::string Text;
  uint8_t Attribute;
};

// A span of one character repeated, for the runs of codes 25 and 26.
Span Cells(int cell, int count, char character, uint8_t attribute) {
  return {cell, std::string(static_cast<size_t>(count), character), attribute};
}

std::vector<uint8_t> Repeated(int count, uint8_t byte, std::vector<uint8_t> tail = {}) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count), byte);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// One stream and the whole screen it must leave. A Length of {} means the full stream, while 0 is
// a real length that decodes nothing.
struct Case {
  const char* Name;
  std::vector<uint8_t> Stream;
  std::optional<uint16_t> Length; // the whole stream unless given
  uint16_t Destination;
  std::vector<Span> Expected; // every other cell stays untouched
  uint32_t LineStart;         // where the decoder's line start ends
};

// Each case isolates one rule of the stream. Codes change one attribute byte: 17 and 7 give 0x17,
// 27 flips bit 0x80 to give 0x97, 4 then gives 0x94 and 18 gives 0xA4. A run operand counts one
// less than the cells written, so 84 writes 85 of them, cells 0 to 84. Code 24 then moves to the
// line start plus 80, so "ab" replaces cells 80 and 81 and leaves 82 to 84. The length counts
// stream bytes, operands included, and a code cut off from its operands writes nothing.
TEST(CrunchedScreenTest, CodeTable) {
  const Case cases[] = {
      {"length 0 writes nothing", {'A', 'B'}, 0, 0, {}, 0},
      {"characters before any colour are black on black", {'A', 'B'}, {}, 0, {{0, "AB", 0x00}}, 0},
      {"codes 0 to 15 set the foreground",
       {4, 'A', 15, 'B', 0, 'C'},
       {},
       0,
       {{0, "A", 0x04}, {1, "B", 0x0F}, {2, "C", 0x00}},
       0},
      {"codes 16 to 23 set the background, keep the foreground",
       {14, 19, 'A', 23, 'B', 16, 'C'},
       {},
       0,
       {{0, "A", 0x3E}, {1, "B", 0x7E}, {2, "C", 0x0E}},
       0},
      {"code 27 toggles blink, which colour codes keep",
       {17, 7, 'A', 27, 'B', 4, 'C', 18, 'D', 27, 'E'},
       {},
       0,
       {{0, "A", 0x17}, {1, "B", 0x97}, {2, "C", 0x94}, {3, "D", 0xA4}, {4, "E", 0x24}},
       0},
      {"codes 28 to 31 do nothing but count", {28, 29, 30, 31, 'A'}, {}, 0, {{0, "A", 0x00}}, 0},
      {"codes 28 to 31 use up the length", {28, 29, 30, 31, 'A'}, 4, 0, {}, 0},
      {"code 24 twice starts the third row, whatever was written",
       {'x', 'y', 'z', 24, 24, 'A'},
       {},
       0,
       {{0, "xyz", 0x00}, {160, "A", 0x00}},
       160},
      {"an overlong line runs on; the next line overwrites it",
       {26, 84, '=', 24, 'a', 'b'},
       {},
       0,
       {Cells(0, 80, '=', 0x00), {80, "ab", 0x00}, Cells(82, 3, '=', 0x00)},
       80},
      {"code 25 with 0 writes one space, in the current attribute",
       {3, 25, 0, 'X'},
       {},
       0,
       {{0, " X", 0x03}},
       0},
      {"code 25 with 255 writes 256 spaces",
       {25, 255, 'X'},
       {},
       0,
       {Cells(0, 256, ' ', 0), {256, "X", 0}},
       0},
      {"code 26 with 0 writes one copy", {26, 0, '*', 'X'}, {}, 0, {{0, "*X", 0x00}}, 0},
      {"code 26 with 255 writes 256 copies, even of a code below 32",
       {10, 26, 255, 0x01, 'X'},
       {},
       0,
       {Cells(0, 256, '\x01', 0x0A), {256, "X", 0x0A}},
       0},
      {"the attribute carries over line starts", {12, 24, 'A'}, {}, 0, {{80, "A", 0x0C}}, 80},
      {"a destination starts the first line there",
       {'A', 24, 'B'},
       {},
       85,
       {{85, "A", 0x00}, {165, "B", 0x00}},
       165},
      {"code 25 without its operand writes nothing, reads no further",
       {'A', 25, 3, 'B'},
       2,
       0,
       {{0, "A", 0}},
       0},
      {"code 26 without its operands writes nothing", {'A', 26, 3, 'B'}, 2, 0, {{0, "A", 0}}, 0},
      {"code 26 without its character writes nothing", {'A', 26, 3, 'B'}, 3, 0, {{0, "A", 0}}, 0},
      {"writes past the last cell are dropped",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G'},
       {},
       1995,
       {{1995, "ABCDE", 0x00}},
       1995},
      {"a run past the last cell is cut there",
       {26, 255, '#', 'Z'},
       {},
       1990,
       {Cells(1990, 10, '#', 0x00)},
       1990},
      {"a destination past the last cell writes nothing", {'A', 26, 255, '#'}, {}, 2000, {}, 2000},
      // 820 rows on is cell 65,600: a 16-bit cell number would wrap round to cell 64.
      {"cells far past the screen never wrap round to its top",
       Repeated(820, 24, {'A', 26, 255, '#'}),
       {},
       0,
       {},
       65600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Refilled for each case, or cells from the case before could pass for output of this one.
    for (int cell = 0; cell < TextColumns * TextRows; ++cell)
      WriteTextCell(static_cast<uint16_t>(cell), UntouchedCharacter, UntouchedAttribute);
    uint16_t length = c.Length.value_or(static_cast<uint16_t>(c.Stream.size()));
    CrunchedScreenState end = DecodeCrunchedScreenWithState(c.Stream.data(), c.Destination, length);
    // The line start goes on counting past the screen: 820 rows of 80 make 65600, which 16 bits
    // would have turned into 64.
    EXPECT_EQ(end.LineStart, c.LineStart);

    std::vector<uint8_t> characters(TextColumns * TextRows, UntouchedCharacter);
    std::vector<uint8_t> attributes(TextColumns * TextRows, UntouchedAttribute);
    // The expected screen is built the same way: all untouched, then the spans laid over it. The
    // at() calls throw on a span that leaves the screen, so a mistyped case fails instead of
    // writing outside the vectors.
    for (const Span& s : c.Expected)
      for (size_t i = 0; i < s.Text.size(); ++i) {
        characters.at(s.Cell + i) = static_cast<uint8_t>(s.Text[i]);
        attributes.at(s.Cell + i) = s.Attribute;
      }
    int mismatches = 0;
    // Compares all 2000 cells, so a stray write anywhere counts. It stops after five mismatches,
    // since a single shift could otherwise report hundreds of cells.
    for (int cell = 0; cell < TextColumns * TextRows && mismatches < 5; ++cell) {
      if (TextCellCharacter(cell) == characters[cell] &&
          TextCellAttribute(cell) == attributes[cell])
        continue;
      ++mismatches;
      // The casts to int make the bytes print as numbers; a uint8_t would go out as a character.
      ADD_FAILURE() << "cell " << cell << ": " << int(TextCellCharacter(cell)) << "/0x" << std::hex
                    << int(TextCellAttribute(cell)) << std::dec << ", expected "
                    << int(characters[cell]) << "/0x" << std::hex << int(attributes[cell]);
    }
  }
}

TEST(CrunchedScreenTest, LeavesTheTextCursorAlone) {
  CursorColumn = 7;
  CursorRow = 3;
  // A goes to cell 0, code 24 moves to cell 80, and operand 9 writes ten spaces in cells 80 to 89,
  // so B lands in cell 90. That last check proves the stream was decoded while the console's
  // cursor stayed put.
  const uint8_t stream[] = {14, 'A', 24, 25, 9, 'B'};
  DecodeCrunchedScreen(stream, 0, sizeof stream);
  EXPECT_EQ(CursorColumn.load(), 7);
  EXPECT_EQ(CursorRow.load(), 3);
  EXPECT_EQ(TextCellCharacter(90), 'B');
}

} // namespace
