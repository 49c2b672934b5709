#include "hosts/common/process_signals.h"

#include "hosts/common/signal_handlers.h"
#include "hosts/common/terminal.h"
#include "platform/exit_codes.h"
#include "platform/host.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

std::atomic<int> SignalKeyPresses{0};
std::atomic<int> EndingSignal{0};
std::atomic<int> EndingSignalWakeFd{-1};
std::atomic<unsigned> ContinueCount{0};

namespace {

void OnInterrupt(int) {
  RequestBreak();
  SignalKeyPresses.fetch_add(1);
}

void OnEndingSignal(int signal) {
  int expected = 0;
  if (EndingSignal.compare_exchange_strong(expected, signal)) {
    int fd = EndingSignalWakeFd.load();
    if (fd >= 0) {
      int saved = errno;
      [[maybe_unused]] ssize_t n = ::write(fd, "s", 1);
      errno = saved;
    }
    return;
  }
  // A second one while the clean-up is under way: end now.
  RestoreTerminal();
  RaiseDefault(signal);
}

void OnContinue(int) {
  // The terminal may be gone (hung up): its error must not reach the code interrupted.
  int saved = errno;
  ContinueCount.fetch_add(1);
  ResumeTerminalKeyboard();
  errno = saved;
}

void OnSceneWake(int) {}

void OnCrash(int signal) {
  RestoreTerminal();
  RaiseDefault(signal);
}

void Handle(int signal, void (*handler)(int)) {
  InstallSignalHandler(signal, handler, SA_RESTART);
}

} // namespace

void InstallSignalHandlers() {
  Handle(SIGINT, OnInterrupt);
  Handle(SIGTERM, OnEndingSignal);
  Handle(SIGHUP, OnEndingSignal);
  Handle(SIGQUIT, OnEndingSignal);
  Handle(SIGCONT, OnContinue);
  Handle(SIGPIPE, SIG_IGN);
  InstallSceneWakeHandler();
}

void InstallSceneWakeHandler() {
  // Interrupts a sleep (which is never restarted), and nothing else.
  Handle(SceneWakeSignal, OnSceneWake);
}

void RestoreTerminalOnCrash() {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) Handle(signal, OnCrash);
}

void RaiseDefault(int signal) {
  InstallSignalHandler(signal, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(ExitBySignal(signal));
}
