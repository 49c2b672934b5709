// The window's X display going away under it: the window destroyed by another client (a window
// manager, `xdotool windowclose`), or the X server gone.  The X library's own handlers end the
// process with exit(1) and a multi-line report; these end the run as a closed window does.
#pragma once

#include <SDL.h>

// What to do, on the main thread, when the window is gone (the run may then clean up as usual),
// and when the display is lost altogether (nothing of it may be touched again: must not return).
struct X11FaultActions {
  void (*WindowGone)(void* user) = nullptr;
  void (*DisplayLost)(void* user) = nullptr;
  void* User = nullptr;
};

// Installs the handlers for `window`'s display, when it is an X display.  Returns whether it was.
bool WatchX11Display(SDL_Window* window, const X11FaultActions& actions);
// No more actions (the host that gave them is going); a lost display still ends the process.
void ForgetX11Display();
// Takes `event` (an SDL_SYSWMEVENT, which WatchX11Display turns on): when it says that the
// window was destroyed, the window is gone, and WindowGone is called at once, whatever the
// window is showing (the run need not draw to find out).
void NoteX11Event(const SDL_Event& event);
// Whether the window has been found gone (errors about it are then expected and ignored).
bool X11WindowGone();
// Waits until the X server has answered every request made so far, so that the errors still on
// their way (about a window just destroyed, say) reach these handlers, which ignore them, and
// the window is gone from the screen.
void SettleX11Display();
