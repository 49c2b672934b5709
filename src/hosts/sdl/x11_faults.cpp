#include "hosts/sdl/x11_faults.h"

#include "platform/exit_codes.h"

#include <SDL_syswm.h>

#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

namespace {

X11FaultActions Actions;
Window Watched = 0;
Display* WatchedDisplay = nullptr;
int (*SyncDisplay)(Display*, Bool) = nullptr;
std::atomic<bool> Gone{false};

void WindowFoundGone() {
  if (!Gone.exchange(true) && Actions.WindowGone) Actions.WindowGone(Actions.User);
}

int OnXError(Display*, XErrorEvent* error) {
  // Errors about the window (or what SDL made in it) once it is gone by someone else's hand;
  // anything else SDL did not catch itself is no reason to end the run.
  bool aboutWindow = error->resourceid == Watched;
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      (aboutWindow || Gone.load()))
    WindowFoundGone();
  return 0;
}

int OnXIoError(Display*) {
  // Must not return: the X library would end the process with exit(1).
  if (Actions.DisplayLost) Actions.DisplayLost(Actions.User);
  static constexpr char Message[] = "intro: lost the connection to the display\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, Message, sizeof Message - 1);
  ::_exit(ExitBreak);
}

} // namespace

bool WatchX11Display(SDL_Window* window, const X11FaultActions& actions) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  // The X library SDL has loaded (it is not linked into the program).
  void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return false;
  using SetError = XErrorHandler (*)(XErrorHandler);
  using SetIoError = XIOErrorHandler (*)(XIOErrorHandler);
  auto setError = reinterpret_cast<SetError>(::dlsym(x11, "XSetErrorHandler"));
  auto setIoError = reinterpret_cast<SetIoError>(::dlsym(x11, "XSetIOErrorHandler"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(::dlsym(x11, "XSync"));
  bool ok = setError && setIoError && sync && actions.DisplayLost;
  if (ok) {
    Actions = actions;
    Watched = info.info.x11.window;
    WatchedDisplay = info.info.x11.display;
    SyncDisplay = sync;
    Gone.store(false);
    setError(OnXError);
    setIoError(OnXIoError);
    // The X server's word that the window was destroyed comes as a window manager event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  ::dlclose(x11); // still loaded: SDL holds it
  return ok;
}

void NoteX11Event(const SDL_Event& event) {
  const SDL_SysWMmsg* message = event.syswm.msg;
  if (event.type != SDL_SYSWMEVENT || !message || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = message->msg.x11.event;
  if (x.type == DestroyNotify && Watched != 0 && x.xdestroywindow.window == Watched)
    WindowFoundGone();
}

void ForgetX11Display() {
  Actions = X11FaultActions{};
  Watched = 0;
}

bool X11WindowGone() {
  return Gone.load();
}

void SettleX11Display() {
  if (WatchedDisplay && SyncDisplay) SyncDisplay(WatchedDisplay, False);
}
