// The real intro on a real terminal: tmux, 80x25, the show without a picture (INTRO_VIDEO=none,
// so the terminal is also its keyboard), started from a shell that prints the exit code next,
// the pane read back with its colours by capture-pane.  What a user sees there: the end screen
// in its colours and columns with the shell's next output on row 22; after a break request
// "^C" on the box's top-left corner; after a sound-system failure its report on row 0.
//
// Skipped where tmux is not installed.  The end screen needs the whole show, about 65 s in real
// time: those cases run only when INTRO_WHOLE_SHOW_TESTS is set (.ci/run sets it).
#include "support/show_support.h"
#include "support/terminal_screen.h"
#include "support/tmux_pane.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::optional<std::string>>;

// The terminal's standard colours (SGR numbering: red 1, green 2, ...; 8 and up the bright ones).
constexpr int Black = 0, Green = 2, LightGrey = 7, Magenta = 5, Cyan = 6, DarkGrey = 8,
              LightGreen = 10, Yellow = 11, LightCyan = 14;

// The intro in `dir`, then the shell prints its exit code.  The shell catches SIGINT as an
// interactive one would, so that a Ctrl+C reaches only the intro.
std::string ShowCommand(const TempDir& dir) {
  return "cd '" + dir.Path() +
         "' && sh -c 'trap : INT; \"$0\"; echo \"exit $?\"; exec sleep 600' '" +
         BinaryPath("intro") + "'";
}

const Environment ShowEnvironment = {{"INTRO_VIDEO", "none"},
                                     {"SDL_AUDIODRIVER", "dummy"},
                                     {"MIDAS", std::nullopt},
                                     {"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt}};

size_t Characters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// `text` at (column, row) in foreground `colour` on black; DefaultColour for the terminal's own
// colours.
void ExpectText(const TerminalScreen& screen, int row, int column, const std::string& text,
                int colour) {
  int length = static_cast<int>(Characters(text));
  EXPECT_EQ(screen.Text(column, row, length), text) << "row " << row << ", column " << column;
  int background = colour == DefaultColour ? DefaultColour : Black;
  for (int c = column; c < column + length; ++c) {
    const TerminalStyle& style = screen.Cell(c, row).Style;
    EXPECT_EQ(style.Foreground, colour) << "row " << row << ", column " << c << ": " << text;
    EXPECT_EQ(style.Background, background) << "row " << row << ", column " << c << ": " << text;
    EXPECT_FALSE(style.Blink || style.Bold || style.Reverse) << "row " << row << ", column " << c;
  }
}

void ExpectBlankRow(const TerminalScreen& screen, int row) {
  EXPECT_EQ(screen.Row(row), "") << "row " << row;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The end screen's box, texts and colours (rows 1 to 17), from row `firstRow` down (the rows
// above may have been written over since).
void ExpectEndScreen(const TerminalScreen& screen, int firstRow) {
  auto at = [&](int row, int column, const std::string& text, int colour) {
    if (row >= firstRow) ExpectText(screen, row, column, text, colour);
  };
  at(1, 0, "," + Repeat("-", 77) + ".", Magenta);
  at(3, 0, "├" + Repeat("-", 77) + "┤", Magenta);
  at(16, 0, "`" + Repeat("-", 77) + "'", Magenta);
  for (int row : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    at(row, 0, "|", Magenta);
    at(row, 78, "|", Magenta);
  }
  at(2, 4, "This message was ripped from THE GLOWWORM BBS 05.03.1995 by Vippus/QX!", Yellow);
  struct Field {
    int Row, LabelColumn;
    const char* Label;
    int ValueColumn;
    const char* Value;
  } fields[] = {
      {5, 3, "Date", 9, "05.03.95 (01:24)"},
      {6, 5, "To", 10, "ZORKMAN"},
      {7, 3, "From", 10, "MOLLUSK"},
      {8, 3, "Subj", 10, "qx"},
      {9, 3, "Read", 9, "NO"},
      {10, 3, "Conf", 9, "Scene (8)"},
      {5, 39, "Number", 47, "53 of 55 (Refer# 15)"},
      {9, 39, "Status", 47, "PUBLIC MESSAGE"},
      {10, 36, "Read Type", 47, "GENERAL (A) (+)"},
  };
  for (const Field& f : fields) {
    int colon = f.LabelColumn + static_cast<int>(std::strlen(f.Label));
    at(f.Row, f.LabelColumn, f.Label, Cyan);
    at(f.Row, colon, ":", DarkGrey);
    at(f.Row, f.ValueColumn, f.Value, LightCyan);
  }
  at(12, 3, "->", Green);
  at(12, 12, "Öö.. No onhan noita, ainaki TUIKE ja QX..", Green);
  at(14, 3, "QX on nykyään nostanut tasoa, ja ne rulez like hell. QX on laatua.", LightGreen);
  at(17, 12, "...greetings to all our fans, keep on counting on us...", DarkGrey);
  for (int row = 0; row < 18; ++row)
    EXPECT_EQ(screen.Cell(79, row).Text, " ") << "column 79 of row " << row;
}

class IntroInTmux : public ::testing::Test {
protected:
  void SetUp() override {
    Tmux = FindProgram("tmux");
    if (Tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    Data.CopyData();
  }
  std::string Tmux;
  TempDir Data;
};

TEST_F(IntroInTmux, SoundSystemReportOnRowZero) {
  Environment env = ShowEnvironment;
  env["MIDAS"] = "-s0";
  TmuxPane pane(Tmux, ShowCommand(Data), env);
  ASSERT_TRUE(pane.Started);
  std::string capture = pane.WaitFor("exit ", 20s);
  ASSERT_NE(capture, "") << pane.Capture();
  TerminalScreen screen = TerminalScreen::FromCapture(capture);
  // The text screen in the VGA's own colours, the report's light grey on black too.
  ExpectText(screen, 0, 0, "MIDAS Error: Illegal Sound Device", LightGrey);
  EXPECT_EQ(screen.Row(0), "MIDAS Error: Illegal Sound Device");
  EXPECT_EQ(screen.Row(1), "exit 0");
  for (int row = 2; row < 25; ++row) ExpectBlankRow(screen, row);
  EXPECT_EQ(pane.Format("#{history_size}"), "0") << "nothing scrolled off the top";
}

TEST_F(IntroInTmux, EndScreenInItsColoursAndTheShellOnRow22) {
  if (!WholeShowWanted()) GTEST_SKIP() << "about 65 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  TmuxPane pane(Tmux, ShowCommand(Data), ShowEnvironment);
  ASSERT_TRUE(pane.Started);
  ASSERT_EQ(pane.Format("#{pane_width}x#{pane_height}"), "80x25");
  // A key in the opening: the plasma ends after a frame and the closing note after a blink.
  std::string capture = pane.RunShowTyping("x");
  ASSERT_NE(capture, "") << pane.Capture();
  TerminalScreen screen = TerminalScreen::FromCapture(capture);
  ExpectBlankRow(screen, 0);
  ExpectEndScreen(screen, 1);
  for (int row = 18; row <= 21; ++row) ExpectBlankRow(screen, row);
  // The shell's next output, in its own colours, on row 22.
  ExpectText(screen, 22, 0, "exit 0", DefaultColour);
  EXPECT_EQ(screen.Row(22), "exit 0");
  ExpectBlankRow(screen, 23);
  ExpectBlankRow(screen, 24);
  EXPECT_EQ(pane.Format("#{history_size}"), "0") << "nothing scrolled off the top";
}

TEST_F(IntroInTmux, BreakLeavesCaretCOnTheBoxCorner) {
  if (!WholeShowWanted()) GTEST_SKIP() << "about 65 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  TmuxPane pane(Tmux, ShowCommand(Data), ShowEnvironment);
  std::string capture = pane.RunShowTyping("C-c");
  ASSERT_NE(capture, "") << pane.Capture();
  TerminalScreen screen = TerminalScreen::FromCapture(capture);
  ExpectBlankRow(screen, 0);
  // "^C" over the corner, then the rest of the top edge; the shell's output on row 2.
  ExpectText(screen, 1, 0, "^C", LightGrey);
  ExpectText(screen, 1, 2, Repeat("-", 76) + ".", Magenta);
  ExpectText(screen, 2, 0, "exit 255", DefaultColour);
  ExpectEndScreen(screen, 3);
  for (int row = 18; row < 25; ++row) ExpectBlankRow(screen, row);
  EXPECT_EQ(pane.Format("#{history_size}"), "0");
}

} // namespace
