// music.dat: our identification, libxmp's load, and a little playback, for any bytes.
#include "display/services.h"
#include "fuzz_support.h"
#include "music/music.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp(/*recordAudio=*/true);
  unsetenv("MIDAS");
  FuzzWriteFile("music.dat", data, size);
  FuzzRunShowPiece([] {
    StartMusic();
    WaitMs(100); // the player renders 100 ms into the recording
    StopMusic();
  });
  return 0;
}
