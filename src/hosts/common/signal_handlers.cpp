/*
 * Fills in a sigaction structure and installs it, reporting failure as false and leaving errno to
 * tell why.
 */
#include "hosts/common/signal_handlers.h"

bool InstallSignalHandler(int signal, void (*handler)(int), int flags, const sigset_t* mask,
                          struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  if (mask)
    action.sa_mask = *mask;
  else
    sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return ::sigaction(signal, &action, previous) == 0;
}
