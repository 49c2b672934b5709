// The driver: the white wipe from the centre and the run as a whole.
#include "display/services.h"
#include "display/video.h"
#include "driver/run_intro.h"
#include "support/show_support.h"

#include <algorithm>

namespace {

class CentreWipeTest : public ShowTest {};

TEST_F(CentreWipeTest, PaintsTwoColumnsAfterEachWaitFromTheCentreOut) {
  TempDir out;
  CaptureOptions options;
  options.OutDir = out.Path();
  options.DumpAt = {1, 11, 801, 1600};
  UseHost(options);
  SetGraphicsMode();
  SetDacEntry(255, 0, 0, 0);
  // A picture of index 7 with a few pixels of 255 in it.
  for (int i = 0; i < 64000; ++i) WriteFrameByte(static_cast<uint16_t>(i), (i % 97) ? 7 : 255);

  CentreWipe();

  auto whiteColumns = [](const VgaDump& d) {
    std::vector<int> columns;
    for (int x = 0; x < 320; ++x) {
      bool all = true;
      for (int y = 0; y < 200; ++y) all = all && d.Pixel(x, y) == 255;
      if (all) columns.push_back(x);
    }
    return columns;
  };
  // Inside the first wait: entry 255 is white already, nothing painted yet.
  VgaDump first = VgaDump::Load(out / "1.vga");
  EXPECT_EQ(first.Palette(255, 0), 63);
  EXPECT_EQ(first.Palette(255, 1), 63);
  EXPECT_EQ(first.Palette(255, 2), 63);
  EXPECT_TRUE(whiteColumns(first).empty());
  EXPECT_EQ(first.Pixel(0, 0), 255);

  EXPECT_EQ(whiteColumns(VgaDump::Load(out / "11.vga")), (std::vector<int>{159, 160}));
  std::vector<int> step80 = whiteColumns(VgaDump::Load(out / "801.vga"));
  ASSERT_EQ(step80.size(), 160u);
  EXPECT_EQ(step80.front(), 80);
  EXPECT_EQ(step80.back(), 239);
  // The dump at 1,600 is taken inside the last wait, before the last step's columns.
  std::vector<int> step159 = whiteColumns(VgaDump::Load(out / "1600.vga"));
  EXPECT_EQ(step159.front(), 1);
  EXPECT_EQ(step159.back(), 318);

  for (int i = 0; i < 64000; ++i) ASSERT_EQ(ReadFrameByte(static_cast<uint16_t>(i)), 255) << i;
  EXPECT_EQ(Host().NowMs(), 1600u);
}

TEST(RunIntroTest, ShowEndsInTextModeWithExitCodeZeroAndNothingOnStdout) {
  TempDir dir;
  dir.CopyData();
  // The closing note waits for a key: one pending from the start lets the show end.
  ProcessResult r =
      RunCapture(dir.Path(), {"--key", "0", "--out", dir / "out", "--trace", dir / "trace"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  VgaDump exit = VgaDump::Load(dir / "out/exit.vga");
  ASSERT_EQ(exit.Bytes.size(), StateDump::Size);
  EXPECT_FALSE(exit.Graphics());

  std::vector<TraceLine> trace = ReadTrace(dir / "trace");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front().Op, "SetGraphicsMode");
  EXPECT_EQ(trace.back().Op, "EndProgram");
  EXPECT_EQ(trace.back().Args, "0");
  // The wipe: entry 255 white, then 160 waits of 10 ms.
  auto white = std::find_if(trace.begin(), trace.end(), [](const TraceLine& t) {
    return t.Op == "SetDacEntry" && t.Args == "255 63 63 63";
  });
  ASSERT_NE(white, trace.end());
  int waits = 0;
  for (auto t = white + 1; t != trace.end() && t->Op == "WaitMs" && t->Args == "10"; ++t) ++waits;
  EXPECT_EQ(waits, 160);
}

} // namespace
