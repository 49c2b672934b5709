// Makes a still for the documentation from a state dump of intro-capture: the picture as the
// window shows it, at the VGA's 4:3 shape, through the window's sharp scaler.
//
//   make_still IN.vga OUT.png [WIDTH HEIGHT]     (960 x 720 by default)
//
// Graphics mode comes from its 320x200 pixels, text mode from its 720x400 (9x16 cells), with
// blinking characters shown and the cursor hidden.
#include "common/bytes.h"
#include "hosts/common/frame_snapshot.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/state_dump.h"
#include "platform/exit_codes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_still IN.vga OUT.png [WIDTH HEIGHT]\n");
    return ExitUsage;
  }
  int width = argc == 5 ? std::atoi(argv[3]) : 960;
  int height = argc == 5 ? std::atoi(argv[4]) : 720;
  std::vector<uint8_t> bytes;
  std::optional<StateDump> dump;
  if (ReadWholeFile(argv[1], bytes)) dump = StateDump::Parse(std::move(bytes));
  if (!dump) {
    std::fprintf(stderr, "make_still: %s is not a state dump of %zu bytes\n", argv[1],
                 StateDump::Size);
    return 1;
  }
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    std::fprintf(stderr, "make_still: a size of 1 to 8192 pixels each way, please\n");
    return ExitUsage;
  }
  auto shot = std::make_unique<FrameSnapshot>();
  shot->Take(*dump, StillLook);
  std::vector<uint32_t> scaled(static_cast<size_t>(width) * height);
  ScaledFrame frame;
  frame.Whole(*shot, scaled.data(), width, width, height);
  if (!WritePng(argv[2], scaled.data(), width, height)) {
    std::fprintf(stderr, "make_still: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
