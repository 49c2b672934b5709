/*
 * Builds the header field by field, numbers lowest byte first whatever the machine's own order.
 */
#include "hosts/common/wav_writer.h"

#include <algorithm>

namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

} // namespace

std::vector<uint8_t> WavHeader(int rate, int channels, int bits, uint64_t dataBytes) {
  // A RIFF size is 32 bits: a longer recording says as much as fits.
  uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFF0u));
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  // Counts what follows this field: the 44 header bytes less the first 8, then the samples, so
  // 1000 bytes of samples give 1036.
  PutLe(out, 36 + data, 4);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLe(out, 16, 4);
  PutLe(out, 1, 2); // PCM
  PutLe(out, static_cast<uint32_t>(channels), 2);
  PutLe(out, static_cast<uint32_t>(rate), 4);
  // Bytes per second, then bytes per frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
  PutLe(out, static_cast<uint32_t>(rate * channels * bits / 8), 4);
  PutLe(out, static_cast<uint32_t>(channels * bits / 8), 2);
  PutLe(out, static_cast<uint32_t>(bits), 2);
  PutTag(out, "data");
  PutLe(out, data, 4);
  return out;
}
