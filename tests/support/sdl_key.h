// A key press as SDL reports it, for tests of the window's keys.
#pragma once

#include <SDL.h>

inline SDL_KeyboardEvent KeyDown(SDL_Keycode sym, SDL_Scancode code, Uint16 mod,
                                 bool repeat = false) {
  SDL_KeyboardEvent key{};
  key.type = SDL_KEYDOWN;
  key.state = SDL_PRESSED;
  key.repeat = repeat ? 1 : 0;
  key.keysym.sym = sym;
  key.keysym.scancode = code;
  key.keysym.mod = mod;
  return key;
}
