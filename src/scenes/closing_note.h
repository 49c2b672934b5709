// The blinking two-line note that waits for a key.
#pragma once

#include <string_view>

extern const std::string_view ClosingNoteText;  // drawn in colour 15, which blinks
extern const std::string_view ClosingSignature; // drawn in colour 3

void ClosingNote();
