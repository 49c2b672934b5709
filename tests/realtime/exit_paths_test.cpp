// Every way out of the real intro, each run as a process of its own on a pseudo-terminal of its
// own, all rows of the table side by side: the exit status, the report line, what is left on
// the terminal, the terminal's modes afterwards, how soon the process is gone after its end,
// the sound device, the input left for the shell, and that nothing was written anywhere.
//
// The sound goes to SDL's disk audio driver, so the audio thread runs as with a sound card and
// what it wrote can be measured.  Rows that need the whole show (about 70 s in real time: the
// normal end and the break requests, which are honoured at the end screen) run only when
// INTRO_WHOLE_SHOW_TESTS is set (.ci/run sets it); the others take about 12 s together.
#include "hosts/common/terminal.h"
#include "realtime/exit_paths_table.h"
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/terminal_screen.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#if INTRO_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

extern char** environ;

namespace {

using namespace exit_paths;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto GoneWithin = 2000ms; // the sanitizers' own work at the end
#else
constexpr auto GoneWithin = 1000ms;
#endif

constexpr uid_t Nobody = 65534;

// One entry of a directory tree: its path, kind, size and modification time.
using Listing = std::vector<std::string>;
Listing ListTree(const std::string& dir) {
  Listing entries;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return entries;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    entries.push_back(it->path().string() + " " + std::to_string(st.st_mode) + " " +
                      std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

#if INTRO_TEST_X11
// Asks the window of process `pid` to close as a window manager does when its close button is
// pressed: a WM_DELETE_WINDOW message.  Returns false while the process has no window up.
// A window may go between the listing and the question about it (the intro ending meanwhile):
// the X library's own handler would then end the test with exit(1).
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

bool CloseWindowOf(const std::string& display, pid_t pid, bool destroy = false) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  Atom pidAtom = XInternAtom(x, "_NET_WM_PID", True);
  Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned count = 0;
  bool sent = false;
  if (pidAtom != None && XQueryTree(x, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !sent; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &items, &after, &data) == Success &&
          data && format == 32 && items == 1 &&
          *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
        if (destroy) {
          XDestroyWindow(x, children[i]);
          sent = true;
          XFree(data);
          break;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(x, children[i], False, NoEventMask, &event) != 0;
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
  }
  XSync(x, False);
  XCloseDisplay(x);
  XSetErrorHandler(previous);
  return sent;
}
constexpr bool HaveXlib = true;
#else
bool CloseWindowOf(const std::string&, pid_t, bool = false) {
  return false;
}
constexpr bool HaveXlib = false;
#endif

struct Outcome {
  std::string Problem; // why the row could not be run or finished
  int WaitStatus = 0;  // as waitpid gives it
  std::string Terminal, Stdout, Stderr;
  Clock::time_point LastEvent, End; // the last output or step; the process reaped
  termios Before{}, After{};
  bool HaveAfter = false;
  std::string Pending;
  Listing FilesBefore, FilesAfter, Home, Temp, Runtime;
  off_t AudioAtEnd = -1, AudioLater = -1;
  bool GroupGone = false;
};

// Reads what is waiting on `fd` (non-blocking) into `out`; returns whether anything came.
bool Drain(int fd, std::string& out) {
  bool any = false;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    out.append(buf, static_cast<size_t>(n));
    any = true;
  }
}

// What a row runs: the intro, and settings of the test's own environment it changes.  For the
// rows as nobody, copies that nobody can reach.
struct Program {
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Env;
};

// A copy of the intro, and of the leak checker's suppressions that the environment names, in a
// directory that nobody can reach; empty `why` when it can run them there.
Program ForNobody(const TempDir& dir, std::string& why) {
  Program copy{dir / "intro", {}};
  std::error_code failed;
  chmod(dir.Path().c_str(), 0755);
  fs::copy_file(BinaryPath("intro"), copy.Path, failed);
  if (!failed) fs::permissions(copy.Path, fs::perms(0755), failed);
  const char* leaks = std::getenv("LSAN_OPTIONS");
  std::string options = leaks ? leaks : "";
  size_t at = options.find("suppressions=");
  if (!failed && at != std::string::npos) {
    size_t from = at + std::strlen("suppressions="), to = options.find(':', from);
    std::string file = options.substr(from, to == std::string::npos ? to : to - from);
    fs::copy_file(file, dir / "lsan.supp", failed);
    if (!failed) fs::permissions(dir / "lsan.supp", fs::perms(0644), failed);
    options.replace(from, file.size(), dir / "lsan.supp");
    copy.Env.push_back({"LSAN_OPTIONS", options});
  }
  if (failed)
    why = "cannot copy the intro to " + dir.Path() + ": " + failed.message();
  else if (!ExecutableBy(Nobody, copy.Path))
    why = "nobody cannot reach " + copy.Path + " (the temporary directory)";
  return copy;
}

// The directories of one run: the working directory (with the data files) and, outside it,
// the home, temporary, runtime and audio directories and the file standard error goes to.
struct Places {
  TempDir Work, Outside;
  std::string Cwd, Home, Temp, Runtime, Audio;
};

// Makes `places` for `row`; an empty string, or what failed.
std::string MakePlaces(const Row& row, Places& places) {
  std::string problem;
  places.Work.CopyData();
  if (row.AsNobody) chmod(places.Work.Path().c_str(), 0755);
  if (row.Prepare) row.Prepare(places.Work.Path());
  places.Cwd = places.Work.Path();
  if (row.Cwd == Directory::Deleted) {
    places.Cwd = places.Work / "gone";
    fs::create_directory(places.Cwd);
  }
  places.Home = places.Outside / "home";
  places.Temp = places.Outside / "tmp";
  places.Runtime = places.Outside / "run";
  std::string audioDir = places.Outside / "audio";
  places.Audio = audioDir + "/audio.raw";
  for (const std::string& d : {places.Home, places.Temp, places.Runtime, audioDir}) {
    fs::create_directory(d);
    chmod(d.c_str(), 0700);
    if (row.AsNobody && chown(d.c_str(), Nobody, Nobody) != 0) problem = "chown failed";
  }
  chmod(places.Outside.Path().c_str(), 0755);
  return problem;
}

// The program, its arguments and its environment for `row` (standard streams, session and the
// last steps are the caller's).
ChildSetup ChildFor(const Row& row, const Places& places, const Program& intro,
                    const std::string& display) {
  ChildSetup setup;
  setup.Argv = {intro.Path};
  setup.Argv.insert(setup.Argv.end(), row.Args.begin(), row.Args.end());
  for (const char* name :
       {"MIDAS", "DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
        "XDG_DATA_HOME", "XDG_STATE_HOME", "INTRO_PLASMA", "NO_COLOR", "TERM"})
    setup.Env[name] = std::nullopt;
  setup.Env["HOME"] = places.Home;
  setup.Env["TMPDIR"] = places.Temp;
  setup.Env["XDG_RUNTIME_DIR"] = places.Runtime;
  setup.Env["SDL_AUDIODRIVER"] = "disk";
  setup.Env["SDL_DISKAUDIOFILE"] = places.Audio;
  setup.Env["INTRO_VIDEO"] = row.Window ? "window" : row.InTerminal ? "terminal" : "none";
  setup.Env["LC_ALL"] = "C.UTF-8";
  if (row.Window) setup.Env["DISPLAY"] = display;
  if (row.InTerminal) setup.Env["TERM"] = "xterm-256color";
  for (const auto& [name, value] : intro.Env) setup.Env[name] = value;
  for (const auto& [name, value] : row.Env) setup.Env[name] = value;
  return setup;
}

// A run under way: the child, its terminal's master side (-1 once hung up) and its pipe.
struct Running {
  pid_t Pid = -1;
  int Master = -1;
  int Pipe = -1;
  Clock::time_point Start;
  VirtualDisplay* OwnDisplay = nullptr;
  std::string Display;
};

// Takes `step` now; false when it must be tried again at the next round (no window yet).
bool TakeStep(const Step& step, Running& run, Outcome& result) {
  switch (step.What) {
  case Act::Type:
    if (write(run.Master, step.Bytes.data(), step.Bytes.size()) < 0)
      result.Problem = "typing failed";
    break;
  case Act::Signal:
    kill(run.Pid, step.Signal);
    break;
  case Act::HangUp:
    Drain(run.Master, result.Terminal);
    close(run.Master);
    run.Master = -1;
    break;
  case Act::KillDisplay:
    run.OwnDisplay->Kill();
    break;
  case Act::CloseWindow:
  case Act::DestroyWindow:
    if (!CloseWindowOf(run.Display, run.Pid, step.What == Act::DestroyWindow)) {
      // The window is not up yet: again at the next round, for a while.
      if (Clock::now() < run.Start + std::chrono::milliseconds(step.AtMs) + Scaled(5s))
        return false;
      result.Problem = "no window to close";
    }
    break;
  }
  return true;
}

// Steps, output and the end, until the end or a generous deadline; whether it ended.
bool Drive(const Row& row, Running& run, Outcome& result) {
  auto deadline = run.Start + Scaled(row.WholeShow ? 120s : 30s);
  size_t next = 0;
  result.LastEvent = run.Start;
  for (;;) {
    while (next < row.Steps.size() &&
           Clock::now() >= run.Start + std::chrono::milliseconds(row.Steps[next].AtMs)) {
      if (!TakeStep(row.Steps[next], run, result)) break;
      result.LastEvent = Clock::now();
      ++next;
    }
    pollfd fds[2] = {{run.Pipe, POLLIN, 0}, {run.Master, POLLIN, 0}};
    poll(fds, run.Master >= 0 ? 2 : 1, 10);
    if (Drain(run.Pipe, result.Stdout)) result.LastEvent = Clock::now();
    if (run.Master >= 0 && Drain(run.Master, result.Terminal)) result.LastEvent = Clock::now();
    if (waitpid(run.Pid, &result.WaitStatus, WNOHANG) == run.Pid) {
      result.End = Clock::now();
      return true;
    }
    if (Clock::now() > deadline) {
      kill(-run.Pid, SIGKILL);
      waitpid(run.Pid, &result.WaitStatus, 0);
      result.Problem = "still running at the deadline";
      return false;
    }
  }
}

// What the terminal holds after the run: its modes, and the input still waiting for the shell.
void ReadTerminalAfter(int slave, Outcome& result) {
  if (tcgetattr(slave, &result.After) != 0) return;
  result.HaveAfter = true;
  termios raw = result.After;
  raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &raw);
  char buf[256];
  ssize_t n = read(slave, buf, sizeof buf);
  if (n > 0) result.Pending.assign(buf, static_cast<size_t>(n));
}

// What the run left in its places.
void ReadPlacesAfter(const Row& row, const Places& places, Outcome& result) {
  result.AudioAtEnd = FileSize(places.Audio);
  std::this_thread::sleep_for(300ms);
  result.AudioLater = FileSize(places.Audio);
  result.Stderr = ReadText(places.Outside / "stderr");
  result.FilesAfter = ListTree(places.Work.Path());
  if (row.Cwd == Directory::Deleted)
    std::erase_if(result.FilesBefore,
                  [&](const std::string& e) { return e.rfind(places.Cwd + " ", 0) == 0; });
  result.Home = ListTree(places.Home);
  result.Temp = ListTree(places.Temp);
  result.Runtime = ListTree(places.Runtime);
}

Outcome RunRow(const Row& row, std::string display, const Program& intro) {
  Outcome result;
  TempDir ownLogs;
  std::unique_ptr<VirtualDisplay> own;
  if (row.OwnDisplay) {
    own = std::make_unique<VirtualDisplay>(FindProgram("Xvfb"), ownLogs.Path());
    display = own->Display();
    if (display.empty()) {
      result.Problem = "no display of its own";
      return result;
    }
  }
  Places places;
  result.Problem = MakePlaces(row, places);
  int errFd =
      open((places.Outside / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Everything the child needs, made before it exists: after fork it may only make system
  // calls (the other rows run on other threads).
  ChildSetup setup = ChildFor(row, places, intro, display);
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = TextRows;
  size.ws_col = TextColumns;
  int out[2];
  if (errFd < 0 || openpty(&master, &slave, nullptr, nullptr, &size) != 0 ||
      pipe2(out, O_CLOEXEC) != 0) {
    result.Problem = "no pseudo-terminal or pipe";
    return result;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  tcgetattr(slave, &result.Before);
  result.FilesBefore = ListTree(places.Work.Path());
  const bool deleted = row.Cwd == Directory::Deleted;
  const bool nobody = row.AsNobody;
  const char* dir = places.Cwd.c_str();
  const rlimit addressSpace{row.AddressSpace, row.AddressSpace};
  setup.In = slave;
  setup.Out = row.Output == Out::Terminal ? slave : out[1];
  setup.Err = errFd;
  setup.NewSession = true;
  setup.ControllingTerminal = slave;
  setup.BeforeExec = [&] {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (addressSpace.rlim_cur != 0) setrlimit(RLIMIT_AS, &addressSpace);
    if (chdir(dir) != 0) return false;
    if (deleted && rmdir(dir) != 0) return false;
    return !nobody || (setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 && setuid(Nobody) == 0);
  };
  Running run{-1, master, out[0], Clock::now(), own.get(), display};
  run.Pid = StartChild(setup);
  close(out[1]);
  close(errFd);
  if (run.Pid < 0) {
    result.Problem = "fork failed";
    return result;
  }
  bool ended = Drive(row, run, result);
  // Output that came after the round's drain came in the last round, before the end (on a busy
  // machine the program may write and exit between the two).
  bool late = Drain(run.Pipe, result.Stdout);
  if (run.Master >= 0) late = Drain(run.Master, result.Terminal) || late;
  if (late && ended) result.LastEvent = result.End;
  result.GroupGone = kill(-run.Pid, 0) != 0 && errno == ESRCH;
  close(run.Pipe);
  if (run.Master >= 0) {
    ReadTerminalAfter(slave, result);
    close(run.Master);
  }
  close(slave);
  ReadPlacesAfter(row, places, result);
  return result;
}

// The text of each row of the text screen that intro-capture leaves with `options`, as the
// terminal shows it.
std::vector<std::string> CaptureScreen(const std::vector<std::string>& options) {
  TempDir dir;
  dir.CopyData();
  std::vector<std::string> all = options;
  all.insert(all.end(), {"--out", dir / "out"});
  RunCapture(dir.Path(), all, {{"MIDAS", std::nullopt}});
  VgaDump dump = VgaDump::Load(dir / "out/exit.vga");
  std::vector<std::string> rows;
  if (dump.Bytes.size() != StateDump::Size) return rows;
  for (int row = 0; row < 25; ++row) {
    std::string text;
    int length = 80;
    while (length > 0 && dump.Character(length - 1, row) == ' ') --length;
    for (int column = 0; column < length; ++column)
      AppendCp437AsUtf8(text, dump.Character(column, row));
    rows.push_back(text);
  }
  return rows;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

void CheckRow(const Row& row, const Outcome& run, const std::vector<std::string>& endScreen,
              const std::vector<std::string>& breakScreen) {
  SCOPED_TRACE(row.Name);
  ASSERT_EQ(run.Problem, "") << "stderr: " << run.Stderr;
  if (row.BySignal) {
    EXPECT_TRUE(WIFSIGNALED(run.WaitStatus) && WTERMSIG(run.WaitStatus) == row.Code)
        << Describe(run.WaitStatus) << "; stderr: " << run.Stderr;
  } else {
    EXPECT_TRUE(WIFEXITED(run.WaitStatus) && WEXITSTATUS(run.WaitStatus) == row.Code)
        << Describe(run.WaitStatus) << "; stderr: " << run.Stderr;
  }
  std::string stdoutWanted = row.Stdout;
  if (row.PlainStdout != Plain::Nothing) {
    const std::vector<std::string>& rows =
        row.PlainStdout == Plain::Break ? breakScreen : endScreen;
    size_t last = rows.size();
    while (last > 0 && rows[last - 1].empty()) --last;
    for (size_t r = 0; r < last; ++r) stdoutWanted += rows[r] + "\n";
  }
  EXPECT_EQ(run.Stdout, stdoutWanted);
  if (row.StderrLine.empty()) {
    EXPECT_EQ(run.Stderr, "");
  } else {
    EXPECT_EQ(run.Stderr.rfind(row.StderrLine, 0), 0u) << run.Stderr;
    EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "one line: " << run.Stderr;
  }

  // The terminal: what is on it, and that colours and cursor are as the shell wants them.
  TerminalScreen screen;
  screen.Feed(run.Terminal);
  std::vector<std::string> expected(25), shown;
  int cursorRow = 0;
  switch (row.Terminal) {
  case Left::Nothing:
    EXPECT_EQ(run.Terminal, "");
    break;
  case Left::Report:
    expected[0] = row.ReportLine;
    cursorRow = 1;
    break;
  case Left::EndScreen:
    expected = endScreen;
    cursorRow = 22;
    break;
  case Left::Break:
    expected = breakScreen;
    cursorRow = 2;
    break;
  case Left::Given: {
    const std::string enter = "\x1b[?1049h", leave = "\x1b[?25h\x1b[?1049l";
    size_t left = run.Terminal.rfind(leave);
    EXPECT_EQ(run.Terminal.find(enter), 0u) << "the picture not in the alternate screen";
    ASSERT_NE(left, std::string::npos) << "the alternate screen not left";
    TerminalScreen main;
    main.Feed(run.Terminal.substr(left + leave.size()));
    EXPECT_EQ(main.Row(0), row.ReportLine);
    EXPECT_EQ(main.CursorRow, 1);
    EXPECT_EQ(main.CursorColumn, 0);
    break;
  }
  }
  if (row.Terminal != Left::Nothing && row.Terminal != Left::Given) {
    for (int r = 0; r < 25; ++r) shown.push_back(screen.Row(r));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(screen.CursorRow, cursorRow);
    EXPECT_EQ(screen.CursorColumn, 0);
    EXPECT_EQ(screen.Scrolled, 0);
    EXPECT_TRUE(screen.Style.IsDefault()) << "colours not reset at the end";
    EXPECT_TRUE(screen.CursorVisible);
    EXPECT_EQ(screen.Unknown, 0);
  }
  if (row.Steps.empty() || row.Steps[0].What != Act::HangUp) {
    ASSERT_TRUE(run.HaveAfter);
    EXPECT_TRUE(SameModes(run.After, run.Before)) << "terminal modes not restored";
    EXPECT_TRUE(run.After.c_lflag & ECHO);
    EXPECT_TRUE(run.After.c_lflag & ICANON);
    EXPECT_EQ(run.Pending, row.PendingInput) << "input left for the shell";
  }

  // Gone promptly, all of it.
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(run.End - run.LastEvent);
  EXPECT_LE(after.count(), GoneWithin.count()) << "ms from the end (last output or step) to exit";
  EXPECT_TRUE(run.GroupGone) << "a process of the run is still there";
  switch (row.Audio) {
  case Sound::Maybe:
    break;
  case Sound::Never:
    EXPECT_EQ(run.AudioAtEnd, -1) << "the sound device was opened";
    break;
  case Sound::Opened:
    EXPECT_GE(run.AudioAtEnd, 0) << "the sound device was never opened";
    break;
  case Sound::Played:
    EXPECT_GE(run.AudioAtEnd, 44100 * 4 / 2) << "not half a second of sound";
    break;
  }
  EXPECT_EQ(run.AudioLater, run.AudioAtEnd) << "sound goes on after the end";

  // Nothing written anywhere.
  EXPECT_EQ(run.FilesAfter, run.FilesBefore);
  EXPECT_EQ(run.Home, Listing{});
  EXPECT_EQ(run.Temp, Listing{});
  EXPECT_EQ(run.Runtime, Listing{});
}

void RunTable(bool wholeShow) {
  std::vector<Row> rows;
  for (Row& row : ExitPaths())
    if (row.WholeShow == wholeShow) rows.push_back(std::move(row));
  const bool root = geteuid() == 0;
  std::string xvfb = FindProgram("Xvfb");
  std::vector<std::string> skipped;
  // The rows as nobody run a copy of the intro in a directory of their own, since nobody may
  // not reach the build (a checkout under a private home, say).
  TempDir forNobody;
  Program intro{BinaryPath("intro"), {}}, nobodysIntro;
  std::string nobodyCannot;
  if (root && std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.AsNobody; }))
    nobodysIntro = ForNobody(forNobody, nobodyCannot);
  std::erase_if(rows, [&](const Row& row) {
    std::string why;
    if (row.AsNobody && !root)
      why = "needs root, to run as nobody";
    else if (row.AsNobody && !nobodyCannot.empty())
      why = nobodyCannot;
    else if (row.Window && (xvfb.empty() || !HaveXlib))
      why = "needs Xvfb and Xlib";
    if (!why.empty()) skipped.push_back(row.Name + ": " + why);
    return !why.empty();
  });
  for (const std::string& line : skipped) std::printf("skipped %s\n", line.c_str());

  std::vector<std::string> endScreen = CaptureScreen({"--key", "0"});
  std::vector<std::string> breakScreen = CaptureScreen({"--break", "1000"});
  ASSERT_EQ(endScreen.size(), 25u);
  ASSERT_EQ(breakScreen.size(), 25u);
  ASSERT_EQ(breakScreen[1].rfind("^C", 0), 0u);

  TempDir logs;
  std::unique_ptr<VirtualDisplay> display;
  if (std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.Window; })) {
    display = std::make_unique<VirtualDisplay>(xvfb, logs.Path());
    ASSERT_FALSE(display->Display().empty()) << ReadText(logs / "xvfb.err");
  }
  std::vector<Outcome> outcomes(rows.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < rows.size(); ++i)
    threads.emplace_back([&, i] {
      outcomes[i] = RunRow(rows[i], display ? display->Display() : "",
                           rows[i].AsNobody ? nobodysIntro : intro);
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Outcome& run = outcomes[i];
    std::printf(
        "%-42s %-18s gone %3lld ms after its end, %5.1f s of sound\n", rows[i].Name.c_str(),
        Describe(run.WaitStatus).c_str(),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(run.End - run.LastEvent).count()),
        std::max<off_t>(run.AudioAtEnd, 0) / (44100.0 * 4));
    CheckRow(rows[i], run, endScreen, breakScreen);
  }
}

TEST(ExitPaths, EveryWayOutBeforeTheEnd) {
  RunTable(false);
}

TEST(ExitPaths, TheWholeShowEndingNormallyOrWithABreak) {
  if (!WholeShowWanted()) GTEST_SKIP() << "about 70 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  RunTable(true);
}

} // namespace
