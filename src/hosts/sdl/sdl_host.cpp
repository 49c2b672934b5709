#include "hosts/sdl/sdl_host.h"

#include "hosts/common/terminal.h"
#include "hosts/common/user_messages.h"
#include "hosts/sdl/process_signals.h"
#include "hosts/sdl/quiet_output.h"
#include "hosts/sdl/sdl_keys.h"
#include "hosts/sdl/x11_faults.h"
#include "platform/exit_codes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using Clock = SceneClock::Clock;

// The VGA's refresh: 70 frames a second.
constexpr Clock::duration RefreshPeriod = std::chrono::nanoseconds(1'000'000'000 / 70);

SDL_AudioFormat SdlFormat(AudioFormat format) {
  switch (format) {
  case AudioFormat::U8:
    return AUDIO_U8;
  case AudioFormat::S16:
    return AUDIO_S16SYS;
  }
  return AUDIO_S16SYS;
}

// About 20 ms of sound per callback, in a power of two of sample frames.
Uint16 BufferFrames(int rate) {
  Uint16 frames = 256;
  while (frames < 8192 && frames < rate / 50) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

} // namespace

SdlHost::SdlHost(SdlHostOptions options)
    : Options(std::move(options)), Display(std::make_unique<SdlDisplay>()) {
  if (::pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) WakePipe[0] = WakePipe[1] = -1;
}

SdlHost::~SdlHost() {
  // Never waits for a scene that does not stop: the process is ending anyway.
  if (!JoinScene(std::chrono::seconds(1)) && Scene.joinable()) Scene.detach();
  if (!ShutDown) {
    CloseAudioNow();
    Display->Close();
    if (VideoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // The sound subsystem outlives a run (its shutdown can take 100 ms), but not the host.
  if (AudioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  AudioUp = false;
  ForgetX11Display();
  SDL_Quit();
  int expected = WakePipe[1];
  EndingSignalWakeFd.compare_exchange_strong(expected, -1);
  for (int fd : {WakePipe[0], WakePipe[1]})
    if (fd >= 0) ::close(fd);
  if (TraceOut) std::fclose(TraceOut);
}

bool SdlHost::Open(std::string& error) {
  MainThread = std::this_thread::get_id();
  if (!Options.TraceFile.empty() && !TraceOut) {
    TraceOut = std::fopen(Options.TraceFile.c_str(), "w");
    if (!TraceOut) {
      error = "cannot write the trace " + Options.TraceFile + ": " + std::strerror(errno);
      return false;
    }
    std::setvbuf(TraceOut, nullptr, _IOFBF, 1 << 16);
  }
  SilenceLibraryMessages();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (Options.Video == VideoOutput::None) return true;
  bool ok;
  {
    QuietStderr quiet("opening the window");
    ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!ok) {
      error = std::string("cannot use the display: ") + SDL_GetError();
    } else if (const char* driver = SDL_GetCurrentVideoDriver();
               Options.RefuseInvisibleVideo && driver &&
               (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      ok = false;
      const char* asked = SDL_getenv("SDL_VIDEODRIVER");
      const char* display = SDL_getenv("DISPLAY");
      if (asked && *asked)
        error = std::string("SDL_VIDEODRIVER=") + asked + " shows no picture";
      else
        error = std::string("cannot open the display ") + (display ? display : "") +
                " (SDL fell back to its \"" + driver + "\" driver, which shows no picture)";
      error += "; INTRO_VIDEO=none runs without one";
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    } else {
      VideoUp = true;
    }
  }
  if (!ok) return false;
  WakeEvent = SDL_RegisterEvents(1);
  SDL_StopTextInput();
  return true;
}

bool SdlHost::OpenWindow(std::string& error) {
  bool ok;
  {
    QuietStderr quiet("opening the window");
    ok = Display->Open(Options.Video == VideoOutput::Fullscreen, error, Options.WindowWidth,
                       Options.WindowHeight, Options.Render);
  }
  if (!ok) return false;
  X11FaultActions actions;
  actions.WindowGone = [](void* self) {
    auto* host = static_cast<SdlHost*>(self);
    host->FaultText = "the window was destroyed from outside";
    host->RequestEnd(ShowEnd{255, 0});
  };
  actions.DisplayLost = [](void* self) { static_cast<SdlHost*>(self)->DisplayLost(); };
  actions.User = this;
  WatchX11Display(Display->WindowHandle(), actions);
  return true;
}

bool SdlHost::OnSceneThread() const {
  return std::this_thread::get_id() == SceneThread.load();
}

ShowEnd SdlHost::Run(void (*show)()) {
  MainThread = std::this_thread::get_id();
  if (Options.Video == VideoOutput::None && Options.TerminalKeyboard) {
    TerminalKeys = StartTerminalKeyboard();
    if (TerminalKeys) RestoreTerminalOnCrash();
  }
  if (!VideoUp) EndingSignalWakeFd.store(WakePipe[1]);
  InstallSceneWakeHandler(); // without it, the signal would not cut a sleep short
  Clock = SceneClock(Clock::now());
  if (TraceOut) {
    char began[48];
    std::snprintf(
        began, sizeof began, "exec_ms=%.3f",
        Options.Began == Clock::time_point{}
            ? 0.0
            : std::chrono::duration<double, std::milli>(Clock.StartTime() - Options.Began).count());
    std::lock_guard<std::mutex> hold(TraceLock);
    TraceLine(0, "Start", began);
    if (const char* note = Options.Other ? Options.Other->TraceNote() : nullptr)
      TraceLine(0, "Picture", note);
  }
  {
    std::lock_guard<std::mutex> hold(Lock);
    LoopRunning = true;
  }
  Scene = std::thread([this, show] {
    SceneThread.store(std::this_thread::get_id());
    // A show that ends itself has told EndShow its code, and only the first end counts.
    try {
      show();
    } catch (const ShowStopped&) {
    }
    RequestEnd(ShowEnd{0, 0});
    std::lock_guard<std::mutex> hold(Lock);
    SceneDone = true;
    Changed.notify_all();
  });
  // The window opens beside the show, which is black for its first second anyway: the time
  // it takes is not added to the run.
  if (VideoUp && !Display->IsOpen()) {
    std::string error;
    if (!OpenWindow(error)) {
      FaultText = error;
      RequestEnd(ShowEnd{1, 0});
    }
  }

  Clock::time_point nextRefresh = Clock.StartTime();
  for (;;) {
    Request request;
    {
      std::lock_guard<std::mutex> hold(Lock);
      if (HaveEnd) {
        LoopRunning = false;
        break;
      }
      if (Pending.Kind != RequestKind::None && !RequestDone) request = Pending;
    }
    if (request.Kind != RequestKind::None) {
      bool result = Serve(request);
      std::lock_guard<std::mutex> hold(Lock);
      RequestResult = result;
      RequestDone = true;
      Changed.notify_all();
      continue;
    }
    if (int signal = EndingSignal.load()) {
      RequestEnd(ShowEnd{128 + signal, signal});
      continue;
    }
    Clock::time_point now = Clock::now();
    Presenter* other = Options.Other;
    if (other && other->QuitAsked()) {
      RequestEnd(ShowEnd{ExitBreak, 0});
      continue;
    }
    if (!VideoUp && !other) {
      // Nothing to show: wait for the scene thread or a signal (a safety net of a second).
      WaitForWork(now + std::chrono::seconds(1));
      continue;
    }
    if (other ? other->NeedsRedraw() : Display->NeedsRedraw())
      nextRefresh = std::min(nextRefresh, now);
    if (now >= nextRefresh) {
      uint64_t sleeps = SceneSleeps.load(std::memory_order_acquire);
      int64_t sleepsUntil = SceneSleepsUntil.load(std::memory_order_acquire);
      uint64_t showMs = Clock.MsAt(now);
      if (other ? other->Refresh(showMs) : Display->Refresh(showMs)) {
        Presented.fetch_add(1, std::memory_order_relaxed);
        if (TraceOut && !other) TracePresent();
      }
      RefreshCount.fetch_add(1, std::memory_order_relaxed);
      nextRefresh += RefreshPeriod;
      if (nextRefresh <= now) nextRefresh = now + RefreshPeriod;
      // The scene slept through the whole refresh, so everything it drew before is shown and
      // nothing more comes before its deadline: the next refresh is the first one after that.
      if (sleepsUntil != 0 &&
          (other ? other->ChangesOnlyWithContents() : Display->ChangesOnlyWithContents()) &&
          SceneSleeps.load(std::memory_order_acquire) == sleeps &&
          SceneSleepsUntil.load(std::memory_order_acquire) == sleepsUntil) {
        Clock::time_point wake{Clock::duration(sleepsUntil)};
        if (wake > nextRefresh)
          nextRefresh += (wake - nextRefresh + RefreshPeriod - Clock::duration(1)) / RefreshPeriod *
                         RefreshPeriod;
      }
    }
    WaitForWork(nextRefresh);
  }
  ShowEnd end;
  {
    std::lock_guard<std::mutex> hold(Lock);
    end = End;
  }
  Shutdown(end);
  return end;
}

void SdlHost::WaitForWork(Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  // With a window, woken at least every 100 ms: an ending signal cannot wake SDL's wait.
  int timeout =
      static_cast<int>(std::clamp<decltype(left)>(left, 0, VideoUp || Options.Other ? 100 : 1000));
  if (VideoUp) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout)) {
      HandleEvent(event);
      while (SDL_PollEvent(&event)) HandleEvent(event);
    }
    return;
  }
  if (WakePipe[0] < 0) {
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait_for(hold, std::chrono::milliseconds(std::min(timeout, 15)));
    return;
  }
  pollfd wake{WakePipe[0], POLLIN, 0};
  if (::poll(&wake, 1, timeout) > 0) {
    char drain[64];
    while (::read(WakePipe[0], drain, sizeof drain) > 0) {
    }
  }
}

void SdlHost::WakeMain() {
  if (VideoUp) {
    SDL_Event wake{};
    wake.type = WakeEvent;
    SDL_PushEvent(&wake);
  } else if (WakePipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = ::write(WakePipe[1], "w", 1);
  }
}

void SdlHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
  case SDL_QUIT:
    RequestEnd(ShowEnd{255, 0});
    return;
  case SDL_WINDOWEVENT:
    if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
      RequestEnd(ShowEnd{255, 0});
      return;
    }
    break;
  case SDL_KEYDOWN:
    switch (MeaningOfKeyDown(event.key)) {
    case KeyMeaning::None:
      break;
    case KeyMeaning::Press:
      WindowKeyPresses.fetch_add(1);
      break;
    case KeyMeaning::Break:
      RequestBreak();
      WindowKeyPresses.fetch_add(1);
      break;
    case KeyMeaning::ToggleFullscreen:
      Display->ToggleFullscreen();
      break;
    case KeyMeaning::Screenshot: {
      std::string said;
      Display->SaveScreenshot(said);
      SayOnStderr("intro", said);
      break;
    }
    case KeyMeaning::Quit:
      RequestEnd(ShowEnd{255, 0});
      return;
    }
    return;
  default:
    break;
  }
  Display->HandleEvent(event);
}

void SdlHost::RequestEnd(ShowEnd end) {
  bool wake;
  {
    std::lock_guard<std::mutex> hold(Lock);
    if (!HaveEnd) {
      HaveEnd = true;
      End = end;
    }
    Ending.store(true);
    Changed.notify_all();
    if (!OnSceneThread()) KickScene();
    wake = LoopRunning && std::this_thread::get_id() != MainThread;
  }
  // Not under Lock: waking the main thread takes SDL's event lock, which the main thread may
  // hold while it takes Lock (an X error during event handling ends the run from there).
  if (wake) WakeMain();
}

void SdlHost::KickScene() {
  // Lock is held.  The thread exists until it is joined, and it is joined only once SceneDone.
  if (Scene.joinable() && !SceneDone) ::pthread_kill(Scene.native_handle(), SceneWakeSignal);
}

void SdlHost::Shutdown(const ShowEnd& end) {
  if (ShutDown) return;
  ShutDown = true;
  // Silent at once; closing the device would wait for it to drain (two buffers, about 50 ms),
  // and the process's end closes it anyway (the host's destructor does, where there is one).
  StopAudioNow();
  {
    QuietStderr quiet;
    // The last picture (the end screen, in text mode) is shown once before the window goes,
    // however soon after it was drawn the show ended.
    if (end.Signal == 0 && Display->IsOpen() && !X11WindowGone() && Display->Refresh(NowMs()) &&
        TraceOut)
      TracePresent();
    Display->Close();
    // With the window gone by another's hand, SDL's shutdown would hand the errors still on
    // their way to the X library's own handler, which ends the process with exit(1).
    if (VideoUp && !X11WindowGone()) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      VideoUp = false;
    }
  }
  if (Options.Other) Options.Other->Close();
  if (Options.LeaveTextScreen && end.Signal == 0 && ShownDisplay().Mode() == TextMode)
    LeaveTextScreenOnTerminal();
  RestoreTerminal();
}

void SdlHost::DisplayLost() {
  // On the main thread, inside the X library: nothing of the display may be touched again, and
  // this must not return.  The scene thread is left as it is; the process ends here.
  StopAudioNow();
  RestoreTerminal();
  static constexpr char Message[] = "intro: lost the connection to the display\n";
  WriteAll(STDERR_FILENO, Message, sizeof Message - 1);
  TraceExit(255);
  ::_exit(255);
}

void SdlHost::JoinScene() {
  if (Scene.joinable()) Scene.join();
}

bool SdlHost::JoinScene(std::chrono::milliseconds limit) {
  if (!Scene.joinable()) return true;
  std::unique_lock<std::mutex> hold(Lock);
  auto until = Clock::now() + limit;
  while (!SceneDone) {
    // A kick that came just before the scene began to sleep is repeated.
    if (Ending.load()) KickScene();
    auto next = std::min(until, Clock::now() + std::chrono::milliseconds(5));
    Changed.wait_until(hold, next);
    if (!SceneDone && Clock::now() >= until) return false;
  }
  hold.unlock();
  Scene.join();
  return true;
}

// Time -----------------------------------------------------------------------------------

uint64_t SdlHost::NowMs() {
  return Clock.MsAt(Clock::now());
}

void SdlHost::ThrowIfEnding() {
  if (!Ending.load() || !OnSceneThread()) return;
  int code;
  {
    std::lock_guard<std::mutex> hold(Lock);
    code = End.Code;
  }
  throw ShowStopped{code};
}

void SdlHost::SleepUntil(Clock::time_point deadline) {
  SceneSleeps.fetch_add(1, std::memory_order_release);
  SceneSleepsUntil.store(deadline.time_since_epoch().count(), std::memory_order_release);
  // One system call per wait, to an absolute deadline on the monotonic clock (the steady
  // clock's own), cut short by KickScene's signal when the run ends.
  auto since = deadline.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec at{static_cast<time_t>(seconds.count()), static_cast<long>((since - seconds).count())};
  while (!Ending.load()) {
    if (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != EINTR) break;
  }
  SceneSleepsUntil.store(0, std::memory_order_release);
  ThrowIfEnding();
}

void SdlHost::Wait(unsigned ms) {
  ThrowIfEnding();
  if (ms == 0) return;
  Clock::time_point deadline = Clock.WaitDeadline(ms);
  SleepUntil(deadline);
  if (TraceOut) TraceWaitEnd("WaitMs", deadline);
}

void SdlHost::WaitUntil(uint64_t ms) {
  ThrowIfEnding();
  Clock::time_point deadline = Clock.UntilDeadline(ms);
  if (deadline > Clock::now()) SleepUntil(deadline);
  if (TraceOut) {
    char args[32];
    std::snprintf(args, sizeof args, "%llu", static_cast<unsigned long long>(ms));
    {
      std::lock_guard<std::mutex> hold(TraceLock);
      WaitPending = true;
      WaitBegan = Clock.ExactMsAt(Clock::now());
      std::snprintf(WaitArgs, sizeof WaitArgs, "%s", args);
    }
    TraceWaitEnd("WaitUntil", deadline);
  }
}

// Keyboard -------------------------------------------------------------------------------

bool SdlHost::KeyPending() {
  ThrowIfEnding();
  return WindowKeyPresses.load() > 0 || SignalKeyPresses.load() > 0 ||
         (TerminalKeys && TerminalKeyPending()) || (Options.Other && Options.Other->KeyPending());
}

void SdlHost::DiscardKeys() {
  WindowKeyPresses.store(0);
  SignalKeyPresses.store(0);
  if (TerminalKeys) DiscardTerminalKeys();
  if (Options.Other) Options.Other->DiscardKeys();
}

// Console --------------------------------------------------------------------------------

void SdlHost::Bell() {
  RingTerminalBell();
}

// Audio ----------------------------------------------------------------------------------

bool SdlHost::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  return CallOnMain(Request{RequestKind::AudioOpen, &params, callback, user});
}

void SdlHost::AudioClose() {
  CallOnMain(Request{RequestKind::AudioClose});
}

bool SdlHost::CallOnMain(const Request& request) {
  std::unique_lock<std::mutex> hold(Lock);
  if (HaveEnd && OnSceneThread()) {
    // The main thread is cleaning up: the show goes no further.
    hold.unlock();
    ThrowIfEnding();
  }
  if (!LoopRunning || std::this_thread::get_id() == MainThread) {
    hold.unlock();
    return Serve(request);
  }
  Pending = request;
  RequestDone = false;
  // Not under Lock (see RequestEnd); the main thread serves the request under Lock, so it
  // cannot be missed meanwhile.
  hold.unlock();
  WakeMain();
  hold.lock();
  Changed.wait(hold, [this] { return RequestDone || HaveEnd; });
  bool done = RequestDone;
  bool result = RequestResult;
  Pending = Request{};
  hold.unlock();
  if (!done) ThrowIfEnding();
  return result;
}

bool SdlHost::Serve(const Request& request) {
  switch (request.Kind) {
  case RequestKind::AudioOpen: {
    AudioFailure.clear();
    bool opened = OpenAudioNow(*request.Params, request.Callback, request.User);
    if (!AudioFailure.empty()) SayOnStderr("intro", AudioFailure); // stderr is no longer quiet
    return opened;
  }
  case RequestKind::AudioClose:
    StopAudioNow(); // closed for good at the next open, or with the host
    return true;
  case RequestKind::None:
    break;
  }
  return false;
}

void SDLCALL SdlHost::AudioThunk(void* self, Uint8* stream, int length) {
  auto* host = static_cast<SdlHost*>(self);
  // A callback that comes later than the sound it follows lasts has let the output run dry.
  int64_t now = Clock::now().time_since_epoch().count();
  int64_t previous = host->AudioLastCall.exchange(now, std::memory_order_relaxed);
  if (previous != 0 && now - previous > host->AudioBufferNs.load(std::memory_order_relaxed) * 3 / 2)
    host->AudioUnderruns.fetch_add(1, std::memory_order_relaxed);
  host->AudioCallbacks.fetch_add(1, std::memory_order_relaxed);
  host->Callback(host->CallbackUser, stream, length);
}

// Trace ----------------------------------------------------------------------------------

void SdlHost::TraceLine(double at, const char* op, const char* args) {
  // TraceLock is held.
  std::fprintf(TraceOut, "%.3f\t%s\t%s\n", at, op, args);
}

void SdlHost::Trace(const char* op, const char* args) {
  if (!TraceOut) return;
  double now = Clock.ExactMsAt(Clock::now());
  std::lock_guard<std::mutex> hold(TraceLock);
  if (std::strcmp(op, "WaitMs") == 0 && std::strcmp(args, "0") != 0) {
    // Written once the wait is over, with its lateness.
    WaitPending = true;
    WaitBegan = now;
    std::snprintf(WaitArgs, sizeof WaitArgs, "%s", args);
    return;
  }
  TraceLine(now, op, args);
}

void SdlHost::TraceWaitEnd(const char* op, Clock::time_point deadline) {
  Clock::time_point woke = Clock::now();
  double late = std::chrono::duration<double, std::milli>(woke - deadline).count();
  std::lock_guard<std::mutex> hold(TraceLock);
  if (!WaitPending) return;
  WaitPending = false;
  char args[64];
  std::snprintf(args, sizeof args, "%s late=%.3f", WaitArgs, std::max(late, 0.0));
  TraceLine(WaitBegan, op, args);
}

void SdlHost::TracePresent() {
  const PresentStats& stats = Display->LastPresent();
  char args[96];
  std::snprintf(args, sizeof args, "%s converted=%llu scaled=%llu rects=%d", stats.Path,
                static_cast<unsigned long long>(stats.Converted),
                static_cast<unsigned long long>(stats.Scaled), stats.Rects);
  double now = Clock.ExactMsAt(Clock::now());
  std::lock_guard<std::mutex> hold(TraceLock);
  TraceLine(now, "Present", args);
}

void SdlHost::TraceExit(int code) {
  if (!TraceOut) return;
  double now = Clock.ExactMsAt(Clock::now());
  std::lock_guard<std::mutex> hold(TraceLock);
  char args[96];
  std::snprintf(args, sizeof args, "callbacks=%llu underruns=%llu",
                static_cast<unsigned long long>(AudioCallbacks.load()),
                static_cast<unsigned long long>(AudioUnderruns.load()));
  TraceLine(now, "Audio", args);
  std::snprintf(args, sizeof args, "%d", code);
  TraceLine(now, "Exit", args);
  std::fclose(TraceOut);
  TraceOut = nullptr;
}

// Audio ----------------------------------------------------------------------------------

bool SdlHost::OpenAudioNow(AudioParams& params, AudioCallback callback, void* user) {
  CloseAudioNow();
  if (!callback) return true; // the silent device: nothing to open
  if (params.Rate <= 0 || (params.Channels != 1 && params.Channels != 2)) return false;
  QuietStderr quiet;
  if (!AudioUp) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      AudioFailure = std::string("no sound: there is no audio output: ") + SDL_GetError();
      return false;
    }
    AudioUp = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = params.Rate;
  wanted.format = SdlFormat(params.Format);
  wanted.channels = static_cast<Uint8>(params.Channels);
  wanted.samples = BufferFrames(params.Rate);
  wanted.callback = AudioThunk;
  wanted.userdata = this;
  Callback = callback;
  CallbackUser = user;
  SDL_AudioSpec obtained{};
  // No change allowed: SDL converts to whatever the device takes.
  AudioDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (!AudioDevice) {
    AudioFailure = std::string("no sound: the audio output does not open: ") + SDL_GetError();
    // The subsystem stays up: shutting it down now waits for its device-watching thread.
    Callback = nullptr;
    CallbackUser = nullptr;
    return false;
  }
  AudioBufferNs.store(int64_t{obtained.samples} * 1'000'000'000 / std::max(obtained.freq, 1),
                      std::memory_order_relaxed);
  AudioLastCall.store(0, std::memory_order_relaxed);
  SDL_PauseAudioDevice(AudioDevice, 0);
  return true;
}

void SdlHost::StopAudioNow() {
  if (!AudioDevice || !Callback) return;
  // Pausing takes the device's lock: once it returns, no callback runs and none is made.
  SDL_PauseAudioDevice(AudioDevice, 1);
  Callback = nullptr;
  CallbackUser = nullptr;
}

void SdlHost::CloseAudioNow() {
  // The sound stops; the subsystem stays up until the host goes (see ~SdlHost).
  if (!AudioDevice) return;
  QuietStderr quiet;
  SDL_CloseAudioDevice(AudioDevice);
  AudioDevice = 0;
  Callback = nullptr;
  CallbackUser = nullptr;
}

// End ------------------------------------------------------------------------------------

void SdlHost::EndShow(int code) {
  RequestEnd(ShowEnd{code, 0});
}

void EndProcess(const ShowEnd& end) {
  if (end.Signal != 0) RaiseDefault(end.Signal);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(end.Code & 0xFF);
}

// Data files -------------------------------------------------------------------------------

FileFault SdlHost::OpenFile(const char* name, int& handle) {
  FileFault fault = PosixHost::OpenFile(name, handle);
  if (fault != FileFault::None)
    SayOnStderr("intro", DataFileFaultMessage(name, fault, WorkingDirectory()));
  return fault;
}
