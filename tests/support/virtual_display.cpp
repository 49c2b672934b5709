/*
 * Starts Xvfb as a child in its own session and learns its display number through a pipe, so that
 * no number has to be picked beforehand. The constructor blocks until a whole line has come, the
 * pipe ends or 15 scaled seconds pass; without that line the name stays empty. Pid then rules the
 * ending: while it is above zero there is a child to signal and reap, and Kill sets it to -1 so
 * that the destructor signals nothing a second time.
 */
#include "support/virtual_display.h"
#include "support/spawn.h"
#include "support/time_scale.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls every 10 ms instead of blocking, so that a child that will not end cannot hang the test.
// It asks at least once, even with a limit of zero.
bool Reaped(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + Scaled(limit);
  do {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < deadline);
  return false;
}

} // namespace

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

VirtualDisplay::VirtualDisplay(const std::string& xvfb, const std::string& logDir, int width,
                               int height) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  std::string fd = std::to_string(ready[1]);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string out = logDir + "/xvfb.out", err = logDir + "/xvfb.err";
  ChildSetup setup;
  setup.Argv = {xvfb,   "-displayfd", fd,    "-screen", "0",
                screen, "-nolisten",  "tcp", "-wr",     "-noreset"};
  setup.Out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  setup.Err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  setup.NewSession = true;
  setup.KeepFd = ready[1];
  pid_t pid = StartChild(setup);
  for (int file : {setup.Out, setup.Err})
    if (file >= 0) ::close(file);
  // The parent must drop its copy of the write end, or the read below would never see end of file
  // when Xvfb dies early.
  close(ready[1]);
  Pid = pid;
  // Xvfb writes the display number once it accepts clients.
  std::string number;
  pollfd p{ready[0], POLLIN, 0};
  auto deadline = Clock::now() + Scaled(15s);
  // The number may arrive in pieces, so reading goes on to the newline: "99\n" becomes ":99".
  while (pid > 0 && Clock::now() < deadline && number.find('\n') == std::string::npos) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    ssize_t n = read(ready[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(ready[0]);
  if (number.find('\n') != std::string::npos) Name = ":" + number.substr(0, number.find('\n'));
}

void VirtualDisplay::Kill() {
  if (Pid <= 0) return;
  kill(Pid, SIGKILL);
  Reaped(Pid, 5s);
  Pid = -1;
}

VirtualDisplay::~VirtualDisplay() {
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  if (!Reaped(Pid, 5s)) {
    kill(Pid, SIGKILL);
    Reaped(Pid, 5s);
  }
}
