#include "music/music.h"

#include "display/services.h"
#include "music/sound_options.h"
#include "music/sound_system.h"
#include "platform/data_file_names.h"

#include <algorithm>

SoundModule* ModuleHandle = nullptr;

void StartMusic() {
  SoundSetDefaults();
  SoundParseEnvironment();
  // The count is a 16-bit number: past 32,768 arguments it would wrap to a negative count and
  // no option at all would be read.
  SoundParseOptions(2, static_cast<int16_t>(std::clamp(ShowArgumentCount - 1, 0, 32767)));
  SoundInit();
  ModuleHandle = SoundPlayModule(MusicFileName, 0);
}

void StopMusic() {
  SoundStopModule(ModuleHandle);
  SoundClose();
  ModuleHandle = nullptr;
}
