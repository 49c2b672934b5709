#include "hosts/common/terminal.h"

#include "hosts/common/render.h"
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

// The SGR number of each VGA colour among the eight standard ones (VGA orders blue, green, red;
// the terminal red, green, blue).
constexpr int StandardColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool BlankCharacter(uint8_t c) {
  return c == 0x00 || c == 0x20 || c == 0xFF;
}

void AppendNumber(std::string& out, unsigned n) {
  out += std::to_string(n);
}

void AppendRgb(std::string& out, int colour) {
  uint32_t argb = TextColour(colour);
  AppendNumber(out, (argb >> 16) & 0xFF);
  out += ';';
  AppendNumber(out, (argb >> 8) & 0xFF);
  out += ';';
  AppendNumber(out, argb & 0xFF);
}

// The SGR sequence that sets everything about a cell of attribute `attr`.
void AppendStyle(std::string& out, uint8_t attr, uint8_t normal, TerminalColours colours) {
  out += "\x1b[0";
  if ((attr & 0x7F) != (normal & 0x7F)) {
    int fg = attr & 15;
    int bg = (attr >> 4) & 7;
    if (colours == TerminalColours::TrueColour) {
      out += ";38;2;";
      AppendRgb(out, fg);
      out += ";48;2;";
      AppendRgb(out, bg);
    } else {
      out += ';';
      AppendNumber(out, static_cast<unsigned>((fg < 8 ? 30 : 90) + StandardColour[fg & 7]));
      out += ';';
      AppendNumber(out, static_cast<unsigned>(40 + StandardColour[bg]));
    }
  }
  if (attr & 0x80) out += ";5";
  out += 'm';
}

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

} // namespace

TerminalColours TerminalColoursFor(const char* colorterm) {
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return TerminalColours::TrueColour;
  return TerminalColours::Standard16;
}

std::string TextScreenAsTerminalOutput(const uint8_t* cells, int cursorColumn, int cursorRow,
                                       uint8_t normalAttribute, TerminalColours colours,
                                       OutputCharset charset) {
  auto character = [&](int row, int column) { return cells[(row * TextColumns + column) * 2]; };
  auto attribute = [&](int row, int column) {
    return colours == TerminalColours::None ? normalAttribute
                                            : cells[(row * TextColumns + column) * 2 + 1];
  };
  // A cell that looks like the terminal's own empty space: a blank in the start-up colours.
  auto empty = [&](int row, int column) {
    return BlankCharacter(character(row, column)) &&
           (attribute(row, column) & 0x7F) == (normalAttribute & 0x7F);
  };
  // How many cells of each row to write: up to its last non-empty cell.
  int length[TextRows];
  int lastRow = cursorRow;
  for (int row = 0; row < TextRows; ++row) {
    length[row] = TextColumns;
    while (length[row] > 0 && empty(row, length[row] - 1)) --length[row];
    if (length[row] > 0 && row > lastRow) lastRow = row;
  }

  std::string out = "\r";
  for (int row = 0; row <= lastRow; ++row) {
    if (row > 0) out += "\r\n";
    int style = normalAttribute & 0x7F; // the terminal's own colours
    for (int column = 0; column < length[row]; ++column) {
      uint8_t attr = attribute(row, column);
      int wanted = (attr & 0x7F) == (normalAttribute & 0x7F)
                       ? (normalAttribute & 0x7F) | (attr & 0x80)
                       : attr;
      if (wanted != style) {
        AppendStyle(out, static_cast<uint8_t>(wanted), normalAttribute, colours);
        style = wanted;
      }
      AppendCp437(out, character(row, column), charset);
    }
    // Back to the terminal's own colours before the line ends, so that nothing else is painted.
    if (style != (normalAttribute & 0x7F)) out += "\x1b[0m";
  }
  if (lastRow > cursorRow) {
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(lastRow - cursorRow));
    out += 'A';
  }
  out += '\r';
  if (cursorColumn > 0) {
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(cursorColumn));
    out += 'C';
  }
  return out;
}

void LeaveTextScreenOnTerminal() {
  DisplayView display = ShownDisplay();
  uint8_t cells[TextScreenSize];
  display.CopyText(cells);
  OutputCharset charset =
      CharsetOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  if (!::isatty(STDOUT_FILENO)) {
    std::string text = TextScreenAsPlainText(cells, charset);
    WriteAll(STDOUT_FILENO, text.data(), text.size());
    return;
  }
  const char* term = std::getenv("TERM");
  std::string out;
  if (term && std::strcmp(term, "dumb") == 0) {
    out = TextScreenAsPlainText(cells, charset);
  } else {
    const char* noColour = std::getenv("NO_COLOR");
    TerminalColours colours = noColour && *noColour ? TerminalColours::None
                                                    : TerminalColoursFor(std::getenv("COLORTERM"));
    int column = std::min<int>(display.CursorColumn(), TextColumns - 1);
    int row = std::min<int>(display.CursorRow(), TextRows - 1);
    out =
        TextScreenAsTerminalOutput(cells, column, row, display.NormalAttribute(), colours, charset);
  }
  HoldTerminalStop hold;
  WriteAll(STDOUT_FILENO, out.data(), out.size());
}

void RingTerminalBell() {
  int fd = OpenControllingTerminal();
  if (fd < 0) return;
  HoldTerminalStop hold;
  WriteAll(fd, "\a", 1);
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
