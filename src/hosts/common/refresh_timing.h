// When the real-time host refreshes its output: at the VGA's 70 Hz, at once when the output
// needs it again, and not at all while nothing on the display can change.  Pure arithmetic on
// nanoseconds of the steady clock, apart from the threads that feed it.
#pragma once

#include "platform/display_state.h"

#include <cstdint>

// The display's refresh period.
constexpr int64_t RefreshPeriodNs = 1'000'000'000 / RefreshHz;

// The scene thread's sleep as the main thread saw it: the count of sleeps begun and the
// deadline of the one under way (0 while awake).
struct SceneSleep {
  uint64_t Count = 0;
  int64_t Until = 0;
};

// The refresh after one made at `now` that was planned for `planned`: one period on, or one
// period after `now` when the plan has fallen behind (an output that needs redrawing at once
// plans its refresh for `now`).  When the scene thread slept through the
// whole refresh (the same sleep `before` and `after` it) and the output changes only with the
// display's contents, everything the scene drew is shown and nothing more comes before its
// deadline: the next refresh is then the first on the grid after that deadline.
int64_t NextRefresh(int64_t planned, int64_t now, SceneSleep before, SceneSleep after,
                    bool changesOnlyWithContents);
