// The whole show in a terminal at 120x40, in each form of picture: in tmux with the picture in
// symbols, in two settings (TERM=xterm-256color with INTRO_TERMINAL=symbols, and tmux's own
// TERM=tmux-256color with COLORTERM=truecolor, the form chosen as a user gets it), and in each
// real terminal emulator installed, in the form the show chooses there: kitty, xterm as a
// VT340, mlterm, alacritty, konsole, xterm as it starts, st, urxvt, xfce4-terminal and foot
// (in weston) on the virtual X display of scripts/bench.sh (DISPLAY), beside the same show in
// a window there; all with the dummy sound driver and a key at the closing note.  For each: the
// show's CPU as a share of one core, bytes written to the terminal per second (logged by
// script(1) between the terminal and the show), the terminal's own CPU (the emulators'), peak
// RSS and wall time.  Goals: the show's CPU at most 10 % of a core in every form, at most 2 MB/s
// in kitty and 1 MB/s in symbols.  The results are two Markdown sections on stdout (the forms,
// the real emulators); anything else goes to stderr.
//
//   bench_terminal_show            both runs, the table
//   bench_terminal_show --measure FILE PROGRAM ARG...
//                                  runs PROGRAM and writes its CPU, peak RSS and wall time to FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The closing note comes after about 66 s; a key then ends the show.
constexpr auto KeyAt = 70s;

struct Figures {
  double CpuSeconds = 0, WallSeconds = 0;
  long PeakKb = 0;
  int Code = -1;
  double Bytes = 0;
  double TerminalCpu = -1; // seconds of the emulator's own (-1: not measured)
  std::string Form;        // the picture's form the show chose
};

int Measure(const char* file, char** argv) {
  auto start = Clock::now();
  ChildSetup setup; // the terminal's standard input and output, as the show has them there
  for (char** arg = argv; *arg; ++arg) setup.Argv.push_back(*arg);
  setup.In = 0, setup.Out = 1, setup.Err = 2;
  rusage usage{};
  int code = WaitChild(StartChild(setup), &usage);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::ofstream(file) << cpu << " " << usage.ru_maxrss << " " << wall << " " << code << "\n";
  return code;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

bool ReadFigures(const std::string& file, Figures& f) {
  std::ifstream in(file);
  return static_cast<bool>(in >> f.CpuSeconds >> f.PeakKb >> f.WallSeconds >> f.Code);
}

// Waits for `file`, pressing `key` every 2 s once the closing note is due.
bool WaitForFigures(const std::string& file, Figures& f, const std::string& key) {
  auto start = Clock::now();
  auto nextKey = start + KeyAt;
  while (Clock::now() - start < 150s) {
    if (ReadFigures(file, f)) return true;
    if (Clock::now() >= nextKey) {
      Shell(key + " >/dev/null 2>&1");
      nextKey += 2s;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The figures of one run as a table row's cells: CPU (ratio to the window's), bytes per second,
// the terminal's own CPU, peak RSS, wall time (ratio).
std::string Cells(const Figures& f, const Figures* window) {
  char text[256];
  double cpu = f.CpuSeconds / f.WallSeconds;
  double windowCpu = window ? window->CpuSeconds / window->WallSeconds : 0;
  std::string cells;
  std::snprintf(text, sizeof text, "%.1f %%", 100 * cpu);
  cells += text;
  if (window && window != &f) {
    std::snprintf(text, sizeof text, " (%.2f)", cpu / windowCpu);
    cells += text;
  }
  if (window != &f)
    std::snprintf(text, sizeof text, " | %.0f kB/s", f.Bytes / f.WallSeconds / 1000);
  else
    std::snprintf(text, sizeof text, " | -");
  cells += text;
  if (f.TerminalCpu >= 0)
    std::snprintf(text, sizeof text, " | %.1f %%", 100 * f.TerminalCpu / f.WallSeconds);
  else
    std::snprintf(text, sizeof text, " | -");
  cells += text;
  std::snprintf(text, sizeof text, " | %.1f MB | %.1f s", static_cast<double>(f.PeakKb) / 1024,
                f.WallSeconds);
  cells += text;
  if (window && window != &f) {
    std::snprintf(text, sizeof text, " (%.3f)", f.WallSeconds / window->WallSeconds);
    cells += text;
  }
  return cells;
}

// A terminal the show runs in: tmux (Emulator null), or an emulator on DISPLAY.
struct Setting {
  const char* Name;
  const char* Env;
  const char* Emulator; // the command before the one it runs, or null for tmux
  const char* Class;    // its window's class, for the key
};

const Setting Settings[] = {
    {"symbols, xterm-256color", "TERM=xterm-256color INTRO_TERMINAL=symbols", nullptr, nullptr},
    {"symbols, tmux-256color truecolor", "TERM=tmux-256color COLORTERM=truecolor", nullptr,
     nullptr},
    {"kitty", "",
     "env LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o initial_window_width=120c "
     "-o initial_window_height=40c -o remember_window_size=no -o window_padding_width=0",
     "kitty"},
    {"xterm -ti vt340", "", "xterm -ti vt340 -geometry 120x40+0+0 -e", "xterm"},
    {"mlterm", "", "mlterm -g 120x40+0+0 -e", "mlterm"},
    {"alacritty", "",
     "env LIBGL_ALWAYS_SOFTWARE=1 alacritty --config-file /dev/null "
     "-o window.dimensions.columns=120 -o window.dimensions.lines=40 -e",
     "Alacritty"},
    {"konsole", "",
     "env QT_QPA_PLATFORM=xcb konsole --nofork --separate -p TerminalColumns=120 "
     "-p TerminalRows=40 -p ShowTerminalSizeHint=false -e",
     "konsole"},
    {"xterm", "", "xterm -geometry 120x40+0+0 -e", "xterm"},
    {"st", "", "stterm -g 120x40+0+0 -e", "st-256color"},
    {"urxvt", "", "urxvt -geometry 120x40+0+0 -e", "urxvt"},
    {"xfce4-terminal", "",
     "env NO_AT_BRIDGE=1 xfce4-terminal --disable-server --geometry=120x40+0+0 -x",
     "xfce4-terminal"},
    // foot in weston, drawn into a window of the display; its own CPU is weston's with it.
    {"foot (weston)", "",
     "sh -c 'd=$(mktemp -d); printf \"[shell]\\nstartup-animation=none\\n\" >$d/w.ini; "
     "XDG_RUNTIME_DIR=$d weston --backend=x11-backend.so --use-pixman --config=$d/w.ini "
     "--width=1000 --height=700 --idle-time=0 --socket=wayland-intro >/dev/null 2>&1 & w=$!; "
     "while [ ! -S \"$d/wayland-intro\" ]; do sleep 0.05; done; "
     "XDG_RUNTIME_DIR=$d WAYLAND_DISPLAY=wayland-intro foot --window-size-chars=120x40 \"$@\"; "
     "kill $w; wait $w; rm -rf \"$d\"' foot",
     "weston"},
};
constexpr int SettingCount = sizeof Settings / sizeof Settings[0];

// Whether the emulator of `command` ("env VAR=... program options", "program options", or
// "sh -c '... program ...' name" for one in a compositor) is on the PATH.
bool Installed(const std::string& command) {
  std::istringstream words(command);
  std::string word;
  while (words >> word && (word == "env" || word.find('=') != std::string::npos)) {
  }
  if (word == "sh") return Installed(command.substr(command.rfind(' ') + 1));
  return Shell("command -v " + Quote(word) + " >/dev/null 2>&1") == 0;
}

// The form the show chose, from the trace's Picture line ("" when there is none).
std::string ChosenForm(const std::string& trace) {
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("\tPicture\t");
    if (at != std::string::npos) return line.substr(at + 9, line.find(':', at + 9) - at - 9);
  }
  return "";
}

// Runs the show in `setting`'s terminal; false when it did not end in time.
bool RunInTerminal(const Setting& setting, const std::string& self, const std::string& intro,
                   const std::string& data, const std::string& dir, int i, Figures& figures) {
  std::string tag = std::to_string(i);
  std::string shown = dir + "/terminal" + tag + ".txt", whole = dir + "/emulator" + tag + ".txt";
  std::string bytes = dir + "/bytes" + tag + ".log";
  std::string measured = Quote(self) + " --measure " + Quote(shown) + " " + Quote(intro);
  std::string logged = "script -q -e --log-out " + Quote(bytes) + " -c " + Quote(measured);
  // The emulators set COLORTERM for what they run as they see fit; the test's own is not theirs.
  std::string env = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u INTRO_TERMINAL ") +
                    (setting.Emulator ? "" : "-u COLORTERM ") + setting.Env +
                    " INTRO_VIDEO=terminal SDL_AUDIODRIVER=dummy ";
  bool ended;
  std::string trace = dir + "/trace" + tag + ".txt";
  env += "INTRO_TRACE=" + Quote(trace) + " ";
  if (!setting.Emulator) {
    std::string tmux = "tmux -S " + Quote(dir + "/socket") + " -f /dev/null";
    std::string run = "cd " + Quote(data) + " && exec " + env + logged + "; sleep 600";
    if (Shell(tmux + " new-session -d -x 120 -y 40 " + Quote(run)) != 0) return false;
    ended = WaitForFigures(shown, figures, tmux + " send-keys x");
    Shell(tmux + " kill-server >/dev/null 2>&1");
  } else {
    // The emulator measured as a whole (the show inside it included), in the background.
    std::string inside = "cd " + Quote(data) + " && exec " + env + logged;
    Shell("cd " + Quote(data) + " && " + Quote(self) + " --measure " + Quote(whole) +
          " /usr/bin/env -u COLORTERM -u INTRO_TERMINAL " + setting.Emulator + " sh -c " +
          Quote(inside) + " >/dev/null 2>&1 &");
    ended = WaitForFigures(shown, figures,
                           std::string("xdotool search --onlyvisible --class ") + setting.Class +
                               " windowfocus --sync key x");
    Figures emulator;
    for (int tries = 0; ended && tries < 100 && !ReadFigures(whole, emulator); ++tries)
      std::this_thread::sleep_for(100ms);
    if (emulator.Code >= 0) figures.TerminalCpu = emulator.CpuSeconds - figures.CpuSeconds;
  }
  std::ifstream log(bytes, std::ios::binary | std::ios::ate);
  figures.Bytes = static_cast<double>(log.tellg());
  figures.Form = ChosenForm(trace);
  return ended;
}

// The forms of picture: tmux's two settings and the emulators of the forms' first rows, then
// the window (the reference).
void PrintForms(const Figures* terminal, const bool* have, const Figures* window) {
  std::printf("## Terminal pictures\n\n"
              "`bench/terminal_show.cpp` (run by `scripts/bench.sh`): the whole show at 120x40 "
              "cells in each form of picture, beside the same show in a window under Xvfb in the "
              "same run (the reference: ratios are to its figures). Symbols in tmux "
              "(`TERM=xterm-256color INTRO_TERMINAL=symbols`, and tmux's own "
              "`TERM=tmux-256color COLORTERM=truecolor`), kitty graphics in kitty "
              "(`LIBGL_ALWAYS_SOFTWARE=1`), sixels in xterm as a VT340, all on the same virtual X "
              "display; bytes are logged by script(1) between the terminal and the show. The "
              "terminal's own CPU is the emulator's, less the show's. Goals: the show's CPU at "
              "most 10 %% of a core in every form, at most 2 MB/s in kitty and 1 MB/s in "
              "symbols.\n\n"
              "| form | show's CPU, share of one core (ratio to the window's) | written to the "
              "terminal | terminal's own CPU | peak RSS | wall time (ratio) |\n"
              "|---|---|---|---|---|---|\n");
  for (int i = 0; i < 4; ++i)
    if (have[i])
      std::printf("| %s%s | %s |\n", i == 3 ? "sixels, " : "", Settings[i].Name,
                  Cells(terminal[i], window).c_str());
  if (window) std::printf("| window (reference) | %s |\n", Cells(*window, window).c_str());
  std::printf("\n");
}

// Every real emulator installed, in the form it gets, with the window's figures as the
// reference.
void PrintEmulators(const Figures* terminal, const bool* have, const Figures* window) {
  std::printf("## The show in real terminal emulators\n\n"
              "`bench_terminal_show` also plays the whole show in each real terminal emulator "
              "installed, at 120x40 cells on the bench's virtual X display, one after another, "
              "in the same run as the same show in a window there (the reference: ratios are to "
              "its CPU). Each emulator chooses its own form, as a user gets it. The CPU figures "
              "are shares of one core over the run; the terminal's own CPU is the emulator's, "
              "less the show's (kitty and alacritty draw with OpenGL in software here; foot's "
              "includes weston's). Goals: the show's CPU at most 10 %% of a core in every form, "
              "at most 2 MB/s in kitty, at most 1 MB/s in symbols.\n\n"
              "| terminal | form chosen | show's CPU (ratio to the window's) | written to the "
              "terminal | terminal's own CPU | peak RSS | wall time (ratio) |\n"
              "|---|---|---|---|---|---|---|\n");
  for (int i = 0; i < SettingCount; ++i)
    if (Settings[i].Emulator && have[i])
      std::printf("| %s | %s | %s |\n", Settings[i].Name, terminal[i].Form.c_str(),
                  Cells(terminal[i], window).c_str());
  if (window) std::printf("| window (reference) | - | %s |\n", Cells(*window, window).c_str());
  std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) return Measure(argv[2], argv + 3);
  std::string self = argv[0][0] == '/' ? argv[0] : std::string(getcwd(nullptr, 0)) + "/" + argv[0];
  std::string intro = std::string(INTRO_BINARY_DIR) + "/intro";
  std::string data = std::string(INTRO_SOURCE_DIR) + "/data";
  char dirTemplate[] = "/tmp/bench_terminal_XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  const char* display = std::getenv("DISPLAY");

  // The terminals, one after another.
  Figures terminal[SettingCount];
  bool haveTerminal[SettingCount] = {};
  for (int i = 0; i < SettingCount; ++i) {
    if (Settings[i].Emulator && !(display && *display)) continue;
    if (Settings[i].Emulator && !Installed(Settings[i].Emulator)) continue;
    haveTerminal[i] = RunInTerminal(Settings[i], self, intro, data, dir, i, terminal[i]);
    if (!haveTerminal[i])
      std::fprintf(stderr, "bench_terminal_show: the show in %s did not end\n", Settings[i].Name);
  }

  // The window, on the display scripts/bench.sh gives.
  Figures window;
  bool haveWindow = false;
  if (display && *display) {
    std::string command = "cd " + Quote(data) +
                          " && SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software "
                          "SDL_FRAMEBUFFER_ACCELERATION=0 " +
                          Quote(self) + " --measure " + Quote(dir + "/window.txt") + " " +
                          Quote(intro) + " >/dev/null 2>&1 &";
    Shell(command);
    haveWindow = WaitForFigures(dir + "/window.txt", window,
                                "xdotool search --class intro windowfocus --sync key x");
  }

  PrintForms(terminal, haveTerminal, haveWindow ? &window : nullptr);
  PrintEmulators(terminal, haveTerminal, haveWindow ? &window : nullptr);
  Shell("rm -rf " + Quote(dir));
  return haveTerminal[0] && haveTerminal[1] ? 0 : 1;
}
