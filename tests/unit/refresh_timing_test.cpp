// When the real-time host refreshes its output: on the 70 Hz grid, catching up after a late
// refresh, and skipping the refreshes a sleeping scene cannot change.
#include "hosts/common/refresh_timing.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t P = RefreshPeriodNs;
constexpr int64_t Ms = 1'000'000;

struct Case {
  const char* What;
  // The result is normally Planned + P rather than Now + P, so a small delay does not shift the
  // grid: planned for 10 P and run at 10.5 P gives 11 P. Run at 12 P + 1, that point has already
  // passed, and the count restarts from Now: 13 P + 1.
  int64_t Planned, Now;
  // The sleep as seen on either side of the refresh. Refreshes are skipped only when both agree
  // and the second number, the deadline, is not 0: {3, 100 ms} against {4, 100 ms} is a new sleep.
  // With 100 ms just past 7 P, the skip ends at 8 P.
  SceneSleep Before, After;
  bool ChangesOnlyWithContents;
  int64_t Next;
};

TEST(RefreshTiming, TheNextRefresh) {
  const Case cases[] = {
      {"on time: one period on", 10 * P, 10 * P, {}, {}, true, 11 * P},
      {"a little late: still on the grid", 10 * P, 10 * P + P / 2, {}, {}, true, 11 * P},
      {"a whole period behind: one period after now", 10 * P, 12 * P + 1, {}, {}, true, 13 * P + 1},
      {"redrawn at once (planned for now): one period after now",
       7 * Ms,
       7 * Ms,
       {},
       {},
       true,
       7 * Ms + P},
      {"the scene slept through: the first grid point after its deadline",
       0,
       0,
       {3, 100 * Ms},
       {3, 100 * Ms},
       true,
       8 * P},
      {"its deadline on the grid: that very refresh", 0, 0, {3, 7 * P}, {3, 7 * P}, true, 7 * P},
      {"its deadline before the next refresh: nothing skipped",
       0,
       0,
       {3, P / 2},
       {3, P / 2},
       true,
       P},
      {"the scene woke during the refresh: nothing skipped", 0, 0, {3, 100 * Ms}, {3, 0}, true, P},
      {"the scene slept again during the refresh: nothing skipped",
       0,
       0,
       {3, 100 * Ms},
       {4, 100 * Ms},
       true,
       P},
      {"the scene awake: nothing skipped", 0, 0, {3, 0}, {3, 0}, true, P},
      {"text mode blinks by itself: nothing skipped", 0, 0, {3, 100 * Ms}, {3, 100 * Ms}, false, P},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextRefresh(c.Planned, c.Now, c.Before, c.After, c.ChangesOnlyWithContents), c.Next)
        << c.What;
}

} // namespace
