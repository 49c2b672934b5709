// The plasma: four colour ramps in the palette and a full-screen picture of left/right
// mirrored gradients whose starting colour follows the two wave tables.
#pragma once

#include <cstdint>

// Frames are numbered FirstPlasmaFrame .. LastPlasmaFrame (284 frames without a key).
constexpr uint16_t FirstPlasmaFrame = 229;
constexpr uint16_t LastPlasmaFrame = 512;
// A paced frame lasts one refresh of the display (RefreshHz, 70 Hz): frame k (k = 0 for the
// first) is drawn at the plasma's start + floor(k * 1000 / 70) ms and stays until
// floor((k + 1) * 1000 / 70).

// Writes all 256 palette entries: yellow-green up and down over 0..127, red-magenta up and
// down over 128..255.
void SetRampPalette();
// Row `row` as a gradient from both edges toward the centre: column x and column 319 - x get
// colour x + base (mod 256), for x = start .. 160.  Nothing is drawn when start > 160.
void DrawMirroredRow(uint8_t start, int16_t base, uint16_t row);
// The ramp palette, then frames until the last one or until a key is pending (tested once per
// frame, never read).  The last frame stays in the frame buffer.
void PlasmaScene();
