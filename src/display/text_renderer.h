// Typed text: strings drawn with the 8x8 font into the frame buffer, one character at a time
// with a 20 ms pause after each.
//
// The additive modes move the palette index of every ink pixel TextShift places up or down
// (modulo 256), so a text takes its colour from what lies beneath it and drawing it again with
// the other mode removes it without a trace.  The solid mode paints every ink pixel in one
// colour.  Texts are code page 437 byte strings of at most 255 characters (longer ones are
// cut); x and y are never clipped, every address wraps modulo 65,536.
#pragma once

#include <cstdint>
#include <string_view>

constexpr uint8_t TextShift = 65;
constexpr uint16_t CharacterWaitMs = 20;

// Character q (counted from 1) covers columns x + 8q .. x + 8q + 7 of rows y .. y + 7.
void DrawTextAdd(int16_t x, int16_t y, std::string_view text);
void DrawTextSub(int16_t x, int16_t y, std::string_view text);
// Character q covers columns x + 8q - 7 .. x + 8q of rows y .. y + 7.
void DrawTextSolid(int16_t x, int16_t y, std::string_view text, uint8_t colour);
