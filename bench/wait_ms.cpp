// 1,000 waits of 10 ms in a row on the real-time host (no picture): how far from 10,000 ms the
// run ends, and the CPU it takes meanwhile.  Goals: within 2 ms, under 1 % of a core.
#include "display/services.h"
#include "display/video.h"
#include "hosts/common/no_picture.h"
#include "hosts/common/runner.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

double CpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ElapsedMs = 0;
double SceneCpuMs = 0;

void Waits() {
  double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) WaitMs(10);
  ElapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  SceneCpuMs = CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu;
}

// The same 1,000 sleeps straight on the monotonic clock, as a baseline: the CPU a wake-up
// costs on this machine.
double BareSleepCpuMs() {
  double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  for (int i = 0; i < 1000; ++i) {
    t.tv_nsec += 10'000'000;
    if (t.tv_nsec >= 1'000'000'000) {
      t.tv_nsec -= 1'000'000'000;
      ++t.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }
  return CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu;
}

} // namespace

int main() {
  PowerOnDisplay();
  NoPicture nothing(false);
  RunnerOptions options;
  options.LeaveTextScreen = false;
  Runner host(options, nothing);
  TheHost = &host;
  std::string error;
  if (!host.Open(error)) {
    std::fprintf(stderr, "bench_wait_ms: %s\n", error.c_str());
    return 1;
  }
  double processCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  host.Run(Waits);
  processCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpu;
  host.JoinScene();
  std::printf("1000 x WaitMs(10): elapsed %.3f ms, %+.3f ms from 10000 (goal: within 2 ms)\n",
              ElapsedMs, ElapsedMs - 10000.0);
  std::printf("CPU: scene thread %.2f ms (%.3f %% of a core), whole process %.2f ms (%.3f %%) "
              "(goal: under 1 %%)\n",
              SceneCpuMs, SceneCpuMs / ElapsedMs * 100.0, processCpu,
              processCpu / ElapsedMs * 100.0);
  std::printf("baseline: 1000 bare 10 ms sleeps on the monotonic clock take %.2f ms CPU here\n",
              BareSleepCpuMs());
  return 0;
}
