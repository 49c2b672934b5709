// The scene thread's clock: milliseconds since the show started, on the monotonic clock, and the
// deadlines of its waits.
//
// Every deadline is anchored at the show's start: a wait of `ms` ends `ms` after the previous
// deadline (the first one after the start itself), however late the wait begins or the previous
// one woke.  So nothing done between waits (opening the sound device, decoding the logo, a
// wake-up that came late) is added to the show: the show keeps to the sum of its waits, and a
// late wait is followed by shorter ones until the clock has caught up.  No lateness is kept.
#pragma once

#include <chrono>
#include <cstdint>

class SceneClock {
public:
  using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC

  explicit SceneClock(Clock::time_point start = Clock::now()) : Start(start), Previous(start) {}

  Clock::time_point StartTime() const { return Start; }
  // Whole milliseconds from the start to `now`.
  uint64_t MsAt(Clock::time_point now) const;
  // Milliseconds, with fractions, from the start to `now` (negative before it).
  double ExactMsAt(Clock::time_point now) const;
  // The deadline of the next wait, of `ms` milliseconds.
  Clock::time_point WaitDeadline(unsigned ms);
  // The deadline of a wait until `ms` milliseconds after the start; later waits follow on from it.
  Clock::time_point UntilDeadline(uint64_t ms);

private:
  Clock::time_point Start;
  Clock::time_point Previous; // deadline of the previous wait
};
