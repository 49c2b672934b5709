// The whole show in a terminal: the intro in tmux at 120x40 with the picture in symbols, in two
// settings (TERM=xterm-256color with INTRO_TERMINAL=symbols, and tmux's own TERM=tmux-256color
// with COLORTERM=truecolor, the form chosen as a user gets it), beside the same show in a window
// on the virtual X display of scripts/bench.sh (DISPLAY), all with the dummy sound driver and a
// key at the closing note.  For each: CPU as a share of one
// core, bytes written to the terminal per second (the terminal only), peak RSS and wall time.
// Goals for the terminal: CPU at most 10 % of a core, at most 1 MB/s, peak RSS at most 40 MB,
// and the window's wall time.
//
//   bench_terminal_show            both runs, the table
//   bench_terminal_show --measure FILE PROGRAM ARG...
//                                  runs PROGRAM and writes its CPU, peak RSS and wall time to FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The closing note comes after about 66 s; a key then ends the show.
constexpr auto KeyAt = 70s;

struct Figures {
  double CpuSeconds = 0, WallSeconds = 0;
  long PeakKb = 0;
  int Code = -1;
  double Bytes = 0;
};

int Measure(const char* file, char** argv) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ofstream(file) << cpu << " " << usage.ru_maxrss << " " << wall << " " << code << "\n";
  return code;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

bool ReadFigures(const std::string& file, Figures& f) {
  std::ifstream in(file);
  return static_cast<bool>(in >> f.CpuSeconds >> f.PeakKb >> f.WallSeconds >> f.Code);
}

// Waits for `file`, pressing `key` every 2 s once the closing note is due.
bool WaitForFigures(const std::string& file, Figures& f, const std::string& key) {
  auto start = Clock::now();
  auto nextKey = start + KeyAt;
  while (Clock::now() - start < 150s) {
    if (ReadFigures(file, f)) return true;
    if (Clock::now() >= nextKey) {
      Shell(key + " >/dev/null 2>&1");
      nextKey += 2s;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void Print(const char* name, const Figures& f, bool bytes) {
  double cpu = 100 * f.CpuSeconds / f.WallSeconds;
  std::printf("%-10s CPU %5.1f %% of a core  ", name, cpu);
  if (bytes)
    std::printf("%8.0f kB/s  ", f.Bytes / f.WallSeconds / 1000);
  else
    std::printf("%8s       ", "-");
  std::printf("peak RSS %5.1f MB  wall %5.1f s  exit %d\n", static_cast<double>(f.PeakKb) / 1024,
              f.WallSeconds, f.Code);
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) return Measure(argv[2], argv + 3);
  std::string self = argv[0][0] == '/' ? argv[0] : std::string(getcwd(nullptr, 0)) + "/" + argv[0];
  std::string intro = std::string(INTRO_BINARY_DIR) + "/intro";
  std::string data = std::string(INTRO_SOURCE_DIR) + "/data";
  char dirTemplate[] = "/tmp/bench_terminal_XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  const char* display = std::getenv("DISPLAY");

  // The terminal: tmux at 120x40; script(1) between the pane and the intro logs every byte the
  // intro writes.
  struct Setting {
    const char* Name;
    const char* Env;
  } settings[] = {
      {"symbols", "TERM=xterm-256color INTRO_TERMINAL=symbols"},
      {"truecolor", "TERM=tmux-256color COLORTERM=truecolor"},
  };
  std::string tmux = "tmux -S " + Quote(dir + "/socket") + " -f /dev/null";
  Figures terminal[2], window;
  bool haveTerminal[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    std::string figures = dir + "/terminal" + std::to_string(i) + ".txt";
    std::string bytes = dir + "/bytes" + std::to_string(i) + ".log";
    std::string measured = Quote(self) + " --measure " + Quote(figures) + " " + Quote(intro);
    std::string run = "cd " + Quote(data) +
                      " && exec env -u DISPLAY -u WAYLAND_DISPLAY -u INTRO_TERMINAL -u COLORTERM " +
                      settings[i].Env + " SDL_AUDIODRIVER=dummy script -q -e --log-out " +
                      Quote(bytes) + " -c " + Quote(measured) + "; sleep 600";
    if (Shell(tmux + " new-session -d -x 120 -y 40 " + Quote(run)) != 0) {
      std::fprintf(stderr, "bench_terminal_show: cannot start tmux\n");
      return 1;
    }
    haveTerminal[i] = WaitForFigures(figures, terminal[i], tmux + " send-keys x");
    Shell(tmux + " kill-server >/dev/null 2>&1");
    std::ifstream log(bytes, std::ios::binary | std::ios::ate);
    terminal[i].Bytes = static_cast<double>(log.tellg());
  }

  // The window, on the display scripts/bench.sh gives.
  bool haveWindow = false;
  if (display && *display) {
    std::string command = "cd " + Quote(data) +
                          " && SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software "
                          "SDL_FRAMEBUFFER_ACCELERATION=0 " +
                          Quote(self) + " --measure " + Quote(dir + "/window.txt") + " " +
                          Quote(intro) + " >/dev/null 2>&1 &";
    Shell(command);
    haveWindow = WaitForFigures(dir + "/window.txt", window,
                                "xdotool search --class intro windowfocus --sync key x");
  }

  std::printf("the whole show, 120x40 terminal in tmux beside a window\n");
  for (int i = 0; i < 2; ++i)
    if (haveTerminal[i]) Print(settings[i].Name, terminal[i], true);
  if (haveWindow) Print("window", window, false);
  for (int i = 0; i < 2; ++i)
    if (haveTerminal[i] && haveWindow)
      std::printf("%s/window: CPU %.2f  peak RSS %.2f  wall %.3f\n", settings[i].Name,
                  (terminal[i].CpuSeconds / terminal[i].WallSeconds) /
                      (window.CpuSeconds / window.WallSeconds),
                  static_cast<double>(terminal[i].PeakKb) / static_cast<double>(window.PeakKb),
                  terminal[i].WallSeconds / window.WallSeconds);
  Shell("rm -rf " + Quote(dir));
  return haveTerminal[0] && haveTerminal[1] ? 0 : 1;
}
