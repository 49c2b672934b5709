// The real intro as a program: its start-up checks, and runs without a picture on a terminal
// (a pseudo-terminal here), where the terminal is the keyboard and the console's text screen is
// left on it at the end.
#include "support/child.h"
#include "support/show_support.h"
#include "support/time_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::map<std::string, std::optional<std::string>> NoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"INTRO_VIDEO", std::nullopt}};

TEST(IntroProgram, WithoutADisplaySaysSoAndEndsWithOne) {
  TempDir dir;
  ProcessResult run = RunProcess({BinaryPath("intro")}, dir.Path(), NoDisplay);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Stdout, "");
  ASSERT_FALSE(run.Stderr.empty());
  EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "one line: " << run.Stderr;
  EXPECT_NE(run.Stderr.find("INTRO_VIDEO=none"), std::string::npos) << run.Stderr;
  // An empty DISPLAY is no display either.
  auto empty = NoDisplay;
  empty["DISPLAY"] = "";
  EXPECT_EQ(RunProcess({BinaryPath("intro")}, dir.Path(), empty).ExitCode, 1);
}

TEST(IntroProgram, UnknownOrUnusableSettingsAreRefusedInOneLine) {
  struct Case {
    const char* Name;
    const char* Value;
    const char* Named; // what the line must name
  } cases[] = {
      {"INTRO_VIDEO", "sideways", "sideways"},
      {"INTRO_RENDER", "gpu", "gpu"},
      {"INTRO_PLASMA", "bogus", "bogus"},
      {"INTRO_TRACE", "/nonexistent/intro.trace", "/nonexistent/intro.trace"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto env = NoDisplay;
    env["INTRO_VIDEO"] = "none";
    env[c.Name] = c.Value;
    ProcessResult run = RunProcess({BinaryPath("intro")}, dir.Path(), env);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Stderr.rfind("intro: ", 0), 0u) << run.Stderr;
    EXPECT_NE(run.Stderr.find(c.Named), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "one line: " << run.Stderr;
  }
}

// SDL's video drivers that show nothing are no way to show the picture: asked for, or fallen
// back on when the display does not open, they are refused in one line, as no display is.
TEST(IntroProgram, NeverFallsBackToNoPicture) {
  TempDir dir;
  dir.CopyData();
  struct Case {
    std::string Display, Driver, Said;
  } cases[] = {
      {":0", "offscreen", "SDL_VIDEODRIVER=offscreen shows no picture"},
      {":0", "dummy", "SDL_VIDEODRIVER=dummy shows no picture"},
      {":4242", "", "cannot open the display :4242"}, // no X server there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Display + " " + c.Driver);
    auto env = NoDisplay;
    env["DISPLAY"] = c.Display;
    env["SDL_VIDEODRIVER"] = c.Driver.empty() ? std::nullopt : std::optional(c.Driver);
    env["SDL_AUDIODRIVER"] = "dummy";
    ProcessResult run = RunProcess({BinaryPath("intro")}, dir.Path(), env);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Stderr.rfind("intro: " + c.Said, 0), 0u) << run.Stderr;
    EXPECT_NE(run.Stderr.find("INTRO_VIDEO=none"), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "one line: " << run.Stderr;
  }
  // Without a window asked for, the driver does not matter: the show runs (here to a wrong
  // option's report).
  auto none = NoDisplay;
  none["INTRO_VIDEO"] = "none";
  none["SDL_VIDEODRIVER"] = "offscreen";
  ProcessResult run = RunProcess({BinaryPath("intro"), "x", "-s6"}, dir.Path(), none);
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "MIDAS Error: Illegal Sound Device\n");
}

// Without an audio output the show plays silently, and says why in one line.
TEST(IntroProgram, NoSoundIsSaidOnStderr) {
  TempDir dir;
  dir.CopyData();
  auto env = NoDisplay;
  env["INTRO_VIDEO"] = "none";
  env["SDL_AUDIODRIVER"] = "nosuchdriver";
  ProcessResult run = RunProcess({BinaryPath("intro")}, dir.Path(), env, 1500);
  EXPECT_TRUE(run.TimedOut) << "the show goes on without sound: " << run.Stderr;
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr.rfind("intro: no sound: ", 0), 0u) << run.Stderr;
  EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "one line: " << run.Stderr;
  EXPECT_GT(run.Stderr.size(), std::string("intro: no sound: \n").size() + 10)
      << "with SDL's reason: " << run.Stderr;
}

// The intro with no picture, on a pseudo-terminal of 80x25 that is its controlling terminal.
class TerminalRun {
public:
  explicit TerminalRun(const std::string& cwd) {
    ChildSetup setup;
    setup.Argv = {BinaryPath("intro")};
    setup.Cwd = cwd;
    setup.Env = {{"INTRO_VIDEO", "none"}, {"SDL_AUDIODRIVER", "dummy"}, {"COLORTERM", {}}};
    Pid = StartOnTerminal(setup, {TextRows, TextColumns, 0, 0}, Master);
    if (Master >= 0) fcntl(Master, F_SETFL, O_NONBLOCK);
  }
  ~TerminalRun() {
    if (Code < 0 && Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Master >= 0) close(Master);
  }
  bool Started() const { return Pid > 0 && Master >= 0; }
  // Collects output for `time`, or until the program has ended; returns whether it has.
  bool Run(std::chrono::milliseconds time) {
    auto deadline = Clock::now() + Scaled(time);
    while (Code < 0) {
      Read(10);
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Read(0);
        break;
      }
      if (Clock::now() >= deadline) break;
    }
    return Code >= 0;
  }
  void Type(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = write(Master, bytes.data(), bytes.size());
  }
  void Signal(int signal) { kill(Pid, signal); }
  termios Modes() const {
    termios t{};
    tcgetattr(Master, &t);
    return t;
  }
  int Code = -1;
  std::string Output;

private:
  void Read(int timeoutMs) {
    pollfd p{Master, POLLIN, 0};
    while (poll(&p, 1, timeoutMs) > 0) {
      char buf[4096];
      ssize_t n = read(Master, buf, sizeof buf);
      if (n <= 0) return;
      Output.append(buf, static_cast<size_t>(n));
      timeoutMs = 0;
    }
  }
  pid_t Pid = -1;
  int Master = -1;
};

bool Canonical(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// Nothing but text and the few controls the text screen's output uses.
bool PlainTerminalOutput(const std::string& out) {
  for (unsigned char c : out)
    if ((c < 0x20 && c != '\r' && c != '\n' && c != 0x1b) || c == 0x7f) return false;
  return true;
}

class IntroOnTerminal : public ::testing::Test {
protected:
  // Ends a run that is still going with SIGTERM, which must be clean: the terminal as it was.
  void Terminate(TerminalRun& run) {
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Run(5s)) << "no end within 5 s of SIGTERM";
    EXPECT_EQ(run.Code, 128 + SIGTERM);
    EXPECT_TRUE(Canonical(run.Modes()));
  }
  TempDir Dir;
};

TEST_F(IntroOnTerminal, TakesTheKeyboardForTheRunAndGivesItBack) {
  Dir.CopyData();
  TerminalRun run(Dir.Path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(Canonical(run.Modes()));
  ASSERT_FALSE(run.Run(500ms)) << "the show ended at once: " << run.Output;
  termios during = run.Modes();
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl+C must still interrupt";
  Terminate(run);
  // Nothing on the terminal: no noise, and an ending signal leaves no text screen.
  EXPECT_EQ(run.Output, "");
}

TEST_F(IntroOnTerminal, CtrlCIsABreakRequestAndTheShowGoesOn) {
  Dir.CopyData();
  TerminalRun run(Dir.Path());
  ASSERT_TRUE(run.Started());
  ASSERT_FALSE(run.Run(500ms));
  run.Type("\x03"); // the terminal's interrupt character
  EXPECT_FALSE(run.Run(1s)) << "a break request does not end the show";
  Terminate(run);
  EXPECT_EQ(run.Output, "") << "not even an echo of ^C";
}

TEST_F(IntroOnTerminal, AFailedDataFileIsReportedOnStandardOutput) {
  Dir.CopyData();
  fs::remove(Dir / "LOGO.GFX");
  TerminalRun run(Dir.Path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.Run(10s));
  EXPECT_EQ(run.Code, 2);
  EXPECT_TRUE(Canonical(run.Modes()));
  // The line on stderr that names the file, then the report line (the terminal turns each line
  // end into CR LF); the display is left in graphics mode, so no text screen follows.
  std::string said = "intro: cannot open the data file LOGO.GFX in " +
                     fs::canonical(Dir.Path()).string() +
                     ": it is not there (the data files are read from the current directory)\r\n";
  ASSERT_EQ(run.Output.rfind(said, 0), 0u) << run.Output;
  std::string report = run.Output.substr(said.size());
  EXPECT_EQ(report.rfind("Runtime error 002 at ", 0), 0u) << run.Output;
  EXPECT_EQ(report.find('\n'), report.size() - 1) << run.Output;
  EXPECT_TRUE(PlainTerminalOutput(run.Output)) << run.Output;
}

} // namespace
