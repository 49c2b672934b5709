#include "hosts/common/terminal.h"

#include "hosts/common/write_all.h"
#include "platform/display_state.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The descriptor of the controlling terminal for writing, or -1.
int OpenControllingTerminal() {
  return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

// Whether this process is in the foreground of the terminal on `fd`: only then does it touch
// the terminal's modes or input, which belong to the shell otherwise.
bool InForeground(int fd) {
  return ::tcgetpgrp(fd) == ::getpgrp();
}

// While one lives, SIGTTOU is blocked on this thread: a process in the background then gets an
// error from a terminal operation instead of being stopped by it (so it can always end).
class HoldTerminalStop {
public:
  HoldTerminalStop() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &stop, &Saved);
  }
  ~HoldTerminalStop() { pthread_sigmask(SIG_SETMASK, &Saved, nullptr); }

private:
  sigset_t Saved;
};

// The terminal keyboard's state; plain globals so that a signal handler can restore them.
struct termios SavedModes;
struct termios KeyboardModes;
std::atomic<bool> ModesSaved{false};
std::atomic<void (*)()> ScreenRestore{nullptr};
// Whether a host took the terminal's screen (the alternate screen) during the run.
std::atomic<bool> ScreenWasTaken{false};
std::atomic<bool> DirectColour{false};

// How long the text screen, and the bell, may take to reach the terminal: one whose reader
// stopped does not hold the end of the run.
constexpr int TextScreenLimitMs = 1000;
constexpr int BellLimitMs = 100;

// Writes to the terminal on standard output by `deadline`, on a descriptor of its own so that
// its non-blocking writes leave the shell's alone; a terminal that does not take it all in time
// gets its colours, cursor and main screen back instead.
void WriteToStdoutTerminal(const std::string& out, const timespec& deadline) {
  const char* name = ::ttyname(STDOUT_FILENO);
  int fd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  const char* restore = ScreenWasTaken.load() ? "\x1b[0m\x1b[?25h\x1b[?1049l" : "\x1b[0m\x1b[?25h";
  HoldTerminalStop hold;
  WriteToTerminalBy(fd >= 0 ? fd : STDOUT_FILENO, out.data(), out.size(), deadline, restore);
  if (fd >= 0) ::close(fd);
}

} // namespace

TerminalColours TerminalColoursFor(const char* colorterm) {
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return TerminalColours::TrueColour;
  return TerminalColours::Standard16;
}

namespace {

// How many cells of each row to write, and the last row with any: up to each row's last
// non-empty cell, or, when the cells are painted, every cell of the rows down to the last one
// that has anything, so the picture keeps the VGA's own background on any terminal's.
int RowLengths(const uint8_t* cells, uint8_t normalAttribute, bool painted, int length[TextRows]) {
  // A cell that looks like empty space: a blank in the start-up colours.
  auto empty = [&](int row, int column) {
    const uint8_t* cell = cells + (row * TextColumns + column) * 2;
    return BlankCharacter(cell[0]) && (!painted || (cell[1] & 0x7F) == (normalAttribute & 0x7F));
  };
  int lastRow = -1;
  for (int row = 0; row < TextRows; ++row) {
    length[row] = TextColumns;
    while (length[row] > 0 && empty(row, length[row] - 1)) --length[row];
    if (length[row] > 0) lastRow = row;
  }
  if (painted)
    for (int row = 0; row <= lastRow; ++row) length[row] = TextColumns;
  return lastRow;
}

// The cursor moved from the start of row `lastRow` to (column, row).
void AppendCursorMove(std::string& out, int lastRow, int column, int row) {
  if (lastRow > row) {
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(lastRow - row));
    out += 'A';
  }
  out += '\r';
  if (column > 0) {
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(column));
    out += 'C';
  }
}

} // namespace

std::string TextScreenAsTerminalOutput(const uint8_t* cells, int cursorColumn, int cursorRow,
                                       uint8_t normalAttribute, TerminalColours colours,
                                       OutputCharset charset) {
  bool painted = colours != TerminalColours::None;
  int length[TextRows];
  int lastRow = std::max(RowLengths(cells, normalAttribute, painted, length), cursorRow);
  constexpr int Unset = -1; // the terminal's own colours
  std::string out = "\r";
  for (int row = 0; row <= lastRow; ++row) {
    if (row > 0) out += "\r\n";
    int style = Unset;
    for (int column = 0; column < length[row]; ++column) {
      const uint8_t* cell = cells + (row * TextColumns + column) * 2;
      int wanted = painted ? cell[1] : Unset;
      if (wanted != style) {
        if (wanted == Unset)
          out += "\x1b[0m";
        else
          AppendTextCellStyle(out, static_cast<uint8_t>(wanted), colours);
        style = wanted;
      }
      AppendCp437(out, cell[0], charset);
    }
    // Back to the terminal's own colours before the line ends, so that nothing else is painted.
    if (style != Unset) out += "\x1b[0m";
  }
  AppendCursorMove(out, lastRow, cursorColumn, cursorRow);
  return out;
}

void SetTerminalDirectColour(bool direct) {
  DirectColour.store(direct);
}

void LeaveTextScreenOnTerminal() {
  DisplayView display = ShownDisplay();
  uint8_t cells[TextScreenSize];
  display.CopyText(cells);
  OutputCharset charset =
      CharsetOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  timespec deadline = DeadlineIn(TextScreenLimitMs);
  if (!::isatty(STDOUT_FILENO)) {
    std::string text = TextScreenAsPlainText(cells, charset);
    WriteAllBy(STDOUT_FILENO, text.data(), text.size(), deadline);
    return;
  }
  const char* term = std::getenv("TERM");
  std::string out;
  if (term && std::strcmp(term, "dumb") == 0) {
    out = TextScreenAsPlainText(cells, charset);
  } else {
    const char* noColour = std::getenv("NO_COLOR");
    TerminalColours colours = noColour && *noColour ? TerminalColours::None
                              : DirectColour.load() ? TerminalColours::TrueColour
                                                    : TerminalColoursFor(std::getenv("COLORTERM"));
    int column = std::min<int>(display.CursorColumn(), TextColumns - 1);
    int row = std::min<int>(display.CursorRow(), TextRows - 1);
    out =
        TextScreenAsTerminalOutput(cells, column, row, display.NormalAttribute(), colours, charset);
  }
  WriteToStdoutTerminal(out, deadline);
}

void RingTerminalBell() {
  int fd = OpenControllingTerminal();
  if (fd < 0) return;
  HoldTerminalStop hold;
  WriteAllBy(fd, "\a", 1, DeadlineIn(BellLimitMs));
  ::close(fd);
}

bool StartTerminalKeyboard() {
  if (!::isatty(STDIN_FILENO) || !InForeground(STDIN_FILENO) ||
      ::tcgetattr(STDIN_FILENO, &SavedModes) != 0)
    return false;
  KeyboardModes = SavedModes;
  KeyboardModes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  KeyboardModes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  KeyboardModes.c_cc[VMIN] = 1;
  KeyboardModes.c_cc[VTIME] = 0;
  ModesSaved.store(true);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &KeyboardModes);
  return true;
}

bool TerminalKeyPending() {
  int waiting = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

void DiscardTerminalKeys() {
  ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void RestoreTerminal() {
  if (void (*restore)() = ScreenRestore.load()) restore();
  if (ModesSaved.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
}

void SetTerminalScreenRestore(void (*restore)()) {
  if (restore) ScreenWasTaken.store(true);
  ScreenRestore.store(restore);
}

void PauseTerminalKeyboard() {
  if (ModesSaved.load()) {
    HoldTerminalStop hold;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
  }
}

void ResumeTerminalKeyboard() {
  if (ModesSaved.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &KeyboardModes);
}
