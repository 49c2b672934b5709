// The program's own handling of the signals that reach it from the terminal and the system.
//
// SIGINT is the break request: it sets BreakPending and counts as a key press, and the show goes
// on.  SIGTERM, SIGHUP and SIGQUIT end the program: the host's main loop notices them, cleans up
// and raises the signal again with its default action.  SIGPIPE is ignored, so a failed write
// is just a failed write.
#pragma once

#include <atomic>
#include <csignal>

// Sent to the scene thread to cut its sleep short; its handler does nothing.
constexpr int SceneWakeSignal = SIGURG;

// Key presses that came from SIGINT, not yet taken by the host.
extern std::atomic<int> SignalKeyPresses;
// The ending signal that arrived (0 while none has).
extern std::atomic<int> EndingSignal;
// How many times the process has been continued (SIGCONT): a stop asked for and then continued
// before it happened is not to happen any more.
extern std::atomic<unsigned> ContinueCount;
// When not -1, the ending signal's handler also writes a byte to this descriptor, to wake
// whoever waits for the end.
extern std::atomic<int> EndingSignalWakeFd;

// Installs the handlers; call before anything (SDL included) starts a thread.
void InstallSignalHandlers();
// Installs only SceneWakeSignal's (part of the above; for hosts made without it).
void InstallSceneWakeHandler();
// From now on a crash or abort restores the terminal first (used while the terminal is the
// keyboard).
void RestoreTerminalOnCrash();
// Ends the process by `signal` with its default action, after the caller's clean-up.
[[noreturn]] void RaiseDefault(int signal);
