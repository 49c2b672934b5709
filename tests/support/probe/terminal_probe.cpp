// terminal_probe FILE DIR PROGRAM [ARG...]: started by a terminal emulator in a test, writes to
// FILE (whole, under its name only once complete) the moment (CLOCK_MONOTONIC, nanoseconds),
// its process id and the terminal's size as the kernel has it (columns, rows, pixels across and
// down, 0 where unknown), then runs PROGRAM in DIR as the same process.  The moment is taken
// just before PROGRAM runs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: terminal_probe FILE DIR PROGRAM [ARG...]\n");
    return 2;
  }
  if (::chdir(argv[2]) != 0) {
    std::fprintf(stderr, "terminal_probe: %s: %s\n", argv[2], std::strerror(errno));
    return 127;
  }
  // Some emulators (alacritty) start their program before they give the kernel their pixels:
  // up to two seconds for them, as a user's start would come after the window is up.
  winsize ws{};
  for (int tries = 0; tries < 200; ++tries) {
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || (ws.ws_xpixel > 0 && ws.ws_ypixel > 0))
      break;
    ::usleep(10000);
  }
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
