#include "scenes/message_script.h"

// Placeholder until the plasma and the message script land.
void MessageScene() {}
