// Our logo picture and its palette, drawn from code: the group's name "QX!" in chrome letters
// with a dark outline and a drop shadow, over a night sky with stars, a range of hills at the
// horizon and a perspective grid on the ground.
//
// The palette is laid out for the palette effects of the opening: every ramp's indices rise
// from the top of the picture to the bottom, sky first, then the ground, then the letters, so
// a sweep over entries 0..255 travels down the picture three times over; the letters' outline
// is entry 255, the entry the wipe turns white first.
#pragma once

#include <cstdint>

constexpr int LogoWidth = 320;
constexpr int LogoHeight = 200;

// Where the ramps lie in the palette.
constexpr int SkySteps = 32, SkyShades = 3; // shade 0 full, 1 and 2 darker (shadow, hills)
constexpr int SkyBase = 1;
constexpr int FloorSteps = 16, FloorShades = 4; // shade 0 ground, 1..3 more of the grid line
constexpr int FloorBase = SkyBase + SkySteps * SkyShades;
constexpr int StarShades = 8;
constexpr int StarBase = FloorBase + FloorSteps * FloorShades;
constexpr int ChromeSteps = 28, ChromeShades = 3; // shade 0 lit, 1 and 2 darker
constexpr int ChromeBase = StarBase + StarShades;
constexpr int SparkleCore = ChromeBase + ChromeSteps * ChromeShades;
constexpr int SparkleGlow = SparkleCore + 1;
constexpr int OutlineEntry = 255;
static_assert(SparkleGlow == 254);

struct LogoArt {
  uint8_t Pixels[LogoWidth * LogoHeight]; // palette indices, row after row from the top
  uint8_t Palette[256 * 3];               // red, green, blue of each entry, 0..63
};

// Draws the picture and its palette; the same every time, on every machine.
void DrawLogoArt(LogoArt& art);
