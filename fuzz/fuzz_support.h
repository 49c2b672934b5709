// What the fuzz targets share: a private working directory, a quiet virtual-clock host, and
// a way to run a piece of the show that may end the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Enters a fresh temporary working directory (once) and installs a virtual-clock host on a
// powered-on display; with `recordAudio` the host renders the audio output (to /dev/null).
void FuzzSetUp(bool recordAudio = false);
// Writes `size` bytes as the file `name` in the working directory.
void FuzzWriteFile(const char* name, const uint8_t* data, size_t size);
// Runs `body`; an end of the program inside it (an I/O stop, a sound report) only returns.
void FuzzRunShowPiece(const std::function<void()>& body);
