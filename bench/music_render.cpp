// The music's cost on the audio thread: the committed music.dat mixed by the sound system's
// audio callback, 1,024 frames (23 ms at 44,100 Hz, 16-bit stereo) per call, for a minute of
// music.
//
//   bench_music_render [DATA_DIR]     (default: data, run from the source tree)
#include "display/services.h"
#include "display/video.h"
#include "hosts/capture/capture_host.h"
#include "music/music.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the callback instead of calling it, so that the benchmark can.
class CallbackHost : public CaptureHost {
public:
  CallbackHost() : CaptureHost(CaptureOptions{}) {}
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override {
    Params = params;
    Callback = callback;
    User = user;
    return true;
  }
  void AudioClose() override { Callback = nullptr; }
  AudioParams Params;
  AudioCallback Callback = nullptr;
  void* User = nullptr;
};

} // namespace

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : "data";
  if (chdir(dir) != 0) {
    std::fprintf(stderr, "bench_music_render: no directory %s\n", dir);
    return 1;
  }
  PowerOnDisplay();
  CallbackHost host;
  TheHost = &host;
  StartServices();
  try {
    StartMusic();
  } catch (const ShowStopped& end) {
    std::fprintf(stderr, "bench_music_render: the sound system stopped the show with %d\n",
                 end.Code);
    return 1;
  }
  if (!host.Callback) {
    std::fprintf(stderr, "bench_music_render: no audio output was opened\n");
    return 1;
  }
  constexpr int Frames = 1024;
  const int bytes = Frames * host.Params.FrameBytes();
  const int calls = 60 * host.Params.Rate / Frames;
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  double worst = 0.0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    auto before = std::chrono::steady_clock::now();
    host.Callback(host.User, buffer.data(), bytes);
    worst = std::max(
        worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
                   .count());
  }
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  StopMusic();
  double bufferUs = 1e6 * Frames / host.Params.Rate;
  std::printf(
      "audio callback: %.1f us per %d frames on average, %.1f us at worst (the buffer lasts "
      "%.0f us); a minute of music mixed in %.3f s, %.0fx real time\n",
      1e6 * total / calls, Frames, worst, bufferUs, total, 60.0 / total);
  return 0;
}
