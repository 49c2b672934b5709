// The blinking two-line note that waits for a key.
#pragma once

void ClosingNote();
