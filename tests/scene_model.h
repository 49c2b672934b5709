// Expected pictures for the scene tests, built from the geometry rules directly (per pixel),
// not by running the scenes: a plasma frame from its closed form, texts from their glyphs.
#pragma once

#include "display/video.h"
#include "scenes/wave_tables.h"

#include <cstdint>
#include <string_view>
#include <vector>

using FrameBytes = std::vector<uint8_t>; // all 65,536 bytes of the frame-buffer window

inline FrameBytes CurrentFrame() {
  FrameBytes out(FrameBufferSize);
  for (int i = 0; i < FrameBufferSize; ++i) out[i] = ReadFrameByte(static_cast<uint16_t>(i));
  return out;
}

inline void LoadFrame(const FrameBytes& frame) {
  for (int i = 0; i < FrameBufferSize; ++i) WriteFrameByte(static_cast<uint16_t>(i), frame[i]);
}

// Plasma frame i over `under` (only the visible bytes change): row y has the colour offset
// base = WaveTable1[960 - i - y] - WaveTable2[i - y] / 3 - 60; column c holds base + c up to
// column 158, base + 160 at 159 and 160, base + 319 - c from 161 on.  Needs the wave tables.
inline FrameBytes ModelPlasmaFrame(int i, FrameBytes under = FrameBytes(FrameBufferSize, 0)) {
  for (int y = 0; y < 200; ++y) {
    int base = WaveTable1[960 - i - y] - WaveTable2[i - y] / 3 - 60;
    for (int c = 0; c < 320; ++c) {
      int v = c <= 158 ? base + c : c <= 160 ? base + 160 : base + 319 - c;
      under[y * 320 + c] = static_cast<uint8_t>(v & 0xFF);
    }
  }
  return under;
}

enum class ModelInk { Add, Sub, Solid };

// A text as the renderer lays it down: character q (from 1) at columns x + 8q + k (k = 0..7;
// seven further left in the solid mode), rows y..y+7, every offset modulo 65,536.
inline void ModelText(FrameBytes& frame, int x, int y, std::string_view text, ModelInk ink,
                      uint8_t colour = 0) {
  for (size_t index = 0; index < text.size(); ++index) {
    int q = static_cast<int>(index) + 1;
    uint8_t c = static_cast<uint8_t>(text[index]);
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) {
        if (!(VgaFont8x8[c * 8 + r] & (0x80 >> k))) continue;
        int column = x + 8 * q + k - (ink == ModelInk::Solid ? 7 : 0);
        uint8_t& v = frame[static_cast<uint32_t>((y + r) * 320 + column) & 0xFFFF];
        v = ink == ModelInk::Add   ? static_cast<uint8_t>(v + 65)
            : ink == ModelInk::Sub ? static_cast<uint8_t>(v - 65)
                                   : colour;
      }
  }
}

// The sweep's final state over `under`: 255 in columns 0..159, 128 in 160..319 and at 64,000.
inline FrameBytes ModelSwept(FrameBytes under) {
  for (int y = 0; y < 200; ++y)
    for (int c = 0; c < 320; ++c) under[y * 320 + c] = c < 160 ? 255 : 128;
  under[64000] = 128;
  return under;
}
