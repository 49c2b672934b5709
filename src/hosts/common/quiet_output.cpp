#include "hosts/common/quiet_output.h"

#include "hosts/common/signal_handlers.h"
#include "hosts/common/user_messages.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void IgnoreSdlLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA's error handler type: file, line, function, error, format, ...
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// While armed: the real standard error, and the line for it should the process end.
std::atomic<int> FailureFd{-1};
char FailureLine[256];
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};
struct sigaction PreviousActions[std::size(FatalSignals)];

void SayWhy() {
  int fd = FailureFd.exchange(-1);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, FailureLine, std::strlen(FailureLine));
}

void OnFatal(int signal) {
  SayWhy();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

} // namespace

QuietStderr::QuietStderr(const char* failing) {
  std::fflush(stderr);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  Saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (Saved >= 0) {
    Previous = SendMessagesTo(Saved);
    ::dup2(null, STDERR_FILENO);
  }
  ::close(null);
  if (!failing || Saved < 0) return;
  static bool atExit = (std::atexit(SayWhy), true);
  (void)atExit;
  rlimit limit{};
  bool limited = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  std::snprintf(FailureLine, sizeof FailureLine,
                "intro: the graphics library ended the program while %s%s\n", failing,
                limited ? ", within the address-space limit (ulimit -v); INTRO_RENDER=surface "
                          "needs less"
                        : "");
  for (size_t i = 0; i < std::size(FatalSignals); ++i)
    InstallSignalHandler(FatalSignals[i], OnFatal, SA_RESETHAND, nullptr, &PreviousActions[i]);
  FailureFd.store(Saved);
  Armed = true;
}

QuietStderr::~QuietStderr() {
  if (Armed) {
    FailureFd.store(-1);
    for (size_t i = 0; i < std::size(FatalSignals); ++i)
      ::sigaction(FatalSignals[i], &PreviousActions[i], nullptr);
  }
  if (Saved < 0) return;
  std::fflush(stderr);
  ::dup2(Saved, STDERR_FILENO);
  SendMessagesTo(Previous);
  ::close(Saved);
}

void SilenceLibraryMessages() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
