#include "scenes/closing_note.h"

#include "display/services.h"
#include "display/video.h"
#include "scene_model.h"
#include "scenes/plasma.h"
#include "support/show_support.h"

#include <string>
#include <vector>

namespace {

class ClosingNoteTest : public ShowTest {
protected:
  // The note as it starts after the script: graphics mode, the ramp palette, a black picture.
  // `keyAtTest`: the host presses a key at that key test of the note's wait (0: never); key
  // tests before the note (the plasma's) do not count.
  void RunNote(std::vector<uint64_t> keys, int keyAtTest = 0) {
    CaptureOptions options;
    options.KeyAt = std::move(keys);
    options.KeyAtKeyTest = keyAtTest;
    if (keyAtTest) options.UntilMs = 100000; // a key that never comes stops the run, no hang
    options.TraceFile = Dir / "trace.txt";
    UseHost(options);
    SetGraphicsMode();
    FetchFontTable();
    SetRampPalette();
    LoadFrame(FrameBytes(FrameBufferSize, 255));
    for (int i = 0; keyAtTest && i < 3; ++i) {
      EXPECT_FALSE(KeyWaiting());
    }
    Start = Host().NowMs();
    ClosingNote();
    End = Host().NowMs();
    Host().EndOfRun(0);
    // The note's own operations: from its SetGraphicsMode on.
    Ops.clear();
    for (const TraceLine& line : ReadTrace(Dir / "trace.txt")) {
      if (line.Op == "SetGraphicsMode") Ops.clear();
      if (line.Op == "SetDacEntry" || line.Op == "KeyWaiting" || line.Op == "SetGraphicsMode")
        Ops.push_back(std::to_string(line.Ms - Start) + " " + line.Op + " " + line.Args);
    }
  }

  TempDir Dir;
  uint64_t Start = 0, End = 0;
  std::vector<std::string> Ops; // ms since the note began, operation, arguments
};

TEST_F(ClosingNoteTest, TextsAndTheirColours) {
  EXPECT_EQ(ClosingNoteText.size(), 40u);
  EXPECT_EQ(ClosingSignature.size(), 33u);
  EXPECT_EQ(ClosingNoteText, "(moral)NOTE:QX! iS NOT(!) a \"JOKE-GROUP\"");
  EXPECT_EQ(ClosingSignature, "   regards, PIRRE of sammalsirkus");

  RunNote({0});
  FrameBytes expected(FrameBufferSize, 0);
  ModelText(expected, 0, 100, ClosingNoteText, ModelInk::Solid, 15);
  ModelText(expected, 0, 110, ClosingSignature, ModelInk::Solid, 3);
  EXPECT_EQ(CurrentFrame(), expected);
  // The default palette again: black background, the note white at the end, the signature cyan.
  for (auto [entry, r, g, b] : {std::tuple{0, 0, 0, 0}, {15, 63, 63, 63}, {3, 0, 42, 42}}) {
    DacColour c = ReadDacEntry(static_cast<uint8_t>(entry));
    EXPECT_EQ(c.Red, r) << entry;
    EXPECT_EQ(c.Green, g) << entry;
    EXPECT_EQ(c.Blue, b) << entry;
  }
  EXPECT_EQ(DisplayMode.load(), GraphicsMode);
}

TEST_F(ClosingNoteTest, KeyPendingFromBeforeEndsItAfterOneCycle) {
  RunNote({0});
  // 73 characters of 20 ms, then one cycle: 100 ms white, 100 ms black, white again, key test.
  EXPECT_EQ(Ops, (std::vector<std::string>{"0 SetGraphicsMode ", "1560 SetDacEntry 15 0 0 0",
                                           "1660 SetDacEntry 15 63 63 63", "1660 KeyWaiting 1"}));
  EXPECT_EQ(End - Start, 1460u + 200);
  EXPECT_TRUE(KeyWaiting()); // the key is still pending
}

TEST_F(ClosingNoteTest, KeyIsOnlyTestedAtTheEndOfACycle) {
  struct Case {
    const char* Name;
    uint64_t KeyAt;
    uint64_t End; // since the note began
  };
  const Case cases[] = {
      {"key while the lines are drawn", 500, 1660},
      {"key at the first cycle's last moment", 1660, 1660},
      {"key just after the first test", 1661, 1860},
      {"key in the black half of the third cycle", 1460 + 400 + 150, 1460 + 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunNote({c.KeyAt});
    EXPECT_EQ(End - Start, c.End);
    // Every cycle ends with entry 15 white and one key test.
    size_t cycles = (c.End - 1460) / 200;
    size_t tests = 0;
    for (const std::string& op : Ops) tests += op.find("KeyWaiting") != std::string::npos;
    EXPECT_EQ(tests, cycles);
    EXPECT_EQ(Ops.back(), std::to_string(c.End) + " KeyWaiting 1");
    EXPECT_EQ(Ops[Ops.size() - 2], std::to_string(c.End) + " SetDacEntry 15 63 63 63");
  }
}

// The note tells the host that only a key ends it now; a host that plays unattended presses
// one at a chosen key test of that wait, and the note ends right there.
TEST_F(ClosingNoteTest, AnUnattendedHostPressesAKeyAtATestOfTheWait) {
  for (int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    RunNote({}, n);
    EXPECT_EQ(End - Start, 1460u + 200u * static_cast<unsigned>(n));
    size_t tests = 0;
    for (const std::string& op : Ops) tests += op.find("KeyWaiting") != std::string::npos;
    EXPECT_EQ(tests, static_cast<size_t>(n));
    EXPECT_EQ(Ops.back(), std::to_string(End - Start) + " KeyWaiting 1");
  }
}

} // namespace
