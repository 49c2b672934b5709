#include "hosts/terminal/terminal_display.h"

#include "hosts/common/process_signals.h"
#include "hosts/common/signal_handlers.h"
#include "hosts/common/terminal.h"
#include "hosts/common/write_all.h"
#include "platform/exit_codes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the terminal has to answer the queries, unless INTRO_TERMINAL_ANSWER_MS says
// otherwise.  Terminals answer in a few milliseconds, but on a loaded machine they may take
// hundreds; one that misses it gets symbols, and the answers that come later are dropped.
constexpr int AnswerTimeoutMs = 1000;
// After the timeout, answers may still come for this long: meanwhile a sequence under way waits
// for its next byte however long it takes (afterwards, KeySequenceGapMs).
constexpr auto LateAnswers = std::chrono::seconds(5);
// How long the last frame may take to reach the terminal once the run has ended, and then the
// sequences that give the main screen back: within a second of the end in all.
constexpr auto DrainLimit = std::chrono::milliseconds(300);
constexpr int LeaveLimitMs = 300;

const char EnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// Colours, cursor and the main screen back.
#define LEAVE_SCREEN "\x1b[0m\x1b[?25h\x1b[?1049l"
const char LeaveScreen[] = LEAVE_SCREEN;
// The same after a frame cut short: the picture's string ended (ST) and, where frames are
// synchronized updates, the update ended too.  Only then, since a terminal takes either
// out of turn for a fault.
const char LeaveCutFrame[] = "\x1b\\" LEAVE_SCREEN;
const char LeaveCutUpdate[] = "\x1b\\\x1b[?2026l" LEAVE_SCREEN;
#undef LEAVE_SCREEN

// Whether frames are synchronized updates, and whether the last one went out only in part.
std::atomic<bool> FramesSynchronized{false};
std::atomic<bool> FrameCut{false};

std::atomic<bool> ScreenTaken{false};
// The terminal opened for writes that never block (-1: standard output itself).
std::atomic<int> TerminalOut{-1};
// While the screen is taken, standard error goes to a file of its own (what is written to the
// alternate screen is gone when it is left); this is the terminal's descriptor meanwhile.
std::atomic<int> SavedStderr{-1};
std::atomic<bool> Resized{false};
std::atomic<bool> StopAsked{false};

// Writes to the terminal, giving up at `deadline`.  Safe in a signal handler.
void WriteToTerminal(const char* data, size_t length, const timespec& deadline) {
  int out = TerminalOut.load();
  WriteAllBy(out >= 0 ? out : STDOUT_FILENO, data, length, deadline);
}

// The main screen back by `deadline`; from a terminal that stopped reading, what it has not
// taken is discarded so that this still reaches it.  Safe in a signal handler.
void LeaveScreenBy(const timespec& deadline) {
  int out = TerminalOut.load();
  const char* cut = FramesSynchronized.load() ? LeaveCutUpdate : LeaveCutFrame;
  const char* leave = FrameCut.exchange(false) ? cut : LeaveScreen;
  // What a terminal that stopped reading has not taken is discarded, and that may be the end
  // of a frame whatever went out from here: then the frame is taken for cut.
  WriteToTerminalBy(out >= 0 ? out : STDOUT_FILENO, leave, std::strlen(leave), deadline, cut);
}

// The main screen back, written by `deadline`.  Safe in a signal handler and more than once.
void GiveScreenBackBy(const timespec& deadline) {
  if (!ScreenTaken.exchange(false)) return;
  int saved = errno;
  LeaveScreenBy(deadline);
  int terminal = SavedStderr.load();
  if (terminal >= 0) ::dup2(terminal, STDERR_FILENO);
  errno = saved;
}

void GiveScreenBack() {
  GiveScreenBackBy(DeadlineIn(LeaveLimitMs));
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

// What was held of standard error, written to it (the terminal again) by `deadline`.
void ReleaseStderr(int held, const timespec& deadline) {
  if (held < 0) return;
  char buffer[4096];
  ssize_t n;
  ::lseek(held, 0, SEEK_SET);
  while ((n = ::read(held, buffer, sizeof buffer)) > 0)
    if (!WriteAllBy(STDERR_FILENO, buffer, static_cast<size_t>(n), deadline)) break;
  ::close(held);
  int terminal = SavedStderr.exchange(-1);
  if (terminal >= 0) ::close(terminal);
}

void OnResize(int) {
  Resized.store(true);
}

void OnStop(int) {
  StopAsked.store(true);
}

const char* Env(const char* name) {
  return std::getenv(name);
}

// INTRO_TERMINAL_ANSWER_MS when it is a number of milliseconds from 1 to 60000, else the
// default.
int AnswerTimeout() {
  const char* set = Env("INTRO_TERMINAL_ANSWER_MS");
  if (!set || !*set) return AnswerTimeoutMs;
  char* end = nullptr;
  long ms = std::strtol(set, &end, 10);
  return *end == 0 && ms >= 1 && ms <= 60000 ? static_cast<int>(ms) : AnswerTimeoutMs;
}

bool InForeground() {
  return ::tcgetpgrp(STDOUT_FILENO) == ::getpgrp();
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
  if (!OpenTerminalOut(error)) return false;
  TakeScreen();

  const char* term = Env("TERM");
  bool multiplexer = InTerminalMultiplexer(Env("TMUX"), Env("STY"), term);
  int timeout = AnswerTimeout();
  double took = -1;
  // The console knows none of the graphics queries and would show them as text.
  bool asked = HaveInput && std::strcmp(term, "linux") != 0;
  if (asked) took = AskForAnswers(multiplexer, timeout);
  TerminalEnvironment env{term,
                          Env("COLORTERM"),
                          Env("KITTY_WINDOW_ID"),
                          Env("TERM_PROGRAM"),
                          multiplexer ? (Env("TMUX") ? Env("TMUX") : "1") : nullptr,
                          Env("KONSOLE_VERSION")};
  SetTerminalDirectColour(Answers.DirectColour);
  Chosen = force ? wanted : ChooseTerminalGraphics(env, Answers);
  // Terminals that do not know the synchronized-update mode ignore it, but some of those that
  // do not answer the query show its sequences; so only where it was acknowledged.
  Painter = std::make_unique<TerminalPainter>(Chosen, Answers.Synchronized);
  Painter->SendSixelsWhole(IsKonsole(env, Answers));
  FramesSynchronized.store(Answers.Synchronized);
  FrameCut.store(false);
  Painter->Resize(MeasureTerminal());
  Why = WhyThisForm(force ? forced : nullptr, asked, took, timeout, multiplexer);

  InstallSignalHandler(SIGWINCH, OnResize, SA_RESTART);
  StopAsked.store(false);
  // SIGCONT waits while the stop is noted, so that its count comes after it on this thread.
  sigset_t continues;
  sigemptyset(&continues);
  sigaddset(&continues, SIGCONT);
  InstallSignalHandler(SIGTSTP, OnStop, SA_RESTART, &continues);

  Abandon.store(false);
  Stop = false;
  WriterThread = std::thread([this] { Writer(); });
  IsOpen = true;
  return true;
}

bool TerminalDisplay::OpenTerminalOut(std::string& error) {
  // A descriptor of our own, so that its non-blocking writes leave the shell's alone.
  const char* name = ::ttyname(STDOUT_FILENO);
  Out = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (Out < 0) Out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3); // writes that may block
  if (Out < 0) {
    error = std::string("cannot write to the terminal: ") + std::strerror(errno);
    return false;
  }
  TerminalOut.store(Out);
  return true;
}

void TerminalDisplay::TakeScreen() {
  // The keyboard: standard input when it is a terminal (non-canonical, no echo).
  HaveInput = StartTerminalKeyboard();
  HeldStderr = HoldStderr();
  ScreenTaken.store(true);
  SetTerminalScreenRestore(GiveScreenBack);
  WriteToTerminal(EnterScreen, sizeof EnterScreen - 1, DeadlineIn(LeaveLimitMs));
}

double TerminalDisplay::AskForAnswers(bool multiplexer, int timeoutMs) {
  // A multiplexer passes on no kitty query (tmux would take it for the pane's title).
  std::string other;
  double took = -1;
  Answers = AskTerminal(STDIN_FILENO, Out, multiplexer ? MultiplexerQueries : TerminalQueries,
                        timeoutMs, other, &took);
  Reader.ExpectAnswers(!Answers.Answered);
  AnswersDue = std::chrono::steady_clock::now() + LateAnswers;
  LastInput = std::chrono::steady_clock::now();
  Keys += Reader.Take(other);
  return took;
}

std::string TerminalDisplay::WhyThisForm(const char* forced, bool asked, double tookMs,
                                         int timeoutMs, bool multiplexer) const {
  std::string why = TerminalGraphicsName(Painter->Graphics());
  if (forced)
    why += std::string(": INTRO_TERMINAL=") + forced;
  else if (!asked)
    why += ": the terminal was not asked (no keyboard, or the console)";
  else if (Answers.Answered) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", tookMs);
    why += std::string(": answered in ") + ms + " ms" + (Answers.Sixels ? ", sixels" : "") +
           (Answers.Kitty ? ", kitty graphics" : "") +
           (Answers.DirectColour ? ", 24-bit colour" : "") + (Answers.Konsole ? ", konsole" : "");
  } else
    why += ": no answer within " + std::to_string(timeoutMs) + " ms";
  if (Painter->Graphics() != Chosen)
    why += std::string("; ") + TerminalGraphicsName(Chosen) + " would need " +
           Painter->PixelsRefused();
  if (multiplexer) why += "; in a terminal multiplexer";
  return why;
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
  // The terminal's answer where the kernel's figures are missing or not those of a real cell;
  // the painter refuses pixels for figures that are neither.
  if (!PlausibleCell(size.CellWidth, size.CellHeight) &&
      (PlausibleCell(Answers.CellWidth, Answers.CellHeight) || size.CellWidth <= 0 ||
       size.CellHeight <= 0)) {
    size.CellWidth = Answers.CellWidth;
    size.CellHeight = Answers.CellHeight;
  }
  return size;
}

bool TerminalDisplay::NeedsRedraw() const {
  // Not while continued in the background: the refreshes at their usual pace look for the
  // terminal to be ours again.
  return Resized.load() || (Repaint && !Retake) || StopAsked.load() || Quit.load() ||
         (Missed.load() && WriterIdle.load());
}

bool TerminalDisplay::Start(RunControl& run, std::string& error) {
  (void)error;
  Control = &run;
  run.Trace("Picture", Why.c_str());
  return true;
}

bool TerminalDisplay::Refresh(uint64_t showMs) {
  if (!IsOpen) return false;
  {
    // The keyboard is read here too, so that Ctrl+Q is seen however seldom the show asks.
    std::lock_guard<std::mutex> hold(InputLock);
    ReadInput();
  }
  if (Quit.load() && Control) {
    Control->End(RunEnd{ExitBreak, 0, {}});
    return false;
  }
  // The continues counted while no stop was asked for came before any stop.  (Not in OnStop:
  // a SIGCONT sent right after SIGTSTP may have its handler run first.)
  unsigned continues = ContinueCount.load();
  if (!StopAsked.load())
    ContinuesBefore = continues;
  else if (StopAsked.exchange(false))
    Suspend();
  if (Retake) {
    if (!InForeground()) return false; // continued in the background: nothing is drawn
    RetakeScreen();
    Repaint = true;
  }
  bool resized = Resized.exchange(false);
  if (DroppedWhileBusy(resized)) return false;
  if (resized || Repaint) {
    // After a stop the terminal may have another size, and the picture is painted whole.
    if (resized) Painter->Resize(MeasureTerminal());
    Repaint = true;
  }
  if (!PaintFrame(showMs)) return false;
  Handed += Output.size();
  {
    std::lock_guard<std::mutex> hold(WriteLock);
    ToWrite.swap(Output);
    Busy = true;
    WriterIdle.store(false);
  }
  WriteWake.notify_one();
  return true;
}

bool TerminalDisplay::DescribePresent(char* args, size_t size) const {
  std::snprintf(args, size, "%s bytes=%llu", TerminalGraphicsName(Painter->Graphics()),
                static_cast<unsigned long long>(Handed));
  return true;
}

bool TerminalDisplay::DroppedWhileBusy(bool resized) {
  std::lock_guard<std::mutex> hold(WriteLock);
  if (!Busy) return false;
  // The terminal has not taken the last frame yet: this one is dropped, and the next refresh
  // paints whatever the display holds then.
  if (resized) Resized.store(true);
  Missed.store(true);
  return true;
}

bool TerminalDisplay::PaintFrame(uint64_t showMs) {
  Missed.store(false);
  bool changed = Shot.Take(showMs);
  if (!changed && !Repaint) return false;
  Mode = Shot.Graphics() ? GraphicsMode : TextMode;
  if (Repaint) Painter->Invalidate();
  Repaint = false;
  Output.clear();
  Painter->Paint(Shot, Output);
  return !Output.empty();
}

bool TerminalDisplay::WriteOut(const char* data, size_t length) {
  // In slices of 20 ms, so that Abandon is seen soon.
  while (length > 0) {
    uint64_t sent = 0;
    bool done = WriteAllBy(Out, data, length, DeadlineIn(20), &sent);
    data += sent;
    length -= static_cast<size_t>(sent);
    if (done) {
      FrameCut.store(false);
      return true;
    }
    if (sent > 0) FrameCut.store(true);
    if (sent == 0 && ::fcntl(Out, F_GETFL) < 0) return false; // the terminal is gone
    if (Abandon.load()) return false;
  }
  return true;
}

void TerminalDisplay::SettleWriter(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(WriteLock);
  if (WriteWake.wait_for(hold, limit, [this] { return !Busy; })) return;
  // The terminal does not take the frame: the rest of it is dropped.
  Abandon.store(true);
  WriteWake.wait(hold, [this] { return !Busy; });
  Abandon.store(false);
}

void TerminalDisplay::Suspend() {
  SettleWriter(DrainLimit);
  if (ScreenTaken.exchange(false)) LeaveScreenBy(DeadlineIn(LeaveLimitMs));
  PauseTerminalKeyboard();
  // Continued already (SIGTSTP at once followed by SIGCONT): no stop, or nothing would end it.
  if (ContinueCount.load() == ContinuesBefore) ::kill(::getpid(), SIGSTOP);
  // Continued: the terminal is taken again at once when it is ours, else once it is.
  Retake = true;
  if (InForeground()) RetakeScreen();
  Repaint = true;
}

void TerminalDisplay::RetakeScreen() {
  Retake = false;
  ResumeTerminalKeyboard();
  WriteToTerminal(EnterScreen, sizeof EnterScreen - 1, DeadlineIn(LeaveLimitMs));
  ScreenTaken.store(true);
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
    WriterIdle.store(true);
    WriteWake.notify_all();
    // A refresh dropped meanwhile: the main thread paints the display as it is now.
    if (Missed.load()) Waker.Wake();
    if (Stop) return;
  }
}

void TerminalDisplay::ReadInput() {
  if (HaveInput) {
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      char buffer[4096];
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      LastInput = std::chrono::steady_clock::now();
      Keys += Reader.Take(std::string_view(buffer, static_cast<size_t>(n)));
      if (n < static_cast<ssize_t>(sizeof buffer)) break;
    }
  }
  auto now = std::chrono::steady_clock::now();
  if (Reader.ExpectingAnswers() && now >= AnswersDue) Reader.ExpectAnswers(false);
  // A sequence that waited long enough for its next byte is over (an Escape held back is the
  // Escape key after all).
  if (Reader.InSequence() && now - LastInput >= std::chrono::milliseconds(KeySequenceGapMs))
    Keys += Reader.Pause();
  if (Reader.QuitAsked()) Quit.store(true);
}

bool TerminalDisplay::KeyPending() {
  std::lock_guard<std::mutex> hold(InputLock);
  ReadInput();
  return Keys > 0;
}

void TerminalDisplay::DiscardKeys() {
  std::lock_guard<std::mutex> hold(InputLock);
  // What is waiting is read, not flushed: the rest of a late answer may be among it, and the
  // reader must see that answer's start to know its end.
  ReadInput();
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
  // Within a second in all, whatever the terminal's reader does: the frame under way may
  // finish (the terminal is then left in no picture's middle), but a terminal that does not
  // take it in time does not hold the end up.
  SettleWriter(DrainLimit);
  {
    std::lock_guard<std::mutex> hold(WriteLock);
    Stop = true;
  }
  WriteWake.notify_all();
  if (WriterThread.joinable()) WriterThread.join();
  signal(SIGWINCH, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
  timespec deadline = DeadlineIn(LeaveLimitMs);
  if (Chosen == TerminalGraphics::Kitty && ScreenTaken.load()) {
    static const char forget[] = "\x1b_Ga=d,q=2\x1b\\"; // the pictures kitty still holds
    WriteToTerminal(forget, sizeof forget - 1, deadline);
  }
  GiveScreenBackBy(deadline);
  SetTerminalScreenRestore(nullptr);
  // What the show wrote meanwhile, in the order a window would have had it: its messages on
  // standard error come before the report on standard output, which is the run's last word.
  ReleaseStderr(HeldStderr, deadline);
  HeldStderr = -1;
  std::lock_guard<std::mutex> hold(HeldLock);
  WriteAllBy(STDOUT_FILENO, Held.data(), Held.size(), deadline);
  Held.clear();
  TerminalOut.store(-1);
  ::close(Out);
  Out = -1;
}

std::unique_ptr<Presenter> OpenTerminalPicture(const char* forced, std::string& error) {
  auto display = std::make_unique<TerminalDisplay>();
  if (!display->Open(forced, error)) return nullptr;
  RestoreTerminalOnCrash();
  return display;
}
