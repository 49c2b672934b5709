// The header of a PCM WAV file.
#pragma once

#include <cstdint>
#include <vector>

// The 44-byte header of a PCM WAV file of `dataBytes` bytes of samples, `bits` (8 or 16) each.
std::vector<uint8_t> WavHeader(int rate, int channels, int bits, uint64_t dataBytes);
