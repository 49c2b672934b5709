// The window's present path on a virtual X display (Xvfb): the path this kind of machine gets,
// and that presenting only what changed leaves in the window exactly what presenting everything
// would, at every wait of a whole show.
#include "display/services.h"
#include "display/video.h"
#include "hosts/common/frame_snapshot.h"
#include "hosts/common/render.h"
#include "hosts/common/sharp_scaler.h"
#include "hosts/sdl/sdl_display.h"
#include "platform/show.h"
#include "support/show_support.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

constexpr int WindowWidth = 1280, WindowHeight = 960;

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    X = std::make_unique<VirtualDisplay>(xvfb, Logs.Path(), WindowWidth, WindowHeight);
    ASSERT_FALSE(X->Display().empty()) << ReadText(Logs / "xvfb.err");
    setenv("DISPLAY", X->Display().c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    PowerOnDisplay();
  }
  void TearDown() override {
    Window.reset();
    if (X) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    X.reset();
    unsetenv("DISPLAY");
  }
  SdlDisplay& Open(RenderPath path) {
    Window = std::make_unique<SdlDisplay>();
    std::string error;
    EXPECT_TRUE(Window->Open(false, error, WindowWidth, WindowHeight, path)) << error;
    return *Window;
  }
  TempDir Logs;
  std::unique_ptr<VirtualDisplay> X;
  std::unique_ptr<SdlDisplay> Window;
};

TEST_F(WindowTest, AVirtualDisplayGetsTheSurfacePathUnlessToldOtherwise) {
  // The real intro for a second and a half, its trace naming the path of each Present.  (In a
  // process of its own: OpenGL's libraries keep memory that a leak check would count.)
  TempDir work;
  work.CopyData();
  struct Case {
    const char* Render;
    const char* Path;
  } cases[] = {
    {nullptr, "surface"}, // Xvfb offers no direct rendering: no graphics processor
#if !defined(__SANITIZE_THREAD__)
    // (Mesa's threads are beyond ThreadSanitizer, as in the OpenGL window test.)
    {"texture", "texture"},
#endif
    {"surface", "surface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Render ? c.Render : "(unset)");
    std::string trace = work / "intro.trace";
    ProcessResult run = RunProcess(
        {"/bin/sh", "-c", "\"$INTRO\" & pid=$!; sleep 1.5; kill -TERM $pid; wait $pid"},
        work.Path(),
        {{"INTRO", BinaryPath("intro")},
         {"DISPLAY", X->Display()},
         {"SDL_AUDIODRIVER", "dummy"},
         {"INTRO_VIDEO", std::nullopt},
         {"INTRO_RENDER", c.Render ? std::optional<std::string>(c.Render) : std::nullopt},
         {"INTRO_TRACE", trace}},
        20000);
    EXPECT_EQ(run.ExitCode, 128 + SIGTERM) << run.Stderr;
    int presents = 0, onPath = 0;
    for (const TraceLine& line : ReadTrace(trace)) {
      if (line.Op != "Present") continue;
      ++presents;
      if (line.Args.rfind(std::string(c.Path) + " ", 0) == 0) ++onPath;
    }
    EXPECT_GT(presents, 0);
    EXPECT_EQ(onPath, presents);
  }
}

TEST_F(WindowTest, PresentsNothingUnchangedAndOnlyTheCellOfATypedCharacter) {
  SdlDisplay& window = Open(RenderPath::Surface);
  SetTextMode();
  EXPECT_TRUE(window.Refresh(0)); // the first picture: all of it
  EXPECT_EQ(window.LastPresent().Rects, 0);
  EXPECT_FALSE(window.Refresh(20)) << "nothing changed";
  WriteTextCell(5 * 80 + 10, 'A', 0x1F);
  EXPECT_TRUE(window.Refresh(30));
  const PresentStats& stats = window.LastPresent();
  EXPECT_EQ(stats.Rects, 1);
  EXPECT_EQ(stats.Converted, 9u * 16u);
  // A 9x16 cell of 720x400 at 1280x960 covers about 16x38 window pixels, with a blended edge.
  EXPECT_GE(stats.Scaled, 16u * 38u);
  EXPECT_LE(stats.Scaled, 18u * 40u);
  EXPECT_FALSE(window.Refresh(40));
}

// The virtual-clock host, refreshing the window after every wait and comparing what the
// window's surface holds with the whole picture rendered and scaled afresh.
class CheckingHost final : public CaptureHost {
public:
  CheckingHost(SdlDisplay& window, CaptureOptions options)
      : CaptureHost(std::move(options)), Window(window) {}
  void Wait(unsigned ms) override {
    CaptureHost::Wait(ms);
    Check();
  }
  void WaitUntil(uint64_t ms) override {
    CaptureHost::WaitUntil(ms);
    Check();
  }

  int Checks = 0, Partial = 0, Mismatches = 0;
  uint64_t FirstMismatchMs = 0;

private:
  void Check() {
    uint64_t now = NowMs();
    uint64_t changes = ShownDisplay().ChangeCount();
    bool presented = Window.Refresh(now);
    // Unless the display changed, or the window did, the last check holds.
    if (!presented && changes == CheckedChanges && ShownDisplay().Graphics() && Checks > 0) return;
    CheckedChanges = changes;
    ++Checks;
    if (presented && Window.LastPresent().Rects > 0) ++Partial;
    // A snapshot of its own, new each time, so that all of it is rendered and scaled.
    auto whole = std::make_unique<FrameSnapshot>();
    whole->Take(now);
    Expected.resize(static_cast<size_t>(WindowWidth) * WindowHeight);
    WholeFrame.Whole(*whole, Expected.data(), WindowWidth, WindowWidth, WindowHeight);
    SDL_Surface* surface = SDL_GetWindowSurface(Window.WindowHandle());
    bool same = surface && surface->w == WindowWidth && surface->h == WindowHeight;
    for (int y = 0; same && y < WindowHeight; ++y)
      same =
          std::memcmp(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch,
                      Expected.data() + static_cast<size_t>(y) * WindowWidth, WindowWidth * 4) == 0;
    if (!same && Mismatches++ == 0) FirstMismatchMs = now;
  }

  SdlDisplay& Window;
  uint64_t CheckedChanges = 0;
  ScaledFrame WholeFrame;
  std::vector<uint32_t> Expected;
};

TEST_F(WindowTest, PartialUpdatesShowWhatAWholeRenderShowsThroughoutTheShow) {
  SdlDisplay& window = Open(RenderPath::Surface);
  TempDir work;
  work.CopyData();
  std::string before = std::filesystem::current_path();
  ASSERT_EQ(chdir(work.Path().c_str()), 0);
  // A key at the closing note ends the show; the end screen is checked at its waits too.
  CaptureOptions options;
  options.KeyAt = {70000};
  CheckingHost host(window, options);
  static const char* const Argv[] = {"intro", nullptr};
  RunShow(host, 1, Argv);
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(host.Mismatches, 0) << "first at " << host.FirstMismatchMs << " ms";
  EXPECT_GT(host.Checks, 1000);
  EXPECT_GT(host.Partial, host.Checks / 2) << "most presents are partial";
}

} // namespace
