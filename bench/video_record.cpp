// Recording the whole show as a video with intro-capture, as a user runs it, on 4 and on 2
// cores: the default 1440x1080 MP4 and the native lossless MKV.  Each time is given as a
// fraction of the length of the video it made (the show's own length, measured in the same
// run); goals: the MP4 in at most 1/3 of it, the MKV in at most 1/50, and at most 200 MB of
// memory at the peak.  Beside the MKV, ffmpeg encodes the same frames (decoded from it) as FFV1
// with the settings this program had before, and as libx264rgb lossless at x264's `medium`:
// sizes and times as ratios to the recording's.  Goal: the MKV at most 40 MB.
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/child.h"

namespace {

struct Run {
  double Seconds = 0; // wall-clock time of the recording
  double PeakMb = 0;  // the recording process's peak resident memory
  double VideoSeconds = 0;
  double Mb = 0; // the file's size
  int Status = -1;
};

// Keeps the calling process to the first `cores` processors it may use.
void UseCores(int cores) {
  cpu_set_t allowed, use;
  CPU_ZERO(&use);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &use), ++taken;
  sched_setaffinity(0, sizeof use, &use);
}

// Runs `argv` in `work` on `cores` processors, its stdout and stderr to /dev/null.
Run Execute(const std::string& work, const std::vector<std::string>& args, int cores) {
  Run run;
  std::fflush(stdout); // the child's copy of the buffer would be written twice
  auto start = std::chrono::steady_clock::now();
  ChildSetup setup; // standard input, output and error: /dev/null
  setup.Argv = args;
  setup.Cwd = work;
  setup.BeforeExec = [cores] {
    UseCores(cores);
    return true;
  };
  rusage usage{};
  int status = WaitChild(StartChild(setup), &usage);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.Status = status;
  return run;
}

double FileMb(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0;
}

Run Record(const std::string& work, const std::vector<std::string>& options,
           const std::string& file, int cores, bool keep = false) {
  std::vector<std::string> argv{std::string(INTRO_BINARY_DIR) + "/intro-capture", "--quiet",
                                "--video", file};
  argv.insert(argv.end(), options.begin(), options.end());
  Run run = Execute(work, argv, cores);
  AVFormatContext* format = nullptr;
  std::string path = work + "/" + file;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0) {
    avformat_find_stream_info(format, nullptr);
    run.VideoSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
  }
  run.Mb = FileMb(path);
  if (!keep) ::unlink(path.c_str());
  return run;
}

// ffmpeg's encode of the video of `from` (in `work`) into `to` with `codec` (its options
// after it), on `cores` processors.
Run Reference(const std::string& work, const std::string& from, const std::string& to,
              const std::vector<std::string>& codec, int cores) {
  std::vector<std::string> argv{"/usr/bin/ffmpeg",
                                "-v",
                                "error",
                                "-y",
                                "-threads",
                                std::to_string(cores),
                                "-i",
                                from,
                                "-map",
                                "0:v",
                                "-threads",
                                std::to_string(cores)};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(to);
  Run run = Execute(work, argv, cores);
  run.Mb = FileMb(work + "/" + to);
  ::unlink((work + "/" + to).c_str());
  return run;
}

bool Report(const std::string& what, const Run& run, double goal) {
  double ratio = run.VideoSeconds > 0 ? run.Seconds / run.VideoSeconds : 0;
  bool met = run.Status == 0 && ratio > 0 && ratio <= goal && run.PeakMb <= 200;
  std::printf("%-26s %6.2f s for %5.1f s of show: %.4f of its length (goal <= %.4f, 1/%.0f); "
              "%.1f MB; peak RSS %.0f MB (goal <= 200)%s\n",
              what.c_str(), run.Seconds, run.VideoSeconds, ratio, goal, ratio > 0 ? 1 / ratio : 0.0,
              run.Mb, run.PeakMb, met ? "" : "  MISSED");
  return met;
}

// A reference encode beside the recording `ours`: its size and time as ratios to ours.
void Beside(const std::string& what, const Run& ref, const Run& ours) {
  std::printf("  %-24s %6.2f s, %5.1f MB: the recording is %.2fx its size, %.2fx its time%s\n",
              what.c_str(), ref.Seconds, ref.Mb, ref.Mb > 0 ? ours.Mb / ref.Mb : 0,
              ref.Seconds > 0 ? ours.Seconds / ref.Seconds : 0,
              ref.Status == 0 ? "" : "  (ffmpeg failed)");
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
  bool ok = true;
  for (int cores : {4, 2}) {
    // The fastest of a few runs: the machine is shared.
    Run mp4, mkv;
    for (int i = 0; i < repeats; ++i) {
      Run a = Record(work, {}, "show.mp4", cores);
      if (i == 0 || a.Seconds < mp4.Seconds) mp4 = a;
      Run b = Record(work, {"--size", "native"}, "show.mkv", cores, true);
      if (i == 0 || b.Seconds < mkv.Seconds) mkv = b;
    }
    std::string on = " on " + std::to_string(cores) + " cores";
    ok = Report("1440x1080 MP4" + on, mp4, 1.0 / 3) && ok;
    ok = Report("native lossless MKV" + on, mkv, 1.0 / 50) && ok;
    bool small = mkv.Mb > 0 && mkv.Mb <= 40;
    std::printf("  the MKV: %.1f MB (goal <= 40)%s\n", mkv.Mb, small ? "" : "  MISSED");
    ok = small && ok;
    if (access("/usr/bin/ffmpeg", X_OK) == 0) {
      // The video alone, without the sound, for the encoders' own sizes.
      Run video = Reference(work, "show.mkv", "video.mkv", {"-c:v", "copy"}, cores);
      Run ours = mkv;
      ours.Mb = video.Mb;
      std::printf("  its video alone: %.1f MB\n", video.Mb);
      Beside("FFV1 (as before)",
             Reference(work, "show.mkv", "ffv1.mkv",
                       {"-c:v", "ffv1", "-level", "3", "-coder", "range_def", "-slices", "4",
                        "-slicecrc", "0", "-g", "1"},
                       cores),
             ours);
      Beside("libx264rgb -qp 0 medium",
             Reference(work, "show.mkv", "x264.mkv",
                       {"-c:v", "libx264rgb", "-qp", "0", "-preset", "medium"}, cores),
             ours);
    }
    ::unlink((work + "/show.mkv").c_str());
  }
  for (const char* name : {"LOGO.GFX", "intro.pal", "music.dat"})
    ::unlink((work + "/" + name).c_str());
  ::rmdir(dir);
  return ok ? 0 : 1;
}
