// The picture path every host shares: the 4:3 placement, the text mode's blink phases, and the
// state dump as written, read and shown again.
#include "display/services.h"
#include "display/video.h"
#include "hosts/common/frame_snapshot.h"
#include "hosts/common/state_dump.h"
#include "platform/exit_codes.h"
#include "support/show_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace {

// The area as text, so that one comparison covers all four numbers and a failure prints them.
std::string Show(const PixelArea& a) {
  std::ostringstream out;
  out << "{" << a.X << ", " << a.Y << ", " << a.Width << ", " << a.Height << "}";
  return out.str();
}

// One side fills the output and the other follows from 4:3. For 1366x768 the width is 768 * 4 / 3
// = 1024, and the left border is (1366 - 1024) / 2 = 171. For 1000x500 the width rounds to 667,
// which leaves 333 pixels of border: 166 on the left and the odd one on the right. An output with
// a side of zero or less gives the empty area.
TEST(FourByThree, LargestCentredPictureRoundedToTheNearestPixel) {
  struct Case {
    int Width, Height;
    PixelArea Picture;
  };
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {1280, 1024, {0, 32, 1280, 960}},
      {1366, 768, {171, 0, 1024, 768}},
      {1000, 500, {166, 0, 667, 500}}, // 666.67 wide: rounded up
      {321, 1000, {0, 379, 321, 241}}, // 240.75 high: rounded up
      {641, 480, {0, 0, 640, 480}},
      {642, 480, {1, 0, 640, 480}},
      {1001, 750, {0, 0, 1000, 750}},
      {1000, 751, {0, 0, 1000, 750}},
      {6, 100, {0, 47, 6, 5}}, // 4.5 high: halves round up
      {100, 4, {47, 0, 5, 4}}, // 5.33 wide: rounded down
      {7, 3, {1, 0, 4, 3}},
      {3, 5, {0, 1, 3, 2}},
      {1, 1, {0, 0, 1, 1}},
      {2, 1, {0, 0, 1, 1}}, // never less than a pixel
      {999, 1, {499, 0, 1, 1}},
      {1, 999, {0, 499, 1, 1}},
      {0, 0, {}},
      {0, 480, {}},
      {640, 0, {}},
      {-640, 480, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Show(FourByThreeArea(c.Width, c.Height)), Show(c.Picture))
        << c.Width << "x" << c.Height;
}

// Checks the rules themselves rather than listed results, over all 4096 outputs up to 64x64, where
// rounding matters most.
TEST(FourByThree, FillsOneWayAndStaysInsideForEverySmallOutput) {
  for (int width = 1; width <= 64; ++width) {
    for (int height = 1; height <= 64; ++height) {
      PixelArea a = FourByThreeArea(width, height);
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + Show(a));
      // At least one side must fill the output, or a larger picture would have fitted.
      ASSERT_TRUE(a.Width == width || a.Height == height);
      ASSERT_GE(a.Width, 1);
      ASSERT_GE(a.Height, 1);
      ASSERT_GE(a.X, 0);
      ASSERT_GE(a.Y, 0);
      ASSERT_LE(a.X + a.Width, width);
      ASSERT_LE(a.Y + a.Height, height);
      // Centred: the left and top borders the smaller by at most a pixel.
      ASSERT_LE(width - a.Width - 2 * a.X, 1);
      ASSERT_LE(height - a.Height - 2 * a.Y, 1);
      // No other size within the output is nearer 4:3.
      long error = std::labs(long{a.Width} * 3 - long{a.Height} * 4);
      // The error is |3 * width - 4 * height|, which is 0 for an exact 4:3. In a 5x64 output the
      // height is 4 with an error of 1; a height of 5 would make it 5. The side that fills the
      // output cannot grow, so only the other one is tried a pixel larger.
      if (a.Height == height && a.Width + 1 <= width) {
        ASSERT_LE(error, std::labs(long{a.Width + 1} * 3 - long{a.Height} * 4));
      }
      if (a.Width == width && a.Height + 1 <= height) {
        ASSERT_LE(error, std::labs(long{a.Width} * 3 - long{a.Height + 1} * 4));
      }
    }
  }
}

TEST(BlinkPhase, TurnsAtTheSeventyHertzFramesItCounts) {
  // Frame 8 begins at 114.3 ms, 16 at 228.6, 24 at 342.9, 32 at 457.1.
  struct Case {
    uint64_t Ms;
    TextLook Look;
  };
  // The frame is ms * 70 / 1000 rounded down: 114 ms is 7.98, still frame 7, and 115 ms is 8.05,
  // frame 8. One flag turns every 8 frames and the other every 16, so the pair repeats after 32.
  // Frame 252,000 is a multiple of 32, which is why the hour starts the pattern afresh.
  const Case cases[] = {
      {0, {true, true}},        {114, {true, true}},   {115, {true, false}},
      {228, {true, false}},     {229, {false, true}},  {342, {false, true}},
      {343, {false, false}},    {457, {false, false}}, {458, {true, true}},
      {3600000, {true, true}},  // frame 252,000 of an hour
      {3600115, {true, false}}, // the same 115 ms later
  };
  for (const Case& c : cases) {
    TextLook look = BlinkPhaseAt(c.Ms);
    EXPECT_EQ(look.BlinkOn, c.Look.BlinkOn) << c.Ms << " ms";
    EXPECT_EQ(look.CursorOn, c.Look.CursorOn) << c.Ms << " ms";
  }
  // The look used for still pictures: blinking characters are shown and the cursor is hidden,
  // whatever the time.
  EXPECT_TRUE(StillLook.BlinkOn);
  EXPECT_FALSE(StillLook.CursorOn);
}

// An output that asks the snapshot again only at the next turn misses no turn of the look: the
// look stands still from any moment until the turn named for it, and turns there.
TEST(BlinkPhase, NextTurnIsTheFirstMomentTheLookDiffers) {
  // A thousand milliseconds cover two full patterns of about 457 ms each, and the second start
  // repeats them an hour in.
  for (uint64_t from : {uint64_t{0}, uint64_t{3600000}}) {
    for (uint64_t ms = from; ms < from + 1000; ++ms) {
      uint64_t turn = NextLookTurnMs(ms);
      // Must hold before the checks below: a turn later than ms keeps turn - 1 from falling before
      // ms. Eight frames last 114.3 ms, hence the limit of 115 whole milliseconds.
      ASSERT_GT(turn, ms);
      ASSERT_LE(turn - ms, 115u) << ms << " ms";
      EXPECT_EQ(BlinkPhaseAt(turn - 1), BlinkPhaseAt(ms)) << ms << " ms";
      EXPECT_NE(BlinkPhaseAt(turn), BlinkPhaseAt(ms)) << ms << " ms";
    }
  }
}

class StateDumpTest : public ShowTest {};

// The dump is the mode in byte 0, the 65536 frame bytes from 1, 256 palette entries of three bytes
// from 65537, 2000 pairs of character and attribute from 66305, and the cursor's column and row at
// 70305 and 70306. That makes 70307 bytes.
TEST_F(StateDumpTest, HoldsEveryByteWhereItsLayoutSays) {
  SetTextMode();
  ConsoleWrite("QX");
  // The last cell, 1999, whose pair ends the text part: its character is at offset 3998 and its
  // attribute at 3999.
  WriteTextCell(24 * 80 + 79, 'z', 0x9E);
  SetDacEntry(255, 1, 2, 63);
  WriteFrameByte(0, 7);
  WriteFrameByte(65535, 200); // beyond the 320x200 shown: stored all the same
  StateDump dump = StateDump::Of(ShownDisplay());
  const std::vector<uint8_t>& bytes = dump.Bytes();
  // The fixed offsets below are only within the vector if the size is right, so a wrong one ends
  // the test here.
  ASSERT_EQ(bytes.size(), StateDump::Size);
  EXPECT_EQ(bytes[0], TextMode);
  EXPECT_EQ(bytes[1], 7);
  EXPECT_EQ(bytes[65536], 200);
  EXPECT_EQ(bytes[65537 + 255 * 3], 1);
  EXPECT_EQ(bytes[65537 + 255 * 3 + 2], 63);
  EXPECT_EQ(bytes[66305], 'Q');
  EXPECT_EQ(bytes[66305 + 3999 - 1], 'z');
  EXPECT_EQ(bytes[66305 + 3999], 0x9E);
  EXPECT_EQ(bytes[70305], 2); // the cursor after "QX"
  EXPECT_EQ(bytes[70306], 0);
  // The same through the program's own writer.
  EXPECT_EQ(CaptureHost::StateBytes(), bytes);
  SetGraphicsMode();
  EXPECT_EQ(StateDump::Of(ShownDisplay()).Bytes()[0], GraphicsMode);
}

// Renders the live display and a parsed copy of its dump, and wants the same pixels from both.
// Each mode gets its own pattern, so a byte lost or moved on the way is likely to change the
// picture.
TEST_F(StateDumpTest, ShowsAgainAsTheDisplayItWasTakenFrom) {
  for (bool graphics : {true, false}) {
    SCOPED_TRACE(graphics ? "graphics" : "text");
    if (graphics) {
      SetGraphicsMode();
      for (int i = 0; i < 320 * 200; i += 7) WriteFrameByte(static_cast<uint16_t>(i), i % 251);
      for (int e = 0; e < 256; ++e) SetDacEntry(e, e % 64, (e * 3) % 64, 63 - e % 64);
    } else {
      SetTextMode();
      // Setting bit 0x80 makes each of these cells blink, so the rendering depends on the look.
      for (int c = 0; c < 2000; c += 3) WriteTextCell(c, 'A' + c % 26, (c % 256) | 0x80);
      ConsoleWrite("cursor");
    }
    auto live = std::make_unique<FrameSnapshot>();
    // Both snapshots take the same fixed look; one that followed the clock could differ in blink
    // phase alone.
    ASSERT_TRUE(live->Take(StillLook));
    std::optional<StateDump> dump = StateDump::Parse(StateDump::Of(ShownDisplay()).Bytes());
    ASSERT_TRUE(dump);
    auto again = std::make_unique<FrameSnapshot>();
    ASSERT_TRUE(again->Take(*dump, StillLook));
    ASSERT_EQ(again->Graphics(), graphics);
    EXPECT_EQ(again->CursorColumn(), live->CursorColumn());
    EXPECT_EQ(again->CursorRow(), live->CursorRow());
    // One 32-bit value for each pixel. Casting the width first makes the multiplication run in
    // size_t.
    std::vector<uint32_t> a(static_cast<size_t>(live->Width()) * live->Height());
    std::vector<uint32_t> b(a.size());
    live->Render(a.data());
    again->Render(b.data());
    EXPECT_TRUE(a == b);
  }
}

// Only the size and the mode byte decide. The other bytes are all 0x5A, that is 90, which is above
// the palette's 63 and beyond column 79 and row 24, and such a dump is still taken. Code that uses
// a parsed dump cannot assume those ranges were checked.
TEST(StateDumpParse, RefusesWhatIsNotADump) {
  struct Case {
    const char* What;
    size_t Size;
    uint8_t Mode;
    bool Taken;
  };
  const Case cases[] = {
      {"text", StateDump::Size, TextMode, true},
      {"graphics", StateDump::Size, GraphicsMode, true},
      {"empty", 0, 0, false},
      {"one byte short", StateDump::Size - 1, TextMode, false},
      {"without the cursor", StateDump::Size - 2, TextMode, false},
      {"one byte over", StateDump::Size + 1, TextMode, false},
      {"a mode of 2", StateDump::Size, 2, false},
      {"a mode of 255", StateDump::Size, 255, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.Size, 0x5A);
    // The empty case has no first byte to set.
    if (!bytes.empty()) bytes[0] = c.Mode;
    EXPECT_EQ(StateDump::Parse(bytes).has_value(), c.Taken) << c.What;
  }
}

// The good dump runs through the same steps as the two bad ones, so their refusal comes from the
// missing byte or the mode of 7, not from how the tool is called.
TEST(MakeStill, RefusesADumpThatIsNotOneAndWritesNothing) {
  TempDir dir;
  std::vector<uint8_t> good(StateDump::Size, 0);
  std::vector<uint8_t> shortDump(good.begin(), good.end() - 1);
  std::vector<uint8_t> badMode = good;
  badMode[0] = 7;
  for (const auto& [name, bytes] :
       {std::pair{"short", shortDump}, std::pair{"mode", badMode}, std::pair{"good", good}}) {
    std::string in = dir / (std::string(name) + ".vga");
    std::string out = dir / (std::string(name) + ".png");
    WriteBytes(in, bytes);
    ProcessResult r = RunProcess({BinaryPath("make_still"), in, out, "64", "48"}, dir.Path());
    if (std::string(name) == "good") {
      EXPECT_EQ(r.ExitCode, ExitNormal) << r.Stderr;
      EXPECT_TRUE(std::filesystem::exists(out));
      continue;
    }
    EXPECT_EQ(r.ExitCode, 1) << name;
    EXPECT_NE(r.Stderr.find("is not a state dump of 70307 bytes"), std::string::npos) << r.Stderr;
    // One newline means the refusal is a single line, with nothing else on standard error.
    EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
    // A refused dump must not leave even an empty picture file behind.
    EXPECT_FALSE(std::filesystem::exists(out)) << name;
  }
}

} // namespace
