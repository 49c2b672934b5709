#include "hosts/sdl/sdl_display.h"

#include "hosts/common/render.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies `count` shared bytes into `copy`; returns whether any differed.  The display compares
// its whole picture 70 times a second, so the bytes are read eight at a time (each read is still
// atomic; a change between two of them shows at the next refresh).
bool CopyChanged(uint8_t* copy, const SharedByte* live, int count) {
  static_assert(sizeof(SharedByte) == 1 && SharedByte::is_always_lock_free);
  uint64_t difference = 0;
  int i = 0;
  for (; i < count && reinterpret_cast<uintptr_t>(live + i) % 8 != 0; ++i) {
    uint8_t value = live[i].load(std::memory_order_relaxed);
    difference |= static_cast<uint8_t>(value ^ copy[i]);
    copy[i] = value;
  }
  for (; i + 8 <= count; i += 8) {
    uint64_t value = __atomic_load_n(reinterpret_cast<const uint64_t*>(live + i), __ATOMIC_RELAXED);
    uint64_t old;
    std::memcpy(&old, copy + i, 8);
    difference |= value ^ old;
    std::memcpy(copy + i, &value, 8);
  }
  for (; i < count; ++i) {
    uint8_t value = live[i].load(std::memory_order_relaxed);
    difference |= static_cast<uint8_t>(value ^ copy[i]);
    copy[i] = value;
  }
  return difference != 0;
}

// A texture of opaque 0x..RRGGBB pixels, copied without blending.
SDL_Texture* MakeTexture(SDL_Renderer* renderer, SDL_TextureAccess access, int width, int height,
                         SDL_ScaleMode scaling) {
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, access, width, height);
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(texture, scaling);
  return texture;
}

// Whether the CPU can scale straight into `surface`: 32-bit pixels laid out as 0x..RRGGBB.
bool SuitableSurface(const SDL_Surface* surface) {
  return surface && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000u &&
         surface->format->Gmask == 0x0000FF00u && surface->format->Bmask == 0x000000FFu;
}

} // namespace

SDL_Rect PictureRect(int width, int height) {
  SDL_Rect r{0, 0, width, height};
  if (width <= 0 || height <= 0) return SDL_Rect{0, 0, 0, 0};
  if (int64_t{width} * 3 >= int64_t{height} * 4) {
    r.w = (height * 4 + 1) / 3;
    r.w = std::min(r.w, width);
    r.x = (width - r.w) / 2;
  } else {
    r.h = (width * 3 + 2) / 4;
    r.h = std::min(r.h, height);
    r.y = (height - r.h) / 2;
  }
  return r;
}

void PrescaleSize(int sourceWidth, int sourceHeight, int pictureWidth, int pictureHeight,
                  int& width, int& height) {
  width = sourceWidth * std::max(1, pictureWidth / sourceWidth);
  height = sourceHeight * std::max(1, pictureHeight / sourceHeight);
}

void StartingWindowSize(int usableWidth, int usableHeight, int& width, int& height) {
  static constexpr int Sizes[][2] = {{1600, 1200}, {1280, 960}, {960, 720}};
  for (const auto& size : Sizes) {
    if (size[0] <= usableWidth && size[1] <= usableHeight) {
      width = size[0];
      height = size[1];
      return;
    }
  }
  SDL_Rect fit = PictureRect(usableWidth, usableHeight);
  width = std::max(fit.w, 320);
  height = std::max(fit.h, 240);
}

bool DisplaySnapshot::Take(uint64_t showMs) {
  bool changed = !Valid;
  Valid = true;
  DisplayView display = ShownDisplay();
  uint8_t mode = display.Mode();
  if (mode != Mode) changed = true;
  Mode = mode;
  if (mode == GraphicsMode) {
    changed |= CopyChanged(Frame, display.Frame(), ScreenWidth * ScreenHeight);
    changed |= CopyChanged(Palette, display.Palette(), 256 * 3);
    return changed;
  }
  changed |= CopyChanged(Cells, display.Text(), TextScreenSize);
  uint8_t column = std::min<uint8_t>(display.CursorColumn(), TextColumns - 1);
  uint8_t row = std::min<uint8_t>(display.CursorRow(), TextRows - 1);
  changed |= column != CursorColumnShown || row != CursorRowShown;
  CursorColumnShown = column;
  CursorRowShown = row;
  // The VGA's cursor blinks every 16 frames, blinking characters every 32.
  uint64_t frame = showMs * 70 / 1000;
  bool cursorOn = (frame / 8) % 2 == 0;
  bool blinkOn = (frame / 16) % 2 == 0;
  bool anyBlinking = false;
  for (int cell = 0; cell < TextColumns * TextRows; ++cell)
    anyBlinking |= (Cells[cell * 2 + 1] & 0x80) != 0;
  changed |= cursorOn != CursorOn || (anyBlinking && blinkOn != BlinkOn);
  CursorOn = cursorOn;
  BlinkOn = blinkOn;
  return changed;
}

int DisplaySnapshot::Width() const {
  return Graphics() ? ScreenWidth : TextPixelWidth;
}
int DisplaySnapshot::Height() const {
  return Graphics() ? ScreenHeight : TextPixelHeight;
}

void DisplaySnapshot::Render(uint32_t* pixels) const {
  if (Graphics())
    RenderGraphicsFrom(Frame, Palette, pixels);
  else
    RenderTextFrom(Cells, CursorColumnShown, CursorRowShown, BlinkOn, CursorOn, pixels);
}

bool SdlDisplay::Open(bool fullscreen, std::string& error, int width, int height) {
  if (width <= 0 || height <= 0) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1280, 960};
    StartingWindowSize(usable.w, usable.h, width, height);
  }
  Fullscreen = fullscreen;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  Window =
      SDL_CreateWindow("QX!", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!Window) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(Window, 320, 240);
  Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, 0);
  SDL_RendererInfo info;
  if (Renderer && SDL_GetRendererInfo(Renderer, &info) == 0 &&
      (info.flags & SDL_RENDERER_SOFTWARE) && SuitableSurface(SDL_GetWindowSurface(Window))) {
    // Rendering in software: the window's surface itself is the faster way.
    SDL_DestroyRenderer(Renderer);
    Renderer = nullptr;
    WindowSurface = true;
  }
  if (!WindowSurface && (!Renderer || !CreateTextures())) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    Close();
    return false;
  }
  SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
  // Black until the first refresh.
  if (WindowSurface) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(Window)) {
      SDL_FillRect(surface, nullptr, 0);
      SDL_UpdateWindowSurface(Window);
    }
  } else {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderPresent(Renderer);
  }
  Stale = true;
  return true;
}

bool SdlDisplay::CreateTextures() {
  SDL_RendererInfo info;
  bool targets =
      SDL_GetRendererInfo(Renderer, &info) == 0 && (info.flags & SDL_RENDERER_TARGETTEXTURE);
  CpuScaling = !targets || (info.flags & SDL_RENDERER_SOFTWARE);
  GraphicsTexture = MakeTexture(Renderer, SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight,
                                SDL_ScaleModeNearest);
  TextTexture = MakeTexture(Renderer, SDL_TEXTUREACCESS_STREAMING, TextPixelWidth, TextPixelHeight,
                            SDL_ScaleModeNearest);
  return GraphicsTexture && TextTexture;
}

void SdlDisplay::DestroyTextures() {
  for (SDL_Texture** texture : {&GraphicsTexture, &TextTexture, &Prescaled, &Scaled}) {
    if (*texture) SDL_DestroyTexture(*texture);
    *texture = nullptr;
  }
  PrescaledWidth = PrescaledHeight = 0;
  ScaledWidth = ScaledHeight = 0;
}

void SdlDisplay::Close() {
  DestroyTextures();
  if (Renderer) SDL_DestroyRenderer(Renderer);
  Renderer = nullptr;
  WindowSurface = false;
  if (Window) SDL_DestroyWindow(Window);
  Window = nullptr;
}

const char* SdlDisplay::RendererName() const {
  if (WindowSurface) return "software, to the window's surface";
  SDL_RendererInfo info;
  if (!Renderer || SDL_GetRendererInfo(Renderer, &info) != 0) return "none";
  return info.name;
}

bool SdlDisplay::Refresh(uint64_t showMs) {
  if (!Window) return false;
  bool changed = Shown.Take(showMs);
  if (!changed && !Stale) return false;
  Stale = false;
  Present();
  return true;
}

void SdlDisplay::Present() {
  int width = Shown.Width();
  int height = Shown.Height();
  Pixels.resize(static_cast<size_t>(width) * height);
  Shown.Render(Pixels.data());
  if (WindowSurface) {
    PresentToWindowSurface();
    return;
  }

  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(Renderer, &outputWidth, &outputHeight);
  SDL_Rect picture = PictureRect(outputWidth, outputHeight);
  if (picture.w <= 0 || picture.h <= 0) return;
  if (CpuScaling) {
    PresentScaledByCpu(outputWidth, outputHeight, picture);
    return;
  }

  SDL_Texture* source = Shown.Graphics() ? GraphicsTexture : TextTexture;
  SDL_UpdateTexture(source, nullptr, Pixels.data(), width * 4);
  int prescaledWidth, prescaledHeight;
  PrescaleSize(width, height, picture.w, picture.h, prescaledWidth, prescaledHeight);
  SDL_Texture* shown = source;
  if (prescaledWidth != picture.w || prescaledHeight != picture.h) {
    if (!Prescaled || PrescaledWidth != prescaledWidth || PrescaledHeight != prescaledHeight) {
      if (Prescaled) SDL_DestroyTexture(Prescaled);
      Prescaled = MakeTexture(Renderer, SDL_TEXTUREACCESS_TARGET, prescaledWidth, prescaledHeight,
                              SDL_ScaleModeLinear);
      PrescaledWidth = prescaledWidth;
      PrescaledHeight = prescaledHeight;
    }
    if (Prescaled && SDL_SetRenderTarget(Renderer, Prescaled) == 0) {
      SDL_RenderCopy(Renderer, source, nullptr, nullptr);
      shown = Prescaled;
    }
    SDL_SetRenderTarget(Renderer, nullptr);
  }
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, shown, nullptr, &picture);
  SDL_RenderPresent(Renderer);
}

void SdlDisplay::PresentScaledByCpu(int outputWidth, int outputHeight, const SDL_Rect& picture) {
  if (!Scaled || ScaledWidth != picture.w || ScaledHeight != picture.h) {
    if (Scaled) SDL_DestroyTexture(Scaled);
    Scaled = MakeTexture(Renderer, SDL_TEXTUREACCESS_STREAMING, picture.w, picture.h,
                         SDL_ScaleModeNearest);
    ScaledWidth = picture.w;
    ScaledHeight = picture.h;
    if (!Scaled) return;
  }
  if (!Scaler.ConfiguredFor(Shown.Width(), Shown.Height(), picture.w, picture.h))
    Scaler.Configure(Shown.Width(), Shown.Height(), picture.w, picture.h);
  void* out = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(Scaled, nullptr, &out, &pitch) != 0) return;
  Scaler.Scale(Pixels.data(), static_cast<uint32_t*>(out), pitch / 4);
  SDL_UnlockTexture(Scaled);
  // Only the borders need clearing: the picture covers the rest.
  int right = picture.x + picture.w;
  int bottom = picture.y + picture.h;
  const SDL_Rect borders[] = {{0, 0, picture.x, outputHeight},
                              {right, 0, outputWidth - right, outputHeight},
                              {picture.x, 0, picture.w, picture.y},
                              {picture.x, bottom, picture.w, outputHeight - bottom}};
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  for (const SDL_Rect& border : borders)
    if (border.w > 0 && border.h > 0) SDL_RenderFillRect(Renderer, &border);
  SDL_RenderCopy(Renderer, Scaled, nullptr, &picture);
  SDL_RenderPresent(Renderer);
}

void SdlDisplay::PresentToWindowSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(Window); // a new one after every resize
  if (!SuitableSurface(surface)) return;
  SDL_Rect picture = PictureRect(surface->w, surface->h);
  if (picture.w <= 0 || picture.h <= 0) return;
  if (!Scaler.ConfiguredFor(Shown.Width(), Shown.Height(), picture.w, picture.h))
    Scaler.Configure(Shown.Width(), Shown.Height(), picture.w, picture.h);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* out = static_cast<uint8_t*>(surface->pixels) +
              static_cast<ptrdiff_t>(picture.y) * surface->pitch +
              static_cast<ptrdiff_t>(picture.x) * 4;
  Scaler.Scale(Pixels.data(), reinterpret_cast<uint32_t*>(out), surface->pitch / 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  int right = picture.x + picture.w;
  int bottom = picture.y + picture.h;
  SDL_Rect borders[] = {{0, 0, picture.x, surface->h},
                        {right, 0, surface->w - right, surface->h},
                        {picture.x, 0, picture.w, picture.y},
                        {picture.x, bottom, picture.w, surface->h - bottom}};
  for (SDL_Rect& border : borders)
    if (border.w > 0 && border.h > 0) SDL_FillRect(surface, &border, 0);
  SDL_UpdateWindowSurface(Window);
}

void SdlDisplay::ToggleFullscreen() {
  if (!Window) return;
  Fullscreen = !Fullscreen;
  SDL_SetWindowFullscreen(Window, Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
  Stale = true;
}

void SdlDisplay::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
  case SDL_WINDOWEVENT:
    switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      Stale = true;
      break;
    default:
      break;
    }
    break;
  case SDL_RENDER_TARGETS_RESET:
    if (Prescaled) SDL_DestroyTexture(Prescaled);
    Prescaled = nullptr;
    PrescaledWidth = PrescaledHeight = 0;
    Stale = true;
    break;
  case SDL_RENDER_DEVICE_RESET:
    DestroyTextures();
    CreateTextures();
    Stale = true;
    break;
  default:
    break;
  }
}
