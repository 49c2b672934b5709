/*
 * Converts between sample vectors and WAV files. WriteWav16 puts a header in front of
 * little-endian 16-bit samples; ReadWav walks the file's chunks, remembers the format and turns
 * the data into floats. The format chunk has to come before the data chunk, since it decides how
 * the data is decoded.
 */
#include "common/wav.h"

#include "common/bytes.h"
#include "hosts/common/wav_writer.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
uint32_t Get32(const uint8_t* p) {
  // The cast keeps a top byte of 128 or more from being shifted into the sign bit of an int.
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

} // namespace

bool WriteWav16(const std::string& path, int rate, int channels,
                const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out = WavHeader(rate, channels, 16, samples.size() * 2);
  for (int16_t s : samples) Put16(out, uint16_t(s));
  return WriteWholeFile(path, out);
}

WavAudio ReadWav(const std::string& path, std::string& error) {
  WavAudio wav;
  std::vector<uint8_t> bytes;
  error.clear();
  if (!ReadWholeFile(path, bytes)) {
    error = "cannot read " + path;
    return wav;
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) ||
      std::memcmp(bytes.data() + 8, "WAVE", 4)) {
    error = path + " is not a WAV file";
    return wav;
  }
  int format = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = Get32(bytes.data() + at + 4);
    const uint8_t* body = bytes.data() + at + 8;
    size_t avail = bytes.size() - (at + 8);
    // A chunk that claims more than the file holds is cut to what is left, so a truncated
    // recording still yields its samples.
    if (size > avail) size = static_cast<uint32_t>(avail);
    if (!std::memcmp(bytes.data() + at, "fmt ", 4) && size >= 16) {
      format = Get16(body);
      if (format == 0xFFFE && size >= 26) format = Get16(body + 24); // extensible: sub-format
      wav.Channels = Get16(body + 2);
      wav.Rate = static_cast<int>(Get32(body + 4));
      bits = Get16(body + 14);
    } else if (!std::memcmp(bytes.data() + at, "data", 4)) {
      if (format == 1 && bits == 16) {
        // Stops before an odd last byte. Dividing by 32768 maps -32768 to exactly -1, while 32767
        // stays just below 1.
        for (uint32_t i = 0; i + 1 < size; i += 2)
          wav.Samples.push_back(static_cast<int16_t>(Get16(body + i)) / 32768.0f);
      } else if (format == 3 && bits == 32) {
        for (uint32_t i = 0; i + 3 < size; i += 4) {
          uint32_t u = Get32(body + i);
          float f;
          std::memcpy(&f, &u, 4);
          wav.Samples.push_back(f);
        }
      } else {
        error = path + ": only 16-bit PCM and 32-bit float are read";
        return wav;
      }
    }
    // Chunks are padded to an even length that their size leaves out: a size of 5 advances 14
    // bytes.
    at += 8 + size + (size & 1);
  }
  if (!wav.Rate || !wav.Channels) error = path + ": no format or data chunk";
  return wav;
}
