// The intro as the desktop's menu starts it: in a window on a virtual X display (Xvfb), with
// standard output no terminal.  The whole show in real time (about 75 s), so it runs only when
// INTRO_WHOLE_SHOW_TESTS is set (.ci/run sets it).
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool WholeShowWanted() {
  const char* wanted = std::getenv("INTRO_WHOLE_SHOW_TESTS");
  return wanted && *wanted && std::strcmp(wanted, "0") != 0;
}

// The show ends itself at its end screen after a key at the closing note (about 71 s in): the
// window then keeps the end screen, with nowhere else to leave it, until another key, and the
// exit code is the normal end's.  The end screen then goes to
// standard output as plain text, as it always does when that is no terminal.
TEST(MenuLaunch, TheWindowKeepsTheEndScreenUntilAKey) {
  if (!WholeShowWanted()) GTEST_SKIP() << "about 75 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool");
  if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  TempDir dir;
  dir.CopyData();
  VirtualDisplay display(xvfb, dir.Path());
  ASSERT_FALSE(display.Display().empty()) << ReadText(dir / "xvfb.err");
  pid_t intro = Spawn(
      {BinaryPath("intro"), "x"}, dir.Path(),
      {{"DISPLAY", display.Display()}, {"SDL_AUDIODRIVER", "dummy"}, {"INTRO_VIDEO", "window"}},
      dir / "out", dir / "err");
  ASSERT_GT(intro, 0);
  auto started = std::chrono::steady_clock::now();
  ProcessResult found =
      RunProcess({xdotool, "search", "--sync", "--onlyvisible", "--name", "^QX!$"}, "",
                 {{"DISPLAY", display.Display()}}, 30000);
  std::string window = found.Stdout.substr(0, found.Stdout.find('\n'));
  auto key = [&] {
    RunProcess({xdotool, "key", "--window", window, "k"}, "", {{"DISPLAY", display.Display()}},
               10000);
  };
  if (window.empty()) kill(intro, SIGKILL);
  ASSERT_FALSE(window.empty()) << "no window: " << ReadText(dir / "err");
  // A key at the closing note ends the show at its end screen; a while later the window is
  // still there.  (On a machine too slow to be at the note by then, the key moves the show on
  // where it waits, and the note waits for the keys below: that lets this pass, never fail.)
  std::this_thread::sleep_until(started + 72s);
  key();
  std::this_thread::sleep_for(3s);
  EXPECT_LT(WaitFor(intro, 0ms), 0)
      << "ended with the show, leaving the end screen nowhere: " << ReadText(dir / "err");
  // A key a second until it ends.
  int code = -1;
  auto deadline = std::chrono::steady_clock::now() + Scaled(120s);
  while ((code = WaitFor(intro, 0ms)) < 0 && std::chrono::steady_clock::now() < deadline) {
    key();
    code = WaitFor(intro, 1s);
    if (code >= 0) break;
  }
  if (code < 0) kill(intro, SIGKILL), WaitFor(intro, 5s);
  EXPECT_EQ(code, 0) << ReadText(dir / "err");
  EXPECT_NE(ReadText(dir / "out").find("greetings to all our fans"), std::string::npos)
      << ReadText(dir / "out");
}

} // namespace
