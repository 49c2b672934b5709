// The window: the display's contents shown at the VGA's 4:3 shape, scaled sharply, with black
// borders, presented only when something visible has changed.
//
// Two ways to present.  With a graphics processor, through an SDL renderer's textures (the
// "texture" path).  Without one, the CPU converts and scales only the parts of the picture that
// changed straight into the window's own surface and sends only those rectangles (the "surface"
// path).  Which one is chosen before anything costly (an OpenGL context) is made: no DRM render
// node, or an X server without DRI2 or DRI3, means no graphics processor; otherwise the
// renderer is made and an OpenGL one that names a software rasteriser counts as none.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/frame_snapshot.h"
#include "platform/display_state.h"

enum class RenderPath : uint8_t { Auto, Surface, Texture };

// Whether an OpenGL GL_RENDERER string names a software rasteriser (llvmpipe, softpipe, swrast,
// "Software Rasterizer").
bool SoftwareRendererName(const char* glRenderer);
// Whether this machine has a DRM render node (a graphics processor the display could use).
bool HaveRenderNode();

// The 4:3 picture area, centred, within an output of `width` x `height` pixels (see
// FourByThreeArea).
SDL_Rect PictureRect(int width, int height);
// The whole multiple of a `sourceWidth` x `sourceHeight` picture that nearest-neighbour scaling
// makes on the way to `pictureWidth` x `pictureHeight` (at least the source itself); the rest
// of the way is smooth, so pixel rows and columns come out even.
void PrescaleSize(int sourceWidth, int sourceHeight, int pictureWidth, int pictureHeight,
                  int& width, int& height);
// The window's starting size on a desktop whose usable area is `usableWidth` x `usableHeight`:
// the largest of 1600x1200, 1280x960 and 960x720 that fits, else the largest 4:3 size that does.
void StartingWindowSize(int usableWidth, int usableHeight, int& width, int& height);

// What the last refresh presented, for the trace.
struct PresentStats {
  const char* Path = "";  // "surface" or "texture"
  uint64_t Converted = 0; // picture pixels converted to colours
  uint64_t Scaled = 0;    // window pixels written
  int Rects = 0;          // window rectangles sent (0: the whole window)
};

class SdlDisplay {
public:
  SdlDisplay() = default;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;
  ~SdlDisplay() { Close(); }

  // Opens the window (SDL's video subsystem must be up), `width` x `height` or, with 0, the
  // starting size for the desktop, presenting by `path` (Auto: as the machine suits).  On
  // failure says why in `error`.
  bool Open(bool fullscreen, std::string& error, int width = 0, int height = 0,
            RenderPath path = RenderPath::Auto);
  void Close();
  bool IsOpen() const { return Window != nullptr; }
  SDL_Window* WindowHandle() const { return Window; }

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
  const PresentStats& LastPresent() const { return Stats; }

private:
  bool CreateTextures();
  void DestroyTextures();
  // Whether the renderer made for the window does its work in software.
  bool RendererIsSoftware();
  // The window black until the first refresh.
  void ClearToBlack();
  void Present();
  // Brings `source` (the mode's texture) up to Shown: only what changed, unless the window is
  // stale.
  void UpdateTexture(SDL_Texture* source);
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
  bool Fullscreen = false;
  bool Stale = true;
  FrameSnapshot Shown;
  ScaledFrame Picture; // Shown rendered, and scaled by the CPU
  // The window surface the picture was last drawn into (whole), and its size.
  SDL_Surface* DrawnSurface = nullptr;
  int DrawnWidth = 0, DrawnHeight = 0;
  std::vector<SDL_Rect> Updates;
  PresentStats Stats;
};
