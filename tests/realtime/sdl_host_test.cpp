// The real-time host: its clock, keys, picture layout and snapshots, and the hand-over between
// the scene thread and the main thread (run with no picture, or SDL's dummy video driver).
#include "display/services.h"
#include "display/video.h"
#include "hosts/common/no_picture.h"
#include "hosts/common/process_signals.h"
#include "hosts/common/runner.h"
#include "hosts/common/scene_clock.h"
#include "hosts/sdl/sdl_display.h"
#include "hosts/sdl/sdl_keys.h"
#include "hosts/sdl/window.h"
#include "support/sdl_key.h"
#include "support/show_support.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = SceneClock::Clock;

// Scene clock ----------------------------------------------------------------------------

TEST(SceneClock, OvershootOfEachSleepDoesNotAddUp) {
  // Time points are made up here, so no real clock is read and the expected deadlines are exact.
  Clock::time_point start{};
  SceneClock clock(start);
  Clock::time_point deadline{};
  // WaitDeadline is given a length but no current time, so a late wake-up cannot get into the sum:
  // 2700 waits of 10 ms must give exactly 27000 ms.
  for (int i = 0; i < 2700; ++i) deadline = clock.WaitDeadline(10); // each woke a little late
  EXPECT_EQ(deadline - start, 27000ms);
}

TEST(SceneClock, DeadlinesAreAnchoredAtTheStartAndLatenessIsNotKept) {
  Clock::time_point start{};
  SceneClock clock(start);
  // 120 ms of work before the first wait (the sound device opened): the wait absorbs it.
  EXPECT_EQ(clock.WaitDeadline(1000), start + 1000ms);
  // A wake-up 30 ms late, then 50 ms of drawing: the next waits are not pushed back; the clock
  // catches up.
  EXPECT_EQ(clock.WaitDeadline(10), start + 1010ms);
  EXPECT_EQ(clock.WaitDeadline(10), start + 1020ms);
}

TEST(SceneClock, WaitsCarryOnFromAPacedFrame) {
  Clock::time_point start{};
  SceneClock clock(start);
  // UntilDeadline takes a time counted from the start, not a length. It also moves the point from
  // which the next wait counts, so WaitDeadline(10) gives 1000 + 10 = 1010 ms.
  EXPECT_EQ(clock.UntilDeadline(1000), start + 1000ms);
  EXPECT_EQ(clock.WaitDeadline(10), start + 1010ms);
  // Whole milliseconds are cut off, not rounded: 1010.999 ms reads as 1010.
  EXPECT_EQ(clock.MsAt(start + 1010ms + 999us), 1010u);
  // A moment before the start reads as 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(clock.MsAt(start - 5ms), 0u);
  EXPECT_DOUBLE_EQ(clock.ExactMsAt(start + 1010ms + 250us), 1010.25);
}

// Keys -----------------------------------------------------------------------------------

TEST(SdlKeys, WhatAKeyDownMeans) {
  struct Case {
    SDL_Keycode Sym;
    SDL_Scancode Code;
    Uint16 Mod;
    Uint8 Repeat;
    KeyMeaning Meaning;
  };
  // Modifier and lock keys mean nothing by themselves, and Pause needs Ctrl to be a break. The
  // repeat flag outranks the rest: a held Ctrl+C or Alt+Enter means None, so holding the keys
  // cannot break twice or flip the window back and forth.
  const Case cases[] = {
      {SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 0, KeyMeaning::Press},
      {SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 1, KeyMeaning::None}, // auto-repeat
      {SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LSHIFT, 0, KeyMeaning::Press},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 0, KeyMeaning::Press},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, 0, KeyMeaning::Press},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0, KeyMeaning::None},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, 0, KeyMeaning::None},
      {SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, 0, KeyMeaning::None},
      {SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_LGUI, 0, KeyMeaning::None},
      {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_NONE, 0, KeyMeaning::None},
      {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, 0, KeyMeaning::None},
      {SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_NONE, 0, KeyMeaning::None},
      {SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, 0, KeyMeaning::Break},
      {SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, 0, KeyMeaning::Break},
      {SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, 1, KeyMeaning::None},
      {SDLK_c, SDL_SCANCODE_C, KMOD_NONE, 0, KeyMeaning::Press},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, 0, KeyMeaning::ToggleFullscreen},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT, 0, KeyMeaning::ToggleFullscreen},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, 1, KeyMeaning::None},
      {SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, 0, KeyMeaning::ToggleFullscreen},
      {SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, 0, KeyMeaning::Press},
  };
  for (const Case& c : cases) {
    // Repeat is a Uint8, which a stream would print as a character, hence the conversion to int in
    // the message.
    EXPECT_EQ(MeaningOfKeyDown(KeyDown(c.Sym, c.Code, c.Mod, c.Repeat)), c.Meaning)
        << SDL_GetScancodeName(c.Code) << " mod " << c.Mod << " repeat " << int{c.Repeat};
  }
}

// Layout ---------------------------------------------------------------------------------

TEST(SdlLayout, PictureIsFourByThreeAndCentred) {
  struct Case {
    int Width, Height;
    SDL_Rect Picture;
  };
  // The longer side gives way and the odd sizes pin the rounding. For 1000x500 the width is 500 *
  // 4 / 3 = 666.7, rounded to 667, and the left margin (1000 - 667) / 2 is cut to 166. For
  // 321x1000 the height is 240.75, rounded to 241, with 379 rows above. An empty window gives an
  // empty picture, not a division fault.
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},   {1920, 1080, {240, 0, 1440, 1080}},
      {1280, 1024, {0, 32, 1280, 960}}, {1000, 500, {166, 0, 667, 500}},
      {321, 1000, {0, 379, 321, 241}},  {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // SDL_Rect has no comparison of its own, so its four fields are checked one by one.
    SDL_Rect r = PictureRect(c.Width, c.Height);
    EXPECT_EQ(r.x, c.Picture.x) << c.Width << "x" << c.Height;
    EXPECT_EQ(r.y, c.Picture.y) << c.Width << "x" << c.Height;
    EXPECT_EQ(r.w, c.Picture.w) << c.Width << "x" << c.Height;
    EXPECT_EQ(r.h, c.Picture.h) << c.Width << "x" << c.Height;
  }
}

TEST(SdlLayout, NearestNeighbourToAWholeMultipleThenSmooth) {
  struct Case {
    int SourceWidth, SourceHeight, PictureWidth, PictureHeight, Width, Height;
  };
  // Each axis gets its own whole factor, the picture size divided by the source size and cut down,
  // but at least 1. For 720x400 in 1280x960 the factors are 1 (from 1.78) and 2 (from 2.4), giving
  // 720x800. For 320x200 in 300x225 both would be 0 and are raised to 1.
  const Case cases[] = {
      {320, 200, 1280, 960, 1280, 800}, // rows 4.8 pixels high: 4 exact, then smoothed
      {320, 200, 960, 720, 960, 600},   {320, 200, 1600, 1200, 1600, 1200},
      {720, 400, 1280, 960, 720, 800},  {320, 200, 300, 225, 320, 200}, // never below the source
  };
  for (const Case& c : cases) {
    int w, h;
    PrescaleSize(c.SourceWidth, c.SourceHeight, c.PictureWidth, c.PictureHeight, w, h);
    EXPECT_EQ(w, c.Width) << c.PictureWidth << "x" << c.PictureHeight;
    EXPECT_EQ(h, c.Height) << c.PictureWidth << "x" << c.PictureHeight;
  }
}

TEST(SdlLayout, StartingWindowIsTheLargestThatFits) {
  struct Case {
    int UsableWidth, UsableHeight, Width, Height;
  };
  // The result is not simply the biggest 4:3 rectangle: 2560x1440 has room for 1920x1440 but gives
  // 1600x1200, and 1366x768 has room for 1024x768 but gives 960x720. A size that fits exactly is
  // accepted, as with 1600x1200 and 800x600.
  const Case cases[] = {
      {2560, 1440, 1600, 1200}, {1600, 1200, 1600, 1200}, {1920, 1080, 1280, 960},
      {1280, 1024, 1280, 960},  {1366, 768, 960, 720},    {800, 600, 800, 600},
  };
  for (const Case& c : cases) {
    int w, h;
    StartingWindowSize(c.UsableWidth, c.UsableHeight, w, h);
    EXPECT_EQ(w, c.Width) << c.UsableWidth << "x" << c.UsableHeight;
    EXPECT_EQ(h, c.Height) << c.UsableWidth << "x" << c.UsableHeight;
  }
}

TEST(SdlLayout, SoftwareRasterisersCountAsNoGraphicsProcessor) {
  // The name of a software renderer may stand anywhere in the string, so it has to be searched
  // for, not compared from the start. "LLVM" alone must not count, because a hardware driver can
  // mention it too. An empty or null name counts as hardware.
  struct Case {
    const char* GlRenderer;
    bool Software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", true},
      {"softpipe", true},
      {"Gallium 0.4 on softpipe", true},
      {"Mesa DRI swrast", true},
      {"Software Rasterizer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl", false},
      {"", false},
      {nullptr, false},
  };
  // The message replaces a null name, since a null char pointer must not be sent to a stream.
  for (const Case& c : cases)
    EXPECT_EQ(SoftwareRendererName(c.GlRenderer), c.Software)
        << (c.GlRenderer ? c.GlRenderer : "(none)");
}

// Snapshots ------------------------------------------------------------------------------

class SnapshotTest : public ShowTest {};

TEST_F(SnapshotTest, ChangesOnlyWhenSomethingVisibleChanges) {
  SetGraphicsMode();
  auto snapshot = std::make_unique<FrameSnapshot>();
  // The first Take has no earlier picture to compare with, so it reports a change.
  EXPECT_TRUE(snapshot->Take(0));
  // Graphics mode has no blinking cursor, so the passing of a second changes nothing by itself.
  EXPECT_FALSE(snapshot->Take(1000));
  // The picture is 320 * 200 = 64000 pixels, so offset 64000 is the first byte past it and 63999
  // is the bottom right pixel.
  WriteFrameByte(64000, 9); // stored, never shown
  EXPECT_FALSE(snapshot->Take(1000));
  WriteFrameByte(63999, 9);
  EXPECT_TRUE(snapshot->Take(1000));
  SetDacEntry(9, 1, 2, 3); // the colour of the pixel just drawn
  EXPECT_TRUE(snapshot->Take(1000));
  SetDacEntry(9, 1, 2, 3); // the same again
  EXPECT_FALSE(snapshot->Take(1000));
  // The pixels hold just the values 0 and 9 by now, so entry 200 can change without changing the
  // picture.
  SetDacEntry(200, 1, 2, 3); // a colour no pixel has
  EXPECT_FALSE(snapshot->Take(1000));
  SetTextMode();
  EXPECT_TRUE(snapshot->Take(1000));
}

TEST_F(SnapshotTest, TextModeFollowsTheCursorAndItsBlink) {
  SetTextMode();
  auto snapshot = std::make_unique<FrameSnapshot>();
  EXPECT_TRUE(snapshot->Take(0));
  // Times become frame numbers at about 70 a second, cut down: 50 ms is 3.5, so frame 3. The
  // cursor is on for frames 0 to 7 and off for 8 to 15.
  EXPECT_FALSE(snapshot->Take(50)); // frame 3: the cursor is still on
  EXPECT_TRUE(snapshot->Take(120)); // frame 8: off
  // At 200 ms the frame is 14, in the same off phase as frame 8, so nothing differs.
  EXPECT_FALSE(snapshot->Take(200));
  ConsoleWrite("A");
  EXPECT_TRUE(snapshot->Take(200));
  EXPECT_FALSE(snapshot->Take(210));
}

using Rect = FrameSnapshot::Rect;
// Returns the list by value as a vector, so that a whole result, order included, can be compared
// with the expected one.
std::vector<Rect> Changed(const FrameSnapshot& snapshot) {
  return snapshot.Changed();
}

TEST_F(SnapshotTest, TextChangesAreTheCellsDrawnAndTheCursorsCell) {
  SetTextMode();
  auto snapshot = std::make_unique<FrameSnapshot>();
  EXPECT_TRUE(snapshot->Take(0));
  // The first Take reports the whole text screen: 80 columns of 9 pixels by 25 rows of 16.
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{0, 0, 720, 400}}));
  EXPECT_FALSE(snapshot->Take(10));
  EXPECT_TRUE(Changed(*snapshot).empty());
  // The offset is row * 80 + column, so this is row 5, column 10, whose pixels start at x = 10 * 9
  // = 90 and y = 5 * 16 = 80.
  WriteTextCell(5 * 80 + 10, 'A', 0x1F); // one character, the cursor left where it is
  EXPECT_TRUE(snapshot->Take(20));
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{90, 80, 9, 16}}));
  // Changes in one row are joined into one rectangle from the first to the last changed cell.
  // Columns 11 to 14 give x = 99 and width 4 * 9 = 36, with the two untouched cells between them
  // included. Row 7 gets a rectangle of its own.
  WriteTextCell(5 * 80 + 11, 'B', 0x1F);
  WriteTextCell(5 * 80 + 14, 'C', 0x1F);
  WriteTextCell(7 * 80 + 0, 'D', 0x1F);
  EXPECT_TRUE(snapshot->Take(30));
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{99, 80, 36, 16}, {0, 112, 9, 16}}));
  // The cursor's blink (frame 8) redraws its cell only; a blinking character's (frame 16) its
  // cell only.
  EXPECT_TRUE(snapshot->Take(120));
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{0, 0, 9, 16}}));
  // The top bit of the attribute makes the character blink; the other bits match the 0x1F used
  // above. The cell is the last on the screen, at x = 79 * 9 = 711 and y = 24 * 16 = 384.
  // Characters blink at half the cursor's speed, so E is drawn in frame 10 while the cursor is
  // off.
  WriteTextCell(24 * 80 + 79, 'E', 0x9F);
  EXPECT_TRUE(snapshot->Take(150)); // frame 10
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{711, 384, 9, 16}}));
  EXPECT_TRUE(snapshot->Take(235)); // frame 16: the cursor is back on and E is off
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{0, 0, 9, 16}, {711, 384, 9, 16}}));
}

TEST_F(SnapshotTest, GraphicsChangesAreRowBandsOfThePixelsDrawnOrRecoloured) {
  SetGraphicsMode();
  auto snapshot = std::make_unique<FrameSnapshot>();
  EXPECT_TRUE(snapshot->Take(0));
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{0, 0, 320, 200}}));
  // Pixels in neighbouring rows are joined into one band: (20, 10) and (25, 11) span x 20 to 25,
  // so 6 wide and 2 high. Row 150 is far from them and gets its own rectangle.
  WriteFrameByte(10 * 320 + 20, 5);
  WriteFrameByte(11 * 320 + 25, 5);
  WriteFrameByte(150 * 320 + 300, 5);
  EXPECT_TRUE(snapshot->Take(10));
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{20, 10, 6, 2}, {300, 150, 1, 1}}));
  // A palette entry redraws the pixels that show it, and nothing else.
  SetDacEntry(5, 63, 0, 0);
  EXPECT_TRUE(snapshot->Take(20));
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{20, 10, 6, 2}, {300, 150, 1, 1}}));
  // Entry 0 is every other pixel: the whole frame.
  SetDacEntry(0, 0, 0, 9);
  EXPECT_TRUE(snapshot->Take(30));
  EXPECT_EQ(Changed(*snapshot), (std::vector<Rect>{{0, 0, 320, 200}}));
  // No pixel has the value 77, so this entry leaves the picture as it was.
  SetDacEntry(77, 1, 1, 1);
  EXPECT_FALSE(snapshot->Take(40));
}

// The host -------------------------------------------------------------------------------

enum class Picture : uint8_t { None, Window };

// Fixture that runs a real Runner. The scene lambdas capture nothing, so they reach the host
// through the global TheHost and pass results back through static atomics, which the test reads
// after Run has returned.
class SdlHostTest : public ::testing::Test {
protected:
  // The handlers must be in place before a test raises SIGINT or SIGTERM, whose default action
  // would end the whole test program.
  static void SetUpTestSuite() { InstallSignalHandlers(); }
  // These flags belong to the process, not to a runner, so a signal raised in one test would
  // otherwise still show in the next.
  void SetUp() override {
    PowerOnDisplay();
    BreakPending.store(false);
    SignalKeyPresses.store(0);
    EndingSignal.store(0);
    Reached.store(0);
  }
  // The order matters. The scene thread may still be using the host and the display, so it is
  // joined first; then the global pointer is cleared, and the runner goes before the presenter it
  // was given by reference. Host may be null already, if a test has destroyed it or never made
  // one.
  void TearDown() override {
    if (Host) Host->JoinScene();
    TheHost = nullptr;
    Host.reset();
    Output.reset();
    TheWindow = nullptr;
    BreakPending.store(false);
    SignalKeyPresses.store(0);
    EndingSignal.store(0);
  }
  // Builds the presenter, then the runner on top of it, and publishes the runner in TheHost before
  // it is opened. The fixture owns both, and the returned reference is good until Host is reset.
  // Failures are reported with EXPECT, because ASSERT cannot be used in a function that returns a
  // value.
  Runner& Make(Picture picture = Picture::None, RunnerOptions options = {}) {
    std::string error;
    if (picture == Picture::Window) {
      auto window = std::make_unique<Window>(WindowOptions{});
      EXPECT_TRUE(window->Open(error)) << error;
      // Output knows the window just as a Presenter, so this borrowed pointer is kept for tests
      // that need the Window itself. It must be taken before the move.
      TheWindow = window.get();
      Output = std::move(window);
    } else {
      Output = std::make_unique<NoPicture>(false);
    }
    // Set for every test, whatever options the caller passed in.
    options.LeaveTextScreen = false;
    Host = std::make_unique<Runner>(options, *Output);
    TheHost = Host.get();
    EXPECT_TRUE(Host->Open(error)) << error;
    return *Host;
  }
  // Declared before Host, so that even without TearDown it would be destroyed after the runner
  // that refers to it.
  std::unique_ptr<Presenter> Output;
  std::unique_ptr<Runner> Host;
  static inline Window* TheWindow = nullptr;
  static inline std::atomic<int> Reached{0};
};

TEST_F(SdlHostTest, ExitOnTheSceneThreadHandsOverToTheMainThread) {
  Runner& host = Make();
  RunEnd end = host.Run([] {
    WaitMs(5);
    Reached.store(1);
    EndProgram(7);
    Reached.store(2); // never
  });
  EXPECT_EQ(end.Code, 7);
  EXPECT_EQ(end.Signal, 0);
  // Joining first means that a scene thread which wrongly ran on past EndProgram would have stored
  // its 2 before the check below.
  host.JoinScene();
  EXPECT_EQ(Reached.load(), 1);
}

TEST_F(SdlHostTest, AShowThatReturnsEndsWithZero) {
  Runner& host = Make();
  RunEnd end = host.Run([] {});
  EXPECT_EQ(end.Code, 0);
}

TEST_F(SdlHostTest, WaitsHoldTheSceneThreadForTheirTime) {
  Runner& host = Make();
  static std::atomic<uint64_t> after, target, reached, pastAt, pastDone;
  host.Run([] {
    // Ten waits of 10 ms, each counted from the deadline before it, so their lateness does not
    // pile up.
    for (int i = 0; i < 10; ++i) TheHost->Wait(10);
    after.store(TheHost->NowMs());
    target.store(after + 50);
    TheHost->WaitUntil(target);
    reached.store(TheHost->NowMs());
    pastAt.store(TheHost->NowMs());
    // At least 150 ms have passed by now, 100 from the loop and 50 from the target, so taking 100
    // from the unsigned time does not wrap.
    TheHost->WaitUntil(pastAt - 100); // long past: returns at once
    pastDone.store(TheHost->NowMs());
  });
  // Deadlines count from the show's start: ten waits of 10 ms end 100 ms after it, however
  // late the scene thread began.
  EXPECT_GE(after.load(), 100u);
  EXPECT_LT(after.load(), 100u + 60u);
  EXPECT_GE(reached.load(), target.load());
  EXPECT_LT(pastDone - pastAt, 60u) << "a time in the past is no wait";
}

TEST_F(SdlHostTest, AWaitIsTracedOnceItIsOverWithItsLateness) {
  TempDir dir;
  RunnerOptions options;
  options.TraceFile = dir / "trace";
  Runner& host = Make(Picture::None, options);
  host.Run([] {
    WaitMs(0);
    WaitMs(30);
    KeyWaiting();
  });
  // The same order as in TearDown, done early because the file is complete once the runner is
  // destroyed. TearDown then finds Host null and skips the join.
  Host->JoinScene();
  TheHost = nullptr;
  Host.reset(); // the trace closed
  std::vector<std::string> ops;
  for (const TraceLine& line : ReadTrace(dir / "trace")) {
    // These lines do not come from the three calls made in the scene.
    if (line.Op == "Start" || line.Op == "Audio" || line.Op == "Exit") continue;
    // The measured lateness differs from run to run, so its value is cut off and just its presence
    // is checked. A line without one is marked, so a missing lateness cannot pass for a present
    // one.
    size_t late = line.Args.find(" late=");
    ops.push_back(
        line.Op + " " +
        (late == std::string::npos ? line.Args + " (no lateness)" : line.Args.substr(0, late)));
  }
  // A wait of no time is no wait; the other's line, held back, carries its lateness.
  EXPECT_EQ(ops, (std::vector<std::string>{"WaitMs 0 (no lateness)", "WaitMs 30",
                                           "KeyWaiting 0 (no lateness)"}));
}

TEST_F(SdlHostTest, InterruptIsABreakRequestAndAKeyPress) {
  Runner& host = Make();
  static std::atomic<bool> before, pending, discarded;
  host.Run([] {
    before.store(TheHost->KeyPending());
    // raise returns after the handler has run on this same thread, so the result can be checked at
    // once without waiting.
    std::raise(SIGINT);
    pending.store(TheHost->KeyPending() && BreakPending.load());
    TheHost->DiscardKeys();
    discarded.store(!TheHost->KeyPending());
  });
  EXPECT_FALSE(before.load());
  EXPECT_TRUE(pending.load());
  EXPECT_TRUE(discarded.load());
}

TEST_F(SdlHostTest, TerminationSignalEndsTheRunAndStopsTheScene) {
  Runner& host = Make();
  auto started = Clock::now();
  RunEnd end = host.Run([] {
    std::raise(SIGTERM);
    // Each wait is ten minutes and the loop has no exit, so the scene can stop in time just if the
    // host breaks into the wait.
    for (;;) TheHost->Wait(600000);
  });
  EXPECT_EQ(end.Signal, SIGTERM);
  // The shell's convention for a program ended by a signal: SIGTERM is 15, so the code is 143.
  EXPECT_EQ(end.Code, 128 + SIGTERM);
  host.JoinScene();                              // the scene's wait is cut short
  EXPECT_LT(Clock::now() - started, Scaled(2s)); // far below the scene's wait
}

// The counts are atomic because the scene reads them while callbacks may be arriving. Fill is
// static, so it can serve as a plain callback, and finds its object through the user pointer.
struct AudioCounter {
  std::atomic<int> Calls{0};
  std::atomic<int> Bytes{0};
  static void Fill(void* user, uint8_t* out, int bytes) {
    auto* self = static_cast<AudioCounter*>(user);
    std::memset(out, 0, static_cast<size_t>(bytes));
    self->Calls.fetch_add(1);
    self->Bytes.fetch_add(bytes);
  }
};

TEST_F(SdlHostTest, AudioOpensOnTheMainThreadAndCallsBackUntilClosed) {
  // Set before the host is made, so that SDL finds the dummy driver whenever its audio is started.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Runner& host = Make();
  static AudioCounter counter;
  static std::atomic<bool> opened, silentOpened;
  static std::atomic<int> callsAtClose, callsLater;
  host.Run([] {
    AudioParams params{22050, 1, AudioFormat::U8};
    opened.store(TheHost->AudioOpen(params, AudioCounter::Fill, &counter));
    // Waits for two callbacks, but for no more than 50 * 20 ms = 1 second, so a silent device
    // fails the test instead of hanging it.
    for (int i = 0; i < 50 && counter.Calls.load() < 2; ++i) TheHost->Wait(20);
    TheHost->AudioClose();
    // Counted after the close has returned. A callback during the next 100 ms would make the
    // second count larger.
    callsAtClose.store(counter.Calls.load());
    TheHost->Wait(100);
    callsLater.store(counter.Calls.load());
    AudioParams silent;
    // Opening without a callback is allowed and must succeed too.
    silentOpened.store(TheHost->AudioOpen(silent, nullptr, nullptr));
  });
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_TRUE(opened.load());
  EXPECT_GE(callsAtClose.load(), 2);
  EXPECT_EQ(callsLater.load(), callsAtClose.load());
  EXPECT_TRUE(silentOpened.load());
}

TEST_F(SdlHostTest, NoSoundDeviceMeansAudioOpenFails) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Runner& host = Make();
  // Starts as true, so the test cannot pass if the scene never gets as far as AudioOpen.
  static std::atomic<bool> opened{true};
  host.Run([] {
    AudioParams params;
    // A null user will do here because the open is expected to fail; Fill would dereference it on
    // its first call.
    opened.store(TheHost->AudioOpen(params, AudioCounter::Fill, nullptr));
  });
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(opened.load());
}

// With SDL's dummy video driver: a window nobody sees, events pushed by the test.
class SdlWindowTest : public SdlHostTest {
protected:
  // The driver is chosen before the test body calls Make, which is where the window is opened.
  void SetUp() override {
    SdlHostTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  // The base class destroys the window first, while the driver setting it was opened under is
  // still in place.
  void TearDown() override {
    SdlHostTest::TearDown();
    unsetenv("SDL_VIDEODRIVER");
  }
  // SDL copies the event into its queue, so a local one is enough. The members of SDL_Event share
  // their type field, so assigning key sets the event's type as well.
  static void PushKey(SDL_Keycode sym, SDL_Scancode code, Uint16 mod) {
    SDL_Event event{};
    event.key = KeyDown(sym, code, mod);
    SDL_PushEvent(&event);
  }
};

TEST_F(SdlWindowTest, ClosingTheWindowEndsWith255AndStopsTheScene) {
  Runner& host = Make(Picture::Window);
  // The scene loops for ever, so this quit event is what ends the run. The delay gives the host
  // time to be up and running when it arrives.
  std::thread closer([] {
    std::this_thread::sleep_for(100ms);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  RunEnd end = host.Run([] {
    for (;;) TheHost->Wait(10);
  });
  // Joined before the checks, since destroying a thread that is still joinable ends the program.
  closer.join();
  EXPECT_EQ(end.Code, 255);
  EXPECT_EQ(end.Signal, 0);
  host.JoinScene();
}

// Holds the scene until the display has made two more refreshes: everything drawn before is
// then shown.
void UntilShown(Runner& host) {
  // Waits for two refreshes because the first to be counted may have begun before the drawing was
  // finished. Call it on the scene thread, as it waits through TheHost.
  uint64_t start = host.Refreshes();
  while (host.Refreshes() < start + 2) TheHost->Wait(10);
}

// Lets the scene lambdas, which capture nothing, read the runner's counters. TearDown does not
// clear it, so a test that uses it must set it first.
Runner* Shown = nullptr;

TEST_F(SdlWindowTest, KeysInTheWindowButNotTheHostsOwn) {
  Runner& host = Make(Picture::Window);
  Shown = &host;
  static std::atomic<int> counted, afterDiscard;
  static std::atomic<bool> breakRequested;
  host.Run([] {
    PushKey(SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE);
    PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    PushKey(SDLK_x, SDL_SCANCODE_X, KMOD_NONE);
    PushKey(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
    // The events are handled in order: once the break is seen, all of them are.
    for (int i = 0; i < 1000 && !BreakPending.load(); ++i) TheHost->Wait(10);
    breakRequested.store(BreakPending.load() && TheHost->KeyPending());
    counted.store(SdlHostTest::TheWindow->Keys());
    TheHost->DiscardKeys();
    afterDiscard.store(TheHost->KeyPending() ? 1 : 0);
  });
  EXPECT_TRUE(breakRequested.load());
  EXPECT_EQ(counted.load(), 2) << "x and Ctrl+C count; F11, Shift and Alt+Enter do not";
  EXPECT_EQ(afterDiscard.load(), 0);
}

TEST_F(SdlWindowTest, PresentsOnlyWhenThePictureChanges) {
  Runner& host = Make(Picture::Window);
  Shown = &host;
  static std::atomic<uint64_t> settled, idle, changed, refreshesBefore, refreshesAfter;
  host.Run([] {
    SetGraphicsMode();
    UntilShown(*Shown);
    // Counted once the new mode's picture has been shown, so that presenting it is not taken for
    // activity in the idle stretch below.
    settled.store(Shown->FramesPresented());
    refreshesBefore.store(Shown->Refreshes());
    TheHost->Wait(700);
    refreshesAfter.store(Shown->Refreshes());
    idle.store(Shown->FramesPresented());
    // One pixel, at x = 40 in row 3, must cost exactly one more presented frame.
    WriteFrameByte(1000, 15);
    UntilShown(*Shown);
    changed.store(Shown->FramesPresented());
  });
  EXPECT_GE(settled.load(), 1u);
  EXPECT_EQ(idle.load(), settled.load());
  EXPECT_EQ(changed.load(), idle.load() + 1);
  // While the scene sleeps, the display does not even look: far fewer than the 49 refreshes of
  // 700 ms at 70 Hz.
  EXPECT_LE(refreshesAfter.load() - refreshesBefore.load(), 10u);
}

// On a virtual X display: the window a show ended at its text screen keeps that screen (standard
// output being no terminal) until a key, a click or its closing, and the exit code stays the
// show's; other ends close it at once.
class HeldTextScreenTest : public SdlHostTest {
protected:
  static RunnerOptions HoldingOptions() {
    RunnerOptions options;
    options.HoldTextScreen = true;
    return options;
  }
  // The display variables are set before any window is opened, and a dummy driver setting is
  // removed so that SDL uses the X display. If the test is skipped here, TearDown still runs and
  // finds nothing to release.
  void SetUp() override {
    std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    X = std::make_unique<VirtualDisplay>(xvfb, Logs.Path(), 800, 600);
    ASSERT_FALSE(X->Display().empty()) << ReadText(Logs / "xvfb.err");
    setenv("DISPLAY", X->Display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    SdlHostTest::SetUp();
  }
  // The window is destroyed while its X server is still running; the server is stopped after that.
  void TearDown() override {
    SdlHostTest::TearDown();
    X.reset();
    unsetenv("DISPLAY");
  }
  // SDL_PushEvent wants a pointer to a modifiable event, and the rows are const, hence the copy.
  static void Push(const SDL_Event& event) {
    SDL_Event copy = event;
    SDL_PushEvent(&copy);
  }
  TempDir Logs;
  std::unique_ptr<VirtualDisplay> X;
  // ShowDone tells the user thread that the scene has finished drawing; the other two carry the
  // row's settings into the scene lambda, which captures nothing.
  static inline std::atomic<bool> ShowDone{false};
  static inline std::atomic<int> EndCode{0};
  static inline std::atomic<bool> EndInText{true};
};

TEST_F(HeldTextScreenTest, UntilAKeyAClickOrClosingWithTheShowsExitCode) {
  // The event named none stays zeroed. It belongs to the rows that are not held, and those return
  // before pushing Ends.
  SDL_Event key{}, repeat{}, click{}, quit{}, none{};
  key.key = KeyDown(SDLK_x, SDL_SCANCODE_X, KMOD_NONE);
  repeat.key = KeyDown(SDLK_x, SDL_SCANCODE_X, KMOD_NONE, true);
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.state = SDL_PRESSED;
  quit.type = SDL_QUIT;
  struct Row {
    const char* Name;
    int Code;       // the show's end
    bool InText;    // whether it ends at the text screen
    bool Held;      // whether the window then waits
    SDL_Event Ends; // what ends the wait
  } rows[] = {
      {"a key", 0, true, true, key},
      {"a click", 0, true, true, click},
      {"closing the window", 0, true, true, quit},
      {"a key after a break request", 255, true, true, key},
      {"in graphics mode", 0, false, false, none},
      {"a fault", 100, true, false, none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // The calls name the base class on purpose: the virtual versions would also stop and restart
    // the X server for every row.
    SdlHostTest::TearDown(); // the runner and window of the row before
    SdlHostTest::SetUp();
    Runner& host = Make(Picture::Window, HoldingOptions());
    ShowDone.store(false);
    EndCode.store(row.Code);
    EndInText.store(row.InText);
    // The user thread holds references to these locals, so it must be joined before the loop body
    // ends.
    std::atomic<bool> returned{false}, heldAfterShow{false}, heldAfterRepeat{false};
    std::thread user([&] {
      while (!ShowDone.load()) std::this_thread::sleep_for(10ms);
      if (!row.Held) {
        // The run ends with nothing from the user; a quit only ends a wait that should not be.
        auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (!returned.load() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(10ms);
        // True here means that the run was still waiting when the long deadline passed.
        // heldAfterRepeat stays false, which is what such a row expects.
        heldAfterShow.store(!returned.load());
        if (heldAfterShow.load()) Push(quit);
        return;
      }
      // A moment in which the run would have ended (too short a moment can only let a fault
      // pass, never fail a sound run).
      auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(Scaled(100ms));
      std::this_thread::sleep_for(grace);
      heldAfterShow.store(!returned.load());
      Push(repeat); // the key that ended the show, held down: no new key
      std::this_thread::sleep_for(grace);
      heldAfterRepeat.store(!returned.load());
      Push(row.Ends);
    });
    RunEnd end = host.Run([] {
      if (EndInText.load()) {
        SetTextMode();
        ConsoleWrite("The end.");
      } else {
        SetGraphicsMode();
      }
      ShowDone.store(true);
      // A row with code 0 lets the show return by itself; the others end it through EndProgram.
      if (EndCode.load() != 0) EndProgram(EndCode.load());
    });
    // Must come before the join: for a row that is not held, the user thread polls this flag and
    // would otherwise sit out its whole deadline.
    returned.store(true);
    user.join();
    // Closing the window while a show runs gives 255, but closing it during the hold must leave
    // the show's own code, 0 in that row.
    EXPECT_EQ(end.Code, row.Code);
    EXPECT_EQ(heldAfterShow.load(), row.Held);
    EXPECT_EQ(heldAfterRepeat.load(), row.Held);
  }
}

} // namespace
