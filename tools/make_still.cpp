// Makes a still for the documentation from a state dump of intro-capture: the picture as the
// window shows it, at the VGA's 4:3 shape, through the window's sharp scaler.
//
//   make_still IN.vga OUT.png [WIDTH HEIGHT]     (960 x 720 by default)
//
// Graphics mode comes from its 320x200 pixels, text mode from its 720x400 (9x16 cells), with
// blinking characters shown and the cursor hidden.
#include "common/bytes.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/render.h"
#include "hosts/common/sharp_scaler.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The .vga layout: mode, frame buffer, palette, text screen, cursor column and row.
constexpr size_t FrameAt = 1, PaletteAt = FrameAt + 65536, TextAt = PaletteAt + 768,
                 CursorAt = TextAt + 4000, DumpSize = CursorAt + 2;

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_still IN.vga OUT.png [WIDTH HEIGHT]\n");
    return 64;
  }
  int width = argc == 5 ? std::atoi(argv[3]) : 960;
  int height = argc == 5 ? std::atoi(argv[4]) : 720;
  std::vector<uint8_t> dump;
  if (!ReadWholeFile(argv[1], dump) || dump.size() != DumpSize) {
    std::fprintf(stderr, "make_still: %s is not a state dump of %zu bytes\n", argv[1], DumpSize);
    return 1;
  }
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    std::fprintf(stderr, "make_still: a size of 1 to 8192 pixels each way, please\n");
    return 64;
  }
  bool graphics = dump[0] == 1;
  int w = graphics ? 320 : TextPixelWidth, h = graphics ? 200 : TextPixelHeight;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  if (graphics)
    RenderGraphicsFrom(&dump[FrameAt], &dump[PaletteAt], pixels.data());
  else
    RenderTextFrom(&dump[TextAt], dump[CursorAt], dump[CursorAt + 1], true, false, pixels.data());
  std::vector<uint32_t> scaled(static_cast<size_t>(width) * height);
  SharpScaler scaler;
  scaler.Configure(w, h, width, height);
  scaler.Scale(pixels.data(), scaled.data(), width);
  if (!WritePng(argv[2], scaled.data(), width, height)) {
    std::fprintf(stderr, "make_still: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
