// Presenting in a 1280x960 window with SDL's software renderer (run under Xvfb by
// scripts/bench.sh): the main thread's CPU per presented frame in graphics and text mode (goal
// 2 ms or less), and the whole process's CPU while the picture does not change (goal: about 0).
#include "display/services.h"
#include "display/video.h"
#include "hosts/common/quiet_output.h"
#include "hosts/common/runner.h"
#include "hosts/sdl/sdl_display.h"
#include "hosts/sdl/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double CpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

constexpr int Frames = 500;

// CPU per frame of presenting `Frames` changed pictures, `change` making each one differ.
double PresentCost(SdlDisplay& display, void (*change)(int)) {
  double total = 0;
  for (int frame = 0; frame < Frames; ++frame) {
    change(frame);
    double before = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    display.Refresh(static_cast<uint64_t>(frame) * 1000 / 70);
    total += CpuMs(CLOCK_THREAD_CPUTIME_ID) - before;
    SDL_Event event;
    while (SDL_PollEvent(&event)) display.HandleEvent(event);
  }
  return total / Frames;
}

void IdleShow() {
  SetGraphicsMode();
  WaitMs(500); // the first picture is presented
  double before = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  auto start = std::chrono::steady_clock::now();
  WaitMs(5000);
  double cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - before;
  double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("nothing changing, graphics mode: %.2f ms CPU in %.0f ms (%.3f %% of a core) "
              "(goal: about 0)\n",
              cpu, wall, cpu / wall * 100.0);
}

} // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    std::fputs("bench_present: needs a display (scripts/bench.sh runs it under Xvfb)\n", stderr);
    return 1;
  }
  setenv("SDL_RENDER_DRIVER", "software", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  PowerOnDisplay();

  WindowOptions shown;
  shown.Width = 1280;
  shown.Height = 960;
  Window window(shown);
  RunnerOptions options;
  options.LeaveTextScreen = false;
  Runner host(options, window);
  TheHost = &host;
  std::string error;
  if (!host.Open(error) || !window.Open(error)) {
    std::fprintf(stderr, "bench_present: %s\n", error.c_str());
    return 1;
  }

  {
    // The display on its own, driven from here, in a second window of the same size.
    SdlDisplay display;
    if (!display.Open(false, error, 1280, 960)) {
      std::fprintf(stderr, "bench_present: %s\n", error.c_str());
      return 1;
    }
    std::printf("renderer: %s, window 1280x960\n", display.RendererName());
    SetGraphicsMode();
    for (int offset = 0; offset < 64000; ++offset)
      WriteFrameByte(static_cast<uint16_t>(offset), static_cast<uint8_t>(offset * 7 / 320));
    double graphics = PresentCost(display, [](int frame) {
      SetDacEntry(static_cast<uint8_t>(frame), static_cast<uint8_t>(frame), 63, 0);
    });
    std::printf("graphics mode (320x200 shown at 1280x960): %.3f ms CPU per presented frame "
                "(goal: 2 ms or less)\n",
                graphics);
    SetTextMode();
    for (int cell = 0; cell < 2000; ++cell)
      WriteTextCell(static_cast<uint16_t>(cell), static_cast<uint8_t>(cell),
                    static_cast<uint8_t>(cell % 127 + 1));
    double text = PresentCost(display, [](int frame) {
      WriteTextCell(static_cast<uint16_t>(frame % 2000), static_cast<uint8_t>(frame), 0x1F);
    });
    std::printf("text mode (720x400 shown at 1280x960): %.3f ms CPU per presented frame\n", text);
    display.Close();
  }

  host.Run(IdleShow);
  host.JoinScene();
  return 0;
}
