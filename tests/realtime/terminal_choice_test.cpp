// The form of picture the show chooses in real terminal emulators, each on a virtual X display,
// from what they answer: xterm's 24-bit colour, found from its answers though its environment
// says nothing of it; konsole's sixels, though it also acknowledges kitty graphics.  Skipped
// where an emulator or Xvfb is not installed.
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Emulator {
  const char* Program;
  std::vector<std::string> Options; // before the command it runs
  const char* Chosen;               // the start of the trace's Picture line
  const char* Why;                  // and what it says the terminal answered
};

class TerminalChoice : public ::testing::TestWithParam<Emulator> {};

TEST_P(TerminalChoice, FromTheTerminalsOwnAnswers) {
  const Emulator& emulator = GetParam();
  std::string xvfb = FindProgram("Xvfb"), program = FindProgram(emulator.Program);
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (program.empty()) GTEST_SKIP() << emulator.Program << " is not installed";
  TempDir dir;
  dir.CopyData();
  VirtualDisplay display(xvfb, dir.Path());
  ASSERT_FALSE(display.Display().empty()) << ReadText(dir / "xvfb.err");
  // The show in the foreground of the emulator's terminal, as a user starts it there.
  std::string trace = dir / "trace.txt";
  std::string command = "cd '" + dir.Path() + "' && env -u DISPLAY INTRO_VIDEO=terminal " +
                        "SDL_AUDIODRIVER=dummy INTRO_TRACE='" + trace + "' '" +
                        BinaryPath("intro") + "' 2>'" + (dir / "intro.err") + "'";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), emulator.Options.begin(), emulator.Options.end());
  argv.insert(argv.end(), {"-e", "sh", "-c", command});
  pid_t pid = Spawn(argv, dir.Path(),
                    {{"DISPLAY", display.Display()},
                     {"TERM", "dumb"},
                     {"COLORTERM", ""},
                     {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                    dir / "emulator.out", dir / "emulator.err");
  ASSERT_GT(pid, 0);
  std::string picture;
  for (auto until = Clock::now() + Scaled(60s); picture.empty() && Clock::now() < until;) {
    std::string text = ReadText(trace);
    size_t at = text.find("\tPicture\t");
    size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end != std::string::npos)
      picture = text.substr(at + 9, end - at - 9);
    else if (WaitFor(pid, 0ms) >= 0)
      break;
    else
      std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGTERM);
  WaitFor(pid, 20s);
  ASSERT_FALSE(picture.empty()) << ReadText(dir / "intro.err") << ReadText(dir / "emulator.err");
  EXPECT_EQ(picture.rfind(emulator.Chosen, 0), 0u) << picture;
  EXPECT_NE(picture.find(emulator.Why), std::string::npos) << picture;
}

INSTANTIATE_TEST_SUITE_P(
    RealEmulators, TerminalChoice,
    ::testing::Values(
        Emulator{"xterm", {"-geometry", "120x40"}, "symbols: answered", "24-bit colour"},
        Emulator{"konsole", {"--nofork"}, "sixels: answered", "kitty graphics, konsole"}),
    [](const ::testing::TestParamInfo<Emulator>& info) { return std::string(info.param.Program); });

} // namespace
