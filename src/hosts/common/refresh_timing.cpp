/*
 * Plans one period on, restarts from now when late, and skips whole periods while the scene
 * sleeps.
 */
#include "hosts/common/refresh_timing.h"

int64_t NextRefresh(int64_t planned, int64_t now, SceneSleep before, SceneSleep after,
                    bool changesOnlyWithContents) {
  int64_t next = planned + RefreshPeriodNs;
  if (next <= now) next = now + RefreshPeriodNs;
  bool sleptThrough =
      before.Until != 0 && before.Count == after.Count && before.Until == after.Until;
  // Rounds up to whole periods: a deadline 30 ms past next adds three, about 42.9 ms.
  if (sleptThrough && changesOnlyWithContents && before.Until > next)
    next += (before.Until - next + RefreshPeriodNs - 1) / RefreshPeriodNs * RefreshPeriodNs;
  return next;
}
