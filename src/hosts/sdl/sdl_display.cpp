#include "hosts/sdl/sdl_display.h"

#include "hosts/common/render.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <string_view>

#include <SDL_syswm.h>

namespace {

static_assert(sizeof(SharedByte) == 1 && SharedByte::is_always_lock_free);

// Copies `count` shared bytes into `copy`; returns whether any differed, and the first and last
// that did in `first` and `last`.  The display compares its whole picture 70 times a second, so
// the bytes are read eight at a time (each read is still atomic; a change between two of them
// shows at the next refresh).
bool CopyChanged(uint8_t* copy, const SharedByte* live, int count, int& first, int& last) {
  first = count;
  last = -1;
  auto note = [&](int at) {
    first = std::min(first, at);
    last = std::max(last, at);
  };
  int i = 0;
  auto one = [&] {
    uint8_t value = live[i].load(std::memory_order_relaxed);
    if (value != copy[i]) {
      note(i);
      copy[i] = value;
    }
  };
  for (; i < count && reinterpret_cast<uintptr_t>(live + i) % 8 != 0; ++i) one();
  for (; i + 8 <= count; i += 8) {
    uint64_t value = __atomic_load_n(reinterpret_cast<const uint64_t*>(live + i), __ATOMIC_RELAXED);
    uint64_t old;
    std::memcpy(&old, copy + i, 8);
    uint64_t difference = value ^ old;
    if (difference == 0) continue;
    static_assert(std::endian::native == std::endian::little);
    note(i + std::countr_zero(difference) / 8);
    note(i + 7 - std::countl_zero(difference) / 8);
    std::memcpy(copy + i, &value, 8);
  }
  for (; i < count; ++i) one();
  return last >= 0;
}

// Adds the rectangle of text cells `first`..`last` of `row` (when there are any) to `rects`.
void AddCells(std::vector<SharpScaler::Rect>& rects, int row, int first, int last) {
  if (last < first) return;
  rects.push_back(SharpScaler::Rect{first * 9, row * 16, (last - first + 1) * 9, 16});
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
  DisplayView display = ShownDisplay();
  uint8_t mode = display.Mode();
  bool whole = !Valid || mode != Mode;
  Valid = true;
  Mode = mode;
  ChangedRects.clear();
  bool changed = mode == GraphicsMode ? TakeGraphics() : TakeText(showMs);
  if (whole) {
    ChangedRects.assign(1, Rect{0, 0, Width(), Height()});
    return true;
  }
  return changed;
}

bool DisplaySnapshot::TakeGraphics() {
  DisplayView display = ShownDisplay();
  // The palette entries that changed: the pixels in them change too.
  bool entryChanged[256] = {};
  bool anyEntry = false;
  for (int entry = 0; entry < 256; ++entry) {
    for (int c = 0; c < 3; ++c) {
      uint8_t value = display.PaletteByte(entry * 3 + c);
      if (value != Palette[entry * 3 + c]) {
        Palette[entry * 3 + c] = value;
        entryChanged[entry] = true;
        anyEntry = true;
      }
    }
  }
  // Rows with changes, joined into bands of consecutive rows.
  Rect band;
  int bandRight = -1;
  auto close = [&] {
    if (band.Height > 0) {
      band.Width = bandRight - band.X + 1;
      ChangedRects.push_back(band);
    }
    band = Rect{};
    bandRight = -1;
  };
  for (int y = 0; y < ScreenHeight; ++y) {
    uint8_t* row = Frame + y * ScreenWidth;
    int first, last;
    CopyChanged(row, display.Frame() + y * ScreenWidth, ScreenWidth, first, last);
    if (anyEntry) {
      int x = 0;
      while (x < first && !entryChanged[row[x]]) ++x;
      first = x;
      x = ScreenWidth - 1;
      while (x > last && !entryChanged[row[x]]) --x;
      last = x;
    }
    if (last < first) {
      close();
      continue;
    }
    if (band.Height == 0) {
      band = Rect{first, y, 0, 0};
      bandRight = last;
    }
    band.X = std::min(band.X, first);
    bandRight = std::max(bandRight, last);
    band.Height = y - band.Y + 1;
  }
  close();
  return !ChangedRects.empty();
}

bool DisplaySnapshot::TakeText(uint64_t showMs) {
  DisplayView display = ShownDisplay();
  int oldCursor = CursorRowShown * TextColumns + CursorColumnShown;
  uint8_t column = std::min<uint8_t>(display.CursorColumn(), TextColumns - 1);
  uint8_t row = std::min<uint8_t>(display.CursorRow(), TextRows - 1);
  CursorColumnShown = column;
  CursorRowShown = row;
  int cursor = row * TextColumns + column;
  // The VGA's cursor blinks every 16 frames, blinking characters every 32.
  uint64_t frame = showMs * 70 / 1000;
  bool cursorOn = (frame / 8) % 2 == 0;
  bool blinkOn = (frame / 16) % 2 == 0;
  bool blinkTurned = blinkOn != BlinkOn;
  bool cursorTurned = cursorOn != CursorOn || cursor != oldCursor;
  CursorOn = cursorOn;
  BlinkOn = blinkOn;
  for (int r = 0; r < TextRows; ++r) {
    int firstByte, lastByte;
    int rowBytes = TextColumns * 2;
    CopyChanged(Cells + r * rowBytes, display.Text() + r * rowBytes, rowBytes, firstByte, lastByte);
    int first = lastByte < 0 ? TextColumns : firstByte / 2;
    int last = lastByte < 0 ? -1 : lastByte / 2;
    auto include = [&](int cell) {
      if (cell / TextColumns != r) return;
      first = std::min(first, cell % TextColumns);
      last = std::max(last, cell % TextColumns);
    };
    if (cursorTurned) {
      include(oldCursor);
      include(cursor);
    }
    if (blinkTurned) {
      // Blinking cells are seldom many, and never far apart in this show: one run per row.
      for (int c = 0; c < TextColumns; ++c)
        if (Cells[r * rowBytes + c * 2 + 1] & 0x80) include(r * TextColumns + c);
    }
    AddCells(ChangedRects, r, first, last);
  }
  return !ChangedRects.empty();
}

int DisplaySnapshot::Width() const {
  return Graphics() ? ScreenWidth : TextPixelWidth;
}
int DisplaySnapshot::Height() const {
  return Graphics() ? ScreenHeight : TextPixelHeight;
}

void DisplaySnapshot::Render(uint32_t* pixels) const {
  RenderPart(Rect{0, 0, Width(), Height()}, pixels);
}

void DisplaySnapshot::RenderPart(const Rect& part, uint32_t* pixels) const {
  if (Graphics())
    RenderGraphicsPart(Frame, Palette, part.X, part.Y, part.Width, part.Height, pixels);
  else
    RenderTextPart(Cells, CursorColumnShown, CursorRowShown, BlinkOn, CursorOn, part.X / 9,
                   part.Y / 16, part.Width / 9, part.Height / 16, pixels);
}

bool SoftwareRendererName(const char* glRenderer) {
  if (!glRenderer) return false;
  std::string name(glRenderer);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (name.find(software) != std::string::npos) return true;
  return false;
}

bool HaveRenderNode() {
  DIR* dri = ::opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dri))
    if (std::string_view(entry->d_name).starts_with("renderD")) found = true;
  ::closedir(dri);
  return found;
}

namespace {

// Whether the X server the window is on offers direct rendering (DRI2 or DRI3); true for any
// other kind of display, where only the render node tells.  Asks the X library SDL has loaded.
bool DirectRenderingOffered(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return true;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  auto query = reinterpret_cast<QueryExtension>(::dlsym(x11, "XQueryExtension"));
  bool offered = true;
  if (query) {
    int opcode, event, error;
    offered = query(info.info.x11.display, "DRI3", &opcode, &event, &error) ||
              query(info.info.x11.display, "DRI2", &opcode, &event, &error);
  }
  ::dlclose(x11);
  return offered;
}

} // namespace

bool SdlDisplay::Open(bool fullscreen, std::string& error, int width, int height, RenderPath path) {
  if (width <= 0 || height <= 0) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1280, 960};
    StartingWindowSize(usable.w, usable.h, width, height);
  }
  Fullscreen = fullscreen;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto create = [&] {
    Window = SDL_CreateWindow("QX!", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              flags);
    if (!Window) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(Window, 320, 240);
    return true;
  };
  if (!create()) return false;
  bool surface =
      path == RenderPath::Surface ||
      (path == RenderPath::Auto && (!HaveRenderNode() || !DirectRenderingOffered(Window)));
  if (!surface) {
    Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, 0);
    if (Renderer && path == RenderPath::Auto && RendererIsSoftware()) {
      // A software rasteriser.  The OpenGL context and library go with the window SDL made an
      // OpenGL window of; a plain one takes its place.
      SDL_DestroyRenderer(Renderer);
      Renderer = nullptr;
      SDL_DestroyWindow(Window);
      Window = nullptr;
      if (!create()) return false;
      surface = true;
    }
  }
  if (surface) {
    // Otherwise SDL makes even the window's surface through OpenGL.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    WindowSurface = SuitableSurface(SDL_GetWindowSurface(Window));
    if (!WindowSurface && !Renderer) Renderer = SDL_CreateRenderer(Window, -1, 0);
  }
  if (!WindowSurface && (!Renderer || !CreateTextures())) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    Close();
    return false;
  }
  SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
  // Black until the first refresh.
  if (WindowSurface) {
    if (SDL_Surface* shown = SDL_GetWindowSurface(Window)) {
      SDL_FillRect(shown, nullptr, 0);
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

bool SdlDisplay::RendererIsSoftware() {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(Renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (!std::string_view(info.name).starts_with("opengl")) return false;
  // The renderer's context is current on this thread.
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned GlRenderer = 0x1F01;
  return getString && SoftwareRendererName(reinterpret_cast<const char*>(getString(GlRenderer)));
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
  DrawnSurface = nullptr;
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
  uint64_t changes = ShownDisplay().ChangeCount();
  // Graphics mode changes only with the display's contents, which bump the count.
  if (!Stale && changes == ShownChanges && Shown.Graphics()) return false;
  ShownChanges = changes;
  bool changed = Shown.Take(showMs);
  if (!changed && !Stale) return false;
  Present();
  Stale = false;
  return true;
}

void SdlDisplay::Present() {
  int width = Shown.Width();
  int height = Shown.Height();
  Pixels.resize(static_cast<size_t>(width) * height);
  if (WindowSurface) {
    PresentToWindowSurface();
    return;
  }
  Shown.Render(Pixels.data());
  Stats = PresentStats{"texture", static_cast<uint64_t>(width) * height, 0, 0};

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
  // Only what changed, unless the surface is new or the window lost its contents.
  bool whole =
      Stale || surface != DrawnSurface || surface->w != DrawnWidth || surface->h != DrawnHeight;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                          static_cast<ptrdiff_t>(picture.y) * surface->pitch +
                                          static_cast<ptrdiff_t>(picture.x) * 4);
  int pitch = surface->pitch / 4;
  Stats = PresentStats{"surface", 0, 0, 0};
  if (whole) {
    Shown.Render(Pixels.data());
    Scaler.Scale(Pixels.data(), out, pitch);
    Stats.Converted = static_cast<uint64_t>(Shown.Width()) * Shown.Height();
    Stats.Scaled = static_cast<uint64_t>(surface->w) * surface->h;
  } else {
    // Every changed part converted first: an output pixel may depend on two of them.
    for (const auto& part : Shown.Changed()) {
      Shown.RenderPart(part, Pixels.data());
      Stats.Converted += static_cast<uint64_t>(part.Width) * part.Height;
    }
    Updates.clear();
    for (const auto& part : Shown.Changed()) {
      SharpScaler::Rect area = Scaler.ScalePart(Pixels.data(), part, out, pitch);
      if (area.Width <= 0) continue;
      Updates.push_back(SDL_Rect{picture.x + area.X, picture.y + area.Y, area.Width, area.Height});
      Stats.Scaled += static_cast<uint64_t>(area.Width) * area.Height;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    int right = picture.x + picture.w;
    int bottom = picture.y + picture.h;
    SDL_Rect borders[] = {{0, 0, picture.x, surface->h},
                          {right, 0, surface->w - right, surface->h},
                          {picture.x, 0, picture.w, picture.y},
                          {picture.x, bottom, picture.w, surface->h - bottom}};
    for (SDL_Rect& border : borders)
      if (border.w > 0 && border.h > 0) SDL_FillRect(surface, &border, 0);
    SDL_UpdateWindowSurface(Window);
    DrawnSurface = surface;
    DrawnWidth = surface->w;
    DrawnHeight = surface->h;
  } else if (!Updates.empty()) {
    SDL_UpdateWindowSurfaceRects(Window, Updates.data(), static_cast<int>(Updates.size()));
    Stats.Rects = static_cast<int>(Updates.size());
  }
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
