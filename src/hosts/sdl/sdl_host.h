// The real-time host: the show in a window (or with no picture), in real time, with the keyboard
// and the sound device.
//
// The program's main thread runs SDL: the window, its events, the display at the VGA's 70 Hz
// cadence and the sound device.  The show runs on a scene thread of its own and reaches the
// main thread only through this host; it never calls SDL itself.  When the show ends (Exit),
// the scene thread hands over to the main thread, which cleans up and ends the process.
#pragma once

#include "hosts/common/posix_host.h"
#include "hosts/common/presenter.h"
#include "hosts/sdl/scene_clock.h"
#include "hosts/sdl/sdl_display.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

enum class VideoOutput : uint8_t { Window, Fullscreen, None };

struct SdlHostOptions {
  VideoOutput Video = VideoOutput::Window;
  bool PaceAnimation = true;
  // Without a picture, a terminal on standard input is the keyboard.
  bool TerminalKeyboard = true;
  // A run that ends in text mode leaves the text screen on the controlling terminal.
  bool LeaveTextScreen = true;
  // Refuse SDL's video drivers that show nothing (offscreen, dummy), as the program does: a
  // picture nobody sees is no picture.
  bool RefuseInvisibleVideo = false;
  // The window's size; 0 for the starting size that suits the desktop.
  int WindowWidth = 0;
  int WindowHeight = 0;
  // How the window presents (Auto: by what the machine has).
  RenderPath Render = RenderPath::Auto;
  // Where to write the real-time trace (empty: none), and when the process began (for its
  // first line).
  std::string TraceFile;
  std::chrono::steady_clock::time_point Began{};
  // With no window: another display to drive at the window's cadence (the terminal's picture),
  // which is then the keyboard too; not owned.
  Presenter* Other = nullptr;
};

// How a run ended.
struct ShowEnd {
  int Code = 0;   // the exit code
  int Signal = 0; // the ending signal to raise again once cleaned up, or 0
};

class SdlHost final : public PosixHost {
public:
  explicit SdlHost(SdlHostOptions options);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Brings SDL's video up (nothing of it without a picture) and opens the trace.  On failure
  // says why in `error`.  The window itself opens in Run, beside the show.
  bool Open(std::string& error);
  // Runs `show` on the scene thread and the display, the window's events and the sound device on
  // the calling thread, until the show ends (EndShow, or `show` returning: code 0), the window
  // is closed (255), the window does not open (1, Fault() says why) or an ending signal arrives.
  // Then cleans up: sound closed, window gone, the
  // text screen left on the terminal when the run ended in text mode (not after a signal), terminal
  // restored.  The scene thread stops at its next call to the host.
  ShowEnd Run(void (*show)());
  // Waits until the scene thread has stopped.
  void JoinScene();
  // The same for at most `limit`; returns whether it has stopped.
  bool JoinScene(std::chrono::milliseconds limit);

  // Frames presented and refreshes made so far (for measurements).
  uint64_t FramesPresented() const { return Presented.load(std::memory_order_relaxed); }
  uint64_t Refreshes() const { return RefreshCount.load(std::memory_order_relaxed); }
  // Why the run ended early (the window did not open, or was lost), for a one-line message
  // (empty when it did not).
  const std::string& Fault() const { return FaultText; }
  // Key presses from the window not yet discarded.
  int WindowKeys() const { return WindowKeyPresses.load(); }

  uint64_t NowMs() override;
  void Wait(unsigned ms) override;
  void WaitUntil(uint64_t ms) override;
  bool PaceAnimation() override { return Options.PaceAnimation; }
  bool KeyPending() override;
  void DiscardKeys() override;
  void Bell() override;
  void WriteStdout(const char* text, size_t length) override {
    if (!Options.Other || !Options.Other->HoldStdout(text, length))
      PosixHost::WriteStdout(text, length);
  }
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override;
  void AudioClose() override;
  void EndShow(int code) override;
  bool Tracing() const override { return TraceOut != nullptr; }
  void Trace(const char* op, const char* args) override;
  // The trace's last line, `Exit` with the process's exit code, and the trace closed.
  void TraceExit(int code);
  // A data file that does not open is also told on standard error.
  FileFault OpenFile(const char* name, int& handle) override;

private:
  enum class RequestKind : uint8_t { None, AudioOpen, AudioClose };
  struct Request {
    RequestKind Kind = RequestKind::None;
    AudioParams* Params = nullptr;
    AudioCallback Callback = nullptr;
    void* User = nullptr;
  };

  bool OnSceneThread() const;
  // Marks the end (the first one counts) and wakes both threads.
  void RequestEnd(ShowEnd end);
  // Runs `request` on the main thread and returns its result.
  bool CallOnMain(const Request& request);
  bool Serve(const Request& request);
  void SleepUntil(SceneClock::Clock::time_point deadline);
  // Cuts the scene thread's sleep short (once the run is ending).
  void KickScene();
  // A trace line at `at` (milliseconds of the show); `args` may be empty.
  void TraceLine(double at, const char* op, const char* args);
  // The pending WaitMs line, with the lateness of the wake-up after `deadline`.
  void TraceWaitEnd(const char* op, SceneClock::Clock::time_point deadline);
  void TracePresent();
  void ThrowIfEnding();
  void WaitForWork(SceneClock::Clock::time_point until);
  // Wakes the main thread from WaitForWork.
  void WakeMain();
  void HandleEvent(const SDL_Event& event);
  bool OpenAudioNow(AudioParams& params, AudioCallback callback, void* user);
  // The callbacks stopped (the sound with them), the device left open.
  void StopAudioNow();
  void CloseAudioNow();
  void Shutdown(const ShowEnd& end);
  [[noreturn]] void DisplayLost();
  bool OpenWindow(std::string& error);
  static void SDLCALL AudioThunk(void* self, Uint8* stream, int length);

  SdlHostOptions Options;
  SceneClock Clock;
  std::unique_ptr<SdlDisplay> Display; // the window
  std::atomic<bool> VideoUp{false};    // read by the scene thread when it wakes the main thread
  bool AudioUp = false;
  SDL_AudioDeviceID AudioDevice = 0;
  std::string AudioFailure; // why the audio output did not open, told once the attempt is over
  AudioCallback Callback = nullptr;
  void* CallbackUser = nullptr;
  Uint32 WakeEvent = 0;
  int WakePipe[2] = {-1, -1}; // without a picture, the main thread waits on this
  bool TerminalKeys = false;
  std::string FaultText; // main thread only
  bool ShutDown = false;

  std::thread Scene;
  std::thread::id MainThread;
  std::atomic<std::thread::id> SceneThread{};
  std::atomic<int> WindowKeyPresses{0};
  std::atomic<bool> Ending{false};
  std::atomic<uint64_t> Presented{0};
  std::atomic<uint64_t> RefreshCount{0};
  // The sound callbacks made, and those that came too late (the output ran dry before them).
  std::atomic<uint64_t> AudioCallbacks{0};
  std::atomic<uint64_t> AudioUnderruns{0};
  std::atomic<int64_t> AudioLastCall{0}; // steady clock
  std::atomic<int64_t> AudioBufferNs{0}; // the sound one callback makes
  // While the scene thread sleeps, nothing on the display can change: the main thread then skips
  // the refreshes before the scene's deadline.  SceneSleeps counts the sleeps begun;
  // SceneSleepsUntil is the deadline of the sleep under way (steady clock), 0 while awake.
  std::atomic<uint64_t> SceneSleeps{0};
  std::atomic<int64_t> SceneSleepsUntil{0};

  // The trace (null when off) and its WaitMs line waiting for its wake-up; guarded by TraceLock.
  std::FILE* TraceOut = nullptr;
  std::mutex TraceLock;
  bool WaitPending = false;
  double WaitBegan = 0;
  char WaitArgs[32] = {};

  // Guarded by Lock.
  std::mutex Lock;
  std::condition_variable Changed;
  bool LoopRunning = false;
  bool SceneDone = false;
  bool HaveEnd = false;
  ShowEnd End;
  Request Pending;
  bool RequestDone = false;
  bool RequestResult = false;
};

// Ends the process as `end` says (its exit code, or its signal raised again), with nothing
// further cleaned up.
[[noreturn]] void EndProcess(const ShowEnd& end);
