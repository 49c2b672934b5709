// The palette file: any length and any bytes; short ones end with the I/O report.
#include "display/video.h"
#include "fuzz_support.h"
#include "scenes/opening.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp();
  FuzzWriteFile("intro.pal", data, size);
  FuzzRunShowPiece([] {
    SetGraphicsMode();
    LoadPaletteFile("intro.pal");
    for (int i = 0; i < 256; ++i) {
      DacColour c = ReadDacEntry(static_cast<uint8_t>(i));
      if (c.Red > 63 || c.Green > 63 || c.Blue > 63) __builtin_trap();
    }
  });
  return 0;
}
