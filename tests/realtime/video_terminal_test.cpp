// The recording's progress bar, on a pseudo-terminal as stderr: percent, frames encoded per
// second and time left, rewritten in place and cleared at the end; nothing with --quiet.
#include "support/child.h"
#include "support/show_support.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TerminalOutput {
  std::string Bytes;
  int ExitCode = -1;
};

TerminalOutput RunOnTerminal(const std::string& cwd, const std::vector<std::string>& options) {
  TerminalOutput out;
  ChildSetup setup;
  setup.Argv = {BinaryPath("intro-capture")};
  setup.Argv.insert(setup.Argv.end(), options.begin(), options.end());
  setup.Cwd = cwd;
  int master = -1;
  pid_t pid = StartOnTerminal(setup, {TextRows, TextColumns, 0, 0}, master);
  char buffer[4096];
  while (true) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break; // EIO once the program has gone
    out.Bytes.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  out.ExitCode = WaitChild(pid);
  return out;
}

} // namespace

TEST(VideoTerminal, ProgressShowsOnATerminalAndGoesAway) {
  TempDir dir;
  dir.CopyData();
  TerminalOutput run =
      RunOnTerminal(dir.Path(), {"--video", "p.mp4", "--size", "640x480", "--until", "8000"});
  EXPECT_EQ(run.ExitCode, 124);
  size_t bar = run.Bytes.find("\r\033[Krecording [");
  ASSERT_NE(bar, std::string::npos) << run.Bytes;
  for (const char* part : {"%", " fps", " left"})
    EXPECT_NE(run.Bytes.find(part, bar), std::string::npos) << part << " in " << run.Bytes;
  // Cleared before the closing message, which stands on a line of its own.
  size_t message = run.Bytes.find("intro-capture: stopped at the time limit");
  ASSERT_NE(message, std::string::npos) << run.Bytes;
  EXPECT_EQ(run.Bytes.rfind("\r\033[K", message), message - 4);
  // Then one line says what was made.
  EXPECT_NE(run.Bytes.find("\nintro-capture: recorded p.mp4: 8.0 s, ", message), std::string::npos)
      << run.Bytes;

  TerminalOutput quiet =
      RunOnTerminal(dir.Path(), {"--video", "q.mp4", "--until", "3000", "--quiet"});
  EXPECT_EQ(quiet.ExitCode, 124);
  EXPECT_EQ(quiet.Bytes.find("recording"), std::string::npos) << quiet.Bytes;
  EXPECT_EQ(quiet.Bytes.find("recorded"), std::string::npos) << quiet.Bytes;
  EXPECT_EQ(quiet.Bytes.rfind("intro-capture: stopped at the time limit", 0), 0u) << quiet.Bytes;
}
