// What a key-down in the window means to the show.
#pragma once

#include <SDL.h>

enum class KeyMeaning {
  None,             // not a key press: an auto-repeat, a modifier or lock key alone, Pause, SysRq
  Press,            // a key press for the keyboard queue
  Break,            // Ctrl+Break (Ctrl+Pause) or Ctrl+C: a break request, and a key press too
  ToggleFullscreen, // Alt+Enter or F11: the host's own key, never a key press
  Screenshot,       // F12 or PrintScreen: the host's own key, never a key press
  Quit,             // Ctrl+Q: ends the run at once, as closing the window does
};

KeyMeaning MeaningOfKeyDown(const SDL_KeyboardEvent& key);
