// The VGA display model: the frame-buffer window, the 6-bit palette, the two modes and the
// ROM tables.
#include "display/video.h"
#include "support/show_support.h"

#include <array>

namespace {

class DisplayTest : public ShowTest {};

TEST_F(DisplayTest, FrameBufferOffsetsWrapAndHiddenBytesAreKept) {
  SetGraphicsMode();
  // x = 320 on row 10 is x = 0 on row 11.
  WriteFrameByte(static_cast<uint16_t>(10 * 320 + 320), 77);
  // 10 * 320 + 320 and 11 * 320 are both 3520: the window is one run of bytes, with no clipping at
  // the right edge.
  EXPECT_EQ(ReadFrameByte(11 * 320), 77);
  // Bytes past the picture are stored like the rest.
  for (uint32_t offset : {64000u, 65000u, 65535u}) {
    // Each offset stores its own low byte, so 65000 holds 232 and 65535 holds 255.
    WriteFrameByte(static_cast<uint16_t>(offset), static_cast<uint8_t>(offset & 0xFF));
    EXPECT_EQ(ReadFrameByte(static_cast<uint16_t>(offset)), offset & 0xFF);
  }
  // One past the window is its first byte.
  WriteFrameByte(static_cast<uint16_t>(65536 + 5), 9);
  // 65541 cut to 16 bits is 5.
  EXPECT_EQ(ReadFrameByte(5), 9);
}

// The upper two bits are dropped, not clamped: 64 becomes 0 rather than 63, and 0xC2 becomes 2.
// Values are read back on the same scale of 0 to 63, without being widened to 8 bits.
TEST_F(DisplayTest, PaletteKeepsTheLowSixBitsOfEachComponent) {
  struct Case {
    uint8_t in[3];
    uint8_t out[3];
  } cases[] = {
      {{64, 127, 255}, {0, 63, 63}},
      {{21, 42, 63}, {21, 42, 63}},
      {{0x80, 0x41, 0xC2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SetDacEntry(200, c.in[0], c.in[1], c.in[2]);
    DacColour read = ReadDacEntry(200);
    EXPECT_EQ(read.Red, c.out[0]);
    EXPECT_EQ(read.Green, c.out[1]);
    EXPECT_EQ(read.Blue, c.out[2]);
  }
}

TEST_F(DisplayTest, GraphicsModeClearsThePictureAndLoadsTheDefaultPalette) {
  SetGraphicsMode();
  // Dirties bytes over the whole 64 KB window, and entry 15 of the palette after it, so that the
  // second mode set has something to undo.
  for (int i = 0; i < 65536; i += 997) WriteFrameByte(static_cast<uint16_t>(i), 33);
  SetDacEntry(15, 0, 0, 0);
  SetGraphicsMode();
  // Goes past the 64000 bytes shown, because the hidden ones must be cleared too. ASSERT stops at
  // the first wrong byte instead of reporting thousands.
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(ReadFrameByte(static_cast<uint16_t>(i)), 0) << i;
  EXPECT_EQ(DisplayMode.load(), GraphicsMode);

  // The sixteen text colours, then samples of the rest of the standard 256-colour table.
  const std::array<std::array<uint8_t, 4>, 24> expected = {{
      {0, 0, 0, 0},     {1, 0, 0, 42},    {2, 0, 42, 0},     {3, 0, 42, 42},   {4, 42, 0, 0},
      {5, 42, 0, 42},   {6, 42, 21, 0},   {7, 42, 42, 42},   {8, 21, 21, 21},  {9, 21, 21, 63},
      {10, 21, 63, 21}, {11, 21, 63, 63}, {12, 63, 21, 21},  {13, 63, 21, 63}, {14, 63, 63, 21},
      {15, 63, 63, 63}, {16, 0, 0, 0},    {17, 5, 5, 5},     {31, 63, 63, 63}, {32, 0, 0, 63},
      {40, 63, 0, 0},   {104, 0, 0, 28},  {247, 11, 12, 16}, {248, 0, 0, 0},
  }};
  // Each row holds the entry number, then red, green and blue from 0 to 63.
  for (const auto& e : expected) {
    DacColour c = ReadDacEntry(e[0]);
    EXPECT_EQ(c.Red, e[1]) << "entry " << int(e[0]);
    EXPECT_EQ(c.Green, e[2]) << "entry " << int(e[0]);
    EXPECT_EQ(c.Blue, e[3]) << "entry " << int(e[0]);
  }
  DacColour last = ReadDacEntry(255);
  // The components cannot be negative, so a sum of 0 means that all three are 0.
  EXPECT_EQ(last.Red + last.Green + last.Blue, 0);
}

TEST_F(DisplayTest, TextModeFillsTheScreenWithGreySpacesAndHomesTheCursor) {
  // The last cell and the cursor are changed first, so that a mode set that skipped either would
  // show.
  WriteTextCell(1999, 'x', 0x4E);
  CursorColumn = 12;
  CursorRow = 7;
  SetTextMode();
  for (int cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(TextCellCharacter(cell), ' ');
    ASSERT_EQ(TextCellAttribute(cell), 0x07);
  }
  EXPECT_EQ(CursorColumn.load(), 0);
  EXPECT_EQ(CursorRow.load(), 0);
  EXPECT_EQ(DisplayMode.load(), TextMode);
  // Cells past the screen are never written.
  WriteTextCell(2000, 'y', 0x1F);
  // A cell number that wrapped at the screen's end would have put the y here.
  EXPECT_EQ(TextCellCharacter(0), ' ');
}

TEST_F(DisplayTest, FontIsTheVgaCodePage437Set) {
  SetGraphicsMode();
  FetchFontTable();
  // The loop below indexes the table, so a null pointer has to end the test here.
  ASSERT_NE(FontTable, nullptr);
  struct Glyph {
    uint8_t code;
    std::array<uint8_t, 8> rows;
  } glyphs[] = {
      {0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
      {'A', {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
      {'S', {0x78, 0xCC, 0xE0, 0x70, 0x1C, 0xCC, 0x78, 0x00}},
      {0x8E, {0xC6, 0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0x00}},
      {' ', {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // A glyph takes eight bytes, one for each pixel row from the top, and glyphs follow one another
  // by character code: 'A' is 65, so its rows are bytes 520 to 527.
  for (const Glyph& g : glyphs)
    for (int r = 0; r < 8; ++r)
      EXPECT_EQ(FontTable[g.code * 8 + r], g.rows[r]) << int(g.code) << " row " << r;
  // The 8x16 text font carries the same shapes, taller.
  EXPECT_EQ(VgaFont8x16['A' * 16 + 2], 0x10);
}

// Guards the committed tables against hand edits: the tool is run on the installed SeaBIOS image
// and its output must equal the source file. Where the image is absent, the test is skipped rather
// than failed.
TEST(VgaRomTables, ExtractionToolReproducesTheCommittedTables) {
  const char* image = "/usr/share/seabios/vgabios-stdvga.bin";
  if (ReadBytes(image).empty()) GTEST_SKIP() << "seabios is not installed";
  TempDir dir;
  ProcessResult r = RunProcess({BinaryPath("extract_vga_rom"), image, dir / "tables.cpp"}, "");
  // Checked before the files are compared, so that a failed run shows the tool's own message.
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // The comparison is byte for byte over the whole source file, so even a changed comment or space
  // in it fails until the tool writes the same.
  EXPECT_EQ(ReadBytes(dir / "tables.cpp"), ReadBytes(SourcePath("src/display/vga_rom_tables.cpp")));
}

} // namespace
