// The text screen as plain text and in the locale's character set: what a file, a pipe, a dumb
// terminal or a non-UTF-8 terminal gets at the end.
#include "hosts/common/plain_text.h"
#include "hosts/common/terminal.h"
#include "platform/display_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An 80x25 text screen of blanks in grey on black, with text put on it.
struct Screen {
  uint8_t Cells[TextScreenSize];
  Screen() {
    for (int i = 0; i < TextColumns * TextRows; ++i) Cells[i * 2] = ' ', Cells[i * 2 + 1] = 0x07;
  }
  void Put(int column, int row, const std::vector<uint8_t>& chars, uint8_t attr = 0x07) {
    for (size_t i = 0; i < chars.size(); ++i) {
      Cells[(row * TextColumns + column + static_cast<int>(i)) * 2] = chars[i];
      Cells[(row * TextColumns + column + static_cast<int>(i)) * 2 + 1] = attr;
    }
  }
  void Put(int column, int row, const char* text, uint8_t attr = 0x07) {
    Put(column, row, std::vector<uint8_t>(text, text + std::strlen(text)), attr);
  }
};

TEST(PlainText, RowsTrimmedAndEmptyRowsAtTheBottomDropped) {
  Screen s;
  s.Put(2, 0, "QX! intro", 0x1E); // colours make no difference
  s.Put(0, 2, "third row");
  s.Put(70, 2, {0x00, 0xFF, ' '}, 0x4F); // blanks of every kind, coloured, at the end
  s.Put(0, 5, "^C");
  EXPECT_EQ(TextScreenAsPlainText(s.Cells, OutputCharset::Utf8),
            "  QX! intro\n\nthird row\n\n\n^C\n");
}

TEST(PlainText, AnEmptyScreenIsNoText) {
  Screen s;
  EXPECT_EQ(TextScreenAsPlainText(s.Cells, OutputCharset::Ascii), "");
}

TEST(PlainText, TheLastRowCounts) {
  Screen s;
  s.Put(79, 24, "x");
  std::string text = TextScreenAsPlainText(s.Cells, OutputCharset::Ascii);
  EXPECT_EQ(text, std::string(24, '\n') + std::string(79, ' ') + "x\n");
}

TEST(PlainText, Utf8AndTheNearestAscii) {
  Screen s;
  s.Put(0, 0, {0xC9, 0xCD, 0xBB, 0xB0, 0xB1, 0xB2, 0xDB, 0x82, 0x94, 0x01, 0x7F});
  EXPECT_EQ(TextScreenAsPlainText(s.Cells, OutputCharset::Utf8),
            "\u2554\u2550\u2557\u2591\u2592\u2593\u2588\u00E9\u00F6\u263A\u2302\n");
  EXPECT_EQ(TextScreenAsPlainText(s.Cells, OutputCharset::Ascii), "+=+.:##eoo^\n");
}

// In ASCII every character is printable ASCII: nothing a terminal without the locale's
// characters could show wrongly, and no control character.
TEST(PlainText, AsciiIsAlwaysPrintable) {
  for (int c = 0; c < 256; ++c) {
    std::string out;
    AppendCp437(out, static_cast<uint8_t>(c), OutputCharset::Ascii);
    ASSERT_EQ(out.size(), 1u) << c;
    EXPECT_GE(out[0], 0x20) << c;
    EXPECT_LT(out[0], 0x7F) << c;
  }
  // Letters and digits stay themselves.
  for (uint8_t c : std::string("AZaz09!~ ")) {
    std::string out;
    AppendCp437(out, c, OutputCharset::Ascii);
    EXPECT_EQ(out, std::string(1, static_cast<char>(c)));
  }
}

TEST(PlainText, CharsetFollowsTheFirstLocaleVariableSet) {
  struct Case {
    const char *All, *Ctype, *Lang;
    OutputCharset Expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, OutputCharset::Ascii},
      {nullptr, nullptr, "C", OutputCharset::Ascii},
      {nullptr, nullptr, "POSIX", OutputCharset::Ascii},
      {nullptr, nullptr, "C.UTF-8", OutputCharset::Utf8},
      {nullptr, nullptr, "fi_FI.utf8", OutputCharset::Utf8},
      {nullptr, nullptr, "de_DE.UTF-8@euro", OutputCharset::Utf8},
      {nullptr, nullptr, "fi_FI.ISO-8859-1", OutputCharset::Ascii},
      {nullptr, nullptr, "en_US", OutputCharset::Ascii},
      {nullptr, "C.UTF-8", "C", OutputCharset::Utf8},
      {"C", "C.UTF-8", "C.UTF-8", OutputCharset::Ascii},
      {"", "", "en_GB.UTF-8", OutputCharset::Utf8}, // empty counts as unset
  };
  for (const Case& c : cases)
    EXPECT_EQ(CharsetOfLocale(c.All, c.Ctype, c.Lang), c.Expected)
        << (c.All ? c.All : "-") << " " << (c.Ctype ? c.Ctype : "-") << " "
        << (c.Lang ? c.Lang : "-");
}

// NO_COLOR on a terminal: the layout and the cursor as ever, but no colour or blink.
TEST(PlainText, NoColourOnATerminalKeepsTheCursorButWritesNoStyle) {
  Screen s;
  s.Put(0, 0, "red", 0x4C);
  s.Put(0, 1, "blinks", 0x8F);
  std::string out =
      TextScreenAsTerminalOutput(s.Cells, 0, 3, 0x07, TerminalColours::None, OutputCharset::Ascii);
  EXPECT_EQ(out.find('m'), std::string::npos) << out; // no SGR sequence at all
  EXPECT_EQ(out, "\rred\r\nblinks\r\n\r\n\r");
  std::string coloured =
      TextScreenAsTerminalOutput(s.Cells, 0, 3, 0x07, TerminalColours::Standard16);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
}

} // namespace
