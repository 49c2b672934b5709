// The intro's picture on a pseudo-terminal that the test plays the terminal of: it answers the
// queries as a hostile or slow terminal would (late, a byte at a time, huge, with figures no
// real terminal has), reports absurd window sizes, stops reading, types Ctrl+Q or Ctrl+Z.  What
// must hold: no crash, no byte of an answer taken for a key, the picture in a form that fits,
// the end within its limits whatever the reader does, and the terminal given back.
#include "hosts/common/frame_snapshot.h"
#include "hosts/common/state_dump.h"
#include "hosts/terminal/terminal_painter.h"
#include "support/child.h"
#include "support/show_support.h"
#include "support/terminal_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How much longer than a plain build on a free machine anything may take here: sanitizers slow
// the show several times over, and a machine of few cores shares them with other tests.
int Slowness() {
  int scale = 1;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  scale *= 6;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  scale *= 6;
#endif
#endif
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (cores > 0 && cores < 4) scale *= 2;
  return scale;
}

// Whether this is a sanitizer build (which needs far more memory of its own).
constexpr bool Sanitized() {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

Clock::duration Limit(std::chrono::seconds base) {
  return base * Slowness();
}

// What the terminal answers, and how.
struct Answering {
  std::string Text;                   // sent once the device attributes are asked for
  size_t Piece = 0;                   // bytes a time (0: all at once)
  std::chrono::milliseconds Gap{0};   // between pieces
  std::chrono::milliseconds Delay{0}; // before the first
};

// The answers of an ordinary terminal that has sixels.
const std::string Ordinary = "\x1b[?2026;2$y\x1b[6;16;8t\x1b[4;640;960t\x1b[8;40;120t"
                             "\x1b[?62;4;22c";

class FakeTerminal {
public:
  FakeTerminal(const TempDir& dir, Answering answering, int columns = 120, int rows = 40,
               int xpixels = 0, int ypixels = 0, const char* answerMs = "200")
      : Answer(std::move(answering)) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(xpixels);
    size.ws_ypixel = static_cast<unsigned short>(ypixels);
    TracePath = dir / "trace.txt";
    ChildSetup setup;
    setup.Argv = {BinaryPath("intro")};
    setup.Cwd = dir.Path();
    setup.Env = {{"INTRO_VIDEO", "terminal"}, {"SDL_AUDIODRIVER", "dummy"},
                 {"TERM", "xterm-256color"},  {"COLORTERM", "truecolor"},
                 {"INTRO_TRACE", TracePath},  {"INTRO_TERMINAL_ANSWER_MS", answerMs}};
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY", "INTRO_TERMINAL"})
      setup.Env[name] = std::nullopt;
    Pid = StartOnTerminal(setup, size, Master);
    if (Master >= 0) ::fcntl(Master, F_SETFL, O_NONBLOCK);
  }
  ~FakeTerminal() {
    if (Code < 0 && Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
    if (Master >= 0) ::close(Master);
  }
  bool Started() const { return Pid > 0 && Master >= 0; }

  // Plays the terminal until `done` holds or the program ends or `limit` passes; returns
  // whether `done` held.
  template <typename Condition> bool PlayUntil(Condition done, Clock::duration limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (done()) return true;
      if (Ended()) return done();
      Pump();
    }
    return false;
  }
  // Waits for the end while the terminal reads (or not, once StopReading).
  bool Ended() {
    if (Code >= 0) return true;
    int status = 0;
    rusage usage{};
    pid_t got = ::wait4(Pid, &status, WNOHANG | WUNTRACED, &usage);
    if (got != Pid) return false;
    if (WIFSTOPPED(status)) {
      Stopped = true;
      return false;
    }
    Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    PeakKb = usage.ru_maxrss;
    Pump();
    return true;
  }
  void StopReading() { Reading = false; }
  void StartReading() { Reading = true; }
  // Reads what is left for the terminal, even after the program's end.
  void ReadFor(Clock::duration time) {
    for (auto until = Clock::now() + time; Clock::now() < until;) Pump();
  }
  // The process's state as the kernel has it: R, S, T (stopped) and so on.
  char State() const {
    std::string stat = ReadText("/proc/" + std::to_string(Pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
  }
  // Whether all of the answers have gone to the program.
  bool AllSent() const { return Asked && Sent == Answer.Text.size(); }
  void Type(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = ::write(Master, bytes.data(), bytes.size());
  }
  void Signal(int signal) { ::kill(Pid, signal); }
  termios Modes() const {
    termios t{};
    ::tcgetattr(Master, &t);
    return t;
  }
  std::string Trace() const { return ReadText(TracePath); }
  // The trace's lines for `op`: their arguments.
  std::vector<std::string> Traced(const std::string& op) const {
    std::vector<std::string> found;
    std::string trace = Trace(), tab = "\t" + op + "\t";
    for (size_t at = trace.find(tab); at != std::string::npos; at = trace.find(tab, at + 1)) {
      size_t end = trace.find('\n', at);
      if (end == std::string::npos) break; // a line still being written
      found.push_back(trace.substr(at + tab.size(), end - at - tab.size()));
    }
    return found;
  }
  // Whether the show has gone past `ms` of its time (a line of the trace later than that).
  bool ShowPast(double ms) const {
    std::string trace = Trace();
    size_t last = trace.rfind('\n', trace.size() > 1 ? trace.size() - 2 : 0);
    return std::atof(trace.c_str() + (last == std::string::npos ? 0 : last + 1)) > ms;
  }

  std::string Output;
  int Code = -1;
  long PeakKb = 0; // the program's peak resident memory, once it has ended
  bool Stopped = false;

private:
  void Pump() {
    pollfd p{Master, static_cast<short>(Reading ? POLLIN : 0), 0};
    ::poll(&p, 1, 5);
    if (Reading)
      for (;;) {
        char buffer[65536];
        ssize_t n = ::read(Master, buffer, sizeof buffer);
        if (n <= 0) break;
        Output.append(buffer, static_cast<size_t>(n));
      }
    if (!Asked && Output.find("\x1b[c") != std::string::npos) {
      Asked = true;
      NextPiece = Clock::now() + Answer.Delay;
    }
    while (Asked && Sent < Answer.Text.size() && Clock::now() >= NextPiece) {
      size_t piece = Answer.Piece ? Answer.Piece : Answer.Text.size() - Sent;
      piece = std::min(piece, Answer.Text.size() - Sent);
      ssize_t n = ::write(Master, Answer.Text.data() + Sent, piece);
      if (n <= 0) break;
      Sent += static_cast<size_t>(n);
      NextPiece = Clock::now() + Answer.Gap;
    }
  }

  Answering Answer;
  std::string TracePath;
  pid_t Pid = -1;
  int Master = -1;
  bool Reading = true;
  bool Asked = false;
  size_t Sent = 0;
  Clock::time_point NextPiece{};
};

bool Canonical(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// The terminal as a shell gets it back: the main screen, the cursor shown, its modes.
void ExpectGivenBack(const FakeTerminal& term) {
  size_t enter = term.Output.rfind("\x1b[?1049h"), leave = term.Output.rfind("\x1b[?1049l");
  EXPECT_NE(leave, std::string::npos) << "the main screen back";
  if (enter != std::string::npos) {
    EXPECT_GT(leave, enter);
  }
  EXPECT_NE(term.Output.find("\x1b[?25h", enter == std::string::npos ? 0 : enter),
            std::string::npos)
      << "the cursor shown";
  EXPECT_TRUE(Canonical(term.Modes())) << "canonical input with echo";
}

class HostileTerminal : public ::testing::Test {
protected:
  void SetUp() override { Data.CopyData(); }
  TempDir Data;
};

// Answers that come after the host stopped waiting, however they are split, are dropped:
// the show sees no key, and the plasma plays on.
TEST_F(HostileTerminal, LateAnswersAreNeverKeys) {
  struct Case {
    const char* Name;
    Answering How;
  } cases[] = {
      {"a byte every 10 ms", {Ordinary, 1, 10ms}},
      {"a byte every 30 ms", {Ordinary, 1, 30ms}},
      {"a cell size answer of a megabyte",
       {"\x1b[6;" + std::string(1 << 20, '9') + ";8t\x1b[?62;22c", 4096, 1ms}},
      {"device attributes of a million ';'",
       {"\x1b[?62" + std::string(1000000, ';') + "c", 4096, 1ms}},
      {"all of them late", {Ordinary, 0, 0ms, 600ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.CopyData();
    FakeTerminal term(dir, c.How);
    ASSERT_TRUE(term.Started());
    // Well into the plasma, which ends at the first key.
    bool played =
        term.PlayUntil([&] { return term.Traced("KeyWaiting").size() >= 40; }, Limit(60s));
    ASSERT_TRUE(played) << "exit " << term.Code << "\n" << term.Trace().substr(0, 2000);
    std::vector<std::string> asked = term.Traced("KeyWaiting");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "1"), 0) << "a key seen";
    EXPECT_GE(term.Traced("PlasmaFrame").size(), 40u);
    term.Signal(SIGTERM);
    ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s)));
    EXPECT_EQ(term.Code, 128 + SIGTERM);
    ExpectGivenBack(term);
  }
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Answers cut short, never closed, malformed, repeated or late: not one key while the plasma
// plays on, and Ctrl+Q still ends the show.
TEST_F(HostileTerminal, BrokenAnswersAreNeverKeysAndNeverSwallowCtrlQ) {
  struct Case {
    const char* Name;
    Answering How;
  } cases[] = {
      {"kitty's answer never closed", {"\x1b_Gi=31;OK"}},
      {"a DCS never closed", {"\x1bP1$r0;38:2::1:2:3m"}},
      {"an OSC never closed", {"\x1b]11;rgb:ffff/ffff/ffff"}},
      {"answers cut short by the next", {"\x1b[6;16\x1b[?62;\x1b_Gi=31"}},
      {"device attributes 20,000 times", {Repeated("\x1b[?62;4;22c", 20000), 4096, 1ms}},
      {"answers 7 s after the queries", {Ordinary, 0, 0ms, 7000ms}},
  };
  // All at once, each terminal played on a thread of its own (started here: no fork beside
  // the threads).
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<FakeTerminal>> terms;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<TempDir>());
    dirs.back()->CopyData();
    terms.push_back(std::make_unique<FakeTerminal>(*dirs.back(), c.How));
  }
  auto play = [&](const Case& c, FakeTerminal& term) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(term.Started());
    // Well into the plasma, which ends at the first key, and past the last answer.
    size_t framesWhenSent = 0;
    bool played = term.PlayUntil(
        [&] {
          size_t frames = term.Traced("KeyWaiting").size();
          if (!term.AllSent()) framesWhenSent = frames;
          return term.AllSent() && frames >= std::max<size_t>(40, framesWhenSent + 10);
        },
        Limit(60s));
    ASSERT_TRUE(played) << "exit " << term.Code << "\n" << term.Trace().substr(0, 2000);
    std::vector<std::string> asked = term.Traced("KeyWaiting");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "1"), 0) << "a key seen";
    term.Type("\x11");
    ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s))) << "Ctrl+Q swallowed";
    EXPECT_EQ(term.Code, 255);
    ExpectGivenBack(term);
  };
  std::vector<std::thread> players;
  for (size_t i = 0; i < terms.size(); ++i)
    players.emplace_back([&, i] { play(cases[i], *terms[i]); });
  for (std::thread& player : players) player.join();
}

// Figures no real terminal gives, in its answers or in the kernel's window size: the picture
// in symbols, the show playing on, an ending signal obeyed.
TEST_F(HostileTerminal, FiguresNoTerminalHasGiveSymbols) {
  struct Case {
    const char* Name;
    std::string Answers;
    int Columns, Rows, XPixels, YPixels;
  } cases[] = {
      {"huge cells", "\x1b[6;99999999;99999999t\x1b[?62;4c", 120, 40, 0, 0},
      {"cells of 2000 px", "\x1b[6;2000;2000t\x1b[?62;4c", 120, 40, 0, 0},
      {"cells 1 px tall, a million wide", "\x1b[6;1;1000000t\x1b[?62;4c", 120, 40, 0, 0},
      {"cells of 500 px", "\x1b[6;500;500t\x1b[?62;4c", 120, 40, 0, 0},
      {"a text area implying cells of 2000 px", "\x1b[4;80000;240000t\x1b[8;40;120t\x1b[?62;4c",
       120, 40, 0, 0},
      {"kitty with cells of 2000 px", "\x1b_Gi=31;OK\x1b\\\x1b[6;2000;2000t\x1b[?62c", 120, 40, 0,
       0},
      {"a window of 65535 px", "\x1b[?62;4c", 120, 40, 65535, 65535},
      {"two cells of 65535 px", "\x1b[?62;4c", 1, 2, 65535, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.CopyData();
    FakeTerminal term(dir, {c.Answers}, c.Columns, c.Rows, c.XPixels, c.YPixels);
    ASSERT_TRUE(term.Started());
    // Past the first seconds, where the whole picture turns white and back.
    bool played = term.PlayUntil([&] { return term.ShowPast(3000); }, Limit(30s));
    ASSERT_TRUE(played) << "exit " << term.Code << "\n" << term.Output.substr(0, 300);
    std::vector<std::string> picture = term.Traced("Picture");
    ASSERT_EQ(picture.size(), 1u);
    EXPECT_EQ(picture[0].rfind("symbols", 0), 0u) << picture[0];
    term.Signal(SIGTERM);
    ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s)));
    EXPECT_EQ(term.Code, 128 + SIGTERM);
    // A picture of symbols at 120x40 needs a few megabytes; one of 500-pixel cells, gigabytes.
    EXPECT_LT(term.PeakKb, (Sanitized() ? 1000 : 200) * 1024) << "peak resident memory in kB";
    ExpectGivenBack(term);
  }
}

// A terminal that stops reading does not hold the end: the modes are put back and the process
// ends by the signal.
TEST_F(HostileTerminal, AStalledReaderDoesNotHoldTheExit) {
  struct Case {
    const char* Name;
    int Signal; // sent, or 0 for Ctrl+Q typed
    int Code;
  } cases[] = {{"SIGTERM", SIGTERM, 128 + SIGTERM}, {"Ctrl+Q", 0, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.CopyData();
    FakeTerminal term(dir, {Ordinary});
    ASSERT_TRUE(term.Started());
    ASSERT_TRUE(term.PlayUntil([&] { return term.ShowPast(1200); }, Limit(30s)));
    term.StopReading();
    // Enough picture for the terminal's buffer to fill up.
    ASSERT_TRUE(term.PlayUntil([&] { return term.ShowPast(3000); }, Limit(30s)));
    if (c.Signal)
      term.Signal(c.Signal);
    else
      term.Type("\x11");
    auto signalled = Clock::now();
    bool ended = term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s));
    double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    RecordProperty("seconds_to_end", std::to_string(took));
    ASSERT_TRUE(ended) << "still running " << took << " s after it";
    EXPECT_EQ(term.Code, c.Code);
    EXPECT_TRUE(Canonical(term.Modes()));
    // Once it reads again, the terminal finds the picture cut short cancelled and its main
    // screen and cursor given back.
    term.StartReading();
    term.Output.clear();
    term.ReadFor(300ms);
    size_t cancel = term.Output.rfind('\x18');
    ASSERT_NE(cancel, std::string::npos) << "no CAN";
    EXPECT_NE(term.Output.find("\x1b[?25h\x1b[?1049l", cancel), std::string::npos);
    EXPECT_NE(term.Output.find("\x1b\\\x1b[?2026l", cancel), std::string::npos)
        << "the picture's string and its update ended";
  }
}

// A terminal that stops reading early on does not hold the end: the key at the closing note
// (pressed early, so the plasma and the note end at once), or a break, ends the run through the
// end screen, and the terminal, once it reads again, gets its main screen and cursor back.
TEST_F(HostileTerminal, AStalledReaderDoesNotHoldTheEndScreen) {
  const char* whole = std::getenv("INTRO_WHOLE_SHOW_TESTS");
  if (!whole || std::string(whole) != "1")
    GTEST_SKIP() << "about 65 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  struct Case {
    const char* Name;
    bool Break;
    int Code;
  } cases[] = {{"a key", false, 0}, {"a break", true, 255}};
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<FakeTerminal>> terms;
  for (size_t i = 0; i < std::size(cases); ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    dirs.back()->CopyData();
    terms.push_back(std::make_unique<FakeTerminal>(*dirs.back(), Answering{Ordinary}));
  }
  auto play = [&](const Case& c, FakeTerminal& term) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(term.Started());
    ASSERT_TRUE(term.PlayUntil([&] { return term.ShowPast(1200); }, Limit(30s)));
    term.StopReading();
    if (c.Break)
      term.Signal(SIGINT);
    else
      term.Type("x");
    ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(150s)))
        << "still running, " << term.Trace().substr(term.Trace().size() - 300);
    EXPECT_EQ(term.Code, c.Code);
    EXPECT_TRUE(Canonical(term.Modes()));
    term.StartReading();
    term.Output.clear();
    term.ReadFor(300ms);
    size_t cancel = term.Output.rfind('\x18');
    ASSERT_NE(cancel, std::string::npos) << "no CAN";
    EXPECT_NE(term.Output.find("\x1b[?25h\x1b[?1049l", cancel), std::string::npos);
  };
  std::vector<std::thread> players;
  for (size_t i = 0; i < terms.size(); ++i)
    players.emplace_back([&, i] { play(cases[i], *terms[i]); });
  for (std::thread& player : players) player.join();
}

// SIGTSTP at once followed by SIGCONT, as a script sends them: the show goes on.
TEST_F(HostileTerminal, AStopContinuedAtOnceLeavesTheShowRunning) {
  FakeTerminal term(Data, {Ordinary});
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.PlayUntil([&] { return term.ShowPast(1200); }, Limit(30s)));
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    size_t lines = term.Trace().size();
    term.Signal(SIGTSTP);
    term.Signal(SIGCONT);
    // The show still writes its trace: it was not left stopped.
    bool going = term.PlayUntil([&] { return term.Trace().size() > lines + 2000; }, Limit(20s));
    ASSERT_TRUE(going) << term.State() << ", exit " << term.Code;
  }
  term.Signal(SIGTERM);
  ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s)));
  EXPECT_EQ(term.Code, 128 + SIGTERM);
  ExpectGivenBack(term);
}

// Ctrl+Q ends the show as the window's does; Ctrl+S does not stop the output meanwhile.
TEST_F(HostileTerminal, CtrlQEndsTheShow) {
  FakeTerminal term(Data, {Ordinary});
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.PlayUntil([&] { return term.ShowPast(1200); }, Limit(30s)));
  EXPECT_FALSE(term.Modes().c_iflag & IXON) << "flow control off while the show runs";
  term.Type("q\x1b");
  term.Type("\x11");
  ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s)));
  EXPECT_EQ(term.Code, 255);
  ExpectGivenBack(term);
  EXPECT_TRUE(term.Modes().c_iflag & IXON) << "flow control back";
  // A terminal that took every frame whole is not sent the end of an update or of a string
  // that was never begun.
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = term.Output.find(what); at != std::string::npos;
         at = term.Output.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("\x1b[?2026h"), count("\x1b[?2026l"));
  EXPECT_EQ(count("\x1b\\\x1b[0m\x1b[?25h"), 0);
}

// Ctrl+Z: the terminal given back before the process stops; continued, taken again and the
// whole picture painted anew.
TEST_F(HostileTerminal, CtrlZGivesTheTerminalBackUntilContinued) {
  FakeTerminal term(Data, {Ordinary});
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.PlayUntil([&] { return term.ShowPast(1200); }, Limit(30s)));
  term.Type("\x1a");
  ASSERT_TRUE(term.PlayUntil([&] { return term.Stopped; }, Limit(20s))) << "exit " << term.Code;
  // Everything it wrote before it stopped has been read once the master has nothing more.
  term.PlayUntil([] { return false; }, 200ms);
  ExpectGivenBack(term);
  size_t stoppedAt = term.Output.size();
  term.Signal(SIGCONT);
  bool repainted = term.PlayUntil(
      [&] {
        size_t enter = term.Output.find("\x1b[?1049h", stoppedAt);
        return enter != std::string::npos &&
               term.Output.find("\x1b[0;40m\x1b[2J", enter) != std::string::npos &&
               term.Output.size() > stoppedAt + 20000;
      },
      Limit(20s));
  EXPECT_TRUE(repainted) << "after SIGCONT: " << term.Output.size() - stoppedAt << " bytes";
  EXPECT_FALSE(Canonical(term.Modes())) << "the keyboard's modes again";
  term.Signal(SIGTERM);
  ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s)));
  EXPECT_EQ(term.Code, 128 + SIGTERM);
  ExpectGivenBack(term);
}

// A frame dropped while the terminal was not reading is drawn as soon as it reads again,
// whatever the show does next: the terminal stops reading during the logo's fade and reads
// again 150 ms into the 500 ms wait after it (at 3.56 s), and 300 ms into the wait it shows
// the display as it was when the wait began, not a picture from before the stall.
TEST_F(HostileTerminal, AFrameDroppedWhileTheTerminalStalledIsDrawnOnceItReads) {
  TempDir dumps;
  ProcessResult capture = RunCapture(Data.Path(), {"--out", dumps.Path(), "--dump-at", "3800",
                                                   "--dump-format", "vga", "--until", "3900"});
  std::optional<StateDump> dump = StateDump::Parse(ReadBytes(dumps / "3800.vga"));
  ASSERT_TRUE(dump.has_value()) << capture.Stderr;
  // Symbols in 24-bit colour, in synchronized updates, in cells of 8x16.
  FakeTerminal term(Data, {"\x1b[?2026;2$y\x1b[6;16;8t\x1b[?62;22c"});
  ASSERT_TRUE(term.Started());
  auto began = Clock::now();
  auto past = [&](std::chrono::milliseconds at) { return Clock::now() - began >= at; };
  ASSERT_TRUE(term.PlayUntil([&] { return past(3250ms); }, Limit(30s)));
  term.StopReading();
  term.PlayUntil([&] { return past(3710ms); }, Limit(30s));
  term.StartReading();
  term.PlayUntil([&] { return past(4400ms); }, Limit(30s));
  term.Signal(SIGTERM);
  ASSERT_TRUE(term.PlayUntil([&] { return term.Code >= 0; }, Limit(20s)));

  // The frames handed to the terminal up to 300 ms into the wait, from the trace.
  double waitBegan = -1;
  uint64_t handed = 0;
  for (const TraceLine& line : ReadTrace(Data / "trace.txt")) {
    if (line.Op == "WaitMs" && line.Args.rfind("500 ", 0) == 0 && line.Ms > 3000 && line.Ms < 4000)
      waitBegan = static_cast<double>(line.Ms);
    if (line.Op == "Present" && (waitBegan < 0 || static_cast<double>(line.Ms) <= waitBegan + 300))
      handed = std::stoull(line.Args.substr(line.Args.find("bytes=") + 6));
  }
  ASSERT_GT(waitBegan, 0) << "the wait at 3.56 s is in the trace";
  size_t first = term.Output.find("\x1b[0;40m\x1b[2J"); // the first frame's clearing
  ASSERT_NE(first, std::string::npos);
  if (first >= 8 && term.Output.compare(first - 8, 8, "\x1b[?2026h") == 0) first -= 8;
  ASSERT_LE(first + handed, term.Output.size());
  TerminalScreen shown(120, 40);
  shown.Feed(term.Output.substr(0, first + handed));

  TerminalPainter painter(TerminalGraphics::Symbols, false);
  painter.Resize({120, 40, 8, 16});
  FrameSnapshot shot;
  shot.Take(*dump, StillLook);
  std::string expected;
  painter.Paint(shot, expected);
  TerminalScreen display(120, 40);
  display.Feed(expected);
  int differing = 0;
  for (int row = 0; row < 40; ++row)
    for (int column = 0; column < 120; ++column)
      differing += shown.Cell(column, row).Text != display.Cell(column, row).Text ||
                   !(shown.Cell(column, row).Style == display.Cell(column, row).Style);
  EXPECT_EQ(differing, 0) << "cells unlike the display at " << waitBegan << " ms";
}

} // namespace
