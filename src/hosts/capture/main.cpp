// intro-capture: the show on a virtual clock, for tests, outside checks and recording.
#include "hosts/capture/capture_host.h"
#include "hosts/capture/video_request.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/signal_handlers.h"
#include "platform/exit_codes.h"
#include "platform/show.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// from_chars takes no leading space or plus sign, refuses an empty text and reports a number
// beyond int as an error. The comparison of `end` refuses trailing characters, so "12a" fails. A
// minus sign is accepted, so the caller has to check the range.
bool ParseNumber(std::string_view text, int& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseSize(const char* text, VideoOptions& video) {
  if (std::strcmp(text, "native") == 0) {
    video.Native = true;
    return true;
  }
  // Both numbers whole and in int's range: nothing wraps on the way to the check of the range.
  std::string_view all(text);
  // The first 'x' divides the text: "640x480" gives 640 and 480, while "640x480x2" leaves "480x2"
  // for the second number, which fails.
  size_t x = all.find('x');
  int width = 0, height = 0;
  if (x == std::string_view::npos || !ParseNumber(all.substr(0, x), width) ||
      !ParseNumber(all.substr(x + 1), height) || width <= 0 || height <= 0)
    return false;
  // A size given after "native" replaces it. `video` is touched only once both numbers have
  // passed, so a bad value changes nothing.
  video.Native = false;
  video.Width = width;
  video.Height = height;
  return true;
}

bool ParseSeconds(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // Written as !(v >= 0) so that NaN is refused too, since every comparison with it is false. The
  // upper bound also stops infinity.
  if (!*text || errno || *end || !(v >= 0) || v > 3600) return false;
  out = v;
  return true;
}

bool ParseMs(const char* text, uint64_t& out) {
  if (!*text) return false;
  char* end = nullptr;
  // strtoull reports overflow only through errno, and a successful call does not clear an old
  // value, so it is cleared first.
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || *end || text[0] == '-') return false;
  out = v;
  return true;
}

// Appends to `out`, so repeated lists add up. "5,10" is cut at index 1 into "5", then `start` is 2
// and the rest, "10", ends the loop. An empty part, as in "5,,10" or "5,", fails in ParseMs; the
// times before it have been added by then, which does not matter as main gives up.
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

// What the command line asks for.
struct Request {
  CaptureOptions Capture;
  VideoOptions Video;
  // Tells main not to work out a limit of its own. The value of UntilMs could not tell, since the
  // user may give any number.
  bool UntilGiven = false;
  bool Help = false;
};

// An option's action: takes its value (null for an option without one) into the request, or
// returns what is wrong with it: a message, then (after ": ") the value when it is named.
using Action = std::string (*)(Request& r, const char* value);

// Value has two uses: Usage prints it, and its being non-null makes main take the next argument as
// the option's value.
struct Option {
  const char* Name;
  const char* Value; // null: the option takes no value
  const char* Help;  // null: not listed; a line break continues the text under itself
  Action Take;
};

std::string BadTime(const char* value) {
  return std::string("bad time: ") + value;
}

// Find and Usage both read this table, so a new option needs only a row here, and the rows' order
// is the order of the usage text. Actions run in command-line order: a repeated option with a
// single value keeps the last one, while the time lists grow.
const Option Options[] = {
    {"--out", "DIR", "directory for the files below (created if missing)",
     [](Request& r, const char* v) -> std::string {
       r.Capture.OutDir = v;
       return "";
     }},
    {"--dump-at", "MS[,MS...]", "the state at virtual time MS as DIR/MS.vga and DIR/MS.png",
     [](Request& r, const char* v) -> std::string {
       return ParseMsList(v, r.Capture.DumpAt) ? "" : std::string("bad time list: ") + v;
     }},
    {"--dump-every", "MS", "the same every MS ms, named with zero-padded times",
     [](Request& r, const char* v) -> std::string {
       // Zero parses as a number but means "no such dumps" in DumpEvery, so it is refused here.
       return ParseMs(v, r.Capture.DumpEvery) && r.Capture.DumpEvery ? "" : BadTime(v);
     }},
    {"--dump-format", "both|png|vga", "which files a dump writes (default: both)",
     [](Request& r, const char* v) -> std::string {
       if (std::strcmp(v, "both") != 0 && std::strcmp(v, "png") != 0 && std::strcmp(v, "vga") != 0)
         return std::string("--dump-format takes both, png or vga, not: ") + v;
       // Each format is switched off only by naming the other one: "png" leaves DumpPng true and
       // DumpVga false, "both" leaves both true.
       r.Capture.DumpPng = std::strcmp(v, "vga") != 0;
       r.Capture.DumpVga = std::strcmp(v, "png") != 0;
       return "";
     }},
    {"--key", "MS", "a key press becomes pending at virtual time MS (repeatable)",
     [](Request& r, const char* v) -> std::string {
       uint64_t ms;
       if (!ParseMs(v, ms)) return BadTime(v);
       r.Capture.KeyAt.push_back(ms);
       return "";
     }},
    {"--break", "MS", "a break request at MS (it counts as a key press too)",
     [](Request& r, const char* v) -> std::string {
       uint64_t ms;
       if (!ParseMs(v, ms)) return BadTime(v);
       r.Capture.BreakAt.push_back(ms);
       return "";
     }},
    {"--plasma", "paced|free", "plasma pacing (default: paced, or INTRO_PLASMA)",
     [](Request& r, const char* v) -> std::string {
       if (std::strcmp(v, "paced") != 0 && std::strcmp(v, "free") != 0)
         return std::string("--plasma takes paced or free, not: ") + v;
       // Replaces what INTRO_PLASMA chose, because main reads the environment before the options.
       r.Capture.PacePlasma = std::strcmp(v, "paced") == 0;
       return "";
     }},
    {"--trace", "FILE", "one line per host operation",
     [](Request& r, const char* v) -> std::string {
       r.Capture.TraceFile = v;
       return "";
     }},
    {"--wav", "FILE", "the music rendered in step with virtual time",
     [](Request& r, const char* v) -> std::string {
       r.Capture.WavFile = v;
       return "";
     }},
    {"--until", "MS",
     "stop the run at virtual time MS (default: 300000, or a\n"
     "minute past the latest --key, --break or --dump-at)",
     [](Request& r, const char* v) -> std::string {
       r.UntilGiven = true;
       return ParseMs(v, r.Capture.UntilMs) ? "" : BadTime(v);
     }},
    {"--video", "FILE", "record a video with sound: .mp4, .webm or .mkv",
     [](Request& r, const char* v) -> std::string {
       // An empty File is how main knows that no video was asked for, so an empty name would
       // silently run without recording. The ending is not checked here.
       if (!*v) return "--video takes a file name ending in .mp4, .webm or .mkv, not an empty one";
       r.Video.File = v;
       return "";
     }},
    {"--size", "WxH|native", "the video's picture (default: 1440x1080)",
     [](Request& r, const char* v) -> std::string {
       return ParseSize(v, r.Video) ? "" : std::string("--size takes WxH or native, not: ") + v;
     }},
    {"--tail", "SECONDS", "how long the end screen stays in the video (default: 3)",
     [](Request& r, const char* v) -> std::string {
       return ParseSeconds(v, r.Video.TailSeconds)
                  ? ""
                  : std::string("--tail takes seconds from 0 to 3600, not: ") + v;
     }},
    {"--encoder", "LIST", "the video encoder's options (NAME=VALUE,...) over the chosen ones",
     [](Request& r, const char* v) -> std::string {
       r.Video.Encoder = v;
       return "";
     }},
    {"--quiet", nullptr, "no progress bar while recording, and no line at its end",
     [](Request& r, const char*) -> std::string {
       r.Video.Quiet = true;
       return "";
     }},
    {"--help", nullptr, nullptr,
     [](Request& r, const char*) -> std::string {
       r.Help = true;
       return "";
     }},
    {"-h", nullptr, nullptr,
     [](Request& r, const char*) -> std::string {
       r.Help = true;
       return "";
     }},
};

// The usage text, from the table: each option and its value, then its text from column 24.
std::string Usage() {
  constexpr size_t Column = 24;
  std::string out = "usage: intro-capture [OPTIONS] [-- ARG...]\n";
  for (const Option& o : Options) {
    if (!o.Help) continue;
    std::string line = std::string("  ") + o.Name + (o.Value ? std::string(" ") + o.Value : "");
    // Pads to the column if at least two spaces fit, otherwise puts just two. "  --out DIR" has 11
    // characters and gets 13 spaces; "  --dump-format both|png|vga" has 28, so its text starts at
    // column 30.
    line += std::string(line.size() + 2 <= Column ? Column - line.size() : 2, ' ');
    for (const char* c = o.Help; *c; ++c)
      line += *c == '\n' ? "\n" + std::string(Column, ' ') : std::string(1, *c);
    out += line + "\n";
  }
  out += "ARGs after -- are the show's own command-line arguments, given as the show would get\n"
         "them after its program name: the first is never read, as in intro.\n";
  return out;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "intro-capture: %s\n%s", message.c_str(), Usage().c_str());
  return ExitUsage;
}

// Ctrl+C (or SIGTERM, SIGHUP) while files are written: they are removed, as the run is.
extern "C" void OnCaptureInterrupt(int signal) {
  GiveUpAtOnce("interrupted", ExitBySignal(signal));
}

// Names must match in full: there are no abbreviations, and "--out=DIR" is an unknown option.
const Option* Find(const char* name) {
  for (const Option& o : Options)
    if (std::strcmp(o.Name, name) == 0) return &o;
  return nullptr;
}

} // namespace

int main(int argc, char** argv) {
  Request request;
  // An empty variable counts as unset. A wrong value ends the run even when --plasma is given,
  // since the options have not been read yet.
  if (const char* plasma = std::getenv("INTRO_PLASMA"); plasma && *plasma) {
    if (std::strcmp(plasma, "paced") != 0 && std::strcmp(plasma, "free") != 0) {
      std::fprintf(stderr, "intro-capture: INTRO_PLASMA is \"%s\"; it takes paced or free\n",
                   plasma);
      return ExitUsage;
    }
    request.Capture.PacePlasma = std::strcmp(plasma, "free") != 0;
  }
  std::vector<const char*> showArgs{"intro"};
  int i = 1;
  for (; i < argc; ++i) {
    // Leaves `i` at the first of the show's arguments. Without "--" it ends at argc and the show
    // gets only its program name.
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    const Option* option = Find(argv[i]);
    if (!option) return Fail(std::string("unknown option: ") + argv[i]);
    // The next argument is taken as the value whatever it looks like: in "--out --quiet" the
    // directory is named "--quiet".
    if (option->Value && i + 1 >= argc) return Fail(std::string("missing value for: ") + argv[i]);
    if (std::string problem = option->Take(request, option->Value ? argv[++i] : nullptr);
        !problem.empty())
      return Fail(problem);
    if (request.Help) {
      std::fputs(Usage().c_str(), stdout);
      return ExitNormal;
    }
  }
  CaptureOptions& options = request.Capture;
  if (!request.UntilGiven) {
    // Five minutes, and a minute past the latest time asked for.
    options.UntilMs = CaptureOptions::DefaultUntilMs;
    // A key at 290000 moves the limit to 350000; one at 100000 would give 160000, so the limit
    // stays at 300000.
    for (const auto* times : {&options.KeyAt, &options.BreakAt, &options.DumpAt})
      for (uint64_t t : *times) options.UntilMs = std::max(options.UntilMs, t + 60000);
  }
  for (; i < argc; ++i) showArgs.push_back(argv[i]);
  // The array ends with a null like main's own argv, and showArgc leaves it out: "-- a b" gives
  // "intro", "a", "b", null and a count of 3.
  showArgs.push_back(nullptr);
  if (!options.OutDir.empty() && options.DumpPng && !PngWriterBuiltIn()) {
    std::fputs("intro-capture: PNG pictures are not written in this build: dump with "
               "--dump-format vga\n",
               stderr);
    return ExitUsage;
  }

  std::signal(SIGPIPE, SIG_IGN); // a closed stdout must not end the show
  int showArgc = static_cast<int>(showArgs.size()) - 1;
  if (!request.Video.File.empty())
    return RecordVideo(options, request.Video, showArgc, showArgs.data());
  // Without output files the signals keep their default action, as there is nothing to remove. The
  // handlers go in before the host is built, so they are in place for whatever it opens.
  if (!options.TraceFile.empty() || !options.WavFile.empty() || !options.OutDir.empty())
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
      InstallSignalHandler(signal, OnCaptureInterrupt, 0);
  CaptureHost host(options);
  if (std::string problem = host.OpenProblem(); !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return ExitCannotCreate;
  }
  // RunShow's code is not yet the exit code: EndOfRun finishes the outputs and may replace it
  // after a failure.
  return host.EndOfRun(RunShow(host, showArgc, showArgs.data()));
}
