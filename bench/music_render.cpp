// The music's cost on the audio thread: the committed music.dat mixed by the sound system's
// audio callback, 1,024 frames (23 ms at 44,100 Hz, 16-bit stereo) per call, for a minute of
// music, beside the reference in the same run: libxmp alone mixing the same file into the same
// buffers, without the sound system around it.
//
//   bench_music_render [DATA_DIR]     (default: data, run from the source tree)
#include "display/services.h"
#include "display/video.h"
#include "hosts/capture/capture_host.h"
#include "music/music.h"
#include "platform/data_file_names.h"
#include "support/markdown.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include <xmp.h>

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

struct Mixing {
  double TotalSeconds = 0, WorstUs = 0;
};

// `calls` calls of `mix`, each timed.
template <typename Mix> Mixing TimeCalls(int calls, Mix mix) {
  Mixing m;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    auto before = std::chrono::steady_clock::now();
    mix();
    m.WorstUs = std::max(m.WorstUs, std::chrono::duration<double, std::micro>(
                                        std::chrono::steady_clock::now() - before)
                                        .count());
  }
  m.TotalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return m;
}

// The reference: libxmp on its own, the same file at the same rate and format.
bool LibxmpAlone(const AudioParams& params, std::vector<uint8_t>& buffer, int calls,
                 Mixing& result) {
  xmp_context player = xmp_create_context();
  if (xmp_load_module(player, MusicFileName) != 0) {
    xmp_free_context(player);
    return false;
  }
  int format = params.Channels == 1 ? XMP_FORMAT_MONO : 0;
  if (params.Format == AudioFormat::U8) format |= XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED;
  bool started = xmp_start_player(player, params.Rate, format) == 0;
  if (started) {
    result = TimeCalls(
        calls, [&] { xmp_play_buffer(player, buffer.data(), static_cast<int>(buffer.size()), 0); });
    xmp_end_player(player);
  }
  xmp_release_module(player);
  xmp_free_context(player);
  return started;
}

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
  Mixing ours = TimeCalls(calls, [&] { host.Callback(host.User, buffer.data(), bytes); });
  StopMusic();
  Mixing alone;
  if (!LibxmpAlone(host.Params, buffer, calls, alone)) {
    std::fprintf(stderr, "bench_music_render: libxmp alone could not play %s\n", MusicFileName);
    return 1;
  }
  double bufferUs = 1e6 * Frames / host.Params.Rate;
  PrintHeading(
      "Mixing the music",
      Format("`bench_music_render`: the committed %s mixed by the sound system's audio callback, "
             "%d frames (%.0f us of sound at %d Hz, %d bytes a frame) per call, for a minute of "
             "music, beside the reference in the same run: libxmp alone mixing the same file into "
             "the same buffers. The goal: the worst call far inside the buffer's %.0f us.",
             MusicFileName, Frames, bufferUs, host.Params.Rate, host.Params.FrameBytes(),
             bufferUs));
  auto row = [&](const char* what, const Mixing& m) {
    return std::vector<std::string>{
        what, Format("%.1f us", 1e6 * m.TotalSeconds / calls), Format("%.1f us", m.WorstUs),
        Format("%.3f s (%.0fx real time)", m.TotalSeconds, 60.0 / m.TotalSeconds),
        Ratio(m.TotalSeconds, alone.TotalSeconds)};
  };
  PrintTable({"mixer", "mean per call", "worst call", "a minute of music", "ratio to libxmp alone"},
             {row("the sound system's callback", ours), row("libxmp alone (reference)", alone)});
  return 0;
}
