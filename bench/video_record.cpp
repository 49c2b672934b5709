// Recording the whole show as a video with intro-capture, as a user runs it: the default
// 1440x1080 MP4 and the native lossless MKV.  Each time is given as a fraction of the length
// of the video it made (the show's own length, measured in the same run); goals: the MP4 in at
// most 1/3 of it, the MKV in at most 1/50, and at most 200 MB of memory at the peak.
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
  double Seconds = 0; // wall-clock time of the recording
  double PeakMb = 0;  // the recording process's peak resident memory
  double VideoSeconds = 0;
  int Status = -1;
};

Run Record(const std::string& work, const std::vector<std::string>& options,
           const std::string& file) {
  Run run;
  std::string program = std::string(INTRO_BINARY_DIR) + "/intro-capture";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    std::vector<const char*> argv{program.c_str(), "--quiet", "--video", file.c_str()};
    for (const std::string& o : options) argv.push_back(o.c_str());
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  AVFormatContext* format = nullptr;
  std::string path = work + "/" + file;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0) {
    avformat_find_stream_info(format, nullptr);
    run.VideoSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
  }
  ::unlink(path.c_str());
  return run;
}

bool Report(const char* what, const Run& run, double goal) {
  double ratio = run.VideoSeconds > 0 ? run.Seconds / run.VideoSeconds : 0;
  bool met = run.Status == 0 && ratio > 0 && ratio <= goal && run.PeakMb <= 200;
  std::printf("%-22s %6.2f s for %5.1f s of show: %.4f of its length (goal <= %.4f, 1/%.0f); "
              "peak RSS %.0f MB (goal <= 200)%s\n",
              what, run.Seconds, run.VideoSeconds, ratio, goal, ratio > 0 ? 1 / ratio : 0.0,
              run.PeakMb, met ? "" : "  MISSED");
  return met;
}

} // namespace

int main() {
  // A working directory of its own with the show's data files.
  char dir[] = "/tmp/intro-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string work = dir;
  for (const char* name : {"LOGO.GFX", "intro.pal", "music.dat"}) {
    std::string from = std::string(INTRO_SOURCE_DIR) + "/data/" + name;
    std::string to = work + "/" + name;
    if (symlink(from.c_str(), to.c_str()) != 0) return 1;
  }
  const char* env = std::getenv("INTRO_BENCH_REPEATS");
  int repeats = env ? std::max(1, std::atoi(env)) : 2;
  // The fastest of a few runs: the machine is shared.
  Run mp4, mkv;
  for (int i = 0; i < repeats; ++i) {
    Run a = Record(work, {}, "show.mp4");
    if (i == 0 || a.Seconds < mp4.Seconds) mp4 = a;
    Run b = Record(work, {"--size", "native"}, "show.mkv");
    if (i == 0 || b.Seconds < mkv.Seconds) mkv = b;
  }
  for (const char* name : {"LOGO.GFX", "intro.pal", "music.dat"})
    ::unlink((work + "/" + name).c_str());
  ::rmdir(dir);
  bool ok = Report("1440x1080 MP4", mp4, 1.0 / 3);
  ok = Report("native lossless MKV", mkv, 1.0 / 50) && ok;
  return ok ? 0 : 1;
}
