// How much longer than on an idle workstation a test may wait for something.
//
// Every limit a test waits under (a process's end, a pane's text, a window, a server) is a
// figure for an ordinary build on a machine with cores to spare, multiplied by TimeScale():
// more under the sanitizers (known when the tests are built) and on machines with few cores.
// INTRO_TEST_TIME_SCALE, a number, replaces the figure, for a machine slower still.
//
// The waiting helpers of tests/support (WaitFor, RunProcess, TmuxPane's waits, the virtual
// display's start) scale the limits they are given themselves; a test with a deadline of its
// own writes it as Scaled(limit).
#pragma once

#include <chrono>

double TimeScale();

// Whether the tests were built with a sanitizer (the work they give the show may be smaller).
bool SanitizerBuild();

template <class Rep, class Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> limit) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(ms) * TimeScale()));
}
