// The real intro, end to end, in a window on a virtual X display (Xvfb): the window appears,
// the wipe from the centre shows white centre columns, and the run writes nothing to standard
// output or standard error; a run that ends by itself ends with exit code 0.  The window is of
// the class the menu entry names, and carries the program's icon.
#include "support/ppm_image.h"
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/video_file.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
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

// The window's class (WM_CLASS) is the one the menu entry's StartupWMClass names, so a desktop
// groups the window with the entry; and its icon (_NET_WM_ICON) is the packaged 48 px icon,
// pixel for pixel.
TEST(IntroWindowIdentity, TheMenuEntrysClassAndTheProgramsIcon) {
  std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool"),
              xprop = FindProgram("xprop");
  if (xvfb.empty() || xdotool.empty() || xprop.empty())
    GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
  std::string entry = ReadText(SourcePath("packaging/qx-intro.desktop.in"));
  ASSERT_NE(entry.find("\nStartupWMClass=qx-intro\n"), std::string::npos) << entry;
  TempDir dir;
  if (fs::exists(SourcePath("data"))) dir.CopyData();
  VirtualDisplay display(xvfb, dir.Path());
  ASSERT_FALSE(display.Display().empty()) << ReadText(dir / "xvfb.err");
  pid_t intro = Spawn({BinaryPath("intro")}, dir.Path(),
                      {{"DISPLAY", display.Display()},
                       {"SDL_AUDIODRIVER", "dummy"},
                       {"SDL_RENDER_DRIVER", "software"},
                       {"INTRO_RENDER", "surface"}},
                      dir / "intro.out", dir / "intro.err");
  ASSERT_GT(intro, 0);
  std::map<std::string, std::optional<std::string>> env{{"DISPLAY", display.Display()}};
  // Found by its class alone, once it is mapped.
  ProcessResult found =
      RunProcess({xdotool, "search", "--sync", "--onlyvisible", "--classname", "^qx-intro$"},
                 dir.Path(), env, 120000);
  std::istringstream ids(found.Stdout);
  std::string id;
  ids >> id;
  ProcessResult props = RunProcess({xprop, "-id", id, "WM_CLASS"}, dir.Path(), env);
  ProcessResult icon =
      RunProcess({xprop, "-id", id, "-notype", "32c", "_NET_WM_ICON"}, dir.Path(), env);
  kill(intro, SIGTERM);
  if (WaitFor(intro, 20s) < 0) {
    kill(intro, SIGKILL);
    WaitFor(intro, 5s);
  }
  ASSERT_FALSE(id.empty()) << "no window of class qx-intro: " << found.Stderr;
  EXPECT_EQ(props.Stdout, "WM_CLASS(STRING) = \"qx-intro\", \"qx-intro\"\n");

  // "_NET_WM_ICON = 48, 48, ARGB, ARGB, ..."
  std::string values = icon.Stdout.substr(std::min(icon.Stdout.find('=') + 1, icon.Stdout.size()));
  std::replace(values.begin(), values.end(), ',', ' ');
  std::istringstream in(values);
  uint64_t width = 0, height = 0, argb = 0;
  in >> width >> height;
  Picture packaged = ReadPng(SourcePath("packaging/icons/qx-intro-48.png"));
  ASSERT_EQ(width, 48u) << icon.Stdout.substr(0, 200);
  ASSERT_EQ(height, 48u);
  ASSERT_EQ(packaged.Width, 48);
  int differ = 0, opaque = 0;
  for (size_t i = 0; i < 48 * 48 && in >> argb; ++i) {
    // The packaged icon's transparent bands are black there.
    if ((argb >> 24) == 255) ++opaque;
    if ((argb & 0xFFFFFF) != (packaged.Pixels[i] & 0xFFFFFF)) ++differ;
  }
  EXPECT_EQ(differ, 0) << "pixels unlike the packaged icon's";
  EXPECT_EQ(opaque, 48 * 36) << "the logo's 4:3 band is opaque, the rest transparent";
}

} // namespace
