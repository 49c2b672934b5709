// The scene thread's clock: milliseconds since the show started, on the monotonic clock, and the
// deadlines of its waits.
//
// A sleep always ends a little after its deadline.  So that these small overshoots do not add
// up over the thousands of waits of a run, a wait that begins on schedule (no later than
// OnScheduleSlack after the previous deadline) is measured from the previous deadline rather
// than from the moment it begins: the show keeps to the sum of its waits.  A wait that begins
// later than that (after a long stretch of drawing, or after the process was stopped) is
// measured from its beginning, so no lost time is ever made up by hurrying.
#pragma once

#include <chrono>
#include <cstdint>

class SceneClock {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration OnScheduleSlack = std::chrono::milliseconds(4);

  explicit SceneClock(Clock::time_point start = Clock::now()) : Start(start) {}

  Clock::time_point StartTime() const { return Start; }
  // Whole milliseconds from the start to `now`.
  uint64_t MsAt(Clock::time_point now) const;
  // The deadline of a wait of `ms` milliseconds that begins at `now`.
  Clock::time_point WaitDeadline(unsigned ms, Clock::time_point now);
  // The deadline of a wait until `ms` milliseconds after the start.
  Clock::time_point UntilDeadline(uint64_t ms);

private:
  Clock::time_point Start;
  Clock::time_point Previous{}; // deadline of the previous wait
  bool HavePrevious = false;
};
