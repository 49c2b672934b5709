/*
 * Drives a private tmux server by running the tmux client once for each request, all through a
 * socket in the object's temporary directory. The constructor starts the session and records
 * success in Started; the waits then poll the pane's terminal modes or its text until a scaled
 * deadline. RunShowTyping chains them: keyboard taken, keys sent, exit line seen.
 */
#include "support/tmux_pane.h"
#include "support/time_scale.h"

#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
} // namespace

TmuxPane::TmuxPane(const std::string& tmux, const std::string& command, const Environment& env,
                   int columns, int rows)
    : Tmux(tmux) {
  std::string conf = "set -g status off\n";
  WriteBytes(Dir / "tmux.conf", std::vector<uint8_t>(conf.begin(), conf.end()));
  Environment all{{"TMUX", std::nullopt},
                  {"LC_ALL", "C.UTF-8"},
                  {"COLORTERM", std::nullopt},
                  {"TMUX_TMPDIR", Dir.Path()}};
  // The caller's entries go in last, so they can override the defaults above.
  for (auto& [name, value] : env) all[name] = value;
  Started = RunProcess({Tmux, "-S", Dir / "socket", "-f", Dir / "tmux.conf", "new-session", "-d",
                        "-x", std::to_string(columns), "-y", std::to_string(rows), command},
                       Dir.Path(), all)
                .ExitCode == 0;
}

TmuxPane::~TmuxPane() {
  // This body runs before the members are destroyed, so the socket in Dir is still there to reach
  // the server through.
  Run({"kill-server"});
}

ProcessResult TmuxPane::Run(std::vector<std::string> args) const {
  args.insert(args.begin(), {Tmux, "-S", Dir / "socket"});
  return RunProcess(args, Dir.Path(), {{"TMUX", std::nullopt}, {"LC_ALL", "C.UTF-8"}});
}

std::string TmuxPane::Format(const std::string& format) const {
  std::string out = Run({"display-message", "-p", format}).Stdout;
  return out.substr(0, out.find('\n'));
}

std::string TmuxPane::Capture() const {
  return Run({"capture-pane", "-e", "-p"}).Stdout;
}

bool TmuxPane::KeyboardTaken(std::chrono::seconds limit) const {
  std::string tty = Format("#{pane_tty}");
  auto deadline = Clock::now() + Scaled(limit);
  while (Clock::now() < deadline) {
    // O_NOCTTY keeps the pane's terminal from becoming the test's own controlling terminal. A
    // failed open counts as not taken yet and is tried again.
    int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    termios modes{};
    bool taken = fd >= 0 && tcgetattr(fd, &modes) == 0 && !(modes.c_lflag & ECHO);
    if (fd >= 0) ::close(fd);
    if (taken) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::string TmuxPane::WaitFor(const std::string& text, std::chrono::seconds limit) const {
  auto deadline = Clock::now() + Scaled(limit);
  while (Clock::now() < deadline) {
    std::string plain = Run({"capture-pane", "-p"}).Stdout;
    // The search uses a capture without colours, since escape sequences could split the text or
    // stand before it. The colours come from a second capture, taken a moment later.
    if (plain.rfind(text, 0) == 0 || plain.find("\n" + text) != std::string::npos) return Capture();
    std::this_thread::sleep_for(250ms);
  }
  return "";
}

std::string TmuxPane::RunShowTyping(const std::string& keys) const {
  using namespace std::chrono_literals;
  // Keys sent before echo is off could show up on the screen and go to something other than the
  // intro.
  if (!Started || !KeyboardTaken(20s)) return "";
  std::this_thread::sleep_for(1s);
  Run({"send-keys", keys});
  return WaitFor("exit ", 120s);
}
