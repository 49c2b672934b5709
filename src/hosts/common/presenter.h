// The outputs of the real-time host: what the runner (runner.h) drives at the VGA's 70 Hz on
// the main thread.  One of them per run, picked once by the program: the window, the terminal's
// picture, or no picture at all.  Each is also the keyboard, and has its own events to wait for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// How a run ended.
struct RunEnd {
  int Code = 0;        // the exit code
  int Signal = 0;      // the ending signal to raise again once cleaned up, or 0
  std::string Fault;   // why it ended early, the one line for standard error (empty: nothing)
  bool ByShow = false; // the show ended itself (EndShow, or by returning)
};

// What an output may tell the run it is part of, on the main thread.
class RunControl {
public:
  // Ends the run (only the first end counts): the runner cleans up and the process ends as
  // `end` says.
  virtual void End(RunEnd end) = 0;
  // Ends the process now, from where nothing of the output may be touched again (the display
  // lost inside its library): the sound stopped, the terminal restored, the fault said.
  [[noreturn]] virtual void Exit(const RunEnd& end) = 0;
  // A line in the run's trace, when there is one (how the output shows the picture, and why).
  virtual void Trace(const char* op, const char* args) {
    (void)op;
    (void)args;
  }

protected:
  ~RunControl() = default;
};

class Presenter {
public:
  virtual ~Presenter() = default;
  // Once, on the main thread, when the run begins (the show's thread already running): takes
  // `run` to end it later, and opens what takes time to open.  On failure says why in `error`,
  // and the run ends with ExitNoDisplay.
  virtual bool Start(RunControl& run, std::string& error) {
    (void)run;
    (void)error;
    return true;
  }
  // Whether there is a picture to refresh (false: the runner only waits for work).
  virtual bool Shows() const { return true; }
  // At each refresh, on the main thread: shows the display's contents at `showMs` when they
  // changed.  Returns whether it presented a frame.
  virtual bool Refresh(uint64_t showMs) = 0;
  // Whether the next refresh must not be skipped (the output was resized).
  virtual bool NeedsRedraw() const = 0;
  // Whether what is shown changes only when the display's contents do.
  virtual bool ChangesOnlyWithContents() const = 0;
  // For the trace's Present line after a refresh that presented: how, in `args` (false: no
  // line).
  virtual bool DescribePresent(char* args, size_t size) const {
    (void)args;
    (void)size;
    return false;
  }
  // On the main thread, between refreshes: waits at most `limitMs` for the output's own events
  // and handles them, returning early when Wake is called.
  virtual void WaitForEvents(int limitMs) = 0;
  // From any thread: cuts WaitForEvents short.
  virtual void Wake() = 0;
  // A descriptor an ending signal's handler may write a byte to, to cut WaitForEvents short
  // (-1: none; WaitForEvents then returns within LongestWaitMs).
  virtual int WakeFd() const { return -1; }
  // The longest WaitForEvents is asked to wait.
  virtual int LongestWaitMs() const { return 100; }
  // Its keyboard, asked on the show's thread: whether a key press is pending; forget them all.
  virtual bool KeyPending() = 0;
  virtual void DiscardKeys() = 0;
  // Standard output from the show while the presenter covers it: takes `text` to write once it
  // is closed (returns true), or leaves it to be written now (false).
  virtual bool HoldStdout(const char* text, size_t length) {
    (void)text;
    (void)length;
    return false;
  }
  // As the run ends normally (not by a signal), before Close: shows the last picture once more,
  // however soon after it was drawn the show ended.  Returns whether it presented a frame.
  virtual bool ShowLastFrame(uint64_t showMs) {
    (void)showMs;
    return false;
  }
  // As a run the show ended at its text screen ends, before Close, when standard output is no
  // terminal to leave that screen on: keeps showing it until the user is done with it (a key,
  // a click, the output closed) or `stop` says so (an ending signal).  `nowMs` is the show's
  // time, for the refreshes meanwhile.
  virtual void HoldTextScreen(const std::function<uint64_t()>& nowMs,
                              const std::function<bool()>& stop) {
    (void)nowMs;
    (void)stop;
  }
  // The run has ended: give the output back as it was found (before the text screen is left
  // on the terminal).  Called once, on the main thread.
  virtual void Close() = 0;
};
