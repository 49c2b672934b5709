#include "support/time_scale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <thread>

#ifndef INTRO_TEST_SANITIZERS
#define INTRO_TEST_SANITIZERS ""
#endif

namespace {

// The cores this process may run on: the affinity mask (taskset, a container's cpuset) where
// it is smaller than the machine.
unsigned Cores() {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    cores = std::min(cores, static_cast<unsigned>(std::max(1, CPU_COUNT(&set))));
  return cores;
}

double Compute() {
  if (const char* given = std::getenv("INTRO_TEST_TIME_SCALE")) {
    char* end = nullptr;
    double v = std::strtod(given, &end);
    if (end != given && *end == 0 && v > 0) return v;
  }
  // ThreadSanitizer runs the show 5 to 15 times slower, AddressSanitizer 2 to 4 times (both in
  // a Debug build).
  const char* sanitizers = INTRO_TEST_SANITIZERS;
  double build = 1;
  if (std::strstr(sanitizers, "thread"))
    build = 5;
  else if (std::strstr(sanitizers, "address") || std::strstr(sanitizers, "undefined"))
    build = 3;
  // The limits hold on four cores shared with other tests; fewer cores share less.
  double cores = std::max(1.0, 4.0 / Cores());
  return build * cores;
}

} // namespace

double TimeScale() {
  static const double scale = Compute();
  return scale;
}

bool SanitizerBuild() {
  return INTRO_TEST_SANITIZERS[0] != 0;
}
