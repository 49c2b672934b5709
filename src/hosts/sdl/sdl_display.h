// The window: the display's contents shown at the VGA's 4:3 shape, scaled sharply, with black
// borders, presented only when something visible has changed.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/sharp_scaler.h"
#include "platform/display_state.h"

// The 4:3 picture area, centred, within an output of `width` x `height` pixels.
SDL_Rect PictureRect(int width, int height);
// The whole multiple of a `sourceWidth` x `sourceHeight` picture that nearest-neighbour scaling
// makes on the way to `pictureWidth` x `pictureHeight` (at least the source itself); the rest
// of the way is smooth, so pixel rows and columns come out even.
void PrescaleSize(int sourceWidth, int sourceHeight, int pictureWidth, int pictureHeight,
                  int& width, int& height);
// The window's starting size on a desktop whose usable area is `usableWidth` x `usableHeight`:
// the largest of 1600x1200, 1280x960 and 960x720 that fits, else the largest 4:3 size that does.
void StartingWindowSize(int usableWidth, int usableHeight, int& width, int& height);

// A copy of what the display shows.
class DisplaySnapshot {
public:
  // Takes the display's current contents, with the text mode's blink phases at `showMs`
  // milliseconds of the VGA's 70 Hz refresh.  Returns whether anything visible differs from the
  // previous snapshot (always true the first time).
  bool Take(uint64_t showMs);
  bool Graphics() const { return Mode == GraphicsMode; }
  int Width() const;
  int Height() const;
  // Width() x Height() pixels of 0xAARRGGBB.
  void Render(uint32_t* pixels) const;

private:
  bool Valid = false;
  uint8_t Mode = TextMode;
  uint8_t Frame[ScreenWidth * ScreenHeight] = {};
  uint8_t Palette[256 * 3] = {};
  uint8_t Cells[TextScreenSize] = {};
  uint8_t CursorColumnShown = 0;
  uint8_t CursorRowShown = 0;
  bool BlinkOn = true;
  bool CursorOn = true;
};

class SdlDisplay {
public:
  SdlDisplay() = default;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;
  ~SdlDisplay() { Close(); }

  // Opens the window (SDL's video subsystem must be up), `width` x `height` or, with 0, the
  // starting size for the desktop.  On failure says why in `error`.
  bool Open(bool fullscreen, std::string& error, int width = 0, int height = 0);
  void Close();
  bool IsOpen() const { return Window != nullptr; }

  // Shows the display's contents at `showMs` when they differ from what is shown (or the window
  // needs them again).  Returns whether it presented a frame.
  bool Refresh(uint64_t showMs);
  bool NeedsRedraw() const { return Stale; }
  // Whether what is shown changes only when the display's contents do (graphics mode; text mode
  // blinks by itself).
  bool ChangesOnlyWithContents() const { return Shown.Graphics(); }
  void ToggleFullscreen();
  // Saves what the window shows as two PNG files (see screenshot.h); `said` gets the one line
  // for the user: where they are, or why not.
  bool SaveScreenshot(std::string& said);
  // Window and renderer events.
  void HandleEvent(const SDL_Event& event);
  const char* RendererName() const;

private:
  bool CreateTextures();
  void DestroyTextures();
  void Present();
  void PresentScaledByCpu(int outputWidth, int outputHeight, const SDL_Rect& picture);
  void PresentToWindowSurface();

  SDL_Window* Window = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* GraphicsTexture = nullptr;
  SDL_Texture* TextTexture = nullptr;
  // With a graphics processor: the picture enlarged to a whole multiple in Prescaled, which is
  // then drawn smoothly to the window.  Without one (where SDL would render in software), the
  // CPU scales the picture in one pass straight into the window's own surface; with a renderer
  // that has no render targets, into Scaled, a texture of the window's size.
  bool WindowSurface = false;
  SDL_Texture* Prescaled = nullptr;
  int PrescaledWidth = 0;
  int PrescaledHeight = 0;
  bool CpuScaling = false;
  SDL_Texture* Scaled = nullptr;
  int ScaledWidth = 0;
  int ScaledHeight = 0;
  SharpScaler Scaler;
  bool Fullscreen = false;
  bool Stale = true;
  DisplaySnapshot Shown;
  std::vector<uint32_t> Pixels;
};
