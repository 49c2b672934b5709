// The terminal's picture as the real-time host's output: what the program (hosts/sdl/main.cpp)
// asks of the terminal host when it picks the terminal.
#pragma once

#include "hosts/common/presenter.h"

#include <memory>
#include <string>

// Whether the terminal on standard output can show the picture; when not, says why in `why`
// (standard output no terminal, TERM unset or dumb).
bool TerminalCanShowPicture(std::string& why);

// Takes the terminal for the picture (INTRO_TERMINAL is `forced`: null or empty for the best
// the terminal has), a crash restoring it from then on.  On failure says why in `error`, leaves
// the terminal as it was and returns null.
std::unique_ptr<Presenter> OpenTerminalPicture(const char* forced, std::string& error);
