#pragma once

#include <cstdint>
#include <string>

// Writes 0xAARRGGBB pixels as an 8-bit RGB PNG.  Returns false on failure.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height);
