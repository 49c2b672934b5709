/*
 * Fills two byte tables with sampled sines of amplitude 28, the first repeating every 128 entries
 * and the second three times as fast.
 */
#include "scenes/wave_tables.h"

#include <cmath>
#include <numbers>

uint8_t WaveTable1[1025];
uint8_t WaveTable2[1025];

namespace {

// round(28 * sin(a * pi / 512)), halves away from zero.
int32_t SampledSine(uint16_t a) {
  double s = 28.0 * std::sin(static_cast<double>(a) * std::numbers::pi / 512.0);
  return static_cast<int32_t>(std::round(s));
}

} // namespace

void BuildWaveTables() {
  for (int i = 0; i <= 1024; ++i)
    WaveTable1[i] = static_cast<uint8_t>(SampledSine(static_cast<uint16_t>(8 * i)) + 150);
  // The sums 272..328 wrap in the byte cast, leaving 16..72.
  for (int i = 0; i <= 1024; ++i)
    WaveTable2[i] = static_cast<uint8_t>(SampledSine(static_cast<uint16_t>(24 * i)) + 300);
}
