#include "hosts/common/runner.h"

#include "hosts/common/process_signals.h"
#include "hosts/common/quiet_output.h"
#include "hosts/common/refresh_timing.h"
#include "hosts/common/terminal.h"
#include "hosts/common/user_messages.h"
#include "platform/display_state.h"
#include "platform/exit_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {

using Clock = SceneClock::Clock;

int64_t Ns(Clock::time_point at) {
  return at.time_since_epoch().count();
}
Clock::time_point At(int64_t ns) {
  return Clock::time_point{Clock::duration(ns)};
}

} // namespace

Runner::Runner(RunnerOptions options, Presenter& output)
    : Options(std::move(options)), Output(output) {}

Runner::~Runner() {
  // Never waits for a scene that does not stop: the process is ending anyway.
  if (!JoinScene(std::chrono::seconds(1)) && Scene.joinable()) Scene.detach();
  Speaker.Shut();
  int expected = Output.WakeFd();
  EndingSignalWakeFd.compare_exchange_strong(expected, -1);
  if (TraceOut) std::fclose(TraceOut);
}

bool Runner::Open(std::string& error) {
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
  return true;
}

bool Runner::OnSceneThread() const {
  return std::this_thread::get_id() == SceneThread.load();
}

RunEnd Runner::Run(void (*show)()) {
  MainThread = std::this_thread::get_id();
  if (Output.WakeFd() >= 0) EndingSignalWakeFd.store(Output.WakeFd());
  InstallSceneWakeHandler(); // without it, the signal would not cut a sleep short
  Clock = SceneClock(Clock::now());
  TraceStart();
  StartScene(show);
  // The output opens beside the show, which is black for its first second anyway: the time it
  // takes is not added to the run.
  std::string error;
  if (!Output.Start(*this, error)) End(RunEnd{ExitNoDisplay, 0, error});
  Clock::time_point nextRefresh = Clock.StartTime();
  while (Turn(nextRefresh)) {
  }
  RunEnd end;
  {
    std::lock_guard<std::mutex> hold(Lock);
    end = TheEnd;
  }
  CleanUp(end);
  return end;
}

void Runner::StartScene(void (*show)()) {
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
    End(RunEnd{ExitNormal, 0, {}, true});
    std::lock_guard<std::mutex> hold(Lock);
    SceneDone = true;
    Changed.notify_all();
  });
}

bool Runner::Turn(Clock::time_point& nextRefresh) {
  Request request;
  bool serve = false;
  {
    std::lock_guard<std::mutex> hold(Lock);
    if (HaveEnd) {
      LoopRunning = false;
      return false;
    }
    serve = HavePending && !RequestDone;
    if (serve) request = Pending;
  }
  if (serve) {
    bool result = Serve(request);
    std::lock_guard<std::mutex> hold(Lock);
    RequestResult = result;
    RequestDone = true;
    Changed.notify_all();
    return true;
  }
  if (int signal = EndingSignal.load()) {
    End(RunEnd{ExitBySignal(signal), signal, {}});
    return true;
  }
  Clock::time_point now = Clock::now();
  // Nothing to show: wait for the scene thread or a signal (a safety net of a second).
  Clock::time_point until = now + std::chrono::seconds(1);
  if (Output.Shows()) {
    RefreshOutput(nextRefresh);
    until = nextRefresh;
  }
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  Output.WaitForEvents(
      static_cast<int>(std::clamp<decltype(left)>(left, 0, Output.LongestWaitMs())));
  return true;
}

void Runner::RefreshOutput(Clock::time_point& nextRefresh) {
  Clock::time_point now = Clock::now();
  if (Output.NeedsRedraw()) nextRefresh = std::min(nextRefresh, now);
  if (now < nextRefresh) return;
  SceneSleep before{SceneSleeps.load(std::memory_order_acquire),
                    SceneSleepsUntil.load(std::memory_order_acquire)};
  if (Output.Refresh(Clock.MsAt(now))) {
    Presented.fetch_add(1, std::memory_order_relaxed);
    if (TraceOut) TracePresent();
  }
  RefreshCount.fetch_add(1, std::memory_order_relaxed);
  SceneSleep after{SceneSleeps.load(std::memory_order_acquire),
                   SceneSleepsUntil.load(std::memory_order_acquire)};
  nextRefresh =
      At(NextRefresh(Ns(nextRefresh), Ns(now), before, after, Output.ChangesOnlyWithContents()));
}

// The end ------------------------------------------------------------------------------------

void Runner::End(RunEnd end) {
  bool wake;
  {
    std::lock_guard<std::mutex> hold(Lock);
    if (!HaveEnd) {
      HaveEnd = true;
      TheEnd = std::move(end);
    }
    Ending.store(true);
    Changed.notify_all();
    if (!OnSceneThread()) KickScene();
    wake = LoopRunning && std::this_thread::get_id() != MainThread;
  }
  // Not under Lock: waking the main thread may take the output's own lock (SDL's event lock),
  // which the main thread may hold while it takes Lock (an X error during event handling ends
  // the run from there).
  if (wake) Output.Wake();
}

void Runner::KickScene() {
  // Lock is held.  The thread exists until it is joined, and it is joined only once SceneDone.
  if (Scene.joinable() && !SceneDone) ::pthread_kill(Scene.native_handle(), SceneWakeSignal);
}

void Runner::CleanUp(const RunEnd& end) {
  if (CleanedUp) return;
  CleanedUp = true;
  // Silent at once; closing the device would wait for it to drain (two buffers, about 50 ms),
  // and the process's end closes it anyway (the runner's destructor does, where there is one).
  Speaker.Stop();
  if (end.Signal == 0 && Output.ShowLastFrame(NowMs()) && TraceOut) TracePresent();
  bool textScreen = end.Signal == 0 && ShownDisplay().Mode() == TextMode;
  if (Options.HoldTextScreen && textScreen && end.ByShow &&
      (end.Code == ExitNormal || end.Code == ExitBreak))
    Output.HoldTextScreen([this] { return NowMs(); }, [] { return EndingSignal.load() != 0; });
  Output.Close();
  if (Options.LeaveTextScreen && textScreen) LeaveTextScreenOnTerminal();
  RestoreTerminal();
}

void Runner::Exit(const RunEnd& end) {
  if (CleanedUp) {
    // Cleaned up; the show stops at its next call to the host, which is never far off.
    JoinScene(std::chrono::milliseconds(200));
  } else {
    // Nothing of the output may be touched; the scene thread is left as it is.
    Speaker.Stop();
    RestoreTerminal();
  }
  if (!end.Fault.empty()) SayOnStderr("intro", end.Fault);
  TraceExit(end.Code);
  if (end.Signal != 0) RaiseDefault(end.Signal);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(end.Code & 0xFF);
}

void Runner::JoinScene() {
  if (Scene.joinable()) Scene.join();
}

bool Runner::JoinScene(std::chrono::milliseconds limit) {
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

// Time ---------------------------------------------------------------------------------------

uint64_t Runner::NowMs() {
  return Clock.MsAt(Clock::now());
}

void Runner::StopIfEnding() {
  if (!Ending.load() || !OnSceneThread()) return;
  int code;
  {
    std::lock_guard<std::mutex> hold(Lock);
    code = TheEnd.Code;
  }
  throw ShowStopped{code};
}

void Runner::SleepUntil(Clock::time_point deadline) {
  SceneSleeps.fetch_add(1, std::memory_order_release);
  SceneSleepsUntil.store(Ns(deadline), std::memory_order_release);
  // One system call per wait, to an absolute deadline on the monotonic clock (the steady
  // clock's own), cut short by KickScene's signal when the run ends.
  auto since = deadline.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec at{static_cast<time_t>(seconds.count()), static_cast<long>((since - seconds).count())};
  while (!Ending.load()) {
    if (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != EINTR) break;
  }
  SceneSleepsUntil.store(0, std::memory_order_release);
  StopIfEnding();
}

void Runner::Wait(unsigned ms) {
  StopIfEnding();
  if (ms == 0) return;
  Clock::time_point deadline = Clock.WaitDeadline(ms);
  SleepUntil(deadline);
  if (TraceOut) TraceWaitEnd(deadline);
}

void Runner::WaitUntil(uint64_t ms) {
  StopIfEnding();
  Clock::time_point deadline = Clock.UntilDeadline(ms);
  if (deadline > Clock::now()) SleepUntil(deadline);
  if (TraceOut) {
    char args[24];
    std::snprintf(args, sizeof args, "%llu", static_cast<unsigned long long>(ms));
    {
      std::lock_guard<std::mutex> hold(TraceLock);
      HoldWaitLine("WaitUntil", args);
    }
    TraceWaitEnd(deadline);
  }
}

// Keyboard, console, files ---------------------------------------------------------------------

bool Runner::KeyPending() {
  StopIfEnding();
  return SignalKeyPresses.load() > 0 || Output.KeyPending();
}

void Runner::DiscardKeys() {
  SignalKeyPresses.store(0);
  Output.DiscardKeys();
}

void Runner::Bell() {
  RingTerminalBell();
}

void Runner::WriteStdout(const char* text, size_t length) {
  if (!Output.HoldStdout(text, length)) PosixHost::WriteStdout(text, length);
}

FileFault Runner::OpenFile(const char* name, int& handle) {
  FileFault fault = PosixHost::OpenFile(name, handle);
  if (fault != FileFault::None)
    SayOnStderr("intro", DataFileFaultMessage(name, fault, WorkingDirectory()));
  return fault;
}

// Calls onto the main thread -------------------------------------------------------------------

bool Runner::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  return CallOnMain(Request{&params, callback, user});
}

void Runner::AudioClose() {
  CallOnMain(Request{});
}

bool Runner::CallOnMain(const Request& request) {
  std::unique_lock<std::mutex> hold(Lock);
  if (HaveEnd && OnSceneThread()) {
    // The main thread is cleaning up: the show goes no further.
    hold.unlock();
    StopIfEnding();
  }
  if (!LoopRunning || std::this_thread::get_id() == MainThread) {
    hold.unlock();
    return Serve(request);
  }
  Pending = request;
  HavePending = true;
  RequestDone = false;
  // Not under Lock (see End); the main thread serves the request under Lock, so it cannot be
  // missed meanwhile.
  hold.unlock();
  Output.Wake();
  hold.lock();
  Changed.wait(hold, [this] { return RequestDone || HaveEnd; });
  bool done = RequestDone;
  bool result = RequestResult;
  HavePending = false;
  hold.unlock();
  if (!done) StopIfEnding();
  return result;
}

bool Runner::Serve(const Request& request) {
  if (!request.Params) {
    Speaker.Stop(); // closed for good at the next open, or with the runner
    return true;
  }
  std::string failure;
  bool opened = Speaker.Open(*request.Params, request.Callback, request.User, failure);
  if (!failure.empty()) SayOnStderr("intro", failure);
  return opened;
}

// Trace ----------------------------------------------------------------------------------------

void Runner::TraceLine(double at, const char* op, const char* args) {
  // TraceLock is held.
  std::fprintf(TraceOut, "%.3f\t%s\t%s\n", at, op, args);
}

void Runner::TraceStart() {
  if (!TraceOut) return;
  char began[48];
  std::snprintf(
      began, sizeof began, "exec_ms=%.3f",
      Options.Began == Clock::time_point{}
          ? 0.0
          : std::chrono::duration<double, std::milli>(Clock.StartTime() - Options.Began).count());
  std::lock_guard<std::mutex> hold(TraceLock);
  TraceLine(0, "Start", began);
}

void Runner::Trace(const char* op, const char* args) {
  if (!TraceOut) return;
  double now = Clock.ExactMsAt(Clock::now());
  std::lock_guard<std::mutex> hold(TraceLock);
  TraceLine(now, op, args);
}

void Runner::TraceWait(const char* op, const char* args) {
  if (!TraceOut) return;
  std::lock_guard<std::mutex> hold(TraceLock);
  HoldWaitLine(op, args);
}

void Runner::HoldWaitLine(const char* op, const char* args) {
  WaitPending = true;
  WaitBegan = Clock.ExactMsAt(Clock::now());
  std::snprintf(WaitOp, sizeof WaitOp, "%s", op);
  std::snprintf(WaitArgs, sizeof WaitArgs, "%s", args);
}

void Runner::TraceWaitEnd(Clock::time_point deadline) {
  Clock::time_point woke = Clock::now();
  double late = std::chrono::duration<double, std::milli>(woke - deadline).count();
  std::lock_guard<std::mutex> hold(TraceLock);
  if (!WaitPending) return;
  WaitPending = false;
  char args[64];
  std::snprintf(args, sizeof args, "%s late=%.3f", WaitArgs, std::max(late, 0.0));
  TraceLine(WaitBegan, WaitOp, args);
}

void Runner::TracePresent() {
  char args[96];
  if (!Output.DescribePresent(args, sizeof args)) return;
  double now = Clock.ExactMsAt(Clock::now());
  std::lock_guard<std::mutex> hold(TraceLock);
  TraceLine(now, "Present", args);
}

void Runner::TraceExit(int code) {
  if (!TraceOut) return;
  double now = Clock.ExactMsAt(Clock::now());
  std::lock_guard<std::mutex> hold(TraceLock);
  char args[96];
  std::snprintf(args, sizeof args, "callbacks=%llu underruns=%llu",
                static_cast<unsigned long long>(Speaker.Callbacks()),
                static_cast<unsigned long long>(Speaker.Underruns()));
  TraceLine(now, "Audio", args);
  std::snprintf(args, sizeof args, "%d", code);
  TraceLine(now, "Exit", args);
  std::fclose(TraceOut);
  TraceOut = nullptr;
}
