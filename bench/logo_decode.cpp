// Decoding the logo: the committed LOGO.GFX read through the buffered stream into the frame
// buffer, many times over.
//
//   bench_logo_decode [DATA_DIR]     (default: data, run from the source tree)
#include "display/services.h"
#include "display/video.h"
#include "hosts/capture/capture_host.h"
#include "scenes/logo_image.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : "data";
  if (chdir(dir) != 0) {
    std::fprintf(stderr, "bench_logo_decode: no directory %s\n", dir);
    return 1;
  }
  PowerOnDisplay();
  CaptureHost host({});
  TheHost = &host;
  StartServices();
  SetGraphicsMode();
  constexpr int Rounds = 500;
  try {
    LoadLogoImage("LOGO.GFX"); // warm the file cache
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Rounds; ++i) LoadLogoImage("LOGO.GFX");
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count() /
                Rounds;
    std::printf("LoadLogoImage: %.1f us per decode of the whole picture\n", us);
  } catch (const ShowStopped& end) {
    std::fprintf(stderr, "bench_logo_decode: the decoder stopped the show with %d\n", end.Code);
    return 1;
  }
  return 0;
}
