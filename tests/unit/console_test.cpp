// The console, the break request, the waits and the key test.
#include "display/services.h"
#include "display/video.h"
#include "support/show_support.h"

#include <string>

namespace {

// Every test starts from a cleared screen with the cursor at column 0, row 0.
class ConsoleTest : public ShowTest {
protected:
  void SetUp() override {
    ShowTest::SetUp();
    ClearTextScreen();
  }
  // Reads cells by their running number, row * 80 + column, so a count that goes past column 79
  // continues on the next row.
  static std::string Row(int row, int from = 0, int count = 80) {
    std::string s;
    for (int c = from; c < from + count; ++c)
      s += static_cast<char>(TextCellCharacter(row * 80 + c));
    return s;
  }
  static void ExpectCursor(int column, int row) {
    EXPECT_EQ(CursorColumn.load(), column);
    EXPECT_EQ(CursorRow.load(), row);
  }
};

TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  struct Case {
    const char* name;
    std::string text;
    int column, row;
    const char* row0;
  } cases[] = {
      {"plain text", "abc", 3, 0, "abc "},
      {"CR returns to column 0", "abc\rX", 1, 0, "Xbc "},
      {"LF goes down, keeps the column", "ab\ncd", 4, 1, "ab  "},
      {"CR LF is a line break", "ab\r\ncd", 2, 1, "ab  "},
      {"BS moves left", "abc\b\bX", 2, 0, "aXc "},
      {"BS stops at column 0", "\b\bZ", 1, 0, "Z   "},
      {"BEL writes nothing", "a\ab", 2, 0, "ab  "},
  };
  // The fixture clears only once for each test, so each case clears again. In "ab\ncd" the line
  // feed keeps column 2, and "cd" then ends at column 4 of row 1. In "abc\b\bX" the cursor goes
  // back from 3 to 1 and X replaces only the b: a backspace moves without erasing.
  for (const Case& c : cases) {
    ClearTextScreen();
    ConsoleWrite(c.text);
    SCOPED_TRACE(c.name);
    ExpectCursor(c.column, c.row);
    EXPECT_EQ(Row(0, 0, 4), c.row0);
  }
}

TEST_F(ConsoleTest, WritingColumn79WrapsAndRow24Scrolls) {
  ConsoleWrite(std::string(79, '-'));
  ExpectCursor(79, 0);
  // The 80th character still lands in cell 79, and the wrap happens at once, not when the next
  // character comes.
  ConsoleWrite("!");
  ExpectCursor(0, 1);
  EXPECT_EQ(TextCellCharacter(79), '!');

  ClearTextScreen();
  ConsoleWrite("top\r\n");
  for (int i = 0; i < 23; ++i) ConsoleWrite("\r\n");
  ExpectCursor(0, 24);
  ConsoleWrite("bottom");
  ConsoleWrite("\r\n"); // scrolls: "top" leaves the screen
  ExpectCursor(0, 24);
  EXPECT_EQ(Row(0, 0, 3), "   ");
  EXPECT_EQ(Row(23, 0, 6), "bottom");
  EXPECT_EQ(Row(24), std::string(80, ' '));
  // A character in the last cell wraps onto a new bottom row.
  ConsoleWrite(std::string(79, 'x'));
  ConsoleWrite("y");
  ExpectCursor(0, 24);
  EXPECT_EQ(Row(23, 78, 2), "xy");
}

TEST_F(ConsoleTest, CellsTakeTheAttributeRecordedAtStartUp) {
  // The attribute under the cursor when the services start, without its blink bit.
  PowerOnDisplay();
  // 0x9E is 0x1E with the blink bit, 0x80, set. The cell has to be written before the services
  // start, because that is when the attribute is recorded.
  WriteTextCell(0, ' ', 0x9E);
  StartServices();
  EXPECT_EQ(NormalAttribute.load(), 0x1E);
  ClearTextScreen();
  ConsoleWrite("A");
  EXPECT_EQ(TextCellAttribute(0), 0x1E);
  EXPECT_EQ(TextCellAttribute(1999), 0x1E);
}

TEST_F(ConsoleTest, BreakRequestIsHonouredAtTheNextConsoleOutput) {
  CaptureOptions options;
  // Two keys due at 0 ms, so that discarding just one of them would still leave a key waiting at
  // the end.
  options.KeyAt = {0, 0};
  UseHost(options);
  ClearTextScreen();
  ConsoleWrite("\r\n");
  ASSERT_TRUE(KeyWaiting());
  BreakPending = true;
  try {
    ConsoleWrite("\r\n");
    FAIL() << "the break should end the program";
  } catch (const ShowStopped& end) {
    EXPECT_EQ(end.Code, 255);
  }
  // The first write left the cursor on row 1. "^C" on row 2 and the cursor on row 3 mean that a
  // line break came both before it and after it.
  EXPECT_EQ(Row(2, 0, 3), "^C ");
  ExpectCursor(0, 3);
  EXPECT_FALSE(BreakPending.load());
  EXPECT_FALSE(KeyWaiting()) << "pending keys are discarded";
}

TEST_F(ConsoleTest, WaitsMoveTheClockAndZeroCostsNothing) {
  uint64_t start = Host().NowMs();
  WaitMs(0);
  EXPECT_EQ(Host().NowMs(), start);
  WaitMs(10);
  WaitMs(5000);
  EXPECT_EQ(Host().NowMs(), start + 5010);
}

TEST_F(ConsoleTest, KeyTestNeverTakesTheKey) {
  CaptureOptions options;
  options.KeyAt = {100};
  UseHost(options);
  EXPECT_FALSE(KeyWaiting());
  WaitMs(99);
  EXPECT_FALSE(KeyWaiting());
  WaitMs(1);
  // The key due at 100 ms is absent at 99 and there at 100; asking three times shows that no call
  // uses it up.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(KeyWaiting());
}

} // namespace
