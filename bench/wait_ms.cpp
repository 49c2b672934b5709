// 1,000 waits of 10 ms in a row on the real-time host (no picture): how far from 10,000 ms the
// run ends, and the CPU it takes meanwhile, beside bare sleeps on the monotonic clock.
// Goals: within 2 ms, under 1 % of a core.
#include "display/services.h"
#include "display/video.h"
#include "hosts/common/no_picture.h"
#include "hosts/common/runner.h"
#include "support/markdown.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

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

// The same 1,000 sleeps straight on the monotonic clock, the reference: what a wake-up costs on
// this machine, and how late it comes.
struct Bare {
  double ElapsedMs = 0, CpuMs = 0;
};
Bare BareSleeps() {
  Bare bare;
  double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
  auto start = std::chrono::steady_clock::now();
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
  bare.ElapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  bare.CpuMs = CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu;
  return bare;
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
  Bare bare = BareSleeps();
  PrintHeading(
      "Waits on the real-time host",
      "`bench_wait_ms`: 1,000 `WaitMs(10)` in a row on the real-time host with no picture, and "
      "the reference, 1,000 bare sleeps of 10 ms to absolute deadlines on the monotonic clock, "
      "in the same run. Goals: the waits end within 2 ms of 10,000 ms, on under 1 % of a core.");
  auto share = [](double cpu, double wall) { return Format("%.3f %%", cpu / wall * 100.0); };
  PrintTable({"figure", "1,000 x WaitMs(10)", "bare sleeps (reference)", "ratio", "goal"},
             {{"elapsed", Format("%.3f ms (%+.3f)", ElapsedMs, ElapsedMs - 10000.0),
               Format("%.3f ms (%+.3f)", bare.ElapsedMs, bare.ElapsedMs - 10000.0),
               Ratio(ElapsedMs, bare.ElapsedMs, 5), "within 2 ms of 10,000"},
              {"CPU, the waiting thread", share(SceneCpuMs, ElapsedMs),
               share(bare.CpuMs, bare.ElapsedMs), Ratio(SceneCpuMs, bare.CpuMs), "under 1 %"},
              {"CPU, the whole process", share(processCpu, ElapsedMs), "-",
               Ratio(processCpu, bare.CpuMs), "under 1 %"}});
  return 0;
}
