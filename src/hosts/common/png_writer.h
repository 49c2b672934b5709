#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 0xAARRGGBB pixels as the bytes of an 8-bit RGB PNG file (empty if libpng fails).
std::vector<uint8_t> EncodePng(const uint32_t* pixels, int width, int height);
// Writes them as a PNG file.  Returns false on failure.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height);
// Whether this build writes PNG files at all (the web build has no libpng).
bool PngWriterBuiltIn();
