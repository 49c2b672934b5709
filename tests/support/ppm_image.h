// Screenshots for tests: a binary PPM (as ImageMagick's import writes it) read into pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Image {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  bool White(int x, int y) const {
    return Level(x, y, 0) >= 240 && Level(x, y, 1) >= 240 && Level(x, y, 2) >= 240;
  }
  int Level(int x, int y, int c) const { return Rgb[(static_cast<size_t>(y) * Width + x) * 3 + c]; }
};

// A binary PPM (P6, maximum 255) as ImageMagick writes it.
bool ReadPpm(const std::string& path, Image& image);
