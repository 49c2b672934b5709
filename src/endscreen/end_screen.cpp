#include "endscreen/end_screen.h"

// Placeholder until the end screen lands.
void EndScreen() {}
