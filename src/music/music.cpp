#include "music/music.h"

// Placeholder until the sound system lands.
void StartMusic() {}
void StopMusic() {}
