// The run-length code of the logo picture file (see src/scenes/logo_image.cpp for the format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The longest run one code holds: runs stay below 32,768 pixels, so the files decode the same
// wherever a decoder keeps the count in 16 signed bits.
constexpr size_t LongestLogoRun = 32767;

// Encodes `count` palette indices, to be laid down from frame-buffer position 0 on a screen
// that holds 0 everywhere (as the graphics mode leaves it).  Index 0 is written as transparent.
// A stretch of equal indices becomes a run where a run is shorter than the literals; index 254,
// the run marker, is always a run.
std::vector<uint8_t> EncodeLogo(const uint8_t* pixels, size_t count);

// Appends one run code of `length` pixels of `value` (any length, counts of 255 and more
// continued over several count bytes).
void AppendLogoRun(std::vector<uint8_t>& out, size_t length, uint8_t value);
