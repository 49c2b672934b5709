// The real intro with its picture in real terminals.  In tmux at 120x40, no display, the shell
// printing the exit code after it.  What a user sees there: the logo in its own colours as
// truecolor cells, the picture laid out again when the terminal is resized, and after the
// closing note, a break, an I/O error report or an ending signal the main screen back with the
// end screen (or the report) on it and the terminal's modes as they were.  TERM=dumb, or no
// terminal at all, gives a clear message.  In xterm as a VT340 on a virtual X display: the logo
// in sixels, pixel for pixel, read back from a screenshot.
//
// Skipped where tmux (or Xvfb, xterm, ImageMagick's import) is not installed.  The end screen
// needs the whole show, about 65 s in real time: those cases run only when
// INTRO_WHOLE_SHOW_TESTS is set (.ci/run sets it).
#include "hosts/terminal/terminal_painter.h"
#include "support/ppm_image.h"
#include "support/real_terminal.h"
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/terminal_screen.h"
#include "support/tmux_pane.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Environment = TmuxPane::Environment;
using Rgb = std::tuple<int, int, int>;

constexpr int Columns = 120, Rows = 40;

// The intro in `dir` on a truecolor terminal, then the shell saves the terminal's modes and
// prints the exit code.  The shell catches SIGINT as an interactive one would, so that a Ctrl+C
// reaches only the intro; `background` runs the intro as a job of the shell (still on the
// terminal's input) and leaves its process id in intro.pid.
std::string ShowCommand(const TempDir& dir, const std::string& term = "xterm-256color",
                        bool background = false) {
  std::string run = background ? "exec 3<&0; \"$0\" <&3 & echo $! > intro.pid; wait $!" : "\"$0\"";
  return "cd '" + dir.Path() + "' && env TERM=" + term + " sh -c 'trap : INT; " + run +
         "; code=$?; stty -a > stty.txt; echo \"exit $code\"; exec sleep 600' '" +
         BinaryPath("intro") + "'";
}

Environment ShowEnvironment() {
  return {{"INTRO_VIDEO", std::nullopt}, {"INTRO_TERMINAL", std::nullopt},
          {"SDL_AUDIODRIVER", "dummy"},  {"MIDAS", std::nullopt},
          {"DISPLAY", std::nullopt},     {"WAYLAND_DISPLAY", std::nullopt},
          {"COLORTERM", "truecolor"}};
}

// The logo as the show displays it at `ms`: 320x200 pixels of 0xRRGGBB.
std::vector<uint32_t> LogoPicture(const TempDir& data, int ms = 6000) {
  TempDir out;
  std::string at = std::to_string(ms);
  ProcessResult run = RunCapture(
      data.Path(), {"--out", out.Path(), "--dump-at", at, "--key", std::to_string(ms + 1)});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  return DumpPicture(VgaDump::Load(out / (at + ".vga")));
}

// The colours of the logo as the show displays it.
std::set<Rgb> LogoColours(const TempDir& data) {
  std::set<Rgb> colours;
  for (uint32_t c : LogoPicture(data)) colours.insert({c >> 16, (c >> 8) & 0xFF, c & 0xFF});
  return colours;
}

// The 24-bit colours of a capture's cells.
std::set<Rgb> CellColours(const std::string& capture) {
  std::set<Rgb> colours;
  static const std::regex rgb("[34]8;2;(\\d+);(\\d+);(\\d+)");
  for (auto it = std::sregex_iterator(capture.begin(), capture.end(), rgb);
       it != std::sregex_iterator(); ++it)
    colours.insert({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  return colours;
}

size_t Shared(const std::set<Rgb>& a, const std::set<Rgb>& b) {
  size_t n = 0;
  for (const Rgb& c : a) n += b.count(c);
  return n;
}

// The smallest rectangle holding every cell with a 24-bit background.
PictureCells TrueColourArea(const std::string& capture, int columns, int rows) {
  TerminalScreen screen = TerminalScreen::FromCapture(capture, columns, rows);
  int left = columns, top = rows, right = -1, bottom = -1;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      if (screen.Cell(column, row).Style.Background >= TrueColour) {
        left = std::min(left, column);
        right = std::max(right, column);
        top = std::min(top, row);
        bottom = std::max(bottom, row);
      }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

bool SameArea(const PictureCells& a, const PictureCells& b) {
  return a.Column == b.Column && a.Row == b.Row && a.Width == b.Width && a.Height == b.Height;
}

std::string Describe(const PictureCells& p) {
  return std::to_string(p.Width) + "x" + std::to_string(p.Height) + " at " +
         std::to_string(p.Column) + "," + std::to_string(p.Row);
}

// The modes a shell expects: canonical input with echo, signals on.
void ExpectSaneModes(const TempDir& dir) {
  std::string modes = ReadText(dir / "stty.txt");
  std::istringstream words(modes);
  std::set<std::string> on{std::istream_iterator<std::string>(words),
                           std::istream_iterator<std::string>()};
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"})
    EXPECT_TRUE(on.count(mode)) << mode << " in\n" << modes;
}

class TerminalPictureInTmux : public ::testing::Test {
protected:
  void SetUp() override {
    Tmux = FindProgram("tmux");
    if (Tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    Data.CopyData();
  }
  // Waits until the pane shows at least `wanted` of the logo's colours exactly; returns the
  // capture then, or "" after `limit`.
  std::string WaitForLogo(const TmuxPane& pane, const std::set<Rgb>& logo, size_t wanted,
                          std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      std::string capture = pane.Capture();
      if (Shared(CellColours(capture), logo) >= wanted) return capture;
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }
  std::string Tmux;
  TempDir Data;
};

// Captures the pane until its 24-bit cells cover `area` (a whole frame is on screen, not one
// caught in the middle of being written); returns the area shown last.
PictureCells WaitForArea(const TmuxPane& pane, const PictureCells& area, int columns, int rows,
                         std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  PictureCells got = TrueColourArea(pane.Capture(), columns, rows);
  while (!SameArea(got, area) && Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    got = TrueColourArea(pane.Capture(), columns, rows);
  }
  return got;
}

TEST_F(TerminalPictureInTmux, TheLogoInItsColoursThenAResizeLaysItOutAgain) {
  std::set<Rgb> logo = LogoColours(Data);
  ASSERT_GT(logo.size(), 100u);
  TmuxPane pane(Tmux, ShowCommand(Data), ShowEnvironment(), Columns, Rows);
  ASSERT_TRUE(pane.Started);
  std::string capture = WaitForLogo(pane, logo, 30, 30s);
  ASSERT_NE(capture, "") << "the logo's colours never showed:\n" << pane.Capture();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1") << "the picture is on the alternate screen";
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "0") << "the cursor is hidden";
  // Where the picture is: 4:3 of cells twice as tall as wide, as large as fits, centred.
  PictureCells expected = LayPicture({Columns, Rows, 0, 0}, false);
  PictureCells got = WaitForArea(pane, expected, Columns, Rows, 20s);
  EXPECT_TRUE(SameArea(got, expected)) << Describe(got) << ", not " << Describe(expected);

  // Smaller, and of another shape: the picture moves and shrinks at the next frame.
  ASSERT_EQ(pane.Run({"resize-window", "-x", "100", "-y", "30"}).ExitCode, 0);
  PictureCells smaller = LayPicture({100, 30, 0, 0}, false);
  got = WaitForArea(pane, smaller, 100, 30, 20s);
  EXPECT_TRUE(SameArea(got, smaller)) << Describe(got) << ", not " << Describe(smaller);
}

TEST_F(TerminalPictureInTmux, AnEndingSignalGivesTheTerminalBack) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    dir.CopyData();
    TmuxPane pane(Tmux, ShowCommand(dir, "xterm-256color", true), ShowEnvironment(), Columns, Rows);
    ASSERT_TRUE(pane.Started);
    ASSERT_EQ(pane.Run({"select-pane", "-T", "the user's title"}).ExitCode, 0);
    auto deadline = Clock::now() + 20s;
    while (pane.Format("#{alternate_on}") != "1" && Clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    ASSERT_EQ(pane.Format("#{alternate_on}"), "1");
    ASSERT_TRUE(pane.KeyboardTaken(10s));
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(::kill(std::stoi(ReadText(dir / "intro.pid")), signal), 0);
    std::string capture = pane.WaitFor("exit ", 20s);
    ASSERT_NE(capture, "") << pane.Capture();
    EXPECT_NE(capture.find("exit " + std::to_string(128 + signal)), std::string::npos) << capture;
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    EXPECT_EQ(pane.Format("#{pane_title}"), "the user's title") << "the title as it was";
    ExpectSaneModes(dir);
  }
}

TEST_F(TerminalPictureInTmux, WithoutAUsableTerminalAClearMessage) {
  struct Case {
    const char* Video;
    const char* Expected;
  } cases[] = {
      {nullptr, "no display to show the picture on"},          // the default: as ever
      {"terminal", "cannot show the picture in the terminal"}, // asked for: says why
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Video ? c.Video : "default");
    Environment env = ShowEnvironment();
    if (c.Video) env["INTRO_VIDEO"] = c.Video;
    TmuxPane pane(Tmux, ShowCommand(Data, "dumb"), env, Columns, Rows);
    ASSERT_TRUE(pane.Started);
    std::string capture = pane.WaitFor("exit ", 20s);
    ASSERT_NE(capture, "") << pane.Capture();
    TerminalScreen screen = TerminalScreen::FromCapture(capture, Columns, Rows);
    std::string message = screen.Row(0) + screen.Row(1);
    EXPECT_EQ(message.rfind("intro: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
    EXPECT_NE(message.find("INTRO_VIDEO=none"), std::string::npos) << message;
    EXPECT_NE(capture.find("exit 1"), std::string::npos) << capture;
    ExpectSaneModes(Data);
  }
  // No terminal at all (standard output a pipe).
  Environment env = ShowEnvironment();
  env["INTRO_VIDEO"] = "terminal";
  env["TERM"] = "xterm-256color";
  ProcessResult run = RunProcess({BinaryPath("intro")}, Data.Path(), env);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "one line: " << run.Stderr;
  EXPECT_NE(run.Stderr.find("standard output is not a terminal"), std::string::npos) << run.Stderr;
  // A form of picture the terminal host does not know.
  env["INTRO_TERMINAL"] = "ascii";
  TmuxPane pane(Tmux, ShowCommand(Data), env, Columns, Rows);
  std::string capture = pane.WaitFor("exit ", 20s);
  EXPECT_NE(capture.find("INTRO_TERMINAL is \"ascii\""), std::string::npos) << capture;
  EXPECT_NE(capture.find("exit 1"), std::string::npos) << capture;
}

TEST_F(TerminalPictureInTmux, AnErrorReportOnTheMainScreen) {
  // No logo: the show stops with its I/O error report at once.
  std::filesystem::remove(Data / "LOGO.GFX");
  TmuxPane pane(Tmux, ShowCommand(Data), ShowEnvironment(), Columns, Rows);
  ASSERT_TRUE(pane.Started);
  std::string capture = pane.WaitFor("exit ", 20s);
  ASSERT_NE(capture, "") << pane.Capture();
  TerminalScreen screen = TerminalScreen::FromCapture(capture, Columns, Rows);
  // What went to standard error during the show, then the report, then the shell.
  EXPECT_EQ(screen.Row(0).rfind("intro: cannot open the data file LOGO.GFX", 0), 0u)
      << screen.Row(0);
  int report = 1;
  while (report < Rows - 1 && screen.Row(report) != "Runtime error 002 at 0000:0243.") ++report;
  EXPECT_LT(report, 4) << "the report below the message (which may take two rows)";
  EXPECT_EQ(screen.Row(report + 1), "exit 2");
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  ExpectSaneModes(Data);
}

// After the show: the main screen back, the end screen on it from the row the show started on,
// the shell's output on row 22, the cursor shown and the modes restored.
void ExpectEndScreenBack(const TmuxPane& pane, const std::string& capture, const TempDir& dir,
                         int exitRow, const std::string& exitText) {
  TerminalScreen screen = TerminalScreen::FromCapture(capture, Columns, Rows);
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(screen.Row(exitRow), exitText);
  EXPECT_EQ(screen.Text(0, 17, 70),
            "            ...greetings to all our fans, keep on counting on us...   ");
  EXPECT_EQ(screen.Text(0, 16, 2), "`-");
  for (int row = exitRow + 1; row < Rows; ++row) EXPECT_EQ(screen.Row(row), "") << row;
  EXPECT_EQ(pane.Format("#{history_size}"), "0") << "nothing scrolled off the top";
  ExpectSaneModes(dir);
}

TEST_F(TerminalPictureInTmux, AfterTheClosingNoteTheEndScreenOnTheMainScreen) {
  if (!WholeShowWanted()) GTEST_SKIP() << "about 65 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  TmuxPane pane(Tmux, ShowCommand(Data), ShowEnvironment(), Columns, Rows);
  // A key in the opening: the plasma ends after a frame and the closing note after a blink.
  std::string capture = pane.RunShowTyping("x");
  ASSERT_NE(capture, "") << pane.Capture();
  ExpectEndScreenBack(pane, capture, Data, 22, "exit 0");
  TerminalScreen screen = TerminalScreen::FromCapture(capture, Columns, Rows);
  EXPECT_EQ(screen.Row(0), "");
  EXPECT_EQ(screen.Text(0, 1, 2), ",-");
}

TEST_F(TerminalPictureInTmux, AfterABreakTheEndScreenOnTheMainScreen) {
  if (!WholeShowWanted()) GTEST_SKIP() << "about 65 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  TmuxPane pane(Tmux, ShowCommand(Data), ShowEnvironment(), Columns, Rows);
  std::string capture = pane.RunShowTyping("C-c");
  ASSERT_NE(capture, "") << pane.Capture();
  // "^C" over the box's corner, the shell's output on the row below.
  TerminalScreen screen = TerminalScreen::FromCapture(capture, Columns, Rows);
  EXPECT_EQ(screen.Text(0, 1, 3), "^C-");
  EXPECT_EQ(screen.Text(0, 2, 9), "exit 255 ");
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  ExpectSaneModes(Data);
}

// How far the picture in a screenshot of the terminal is from `expected` (320x200): the share
// of its bright pixels (pixels of 0xFF000000 left out) that differ by more than 24 in a channel,
// in per cent.  The terminal's text area is what is not
// the white around it (the show clears it to black); it has `columns` x `rows` cells, and the
// picture is where the terminal host lays its sixels.
double PictureDifference(const Image& shot, int columns, int rows, TerminalGraphics form,
                         const std::vector<uint32_t>& expected, std::string& where) {
  int left = shot.Width, top = shot.Height, right = -1, bottom = -1;
  for (int y = 0; y < shot.Height; ++y)
    for (int x = 0; x < shot.Width; ++x)
      if (!shot.White(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  int cellWidth = (right - left + 1) / columns, cellHeight = (bottom - top + 1) / rows;
  if (cellWidth <= 0 || cellHeight <= 0) return 100;
  TerminalPainter painter(form, false);
  painter.Resize({columns, rows, cellWidth, cellHeight});
  // Sixels at their whole multiple, centred in cells; kitty's picture over the picture's cells.
  PictureCells cells = painter.Picture();
  PixelArea place = form == TerminalGraphics::Sixels
                        ? painter.SixelPlace(320, 200, painter.PixelScale(320, 200))
                        : PixelArea{cells.Column * cellWidth, cells.Row * cellHeight,
                                    cells.Width * cellWidth, cells.Height * cellHeight};
  int x0 = left + place.X, y0 = top + place.Y;
  int width = place.Width, height = place.Height;
  where = std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x0) + "," +
          std::to_string(y0) + " in cells of " + std::to_string(cellWidth) + "x" +
          std::to_string(cellHeight);
  long differing = 0, count = 0;
  // The middle of each of the logo's pixels, away from where scaling may round either way.
  for (int y = y0; y < y0 + height && y < shot.Height; ++y)
    for (int x = x0; x < x0 + width && x < shot.Width; ++x) {
      double fx = (x - x0 + 0.5) * 320.0 / width, fy = (y - y0 + 0.5) * 200.0 / height;
      double px = fx - static_cast<int>(fx), py = fy - static_cast<int>(fy);
      if (px < 0.3 || px > 0.7 || py < 0.3 || py > 0.7) continue;
      uint32_t want = expected[static_cast<size_t>(fy) * 320 + static_cast<size_t>(fx)];
      if (want == 0xFF000000u) continue; // not compared
      // Only the bright parts: the grid's thin lines, the stars, the letters' rims.
      if (std::max({want >> 16, (want >> 8) & 0xFF, want & 0xFF}) < 96) continue;
      int worst = 0;
      for (int c = 0; c < 3; ++c)
        worst = std::max(
            worst, std::abs(shot.Level(x, y, c) - static_cast<int>((want >> (16 - 8 * c)) & 0xFF)));
      differing += worst > 24 ? 1 : 0;
      ++count;
    }
  return count ? 100.0 * static_cast<double>(differing) / static_cast<double>(count) : 100;
}

// The logo's pixels as the show has them, those that keep their colour from 5 s to 7 s (the
// others cycle through its chrome, marked 0xFF000000).
std::vector<uint32_t> SteadyLogo(const TempDir& dir) {
  std::vector<uint32_t> logo = LogoPicture(dir, 6000);
  for (int ms : {5000, 5500, 6500, 7000}) {
    std::vector<uint32_t> other = LogoPicture(dir, ms);
    for (size_t i = 0; i < logo.size(); ++i)
      if (other[i] != logo[i]) logo[i] = 0xFF000000u;
  }
  return logo;
}

// The intro in a real terminal emulator on a virtual X display, as a user starts it there:
// no display of its own, whatever the terminal offers.  A loaded machine may keep the terminal
// from answering within the host's usual wait, and the picture would then be symbols: here it
// has as long as it needs.  Screenshots until one is within 20 % of the logo; the form the
// host chose (from the trace) and the emulator's stderr in `chosen` and `errors`.
double BestLogoShot(const std::vector<std::string>& emulator, int columns, int rows,
                    TerminalGraphics form, std::string& chosen, std::string& errors) {
  std::string xvfb = FindProgram("Xvfb"), import = FindProgram("import");
  TempDir dir;
  dir.CopyData();
  std::vector<uint32_t> logo = SteadyLogo(dir);
  size_t steady = 0;
  for (uint32_t c : logo) steady += c != 0xFF000000u;
  EXPECT_GT(steady, logo.size() / 4);
  VirtualDisplay display(xvfb, dir.Path(), 1280, 1024);
  EXPECT_FALSE(display.Display().empty()) << ReadText(dir / "xvfb.err");
  if (display.Display().empty()) return 100;
  std::vector<std::string> argv = emulator;
  for (const std::string& arg :
       {std::string("/usr/bin/env"), std::string("-u"), std::string("DISPLAY"), std::string("-u"),
        std::string("WAYLAND_DISPLAY"), std::string("-u"), std::string("INTRO_TERMINAL"),
        std::string("-u"), std::string("INTRO_VIDEO"), std::string("SDL_AUDIODRIVER=dummy"),
        std::string("INTRO_TERMINAL_ANSWER_MS=30000"), "INTRO_TRACE=" + (dir / "trace.txt"),
        BinaryPath("intro")})
    argv.push_back(arg);
  pid_t term = Spawn(argv, dir.Path(),
                     {{"DISPLAY", display.Display()},
                      {"LIBGL_ALWAYS_SOFTWARE", "1"},
                      {"HOME", dir.Path()},
                      {"XDG_RUNTIME_DIR", dir.Path()}},
                     dir / "terminal.out", dir / "terminal.err");
  EXPECT_GT(term, 0);
  double best = 100;
  std::string where;
  auto deadline = Clock::now() + 40s;
  while (term > 0 && best > 20 && Clock::now() < deadline && WaitFor(term, 0ms) < 0) {
    ProcessResult shot = RunProcess({import, "-display", display.Display(), "-window", "root",
                                     "-depth", "8", "ppm:" + (dir / "screen.ppm")},
                                    dir.Path(), {}, 10000);
    Image image;
    if (shot.ExitCode == 0 && ReadPpm(dir / "screen.ppm", image))
      best = std::min(best, PictureDifference(image, columns, rows, form, logo, where));
    std::this_thread::sleep_for(300ms);
  }
  if (term > 0) {
    ::kill(term, SIGTERM);
    WaitFor(term, 5s);
  }
  std::string trace = ReadText(dir / "trace.txt");
  size_t picture = trace.find("\tPicture\t");
  chosen = picture == std::string::npos
               ? ""
               : trace.substr(picture + 9, trace.find('\n', picture) - picture - 9);
  errors = ReadText(dir / "terminal.err");
  chosen += " (closest screenshot: " + where + ")";
  return best;
}

TEST(TerminalPictureInXterm, SixelsShowTheLogoPixelForPixel) {
  if (FindProgram("Xvfb").empty() || FindProgram("xterm").empty() || FindProgram("import").empty())
    GTEST_SKIP() << "needs Xvfb, xterm and ImageMagick's import";
  std::string chosen, errors;
  double best =
      BestLogoShot({FindProgram("xterm"), "-ti", "vt340", "-geometry", "100x34+0+0", "-e"}, 100, 34,
                   TerminalGraphics::Sixels, chosen, errors);
  EXPECT_EQ(chosen.rfind("sixels", 0), 0u) << "the host chose " << chosen;
  // Sixels show each of the logo's pixels in its colour (about 10 % of the bright ones differ
  // here); block symbols miss the thin lines (about a third).
  EXPECT_LE(best, 20) << best << " % of the bright pixels differ; " << chosen;
}

// kitty gets the picture at a whole multiple, which it scales to the picture's cells: the
// logo's pixels in their colours, and not one frame more than kitty holds pending (it says so
// on its stderr).
TEST(TerminalPictureInKitty, KittyGraphicsShowTheLogoAndNeverOverflow) {
  if (FindProgram("Xvfb").empty() || FindProgram("kitty").empty() || FindProgram("import").empty())
    GTEST_SKIP() << "needs Xvfb, kitty and ImageMagick's import";
  std::string chosen, errors;
  double best = BestLogoShot({FindProgram("kitty"), "--config", "NONE", "-o",
                              "initial_window_width=100c", "-o", "initial_window_height=34c", "-o",
                              "remember_window_size=no", "-o", "window_padding_width=0"},
                             100, 34, TerminalGraphics::Kitty, chosen, errors);
  EXPECT_EQ(chosen.rfind("kitty", 0), 0u) << "the host chose " << chosen;
  EXPECT_LE(best, 20) << best << " % of the bright pixels differ; " << chosen;
  EXPECT_EQ(errors.find("Pending mode"), std::string::npos) << errors;
}

} // namespace
