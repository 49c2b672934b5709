/*
 * Packs palette indices into a byte stream of literals and runs: EncodeLogo finds each stretch of
 * equal values, cuts it to the allowed run length, and copies it out or passes it to
 * AppendLogoRun.
 */
#include "common/logo_codec.h"

#include <algorithm>

namespace {

constexpr uint8_t RunMarker = 0xFE;

size_t RunCodeLength(size_t length) {
  return 1 + (length / 255 + 1) + 1;
}

} // namespace

void AppendLogoRun(std::vector<uint8_t>& out, size_t length, uint8_t value) {
  out.push_back(RunMarker);
  // A count byte of 255 means another follows, so a length of exactly 255 becomes 255, 0.
  for (size_t left = length;; left -= 255) {
    if (left < 255) {
      out.push_back(static_cast<uint8_t>(left));
      break;
    }
    out.push_back(255);
  }
  out.push_back(value);
}

std::vector<uint8_t> EncodeLogo(const uint8_t* pixels, size_t count) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < count) {
    uint8_t value = pixels[i];
    size_t end = i + 1;
    while (end < count && pixels[end] == value) ++end;
    // One stretch of equal indices, cut into runs the 16-bit count can draw.
    for (size_t left = end - i; left > 0;) {
      size_t length = std::min(left, LongestLogoRun);
      // Up to length 254 a run costs three bytes, so three equal pixels stay literal and four
      // become a run.
      if (value == RunMarker || RunCodeLength(length) < length)
        AppendLogoRun(out, length, value);
      else
        out.insert(out.end(), length, value);
      left -= length;
    }
    i = end;
  }
  return out;
}
