// The real intro, end to end, in a window on a virtual X display (Xvfb): the window appears,
// the wipe from the centre shows white centre columns, and the run writes nothing to standard
// output or standard error; a run that ends by itself ends with exit code 0.
#include "support/ppm_image.h"
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int ScreenWidth = 1280, ScreenHeight = 1024; // the window is 1280x960, centred

// Whether the screen shows the window (1280x960, centred on the white root window) with the
// wipe under way: a band of white columns from top to bottom in the middle, centred, with
// columns that are not all white on both sides (the picture before the wipe).
bool ShowsWipeInProgress(const Image& image, std::string& why) {
  if (image.Width != ScreenWidth || image.Height != ScreenHeight) {
    why = "screenshot of " + std::to_string(image.Width) + "x" + std::to_string(image.Height);
    return false;
  }
  const int top = (ScreenHeight - 960) / 2;
  if (!image.White(640, top / 2) || !image.White(640, ScreenHeight - top / 2) ||
      image.White(2, top + 2) || image.White(ScreenWidth - 3, top + 2)) {
    why = "no window of 1280x960 in the middle of the screen";
    return false;
  }
  auto whiteColumn = [&](int x) {
    for (int y = top; y < top + 960; y += 3)
      if (!image.White(x, y)) return false;
    return true;
  };
  int left = 640, right = 639;
  while (left > 0 && whiteColumn(left - 1)) --left;
  while (right < ScreenWidth - 1 && whiteColumn(right + 1)) ++right;
  if (right < left || left == 0 || right == ScreenWidth - 1) {
    why = right < left ? "no white centre columns" : "white from edge to edge";
    return false;
  }
  // Columns 160 - g .. 159 + g of 320, four screen pixels each: centred on the screen.
  if (left + right != ScreenWidth - 1 || (right - left + 1) % 8 != 0) {
    why = "white columns " + std::to_string(left) + ".." + std::to_string(right) +
          " are not the centre columns";
    return false;
  }
  return true;
}

class IntroWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(IntroWindow, ShowsTheWipeAndEndsCleanly) {
  std::string xvfb = FindProgram("Xvfb");
  std::string import = FindProgram("import");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (import.empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
  TempDir dir;
  if (fs::exists(SourcePath("data"))) dir.CopyData();
  VirtualDisplay display(xvfb, dir.Path(), ScreenWidth, ScreenHeight);
  ASSERT_FALSE(display.Display().empty()) << ReadText(dir / "xvfb.err");

  pid_t intro =
      Spawn({BinaryPath("intro")}, dir.Path(),
            {{"DISPLAY", display.Display()},
             {"SDL_AUDIODRIVER", "dummy"},
             {"SDL_RENDER_DRIVER", GetParam()},
             {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
             // The OpenGL renderer is a software rasteriser here: told to use it.
             {"INTRO_RENDER", std::string(GetParam()) == "opengl" ? "texture" : "surface"}},
            dir / "intro.out", dir / "intro.err");
  ASSERT_GT(intro, 0);

  // Screenshots until one catches the wipe (the show before it may take a while).
  bool seen = false;
  std::string why = "no screenshot";
  int code = -1;
  auto deadline = Clock::now() + Scaled(90s);
  while (!seen && Clock::now() < deadline) {
    code = WaitFor(intro, 0ms);
    if (code >= 0) break;
    ProcessResult shot = RunProcess({import, "-display", display.Display(), "-window", "root",
                                     "-depth", "8", "ppm:" + (dir / "screen.ppm")},
                                    dir.Path(), {}, 10000);
    Image image;
    if (shot.ExitCode == 0 && ReadPpm(dir / "screen.ppm", image))
      seen = ShowsWipeInProgress(image, why);
    if (seen) fs::copy_file(dir / "screen.ppm", dir / "wipe.ppm");
  }
  // After the wipe the show goes on for a minute and then waits for a key at the closing note,
  // which nothing types here: once it has gone on for a while, it is ended by SIGTERM, which
  // must be clean too.
  if (code < 0) code = WaitFor(intro, seen ? 2s : 0ms);
  if (code < 0) {
    kill(intro, SIGTERM);
    code = WaitFor(intro, 5s);
    if (code < 0) {
      kill(intro, SIGKILL);
      WaitFor(intro, 5s);
    }
    EXPECT_EQ(code, 128 + SIGTERM) << "the intro did not end on SIGTERM";
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadText(dir / "intro.out"), "");
  }
  EXPECT_TRUE(seen) << "never saw the wipe: " << why;
  EXPECT_EQ(ReadText(dir / "intro.err"), "");
}

INSTANTIATE_TEST_SUITE_P(Renderers, IntroWindow, ::testing::Values("software", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

} // namespace
