/*
 * Converts time points the caller supplies into show time, and keeps one running deadline that
 * each wait either extends or resets from the start.
 */
#include "hosts/common/scene_clock.h"

uint64_t SceneClock::MsAt(Clock::time_point now) const {
  // A negative count cast to unsigned would come out huge.
  if (now <= Start) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - Start).count());
}

double SceneClock::ExactMsAt(Clock::time_point now) const {
  return std::chrono::duration<double, std::milli>(now - Start).count();
}

SceneClock::Clock::time_point SceneClock::WaitDeadline(unsigned ms) {
  Previous += std::chrono::milliseconds(ms);
  return Previous;
}

SceneClock::Clock::time_point SceneClock::UntilDeadline(uint64_t ms) {
  Previous = Start + std::chrono::milliseconds(ms);
  return Previous;
}
