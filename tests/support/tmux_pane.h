// A real terminal for tests: a tmux server of its own with one pane and no status line.
#pragma once

#include "support/show_support.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TmuxPane {
public:
  using Environment = std::map<std::string, std::optional<std::string>>;
  // A `columns` x `rows` pane running `command` with the environment changed by `env` (TMUX,
  // COLORTERM unset and LC_ALL=C.UTF-8 unless `env` says otherwise).
  TmuxPane(const std::string& tmux, const std::string& command, const Environment& env,
           int columns = 80, int rows = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;
  bool Started = false;

  // Runs a tmux command on this server.
  ProcessResult Run(std::vector<std::string> args) const;
  // display-message -p `format`, its first line.
  std::string Format(const std::string& format) const;
  // The pane with its colours (capture-pane -e -p).
  std::string Capture() const;
  // Waits until the program in the pane has the terminal without echo (it is then the
  // keyboard, and what is typed stays off the screen).
  // Limits are scaled by TimeScale() (support/time_scale.h).
  bool KeyboardTaken(std::chrono::seconds limit) const;
  // Waits until the pane shows `text` at the start of some row; returns the capture (with the
  // colours) then, or "" when it did not come within `limit`.
  std::string WaitFor(const std::string& text, std::chrono::seconds limit) const;
  // The whole show in a pane whose command prints "exit " and the code after the intro: once
  // the intro has the keyboard, and a second more, types `keys` (as send-keys names them) and
  // waits for that line.  The capture then, or "" when something did not come in time.
  std::string RunShowTyping(const std::string& keys) const;

private:
  std::string Tmux;
  TempDir Dir;
};
