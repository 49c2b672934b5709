// Decoding the logo: the committed LOGO.GFX read through the buffered stream into the frame
// buffer, many times over, beside the reference: the same file read whole into memory and a
// picture's 64,000 bytes copied, the least a decoder does.
//
//   bench_logo_decode [DATA_DIR]     (default: data, run from the source tree)
#include "display/services.h"
#include "display/video.h"
#include "hosts/capture/capture_host.h"
#include "platform/data_file_names.h"
#include "scenes/logo_image.h"
#include "support/markdown.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Rounds = 500;

template <typename Work> double MicrosecondsEach(Work work) {
  work(); // warm the file cache
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Rounds; ++i) work();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
             .count() /
         Rounds;
}

// The reference: the file read whole, then a picture's bytes copied out of it.
double ReadAndCopyUs() {
  static std::vector<uint8_t> picture(64000);
  return MicrosecondsEach([] {
    std::ifstream in(LogoFileName, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::memcpy(picture.data(), bytes.data(), std::min(bytes.size(), picture.size()));
  });
}

} // namespace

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
  try {
    double decode = MicrosecondsEach([] { LoadLogoImage(LogoFileName); });
    double reference = ReadAndCopyUs();
    PrintHeading("Decoding the logo",
                 Format("`bench_logo_decode`: `LoadLogoImage` decoding the committed %s into the "
                        "frame buffer, %d times, beside the reference in the same run: the same "
                        "file read whole into memory and 64,000 bytes copied out of it.",
                        LogoFileName, Rounds));
    PrintTable({"work", "time per picture", "ratio to the reference"},
               {{"`LoadLogoImage`", Format("%.1f us", decode), Ratio(decode, reference)},
                {"read whole + copy (reference)", Format("%.1f us", reference), "1.00"}});
  } catch (const ShowStopped& end) {
    std::fprintf(stderr, "bench_logo_decode: the decoder stopped the show with %d\n", end.Code);
    return 1;
  }
  return 0;
}
