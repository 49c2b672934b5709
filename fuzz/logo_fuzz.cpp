// The logo picture file: any bytes decode to some picture, inside the frame buffer.
#include "display/video.h"
#include "fuzz_support.h"
#include "scenes/logo_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp();
  FuzzWriteFile("LOGO.GFX", data, size);
  FuzzRunShowPiece([] {
    SetGraphicsMode();
    LoadLogoImage("LOGO.GFX");
  });
  return 0;
}
