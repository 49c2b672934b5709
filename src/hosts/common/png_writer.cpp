/*
 * Encodes pixels into a PNG held in memory, which WritePng then puts in a file, so a failed
 * encoding never creates or truncates one. libpng hands its output to Append, which adds it to the
 * vector, and reports trouble through Quiet, which jumps back into EncodePng.
 */
#include "hosts/common/png_writer.h"

#include <cstdio>
#include <png.h>

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng's own handler prints a line before it jumps back; the caller reports instead.
void Quiet(png_structp png, png_const_charp) {
  // Must not return, as libpng counts on that for errors. It is installed for warnings as well, so
  // a warning also ends the encoding.
  png_longjmp(png, 1);
}

} // namespace

std::vector<uint8_t> EncodePng(const uint32_t* pixels, int width, int height) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, Quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Created before setjmp, so a jump back skips no destructor of it.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[y * width + x];
      // Alpha is dropped: 0xFF102030 is stored as 10 20 30.
      row[x * 3 + 0] = static_cast<uint8_t>(p >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height) {
  std::vector<uint8_t> bytes = EncodePng(pixels, width, height);
  if (bytes.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closes the file even after a short write, and counts a failed close as failure because
  // buffered bytes may only be written then.
  return (std::fclose(f) == 0) && written;
}

bool PngWriterBuiltIn() {
  return true;
}
