// The show in real terminal emulators, as users meet it: kitty, xterm as a VT340, mlterm,
// alacritty, konsole, xterm as it starts plainly, st, urxvt, xfce4-terminal and foot (in
// weston), each on a virtual X display at 120x40 cells, the intro started there
// with INTRO_VIDEO=terminal.  At the show's still moments (its waits of 500 ms and more)
// screenshots of the terminal's window are compared, cell by cell, with the display as
// intro-capture dumps it at the same show time: from 300 ms into each wait to its end the
// terminal shows the picture the wait began with, in the best form the terminal has.  kitty
// says nothing on stderr about the updates it was sent.
//
// One run per terminal covers the show's first 17.5 s (the opening's logo and the credits over
// the plasma); for the first five, with INTRO_WHOLE_SHOW_TESTS set (.ci/run sets it), it goes
// on to the typed texts' long waits at 35 s and 54 s.  kitty and alacritty (OpenGL in software)
// run alone, the others side by side, in one test.  A terminal that is not installed is
// skipped, saying so.
#include "hosts/terminal/terminal_painter.h"
#include "support/real_terminal.h"
#include "support/show_support.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool WholeShowWanted() {
  const char* wanted = std::getenv("INTRO_WHOLE_SHOW_TESTS");
  return wanted && *wanted && std::strcmp(wanted, "0") != 0;
}

// A shot is the display's picture when at most this share of the picture's cells differ in
// their mean colour (per cent) from the display's picture as the host draws it: scaled, for
// pictures of pixels (kitty, sixels), or in block symbols as the painter makes them.  A frame
// missing a few typed letters differs in more (see below).
constexpr double MostDifferingCells = 0.4;

// The form each terminal is to get: the sharpest it shows right.  Those that draw with OpenGL
// in software (kitty, alacritty) have the machine to themselves; the others run side by side,
// each taking a few per cent of a core.  The first five sit through the whole show where it is
// wanted (every form, and the writer's frames before the typed texts' long waits); the others
// through the opening's stills only, as the later stills have nothing new for their forms.
struct Expected {
  const char* Terminal;
  std::vector<std::string> Forms;
  bool Together = false;
  bool OpeningOnly = false;
} ExpectedForms[] = {
    {"kitty", {"kitty"}},
    {"xterm", {"sixels"}, true},
    {"mlterm", {"sixels"}, true},
    {"alacritty", {"symbols"}},
    {"konsole", {"kitty", "sixels"}, true},
    {"plain_xterm", {"symbols"}, true, true},
    {"st", {"symbols"}, true, true},
    {"urxvt", {"256"}, true, true},
    {"xfce4_terminal", {"symbols"}, true, true},
    {"foot", {"sixels"}, true, true},
};

const Expected* ExpectedOf(const std::string& terminal) {
  for (const Expected& e : ExpectedForms)
    if (terminal == e.Terminal) return &e;
  return nullptr;
}

// The opening's stills: the logo, the credits over the plasma.
constexpr double OpeningMs = 17500, WholeShowMs = 59300;

// How far into the show `terminal` is watched.
double WatchedMs(const std::string& terminal) {
  const Expected* e = ExpectedOf(terminal);
  return WholeShowWanted() && !(e && e->OpeningOnly) ? WholeShowMs : OpeningMs;
}

// The show's waits of 500 ms and more that end by `until`, on the virtual clock, and the
// display's picture in each.
struct Still {
  ShowWait Wait;
  VgaDump Dump;
  std::vector<uint32_t> Picture;
};

std::vector<Still> Stills(const TempDir& data, double until) {
  TempDir out;
  ProcessResult traced =
      RunCapture(data.Path(), {"--out", out.Path(), "--trace", out / "trace", "--until",
                               std::to_string(static_cast<long>(until))});
  EXPECT_EQ(traced.ExitCode, 124) << traced.Stderr;
  std::vector<Still> stills;
  std::string at;
  for (const TraceLine& line : ReadTrace(out / "trace")) {
    int ms = std::atoi(line.Args.c_str());
    if (line.Op != "WaitMs" || ms < 500 || static_cast<double>(line.Ms) + ms > until) continue;
    stills.push_back({{static_cast<double>(line.Ms), ms}, {}, {}});
    at += (at.empty() ? "" : ",") + std::to_string(line.Ms + 100);
  }
  ProcessResult dumped =
      RunCapture(data.Path(), {"--out", out / "dumps", "--dump-at", at, "--dump-format", "vga",
                               "--until", std::to_string(static_cast<long>(until))});
  EXPECT_EQ(dumped.ExitCode, 124) << dumped.Stderr;
  for (Still& still : stills) {
    still.Dump = VgaDump::Load(
        out / ("dumps/" + std::to_string(static_cast<long>(still.Wait.Began) + 100) + ".vga"));
    still.Picture = DumpPicture(still.Dump);
  }
  return stills;
}

// `picture` scaled into `place` of a terminal of 120x40 cells of 9x18 pixels, black around it,
// `left` and `top` pixels into a window of a grey background.
Image AsShown(const std::vector<uint32_t>& picture, const PixelArea& place, int left, int top) {
  Image shot;
  shot.Width = 1080 + left + 7;
  shot.Height = 720 + top + 5;
  shot.Rgb.assign(static_cast<size_t>(shot.Width) * shot.Height * 3, 128);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1080; ++x) {
      int px = x - place.X, py = y - place.Y;
      uint32_t c = 0;
      if (px >= 0 && py >= 0 && px < place.Width && py < place.Height)
        c = picture[static_cast<size_t>(py * 200 / place.Height) * 320 + px * 320 / place.Width];
      for (int k = 0; k < 3; ++k)
        shot.Rgb[(static_cast<size_t>(y + top) * shot.Width + x + left) * 3 + k] =
            static_cast<uint8_t>(c >> (16 - 8 * k));
    }
  return shot;
}

// The comparison finds the picture wherever the text area is, and tells the typed text's last
// picture from the one a few letters before it (the frame a busy writer dropped).
TEST(RealTerminalPictures, TheComparisonTellsAMissingWordApart) {
  TempDir data;
  data.CopyData();
  TempDir out;
  ProcessResult run = RunCapture(data.Path(), {"--out", out.Path(), "--dump-at", "5000,34400,34700",
                                               "--dump-format", "vga", "--until", "35000"});
  ASSERT_EQ(run.ExitCode, 124) << run.Stderr;
  VgaDump beforeDump = VgaDump::Load(out / "34400.vga"),
          stillDump = VgaDump::Load(out / "34700.vga");
  std::vector<uint32_t> before = DumpPicture(beforeDump), still = DumpPicture(stillDump);
  ASSERT_NE(before, still);
  std::string where;
  TerminalSize size{120, 40, 9, 18};
  PixelArea place = PicturePlace(TerminalGraphics::Sixels, size);
  ExpectedCells want = PixelCells(still, size, place);
  EXPECT_EQ(CellDifference(AsShown(still, place, 13, 31), size, want, where), 0) << where;
  // Wherever the text area is in the window.
  std::vector<uint32_t> logo = DumpPicture(VgaDump::Load(out / "5000.vga"));
  EXPECT_EQ(
      CellDifference(AsShown(logo, place, 13, 31), size, PixelCells(logo, size, place), where), 0);
  EXPECT_GT(CellDifference(AsShown(before, place, 13, 31), size, want, where), MostDifferingCells)
      << where;
  // In symbols: the painter's own cells of the one and the other picture.
  ExpectedCells symbols = SymbolCells(stillDump, size), stale = SymbolCells(beforeDump, size);
  ASSERT_EQ(symbols.Cells.size(), stale.Cells.size());
  ASSERT_FALSE(symbols.Cells.empty());
  EXPECT_EQ(symbols.Cells.back().Row, 39) << "symbols may use the bottom row";
  long differing = 0;
  for (size_t i = 0; i < symbols.Cells.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (std::abs(symbols.Cells[i].Mean[k] - stale.Cells[i].Mean[k]) > 32) {
        ++differing;
        break;
      }
  EXPECT_GT(100.0 * static_cast<double>(differing) / static_cast<double>(symbols.Cells.size()),
            MostDifferingCells);
}

} // namespace

void PrintTo(const TerminalEmulator& emulator, std::ostream* out) {
  *out << emulator.Name;
}

namespace {

// From 300 ms into each still (longer on a slow machine) to its end: when shots are taken.  A
// still of 2 s or more, which must have a shot, is shot from its middle at the latest (on two
// cores under the sanitizers 300 ms become 1.8 s).
double Settle(int waitMs) {
  double settle = static_cast<double>(Scaled(300ms).count());
  return waitMs >= 2000 ? std::min(settle, waitMs / 2.0) : settle;
}
std::vector<std::pair<double, double>> ShotSpans(const std::vector<Still>& stills) {
  std::vector<std::pair<double, double>> spans;
  for (const Still& s : stills)
    if (Settle(s.Wait.Ms) < s.Wait.Ms)
      spans.push_back({s.Wait.Began + Settle(s.Wait.Ms), s.Wait.Began + s.Wait.Ms});
  return spans;
}

// Whether the emulator started the intro at 120x40 cells.
void CheckStart(const TerminalEmulator& emulator, const RealTerminal& terminal) {
  ASSERT_EQ(terminal.Failure(), "") << emulator.Name;
  ASSERT_EQ(terminal.Columns(), 120) << emulator.Name;
  ASSERT_EQ(terminal.Rows(), 40) << emulator.Name;
}

// After the run: the form chosen, and the shots in each still compared with its picture.
void CheckShots(const TerminalEmulator& emulator, const RealTerminal& terminal,
                const std::vector<Still>& stills, const std::string& dir) {
  SCOPED_TRACE(emulator.Name);
  std::string form = terminal.Form();
  bool expectedForm = false;
  if (const Expected* e = ExpectedOf(emulator.Name))
    for (const std::string& f : e->Forms) expectedForm |= form.rfind(f + ":", 0) == 0;
  EXPECT_TRUE(expectedForm) << emulator.Name << " got " << form;

  // The waits as the show ran them, in the same order as on the virtual clock.
  std::vector<ShowWait> waits = terminal.LongWaits();
  ASSERT_GE(waits.size(), stills.size()) << "the trace has fewer long waits than the show";
  ASSERT_GT(terminal.CellWidth(), 0) << "the terminal did not say its cells' pixels";
  bool kitty = form.rfind("kitty:", 0) == 0, pixels = kitty || form.rfind("sixels:", 0) == 0;
  TerminalGraphics symbols =
      form.rfind("256:", 0) == 0 ? TerminalGraphics::Colours256 : TerminalGraphics::Symbols;
  TerminalSize size{120, 40, terminal.CellWidth(), terminal.CellHeight()};
  PixelArea place = PicturePlace(kitty ? TerminalGraphics::Kitty : TerminalGraphics::Sixels, size);
  std::ostringstream wrong;
  int compared = 0, mismatched = 0;
  TextAreaHint hint;
  for (size_t w = 0; w < stills.size(); ++w) {
    const ShowWait& ran = waits[w];
    EXPECT_EQ(ran.Ms, stills[w].Wait.Ms) << "wait " << w;
    int inWait = 0;
    for (size_t i = 0; i < terminal.Shots().size(); ++i) {
      const TerminalShot& shot = terminal.Shots()[i];
      if (shot.From < ran.Began + Settle(ran.Ms) || shot.To > ran.Began + ran.Ms) continue;
      Image image;
      ASSERT_TRUE(terminal.LoadShot(i, image));
      std::string where;
      ExpectedCells want = pixels ? PixelCells(stills[w].Picture, size, place)
                                  : SymbolCells(stills[w].Dump, size, symbols);
      double differing = CellDifference(image, size, want, where, &hint);
      ++compared, ++inWait;
      if (differing > MostDifferingCells) {
        ++mismatched;
        wrong << "  at " << static_cast<long>(shot.From) << " ms (" << static_cast<long>(ran.Began)
              << " + " << static_cast<long>(shot.From - ran.Began) << " into a wait of " << ran.Ms
              << "): " << differing << " % of the cells differ (" << where << "), shot-" << i
              << ".ppm\n";
      }
    }
    if (ran.Ms >= 2000) {
      EXPECT_GT(inWait, 0) << "no shot in the wait at " << ran.Began;
    }
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(mismatched, 0) << emulator.Name << " (" << form << "): " << mismatched << " of "
                           << compared << " shots are not the display's picture:\n"
                           << wrong.str();
  if (emulator.Name == "kitty") {
    std::istringstream errors(terminal.EmulatorErrors());
    int pending = 0;
    std::string first;
    for (std::string line; std::getline(errors, line);)
      if (line.find("Pending mode stop command") != std::string::npos && pending++ == 0)
        first = line;
    EXPECT_EQ(pending, 0) << "kitty could not take the updates it was sent, " << pending
                          << " times; the first: " << first;
  }
  // The shots and logs of a failed run, where they are wanted.
  const char* keep = std::getenv("INTRO_TEST_KEEP_SHOTS");
  if (::testing::Test::HasFailure() && keep && *keep)
    RunProcess({"/bin/cp", "-r", dir, std::string(keep) + "/" + emulator.Name}, "/");
}

std::vector<TerminalEmulator> EmulatorsAlone() {
  std::vector<TerminalEmulator> alone;
  for (const TerminalEmulator& emulator : TerminalEmulators())
    if (const Expected* e = ExpectedOf(emulator.Name); e && !e->Together) alone.push_back(emulator);
  return alone;
}

class RealTerminals : public ::testing::TestWithParam<TerminalEmulator> {};

TEST_P(RealTerminals, ShowTheDisplayAtEveryStill) {
  const TerminalEmulator& emulator = GetParam();
  if (FindProgram(emulator.Program).empty())
    GTEST_SKIP() << emulator.Program << " is not installed";
  TempDir data, dir;
  data.CopyData();
  double until = WatchedMs(emulator.Name);
  std::vector<Still> stills = Stills(data, until);
  ASSERT_GE(stills.size(), 4u);
  RealTerminal terminal(emulator, data, dir.Path());
  if (!terminal.Missing().empty()) GTEST_SKIP() << terminal.Missing();
  CheckStart(emulator, terminal);
  if (HasFatalFailure()) return;
  terminal.Run(ShotSpans(stills), until);
  CheckShots(emulator, terminal, stills, dir.Path());
}

// The other terminals, side by side on the machine: each on a display of its own, started one
// after another, the shows running at the same time.
TEST(RealTerminalsTogether, ShowTheDisplayAtEveryStill) {
  std::vector<const TerminalEmulator*> emulators;
  for (const TerminalEmulator& emulator : TerminalEmulators()) {
    const Expected* e = ExpectedOf(emulator.Name);
    if (!e || !e->Together) continue;
    if (FindProgram(emulator.Program).empty())
      std::printf("skipped %s: %s is not installed\n", emulator.Name.c_str(),
                  emulator.Program.c_str());
    else
      emulators.push_back(&emulator);
  }
  if (emulators.empty()) GTEST_SKIP() << "none of the terminals is installed";
  TempDir data;
  data.CopyData();
  double longest = 0;
  for (const TerminalEmulator* emulator : emulators)
    longest = std::max(longest, WatchedMs(emulator->Name));
  std::vector<Still> all = Stills(data, longest);
  ASSERT_GE(all.size(), 4u);
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<RealTerminal>> terminals;
  std::vector<std::vector<Still>> stills;
  for (const TerminalEmulator* emulator : emulators) {
    double until = WatchedMs(emulator->Name);
    stills.emplace_back();
    for (const Still& still : all)
      if (still.Wait.Began + still.Wait.Ms <= until) stills.back().push_back(still);
    dirs.push_back(std::make_unique<TempDir>());
    terminals.push_back(std::make_unique<RealTerminal>(*emulator, data, dirs.back()->Path()));
  }
  std::vector<std::thread> runs;
  for (size_t i = 0; i < terminals.size(); ++i)
    if (terminals[i]->Missing().empty() && terminals[i]->Failure().empty())
      runs.emplace_back(
          [&, i] { terminals[i]->Run(ShotSpans(stills[i]), WatchedMs(emulators[i]->Name)); });
  for (std::thread& run : runs) run.join();
  for (size_t i = 0; i < terminals.size(); ++i) {
    if (!terminals[i]->Missing().empty()) {
      std::printf("skipped %s: %s\n", emulators[i]->Name.c_str(), terminals[i]->Missing().c_str());
      continue;
    }
    CheckStart(*emulators[i], *terminals[i]);
    if (terminals[i]->Failure().empty())
      CheckShots(*emulators[i], *terminals[i], stills[i], dirs[i]->Path());
  }
}

INSTANTIATE_TEST_SUITE_P(Emulators, RealTerminals, ::testing::ValuesIn(EmulatorsAlone()),
                         [](const ::testing::TestParamInfo<TerminalEmulator>& info) {
                           return info.param.Name;
                         });

} // namespace
