// The floor the real-time benchmark measures the intro against: the least an SDL2 program can
// do to show the same picture, one 320x200 frame scaled to the window (1280x960) and presented
// 70 times a second through SDL's renderer, for SECONDS seconds.  Writes the intro's trace
// format to INTRO_TRACE (Start, Present, WaitMs with lateness, Exit), so bench_realtime reads
// both the same way.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  Clock::time_point began =
      Clock::now() - std::chrono::seconds(used.tv_sec) - std::chrono::nanoseconds(used.tv_nsec);
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const char* tracePath = std::getenv("INTRO_TRACE");
  std::FILE* trace = tracePath ? std::fopen(tracePath, "w") : nullptr;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bench_sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                      SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                  : nullptr;
  if (!texture) {
    std::fprintf(stderr, "bench_sdl_floor: %s\n", SDL_GetError());
    return 1;
  }
  std::vector<uint32_t> frame(320 * 200);
  for (int i = 0; i < 320 * 200; ++i) frame[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
  Clock::time_point start = Clock::now();
  if (trace) std::fprintf(trace, "0.000\tStart\texec_ms=%.3f\n", Ms(start - began));
  const auto period = std::chrono::nanoseconds(1'000'000'000 / 70);
  Clock::time_point deadline = start;
  int frames = seconds * 70;
  for (int i = 0; i < frames; ++i) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    SDL_UpdateTexture(texture, nullptr, frame.data(), 320 * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    if (trace)
      std::fprintf(trace, "%.3f\tPresent\tfloor converted=64000 scaled=1228800 rects=0\n",
                   Ms(Clock::now() - start));
    deadline += period;
    auto since = deadline.time_since_epoch();
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{static_cast<time_t>(whole.count()), static_cast<long>((since - whole).count())};
    double began = Ms(Clock::now() - start);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    if (trace)
      std::fprintf(trace, "%.3f\tWaitMs\t14 late=%.3f\n", began,
                   std::max(0.0, Ms(Clock::now() - deadline)));
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  if (trace) {
    std::fprintf(trace, "%.3f\tExit\t0\n", Ms(Clock::now() - start));
    std::fclose(trace);
  }
  return 0;
}
