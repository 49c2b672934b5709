// Installing a signal's handler, the one way every host does it.
#pragma once

#include <csignal>

// Installs `handler` (or SIG_DFL, SIG_IGN) for `signal` with `flags` (SA_RESTART,
// SA_RESETHAND, ... or 0), the signals in `mask` blocked while it runs (none when null).
// `previous`, when not null, receives the action it replaces.  Returns whether it was
// installed.  Safe in a signal handler.
bool InstallSignalHandler(int signal, void (*handler)(int), int flags,
                          const sigset_t* mask = nullptr, struct sigaction* previous = nullptr);
