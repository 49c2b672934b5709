// The background music: started in the opening, stopped before the end screen.
#pragma once

#include "music/sound_system.h"

// The playing module, kept from StartMusic to StopMusic.
extern SoundModule* ModuleHandle;

// Settings, sound system and "music.dat"; returns only with the music playing.
void StartMusic();
// Stops the module and closes the sound system; returns with the output silent.
void StopMusic();
