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

// Unicode of every code page 437 character as the VGA draws it.
constexpr char16_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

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

} // namespace

TerminalColours TerminalColoursFor(const char* colorterm) {
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return TerminalColours::TrueColour;
  return TerminalColours::Standard16;
}

void AppendCp437AsUtf8(std::string& out, uint8_t c) {
  char16_t u = Cp437[c];
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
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
  if (ModesSaved.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
}

void ResumeTerminalKeyboard() {
  if (ModesSaved.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &KeyboardModes);
}
