#include "scenes/opening.h"

#include "display/video.h"
#include "scenes/wave_tables.h"

// Placeholder until the opening lands: the graphics mode and the shared tables.
void OpeningScene() {
  SetGraphicsMode();
  FetchFontTable();
  BuildWaveTables();
}
