// terminal_probe FILE DIR PROGRAM [ARG...]: started by a terminal emulator in a test, writes to
// FILE (whole, under its name only once complete) the moment (CLOCK_MONOTONIC, nanoseconds),
// its process id and the terminal's size as the kernel has it (columns, rows, pixels across and
// down; the pixels asked of the terminal where the kernel has none, 0 where still unknown), then
// runs PROGRAM in DIR as the same process.  The moment is taken just before PROGRAM runs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The text area's pixels as the terminal answers CSI 14 t (CSI 4 ; height ; width t), for a
// terminal that does not give them to the kernel (VTE); false without an answer within a second.
bool AskPixels(winsize& ws) {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  std::string answer;
  if (::write(STDOUT_FILENO, "\x1b[14t", 5) == 5) {
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      long left =
          1000 - (now.tv_sec - start.tv_sec) * 1000 - (now.tv_nsec - start.tv_nsec) / 1000000;
      pollfd in{STDIN_FILENO, POLLIN, 0};
      char c = 0;
      if (left <= 0 || ::poll(&in, 1, static_cast<int>(left)) <= 0 ||
          ::read(STDIN_FILENO, &c, 1) != 1)
        break;
      answer += c;
      if (c == 't' || answer.size() > 32) break;
    }
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  int height = 0, width = 0;
  if (std::sscanf(answer.c_str(), "\x1b[4;%d;%dt", &height, &width) != 2 || width <= 0 ||
      height <= 0)
    return false;
  ws.ws_xpixel = static_cast<unsigned short>(width);
  ws.ws_ypixel = static_cast<unsigned short>(height);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: terminal_probe FILE DIR PROGRAM [ARG...]\n");
    return 2;
  }
  if (::chdir(argv[2]) != 0) {
    std::fprintf(stderr, "terminal_probe: %s: %s\n", argv[2], std::strerror(errno));
    return 127;
  }
  // Some emulators start their program before they give the kernel their pixels (alacritty)
  // or the size they were asked for, 120x40 in the tests (foot, before the compositor has
  // placed its window): up to two seconds for them, as a user's start would come after the
  // window is up.
  winsize ws{};
  for (int tries = 0; tries < 200; ++tries) {
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 ||
        (ws.ws_xpixel > 0 && ws.ws_ypixel > 0 && ws.ws_col == 120 && ws.ws_row == 40))
      break;
    ::usleep(10000);
  }
  if (ws.ws_xpixel == 0 || ws.ws_ypixel == 0) AskPixels(ws);
  std::string part = std::string(argv[1]) + ".part";
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* out = std::fopen(part.c_str(), "w")) {
    std::fprintf(out, "%lld %d %d %d %d %d\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                 static_cast<int>(::getpid()), ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel);
    if (std::fclose(out) == 0) std::rename(part.c_str(), argv[1]);
  }
  ::execv(argv[3], argv + 3);
  std::fprintf(stderr, "terminal_probe: %s: %s\n", argv[3], std::strerror(errno));
  return 127;
}
