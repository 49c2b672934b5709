#include "hosts/sdl/window.h"

#include "hosts/common/quiet_output.h"
#include "hosts/common/user_messages.h"
#include "hosts/sdl/sdl_keys.h"
#include "hosts/sdl/window_icon.h"
#include "hosts/sdl/x11_faults.h"
#include "platform/exit_codes.h"
#include "platform/host.h"

#include <cstdlib>
#include <cstring>

namespace {

// Why SDL's video driver shows nothing, when it is one that does not.
bool InvisibleDriver(std::string& error) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0))
    return false;
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const char* display = SDL_getenv("DISPLAY");
  if (asked && *asked)
    error = std::string("SDL_VIDEODRIVER=") + asked + " shows no picture";
  else
    error = std::string("cannot open the display ") + (display ? display : "") +
            " (SDL fell back to its \"" + driver + "\" driver, which shows no picture)";
  error += "; INTRO_VIDEO=none runs without one";
  return true;
}

void SetIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(WindowIconPixels), WindowIconSize, WindowIconSize, 32,
      WindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

} // namespace

Window::Window(WindowOptions options) : Options(options) {}

Window::~Window() {
  Display.Close();
  if (VideoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ForgetX11Display();
  SDL_Quit();
}

bool Window::Open(std::string& error) {
  SilenceLibraryMessages();
  // The class is read as SDL's video comes up; a user's own choice stands.
  ::setenv("SDL_VIDEO_X11_WMCLASS", WindowClass, 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", WindowClass, 0);
  QuietStderr quiet("opening the window");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot use the display: ") + SDL_GetError();
    return false;
  }
  if (Options.RefuseInvisibleVideo && InvisibleDriver(error)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  VideoUp = true;
  WakeEvent = SDL_RegisterEvents(1);
  SDL_StopTextInput();
  return true;
}

bool Window::Start(RunControl& run, std::string& error) {
  Run = &run;
  return !VideoUp || Display.IsOpen() || OpenWindow(error);
}

bool Window::OpenWindow(std::string& error) {
  {
    QuietStderr quiet("opening the window");
    if (!Display.Open(Options.Fullscreen, error, Options.Width, Options.Height, Options.Render))
      return false;
    SetIcon(Display.WindowHandle());
  }
  X11FaultActions actions;
  actions.WindowGone = [](void* self) {
    static_cast<Window*>(self)->Run->End(
        RunEnd{ExitBreak, 0, "the window was destroyed from outside"});
  };
  // Inside the X library: nothing of the display may be touched again, and this must not
  // return.
  actions.DisplayLost = [](void* self) {
    static_cast<Window*>(self)->Run->Exit(
        RunEnd{ExitBreak, 0, "lost the connection to the display"});
  };
  actions.User = this;
  WatchX11Display(Display.WindowHandle(), actions);
  return true;
}

bool Window::DescribePresent(char* args, size_t size) const {
  const PresentStats& stats = Display.LastPresent();
  std::snprintf(args, size, "%s converted=%llu scaled=%llu rects=%d", stats.Path,
                static_cast<unsigned long long>(stats.Converted),
                static_cast<unsigned long long>(stats.Scaled), stats.Rects);
  return true;
}

void Window::WaitForEvents(int limitMs) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, limitMs)) {
    HandleEvent(event);
    while (SDL_PollEvent(&event)) HandleEvent(event);
  }
}

void Window::Wake() {
  if (!VideoUp) return;
  SDL_Event wake{};
  wake.type = WakeEvent;
  SDL_PushEvent(&wake);
}

void Window::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_QUIT ||
      (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
    // After the run (the text screen held), the run's end stands: this only ends the hold.
    Dismissed = Holding;
    Run->End(RunEnd{ExitBreak, 0, {}});
    return;
  }
  if (Holding && (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_FINGERDOWN)) {
    Dismissed = true;
    return;
  }
  if (event.type == SDL_KEYDOWN) {
    HandleKeyDown(event.key);
    return;
  }
  if (event.type == SDL_SYSWMEVENT) {
    NoteX11Event(event);
    return;
  }
  Display.HandleEvent(event);
}

void Window::HandleKeyDown(const SDL_KeyboardEvent& key) {
  KeyMeaning meaning = MeaningOfKeyDown(key);
  if (Holding && (meaning == KeyMeaning::Press || meaning == KeyMeaning::Break ||
                  meaning == KeyMeaning::Quit)) {
    Dismissed = true;
    return;
  }
  switch (meaning) {
  case KeyMeaning::None:
    break;
  case KeyMeaning::Press:
    KeyPresses.fetch_add(1);
    break;
  case KeyMeaning::Break:
    RequestBreak();
    KeyPresses.fetch_add(1);
    break;
  case KeyMeaning::ToggleFullscreen:
    Display.ToggleFullscreen();
    break;
  case KeyMeaning::Screenshot: {
    std::string said;
    Display.SaveScreenshot(said);
    SayOnStderr("intro", said);
    break;
  }
  case KeyMeaning::Quit:
    Run->End(RunEnd{ExitBreak, 0, {}});
    break;
  }
}

bool Window::ShowLastFrame(uint64_t showMs) {
  QuietStderr quiet;
  return Display.IsOpen() && !X11WindowGone() && Display.Refresh(showMs);
}

void Window::HoldTextScreen(const std::function<uint64_t()>& nowMs,
                            const std::function<bool()>& stop) {
  if (!Display.IsOpen() || X11WindowGone()) return;
  Holding = true;
  Dismissed = false;
  // At the display's refresh rate, for the cursor's blink.
  constexpr int RefreshMs = 1000 / 70;
  while (!Dismissed && !stop() && !X11WindowGone()) {
    Display.Refresh(nowMs());
    WaitForEvents(RefreshMs);
  }
  Holding = false;
}

void Window::Close() {
  QuietStderr quiet;
  Display.Close();
  // SDL's video is left up: the process ends right after the run, and the X connection with it.
  // Shutting it down would put the X library's own error handler back before the connection's
  // last round trip, and that handler ends the process with exit(1) for any error still on its
  // way (about the window just destroyed, or destroyed by another's hand).  The errors that come
  // meanwhile reach this host's handlers, which ignore them.
  SettleX11Display();
}
