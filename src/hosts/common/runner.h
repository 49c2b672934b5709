// The real-time host: the show on a scene thread of its own, in real time, driving one output
// (presenter.h) and the sound device from the program's main thread.
//
// The main thread refreshes the output at the VGA's 70 Hz (refresh_timing.h), waits for the
// output's events between refreshes, and serves the calls the show must make there (the
// sound device).  The show's clock keeps absolute deadlines (scene_clock.h); its sleeps are cut
// short when the run ends.  How a run ends: End (from any thread; the first counts) wakes both
// threads, the main loop leaves, and Run cleans up once and returns the end; the program then
// calls Exit, which ends the process as the end says.
#pragma once

#include "hosts/common/posix_host.h"
#include "hosts/common/presenter.h"
#include "hosts/common/scene_clock.h"
#include "hosts/common/sound.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

struct RunnerOptions {
  bool PaceAnimation = true;
  // A run that ends in text mode leaves the text screen on the controlling terminal.
  bool LeaveTextScreen = true;
  // A run the show ends at its text screen (exit code 0 or 255) first has the output hold that
  // screen until the user is done with it (standard output is then no terminal to leave it on).
  bool HoldTextScreen = false;
  // Where to write the real-time trace (empty: none), and when the process began (for its
  // first line).
  std::string TraceFile;
  std::chrono::steady_clock::time_point Began{};
};

class Runner final : public PosixHost, public RunControl {
public:
  // Drives `output` (not owned), which outlives the runner.
  Runner(RunnerOptions options, Presenter& output);
  ~Runner() override;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Opens the trace and quietens the libraries.  On failure says why in `error`.
  bool Open(std::string& error);
  // Runs `show` on the scene thread and the output and the sound device on the calling thread
  // until the run ends: the show ends (EndShow, or `show` returning: code 0), the output ends
  // it, or an ending signal arrives.  Then cleans up: sound stopped, output closed, the text
  // screen left on the terminal when the run ended in text mode (not after a signal), terminal
  // restored.  The scene thread stops at its next call to the host.
  RunEnd Run(void (*show)());
  // Ends the process as `end` says: the scene given a moment to stop, the fault said, the
  // trace's last lines written, then its exit code, or its signal raised again.
  [[noreturn]] void Exit(const RunEnd& end) override;
  void End(RunEnd end) override;

  // Waits until the scene thread has stopped.
  void JoinScene();
  // The same for at most `limit`; returns whether it has stopped.
  bool JoinScene(std::chrono::milliseconds limit);

  // Frames presented and refreshes made so far (for measurements).
  uint64_t FramesPresented() const { return Presented.load(std::memory_order_relaxed); }
  uint64_t Refreshes() const { return RefreshCount.load(std::memory_order_relaxed); }

  uint64_t NowMs() override;
  void Wait(unsigned ms) override;
  void WaitUntil(uint64_t ms) override;
  bool PaceAnimation() override { return Options.PaceAnimation; }
  bool KeyPending() override;
  void DiscardKeys() override;
  void Bell() override;
  void WriteStdout(const char* text, size_t length) override;
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override;
  void AudioClose() override;
  void EndShow(int code) override { End(RunEnd{code, 0, {}, true}); }
  bool Tracing() const override { return TraceOut != nullptr; }
  void Trace(const char* op, const char* args) override;
  void TraceWait(const char* op, const char* args) override;
  // A data file that does not open is also told on standard error.
  FileFault OpenFile(const char* name, int& handle) override;

private:
  struct Request {
    AudioParams* Params = nullptr; // null: close the sound
    AudioCallback Callback = nullptr;
    void* User = nullptr;
  };

  bool OnSceneThread() const;
  void StartScene(void (*show)());
  // One turn of the main loop; false once the run has ended.
  bool Turn(SceneClock::Clock::time_point& nextRefresh);
  void RefreshOutput(SceneClock::Clock::time_point& nextRefresh);
  // Runs `request` on the main thread and returns its result.
  bool CallOnMain(const Request& request);
  bool Serve(const Request& request);
  void SleepUntil(SceneClock::Clock::time_point deadline);
  // Cuts the scene thread's sleep short (once the run is ending).
  void KickScene();
  // On the scene thread, once the run is ending: throws ShowStopped.
  void StopIfEnding();
  void CleanUp(const RunEnd& end);
  // A trace line at `at` (milliseconds of the show); `args` may be empty.
  void TraceLine(double at, const char* op, const char* args);
  // Holds the line of a wait that begins now until TraceWaitEnd.  TraceLock is held.
  void HoldWaitLine(const char* op, const char* args);
  // The pending wait's line, with the lateness of the wake-up after `deadline`.
  void TraceWaitEnd(SceneClock::Clock::time_point deadline);
  void TracePresent();
  void TraceStart();
  // The trace's last lines, `Audio` and `Exit` with the process's exit code, and the trace
  // closed.
  void TraceExit(int code);

  RunnerOptions Options;
  Presenter& Output;
  SceneClock Clock;
  Sound Speaker;
  bool CleanedUp = false; // main thread only

  std::thread Scene;
  std::thread::id MainThread;
  std::atomic<std::thread::id> SceneThread{};
  std::atomic<bool> Ending{false};
  std::atomic<uint64_t> Presented{0};
  std::atomic<uint64_t> RefreshCount{0};
  // While the scene thread sleeps, nothing on the display can change: the main thread then skips
  // the refreshes before the scene's deadline.  SceneSleeps counts the sleeps begun;
  // SceneSleepsUntil is the deadline of the sleep under way (steady clock), 0 while awake.
  std::atomic<uint64_t> SceneSleeps{0};
  std::atomic<int64_t> SceneSleepsUntil{0};

  // The trace (null when off) and the line of a wait waiting for its wake-up; guarded by
  // TraceLock.
  std::FILE* TraceOut = nullptr;
  std::mutex TraceLock;
  bool WaitPending = false;
  double WaitBegan = 0;
  char WaitOp[32] = {};
  char WaitArgs[32] = {};

  // Guarded by Lock.
  std::mutex Lock;
  std::condition_variable Changed;
  bool LoopRunning = false;
  bool SceneDone = false;
  bool HaveEnd = false;
  RunEnd TheEnd;
  bool HavePending = false;
  Request Pending;
  bool RequestDone = false;
  bool RequestResult = false;
};
