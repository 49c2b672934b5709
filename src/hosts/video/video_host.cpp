/*
 * Turns the show's waits on the virtual clock into video frames and sound for one recorder.
 * RecordVideo checks the settings, starts the length probe, installs the interrupt handlers and
 * runs the show; Advancing then emits the frames due in a wait, and Sound passes the music on. The
 * recorder opens as late as the first wait, so an earlier AudioOpen can still choose the sound
 * format. EndShow adds the tail, FinishOutputs completes the file and EndOfRun reports it.
 * NextFrame ties these together: frame times and the closing silence are derived from it.
 */
#include "hosts/video/video_host.h"

#include "hosts/common/signal_handlers.h"
#include "platform/display_state.h"
#include "platform/exit_codes.h"
#include "platform/show.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Computed from the frame number, not by adding steps, so rounding does not build up: frames 1, 2
// and 70 fall at 14, 28 and 1000 ms.
constexpr int64_t FrameTime(int64_t frame) {
  return frame * 1000 / VideoRecorder::FramesPerSecond;
}

std::atomic<int> Interrupts{0};

extern "C" void OnInterrupt(int) {
  // Asked twice: give up at once, leaving nothing unfinished behind.
  if (Interrupts.fetch_add(1) >= 1) GiveUpAtOnce("interrupted again", ExitInterrupted);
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
  settings.EncoderOptions = video.Encoder;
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
  // Opaque black; frames are drawn from the corner of Where, so the bars around the picture need
  // no redrawing.
  Out.assign(static_cast<size_t>(Settings.Width) * Settings.Height, 0xFF000000u);
  ProgressWanted = !Video.Quiet && ::isatty(STDERR_FILENO);
  Started = LastProgress = std::chrono::steady_clock::now();
}

VideoHost::~VideoHost() {
  EndProbe();
}

void VideoHost::CatchInterrupts() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) InstallSignalHandler(signal, OnInterrupt, 0);
}

bool VideoHost::EnsureOpen() {
  if (Open) return true;
  // After a failure the recorder is not opened again, and the first error stands.
  if (FailCode()) return false;
  if (!Recorder.Open(Settings)) {
    Failed(Recorder.Error(), ExitCannotCreate);
    return false;
  }
  Open = true;
  return true;
}

void VideoHost::EmitFrame() {
  // As a dump shows it; a picture the same as the one before is a repeat.
  bool changed = Shot.Take(StillLook);
  bool ok;
  // The first frame is sent whole even if nothing changed, as the recorder refuses a repeat with
  // no frame before it.
  if (HaveFrame && !changed) {
    ok = Recorder.RepeatFrame();
  } else {
    HaveFrame = true;
    uint32_t* out = Out.data() + static_cast<ptrdiff_t>(Where.Y) * Settings.Width + Where.X;
    // Render gets no row length, so it may draw straight into Out only when a row of Out is
    // exactly one screen row; other cases go through the scaler.
    bool direct = Shot.Graphics() && Where.Width == ScreenWidth && Where.Height == ScreenHeight &&
                  Settings.Width == ScreenWidth;
    if (direct)
      Shot.Render(out);
    else
      Picture.Whole(Shot, out, Settings.Width, Where.Width, Where.Height);
    ok = Recorder.AddFrame(Out.data());
  }
  if (!ok) Failed(Recorder.Error(), ExitWriteFailed);
  ++NextFrame;
}

// With frame 1 next and an end of 28 ms, the inclusive form emits frames 1 and 2, the exclusive
// one only frame 1. A failure ends the loop.
void VideoHost::EmitFramesBefore(uint64_t end, bool includeEnd) {
  while (!FailCode() && (includeEnd ? FrameTime(NextFrame) <= static_cast<int64_t>(end)
                                    : FrameTime(NextFrame) < static_cast<int64_t>(end)))
    EmitFrame();
}

void VideoHost::PadSilenceTo(uint64_t ms) {
  if (!Open || FailCode()) return;
  // The target counts from the start of the recording, so gaps do not add up rounding errors: at
  // 44100 Hz, 14 ms asks for 617 sample frames in total and 28 ms for 1234.
  int64_t want = static_cast<int64_t>(static_cast<uint64_t>(Settings.Audio.Rate) * ms / 1000);
  int64_t missing = want - Recorder.AudioSamplesIn();
  if (missing <= 0) return;
  int frameBytes = Settings.Audio.FrameBytes();
  std::vector<uint8_t> silence(static_cast<size_t>(std::min<int64_t>(missing, 8192) * frameBytes),
                               SilentByte(Settings.Audio.Format));
  while (missing > 0 && !FailCode()) {
    int64_t n = std::min<int64_t>(missing, 8192);
    if (!Recorder.AddAudio(silence.data(), static_cast<size_t>(n * frameBytes)))
      Failed(Recorder.Error(), ExitWriteFailed);
    missing -= n;
  }
}

void VideoHost::Advancing(uint64_t, uint64_t to) {
  // The handler only counts the first signal; the show is stopped here, between frames, so the
  // file can still be finished.
  if (Interrupts.load() > 0) {
    StoppedByInterrupt = true;
    throw ShowStopped{ExitInterrupted};
  }
  if (!EnsureOpen()) throw ShowStopped{FailCode()};
  // Every frame up to `to` shows the display as drawn before this wait.
  EmitFramesBefore(to, true);
  // While the show's sound is open its own samples fill the time; silence is added only when it is
  // closed.
  if (!AudioRunning) PadSilenceTo(to);
  if (FailCode()) throw ShowStopped{FailCode()};
  Progress(false);
}

void VideoHost::Sound(const uint8_t* pcm, size_t bytes) {
  // Sound in another format is dropped here; a later PadSilenceTo fills the time it took.
  if (!Open || FailCode() || AudioIgnored) return;
  if (!Recorder.AddAudio(pcm, bytes)) Failed(Recorder.Error(), ExitWriteFailed);
}

bool VideoHost::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  if (!Open) {
    // Before the first frame: the recording takes the show's own format.
    Settings.Audio = params;
  } else {
    // Fills the gap since the last sound, so the reopened sound starts at its own time.
    PadSilenceTo(NowMs());
    AudioIgnored = params.Rate != Settings.Audio.Rate ||
                   params.Channels != Settings.Audio.Channels ||
                   params.Format != Settings.Audio.Format;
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

void VideoHost::EndShow(int code) {
  CaptureHost::EndShow(code);
  // The end screen stays for the tail.  (The files are finished in EndOfRun.)
  if (!EnsureOpen()) return;
  // The end is exclusive so that the length comes out exact: a show ending at 1000 ms with a 1 s
  // tail stops after frame 139, and 140 frames last 2 s.
  EmitFramesBefore(NowMs() + static_cast<uint64_t>(Video.TailSeconds * 1000 + 0.5), false);
}

void VideoHost::Progress(bool last) {
  if (!ProgressWanted) return;
  auto now = std::chrono::steady_clock::now();
  // Limits redrawing by real time, since the virtual clock can run much faster.
  if (!last && now - LastProgress < std::chrono::milliseconds(100)) return;
  LastProgress = now;
  if (last) {
    if (ProgressShown) std::fputs("\r\033[K", stderr);
    return;
  }
  PollProbe();
  // Until the length is known, the bar stays empty and the time left open.
  double total = static_cast<double>(ExpectedMs);
  // Held at 99% because the file still has to be finished when the last frame is in.
  double done = total > 0 ? std::min(0.99, static_cast<double>(NowMs()) / total) : 0;
  double elapsed = std::chrono::duration<double>(now - Started).count();
  double fps = elapsed > 0 ? static_cast<double>(NextFrame) / elapsed : 0;
  double totalFrames = total * VideoRecorder::FramesPerSecond / 1000;
  // Frames left over the average speed so far: 7000 expected, 1400 done at 700 fps gives 8 s.
  double left =
      fps > 0 && total > 0 ? std::max(0.0, totalFrames - static_cast<double>(NextFrame)) / fps : 0;
  char bar[31];
  // At the cap of 0.99 this is 29, so the last of the 30 cells stays a dot.
  int filled = static_cast<int>(done * 30);
  for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
  bar[30] = '\0';
  std::fprintf(stderr, "\r\033[Krecording [%s] %3d%%  %4.0f fps  %d:%02d left", bar,
               static_cast<int>(done * 100), fps, static_cast<int>(left) / 60,
               static_cast<int>(left) % 60);
  std::fflush(stderr);
  ProgressShown = true;
}

void VideoHost::FinishOutputs() {
  Progress(true);
  EndProbe();
  // The video first, so that the trace and the WAV are still there to remove if it fails.
  if (!FailCode()) EnsureOpen(); // a show that ended before its first wait
  // NextFrame is one past the last frame, so its time is where the last frame ends: 140 frames
  // want sound up to 2000 ms.
  if (!FailCode()) PadSilenceTo(static_cast<uint64_t>(FrameTime(NextFrame)));
  if (!FailCode()) {
    bool ok = Recorder.Finish();
    Open = false; // nothing more goes to the recorder
    if (ok)
      Recorded = true;
    else
      Failed(Recorder.Error(), ExitWriteFailed);
  }
  CaptureHost::FinishOutputs();
  // Every file is finished or abandoned now: a later interrupt has nothing left to remove,
  // and the run's own line says how it ended.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) InstallSignalHandler(signal, SIG_IGN, 0);
}

void VideoHost::AbandonOutputs() {
  Recorder.Abandon();
  CaptureHost::AbandonOutputs();
}

int VideoHost::EndOfRun(int code) {
  // The files are finished inside this call, so Recorded has its final value only afterwards.
  code = CaptureHost::EndOfRun(code);
  if (!Recorded || FailCode()) return code;
  double seconds = static_cast<double>(Recorder.Frames()) / VideoRecorder::FramesPerSecond;
  if (StoppedByInterrupt) {
    std::fprintf(stderr, "intro-capture: interrupted; %s holds the %s recorded (%lld frames)\n",
                 Video.File.c_str(), Seconds(seconds).c_str(),
                 static_cast<long long>(Recorder.Frames()));
    return ExitInterrupted;
  }
  if (!Video.Quiet) {
    // Zeroed, so a failing stat shows 0.0 MB rather than a stray number.
    struct stat st {};
    ::stat(Video.File.c_str(), &st);
    std::fprintf(stderr, "intro-capture: recorded %s: %s, %.1f MB\n", Video.File.c_str(),
                 Seconds(seconds).c_str(), static_cast<double>(st.st_size) / 1e6);
  }
  return code;
}

namespace {

// The probe's host: the show with no output at all.
class SilentHost final : public CaptureHost {
public:
  using CaptureHost::CaptureHost;
  void WriteStdout(const char*, size_t) override {}
};

} // namespace

void VideoHost::ProbeLength(int argc, const char* const* argv) {
  if (!ProgressWanted) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  // Empties the stdio buffers before the fork, so the child does not inherit text still waiting to
  // be written.
  std::fflush(nullptr);
  ProbeChild = ::fork();
  if (ProbeChild == 0) {
    ::close(fds[0]);
    const CaptureOptions& given = CaptureHost::Settings();
    // Only the settings copied here are carried over to the probe; the others, such as output
    // files, keep their defaults.
    CaptureOptions quiet;
    quiet.KeyAt = given.KeyAt;
    quiet.BreakAt = given.BreakAt;
    quiet.PacePlasma = given.PacePlasma;
    quiet.UntilMs = given.UntilMs;
    quiet.KeyAtKeyTest = given.KeyAtKeyTest;
    SilentHost host(quiet);
    RunShow(host, argc, argv);
    // When the show ended itself, the end screen's tail follows.
    uint64_t length = host.NowMs();
    // A run cut off by the time limit gets no tail, so its length is taken as it is.
    if (!host.TimeLimitReached()) length += static_cast<uint64_t>(Video.TailSeconds * 1000 + 0.5);
    // Eight bytes go through a pipe in one piece, so the parent reads the whole length or nothing.
    bool sent = ::write(fds[1], &length, sizeof length) == static_cast<ssize_t>(sizeof length);
    ::_exit(sent ? ExitNormal : ExitFailed);
  }
  ::close(fds[1]);
  if (ProbeChild < 0) {
    ::close(fds[0]);
    return;
  }
  ProbePipe = fds[0];
  ::fcntl(ProbePipe, F_SETFL, ::fcntl(ProbePipe, F_GETFL) | O_NONBLOCK);
}

void VideoHost::PollProbe() {
  if (ProbePipe < 0) return;
  uint64_t length = 0;
  ssize_t got = ::read(ProbePipe, &length, sizeof length);
  // The child is still playing; the next progress update asks again.
  if (got < 0 && errno == EAGAIN) return;
  if (got == static_cast<ssize_t>(sizeof length)) ExpectedMs = length;
  // Reached with the length or at end of file; if the child died without sending, ExpectedMs stays
  // 0 and the bar empty.
  EndProbe();
}

// May be called repeatedly, as both fields are reset to -1. Waiting after the kill reaps the
// child, so no zombie is left.
void VideoHost::EndProbe() {
  if (ProbePipe >= 0) ::close(ProbePipe);
  ProbePipe = -1;
  if (ProbeChild > 0) {
    ::kill(ProbeChild, SIGKILL);
    ::waitpid(ProbeChild, nullptr, 0);
  }
  ProbeChild = -1;
}

int RecordVideo(const CaptureOptions& capture, VideoOptions video, int argc,
                const char* const* argv) {
  // A name or a size that no codec takes is the command line's fault.
  if (std::string problem = VideoRecorder::CheckSettings(VideoHost::SettingsFor(video));
      !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return ExitUsage;
  }
  // Repeats the check above and adds whether the file can be written, which has its own exit code.
  if (std::string problem = VideoHost::CheckOptions(video); !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return ExitCannotCreate;
  }
  // Without a key of the user's, the closing note is ended after two blink cycles.
  CaptureOptions options = capture;
  if (options.KeyAt.empty() && options.BreakAt.empty()) options.KeyAtKeyTest = 2;
  VideoHost host(options, video);
  if (std::string problem = host.OpenProblem(); !problem.empty()) {
    std::fprintf(stderr, "intro-capture: %s\n", problem.c_str());
    return ExitCannotCreate;
  }
  // Forked before the handlers are installed, so the child does not inherit them.
  host.ProbeLength(argc, argv);
  VideoHost::CatchInterrupts();
  return host.EndOfRun(RunShow(host, argc, argv));
}
