// intro-capture: the show on a virtual clock, for tests, outside checks and recording.
#include "hosts/capture/capture_host.h"
#include "hosts/capture/video_request.h"
#include "platform/show.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: intro-capture [OPTIONS] [-- ARG...]\n"
    "  --out DIR             directory for the files below (created if missing)\n"
    "  --dump-at MS[,MS...]  the state at virtual time MS as DIR/MS.vga and DIR/MS.png\n"
    "  --dump-every MS       the same every MS ms, named with zero-padded times\n"
    "  --dump-format both|png|vga  which files a dump writes (default: both)\n"
    "  --key MS              a key press becomes pending at virtual time MS (repeatable)\n"
    "  --break MS            a break request at MS (it counts as a key press too)\n"
    "  --plasma paced|free   plasma pacing (default: paced, or INTRO_PLASMA)\n"
    "  --trace FILE          one line per host operation\n"
    "  --wav FILE            the music rendered in step with virtual time\n"
    "  --until MS            stop the run at virtual time MS (default: 300000, or a\n"
    "                        minute past the latest --key, --break or --dump-at)\n"
    "  --video FILE          record a video with sound: .mp4, .webm or .mkv\n"
    "  --size WxH|native     the video's picture (default: 1440x1080)\n"
    "  --tail SECONDS        how long the end screen stays in the video (default: 3)\n"
    "  --quiet               no progress bar while recording\n"
    "ARGs after -- are the show's own command-line arguments.\n";

// The options that take a value.
const char* const ValueOptions[] = {
    "--out",   "--dump-at", "--dump-every", "--dump-format", "--key",  "--break", "--plasma",
    "--trace", "--wav",     "--until",      "--video",       "--size", "--tail"};

bool TakesValue(const std::string& arg) {
  for (const char* name : ValueOptions)
    if (arg == name) return true;
  return false;
}

bool ParseSize(const char* text, VideoOptions& video) {
  if (std::strcmp(text, "native") == 0) {
    video.Native = true;
    return true;
  }
  int width = 0, height = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text, "%d%c%d%c", &width, &x, &height, &extra) != 3 || x != 'x' || width <= 0 ||
      height <= 0)
    return false;
  video.Native = false;
  video.Width = width;
  video.Height = height;
  return true;
}

bool ParseSeconds(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (!*text || errno || *end || !(v >= 0) || v > 3600) return false;
  out = v;
  return true;
}

bool ParseMs(const char* text, uint64_t& out) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || *end || text[0] == '-') return false;
  out = v;
  return true;
}

bool ParseMsList(const char* text, std::vector<uint64_t>& out) {
  std::string all(text);
  size_t start = 0;
  while (true) {
    size_t comma = all.find(',', start);
    std::string part =
        all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint64_t v;
    if (!ParseMs(part.c_str(), v)) return false;
    out.push_back(v);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

int Fail(const char* what, const char* value) {
  std::fprintf(stderr, "intro-capture: %s%s%s\n%s", what, value ? ": " : "", value ? value : "",
               Usage);
  return 64;
}

} // namespace

int main(int argc, char** argv) {
  CaptureOptions options;
  bool untilGiven = false;
  VideoOptions video;
  if (const char* plasma = std::getenv("INTRO_PLASMA"))
    options.PacePlasma = std::strcmp(plasma, "free") != 0;
  std::vector<const char*> showArgs{"intro"};
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--quiet") {
      video.Quiet = true;
      continue;
    }
    if (!TakesValue(arg)) return Fail("unknown option", argv[i]);
    if (i + 1 >= argc) return Fail("missing value for", argv[i]);
    const char* value = argv[++i];
    uint64_t ms;
    if (arg == "--out")
      options.OutDir = value;
    else if (arg == "--dump-at") {
      if (!ParseMsList(value, options.DumpAt)) return Fail("bad time list", value);
    } else if (arg == "--key") {
      if (!ParseMs(value, ms)) return Fail("bad time", value);
      options.KeyAt.push_back(ms);
    } else if (arg == "--break") {
      if (!ParseMs(value, ms)) return Fail("bad time", value);
      options.BreakAt.push_back(ms);
    } else if (arg == "--plasma") {
      if (std::strcmp(value, "paced") == 0)
        options.PacePlasma = true;
      else if (std::strcmp(value, "free") == 0)
        options.PacePlasma = false;
      else
        return Fail("--plasma takes paced or free, not", value);
    } else if (arg == "--dump-every") {
      if (!ParseMs(value, options.DumpEvery) || options.DumpEvery == 0)
        return Fail("bad time", value);
    } else if (arg == "--dump-format") {
      if (std::strcmp(value, "both") != 0 && std::strcmp(value, "png") != 0 &&
          std::strcmp(value, "vga") != 0)
        return Fail("--dump-format takes both, png or vga, not", value);
      options.DumpPng = std::strcmp(value, "vga") != 0;
      options.DumpVga = std::strcmp(value, "png") != 0;
    } else if (arg == "--until") {
      if (!ParseMs(value, options.UntilMs)) return Fail("bad time", value);
      untilGiven = true;
    } else if (arg == "--video") {
      video.File = value;
    } else if (arg == "--size") {
      if (!ParseSize(value, video)) return Fail("--size takes WxH or native, not", value);
    } else if (arg == "--tail") {
      if (!ParseSeconds(value, video.TailSeconds))
        return Fail("--tail takes seconds from 0 to 3600, not", value);
    } else if (arg == "--trace")
      options.TraceFile = value;
    else if (arg == "--wav")
      options.WavFile = value;
  }
  if (!untilGiven) {
    // Five minutes, and a minute past the latest time asked for.
    options.UntilMs = CaptureOptions::DefaultUntilMs;
    for (const auto* times : {&options.KeyAt, &options.BreakAt, &options.DumpAt})
      for (uint64_t t : *times) options.UntilMs = std::max(options.UntilMs, t + 60000);
  }
  for (; i < argc; ++i) showArgs.push_back(argv[i]);
  showArgs.push_back(nullptr);

  std::signal(SIGPIPE, SIG_IGN); // a closed stdout must not end the show
  int showArgc = static_cast<int>(showArgs.size()) - 1;
  if (!video.File.empty()) return RecordVideo(options, video, showArgc, showArgs.data());
  CaptureHost host(options);
  if (std::string problem = host.OpenProblem(); !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return 73;
  }
  return host.EndOfRun(RunShow(host, showArgc, showArgs.data()));
}
