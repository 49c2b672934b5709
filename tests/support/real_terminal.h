// The real intro in a real terminal emulator on a virtual X display, as a user runs it there:
// the terminal at 120x40 cells, the intro with INTRO_VIDEO=terminal and a real-time trace,
// screenshots of the terminal's window taken at given moments of the show, and the picture in
// them compared with the display's own (320x200 pixels of 0xRRGGBB, from intro-capture's dumps).
//
// The intro is started through terminal_probe (tests/support/probe), which writes the moment
// of the exec and the terminal's size in cells and pixels first.  Screenshots are ImageMagick's
// `import -window`; the terminal's window is the largest one on the display (xwininfo).
#pragma once

#include "hosts/common/frame_snapshot.h"
#include "hosts/terminal/terminal_painter.h"
#include "support/ppm_image.h"
#include "support/show_support.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VirtualDisplay;

// A terminal emulator as Debian installs it, and how it is asked for 120x40 cells running a
// command.
struct TerminalEmulator {
  std::string Name;    // "kitty", "xterm", ...
  std::string Program; // looked up on the PATH
  // The arguments before the command, and the environment the emulator needs on Xvfb.
  std::vector<std::string> Options = {};
  std::vector<std::string> Environment = {};
  // A Wayland emulator's compositor, started first on the X display (its program and
  // options); the emulator is given its socket.
  std::vector<std::string> Compositor = {};
  // Its settings (an ini file's text), given with --config.
  std::string CompositorConfig = {};
  // Whether it draws with OpenGL, in software on the virtual display: a core of its own.
  bool SoftwareGl = false;
};

// The emulators of the tests, in a fixed order: kitty, xterm (as a VT340), mlterm, alacritty,
// konsole, then xterm as it starts plainly, st, urxvt, xfce4-terminal and foot (in weston).
const std::vector<TerminalEmulator>& TerminalEmulators();

struct TerminalShot {
  double From = 0, To = 0; // the show's milliseconds before and after it was taken
};

// One wait of the show as it ran: begun at the show's `Began` ms, `Ms` long.
struct ShowWait {
  double Began = 0;
  int Ms = 0;
};

class RealTerminal {
public:
  // Starts the emulator on its own virtual display, running the intro in `data` (a directory
  // holding the data files); the logs and the trace go into `dir`.
  RealTerminal(const TerminalEmulator& emulator, const TempDir& data, const std::string& dir);
  ~RealTerminal();
  RealTerminal(const RealTerminal&) = delete;
  RealTerminal& operator=(const RealTerminal&) = delete;

  // What is not installed ("" when everything is): the emulator or the tools.
  const std::string& Missing() const { return Absent; }
  // Why the run could not start ("" when it did): the display, the emulator or the intro.
  const std::string& Failure() const { return Failed; }
  // The terminal's cells and their pixels, as the intro finds them.
  int Columns() const { return Cols; }
  int Rows() const { return Lines; }
  int CellWidth() const { return CellW; }
  int CellHeight() const { return CellH; }

  // Takes screenshots, one after another, while the show's time may be inside one of `spans`
  // (pairs of milliseconds), until the show's `until` ms at least; then ends the intro with
  // SIGTERM and waits for the emulator to close.  The shots' show times are known once the trace is
  // read.
  void Run(const std::vector<std::pair<double, double>>& spans, double until);
  const std::vector<TerminalShot>& Shots() const { return Taken; }
  // The picture of shot `index` (kept in a file until then).
  bool LoadShot(size_t index, Image& image) const;

  // After Run: the form the host chose (the trace's Picture line), the waits of 500 ms and
  // more as they ran, and the emulator's stderr.
  std::string Form() const;
  std::vector<ShowWait> LongWaits() const;
  std::string EmulatorErrors() const;

private:
  bool Started(std::chrono::milliseconds limit);
  // Whether the emulator has ended (waiting up to `limit`), reaping it once.
  bool EmulatorGone(std::chrono::milliseconds limit);
  bool Shoot() const;
  void Stop();
  void StopCompositor();
  std::string Dir;
  // Starts the compositor of `emulator` on the display; "" or why it did not start.
  std::string StartCompositor(const TerminalEmulator& emulator, const std::string& program);
  std::unique_ptr<VirtualDisplay> Display;
  std::string Absent, Failed, Window, Import;
  int EmulatorPid = -1, IntroPid = -1, CompositorPid = -1;
  int Cols = 0, Lines = 0, CellW = 0, CellH = 0;
  std::chrono::steady_clock::time_point Exec;
  double ExecMs = -1; // from the exec to the show's start, from the trace
  std::vector<TerminalShot> Taken;
  std::vector<std::string> ShotFiles;
  std::vector<std::chrono::steady_clock::time_point> TakenAt; // before and after each shot
};

// What the terminal's cells should show: the cells a picture covers whole, each with its mean
// colour.
struct ExpectedCell {
  int Column = 0, Row = 0;
  double Mean[3] = {};
};
struct ExpectedCells {
  std::vector<ExpectedCell> Cells;
};
// Where a picture of pixels (kitty graphics, sixels) of the display goes in a terminal of
// `size`, in pixels from its first cell, as the painter places it.
PixelArea PicturePlace(TerminalGraphics graphics, const TerminalSize& size);
// `picture` (320x200 of 0xRRGGBB) scaled into `place` in a terminal of `size`.
ExpectedCells PixelCells(const std::vector<uint32_t>& picture, const TerminalSize& size,
                         const PixelArea& place);
// The display of `dump` as the painter draws it in block symbols for a terminal of `size`: in
// 24-bit colour, or in `graphics` Colours256 (the standard colours 16-255 every terminal here
// has).
ExpectedCells SymbolCells(const VgaDump& dump, const TerminalSize& size,
                          TerminalGraphics graphics = TerminalGraphics::Symbols);

// How far the picture in `shot` (a terminal of `size`, its text area somewhere in the window)
// is from `want`: the share, in per cent, of the picture's cells whose mean colour differs from
// the expected one by more than 32 in a channel.  The text area's place is searched for;
// `where` describes what was found.  Where the text area was in an earlier shot of the same
// window, `hint` holds it (the search then is quick when it is there again), and it is kept
// there for the next.
struct TextAreaHint {
  int X = -1, Y = -1;
};
double CellDifference(const Image& shot, const TerminalSize& size, const ExpectedCells& want,
                      std::string& where, TextAreaHint* hint = nullptr);

// The display's picture in a capture dump, 320x200 of 0xRRGGBB (graphics mode only).
std::vector<uint32_t> DumpPicture(const VgaDump& dump);
