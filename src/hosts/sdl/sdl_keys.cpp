/*
 * Sorts a key-down by testing its meanings in a fixed order, the first match winning: host keys,
 * repeats, quit, break, silent keys, and what is left is a press.
 */
#include "hosts/sdl/sdl_keys.h"

namespace {

// Keys that never reach the PC's keyboard buffer on their own.
bool SilentKey(SDL_Scancode code) {
  switch (code) {
  case SDL_SCANCODE_UNKNOWN:
  case SDL_SCANCODE_LCTRL:
  case SDL_SCANCODE_RCTRL:
  case SDL_SCANCODE_LSHIFT:
  case SDL_SCANCODE_RSHIFT:
  case SDL_SCANCODE_LALT:
  case SDL_SCANCODE_RALT:
  case SDL_SCANCODE_LGUI:
  case SDL_SCANCODE_RGUI:
  case SDL_SCANCODE_MODE:
  case SDL_SCANCODE_CAPSLOCK:
  case SDL_SCANCODE_NUMLOCKCLEAR:
  case SDL_SCANCODE_SCROLLLOCK:
  case SDL_SCANCODE_PAUSE:
  case SDL_SCANCODE_PRINTSCREEN:
  case SDL_SCANCODE_SYSREQ:
    return true;
  default:
    return false;
  }
}

} // namespace

KeyMeaning MeaningOfKeyDown(const SDL_KeyboardEvent& key) {
  const SDL_Keysym& sym = key.keysym;
  bool ctrl = (sym.mod & KMOD_CTRL) != 0;
  bool alt = (sym.mod & KMOD_ALT) != 0;
  bool enter = sym.sym == SDLK_RETURN || sym.sym == SDLK_KP_ENTER;
  // Holding F11 toggles once, since its repeats give None.
  if (sym.sym == SDLK_F11 || (alt && enter))
    return key.repeat ? KeyMeaning::None : KeyMeaning::ToggleFullscreen;
  // Must come before SilentKey, which also lists PrintScreen and would turn it into None.
  if (sym.sym == SDLK_F12 || sym.scancode == SDL_SCANCODE_PRINTSCREEN)
    return key.repeat ? KeyMeaning::None : KeyMeaning::Screenshot;
  if (key.repeat) return KeyMeaning::None;
  if (ctrl && sym.sym == SDLK_q) return KeyMeaning::Quit;
  // Also ahead of SilentKey: Pause with Ctrl is Break, Pause alone falls through to None.
  if (ctrl && (sym.scancode == SDL_SCANCODE_PAUSE || sym.sym == SDLK_PAUSE || sym.sym == SDLK_c))
    return KeyMeaning::Break;
  // Ctrl+A thus gives None for Ctrl, then Press for A.
  if (SilentKey(sym.scancode)) return KeyMeaning::None;
  return KeyMeaning::Press;
}
