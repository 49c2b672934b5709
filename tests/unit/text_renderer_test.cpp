#include "display/text_renderer.h"

#include "display/video.h"
#include "scene_model.h"
#include "support/show_support.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

class TextRendererTest : public ShowTest {
protected:
  void SetUp() override {
    ShowTest::SetUp();
    SetGraphicsMode();
    FetchFontTable();
  }

  // A background with every value somewhere, the unseen bytes included.
  static FrameBytes Noise() {
    FrameBytes frame(FrameBufferSize);
    uint32_t seed = 12345;
    for (auto& b : frame) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    return frame;
  }
};

TEST_F(TextRendererTest, GlyphsLandInTheirCellsInEachMode) {
  struct Case {
    const char* Name;
    ModelInk Ink;
    int16_t X, Y;
    std::string Text;
  };
  const Case cases[] = {
      {"add", ModelInk::Add, 3, 5, "AS"},
      {"sub", ModelInk::Sub, 100, 40, "Q!"},
      {"solid", ModelInk::Solid, 0, 100, "AS"},
      {"upper half of the font", ModelInk::Solid, 17, 9, "\x8E\xDB\x8E"},
      {"negative x", ModelInk::Add, -8, 20, "Wq"},
      {"negative y", ModelInk::Sub, 50, -3, "Hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadFrame(FrameBytes(FrameBufferSize, 7));
    FrameBytes expected = CurrentFrame();
    ModelText(expected, c.X, c.Y, c.Text, c.Ink, 12);
    if (c.Ink == ModelInk::Add) DrawTextAdd(c.X, c.Y, c.Text);
    if (c.Ink == ModelInk::Sub) DrawTextSub(c.X, c.Y, c.Text);
    if (c.Ink == ModelInk::Solid) DrawTextSolid(c.X, c.Y, c.Text, 12);
    EXPECT_EQ(CurrentFrame(), expected);
  }
}

TEST_F(TextRendererTest, CellPositionsOfTheThreeModes) {
  // The full block shows its cell: additive at x + 8 .. x + 15, solid at x + 1 .. x + 8.
  DrawTextAdd(0, 0, "\xDB");
  DrawTextSolid(0, 10, "\xDB", 9);
  for (int c = 0; c < 20; ++c) {
    EXPECT_EQ(ReadFrameByte(c), c >= 8 && c <= 15 ? 65 : 0) << c;
    EXPECT_EQ(ReadFrameByte(10 * 320 + c), c >= 1 && c <= 8 ? 9 : 0) << c;
  }
  // The 'A' of the VGA set: 30 78 CC CC FC CC CC 00, bit 7 leftmost.
  DrawTextSolid(0, 30, "A", 1);
  const uint8_t glyph[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(ReadFrameByte((30 + r) * 320 + 1 + k), (glyph[r] & (0x80 >> k)) ? 1 : 0)
          << r << "," << k;
}

TEST_F(TextRendererTest, AdditiveModesWrapModulo256) {
  struct Case {
    uint8_t Before;
    bool Add;
    uint8_t After;
  };
  const Case cases[] = {{200, true, 9},   {10, false, 201}, {0, true, 65},
                        {64, false, 255}, {191, true, 0},   {65, false, 0}};
  for (const Case& c : cases) {
    WriteFrameByte(100 * 320 + 8, c.Before); // the full block's first pixel at x = 0, y = 100
    if (c.Add)
      DrawTextAdd(0, 100, "\xDB");
    else
      DrawTextSub(0, 100, "\xDB");
    EXPECT_EQ(ReadFrameByte(100 * 320 + 8), c.After)
        << int(c.Before) << (c.Add ? " + 65" : " - 65");
  }
}

TEST_F(TextRendererTest, AddAndSubCancelExactlyOverlappingAndInAnyOrder) {
  const FrameBytes before = Noise();
  LoadFrame(before);
  // Overlapping texts, some first drawn subtractively, one running into the unseen bytes and
  // wrapping past 65,535 to the top of the window.
  DrawTextAdd(10, 50, "OVERLAPPING TEXTS");
  DrawTextSub(14, 53, "erased out of order");
  DrawTextAdd(10, 50, "OVERLAPPING TEXTS"); // the same text twice over itself
  DrawTextSub(-20, 196, "\xDB\xDB past the end \x8E");
  DrawTextAdd(0, 0, std::string(40, '\xDB'));
  EXPECT_NE(CurrentFrame(), before);
  DrawTextAdd(-20, 196, "\xDB\xDB past the end \x8E");
  DrawTextSub(10, 50, "OVERLAPPING TEXTS");
  DrawTextSub(0, 0, std::string(40, '\xDB'));
  DrawTextAdd(14, 53, "erased out of order");
  DrawTextSub(10, 50, "OVERLAPPING TEXTS");
  EXPECT_EQ(CurrentFrame(), before);
}

TEST_F(TextRendererTest, EveryCharacterCostsTwentyMsAndAnEmptyTextNothing) {
  LoadFrame(Noise());
  const FrameBytes before = CurrentFrame();
  DrawTextAdd(0, 0, "");
  DrawTextSub(5, 5, "");
  DrawTextSolid(9, 9, "", 15);
  EXPECT_EQ(Host().NowMs(), 0u);
  EXPECT_EQ(CurrentFrame(), before);

  // Blank glyphs change nothing but still take their 20 ms.
  DrawTextAdd(0, 0, "    ");
  EXPECT_EQ(Host().NowMs(), 80u);
  EXPECT_EQ(CurrentFrame(), before);
  DrawTextSolid(0, 20, "A B", 3);
  EXPECT_EQ(Host().NowMs(), 140u);
  // A text is at most 255 characters.
  DrawTextSub(0, 40, std::string(300, ' '));
  EXPECT_EQ(Host().NowMs(), 140u + 255 * 20);
}

TEST_F(TextRendererTest, EachCharacterIsDrawnBeforeItsWait) {
  // Dumps inside the first and the second wait: "A" alone, then "A" and "B".
  TempDir dir;
  CaptureOptions options;
  options.OutDir = dir.Path();
  options.DumpAt = {1, 21};
  UseHost(options);
  SetGraphicsMode();
  DrawTextSolid(0, 0, "AB", 4);
  EXPECT_EQ(Host().NowMs(), 40u);
  FrameBytes onlyA(FrameBufferSize, 0), both(FrameBufferSize, 0);
  ModelText(onlyA, 0, 0, "A", ModelInk::Solid, 4);
  ModelText(both, 0, 0, "AB", ModelInk::Solid, 4);
  for (auto [name, expected] : {std::pair{"1", &onlyA}, std::pair{"21", &both}}) {
    VgaDump dump = VgaDump::Load(dir / (std::string(name) + ".vga"));
    ASSERT_EQ(dump.Bytes.size(), StateDump::Size) << name;
    EXPECT_TRUE(std::equal(expected->begin(), expected->end(), dump.Bytes.begin() + 1)) << name;
  }
}

TEST_F(TextRendererTest, FortiethCharacterWrapsIntoTheNextRow) {
  // Solid: the 40th character's rightmost column is column 320, i.e. column 0 of the next row.
  DrawTextSolid(0, 100, std::string(40, '\xDB'), 9);
  for (int y = 99; y <= 109; ++y) {
    bool textRow = y >= 100 && y <= 107;
    EXPECT_EQ(ReadFrameByte(y * 320 + 1), textRow ? 9 : 0) << y;
    EXPECT_EQ(ReadFrameByte(y * 320 + 319), textRow ? 9 : 0) << y;
    EXPECT_EQ(ReadFrameByte(y * 320 + 0), y >= 101 && y <= 108 ? 9 : 0) << y;
  }
  // Additive: the 39th character ends at column 319, a 40th fills columns 0..7 one row down.
  SetGraphicsMode();
  DrawTextAdd(0, 50, std::string(40, '\xDB'));
  for (int y = 49; y <= 59; ++y) {
    for (int c : {0, 7}) EXPECT_EQ(ReadFrameByte(y * 320 + c), y >= 51 && y <= 58 ? 65 : 0) << y;
    for (int c : {8, 319}) EXPECT_EQ(ReadFrameByte(y * 320 + c), y >= 50 && y <= 57 ? 65 : 0) << y;
  }
}

TEST_F(TextRendererTest, RowsPastTheScreenGoToTheUnseenBytesThenWrapToTheTop) {
  // Rows 203..210 at x = -8 (first cell at column 0): rows 203 and 204 are the unseen offsets
  // 64,960 and 65,280; row 205 is offset 65,600 - 65,536 = 64, column 64 of row 0.
  DrawTextAdd(-8, 203, "\xDB");
  for (uint32_t start : {64960u, 65280u})
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(ReadFrameByte(start + k), 65) << start + k;
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 8; ++k) EXPECT_EQ(ReadFrameByte(64 + 320 * j + k), 65) << j << "," << k;
  EXPECT_EQ(ReadFrameByte(63), 0);
  EXPECT_EQ(ReadFrameByte(72), 0);
  EXPECT_EQ(ReadFrameByte(64 + 320 * 6), 0);
}

} // namespace
