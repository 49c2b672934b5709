// Presenting in a 1280x960 window with SDL's software renderer (run under Xvfb by
// scripts/bench.sh): the main thread's CPU per presented frame in graphics and text mode (goal
// 2 ms or less), and the whole process's CPU while the picture does not change (goal: about 0),
// beside the reference in the same run: a bare SDL program's streaming texture of 320x200 updated
// and presented in a window of the same size with the same renderer.
#include "display/services.h"
#include "display/video.h"
#include "hosts/common/quiet_output.h"
#include "hosts/common/runner.h"
#include "hosts/sdl/sdl_display.h"
#include "hosts/sdl/window.h"
#include "support/markdown.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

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

// The reference: SDL alone, a 320x200 texture changed, copied to the whole window and presented.
double FloorCost() {
  SDL_Window* window = SDL_CreateWindow("floor", 0, 0, 1280, 960, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                  : nullptr;
  double total = -1;
  if (texture) {
    SDL_ShowWindow(window);
    std::vector<uint32_t> pixels(320 * 200);
    total = 0;
    for (int frame = 0; frame < Frames; ++frame) {
      pixels[static_cast<size_t>(frame) % pixels.size()] = static_cast<uint32_t>(frame);
      double before = CpuMs(CLOCK_THREAD_CPUTIME_ID);
      SDL_UpdateTexture(texture, nullptr, pixels.data(), 320 * 4);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
      total += CpuMs(CLOCK_THREAD_CPUTIME_ID) - before;
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
      }
    }
    SDL_DestroyTexture(texture);
  }
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  return total < 0 ? -1 : total / Frames;
}

double IdleCpuShare = 0; // of a core, in %

void IdleShow() {
  SetGraphicsMode();
  WaitMs(500); // the first picture is presented
  double before = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  auto start = std::chrono::steady_clock::now();
  WaitMs(5000);
  double cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - before;
  double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  IdleCpuShare = cpu / wall * 100.0;
}

struct Costs {
  double Graphics = 0, Text = 0; // ms of CPU per presented frame
};

// The display on its own, driven from here, in a second window of the same size.
bool DisplayCosts(Costs& costs, std::string& renderer, std::string& error) {
  SdlDisplay display;
  if (!display.Open(false, error, 1280, 960)) return false;
  renderer = display.RendererName();
  SetGraphicsMode();
  for (int offset = 0; offset < 64000; ++offset)
    WriteFrameByte(static_cast<uint16_t>(offset), static_cast<uint8_t>(offset * 7 / 320));
  costs.Graphics = PresentCost(display, [](int frame) {
    SetDacEntry(static_cast<uint8_t>(frame), static_cast<uint8_t>(frame), 63, 0);
  });
  SetTextMode();
  for (int cell = 0; cell < TextColumns * TextRows; ++cell)
    WriteTextCell(static_cast<uint16_t>(cell), static_cast<uint8_t>(cell),
                  static_cast<uint8_t>(cell % 127 + 1));
  costs.Text = PresentCost(display, [](int frame) {
    WriteTextCell(static_cast<uint16_t>(frame % (TextColumns * TextRows)),
                  static_cast<uint8_t>(frame), 0x1F);
  });
  display.Close();
  return true;
}

void PrintCosts(const Costs& costs, double floor, const std::string& renderer) {
  PrintHeading(
      "Presenting in a window",
      Format("`bench_present`: the window's display presenting %d changed pictures in a "
             "1280x960 window under Xvfb (renderer: %s), the main thread's CPU per presented "
             "frame; then the whole process's CPU while nothing changes for 5 s. The reference, "
             "in the same run: SDL alone updating a whole 320x200 texture and presenting it "
             "scaled to the same window (its CPU at 70 frames a second for the idle row). Goals: 2 "
             "ms or "
             "less a frame, about 0 while nothing changes.",
             Frames, renderer.c_str()));
  double floorShare = floor * 70.0 / 1000.0 * 100.0;
  PrintTable(
      {"work", "CPU", "ratio to the reference", "goal"},
      {{"graphics mode (320x200 shown at 1280x960)", Format("%.3f ms a frame", costs.Graphics),
        Ratio(costs.Graphics, floor), "2 ms or less"},
       {"text mode (720x400 shown at 1280x960)", Format("%.3f ms a frame", costs.Text),
        Ratio(costs.Text, floor), "2 ms or less"},
       {"nothing changing, graphics mode", Format("%.3f %% of a core", IdleCpuShare),
        Ratio(IdleCpuShare, floorShare, 3), "about 0"},
       {"SDL alone (reference)", Format("%.3f ms a frame (%.2f %% at 70 Hz)", floor, floorShare),
        "1.00", ""}});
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

  Costs costs;
  std::string renderer;
  if (!DisplayCosts(costs, renderer, error)) {
    std::fprintf(stderr, "bench_present: %s\n", error.c_str());
    return 1;
  }
  double floor = FloorCost();
  if (floor < 0) {
    std::fprintf(stderr, "bench_present: SDL alone could not present: %s\n", SDL_GetError());
    return 1;
  }
  host.Run(IdleShow);
  host.JoinScene();
  PrintCosts(costs, floor, renderer);
  return 0;
}
