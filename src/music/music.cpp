#include "music/music.h"

#include "driver/run_intro.h"
#include "music/sound_settings.h"

SoundModule* ModuleHandle = nullptr;

void StartMusic() {
  SoundSetDefaults();
  SoundParseEnvironment();
  SoundParseOptions(2, static_cast<int16_t>(ShowArgumentCount - 1));
  SoundInit();
  ModuleHandle = SoundPlayModule("music.dat", 0);
}

void StopMusic() {
  SoundStopModule(ModuleHandle);
  SoundClose();
  ModuleHandle = nullptr;
}
