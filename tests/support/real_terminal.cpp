/*
 * Runs the intro inside a real terminal emulator on a virtual X display, photographs the window,
 * and measures how far the picture shown is from the one expected. The RealTerminal constructor
 * starts display, compositor and emulator in that order; Run then takes the shots, stops the
 * programs and places the shots on the show's own clock. A failure at any of the starts is kept in
 * Failed, which makes Run do nothing. The expectation comes from a VgaDump as mean colours per
 * character cell, through PixelCells for pixel graphics or SymbolCells for block characters.
 * CellDifference compares these with a loaded shot after finding where the text area lies.
 */
#include "support/real_terminal.h"

#include "hosts/common/frame_snapshot.h"
#include "hosts/common/state_dump.h"
#include "hosts/terminal/terminal_painter.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int WantedColumns = 120, WantedRows = 40;
// The compositor's socket, in the run's own XDG_RUNTIME_DIR.
constexpr const char* CompositorSocket = "wayland-intro";

// The mean colour of a rectangle, from a summed-area table of the three channels.
class AreaMeans {
public:
  // The table has an extra row and column of zeros at the top and left, so sums at the image's
  // edge need no special case. Each entry holds the sum of all pixels above and to the left of it.
  explicit AreaMeans(const Image& image) : Width(image.Width + 1) {
    Sums.assign(static_cast<size_t>(Width) * (image.Height + 1) * 3, 0);
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x)
        for (int c = 0; c < 3; ++c)
          At(x + 1, y + 1, c) =
              image.Level(x, y, c) + At(x, y + 1, c) + At(x + 1, y, c) - At(x, y, c);
  }
  // Four lookups give the sum whatever the rectangle's size: the corner sums to the right and
  // below minus the two strips outside, plus the corner that was taken off twice. The rectangle
  // must lie inside the image and not be empty.
  double Mean(int x, int y, int w, int h, int c) const {
    double sum =
        static_cast<double>(At(x + w, y + h, c) - At(x, y + h, c) - At(x + w, y, c) + At(x, y, c));
    return sum / (w * h);
  }

private:
  long long& At(int x, int y, int c) { return Sums[(static_cast<size_t>(y) * Width + x) * 3 + c]; }
  long long At(int x, int y, int c) const {
    return Sums[(static_cast<size_t>(y) * Width + x) * 3 + c];
  }
  int Width;
  std::vector<long long> Sums;
};

// The windows on the display with their sizes, from xwininfo; the largest one's id.
std::string LargestWindow(const std::string& display) {
  // The size is read after the last ")" of a line because a window's title may itself contain
  // brackets. Lines without an id, or without a size after it, are passed over.
  std::string xwininfo = FindProgram("xwininfo");
  ProcessResult tree =
      RunProcess({xwininfo, "-display", display, "-root", "-children"}, "/", {}, 10000);
  std::istringstream lines(tree.Stdout);
  std::string line, best;
  long bestArea = 0;
  while (std::getline(lines, line)) {
    size_t id = line.find("0x");
    size_t close = line.rfind(")");
    if (id == std::string::npos || close == std::string::npos) continue;
    int w = 0, h = 0;
    if (std::sscanf(line.c_str() + close + 1, " %dx%d", &w, &h) != 2) continue;
    if (static_cast<long>(w) * h > bestArea) {
      bestArea = static_cast<long>(w) * h;
      best = line.substr(id, line.find(' ', id) - id);
    }
  }
  // Windows under 20,000 pixels are not taken for the terminal's, so a caller can keep asking
  // until the real one is up.
  return bestArea >= 200 * 100 ? best : "";
}

// An `execMs` of 0 gives plain milliseconds since the program was started. 2600 ms after that,
// with an `execMs` of 600, the show is at 2000.
double ShowMs(Clock::time_point at, Clock::time_point exec, double execMs) {
  return std::chrono::duration<double, std::milli>(at - exec).count() - execMs;
}

} // namespace

const std::vector<TerminalEmulator>& TerminalEmulators() {
  // The command to run is appended directly after Options, so an emulator that needs a switch
  // before it has that switch last. In Compositor the first entry is the program and the rest are
  // its arguments.
  static const std::vector<TerminalEmulator> emulators = {
      {.Name = "kitty",
       .Program = "kitty",
       .Options = {"--config", "NONE", "-o", "initial_window_width=120c", "-o",
                   "initial_window_height=40c", "-o", "remember_window_size=no", "-o",
                   "window_padding_width=0"},
       .Environment = {"LIBGL_ALWAYS_SOFTWARE=1"},
       .SoftwareGl = true},
      {.Name = "xterm",
       .Program = "xterm",
       .Options = {"-ti", "vt340", "-geometry", "120x40+0+0", "-e"}},
      {.Name = "mlterm", .Program = "mlterm", .Options = {"-g", "120x40+0+0", "-e"}},
      {.Name = "alacritty",
       .Program = "alacritty",
       .Options = {"--config-file", "/dev/null", "-o", "window.dimensions.columns=120", "-o",
                   "window.dimensions.lines=40", "-e"},
       .Environment = {"LIBGL_ALWAYS_SOFTWARE=1"},
       .SoftwareGl = true},
      {.Name = "konsole",
       .Program = "konsole",
       .Options = {"--nofork", "--separate", "-p", "TerminalColumns=120", "-p", "TerminalRows=40",
                   "-p", "ShowTerminalSizeHint=false", "-e"},
       .Environment = {"QT_QPA_PLATFORM=xcb"}},
      // xterm as it starts without options: no sixels; its answers say it takes 24-bit colour.
      {.Name = "plain_xterm", .Program = "xterm", .Options = {"-geometry", "120x40+0+0", "-e"}},
      {.Name = "st", .Program = "stterm", .Options = {"-g", "120x40+0+0", "-e"}},
      {.Name = "urxvt", .Program = "urxvt", .Options = {"-geometry", "120x40+0+0", "-e"}},
      // Its own process, not a window of one already running; no accessibility bus to wait for.
      {.Name = "xfce4_terminal",
       .Program = "xfce4-terminal",
       .Options = {"--disable-server", "--geometry=120x40+0+0", "-x"},
       .Environment = {"NO_AT_BRIDGE=1"}},
      // A Wayland terminal, in weston drawn into a window of the X display (in software).
      {.Name = "foot",
       .Program = "foot",
       .Options = {"--window-size-chars=120x40"},
       .Compositor = {"weston", "--backend=x11-backend.so", "--use-pixman", "--width=1000",
                      "--height=700", "--idle-time=0"},
       // No fading in of the screen or of the window: a shot shows what the terminal shows.
       .CompositorConfig = "[shell]\nstartup-animation=none\nanimation=none\n"
                           "close-animation=none\n"},
  };
  return emulators;
}

// Leaves the object either with a running intro and a known window or with a reason in Failed.
// Absent is set as well when a needed program is not installed, which lets a caller tell that
// apart from a start that went wrong.
RealTerminal::RealTerminal(const TerminalEmulator& emulator, const TempDir& data,
                           const std::string& dir)
    : Dir(dir) {
  std::string program = FindProgram(emulator.Program), xvfb = FindProgram("Xvfb");
  std::string compositor =
      emulator.Compositor.empty() ? std::string() : FindProgram(emulator.Compositor[0]);
  Import = FindProgram("import");
  if (program.empty() || xvfb.empty() || Import.empty() || FindProgram("xwininfo").empty() ||
      (!emulator.Compositor.empty() && compositor.empty())) {
    Absent = "needs Xvfb, ImageMagick's import, xwininfo and " + emulator.Program +
             (emulator.Compositor.empty() ? "" : " in " + emulator.Compositor[0]);
    Failed = Absent;
    return;
  }
  Display = std::make_unique<VirtualDisplay>(xvfb, dir, 1600, 1200);
  if (Display->Display().empty()) {
    Failed = "Xvfb did not start: " + ReadText(dir + "/xvfb.err");
    return;
  }
  ::mkdir((dir + "/home").c_str(), 0700);
  ::mkdir((dir + "/run").c_str(), 0700);
  // The compositor has to be listening before the emulator starts, as the emulator connects to its
  // socket.
  if (!emulator.Compositor.empty()) {
    Failed = StartCompositor(emulator, compositor);
    if (!Failed.empty()) return;
  }
  // The emulator as a user starts it: a home of its own (no settings), none of the test's
  // settings for the intro or its colours; the intro as the user would run it from there.
  std::vector<std::string> argv{"/usr/bin/env",
                                "-u",
                                "COLORTERM",
                                "-u",
                                "INTRO_TERMINAL",
                                "-u",
                                "WAYLAND_DISPLAY",
                                "-u",
                                "MIDAS",
                                "-u",
                                "TERM",
                                "DISPLAY=" + Display->Display(),
                                "HOME=" + dir + "/home",
                                "XDG_RUNTIME_DIR=" + dir + "/run",
                                "XDG_CONFIG_HOME=" + dir + "/home/.config",
                                "INTRO_VIDEO=terminal",
                                "SDL_AUDIODRIVER=dummy",
                                "INTRO_TRACE=" + dir + "/trace.txt"};
  // The variables have to stand before the program: env takes the first argument that is neither
  // an option nor an assignment as the command. It then becomes that command, so the pid stays
  // that of the emulator.
  if (CompositorPid > 0) argv.push_back("WAYLAND_DISPLAY=" + std::string(CompositorSocket));
  for (const std::string& e : emulator.Environment) argv.push_back(e);
  argv.push_back(program);
  for (const std::string& o : emulator.Options) argv.push_back(o);
  // The probe gets its result file, the working directory and the intro, which it then becomes;
  // the pid it writes is therefore the intro's.
  for (const std::string& a :
       {BinaryPath("tests/terminal_probe"), dir + "/probe.txt", data.Path(), BinaryPath("intro")})
    argv.push_back(a);
  EmulatorPid = Spawn(argv, data.Path(), {}, dir + "/emulator.out", dir + "/emulator.err");
  if (EmulatorPid <= 0)
    Failed = "cannot start " + program;
  else if (!Started(20s))
    Failed = emulator.Name + " did not start the intro: " + ReadText(dir + "/emulator.err");
}

// Returns an empty string once the compositor is listening, otherwise the reason for Failed.
std::string RealTerminal::StartCompositor(const TerminalEmulator& emulator,
                                          const std::string& program) {
  std::vector<std::string> argv{"/usr/bin/env",
                                "-u",
                                "WAYLAND_DISPLAY",
                                "DISPLAY=" + Display->Display(),
                                "XDG_RUNTIME_DIR=" + Dir + "/run",
                                "HOME=" + Dir + "/home",
                                program};
  // The first entry is left out because the full path found for it is already in place.
  argv.insert(argv.end(), emulator.Compositor.begin() + 1, emulator.Compositor.end());
  argv.push_back("--socket=" + std::string(CompositorSocket));
  if (!emulator.CompositorConfig.empty()) {
    std::ofstream(Dir + "/compositor.ini") << emulator.CompositorConfig;
    argv.push_back("--config=" + Dir + "/compositor.ini");
  }
  CompositorPid = Spawn(argv, Dir, {}, Dir + "/compositor.out", Dir + "/compositor.err");
  if (CompositorPid <= 0) return "cannot start " + program;
  std::string socket = Dir + "/run/" + CompositorSocket;
  struct stat st;
  // The appearance of the socket is the sign of readiness. When time runs out the pid is kept, so
  // that the destructor still ends the process.
  for (auto deadline = Clock::now() + Scaled(20s); Clock::now() < deadline;) {
    if (::stat(socket.c_str(), &st) == 0) return "";
    if (WaitFor(CompositorPid, 0ms) >= 0) {
      // It has been waited for, so its pid must not be signalled later: the system may have given
      // it to another process.
      CompositorPid = -1;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  return emulator.Compositor[0] + " did not start: " + ReadText(Dir + "/compositor.err");
}

// Waits first for the probe's file, then for the window, both within one deadline: a slow start
// leaves less time for the window.
bool RealTerminal::Started(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + Scaled(limit);
  std::string probe = Dir + "/probe.txt";
  while (Clock::now() < deadline) {
    std::ifstream in(probe);
    long long ns = 0;
    // CellW and CellH first receive the pixels of the whole text area and are divided below: 960
    // pixels over 120 columns give cells 8 wide.
    if (in >> ns >> IntroPid >> Cols >> Lines >> CellW >> CellH) {
      // This relies on steady_clock reading CLOCK_MONOTONIC, the clock the probe used, so that
      // moments from both processes can be subtracted.
      Exec = Clock::time_point(std::chrono::nanoseconds(ns));
      if (Cols > 0) CellW /= Cols;
      if (Lines > 0) CellH /= Lines;
      break;
    }
    // An emulator that has ended will not write the file any more, so the rest of the time is not
    // waited out.
    if (EmulatorGone(0ms)) return false;
    std::this_thread::sleep_for(20ms);
  }
  while (Clock::now() < deadline && Window.empty()) {
    Window = LargestWindow(Display->Display());
    if (Window.empty()) std::this_thread::sleep_for(50ms);
  }
  return IntroPid > 0 && !Window.empty();
}

// Each call writes the same shot.ppm; Run renames it before the next one.
bool RealTerminal::Shoot() const {
  ProcessResult run = RunProcess({Import, "-display", Display->Display(), "-window", Window,
                                  "-depth", "8", "ppm:" + Dir + "/shot.ppm"},
                                 Dir, {}, 10000);
  return run.ExitCode == 0;
}

// `spans` and `until` are milliseconds of the show. Shots are collected with their clock times
// first and converted at the end, so Taken holds zero times until the trace has been read.
void RealTerminal::Run(const std::vector<std::pair<double, double>>& spans, double until) {
  if (!Failed.empty()) return;
  // The show's time is not known until the trace is read: the intro's start (asking the
  // terminal, making the painter) comes before it, about a second at most.  Shots are taken
  // wherever the show may then be inside a span, and kept where it was.
  constexpr double StartMs = 1500;
  auto since = [&] { return ShowMs(Clock::now(), Exec, 0); };
  // `ms` counts from the program's start, and the show lags behind it by up to StartMs. A span
  // from 4000 to 5000 therefore asks for shots from 4000 to 6500.
  auto wanted = [&](double ms) {
    for (auto& [from, to] : spans)
      if (ms >= from && ms <= to + StartMs) return true;
    return false;
  };
  int index = 0;
  while (since() < until + StartMs && !EmulatorGone(0ms)) {
    if (!wanted(since())) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    // One shot every 100 ms at most: enough to see the terminal change its picture.
    if (!TakenAt.empty() && Clock::now() - TakenAt.back() < 100ms) {
      // The pause is measured from the end of the last shot, since the last entry of TakenAt is
      // its `after`.
      std::this_thread::sleep_for(10ms);
      continue;
    }
    // The picture was taken at some moment between these two, so both are kept as the bounds of
    // the shot.
    auto before = Clock::now();
    bool ok = Shoot();
    auto after = Clock::now();
    // A failed shot uses up no index and leaves no entry, so the lists stay in step.
    if (!ok) continue;
    std::string kept = Dir + "/shot-" + std::to_string(index++) + ".ppm";
    std::rename((Dir + "/shot.ppm").c_str(), kept.c_str());
    Taken.push_back({});
    // Two entries per shot: shot i has its start at 2 * i and its end at 2 * i + 1, as the loop
    // below reads them.
    TakenAt.push_back(before);
    TakenAt.push_back(after);
    ShotFiles.push_back(kept);
  }
  Stop();
  // The show's own times, from the trace's start line.
  std::istringstream trace(ReadText(Dir + "/trace.txt"));
  std::string first;
  std::getline(trace, first);
  size_t at = first.find("exec_ms=");
  // The 8 skips "exec_ms=" itself. Without that field the times count from the program's start.
  ExecMs = at == std::string::npos ? 0 : std::atof(first.c_str() + at + 8);
  for (size_t i = 0; i < Taken.size(); ++i) {
    Taken[i].From = ShowMs(TakenAt[2 * i], Exec, ExecMs);
    Taken[i].To = ShowMs(TakenAt[2 * i + 1], Exec, ExecMs);
  }
}

bool RealTerminal::LoadShot(size_t index, Image& image) const {
  return index < ShotFiles.size() && ReadPpm(ShotFiles[index], image);
}

// Waits up to `limit`, and 0 just looks. Setting the pid to -1 once the process has been reaped
// keeps every later call from waiting for or signalling a number that may belong to another
// process. An emulator that never started counts as gone.
bool RealTerminal::EmulatorGone(std::chrono::milliseconds limit) {
  if (EmulatorPid > 0 && WaitFor(EmulatorPid, limit) >= 0) EmulatorPid = -1;
  return EmulatorPid <= 0;
}

void RealTerminal::Stop() {
  // The intro ends as on any end signal (its trace's last line says so); the emulator closes
  // after it, or is closed (konsole keeps its window).  The intro is the emulator's child, not
  // ours.
  if (IntroPid > 0 && !EmulatorGone(0ms)) ::kill(IntroPid, SIGTERM);
  // The emulator is left alone until the intro has written its Exit line, because closing the
  // terminal earlier could cut the intro's own ending short.
  auto deadline = Clock::now() + Scaled(10s);
  while (Clock::now() < deadline && !EmulatorGone(0ms) &&
         ReadText(Dir + "/trace.txt").find("\tExit\t") == std::string::npos)
    std::this_thread::sleep_for(20ms);
  // The means get harsher step by step: two seconds to close by itself, five after SIGTERM, then
  // SIGKILL, whose wait is there to reap the process.
  if (!EmulatorGone(2s)) {
    ::kill(EmulatorPid, SIGTERM);
    if (!EmulatorGone(5s)) {
      ::kill(EmulatorPid, SIGKILL);
      EmulatorGone(5s);
    }
  }
  // The compositor goes last, as the emulator may be its client until then.
  StopCompositor();
}

// May be called again after the compositor has gone or when there was none: the pid is -1 then and
// nothing happens.
void RealTerminal::StopCompositor() {
  if (CompositorPid <= 0) return;
  ::kill(CompositorPid, SIGTERM);
  if (WaitFor(CompositorPid, 5s) < 0) {
    ::kill(CompositorPid, SIGKILL);
    WaitFor(CompositorPid, 5s);
  }
  CompositorPid = -1;
}

// After a completed Run there is usually nothing left to do here. Otherwise both processes are
// killed outright, the intro by its own pid because a SIGKILL to its parent is not passed on to
// it.
RealTerminal::~RealTerminal() {
  if (!EmulatorGone(0ms)) {
    if (IntroPid > 0) ::kill(IntroPid, SIGKILL);
    ::kill(EmulatorPid, SIGKILL);
    EmulatorGone(5s);
  }
  StopCompositor();
}

// Gives the rest of the first Picture line in the trace, or an empty string when the intro has not
// written one. The 9 is the length of the word with its two tabs.
std::string RealTerminal::Form() const {
  std::string trace = ReadText(Dir + "/trace.txt");
  size_t picture = trace.find("\tPicture\t");
  if (picture == std::string::npos) return "";
  return trace.substr(picture + 9, trace.find('\n', picture) - picture - 9);
}

// Waits under 500 ms are left out; the others keep the show time at which they were logged and
// their length.
std::vector<ShowWait> RealTerminal::LongWaits() const {
  std::vector<ShowWait> waits;
  for (const TraceLine& line : ReadTrace(Dir + "/trace.txt"))
    if (line.Op == "WaitMs" && std::atoi(line.Args.c_str()) >= 500)
      waits.push_back({static_cast<double>(line.Ms), std::atoi(line.Args.c_str())});
  return waits;
}

std::string RealTerminal::EmulatorErrors() const {
  return ReadText(Dir + "/emulator.err");
}

std::vector<uint32_t> DumpPicture(const VgaDump& dump) {
  // Palette levels run from 0 to 63 and are widened to 0 to 255; the 31 rounds to the nearest
  // value. 63 becomes 255 and 32 becomes 130.
  auto eight = [](uint8_t c) { return static_cast<uint32_t>((c * 255 + 31) / 63); };
  std::vector<uint32_t> pixels(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t i = dump.Pixel(x, y);
      pixels[static_cast<size_t>(y) * 320 + x] = eight(dump.Palette(i, 0)) << 16 |
                                                 eight(dump.Palette(i, 1)) << 8 |
                                                 eight(dump.Palette(i, 2));
    }
  return pixels;
}

// Asks the intro's own painter for the layout, so the expectation follows any change to it. The
// result is in pixels from the text area's corner, not from the window's.
PixelArea PicturePlace(TerminalGraphics graphics, const TerminalSize& size) {
  TerminalPainter painter(graphics, false);
  painter.Resize(size);
  const PictureCells& cells = painter.Picture();
  if (graphics == TerminalGraphics::Sixels)
    return painter.SixelPlace(320, 200, painter.PixelScale(320, 200));
  // kitty graphics: the terminal scales the picture to the cells it is placed over.
  return {cells.Column * size.CellWidth, cells.Row * size.CellHeight, cells.Width * size.CellWidth,
          cells.Height * size.CellHeight};
}

ExpectedCells PixelCells(const std::vector<uint32_t>& picture, const TerminalSize& size,
                         const PixelArea& place) {
  ExpectedCells want;
  int cw = size.CellWidth, ch = size.CellHeight;
  // An empty result is not a match: CellDifference answers 100 for it.
  if (cw <= 0 || ch <= 0 || place.Width <= 0 || place.Height <= 0) return want;
  // The first row is rounded up and the last must fit whole, so cells that the picture covers in
  // part, and that mix with the border, are left out. With Y at 10 and cells 16 high, the first
  // row is 1, from pixel 16.
  for (int row = (place.Y + ch - 1) / ch; (row + 1) * ch <= place.Y + place.Height; ++row)
    for (int column = (place.X + cw - 1) / cw; (column + 1) * cw <= place.X + place.Width;
         ++column) {
      ExpectedCell cell{column, row, {}};
      for (int y = row * ch; y < (row + 1) * ch; ++y)
        for (int x = column * cw; x < (column + 1) * cw; ++x) {
          uint32_t c = picture[static_cast<size_t>((y - place.Y) * 200 / place.Height) * 320 +
                               (x - place.X) * 320 / place.Width];
          for (int k = 0; k < 3; ++k) cell.Mean[k] += (c >> (16 - 8 * k)) & 0xFF;
        }
      for (double& m : cell.Mean) m /= cw * ch;
      want.Cells.push_back(cell);
    }
  return want;
}

namespace {

// The share of a cell the block character `code` (a space, halves, quadrants) covers, or -1.
double BlockCover(uint32_t code) {
  // The position in the table is a mask with one bit per covered quadrant, so counting its bits
  // gives the share. 0x2580, the upper half, stands at 3, which has two bits: 0.5.
  static constexpr uint32_t Blocks[] = {' ',    0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                        0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                        0x2584, 0x2599, 0x259F, 0x2588};
  for (int mask = 0; mask < 16; ++mask)
    if (Blocks[mask] == code) return __builtin_popcount(static_cast<unsigned>(mask)) / 4.0;
  return -1;
}

// Colour `index` of the 256 as xterm has them, from 16 on: the 6x6x6 cube, then 24 greys.
void StandardColour(int index, int rgb[3]) {
  // Index 196 is 180 into the cube, which gives steps 5, 0, 0 and so 255, 0, 0; index 244 is the
  // grey 128. Any index outside 16 to 255 leaves `rgb` as it was.
  static constexpr int Cube[] = {0, 95, 135, 175, 215, 255};
  if (index >= 232 && index < 256) {
    rgb[0] = rgb[1] = rgb[2] = 8 + 10 * (index - 232);
  } else if (index >= 16 && index < 232) {
    rgb[0] = Cube[(index - 16) / 36];
    rgb[1] = Cube[(index - 16) / 6 % 6];
    rgb[2] = Cube[(index - 16) % 6];
  }
}

// The cells `frame` (block symbols in 24-bit or the standard 256 colours: moves, colours,
// characters) writes inside `area`, as mean colours.
void ReadSymbols(const std::string& frame, const PictureCells& area, ExpectedCells& want) {
  // Works like a very small terminal: it keeps a cursor and two colours while going through the
  // bytes once. Positions are counted from 0 here, while the move sequence counts from 1.
  int row = 0, column = 0, fore[3] = {}, back[3] = {};
  for (size_t i = 0; i < frame.size();) {
    if (frame[i] == '\x1b' && i + 1 < frame.size() && frame[i + 1] == '[') {
      size_t end = frame.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
      // A sequence cut off at the end of the frame ends the reading.
      if (end == std::string::npos) break;
      std::vector<int> n;
      std::istringstream params(frame.substr(i + 2, end - i - 2));
      for (std::string p; std::getline(params, p, ';');) n.push_back(std::atoi(p.c_str()));
      if (frame[end] == 'H' && n.size() == 2) row = n[0] - 1, column = n[1] - 1;
      // One sequence may set both colours, so the index jumps over the numbers a colour has used.
      // In 38;2;10;20;30;48;2;0;0;0 the second colour is found at position 5. Other attributes are
      // passed over and change neither colour.
      for (size_t k = 0; frame[end] == 'm' && k < n.size(); ++k)
        if (k + 4 < n.size() && (n[k] == 38 || n[k] == 48) && n[k + 1] == 2) {
          for (int c = 0; c < 3; ++c) (n[k] == 38 ? fore : back)[c] = n[k + 2 + c];
          k += 4;
        } else if (k + 2 < n.size() && (n[k] == 38 || n[k] == 48) && n[k + 1] == 5) {
          StandardColour(n[k + 2], n[k] == 38 ? fore : back);
          k += 2;
        }
      i = end + 1;
      continue;
    }
    unsigned char lead = static_cast<unsigned char>(frame[i]);
    // Decodes UTF-8: the lead byte tells the length and gives its low bits, and each following
    // byte adds six more. E2 96 80 becomes 0x2580.
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int k = 1; k < length && i + k < frame.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(frame[i + k]) & 0x3F);
    i += length;
    double cover = BlockCover(code);
    int x = column - area.Column, y = row - area.Row;
    // Characters that are not blocks, or lie outside the picture, add no cell but still move the
    // cursor.
    if (cover >= 0 && x >= 0 && y >= 0 && x < area.Width && y < area.Height) {
      ExpectedCell cell{column, row, {}};
      // A half block with 200 in front and 100 behind averages 150, which is what the shot's cell
      // should show as a mean.
      for (int c = 0; c < 3; ++c) cell.Mean[c] = cover * fore[c] + (1 - cover) * back[c];
      want.Cells.push_back(cell);
    }
    ++column;
  }
}

} // namespace

// Has the intro's painter draw the dumped state and reads the result back, so the choice of
// symbols and colours is the painter's own. A dump that cannot be parsed gives no cells.
ExpectedCells SymbolCells(const VgaDump& dump, const TerminalSize& size,
                          TerminalGraphics graphics) {
  TerminalPainter painter(graphics, false);
  painter.Resize(size);
  std::optional<StateDump> state = StateDump::Parse(dump.Bytes);
  ExpectedCells want;
  if (!state) return want;
  FrameSnapshot shot;
  shot.Take(*state, StillLook);
  std::string frame;
  painter.Paint(shot, frame);
  ReadSymbols(frame, painter.Picture(), want);
  return want;
}

namespace {

// The cells of `want` that differ in the text area at `ox`,`oy`, counted until `enough`.
long Differing(const AreaMeans& means, const TerminalSize& size, const ExpectedCells& want, int ox,
               int oy, long enough) {
  // A negative `enough` counts all cells. Otherwise the count stops on reaching it, so a result
  // equal to `enough` means "at least that many".
  long differing = 0;
  int cw = size.CellWidth, ch = size.CellHeight;
  for (size_t i = 0; i < want.Cells.size() && (enough < 0 || differing < enough); ++i) {
    const ExpectedCell& cell = want.Cells[i];
    // A cell counts once, however many of its channels are off. The mean may differ by 32 of 255
    // before it does: 132 for an expected 100 passes, 133 does not.
    for (int k = 0; k < 3; ++k)
      if (std::abs(means.Mean(ox + cell.Column * cw, oy + cell.Row * ch, cw, ch, k) -
                   cell.Mean[k]) > 32) {
        ++differing;
        break;
      }
  }
  return differing;
}

} // namespace

// Returns the percentage of expected cells that the shot shows wrongly and describes the outcome
// in `where`. The window may have borders or bars of unknown size, so the text area is looked for
// at each offset where it fits, and the best one counts.
double CellDifference(const Image& shot, const TerminalSize& size, const ExpectedCells& want,
                      std::string& where, TextAreaHint* hint) {
  int cw = size.CellWidth, ch = size.CellHeight;
  if (want.Cells.empty() || size.Columns * cw > shot.Width || size.Rows * ch > shot.Height)
    return where = "no room for the picture", 100;
  // Built once for the shot, because the search asks for the means of the same pixels again and
  // again.
  AreaMeans means(shot);
  // -1 means that no place has been tried, and passed on as `enough` it makes the first place be
  // counted in full.
  long best = -1;
  int bestX = 0, bestY = 0;
  // The place found in an earlier shot is tried first. If it matches perfectly the search is
  // skipped; if not, its count still lets worse places be left early.
  if (hint && hint->X >= 0 && hint->X + size.Columns * cw <= shot.Width &&
      hint->Y + size.Rows * ch <= shot.Height) {
    best = Differing(means, size, want, hint->X, hint->Y, -1);
    bestX = hint->X, bestY = hint->Y;
  }
  // In a shot of 964x644 with a text area of 960x640 there are 5 x 5 places to try. A perfect one
  // ends both loops.
  for (int oy = 0; oy + size.Rows * ch <= shot.Height && best != 0; ++oy)
    for (int ox = 0; ox + size.Columns * cw <= shot.Width && best != 0; ++ox) {
      // A place worse than the best so far is left as soon as that is clear.
      long differing = Differing(means, size, want, ox, oy, best);
      // Of equally good places the one tried first is kept.
      if (best < 0 || differing < best) {
        best = differing;
        bestX = ox, bestY = oy;
      }
    }
  // Stored also after a poor match, for the caller's next shot.
  if (hint) *hint = {bestX, bestY};
  where = std::to_string(want.Cells.size()) + " cells, the text area at pixel " +
          std::to_string(bestX) + "," + std::to_string(bestY);
  // The first cells that differ, as the terminal shows them and as they should be.
  int listed = 0;
  // Repeats the comparison at the chosen place, with the same limit of 32 as in Differing, because
  // the search keeps counts and not the colours. Three cells are enough for a message.
  for (size_t i = 0; i < want.Cells.size() && listed < 3; ++i) {
    const ExpectedCell& cell = want.Cells[i];
    double shown[3];
    bool differs = false;
    for (int k = 0; k < 3; ++k) {
      shown[k] = means.Mean(bestX + cell.Column * cw, bestY + cell.Row * ch, cw, ch, k);
      differs |= std::abs(shown[k] - cell.Mean[k]) > 32;
    }
    if (!differs) continue;
    char text[160];
    std::snprintf(text, sizeof text, "; cell %d,%d shows %.0f,%.0f,%.0f, not %.0f,%.0f,%.0f",
                  cell.Column, cell.Row, shown[0], shown[1], shown[2], cell.Mean[0], cell.Mean[1],
                  cell.Mean[2]);
    where += text;
    ++listed;
  }
  // 24 wrong cells out of 960 give 2.5.
  return 100.0 * static_cast<double>(best) / static_cast<double>(want.Cells.size());
}
