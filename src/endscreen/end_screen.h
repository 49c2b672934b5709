// The framed message left on the console at the end.
#pragma once

#include <array>
#include <cstdint>

// The end screen as a crunched text screen (see crunched_screen.h).
constexpr uint16_t EndScreenDataSize = 550;
extern const std::array<uint8_t, EndScreenDataSize> EndScreenData;

// Decodes EndScreenData into the cleared text screen and moves the console cursor below it,
// to row 22, column 0.
void EndScreen();
