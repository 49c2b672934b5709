// Every exit code a program of this project ends with, by name.
//
// The show's own codes: a normal run and a sound-system error report end with 0, a failed data
// file with its I/O error number (IoErrorNumber in display/services.cpp: 2, 3, 4, 5, 6, 8, 100,
// 152, 161, or the system's own number), an honoured break request with 255.  The others
// belong to the hosts.
#pragma once

// The show ended normally, or after a sound-system error report ("MIDAS Error: ...").
constexpr int ExitNormal = 0;
// No display to show the picture on (no window, no usable terminal).
constexpr int ExitNoDisplay = 1;
// A program that cannot do its part at all: the front door cannot find or start the show, or
// cannot write its help; the video host's trial run cannot report its length.
constexpr int ExitFailed = 1;
// A command line that is wrong (unknown option, bad value).
constexpr int ExitUsage = 64;
// An output file could not be made.
constexpr int ExitCannotCreate = 73;
// Writing an output file failed.
constexpr int ExitWriteFailed = 74;
// intro-capture's run reached its time limit.
constexpr int ExitTimeLimit = 124;
// A recording stopped by Ctrl+C (SIGINT, SIGTERM, SIGHUP), its file finished.
constexpr int ExitInterrupted = 130;
// Ended by `signal`, as a shell reports a process killed by it.
// The shell's base for such codes.
constexpr int ExitSignalBase = 128;
constexpr int ExitBySignal(int signal) {
  return ExitSignalBase + signal;
}
// A break request honoured, Ctrl+Q, or the window closed or lost.
constexpr int ExitBreak = 255;
