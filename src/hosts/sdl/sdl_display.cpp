/*
 * Opens the window, settles how pictures reach it and keeps it up to date. Open chooses between
 * the window's surface and a renderer; Refresh then takes a snapshot into Shown and calls Present,
 * which goes one of three ways: to the surface, through textures scaled by the renderer, or
 * through one texture scaled by the CPU. Stale ties events to drawing: Open, ToggleFullscreen and
 * HandleEvent set it, and the next Refresh redraws everything and clears it. The SDL calls depend
 * on order: textures go before their renderer, and the renderer before its window.
 */
#include "hosts/sdl/sdl_display.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <dirent.h>
#include <dlfcn.h>
#include <string_view>

#include <SDL_syswm.h>

namespace {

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
  // These masks are the layout MakeTexture asks for too, so the same 32-bit pixels can be written
  // to either without conversion.
  return surface && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000u &&
         surface->format->Gmask == 0x0000FF00u && surface->format->Bmask == 0x000000FFu;
}

// The four black borders of an output of `width` x `height` around its `picture`; some may be
// empty.
std::array<SDL_Rect, 4> Borders(int width, int height, const SDL_Rect& picture) {
  int right = picture.x + picture.w;
  int bottom = picture.y + picture.h;
  // The side strips take the full height and the other two only the picture's width, so none
  // overlap. For 1920x1080 with a 1440x1080 picture at x 240, the sides are 240 wide and the top
  // and bottom have no height.
  return {SDL_Rect{0, 0, picture.x, height}, SDL_Rect{right, 0, width - right, height},
          SDL_Rect{picture.x, 0, picture.w, picture.y},
          SDL_Rect{picture.x, bottom, picture.w, height - bottom}};
}

} // namespace

SDL_Rect PictureRect(int width, int height) {
  PixelArea area = FourByThreeArea(width, height);
  return SDL_Rect{area.X, area.Y, area.Width, area.Height};
}

void PrescaleSize(int sourceWidth, int sourceHeight, int pictureWidth, int pictureHeight,
                  int& width, int& height) {
  // Whole-number division, each direction by itself: 320x200 on the way to 1440x1080 gives factors
  // 4 and 5, so 1280x1000. The lower limit of 1 keeps a picture smaller than the source from
  // yielding a size of zero.
  width = sourceWidth * std::max(1, pictureWidth / sourceWidth);
  height = sourceHeight * std::max(1, pictureHeight / sourceHeight);
}

void StartingWindowSize(int usableWidth, int usableHeight, int& width, int& height) {
  static constexpr int Sizes[][2] = {{1600, 1200}, {1280, 960}, {960, 720}};
  // Largest first, so the first that fits is the answer: a usable area of 1366x768 is too low for
  // 1280x960 and gets 960x720.
  for (const auto& size : Sizes) {
    if (size[0] <= usableWidth && size[1] <= usableHeight) {
      width = size[0];
      height = size[1];
      return;
    }
  }
  SDL_Rect fit = PictureRect(usableWidth, usableHeight);
  // The same floor as the window's minimum size in Open; it holds even where the desktop is
  // smaller.
  width = std::max(fit.w, 320);
  height = std::max(fit.h, 240);
}

bool SoftwareRendererName(const char* glRenderer) {
  if (!glRenderer) return false;
  std::string name(glRenderer);
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char above 127 can be.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (name.find(software) != std::string::npos) return true;
  return false;
}

bool HaveRenderNode() {
  DIR* dri = ::opendir("/dev/dri");
  // No folder counts as no render node, which sends Auto to the surface path. Entries such as
  // "card0" do not count either.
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
  // SDL reads the version in `info` before filling in the rest, so it has to be set before the
  // call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  // RTLD_NOLOAD yields a handle only if the library is already in the process; nothing new is
  // loaded, and dlclose gives back just this reference.
  void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return true;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  auto query = reinterpret_cast<QueryExtension>(::dlsym(x11, "XQueryExtension"));
  // Stays true if the function is not found: an unanswered question leaves the decision to the
  // renderer test in Open.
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
  // A lambda because Auto may need a second window with the same size and flags. It sets `error`
  // itself, so callers only return.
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
  // Auto looks for the render node first and asks the X server only if there is one. An explicit
  // path skips both questions.
  bool surface =
      path == RenderPath::Surface ||
      (path == RenderPath::Auto && (!HaveRenderNode() || !DirectRenderingOffered(Window)));
  if (!surface) {
    // Waiting for the vertical refresh is preferred; a driver that cannot do so is still accepted
    // by the second try.
    Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, 0);
    // Only Auto gives up a software renderer; RenderPath::Texture keeps whatever SDL made.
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
    // A surface with another pixel layout leaves WindowSurface false, and a renderer is tried
    // instead.
    WindowSurface = SuitableSurface(SDL_GetWindowSurface(Window));
    if (!WindowSurface && !Renderer) Renderer = SDL_CreateRenderer(Window, -1, 0);
  }
  if (!WindowSurface && (!Renderer || !CreateTextures())) {
    // The message is copied before Close, whose own SDL calls could replace SDL's last error.
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    Close();
    return false;
  }
  SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
  ClearToBlack();
  // Makes the first Refresh present even if the snapshot reports no change.
  Stale = true;
  return true;
}

void SdlDisplay::ClearToBlack() {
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
}

bool SdlDisplay::RendererIsSoftware() {
  SDL_RendererInfo info;
  // When the renderer cannot be questioned it counts as hardware and is kept.
  if (SDL_GetRendererInfo(Renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  // The prefix covers SDL's OpenGL ES drivers as well; for other drivers the flag above is the
  // only evidence.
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
  // `info` is read here only when `targets` is true, which means the query above succeeded.
  // Without render targets there can be no Prescaled, and a software renderer would do its scaling
  // on the CPU anyway.
  CpuScaling = !targets || (info.flags & SDL_RENDERER_SOFTWARE);
  // Both modes get their texture now, so a mode change only makes Present pick the other one. If
  // one of the two fails, Open's Close frees the other.
  GraphicsTexture = MakeTexture(Renderer, SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight,
                                SDL_ScaleModeNearest);
  TextTexture = MakeTexture(Renderer, SDL_TEXTUREACCESS_STREAMING, TextPixelWidth, TextPixelHeight,
                            SDL_ScaleModeNearest);
  return GraphicsTexture && TextTexture;
}

void SdlDisplay::DestroyTextures() {
  // Goes through the members' addresses so that each is nulled as well as freed; Prescaled and
  // Scaled are then made again when next needed.
  for (SDL_Texture** texture : {&GraphicsTexture, &TextTexture, &Prescaled, &Scaled}) {
    if (*texture) SDL_DestroyTexture(*texture);
    *texture = nullptr;
  }
  PrescaledWidth = PrescaledHeight = 0;
  ScaledWidth = ScaledHeight = 0;
}

void SdlDisplay::Close() {
  // The surface belongs to the window and goes with it; a pointer kept here could match a later
  // window's surface and suppress its first whole drawing. Every handle is nulled too, so the
  // destructor may call Close again after an explicit one.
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
  // The snapshot is taken before Stale is looked at, so a redraw the window asked for also shows
  // the latest contents.
  bool changed = Shown.Take(showMs);
  if (!changed && !Stale) return false;
  Present();
  // Cleared only after Present, since UpdateTexture and PresentToWindowSurface read it to choose
  // between everything and just the changes.
  Stale = false;
  return true;
}

void SdlDisplay::Present() {
  int width = Shown.Width();
  int height = Shown.Height();
  if (WindowSurface) {
    PresentToWindowSurface();
    return;
  }
  // The mode's texture follows every snapshot, even one the window has no room to show.
  SDL_Texture* source = Shown.Graphics() ? GraphicsTexture : TextTexture;
  // The CPU path uploads nothing here; the figures count the whole picture because
  // PresentScaledByCpu renders all of it each time.
  if (CpuScaling)
    Stats = PresentStats{"texture", static_cast<uint64_t>(width) * height, 0, 0};
  else
    UpdateTexture(source);

  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(Renderer, &outputWidth, &outputHeight);
  SDL_Rect picture = PictureRect(outputWidth, outputHeight);
  if (picture.w <= 0 || picture.h <= 0) return;
  if (CpuScaling) {
    PresentScaledByCpu(outputWidth, outputHeight, picture);
    return;
  }

  int prescaledWidth, prescaledHeight;
  PrescaleSize(width, height, picture.w, picture.h, prescaledWidth, prescaledHeight);
  SDL_Texture* shown = source;
  // When the whole multiple already is the picture's size, the source is drawn directly: 320x200
  // times 5 and 6 is exactly 1600x1200. At 960x720 the multiple is 960x600, so Prescaled takes it
  // and the last copy stretches it smoothly to 720 rows.
  if (prescaledWidth != picture.w || prescaledHeight != picture.h) {
    // The size depends on the mode as well as the window, so a switch between graphics and text
    // can replace this texture too.
    if (!Prescaled || PrescaledWidth != prescaledWidth || PrescaledHeight != prescaledHeight) {
      if (Prescaled) SDL_DestroyTexture(Prescaled);
      Prescaled = MakeTexture(Renderer, SDL_TEXTUREACCESS_TARGET, prescaledWidth, prescaledHeight,
                              SDL_ScaleModeLinear);
      PrescaledWidth = prescaledWidth;
      PrescaledHeight = prescaledHeight;
    }
    // If the texture or the target is not to be had, `shown` is still the source, which is then
    // scaled in one step, with less even pixels.
    if (Prescaled && SDL_SetRenderTarget(Renderer, Prescaled) == 0) {
      SDL_RenderCopy(Renderer, source, nullptr, nullptr);
      shown = Prescaled;
    }
    // Back to the window before anything else is drawn, or the clear and the final copy would land
    // in Prescaled.
    SDL_SetRenderTarget(Renderer, nullptr);
  }
  // The whole output is cleared each time, which also paints the borders; after a present the old
  // contents of the back buffer cannot be relied on.
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, shown, nullptr, &picture);
  SDL_RenderPresent(Renderer);
}

void SdlDisplay::UpdateTexture(SDL_Texture* source) {
  int width = Shown.Width();
  if (Stale) {
    // The texture may have lost its contents.
    SDL_UpdateTexture(source, nullptr, Picture.Render(Shown), width * 4);
  } else {
    for (const auto& part : Picture.RenderChanges(Shown)) {
      // The area is in the picture's own pixels. The data pointer starts at its first pixel while
      // the pitch stays a full row: in a 320-wide picture, X 8 and Y 2 start 648 pixels in.
      SDL_Rect area{part.X, part.Y, part.Width, part.Height};
      SDL_UpdateTexture(source, &area, Picture.Pixels() + part.Y * width + part.X, width * 4);
    }
  }
  Stats = PresentStats{"texture", Picture.Rendered(), 0, 0};
}

void SdlDisplay::PresentScaledByCpu(int outputWidth, int outputHeight, const SDL_Rect& picture) {
  // If making the texture fails, the null pointer brings the next frame back here, even though the
  // new size is already noted.
  if (!Scaled || ScaledWidth != picture.w || ScaledHeight != picture.h) {
    if (Scaled) SDL_DestroyTexture(Scaled);
    Scaled = MakeTexture(Renderer, SDL_TEXTUREACCESS_STREAMING, picture.w, picture.h,
                         SDL_ScaleModeNearest);
    ScaledWidth = picture.w;
    ScaledHeight = picture.h;
    if (!Scaled) return;
  }
  void* out = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(Scaled, nullptr, &out, &pitch) != 0) return;
  // A locked texture's old contents are not kept, so the whole picture is written, not just the
  // changes. The pitch comes in bytes and is passed in pixels, hence the division by 4.
  Picture.Whole(Shown, static_cast<uint32_t*>(out), pitch / 4, picture.w, picture.h);
  SDL_UnlockTexture(Scaled);
  // Only the borders need clearing: the picture covers the rest.
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  for (const SDL_Rect& border : Borders(outputWidth, outputHeight, picture))
    if (border.w > 0 && border.h > 0) SDL_RenderFillRect(Renderer, &border);
  SDL_RenderCopy(Renderer, Scaled, nullptr, &picture);
  SDL_RenderPresent(Renderer);
}

void SdlDisplay::PresentToWindowSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(Window); // a new one after every resize
  // Checked for each frame, not just in Open, because a replaced surface may have another layout.
  if (!SuitableSurface(surface)) return;
  SDL_Rect picture = PictureRect(surface->w, surface->h);
  if (picture.w <= 0 || picture.h <= 0) return;
  // Only what changed, unless the surface is new or the window lost its contents.
  bool whole =
      Stale || surface != DrawnSurface || surface->w != DrawnWidth || surface->h != DrawnHeight;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  // The top left pixel of the picture, counted in bytes: with a pitch of 7680 and a picture at x
  // 240, y 0, it lies 960 bytes in.
  auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                          static_cast<ptrdiff_t>(picture.y) * surface->pitch +
                                          static_cast<ptrdiff_t>(picture.x) * 4);
  int pitch = surface->pitch / 4;
  Stats = PresentStats{"surface", 0, 0, 0};
  if (whole) {
    Picture.Whole(Shown, out, pitch, picture.w, picture.h);
    Stats.Converted = Picture.Rendered();
    // Counts the borders as well, since the whole window is repainted in this case.
    Stats.Scaled = static_cast<uint64_t>(surface->w) * surface->h;
  } else {
    Updates.clear();
    // The areas come back relative to the picture, while SDL wants window coordinates, so the
    // picture's corner is added.
    for (const auto& area : Picture.Changes(Shown, out, pitch, picture.w, picture.h))
      Updates.push_back(SDL_Rect{picture.x + area.X, picture.y + area.Y, area.Width, area.Height});
    Stats.Converted = Picture.Rendered();
    Stats.Scaled = Picture.Scaled();
  }
  // Must come before the fills and updates below, as SDL's own drawing needs the surface unlocked.
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    for (const SDL_Rect& border : Borders(surface->w, surface->h, picture))
      if (border.w > 0 && border.h > 0) SDL_FillRect(surface, &border, 0);
    SDL_UpdateWindowSurface(Window);
    // Remembered only after a whole drawing: later partial ones rely on this very surface, at this
    // size, already holding the rest of the picture.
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
  // The output size changes with the mode, so picture and borders have to be laid out again.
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
      // Nothing is drawn here: a burst of resize events costs one full redraw at the next Refresh.
      Stale = true;
      break;
    default:
      break;
    }
    break;
  case SDL_RENDER_TARGETS_RESET:
    // Prescaled is the only texture made as a render target, so it alone is dropped; Present makes
    // it again.
    if (Prescaled) SDL_DestroyTexture(Prescaled);
    Prescaled = nullptr;
    PrescaledWidth = PrescaledHeight = 0;
    Stale = true;
    break;
  case SDL_RENDER_DEVICE_RESET:
    // Here every texture is lost, the streaming ones included. CreateTextures also works out
    // CpuScaling again, and Stale makes UpdateTexture fill the new texture completely.
    DestroyTextures();
    CreateTextures();
    Stale = true;
    break;
  default:
    break;
  }
}
