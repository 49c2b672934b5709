// Renders one pass of a module through libxmp to a 16-bit stereo WAV file (the pass ends where
// the song would start again) and prints its length and levels.
//
//   xmp_render MODULE OUTPUT.wav [RATE]
#include "common/wav.h"

#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: xmp_render MODULE OUTPUT.wav [RATE]\n");
    return 2;
  }
  int rate = argc > 3 ? std::atoi(argv[3]) : 48000;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, argv[1]) != 0) {
    std::fprintf(stderr, "xmp_render: cannot load %s\n", argv[1]);
    return 1;
  }
  if (xmp_start_player(ctx, rate, 0) != 0) {
    std::fprintf(stderr, "xmp_render: cannot start the player\n");
    return 1;
  }
  // Frame by frame, until the player reports the first loop back to the start.
  std::vector<int16_t> all;
  xmp_frame_info info;
  while (xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &info);
    if (info.loop_count > 0) break;
    const int16_t* pcm = static_cast<const int16_t*>(info.buffer);
    all.insert(all.end(), pcm, pcm + info.buffer_size / 2);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  if (!WriteWav16(argv[2], rate, 2, all)) {
    std::fprintf(stderr, "xmp_render: cannot write %s\n", argv[2]);
    return 1;
  }
  int peak[2] = {0, 0};
  for (size_t i = 0; i < all.size(); ++i)
    peak[i % 2] = std::max(peak[i % 2], std::abs(int(all[i])));
  std::printf("duration %.3f s, peak L %.2f dBFS, peak R %.2f dBFS\n", all.size() / 2.0 / rate,
              20 * std::log10(std::max(1, peak[0]) / 32768.0),
              20 * std::log10(std::max(1, peak[1]) / 32768.0));
  return 0;
}
