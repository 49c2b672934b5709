#include "hosts/sdl/quiet_output.h"

#include <SDL.h>

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void IgnoreSdlLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA's error handler type: file, line, function, error, format, ...
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

QuietStderr::QuietStderr() {
  std::fflush(stderr);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  Saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (Saved >= 0) ::dup2(null, STDERR_FILENO);
  ::close(null);
}

QuietStderr::~QuietStderr() {
  if (Saved < 0) return;
  std::fflush(stderr);
  ::dup2(Saved, STDERR_FILENO);
  ::close(Saved);
}

void SilenceLibraryMessages() {
  SDL_LogSetOutputFunction(IgnoreSdlLog, nullptr);
  // SDL loads the ALSA library by this name when it needs it; loaded first and kept loaded, it
  // is the same library SDL then uses, with its error reports (an underrun, a missing card)
  // turned off.
  if (void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL)) {
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
      set(IgnoreAlsaError);
  }
}
