#include "hosts/terminal/terminal_display.h"

#include "hosts/common/process_signals.h"
#include "hosts/common/terminal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the terminal has to answer the queries (a terminal over a slow link may miss it,
// and is then taken for one that does not know them).
constexpr int AnswerTimeoutMs = 300;
// How long the last frame may take to reach the terminal once the run has ended.
constexpr auto DrainLimit = std::chrono::milliseconds(500);

const char EnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// Ends any picture cut short (ST), then colours, updates, cursor and the main screen back.
const char LeaveScreen[] = "\x1b\\\x1b[0m\x1b[?2026l\x1b[?25h\x1b[?1049l";

std::atomic<bool> ScreenTaken{false};
// While the screen is taken, standard error goes to a file of its own (what is written to the
// alternate screen is gone when it is left); this is the terminal's descriptor meanwhile.
std::atomic<int> SavedStderr{-1};
std::atomic<bool> Resized{false};

void WriteFully(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Safe in a signal handler and more than once.
void GiveScreenBack() {
  if (!ScreenTaken.exchange(false)) return;
  int saved = errno;
  WriteFully(STDOUT_FILENO, LeaveScreen, sizeof LeaveScreen - 1);
  int terminal = SavedStderr.load();
  if (terminal >= 0) ::dup2(terminal, STDERR_FILENO);
  errno = saved;
}

// Standard error, when it is the terminal, into a file of its own until GiveScreenBack.
// Returns that file, or -1.
int HoldStderr() {
  if (!::isatty(STDERR_FILENO)) return -1;
  int held = ::memfd_create("intro-stderr", MFD_CLOEXEC);
  int terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (held < 0 || terminal < 0 || ::dup2(held, STDERR_FILENO) < 0) {
    if (held >= 0) ::close(held);
    if (terminal >= 0) ::close(terminal);
    return -1;
  }
  SavedStderr.store(terminal);
  return held;
}

// What was held of standard error, written to it (the terminal again).
void ReleaseStderr(int held) {
  if (held < 0) return;
  char buffer[4096];
  ssize_t n;
  ::lseek(held, 0, SEEK_SET);
  while ((n = ::read(held, buffer, sizeof buffer)) > 0)
    WriteFully(STDERR_FILENO, buffer, static_cast<size_t>(n));
  ::close(held);
  int terminal = SavedStderr.exchange(-1);
  if (terminal >= 0) ::close(terminal);
}

void OnResize(int) {
  Resized.store(true);
}

const char* Env(const char* name) {
  return std::getenv(name);
}

} // namespace

bool TerminalCanShowPicture(std::string& why) {
  if (!::isatty(STDOUT_FILENO)) {
    why = "standard output is not a terminal";
    return false;
  }
  const char* term = Env("TERM");
  if (!term || !*term) {
    why = "TERM is not set";
    return false;
  }
  if (std::strcmp(term, "dumb") == 0) {
    why = "the terminal is dumb (TERM=dumb)";
    return false;
  }
  return true;
}

TerminalDisplay::~TerminalDisplay() {
  Close();
}

bool TerminalDisplay::Open(const char* forced, std::string& error) {
  TerminalGraphics wanted{};
  bool force = forced && *forced;
  if (force && !ParseTerminalGraphics(forced, wanted)) {
    error = std::string("INTRO_TERMINAL is \"") + forced +
            "\"; it takes kitty, sixels, symbols, 256 or 16";
    return false;
  }
  if (!TerminalCanShowPicture(error)) return false;
  if (::tcgetpgrp(STDOUT_FILENO) != ::getpgrp()) {
    error = "the terminal belongs to another job (the show runs in the background)";
    return false;
  }
  // A descriptor of our own, so that its non-blocking writes leave the shell's alone.
  const char* name = ::ttyname(STDOUT_FILENO);
  Out = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (Out < 0) Out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3); // writes that may block
  if (Out < 0) {
    error = std::string("cannot write to the terminal: ") + std::strerror(errno);
    return false;
  }

  // The keyboard: standard input when it is a terminal (non-canonical, no echo).
  HaveInput = StartTerminalKeyboard();
  HeldStderr = HoldStderr();
  ScreenTaken.store(true);
  SetTerminalScreenRestore(GiveScreenBack);
  WriteFully(STDOUT_FILENO, EnterScreen, sizeof EnterScreen - 1);

  const char* term = Env("TERM");
  if (HaveInput && std::strcmp(term, "linux") != 0) {
    // The console knows none of the graphics queries and would show them as text.
    Answers = AskTerminal(STDIN_FILENO, STDOUT_FILENO, AnswerTimeoutMs, InputBytes);
  }
  TerminalEnvironment env{term, Env("COLORTERM"), Env("KITTY_WINDOW_ID"), Env("TERM_PROGRAM"),
                          Env("TMUX")};
  Chosen = force ? wanted : ChooseTerminalGraphics(env, Answers);
  // Terminals that do not know the synchronized-update mode ignore it, but some of those that
  // do not answer the query show its sequences; so only where it was acknowledged.
  Painter = std::make_unique<TerminalPainter>(Chosen, Answers.Synchronized);
  Painter->Resize(MeasureTerminal());

  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);

  Abandon.store(false);
  Stop = false;
  WriterThread = std::thread([this] { Writer(); });
  IsOpen = true;
  return true;
}

TerminalSize TerminalDisplay::MeasureTerminal() const {
  TerminalSize size;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.Columns = ws.ws_col;
    size.Rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
      size.CellWidth = ws.ws_xpixel / ws.ws_col;
      size.CellHeight = ws.ws_ypixel / ws.ws_row;
    }
  }
  if (size.CellWidth <= 0 || size.CellHeight <= 0) {
    size.CellWidth = Answers.CellWidth;
    size.CellHeight = Answers.CellHeight;
  }
  return size;
}

bool TerminalDisplay::NeedsRedraw() const {
  return Resized.load() || Repaint;
}

bool TerminalDisplay::Refresh(uint64_t showMs) {
  if (!IsOpen) return false;
  bool resized = Resized.exchange(false);
  {
    std::lock_guard<std::mutex> hold(WriteLock);
    if (Busy) {
      // The terminal has not taken the last frame yet: this one is dropped, and the next
      // refresh paints whatever the display holds then.
      if (resized) Resized.store(true);
      Dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  }
  if (resized) {
    Painter->Resize(MeasureTerminal());
    Repaint = true;
  }
  uint64_t changes = ShownDisplay().ChangeCount();
  TextLook look = BlinkPhaseAt(showMs);
  int phase = (look.BlinkOn ? 0 : 2) + (look.CursorOn ? 0 : 1);
  bool textBlinks = Mode == TextMode && phase != BlinkPhase;
  if (!Repaint && changes == ShownChanges && !textBlinks) return false;
  ShownChanges = changes;
  BlinkPhase = phase;
  Shot.Take(look);
  Mode = Shot.Graphics() ? GraphicsMode : TextMode;
  if (Repaint) Painter->Invalidate();
  Repaint = false;
  Output.clear();
  if (!Shot.Graphics() && Painter->TextFits()) {
    // The text screen as text: sharper than any picture of it, and far fewer bytes.
    Painter->PaintText(Shot.TextCells(), look.BlinkOn, Output);
  } else {
    Pixels.resize(static_cast<size_t>(Shot.Width()) * Shot.Height());
    Shot.Render(Pixels.data());
    Painter->Paint(Pixels.data(), Shot.Width(), Shot.Height(), Output);
  }
  if (Output.empty()) return false;
  {
    std::lock_guard<std::mutex> hold(WriteLock);
    ToWrite.swap(Output);
    Busy = true;
  }
  WriteWake.notify_one();
  Painted.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool TerminalDisplay::WriteOut(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(Out, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      Written.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (Abandon.load()) return false;
      pollfd p{Out, POLLOUT, 0};
      ::poll(&p, 1, 20);
      continue;
    }
    return false; // the terminal is gone
  }
  return true;
}

void TerminalDisplay::Writer() {
  std::unique_lock<std::mutex> hold(WriteLock);
  for (;;) {
    WriteWake.wait(hold, [this] { return Busy || Stop; });
    if (!Busy) return;
    std::string frame;
    frame.swap(ToWrite);
    hold.unlock();
    WriteOut(frame.data(), frame.size());
    hold.lock();
    Busy = false;
    WriteWake.notify_all();
    if (Stop) return;
  }
}

bool TerminalDisplay::KeyPending() {
  std::lock_guard<std::mutex> hold(InputLock);
  if (HaveInput) {
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      char buffer[256];
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      InputBytes.append(buffer, static_cast<size_t>(n));
      if (n < static_cast<ssize_t>(sizeof buffer)) break;
    }
  }
  Keys += TakeKeyPresses(InputBytes);
  return Keys > 0;
}

void TerminalDisplay::DiscardKeys() {
  std::lock_guard<std::mutex> hold(InputLock);
  if (HaveInput) DiscardTerminalKeys();
  InputBytes.clear();
  Keys = 0;
}

bool TerminalDisplay::HoldStdout(const char* text, size_t length) {
  std::lock_guard<std::mutex> hold(HeldLock);
  if (!IsOpen) return false;
  Held.append(text, length);
  return true;
}

void TerminalDisplay::Close() {
  {
    std::lock_guard<std::mutex> hold(HeldLock);
    if (!IsOpen) return;
    IsOpen = false;
  }
  {
    std::unique_lock<std::mutex> hold(WriteLock);
    // The frame under way may finish (the terminal is then left in no picture's middle) ...
    WriteWake.wait_for(hold, DrainLimit, [this] { return !Busy; });
    Stop = true;
  }
  // ... but a terminal that does not take it in time does not hold the end up.
  Abandon.store(true);
  WriteWake.notify_all();
  if (WriterThread.joinable()) WriterThread.join();
  signal(SIGWINCH, SIG_DFL);
  if (Chosen == TerminalGraphics::Kitty) {
    static const char forget[] = "\x1b_Ga=d,q=2\x1b\\"; // the pictures kitty still holds
    WriteFully(STDOUT_FILENO, forget, sizeof forget - 1);
  }
  GiveScreenBack();
  SetTerminalScreenRestore(nullptr);
  ::close(Out);
  Out = -1;
  // What the show wrote meanwhile, in the order a window would have had it: its messages on
  // standard error come before the report on standard output, which is the run's last word.
  ReleaseStderr(HeldStderr);
  HeldStderr = -1;
  std::lock_guard<std::mutex> hold(HeldLock);
  WriteFully(STDOUT_FILENO, Held.data(), Held.size());
  Held.clear();
}

std::unique_ptr<Presenter> OpenTerminalPicture(const char* forced, std::string& error) {
  auto display = std::make_unique<TerminalDisplay>();
  if (!display->Open(forced, error)) return nullptr;
  RestoreTerminalOnCrash();
  return display;
}
