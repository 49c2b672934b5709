#include "hosts/video/video_host.h"

#include "hosts/common/render.h"
#include "platform/display_state.h"
#include "platform/show.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The show's length up to the key at the closing note, for the progress bar.
constexpr uint64_t ExpectedShowMs = 68300;

constexpr int64_t FrameTime(int64_t frame) {
  return frame * 1000 / VideoRecorder::FramesPerSecond;
}

std::atomic<int> Interrupts{0};
std::atomic<bool> TempKnown{false};
char TempName[4096];

extern "C" void OnInterrupt(int) {
  if (Interrupts.fetch_add(1) >= 1) {
    // Asked twice: give up at once, leaving nothing behind.
    if (TempKnown.load()) ::unlink(TempName);
    ::_exit(VideoInterruptedExitCode);
  }
}

void RememberTemp(const std::string& path) {
  TempKnown.store(false);
  if (path.size() >= sizeof TempName) return;
  std::memcpy(TempName, path.c_str(), path.size() + 1);
  TempKnown.store(true);
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

} // namespace

RecorderSettings VideoHost::SettingsFor(const VideoOptions& video) {
  RecorderSettings settings;
  settings.Path = video.File;
  if (video.Native) {
    settings.Width = ScreenWidth;
    settings.Height = ScreenHeight;
    settings.AspectNum = 5; // 320x200 shown at 4:3
    settings.AspectDen = 6;
  } else {
    settings.Width = video.Width;
    settings.Height = video.Height;
  }
  return settings;
}

std::string VideoHost::CheckOptions(const VideoOptions& video) {
  return VideoRecorder::CheckTarget(SettingsFor(video));
}

VideoHost::VideoHost(CaptureOptions capture, VideoOptions video)
    : CaptureHost(std::move(capture)), Video(std::move(video)), Settings(SettingsFor(Video)) {
  Where = Video.Native ? PixelArea{0, 0, ScreenWidth, ScreenHeight}
                       : FourByThreeArea(Settings.Width, Settings.Height);
  Graphics.resize(static_cast<size_t>(ScreenWidth) * ScreenHeight);
  Text.resize(static_cast<size_t>(TextPixelWidth) * TextPixelHeight);
  Out.assign(static_cast<size_t>(Settings.Width) * Settings.Height, 0xFF000000u);
  GraphicsScaler.Configure(ScreenWidth, ScreenHeight, Where.Width, Where.Height);
  TextScaler.Configure(TextPixelWidth, TextPixelHeight, Where.Width, Where.Height);
  ProgressWanted = !Video.Quiet && ::isatty(STDERR_FILENO);
  Started = LastProgress = std::chrono::steady_clock::now();
}

VideoHost::~VideoHost() {
  TempKnown.store(false);
}

void VideoHost::CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void VideoHost::Failed(const std::string& message, int code) {
  if (FailCode) return;
  FailMessage = message;
  FailCode = code;
}

bool VideoHost::EnsureOpen() {
  if (Open) return true;
  if (FailCode) return false;
  if (!Recorder.Open(Settings)) {
    Failed(Recorder.Error(), VideoCannotCreateExitCode);
    return false;
  }
  RememberTemp(Recorder.TemporaryPath());
  Open = true;
  return true;
}

void VideoHost::EmitFrame() {
  DisplayView display = ShownDisplay();
  uint64_t changes = display.ChangeCount();
  bool ok;
  if (HaveFrame && changes == LastChanges) {
    ok = Recorder.RepeatFrame();
  } else {
    LastChanges = changes;
    HaveFrame = true;
    uint32_t* out = Out.data() + static_cast<ptrdiff_t>(Where.Y) * Settings.Width + Where.X;
    if (display.Graphics()) {
      bool direct = Where.Width == ScreenWidth && Where.Height == ScreenHeight &&
                    Settings.Width == ScreenWidth;
      RenderGraphics(direct ? out : Graphics.data());
      if (!direct) GraphicsScaler.Scale(Graphics.data(), out, Settings.Width);
    } else {
      // As a dump shows it.
      RenderText(Text.data(), StillLook.BlinkOn, StillLook.CursorOn);
      TextScaler.Scale(Text.data(), out, Settings.Width);
    }
    ok = Recorder.AddFrame(Out.data());
  }
  if (!ok) Failed(Recorder.Error(), VideoWriteFailedExitCode);
  ++NextFrame;
}

void VideoHost::EmitFramesBefore(uint64_t end, bool includeEnd) {
  while (!FailCode && (includeEnd ? FrameTime(NextFrame) <= static_cast<int64_t>(end)
                                  : FrameTime(NextFrame) < static_cast<int64_t>(end)))
    EmitFrame();
}

void VideoHost::PadSilenceTo(uint64_t ms) {
  if (!Open || FailCode) return;
  int64_t want = static_cast<int64_t>(static_cast<uint64_t>(Settings.AudioRate) * ms / 1000);
  int64_t missing = want - Recorder.AudioSamplesIn();
  if (missing <= 0) return;
  int frameBytes = Settings.AudioFrameBytes();
  std::vector<uint8_t> silence(static_cast<size_t>(std::min<int64_t>(missing, 8192) * frameBytes),
                               Settings.AudioSilence());
  while (missing > 0 && !FailCode) {
    int64_t n = std::min<int64_t>(missing, 8192);
    if (!Recorder.AddAudio(silence.data(), static_cast<size_t>(n * frameBytes)))
      Failed(Recorder.Error(), VideoWriteFailedExitCode);
    missing -= n;
  }
}

void VideoHost::Advancing(uint64_t, uint64_t to) {
  if (Interrupts.load() > 0) {
    StoppedByInterrupt = true;
    throw ShowStopped{VideoInterruptedExitCode};
  }
  if (!EnsureOpen()) throw ShowStopped{FailCode};
  // Every frame up to `to` shows the display as drawn before this wait.
  EmitFramesBefore(to, true);
  if (!AudioRunning) PadSilenceTo(to);
  if (FailCode) throw ShowStopped{FailCode};
  Progress(false);
}

void VideoHost::Sound(const uint8_t* pcm, size_t bytes) {
  if (!Open || FailCode || AudioIgnored) return;
  if (!Recorder.AddAudio(pcm, bytes)) Failed(Recorder.Error(), VideoWriteFailedExitCode);
}

bool VideoHost::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  PcmFormat format = params.Format == AudioFormat::S16 ? PcmFormat::S16 : PcmFormat::U8;
  if (!Open) {
    // Before the first frame: the recording takes the show's own format.
    Settings.AudioRate = params.Rate;
    Settings.AudioChannels = params.Channels;
    Settings.AudioFormat = format;
  } else {
    PadSilenceTo(NowMs());
    AudioIgnored = params.Rate != Settings.AudioRate || params.Channels != Settings.AudioChannels ||
                   format != Settings.AudioFormat;
    if (AudioIgnored)
      std::fprintf(stderr,
                   "intro-capture: the sound was reopened in another format; the video has "
                   "silence from %s on\n",
                   Seconds(static_cast<double>(NowMs()) / 1000).c_str());
  }
  AudioRunning = true;
  return CaptureHost::AudioOpen(params, callback, user);
}

void VideoHost::AudioClose() {
  CaptureHost::AudioClose();
  AudioRunning = false;
}

void VideoHost::Trace(const char* op, const char* args) {
  CaptureHost::Trace(op, args);
  if (!Video.DefaultKey || KeyScheduled) return;
  // The closing note types its two lines, then blinks in cycles of two 100 ms waits and tests
  // for a key after each cycle: a key two cycles after its first wait ends it there.
  if (std::strcmp(op, "DrawTextSolid") == 0) {
    SawSolidText = true;
  } else if (SawSolidText && std::strcmp(op, "WaitMs") == 0 && std::strcmp(args, "100") == 0) {
    AddKey(NowMs() + 400);
    KeyScheduled = true;
  }
}

void VideoHost::EndShow(int code) {
  CaptureHost::EndShow(code);
  // The end screen stays for the tail.
  if (!EnsureOpen()) return;
  EmitFramesBefore(NowMs() + static_cast<uint64_t>(Video.TailSeconds * 1000 + 0.5), false);
}

void VideoHost::Progress(bool last) {
  if (!ProgressWanted) return;
  auto now = std::chrono::steady_clock::now();
  if (!last && now - LastProgress < std::chrono::milliseconds(100)) return;
  LastProgress = now;
  if (last) {
    if (ProgressShown) std::fputs("\r\033[K", stderr);
    return;
  }
  double total = static_cast<double>(ExpectedShowMs) + Video.TailSeconds * 1000;
  double done = std::min(0.99, static_cast<double>(NowMs()) / total);
  double elapsed = std::chrono::duration<double>(now - Started).count();
  double fps = elapsed > 0 ? static_cast<double>(NextFrame) / elapsed : 0;
  double totalFrames = total * VideoRecorder::FramesPerSecond / 1000;
  double left = fps > 0 ? std::max(0.0, totalFrames - static_cast<double>(NextFrame)) / fps : 0;
  char bar[31];
  int filled = static_cast<int>(done * 30);
  for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
  bar[30] = '\0';
  std::fprintf(stderr, "\r\033[Krecording [%s] %3d%%  %4.0f fps  %d:%02d left", bar,
               static_cast<int>(done * 100), fps, static_cast<int>(left) / 60,
               static_cast<int>(left) % 60);
  std::fflush(stderr);
  ProgressShown = true;
}

int VideoHost::Complete(int showCode) {
  Finish();
  Progress(true);
  int code = showCode;
  if (!FailCode) EnsureOpen(); // a show that ended before its first wait
  if (FailCode) {
    Recorder.Abandon();
    TempKnown.store(false);
    std::fprintf(stderr, "intro-capture: %s\n", FailMessage.c_str());
    return FailCode;
  }
  PadSilenceTo(static_cast<uint64_t>(FrameTime(NextFrame)));
  double seconds = static_cast<double>(Recorder.Frames()) / VideoRecorder::FramesPerSecond;
  int64_t frames = Recorder.Frames();
  bool ok = Recorder.Finish();
  TempKnown.store(false);
  if (!ok) {
    std::fprintf(stderr, "intro-capture: %s\n", Recorder.Error().c_str());
    return VideoWriteFailedExitCode;
  }
  if (StoppedByInterrupt) {
    std::fprintf(stderr, "intro-capture: interrupted; %s holds the %s recorded (%lld frames)\n",
                 Video.File.c_str(), Seconds(seconds).c_str(), static_cast<long long>(frames));
    code = VideoInterruptedExitCode;
  }
  return code;
}

int RecordVideo(const CaptureOptions& capture, VideoOptions video, int argc,
                const char* const* argv) {
  if (std::string problem = VideoRecorder::CheckExtension(video.File); !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return 64;
  }
  if (std::string problem = VideoHost::CheckOptions(video); !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return VideoCannotCreateExitCode;
  }
  // Without a key of the user's, the closing note is ended after two blink cycles.
  video.DefaultKey = capture.KeyAt.empty() && capture.BreakAt.empty();
  VideoHost host(capture, video);
  if (std::string problem = host.OpenProblem(); !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return VideoCannotCreateExitCode;
  }
  VideoHost::CatchInterrupts();
  int code = RunShow(host, argc, argv);
  host.Finish();
  return host.EndOfRun(host.Complete(code));
}
