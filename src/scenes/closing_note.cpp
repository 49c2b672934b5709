#include "scenes/closing_note.h"

// Placeholder until the closing note lands.
void ClosingNote() {}
