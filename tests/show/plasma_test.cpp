/*
 * Checks the plasma scene on a host with a virtual clock, from its palette and its row drawing up
 * to whole runs. RunPlasma sets the starting picture, plays the scene and leaves the end time and
 * the parsed trace in the fixture. The tests then compare that trace, the clock and the frame
 * buffer with expected values. Whole frames are held against ModelPlasmaFrame, and a few pixels
 * also against plain numbers. A test sets pacing and key times in CaptureOptions before the run,
 * because the scene plays to its end inside RunPlasma.
 */
#include "scenes/plasma.h"

#include "display/services.h"
#include "display/video.h"
#include "scene_model.h"
#include "scenes/wave_tables.h"
#include "support/show_support.h"

#include <string>

namespace {

class PlasmaTest : public ShowTest {
protected:
  void SetUp() override {
    ShowTest::SetUp();
    BuildWaveTables();
  }

  // The plasma as it starts after the wipe: graphics mode, every pixel 255, entry 255 white.
  void RunPlasma(CaptureOptions options) {
    // The trace is read back from this path below, whatever the options say, so callers leave
    // TraceFile empty.
    if (options.TraceFile.empty()) options.TraceFile = Dir / "trace.txt";
    UseHost(options);
    SetGraphicsMode();
    for (int i = 0; i < 64000; ++i) WriteFrameByte(static_cast<uint16_t>(i), 255);
    SetDacEntry(255, 63, 63, 63);
    PlasmaScene();
    // The clock is read as soon as the scene returns; the trace file is read only after EndOfRun.
    EndMs = Host().NowMs();
    Host().EndOfRun(0);
    Trace = ReadTrace(Dir / "trace.txt");
  }

  std::vector<TraceLine> Lines(const std::string& op) const {
    std::vector<TraceLine> out;
    for (const TraceLine& line : Trace)
      if (line.Op == op) out.push_back(line);
    return out;
  }

  // Columns 0 to 159 pair with 319 down to 160, so the whole row is covered. A failed ASSERT
  // returns from this helper only, and the calling test goes on.
  static void ExpectMirrored(const FrameBytes& frame) {
    for (int y = 0; y < 200; ++y) {
      ASSERT_EQ(frame[y * 320 + 159], frame[y * 320 + 160]) << "row " << y;
      for (int c = 0; c < 160; ++c)
        ASSERT_EQ(frame[y * 320 + c], frame[y * 320 + 319 - c]) << "row " << y << " column " << c;
    }
  }

  TempDir Dir;
  uint64_t EndMs = 0;
  std::vector<TraceLine> Trace;
};

TEST_F(PlasmaTest, RampPaletteWritesEachEntryOnceInItsOrder) {
  TempDir dir;
  CaptureOptions options;
  options.TraceFile = dir / "trace.txt";
  UseHost(options);
  SetRampPalette();
  EXPECT_EQ(Host().NowMs(), 0u);
  Host().EndOfRun(0);
  std::vector<TraceLine> trace = ReadTrace(dir / "trace.txt");
  ASSERT_EQ(trace.size(), 256u);
  for (int k = 0; k < 64; ++k) {
    const std::string yg = std::to_string(k / 2) + " " + std::to_string(k) + " 0";
    const std::string rm = std::to_string(k) + " 0 " + std::to_string(k / 2);
    EXPECT_EQ(trace[4 * k + 0].Args, std::to_string(k) + " " + yg);
    EXPECT_EQ(trace[4 * k + 1].Args, std::to_string(127 - k) + " " + yg);
    EXPECT_EQ(trace[4 * k + 2].Args, std::to_string(128 + k) + " " + rm);
    EXPECT_EQ(trace[4 * k + 3].Args, std::to_string(255 - k) + " " + rm);
  }
  struct Entry {
    int Index, Red, Green, Blue;
  };
  // Read back from the palette itself: both ramps are black at their ends and brightest where
  // their halves meet, at 63 and 64 and at 191 and 192.
  const Entry named[] = {{0, 0, 0, 0},    {127, 0, 0, 0},  {128, 0, 0, 0},   {255, 0, 0, 0},
                         {63, 31, 63, 0}, {64, 31, 63, 0}, {191, 63, 0, 31}, {192, 63, 0, 31},
                         {1, 0, 1, 0},    {129, 1, 0, 0},  {190, 62, 0, 31}, {193, 62, 0, 31}};
  for (const Entry& e : named) {
    DacColour c = ReadDacEntry(static_cast<uint8_t>(e.Index));
    EXPECT_EQ(c.Red, e.Red) << e.Index;
    EXPECT_EQ(c.Green, e.Green) << e.Index;
    EXPECT_EQ(c.Blue, e.Blue) << e.Index;
  }
}

TEST_F(PlasmaTest, MirroredRowEdgeCases) {
  struct Case {
    const char* Name;
    uint8_t Start;
    int16_t Base;
    uint16_t Row;
    std::vector<std::pair<int, int>> Columns; // column, colour; -1 = untouched
  };
  // A column x from the start up to 158 gets base + x modulo 256, and so does its mirror 319 - x.
  // Both centre columns get base + 160: with base 42, column 158 holds 200 but 159 holds 202, not
  // 201. With base -300, column 0 holds -300 + 512 = 212.
  const Case cases[] = {
      {"start 161 draws nothing", 161, 10, 5, {{159, -1}, {160, -1}, {161, -1}, {0, -1}}},
      {"start 255 draws nothing", 255, 10, 5, {{159, -1}, {160, -1}}},
      {"start 160 sets the two centre columns",
       160,
       20,
       7,
       {{158, -1}, {159, 180}, {160, 180}, {161, -1}}},
      {"start 0",
       0,
       42,
       0,
       {{0, 42}, {319, 42}, {50, 92}, {269, 92}, {158, 200}, {161, 200}, {159, 202}, {160, 202}}},
      {"colours wrap past 255",
       0,
       113,
       9,
       {{142, 255}, {143, 0}, {176, 0}, {158, 15}, {161, 15}, {159, 17}, {160, 17}}},
      {"base is signed", 0, -300, 3, {{0, 212}, {319, 212}, {44, 0}, {160, 116}}},
      {"start 100 leaves the edges",
       100,
       0,
       199,
       {{99, -1}, {220, -1}, {100, 100}, {219, 100}, {159, 160}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fill of 7 marks untouched pixels; no colour listed in the cases is 7, so a listed column
    // that was missed shows up.
    LoadFrame(FrameBytes(FrameBufferSize, 7));
    DrawMirroredRow(c.Start, c.Base, c.Row);
    FrameBytes after = CurrentFrame();
    for (auto [column, colour] : c.Columns)
      EXPECT_EQ(after[c.Row * 320 + column], colour < 0 ? 7 : colour) << "column " << column;
    // Nothing outside the row changes, and the row stays mirror-symmetric.
    for (int i = 0; i < FrameBufferSize; ++i) {
      if (i / 320 != c.Row) {
        ASSERT_EQ(after[i], 7) << "offset " << i;
      }
    }
    for (int column = 0; column < 160; ++column)
      EXPECT_EQ(after[c.Row * 320 + column], after[c.Row * 320 + 319 - column]) << column;
  }
}

TEST_F(PlasmaTest, WithoutAKeyFrames229To512AreDrawnAndTheLastOneStays) {
  CaptureOptions options;
  options.PacePlasma = false;
  RunPlasma(options);
  std::vector<TraceLine> frames = Lines("PlasmaFrame");
  // Both ends count: 512 - 229 + 1 = 284.
  ASSERT_EQ(frames.size(), 284u);
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k].Args, std::to_string(229 + k));
  // One key test after every frame, each finding no key.
  std::vector<TraceLine> keys = Lines("KeyWaiting");
  ASSERT_EQ(keys.size(), 284u);
  for (const TraceLine& key : keys) EXPECT_EQ(key.Args, "0");
  // Unpaced, the plasma takes no time on the virtual clock.
  EXPECT_EQ(EndMs, 0u);

  FrameBytes frame = CurrentFrame();
  EXPECT_EQ(frame, ModelPlasmaFrame(512));
  ExpectMirrored(frame);
  // Row 0 has base 76 here, so column 50 holds 126 and both centre columns 76 + 160 = 236. These
  // numbers do not depend on the model.
  EXPECT_EQ(frame[0], 76);
  EXPECT_EQ(frame[319], 76);
  EXPECT_EQ(frame[50], 126);
  EXPECT_EQ(frame[159], 236);
  EXPECT_EQ(frame[160], 236);
  // The ramp palette's first step turned the wipe's white entry black.
  EXPECT_EQ(ReadDacEntry(255).Red, 0);
}

TEST_F(PlasmaTest, PendingKeyEndsThePlasmaAfterItsFirstFrame) {
  CaptureOptions options;
  // The key is there from 0 ms, but the test for it follows the drawing, so one frame still
  // appears.
  options.KeyAt = {0};
  RunPlasma(options);
  std::vector<TraceLine> frames = Lines("PlasmaFrame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Args, "229");
  FrameBytes frame = CurrentFrame();
  EXPECT_EQ(frame, ModelPlasmaFrame(229));
  ExpectMirrored(frame);
  EXPECT_EQ(frame[0], 42); // frame 229, row 0: base 42
  // Paced, the one frame is shown for one refresh; the key is not taken.
  EXPECT_EQ(EndMs, 1000u / 70);
  EXPECT_TRUE(KeyWaiting());
}

TEST_F(PlasmaTest, KeyDuringAFrameEndsThePlasmaAfterThatFrame) {
  // Paced frame k is on screen from floor(k * 1000 / 70) ms; a key at 95 ms arrives during
  // frame k = 6 (85..99 ms), number 235, which is the last one drawn.
  CaptureOptions options;
  options.KeyAt = {95};
  RunPlasma(options);
  std::vector<TraceLine> frames = Lines("PlasmaFrame");
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames.back().Args, "235");
  EXPECT_EQ(frames.back().Ms, 85u);
  // The test after frame 5 comes at 85 ms, before the key; the one after frame 6 comes at 7 * 1000
  // / 70 = 100 ms and finds it.
  EXPECT_EQ(EndMs, 100u);
  FrameBytes frame = CurrentFrame();
  EXPECT_EQ(frame, ModelPlasmaFrame(235));
  ExpectMirrored(frame);
}

TEST_F(PlasmaTest, PacedFramesFollowThe70HzRefresh) {
  RunPlasma({});
  std::vector<TraceLine> frames = Lines("PlasmaFrame");
  ASSERT_EQ(frames.size(), 284u);
  // Each time is worked out from the frame number, giving 0, 14, 28, 42, 57 ms. Adding a rounded
  // 14 ms per frame would drift, ending at 3,976 ms instead of 4,057.
  for (uint64_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k].Ms, k * 1000 / 70) << k;
  EXPECT_EQ(EndMs, 284u * 1000 / 70); // 4,057 ms
  // The key test still comes once per frame, after the frame's refresh period.
  std::vector<TraceLine> keys = Lines("KeyWaiting");
  ASSERT_EQ(keys.size(), 284u);
  // Test k carries the time at which frame k's period ends, which is also when frame k + 1 starts.
  for (uint64_t k = 0; k < keys.size(); ++k) EXPECT_EQ(keys[k].Ms, (k + 1) * 1000 / 70) << k;
  // Pacing changes when a frame comes, never what it holds.
  EXPECT_EQ(CurrentFrame(), ModelPlasmaFrame(512));
}

} // namespace
