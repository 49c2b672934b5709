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
#include "support/show_support.h"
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto GoneWithin = 2000ms; // the sanitizers' own work at the end
#else
constexpr auto GoneWithin = 1000ms;
#endif

constexpr uid_t Nobody = 65534;

// The show's scenes on the clock from the start of the process (the plasma paced, no key
// pressed): opening 0 to 7.1 s, wipe 7.1 to 8.7 s, plasma 8.7 to 12.8 s, the message script
// to 66.4 s, then the closing note, blinking from about 67.9 s.  The times below sit well
// inside them.
constexpr int InOpening = 3000, InWipe = 7900, InPlasma = 10500, InScript = 30000,
              AtClosingNote = 71000;

// What happens to the run, and when (milliseconds from the start).
enum class Act { Type, Signal, HangUp, CloseWindow, DestroyWindow, KillDisplay };
struct Step {
  int AtMs;
  Act What;
  int Signal = 0;
  std::string Bytes;
};
Step TypeAt(int ms, std::string bytes) {
  return {ms, Act::Type, 0, std::move(bytes)};
}
Step SignalAt(int ms, int signal) {
  return {ms, Act::Signal, signal, {}};
}
Step HangUpAt(int ms) {
  return {ms, Act::HangUp, 0, {}};
}
Step CloseWindowAt(int ms) {
  return {ms, Act::CloseWindow, 0, {}};
}
// The window destroyed by another client (as `xdotool windowclose` does).
Step DestroyWindowAt(int ms) {
  return {ms, Act::DestroyWindow, 0, {}};
}
// The X server gone (the row has a virtual display of its own).
Step KillDisplayAt(int ms) {
  return {ms, Act::KillDisplay, 0, {}};
}

enum class Left {
  Nothing,   // nothing at all written to the terminal
  Report,    // the sound system's one line on row 0, the cursor below it
  EndScreen, // the end screen, the cursor on row 22
  Break,     // the end screen with "^C" on row 1, the cursor on row 2
  Given,     // the picture in the alternate screen, given back with the cursor shown, then
             // ReportLine alone on the main screen, the cursor below it
};
enum class Sound {
  Maybe,  // either way
  Never,  // the sound device was never opened
  Opened, // it was opened (and closed again)
  Played, // the music was heard: at least half a second of it
};
enum class Directory { Data, Deleted };
// What standard output is: a pipe (as for a file or a script) or the terminal itself.
enum class Out { Pipe, Terminal };
// The text screen written to the pipe as plain text.
enum class Plain { Nothing, EndScreen, Break };

struct Row {
  std::string Name = {};
  // Changes to the working directory, which starts with the three data files.
  std::function<void(const std::string& dir)> Prepare = {};
  std::vector<std::pair<std::string, std::string>> Env = {};
  std::vector<std::string> Args = {}; // after the program's name
  std::vector<Step> Steps = {};
  bool Window = false;     // in a window on a virtual X display; otherwise INTRO_VIDEO=none
  bool InTerminal = false; // the picture in the terminal (standard output the terminal)
  bool AsNobody = false;   // as an unprivileged user, so that permissions count
  Directory Cwd = Directory::Data;
  // What must come of it.
  int Code = 0; // exit code, or the signal that ended the process when BySignal
  bool BySignal = false;
  std::string Stdout = {};
  Plain PlainStdout = Plain::Nothing; // after Stdout
  std::string StderrLine = {};        // the one line on stderr begins with this; else nothing
  Out Output = Out::Pipe;
  Left Terminal = Left::Nothing;
  std::string ReportLine = {};
  Sound Audio = Sound::Never;
  std::string PendingInput = {}; // left waiting for the shell
  bool WholeShow = false;
  rlim_t AddressSpace = 0; // a limit on the process's address space (ulimit -v), or 0
  bool OwnDisplay = false; // a virtual display of its own (which a step may kill)
};

// Data-file changes.
std::function<void(const std::string&)> Remove(const std::string& name) {
  return [name](const std::string& dir) { fs::remove(dir + "/" + name); };
}
std::function<void(const std::string&)> MakeDirectory(const std::string& name) {
  return [name](const std::string& dir) {
    fs::remove(dir + "/" + name);
    fs::create_directory(dir + "/" + name);
  };
}
std::function<void(const std::string&)> Truncate(const std::string& name, uintmax_t size) {
  return [name, size](const std::string& dir) { fs::resize_file(dir + "/" + name, size); };
}
std::function<void(const std::string&)> Unreadable(const std::string& name) {
  return [name](const std::string& dir) { chmod((dir + "/" + name).c_str(), 0); };
}
std::function<void(const std::string&)> Garbage(const std::string& name, size_t size) {
  return [name, size](const std::string& dir) {
    WriteBytes(dir + "/" + name, std::vector<uint8_t>(size, 0x5A));
  };
}
std::function<void(const std::string&)> UnreadableDirectory() {
  return [](const std::string& dir) { chmod(dir.c_str(), 0); };
}

std::string RuntimeError(const char* number, const char* at) {
  return std::string("Runtime error ") + number + " at " + at + ".\r\n";
}

std::string OpenFailed(const char* name) {
  return std::string("intro: cannot open the data file ") + name + " in ";
}

std::vector<Row> ExitPaths() {
  std::vector<Row> rows;
  auto add = [&](Row row) { rows.push_back(std::move(row)); };
  // Data files that fail before the music has started (the logo) and after (the palette).
  add({.Name = "missing LOGO.GFX",
       .Prepare = Remove("LOGO.GFX"),
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  // The same message whatever shows the picture, however soon the show fails.
  add({.Name = "missing LOGO.GFX, in a window",
       .Prepare = Remove("LOGO.GFX"),
       .Window = true,
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  add({.Name = "missing LOGO.GFX, in the terminal",
       .Prepare = Remove("LOGO.GFX"),
       .InTerminal = true,
       .Code = 2,
       .StderrLine = OpenFailed("LOGO.GFX"),
       .Output = Out::Terminal,
       .Terminal = Left::Given,
       .ReportLine = "Runtime error 002 at 0000:0243."});
  add({.Name = "missing intro.pal, in a window",
       .Prepare = Remove("intro.pal"),
       .Window = true,
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  add({.Name = "missing intro.pal, in the terminal",
       .Prepare = Remove("intro.pal"),
       .InTerminal = true,
       .Code = 2,
       .StderrLine = OpenFailed("intro.pal"),
       .Output = Out::Terminal,
       .Terminal = Left::Given,
       .ReportLine = "Runtime error 002 at 0000:041D.",
       .Audio = Sound::Opened});
  add({.Name = "LOGO.GFX is a directory",
       .Prepare = MakeDirectory("LOGO.GFX"),
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  add({.Name = "unreadable LOGO.GFX",
       .Prepare = Unreadable("LOGO.GFX"),
       .AsNobody = true,
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  add({.Name = "unreadable working directory",
       .Prepare = UnreadableDirectory(),
       .AsNobody = true,
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  add({.Name = "deleted working directory",
       .Cwd = Directory::Deleted,
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:0243"),
       .StderrLine = OpenFailed("LOGO.GFX")});
  add({.Name = "missing intro.pal",
       .Prepare = Remove("intro.pal"),
       .Code = 2,
       .Stdout = RuntimeError("002", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  add({.Name = "intro.pal of 767 bytes",
       .Prepare = Truncate("intro.pal", 767),
       .Code = 100,
       .Stdout = RuntimeError("100", "0000:0438"),
       .Audio = Sound::Opened});
  add({.Name = "intro.pal is a directory",
       .Prepare = MakeDirectory("intro.pal"),
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  add({.Name = "unreadable intro.pal",
       .Prepare = Unreadable("intro.pal"),
       .AsNobody = true,
       .Code = 5,
       .Stdout = RuntimeError("005", "0000:041D"),
       .StderrLine = OpenFailed("intro.pal"),
       .Audio = Sound::Opened});
  // Sound-system failures: exit code 0 and the report line.
  // On a terminal the report is left there; to a pipe it is plain text.
  auto sound = [&](std::string name, std::string message, Row row) {
    row.Name = std::move(name);
    Row piped = row;
    row.Output = Out::Terminal;
    row.Terminal = Left::Report;
    row.ReportLine = "MIDAS Error: " + message;
    piped.Name = row.Name + ", stdout a pipe";
    piped.Stdout = "MIDAS Error: " + message + "\n";
    add(std::move(row));
    add(std::move(piped));
  };
  sound("missing music.dat", "File does not exist",
        {.Prepare = Remove("music.dat"),
         .StderrLine = OpenFailed("music.dat"),
         .Audio = Sound::Opened});
  sound("music.dat of 1,083 bytes", "Unexpected end of file",
        {.Prepare = Truncate("music.dat", 1083), .Audio = Sound::Opened});
  sound("music.dat of unknown format", "Unknown module format",
        {.Prepare = Garbage("music.dat", 4096), .Audio = Sound::Opened});
  sound("music.dat is a directory", "Access denied",
        {.Prepare = MakeDirectory("music.dat"),
         .StderrLine = OpenFailed("music.dat"),
         .Audio = Sound::Opened});
  sound("unreadable music.dat", "Access denied",
        {.Prepare = Unreadable("music.dat"),
         .AsNobody = true,
         .StderrLine = OpenFailed("music.dat"),
         .Audio = Sound::Opened});
  sound("MIDAS=-s0", "Illegal Sound Device", {.Env = {{"MIDAS", "-s0"}}});
  sound("MIDAS=-x", "Unknown option character", {.Env = {{"MIDAS", "-x"}}});
  sound("MIDAS=-ox", "Invalid output mode character", {.Env = {{"MIDAS", "-ox"}}});
  sound("second argument x", "Invalid command line option", {.Args = {"first", "x"}});
  // Signals that end the program, the terminal hanging up, the window closed.
  add({.Name = "SIGTERM while starting",
       .Steps = {SignalAt(100, SIGTERM)},
       .Code = SIGTERM,
       .BySignal = true,
       .Audio = Sound::Maybe});
  add({.Name = "SIGTERM in the opening",
       .Steps = {SignalAt(InOpening, SIGTERM)},
       .Code = SIGTERM,
       .BySignal = true,
       .Audio = Sound::Played});
  add({.Name = "SIGHUP in the wipe",
       .Steps = {SignalAt(InWipe, SIGHUP)},
       .Code = SIGHUP,
       .BySignal = true,
       .Audio = Sound::Played});
  add({.Name = "SIGQUIT in the plasma",
       .Steps = {SignalAt(InPlasma, SIGQUIT)},
       .Code = SIGQUIT,
       .BySignal = true,
       .Audio = Sound::Played});
  add({.Name = "terminal hung up in the opening",
       .Steps = {HangUpAt(InOpening)},
       .Code = SIGHUP,
       .BySignal = true,
       .Audio = Sound::Played});
  add({.Name = "window closed in the opening",
       .Steps = {CloseWindowAt(InOpening)},
       .Window = true,
       .Code = 255,
       .Audio = Sound::Played});
  // The display lost under the window: the run ends at once, as for a closed window, and says
  // why.
  add({.Name = "window destroyed in the opening",
       .Steps = {DestroyWindowAt(InOpening)},
       .Window = true,
       .Code = 255,
       .StderrLine = "intro: the window was destroyed from outside",
       .Audio = Sound::Played});
  add({.Name = "X server gone in the opening",
       .Steps = {KillDisplayAt(InOpening)},
       .Window = true,
       .Code = 255,
       .StderrLine = "intro: lost the connection to the display",
       .Audio = Sound::Played,
       .OwnDisplay = true});
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A window within 150 MB of address space (the sanitizers' shadow memory alone is more).
  add({.Name = "window within ulimit -v 150000",
       .Steps = {SignalAt(InOpening, SIGTERM)},
       .Window = true,
       .Code = SIGTERM,
       .BySignal = true,
       .Audio = Sound::Played,
       .AddressSpace = 150000 * 1024});
#endif
  // The whole show: the normal end, and a break request in each scene, honoured at the end
  // screen (where it also throws away the keys pending).
  add({.Name = "key at the closing note",
       .Steps = {TypeAt(AtClosingNote, "k")},
       .Output = Out::Terminal,
       .Terminal = Left::EndScreen,
       .Audio = Sound::Played,
       .PendingInput = "k",
       .WholeShow = true});
  add({.Name = "key in the opening",
       .Steps = {TypeAt(InOpening, "k")},
       .Output = Out::Terminal,
       .Terminal = Left::EndScreen,
       .Audio = Sound::Played,
       .PendingInput = "k",
       .WholeShow = true});
  add({.Name = "break in the opening",
       .Steps = {TypeAt(InOpening - 500, "k"), SignalAt(InOpening, SIGINT)},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  add({.Name = "break in the wipe",
       .Steps = {SignalAt(InWipe, SIGINT)},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  add({.Name = "Ctrl+C in the plasma",
       .Steps = {TypeAt(InPlasma, "\x03")},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  add({.Name = "break in the script",
       .Steps = {SignalAt(InScript, SIGINT), TypeAt(InScript + 1000, "k")},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  add({.Name = "break at the closing note",
       .Steps = {SignalAt(AtClosingNote, SIGINT)},
       .Code = 255,
       .Output = Out::Terminal,
       .Terminal = Left::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  // The same ends with standard output a pipe: the text screen comes there as plain text.
  add({.Name = "key at the closing note, stdout a pipe",
       .Steps = {TypeAt(AtClosingNote, "k")},
       .PlainStdout = Plain::EndScreen,
       .Audio = Sound::Played,
       .PendingInput = "k",
       .WholeShow = true});
  add({.Name = "break in the wipe, stdout a pipe",
       .Steps = {SignalAt(InWipe, SIGINT)},
       .Code = 255,
       .PlainStdout = Plain::Break,
       .Audio = Sound::Played,
       .WholeShow = true});
  return rows;
}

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

Outcome RunRow(const Row& row, std::string display) {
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
  TempDir work, outside;
  work.CopyData();
  if (row.AsNobody) chmod(work.Path().c_str(), 0755);
  if (row.Prepare) row.Prepare(work.Path());
  std::string cwd = work.Path();
  if (row.Cwd == Directory::Deleted) {
    cwd = work / "gone";
    fs::create_directory(cwd);
  }
  std::string home = outside / "home", temp = outside / "tmp", runtime = outside / "run",
              audioDir = outside / "audio", audio = audioDir + "/audio.raw";
  for (const std::string& d : {home, temp, runtime, audioDir}) {
    fs::create_directory(d);
    chmod(d.c_str(), 0700);
    if (row.AsNobody && chown(d.c_str(), Nobody, Nobody) != 0) result.Problem = "chown failed";
  }
  chmod(outside.Path().c_str(), 0755);
  int errFd = open((outside / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  // Everything the child needs, made before it exists: after fork it may only make system
  // calls (the other rows run on other threads).
  std::string program = BinaryPath("intro");
  std::vector<std::string> args{program};
  args.insert(args.end(), row.Args.begin(), row.Args.end());
  std::vector<std::pair<std::string, std::string>> set{
      {"HOME", home},
      {"TMPDIR", temp},
      {"XDG_RUNTIME_DIR", runtime},
      {"SDL_AUDIODRIVER", "disk"},
      {"SDL_DISKAUDIOFILE", audio},
      {"INTRO_VIDEO", row.Window       ? "window"
                      : row.InTerminal ? "terminal"
                                       : "none"},
      {"LC_ALL", "C.UTF-8"},
  };
  if (row.Window) set.push_back({"DISPLAY", display});
  if (row.InTerminal) set.push_back({"TERM", "xterm-256color"});
  set.insert(set.end(), row.Env.begin(), row.Env.end());
  const char* unset[] = {"MIDAS",
                         "DISPLAY",
                         "WAYLAND_DISPLAY",
                         "COLORTERM",
                         "XDG_CONFIG_HOME",
                         "XDG_CACHE_HOME",
                         "XDG_DATA_HOME",
                         "XDG_STATE_HOME",
                         "INTRO_PLASMA",
                         "NO_COLOR",
                         "TERM"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool drop =
        std::any_of(std::begin(unset), std::end(unset), [&](const char* u) { return name == u; }) ||
        std::any_of(set.begin(), set.end(), [&](auto& s) { return s.first == name; });
    if (!drop) env.push_back(entry);
  }
  for (auto& [name, value] : set) env.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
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
  result.FilesBefore = ListTree(work.Path());
  const bool deleted = row.Cwd == Directory::Deleted;
  const bool nobody = row.AsNobody;
  const char* dir = cwd.c_str();
  const rlimit addressSpace{row.AddressSpace, row.AddressSpace};

  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(row.Output == Out::Terminal ? slave : out[1], 1);
    dup2(errFd, 2);
    close_range(3, ~0U, 0);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (addressSpace.rlim_cur != 0) setrlimit(RLIMIT_AS, &addressSpace);
    if (chdir(dir) != 0) _exit(126);
    if (deleted && rmdir(dir) != 0) _exit(126);
    if (nobody && (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(errFd);
  if (pid < 0) {
    result.Problem = "fork failed";
    return result;
  }

  // Steps, output and the end, until the end or a generous deadline.
  auto deadline = start + Scaled(row.WholeShow ? 120s : 30s);
  size_t next = 0;
  result.LastEvent = start;
  bool ended = false;
  while (!ended) {
    Clock::time_point now = Clock::now();
    while (next < row.Steps.size() &&
           now >= start + std::chrono::milliseconds(row.Steps[next].AtMs)) {
      const Step& step = row.Steps[next];
      bool closed = false;
      switch (step.What) {
      case Act::Type:
        if (write(master, step.Bytes.data(), step.Bytes.size()) < 0)
          result.Problem = "typing failed";
        break;
      case Act::Signal:
        kill(pid, step.Signal);
        break;
      case Act::HangUp:
        Drain(master, result.Terminal);
        close(master);
        master = -1;
        break;
      case Act::KillDisplay:
        own->Kill();
        break;
      case Act::CloseWindow:
      case Act::DestroyWindow:
        if (!CloseWindowOf(display, pid, step.What == Act::DestroyWindow)) {
          // The window is not up yet: again at the next round.
          if (now < start + std::chrono::milliseconds(step.AtMs) + Scaled(5s)) break;
          result.Problem = "no window to close";
        }
        closed = true;
        break;
      }
      if ((step.What == Act::CloseWindow || step.What == Act::DestroyWindow) && !closed) break;
      result.LastEvent = Clock::now();
      ++next;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
    poll(fds, master >= 0 ? 2 : 1, 10);
    if (Drain(out[0], result.Stdout)) result.LastEvent = Clock::now();
    if (master >= 0 && Drain(master, result.Terminal)) result.LastEvent = Clock::now();
    if (waitpid(pid, &result.WaitStatus, WNOHANG) == pid) {
      result.End = Clock::now();
      ended = true;
    } else if (Clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &result.WaitStatus, 0);
      result.Problem = "still running at the deadline";
      break;
    }
  }
  // Output that came after the round's drain came in the last round, before the end (on a busy
  // machine the program may write and exit between the two).
  bool late = Drain(out[0], result.Stdout);
  if (master >= 0) late = Drain(master, result.Terminal) || late;
  if (late && ended) result.LastEvent = result.End;
  result.GroupGone = kill(-pid, 0) != 0 && errno == ESRCH;
  close(out[0]);

  if (master >= 0 && tcgetattr(slave, &result.After) == 0) {
    result.HaveAfter = true;
    // What is still waiting for the shell.
    termios raw = result.After;
    raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &raw);
    char buf[256];
    ssize_t n = read(slave, buf, sizeof buf);
    if (n > 0) result.Pending.assign(buf, static_cast<size_t>(n));
  }
  if (master >= 0) close(master);
  close(slave);

  result.AudioAtEnd = FileSize(audio);
  std::this_thread::sleep_for(300ms);
  result.AudioLater = FileSize(audio);
  result.Stderr = ReadText(outside / "stderr");
  result.FilesAfter = ListTree(work.Path());
  if (deleted)
    result.FilesBefore.erase(
        std::remove_if(result.FilesBefore.begin(), result.FilesBefore.end(),
                       [&](const std::string& e) { return e.rfind(cwd + " ", 0) == 0; }),
        result.FilesBefore.end());
  result.Home = ListTree(home);
  result.Temp = ListTree(temp);
  result.Runtime = ListTree(runtime);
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
  std::erase_if(rows, [&](const Row& row) {
    bool skip = (row.AsNobody && !root) || (row.Window && (xvfb.empty() || !HaveXlib));
    if (skip) skipped.push_back(row.Name);
    return skip;
  });
  for (const std::string& name : skipped)
    std::printf("skipped (needs %s): %s\n", "root, or Xvfb and Xlib", name.c_str());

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
    threads.emplace_back(
        [&, i] { outcomes[i] = RunRow(rows[i], display ? display->Display() : ""); });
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

bool WholeShowWanted() {
  const char* wanted = std::getenv("INTRO_WHOLE_SHOW_TESTS");
  return wanted && *wanted && std::strcmp(wanted, "0") != 0;
}

TEST(ExitPaths, EveryWayOutBeforeTheEnd) {
  RunTable(false);
}

TEST(ExitPaths, TheWholeShowEndingNormallyOrWithABreak) {
  if (!WholeShowWanted()) GTEST_SKIP() << "about 70 s in real time: set INTRO_WHOLE_SHOW_TESTS=1";
  RunTable(true);
}

} // namespace
