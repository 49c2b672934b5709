// The real intro in real time, as a user runs it: under Xvfb at 1280x960, the whole show with a
// break request at 1 s, measured from outside (wall time, CPU, peak RSS) and from its own
// INTRO_TRACE (exec to the first frame, the show's pace, the waits' lateness, sound underruns).
// Beside it, in the same run, bench_sdl_floor: the least an SDL2 program does to show a 320x200
// frame in that window at 70 Hz.  Goals, with the default settings: whole process <= 1.001 of
// the ideal, show pace <= 1.0005, CPU <= 3 % of a core, peak RSS <= 40 MB, first frame <= 100 ms,
// no underruns.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/markdown.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  std::string Name;
  int Code = -1;
  double WallMs = 0, CpuMs = 0, RssMb = 0;
  // From the trace.
  double ExecMs = 0, FirstPresentMs = -1, TextModeMs = -1, EndMs = -1;
  double WorstLate = 0, MeanLate = 0;
  long Waits = 0, Presents = 0, Underruns = -1;
  std::string WorstWait; // the trace line of the latest wake-up
};

// Standard output is `terminal` when there is one (as a user's terminal: the end screen is left
// there and the window closes at the end), else `log`, as standard error is.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, const Env& env,
            const std::string& log, int terminal = -1) {
  ChildSetup setup;
  setup.Argv = argv;
  setup.Cwd = cwd;
  for (const auto& [name, value] : env) setup.Env[name] = value;
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  setup.Out = terminal >= 0 ? terminal : out;
  setup.Err = out;
  pid_t pid = StartChild(setup);
  if (out >= 0) close(out);
  return pid;
}

void ReadTrace(const std::string& path, Outcome& o) {
  std::ifstream in(path);
  std::string line;
  double lateSum = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ms, op, args;
    std::getline(fields, ms, '\t');
    std::getline(fields, op, '\t');
    std::getline(fields, args);
    double at = std::atof(ms.c_str());
    if (op == "Start") {
      if (auto p = args.find("exec_ms="); p != std::string::npos)
        o.ExecMs = std::atof(args.c_str() + p + 8);
    } else if (op == "Present") {
      if (o.FirstPresentMs < 0) o.FirstPresentMs = at;
      ++o.Presents;
    } else if (op == "WaitMs" || op == "WaitUntil") {
      if (auto p = args.find("late="); p != std::string::npos) {
        double late = std::atof(args.c_str() + p + 5);
        if (late > o.WorstLate) o.WorstWait = line;
        o.WorstLate = std::max(o.WorstLate, late);
        lateSum += late;
        ++o.Waits;
      }
    } else if (op == "SetTextMode") {
      o.TextModeMs = at;
    } else if (op == "Audio") {
      if (auto p = args.find("underruns="); p != std::string::npos)
        o.Underruns = std::atol(args.c_str() + p + 10);
    } else if (op == "Exit") {
      o.EndMs = at;
    }
  }
  if (o.Waits) o.MeanLate = lateSum / static_cast<double>(o.Waits);
}

Outcome Measure(const std::string& name, const std::vector<std::string>& argv,
                const std::string& cwd, Env env, const std::string& work, int breakAtMs) {
  Outcome o;
  o.Name = name;
  std::string trace = work + "/" + std::to_string(std::hash<std::string>{}(name)) + ".trace";
  env.emplace_back("INTRO_TRACE", trace);
  int terminal = -1, user = -1;
  if (openpty(&terminal, &user, nullptr, nullptr, nullptr) != 0) {
    std::perror("bench_realtime: openpty");
    std::exit(1);
  }
  auto start = Clock::now();
  pid_t pid = Spawn(argv, cwd, env, work + "/run.log", user);
  close(user);
  // What the program writes to its terminal is read and dropped, as a terminal shows it.
  std::thread reader([terminal] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(terminal, buf, sizeof buf);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
  });
  if (breakAtMs > 0) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(breakAtMs));
    kill(pid, SIGINT);
  }
  rusage usage{};
  o.Code = WaitChild(pid, &usage);
  o.WallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  reader.join(); // the program's end closed the terminal's other side
  close(terminal);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  o.CpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  o.RssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  ReadTrace(trace, o);
  return o;
}

// Starts Xvfb with a screen of `size`; returns its pid and sets `display`.
pid_t StartXvfb(const std::string& size, std::string& display) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  ChildSetup setup;
  setup.Argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]),
                "-screen",       "0",          size,
                "-nolisten",     "tcp",        "-noreset"};
  setup.KeepFd = ready[1];
  pid_t pid = StartChild(setup);
  close(ready[1]);
  char number[32] = {};
  ssize_t got = read(ready[0], number, sizeof number - 1);
  close(ready[0]);
  if (got <= 0) return -1;
  display = ":" + std::string(number, strcspn(number, "\n"));
  return pid;
}

double IdealEndMs(const std::string& capture, const std::string& data, const std::string& work,
                  double& textMode) {
  std::string trace = work + "/capture.trace";
  pid_t pid = Spawn({capture, "--break", "1000", "--trace", trace}, data, {}, work + "/run.log");
  WaitChild(pid);
  std::ifstream in(trace);
  std::string line;
  double end = 0;
  textMode = 0;
  while (std::getline(in, line)) {
    double at = std::atof(line.c_str());
    end = std::max(end, at);
    if (line.find("\tSetTextMode") != std::string::npos) textMode = at;
  }
  return end;
}

// The table of the runs, the first (the software floor) the reference.
void PrintRuns(const std::vector<Outcome>& runs, double ideal, double idealText, int floorSeconds) {
  const Outcome& reference = runs[0];
  double referenceCpu = reference.CpuMs / reference.WallMs * 100.0;
  std::vector<std::vector<std::string>> rows;
  for (const Outcome& o : runs) {
    bool isFloor = o.Name.starts_with("floor");
    double runIdeal = isFloor ? floorSeconds * 1000.0 : ideal;
    double cpu = o.CpuMs / o.WallMs * 100.0;
    rows.push_back({o.Name, std::to_string(o.Code), Format("%.5f", o.WallMs / runIdeal),
                    !isFloor && o.TextModeMs > 0 ? Format("%.5f", o.TextModeMs / idealText) : "—",
                    Format("%.2f %%", cpu), Ratio(cpu, referenceCpu), Format("%.1f MB", o.RssMb),
                    Ratio(o.RssMb, reference.RssMb), Format("%.1f ms", o.ExecMs + o.FirstPresentMs),
                    Format("%.3f / %.3f ms", o.WorstLate, o.MeanLate),
                    o.Underruns >= 0 ? std::to_string(o.Underruns) : "—"});
  }
  PrintTable({"run", "exit", "wall ÷ ideal", "show pace", "CPU", "CPU ÷ floor", "peak RSS",
              "RSS ÷ floor", "exec → first Present", "worst / mean wait lateness", "underruns"},
             rows);
}

// The goals, with the default settings (runs[2]) and the sound to the disk driver (runs[3]):
// the paragraph's last sentence.
std::string Goals(const std::vector<Outcome>& runs, double ideal, double idealText) {
  const Outcome& show = runs[2];
  const Outcome& sound = runs[3];
  double cpu = show.CpuMs / show.WallMs * 100.0;
  struct Goal {
    const char* What;
    bool Met;
  } goals[] = {
      {"whole process <= 1.001 of the ideal", show.WallMs / ideal <= 1.001},
      {"show pace <= 1.0005", show.TextModeMs > 0 && show.TextModeMs / idealText <= 1.0005},
      {"CPU <= 3 % of a core", cpu <= 3.0},
      {"peak RSS <= 40 MB", show.RssMb <= 40.0},
      {"exec to first frame <= 100 ms",
       show.FirstPresentMs >= 0 && show.ExecMs + show.FirstPresentMs <= 100.0},
      {"no sound underruns", sound.Underruns == 0},
  };
  std::string met, missed;
  for (const Goal& goal : goals) (goal.Met ? met : missed) += std::string(", ") + goal.What;
  if (missed.empty()) return "Goals, with the default settings: " + met.substr(2) + "; all met.";
  return "Goals, with the default settings, missed in this run: " + missed.substr(2) +
         (met.empty() ? "." : "; met: " + met.substr(2) + ".");
}

std::vector<Outcome> MeasureAll(const std::string& display, const std::string& work,
                                const std::string& data, int floorSeconds) {
  fs::path bench = fs::path(fs::read_symlink("/proc/self/exe")).parent_path();
  std::string intro = bench.parent_path() / "intro";
  std::string floor = bench / "bench_sdl_floor";
  Env x{{"DISPLAY", display}};
  Env software = x;
  software.emplace_back("SDL_RENDER_DRIVER", "software");
  software.emplace_back("SDL_FRAMEBUFFER_ACCELERATION", "0");
  Env disk = x;
  disk.emplace_back("SDL_AUDIODRIVER", "disk");
  disk.emplace_back("SDL_DISKAUDIOFILE", "/dev/null");
  std::vector<Outcome> runs;
  runs.push_back(Measure("floor: minimal SDL2, software renderer",
                         {floor, std::to_string(floorSeconds)}, work, software, work, 0));
  runs.push_back(Measure("floor: minimal SDL2, default renderer",
                         {floor, std::to_string(floorSeconds)}, work, x, work, 0));
  runs.push_back(Measure("intro, default settings", {intro}, data, x, work, 1000));
  runs.push_back(Measure("intro, sound to SDL's disk driver", {intro}, data, disk, work, 1000));
  return runs;
}

} // namespace

int main() {
  fs::path bench = fs::path(fs::read_symlink("/proc/self/exe")).parent_path();
  std::string capture = bench.parent_path() / "intro-capture";
  std::string data = std::string(INTRO_SOURCE_DIR) + "/data";
  char work[] = "/tmp/bench-realtime-XXXXXX";
  if (!mkdtemp(work)) {
    std::perror("bench_realtime: mkdtemp");
    return 1;
  }
  std::string display;
  pid_t xvfb = StartXvfb("1280x960x24", display);
  if (xvfb < 0) {
    std::fputs("bench_realtime: Xvfb did not start\n", stderr);
    return 1;
  }
  double idealText = 0;
  double ideal = IdealEndMs(capture, data, work, idealText);
  std::fprintf(stderr, "bench_realtime: ideal %.0f ms, end screen at %.0f ms\n", ideal, idealText);
  const int floorSeconds = 10;
  std::vector<Outcome> runs = MeasureAll(display, work, data, floorSeconds);
  kill(xvfb, SIGTERM);
  WaitChild(xvfb);
  fs::remove_all(work);

  PrintHeading(
      "The window in real time",
      Format("`bench_realtime` runs the real `intro` under Xvfb at 1280x960, the whole show with "
             "a break request at 1 s, and measures it from outside (wall time, CPU, peak RSS) and "
             "from its trace (exec to the first `Present`, the show's pace as the end screen's "
             "`SetTextMode` time over its time on the virtual clock, the waits' lateness, "
             "underruns). The reference, in the same run: `bench_sdl_floor`, the least an SDL2 "
             "program does to show one 320x200 frame scaled to 1280x960 at 70 Hz (%d s). The "
             "ideal is the show's end on the virtual clock, %.0f ms (the floor's: its %d s). %s",
             floorSeconds, ideal, floorSeconds, Goals(runs, ideal, idealText).c_str()));
  PrintRuns(runs, ideal, idealText, floorSeconds);
  for (const Outcome& o : runs)
    if (!o.WorstWait.empty())
      std::fprintf(stderr, "latest wake-up, %s: %s\n", o.Name.c_str(), o.WorstWait.c_str());
  return 0;
}
