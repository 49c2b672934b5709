// Recording with intro-capture, as a user runs it, kept to 4 and then to 2 cores, beside
// Debian's ffmpeg encoding the same frames.  Each time is a fraction of the length of the video
// made (the part of the show recorded).  Printed as Markdown on stdout, one section per table;
// progress goes to stderr.
//
// The 1440x1080 MP4 and WebM: the first SHOW_MS of the show (20 s unless
// INTRO_BENCH_SHOW_MS says otherwise).  The reference pictures are the lossless recording of
// the same part; RGB PSNR against it with both inputs re-timed (setpts=N after a 70 fps grid,
// so a picture that stays on screen is compared at every frame).  ffmpeg encodes the frames of
// that recording with x264 `medium` and with libvpx-vp9 `good` / `cpu-used 4` at a few quality
// settings; a candidate's size is compared with the reference's at the same PSNR (log size
// interpolated linearly in PSNR between the two nearest settings).  The lossless MKV: the whole
// show at its native size.  Candidates other than the chosen options are run with
// intro-capture's --encoder (see docs/video.md).
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/child.h"

namespace {

struct Run {
  double Seconds = 0; // wall-clock time
  double PeakMb = 0;  // the process's peak resident memory
  double Mb = 0;      // the file's size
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

// Runs `args` in `work` on `cores` processors, its stdout to /dev/null, its stderr to `errFile`
// (or /dev/null).
Run Execute(const std::string& work, const std::vector<std::string>& args, int cores,
            const std::string& errFile = "/dev/null") {
  Run run;
  std::fflush(stdout); // the child's copy of the buffer would be written twice
  std::fflush(stderr);
  auto start = std::chrono::steady_clock::now();
  ChildSetup setup; // standard input and output: /dev/null
  setup.Argv = args;
  setup.Cwd = work;
  int err = -1; // /dev/null, unless `errFile` names another file
  if (errFile != "/dev/null")
    err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  setup.Err = err;
  setup.BeforeExec = [cores] {
    UseCores(cores);
    return true;
  };
  rusage usage{};
  int status = WaitChild(StartChild(setup), &usage);
  if (err >= 0) close(err);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.Status = status;
  return run;
}

double FileMb(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0;
}

double VideoSeconds(const std::string& path) {
  AVFormatContext* format = nullptr;
  double seconds = 0;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0) {
    avformat_find_stream_info(format, nullptr);
    seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
  }
  return seconds;
}

struct Bench {
  std::string Work;
  std::string ShowMs = "20000";
  bool HaveFfmpeg = false;

  std::vector<std::string> Capture(const std::string& file, const std::string& size,
                                   bool whole) const {
    std::vector<std::string> argv{std::string(INTRO_BINARY_DIR) + "/intro-capture",
                                  "--quiet",
                                  "--video",
                                  file,
                                  "--size",
                                  size};
    if (!whole) argv.insert(argv.end(), {"--until", ShowMs});
    return argv;
  }
  // intro-capture recording `file` with `--encoder options`, the fastest of
  // `repeats` runs on `cores` (the machine is shared).  The file is kept.
  Run Record(const std::string& file, const std::string& size, bool whole,
             const std::string& options, int cores, int repeats) const {
    Run best;
    for (int i = 0; i < repeats; ++i) {
      std::vector<std::string> argv = Capture(file, size, whole);
      if (!options.empty()) argv.insert(argv.end(), {"--encoder", options});
      Run r = Execute(Work, argv, cores);
      // Exit code 124: stopped at the --until time, as asked.
      if (r.Status == 124 && !whole) r.Status = 0;
      if (i == 0 || r.Seconds < best.Seconds) best = r;
    }
    best.Mb = FileMb(Work + "/" + file);
    return best;
  }
  // ffmpeg's encode of the video of `from` into `to` with `codec` (its options after it).
  Run Reference(const std::string& from, const std::string& to,
                const std::vector<std::string>& codec, int cores) const {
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
    Run run = Execute(Work, argv, cores);
    run.Mb = FileMb(Work + "/" + to);
    return run;
  }
  // RGB PSNR of `file` (4:2:0 in BT.709 at TV range, or RGB) against `reference`, both on the
  // 70 fps grid and re-timed; 0 when ffmpeg failed.
  double Psnr(const std::string& file, const std::string& reference) const {
    std::string graph = "[0:v]fps=70,settb=1/70,setpts=N,scale=in_color_matrix=bt709:in_range=tv:"
                        "flags=bicubic+accurate_rnd+full_chroma_int,format=gbrp[a];"
                        "[1:v]fps=70,settb=1/70,setpts=N,format=gbrp[b];[a][b]psnr";
    std::string log = Work + "/psnr.log";
    Execute(Work,
            {"/usr/bin/ffmpeg", "-nostats", "-v", "info", "-i", file, "-i", reference, "-lavfi",
             graph, "-f", "null", "-"},
            4, log);
    std::ifstream in(log);
    std::string line;
    double psnr = 0;
    while (std::getline(in, line))
      if (auto at = line.find("average:");
          at != std::string::npos && line.find("PSNR") != line.npos)
        psnr = std::atof(line.c_str() + at + 8);
    ::unlink(log.c_str());
    return psnr;
  }
};

struct Point {
  double Psnr, Mb;
};

// The reference's size at `psnr`, from its points (log size linear in PSNR between the two
// nearest; beyond them, the nearest two extended).
double SizeAt(std::vector<Point> points, double psnr) {
  std::sort(points.begin(), points.end(), [](Point a, Point b) { return a.Psnr < b.Psnr; });
  if (points.size() < 2 || psnr <= 0) return 0;
  size_t i = 1;
  while (i + 1 < points.size() && points[i].Psnr < psnr) ++i;
  const Point& a = points[i - 1];
  const Point& b = points[i];
  if (b.Psnr - a.Psnr < 1e-6) return a.Mb;
  double t = (psnr - a.Psnr) / (b.Psnr - a.Psnr);
  return std::exp(std::log(a.Mb) + t * (std::log(b.Mb) - std::log(a.Mb)));
}

struct Candidate {
  const char* Name;    // as the table shows it
  const char* Options; // intro-capture --encoder; empty: the chosen options
};

struct Reference {
  const char* Name;
  std::vector<std::string> Codec;
};

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// One lossy format: its candidates and ffmpeg's references, each with size, PSNR and times.
void LossyTable(const Bench& b, const std::string& title, const std::string& ext,
                const std::vector<Candidate>& candidates, const std::vector<Reference>& refs,
                const std::string& refName) {
  const double length = VideoSeconds(b.Work + "/ref.mkv");
  std::vector<Point> points;
  std::vector<std::string> refRows;
  for (const Reference& r : refs) {
    if (!b.HaveFfmpeg) break;
    std::fprintf(stderr, "%s: ffmpeg %s\n", title.c_str(), r.Name);
    std::string out = "r." + ext;
    Run four = b.Reference("ref.mkv", out, r.Codec, 4);
    double psnr = b.Psnr(out, "ref.mkv");
    Run two = b.Reference("ref.mkv", out, r.Codec, 2);
    points.push_back({psnr, four.Mb});
    refRows.push_back("| ffmpeg: " + std::string(r.Name) + " | " + Fixed(four.Mb, 2) + " MB | " +
                      Fixed(psnr, 2) + " dB | 1.00 | " + Fixed(four.Seconds / length, 3) + " | " +
                      Fixed(two.Seconds / length, 3) + " |");
    ::unlink((b.Work + "/" + out).c_str());
  }
  std::printf("| %s, %s s of the show | size | RGB PSNR | size ÷ %s's at that PSNR | time "
              "÷ length, 4 cores | 2 cores |\n|---|---|---|---|---|---|\n",
              title.c_str(), Fixed(length, 1).c_str(), refName.c_str());
  for (const Candidate& c : candidates) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), c.Name);
    std::string file = "c." + ext;
    Run four = b.Record(file, "1440x1080", false, c.Options, 4, 2);
    double psnr = b.HaveFfmpeg ? b.Psnr(file, "ref.mkv") : 0;
    Run two = b.Record(file, "1440x1080", false, c.Options, 2, 1);
    double ref = SizeAt(points, psnr);
    std::printf("| %s | %s MB | %s dB | %s | %s | %s |\n", c.Name, Fixed(four.Mb, 2).c_str(),
                Fixed(psnr, 2).c_str(), ref > 0 ? Fixed(four.Mb / ref, 2).c_str() : "—",
                Fixed(four.Seconds / length, 3).c_str(), Fixed(two.Seconds / length, 3).c_str());
    ::unlink((b.Work + "/" + file).c_str());
  }
  for (const std::string& row : refRows) std::printf("%s\n", row.c_str());
  std::printf("\n");
}

// The chosen options first, then the ones beside them.
std::vector<Candidate> Mp4Candidates() {
  const char* before = "threads=6,x264-params=sync-lookahead=0:rc-lookahead=10,repeats=send";
  return {{"chosen: `veryfast`, `tune animation`, crf 18, 12 threads, 2 lookahead threads, "
           "repeats not sent",
           ""},
          {"the same, crf 17", "crf=17"},
          {"the same, `b-adapt 0`", "x264-params=lookahead-threads=2:b-adapt=0"},
          {"the same, `faster`", "preset=faster"},
          {"the same, `superfast`", "preset=superfast"},
          {"the same, `ultrafast`", "preset=ultrafast"},
          {"the same, 6 threads, no lookahead thread (before, but repeats not sent)",
           "threads=6,x264-params=sync-lookahead=0:rc-lookahead=10"},
          {"before: 6 threads, no lookahead thread, repeats sent", before}};
}

std::vector<Candidate> WebmCandidates() {
  return {
      {"chosen: `realtime`, `cpu-used 6`, crf 30, row-mt, 4 tile columns, repeats not sent", ""},
      {"the same, `cpu-used 5`", "cpu-used=5"},
      {"the same, `cpu-used 7`", "cpu-used=7"},
      {"the same, `cpu-used 8`", "cpu-used=8"},
      {"the same, crf 33", "crf=33"},
      {"before: `cpu-used 8`, repeats sent", "cpu-used=8,repeats=send"}};
}

void Mp4AndWebm(const Bench& b) {
  std::printf(
      "## Video recording: the MP4 and the WebM\n\n"
      "The first %s ms of the show at 1440×1080, recorded by intro-capture (the whole file "
      "with its sound) and, from the frames of its lossless recording of the same part, "
      "by Debian's ffmpeg (video only; its times include decoding the lossless input). "
      "Times are the fastest of two runs on 4 cores and one on 2, as a fraction of the "
      "video's length. RGB PSNR against the lossless recording, both inputs on the 70 fps "
      "grid and re-timed with setpts=N. Goals: the MP4 at most x264 `medium`'s size at "
      "equal PSNR and at least 35.5 dB, the WebM at most libvpx-vp9 `good` / `cpu-used 4`'s "
      "size at equal PSNR, both in at most 1/3 of the length on 4 cores.\n\n",
      b.ShowMs.c_str());
  const std::string yuv = "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p";
  auto x264 = [&](const char* crf) {
    return std::vector<std::string>{"-vf",    yuv,    "-c:v", "libx264", "-preset",
                                    "medium", "-crf", crf,    "-g",      "280"};
  };
  auto vp9 = [&](const char* crf) {
    return std::vector<std::string>{"-vf",  yuv,         "-c:v",    "libvpx-vp9", "-deadline",
                                    "good", "-cpu-used", "4",       "-crf",       crf,
                                    "-b:v", "0",         "-row-mt", "1",          "-tile-columns",
                                    "2",    "-g",        "280"};
  };
  LossyTable(b, "MP4", "mp4", Mp4Candidates(),
             {{"x264 `medium`, crf 18", x264("18")},
              {"x264 `medium`, crf 20", x264("20")},
              {"x264 `medium`, crf 22", x264("22")}},
             "x264 `medium`");
  LossyTable(b, "WebM", "webm", WebmCandidates(),
             {{"libvpx-vp9 `good`, `cpu-used 4`, crf 30", vp9("30")},
              {"libvpx-vp9 `good`, `cpu-used 4`, crf 34", vp9("34")}},
             "libvpx-vp9 `good`");
}

void Lossless(const Bench& b) {
  std::printf(
      "## Video recording: the lossless MKV\n\n"
      "The whole show at its native 320×200, recorded by intro-capture (the whole file with "
      "its FLAC sound), the fastest of two runs on 4 cores and one on 2, as a fraction of "
      "the video's length; beside it Debian's ffmpeg encoding the video of the chosen "
      "recording (its times include decoding it). Goals: at most 1/50 of the length on 4 "
      "cores, at most 40 MB.\n\n"
      "| candidate | file | time ÷ length, 4 cores | 2 cores | peak memory |\n"
      "|---|---|---|---|---|\n");
  const std::vector<Candidate> candidates = {
      {"chosen: libx264rgb qp 0, `ultrafast`, `subme 6`, no B-frames, 6 threads, repeats sent", ""},
      {"the same, 3 threads", "threads=3"},
      {"the same, CABAC", "x264-params=subme=6:bframes=0:cabac=1:sync-lookahead=0:rc-lookahead=5"},
      {"the same, repeats not sent", "repeats=drop"},
      {"`superfast`, `subme 6`",
       "preset=superfast,x264-params=subme=6:sync-lookahead=0:rc-lookahead=5"},
      {"before: `veryfast`, `subme 6`",
       "preset=veryfast,x264-params=subme=6:sync-lookahead=0:rc-lookahead=5"},
      {"`medium`", "preset=medium"}};
  double length = 0;
  for (const Candidate& c : candidates) {
    std::fprintf(stderr, "MKV: %s\n", c.Name);
    Run four = b.Record("c.mkv", "native", true, c.Options, 4, 2);
    Run two = b.Record("c.mkv", "native", true, c.Options, 2, 1);
    if (length == 0) length = VideoSeconds(b.Work + "/c.mkv");
    if (c.Options[0] == 0) ::rename((b.Work + "/c.mkv").c_str(), (b.Work + "/l.mkv").c_str());
    std::printf("| %s | %s MB | %s (1/%s) | %s | %s MB |\n", c.Name, Fixed(four.Mb, 1).c_str(),
                Fixed(four.Seconds / length, 4).c_str(), Fixed(length / four.Seconds, 0).c_str(),
                Fixed(two.Seconds / length, 4).c_str(), Fixed(four.PeakMb, 0).c_str());
  }
  const std::vector<Reference> refs = {
      {"FFV1 level 3, range coder, 4 slices, intra only",
       {"-c:v", "ffv1", "-level", "3", "-coder", "range_def", "-slices", "4", "-g", "1"}},
      {"libx264rgb qp 0, `medium`", {"-c:v", "libx264rgb", "-qp", "0", "-preset", "medium"}},
      {"utvideo", {"-c:v", "utvideo"}}};
  for (const Reference& r : refs) {
    if (!b.HaveFfmpeg) break;
    std::fprintf(stderr, "MKV: ffmpeg %s\n", r.Name);
    Run four = b.Reference("l.mkv", "r.mkv", r.Codec, 4);
    Run two = b.Reference("l.mkv", "r.mkv", r.Codec, 2);
    std::printf("| ffmpeg: %s (video only) | %s MB | %s | %s | %s MB |\n", r.Name,
                Fixed(four.Mb, 1).c_str(), Fixed(four.Seconds / length, 4).c_str(),
                Fixed(two.Seconds / length, 4).c_str(), Fixed(four.PeakMb, 0).c_str());
  }
  ::unlink((b.Work + "/r.mkv").c_str());
  ::unlink((b.Work + "/l.mkv").c_str());
  std::printf("\n");
}

} // namespace

int main() {
  // A working directory of its own with the show's data files.
  char dir[] = "/tmp/intro-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  Bench b;
  b.Work = dir;
  for (const char* name : {"LOGO.GFX", "intro.pal", "music.dat"}) {
    std::string from = std::string(INTRO_SOURCE_DIR) + "/data/" + name;
    std::string to = b.Work + "/" + name;
    if (symlink(from.c_str(), to.c_str()) != 0) return 1;
  }
  if (const char* ms = std::getenv("INTRO_BENCH_SHOW_MS"); ms && std::atoi(ms) > 0) b.ShowMs = ms;
  b.HaveFfmpeg = access("/usr/bin/ffmpeg", X_OK) == 0;
  if (!b.HaveFfmpeg) std::fprintf(stderr, "no /usr/bin/ffmpeg: no references, no PSNR\n");
  std::fprintf(stderr, "the lossless reference\n");
  Execute(b.Work, b.Capture("ref.mkv", "1440x1080", false), 4);
  Mp4AndWebm(b);
  ::unlink((b.Work + "/ref.mkv").c_str());
  Lossless(b);
  for (const char* name : {"LOGO.GFX", "intro.pal", "music.dat"})
    ::unlink((b.Work + "/" + name).c_str());
  ::rmdir(dir);
  return 0;
}
