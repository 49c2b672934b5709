// Makes the program's icons from our logo: OUTDIR/qx-intro-N.png for each size N, square
// RGBA pictures holding the whole logo at its 4:3 display shape, centred between transparent
// bands.  The same bytes on every run.  With --header, one size as a C++ header instead: the
// window's own icon, RGBA bytes named WindowIconPixels, WindowIconSize wide and tall.
//
//   make_icons OUTDIR
//   make_icons --header SIZE FILE
#include "common/logo_art.h"
#include "hosts/common/render.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <png.h>
#include <string>
#include <vector>

namespace {

constexpr int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// How much of source cell s (of `from` cells) lies in target cell t (of `to` cells), both
// spanning the same length: in units of 1/(from*to) of that length.
int64_t Overlap(int s, int t, int from, int to) {
  int64_t lo = std::max<int64_t>(int64_t{s} * to, int64_t{t} * from);
  int64_t hi = std::min<int64_t>(int64_t{s + 1} * to, int64_t{t + 1} * from);
  return hi > lo ? hi - lo : 0;
}

// The logo's RGB pixels averaged down to `w` x `h` (each output pixel the exact mean of the
// area it covers, rounded), as RGBA rows.
std::vector<uint8_t> Resample(const LogoArt& art, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (int ty = 0; ty < h; ++ty)
    for (int tx = 0; tx < w; ++tx) {
      int64_t sum[3] = {};
      int sy0 = ty * LogoHeight / h, sy1 = ((ty + 1) * LogoHeight + h - 1) / h;
      int sx0 = tx * LogoWidth / w, sx1 = ((tx + 1) * LogoWidth + w - 1) / w;
      for (int sy = sy0; sy < sy1; ++sy) {
        int64_t wy = Overlap(sy, ty, LogoHeight, h);
        for (int sx = sx0; sx < sx1; ++sx) {
          int64_t weight = wy * Overlap(sx, tx, LogoWidth, w);
          const uint8_t* rgb = &art.Palette[art.Pixels[sy * LogoWidth + sx] * 3];
          for (int c = 0; c < 3; ++c) sum[c] += weight * DacTo8Bit(rgb[c]);
        }
      }
      int64_t total = int64_t{LogoWidth} * LogoHeight; // the weights of one output pixel
      uint8_t* p = &out[(static_cast<size_t>(ty) * w + tx) * 4];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((sum[c] + total / 2) / total);
      p[3] = 255;
    }
  return out;
}

bool WriteRgbaPng(const std::string& path, const std::vector<uint8_t>& rgba, int size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * size * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// The logo as the display shows it, 4:3, as wide as the icon, centred in a `size` square.
std::vector<uint8_t> Icon(const LogoArt& art, int size) {
  int h = size * 3 / 4;
  std::vector<uint8_t> logo = Resample(art, size, h);
  std::vector<uint8_t> icon(static_cast<size_t>(size) * size * 4, 0);
  int top = (size - h) / 2;
  std::copy(logo.begin(), logo.end(), icon.begin() + static_cast<ptrdiff_t>(top) * size * 4);
  return icon;
}

bool WriteHeader(const std::string& path, const std::vector<uint8_t>& rgba, int size) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "// Made by make_icons --header: the window's icon.\n#pragma once\n\n"
               "#include <cstdint>\n\nconstexpr int WindowIconSize = %d;\n"
               "constexpr uint8_t WindowIconPixels[] = {\n",
               size);
  for (size_t i = 0; i < rgba.size(); ++i)
    std::fprintf(f, "%s%u,", i % 16 == 0 ? (i ? "\n  " : "  ") : " ", rgba[i]);
  std::fprintf(f, "\n};\n");
  return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
  bool header = argc == 4 && std::string(argv[1]) == "--header";
  if (argc != 2 && !header) {
    std::fprintf(stderr, "usage: make_icons OUTDIR | make_icons --header SIZE FILE\n");
    return 64;
  }
  auto art = std::make_unique<LogoArt>();
  DrawLogoArt(*art);
  if (header) {
    int size = std::atoi(argv[2]);
    if (size < 16 || size > 512 || !WriteHeader(argv[3], Icon(*art, size), size)) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  std::string dir = argv[1];
  for (int size : IconSizes) {
    std::vector<uint8_t> icon = Icon(*art, size);
    std::string path = dir + "/qx-intro-" + std::to_string(size) + ".png";
    if (!WriteRgbaPng(path, icon, size)) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
