// The background music: started in the opening, stopped before the end screen.
#pragma once

void StartMusic();
void StopMusic();
