// The opening: the logo laid down unseen, the music started, the palette loaded and swept.
#pragma once

#include "scenes/logo_image.h"

#include <cstdint>

// The palette file's first 768 bytes as read: red, green, blue of entries 0..255.
extern uint8_t PaletteBuffer[768];

void OpeningScene();
// Loads all 256 palette entries from the first 768 bytes of the file `name` (looked up in the
// working directory, ignoring case).  A shorter file is a read failure.
void LoadPaletteFile(const char* name);
// One pass over entries 0..255, each turned into its complement 10 ms after the one before.
void InvertSweep();
