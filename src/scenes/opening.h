// The opening: the logo laid down unseen, the music started, the palette loaded and swept.
#pragma once

void OpeningScene();
void LoadLogoImage(const char* name);
void LoadPaletteFile(const char* name);
void InvertSweep();
